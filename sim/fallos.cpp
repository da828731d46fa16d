/*
 * Turns one SimFault into settings for the simulated unit. The ARM and XA fault sets start fresh
 * from their defaults. The running software's config keeps its other settings, but its fault
 * fields are reset. So each call replaces any fault an earlier call set. The chosen kind then sets
 * its own fields, all three sets are installed, and the adapter is told when to unplug.
 */
#include "sim/fallos.h"

#include "sim/unidad_simulada.h"

namespace {
// Far beyond any erase the loaders wait for, yet finite so that the unit recovers.
constexpr Tiempo ERASE_LENTO = ms(60000);
static_assert(SIM_ARM_FLASH_PAGES == SimArmBootloader::FLASH_PAGES,
              "the erase fault names the pages the bootloader has");
} // namespace

void aplicar_fallo(SimUnit& unit, const SimFault& fault) {
    using K = SimFault::Kind;
    SimArmBootloader::Faults arm;
    SimXaLoader::Faults xa;
    auto cfg = unit.software().config();
    // A default-constructed Config gives the values that clear a fault left by an earlier call,
    // while the copied config keeps everything else.
    const SimRunningSoftware::Config limpio;
    cfg.silent = limpio.silent;
    cfg.noAnswerTo = limpio.noAnswerTo;
    cfg.noAnswerToPackets = limpio.noAnswerToPackets;
    cfg.noAnswerToEnd = limpio.noAnswerToEnd;
    cfg.noise = limpio.noise;
    cfg.refuseBinary = limpio.refuseBinary;
    cfg.wrongChecksum = limpio.wrongChecksum;
    cfg.keepOldVersion = limpio.keepOldVersion;

    switch (fault.kind) {
    case K::None:
        break;
    case K::Silent:
        // Silence is set in all three at once, so the unit answers nothing whichever of them is
        // running.
        cfg.silent = arm.silent = xa.silent = true;
        break;
    case K::NoAnswer:
        cfg.noAnswerTo = {fault.n};
        break;
    case K::NackSync:
        arm.nackSync = true;
        break;
    case K::NackErase:
        arm.nackErase = true;
        break;
    case K::NackUnprotect:
        arm.writeProtected = true;
        break;
    case K::NackWrite:
        arm.nackWriteBlock = fault.n;
        break;
    case K::NackRead:
        arm.refuseRead = true;
        break;
    case K::SlowErase:
        arm.eraseTime = xa.eraseTime = ERASE_LENTO;
        break;
    case K::Noise:
        cfg.noise = {0x00, 0xFF, 0x13};
        break;
    case K::BadChecksum:
        cfg.wrongChecksum = true;
        break;
    case K::NoPacketAnswer:
        cfg.noAnswerToPackets = true;
        break;
    case K::NoEndAnswer:
        cfg.noAnswerToEnd = true;
        break;
    case K::NoRoom:
        cfg.refuseBinary = true;
        break;
    case K::OldVersion:
        cfg.keepOldVersion = true;
        break;
    case K::CorruptWrite:
    case K::CorruptWriteFirst:
    case K::CorruptWriteLast:
        arm.corruptWriteBlock = fault.n;
        // The three kinds share the block number in fault.n and differ only in which byte of that
        // block is changed.
        arm.corruptWhere =
            fault.kind == K::CorruptWriteFirst  ? SimArmBootloader::Faults::Where::First
            : fault.kind == K::CorruptWriteLast ? SimArmBootloader::Faults::Where::Last
                                                : SimArmBootloader::Faults::Where::Middle;
        break;
    case K::WrongEcho:
        xa.wrongEchoRecord = fault.n;
        break;
    case K::SilentAfterErase:
        xa.silentAfterErase = true;
        break;
    case K::Unplug:
        // Sets no personality fault, since the adapter call after the switch handles it.
        break;
    case K::EraseKeepsPage:
        arm.keepPageOnErase = fault.n;
        break;
    }
    // All three sets are installed even when the kind touched only one, which clears the faults of
    // the other two.
    unit.software().setConfig(cfg);
    unit.armBootloader().setFaults(arm);
    unit.xaLoader().setFaults(xa);
    // Any other fault, or none, finds the adapter plugged in, as the operator
    // plugs it back in.
    unit.adapter().desenchufar_tras(fault.kind == K::Unplug ? fault.n : 0);
}
