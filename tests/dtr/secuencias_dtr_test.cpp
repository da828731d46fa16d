// The DTR sequences on the wire, and how the simulated unit's two controllers read
// them.

#include "support/rig_procedimientos.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Proc = void (*)(RigProcedimientos&);

// Each case pairs one procedure with the table it runs, the changes the line must show, the total
// length in simulated ms and the level left on the line, so the procedure's output and its
// declared table are checked against the same expectation.
struct CasoSecuencia {
    const char* nombre;
    Proc proc;
    SecuenciaDtr tabla;
    std::vector<CambioDtr> esperado; // offsets in ms and levels, as the line must show them
    // Counts from the call to the return, including the hold after the last change: genera_reset
    // has only a change at 0 yet lasts 1500.
    long long duracion_ms;
    // Compared with dtrAsserted() once the procedure returns, so ACTIVA or BAJA here must match
    // what the line reports.
    bool nivel_final;
};

// Six pulses on a 200 ms period, BAJA at 200*i and ACTIVA 100 ms later (i=5 gives 1000 BAJA, 1100
// ACTIVA), then BAJA at 1200 held to the 2200 ms end, a clear of 1000 ms.
std::vector<CambioDtr> pulsos_programacion() {
    std::vector<CambioDtr> v;
    for (int i = 0; i < 6; ++i) {
        v.emplace_back(200 * i, BAJA);
        v.emplace_back(200 * i + 100, ACTIVA);
    }
    v.emplace_back(1200, BAJA);
    return v;
}

// Built once on first call; the capture-less lambdas convert to the plain function pointer Proc.
const std::vector<CasoSecuencia>& casos() {
    static const std::vector<CasoSecuencia> c = {
        {"genera_reset",
         [](RigProcedimientos& g) { g.deteccion().genera_reset(); },
         secuencias_dtr::reset,
         {{0, ACTIVA}},
         1500,
         ACTIVA},
        {"genera_reset_final",
         [](RigProcedimientos& g) { g.deteccion().genera_reset_final(); },
         secuencias_dtr::reset_final,
         {{0, BAJA}, {1500, ACTIVA}},
         1500,
         ACTIVA},
        {"genera_modo_programacion",
         [](RigProcedimientos& g) { g.deteccion().genera_modo_programacion(); },
         secuencias_dtr::modo_programacion, pulsos_programacion(), 2200, BAJA},
        {"genera_reset_inicial",
         [](RigProcedimientos& g) { g.deteccion().genera_reset_inicial(); },
         secuencias_dtr::reset_inicial,
         {{0, ACTIVA}, {1000, BAJA}, {2000, ACTIVA}},
         5000,
         ACTIVA},
        {"boot_sqn_STM",
         [](RigProcedimientos& g) { g.arm().boot_sqn_STM(); },
         secuencias_dtr::boot_stm,
         {{100, BAJA}, {150, ACTIVA}, {200, BAJA}, {250, ACTIVA}},
         400,
         ACTIVA},
        {"HW_reset_STM",
         [](RigProcedimientos& g) { g.arm().HW_reset_STM(); },
         secuencias_dtr::reset_stm,
         {{1000, BAJA}, {2000, ACTIVA}},
         3050,
         ACTIVA},
    };
    return c;
}

// Every sequence makes exactly its calls at its times, lasts its length (so
// genera_reset_final returns right after its last change), leaves the line at its
// level and sends no character; and the table the procedure runs is that sequence.
TEST(SecuenciasDtr, EachSequenceShowsItsLevelsAndTimesOnTheLine) {
    // A fresh rig per case, with its records cleared, so the history holds only this procedure's
    // changes, read as offsets from t0.
    for (const auto& caso : casos()) {
        SCOPED_TRACE(caso.nombre);
        RigProcedimientos g(SimUnit::Controller::XA);
        g.linea().clearRecords();
        const Tiempo t0 = g.ahora();
        caso.proc(g);
        EXPECT_EQ(cambios_desde(g.linea().dtrHistory(), t0), caso.esperado);
        EXPECT_EQ(g.ms_desde(t0), caso.duracion_ms);
        EXPECT_EQ(g.linea().dtrAsserted(), caso.nivel_final);
        EXPECT_TRUE(g.linea().bytes().empty());
        // The same expectation checked on the table alone, so the table and what the procedure
        // puts on the wire cannot drift apart.
        EXPECT_EQ(cambios_de_tabla(caso.tabla), caso.esperado);
        EXPECT_EQ(duracion(caso.tabla).count(), caso.duracion_ms);
    }
}

// ---- the simulated unit's decoding, driven by tables of steps

using L = PasoDtr::Llamada;
using namespace std::chrono_literals;
// The boot_stm shape, whose changes are 50 ms apart, stretched to 200 ms steps; the ARM must not
// take it as a boot request.
constexpr std::array<PasoDtr, 4> k_boot_lento{
    {{L::DTROn, 200ms}, {L::DTROff, 200ms}, {L::DTROn, 200ms}, {L::DTROff, 200ms}}};
constexpr std::array<PasoDtr, 4> k_boot_invertido{{// asserted first: ends cleared
                                                   {L::DTROff, 50ms},
                                                   {L::DTROn, 50ms},
                                                   {L::DTROff, 50ms},
                                                   {L::DTROn, 50ms}}};
// The programming pattern with five pulses instead of six, ending in the 1000 ms hold.
constexpr std::array<PasoDtr, 11> k_cinco_pulsos{{{L::DTROn, 100ms},
                                                  {L::DTROff, 100ms},
                                                  {L::DTROn, 100ms},
                                                  {L::DTROff, 100ms},
                                                  {L::DTROn, 100ms},
                                                  {L::DTROff, 100ms},
                                                  {L::DTROn, 100ms},
                                                  {L::DTROff, 100ms},
                                                  {L::DTROn, 100ms},
                                                  {L::DTROff, 100ms},
                                                  {L::DTROn, 1000ms}}};
// Six pulses and the long hold, but each pulse step is 300 ms instead of 100.
constexpr std::array<PasoDtr, 13> k_pulsos_largos{{{L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 300ms},
                                                   {L::DTROff, 300ms},
                                                   {L::DTROn, 1000ms}}};
// Six correct pulses whose final hold lasts 300 ms instead of the 1000 that modo_programacion
// holds.
constexpr std::array<PasoDtr, 13> k_pulsos_cortos_final{{{L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 100ms},
                                                         {L::DTROff, 100ms},
                                                         {L::DTROn, 300ms}}}; // not held
// A single 400 ms step, which the table below expects to leave the ARM in Reset.
constexpr std::array<PasoDtr, 1> k_borrado_corto{{{L::DTROn, 400ms}}};

using M = SimUnit::Mode;
// The sequences run one after another on the same rig; modo is the mode expected after the last of
// them.
struct CasoDecodificacion {
    const char* nombre;
    SimUnit::Controller controlador;
    std::vector<SecuenciaDtr> pasos;
    M modo;
};

TEST(DecodificacionDtr, ControllersEnterTheirLoadersOnlyOnTheirSequence) {
    using C = SimUnit::Controller;
    namespace s = secuencias_dtr;
    // Each valid sequence is set beside near misses (steps too long, levels in the wrong order,
    // one pulse short, a short final hold) and beside the other controller's sequence, so a
    // decoder that accepts any activity fails here.
    const std::vector<CasoDecodificacion> tabla = {
        {"ARM: boot sequence", C::ARM, {s::boot_stm}, M::ArmBootloader},
        {"ARM: boot twice restarts the bootloader",
         C::ARM,
         {s::boot_stm, s::boot_stm},
         M::ArmBootloader},
        {"ARM: final reset leaves the bootloader",
         C::ARM,
         {s::boot_stm, s::reset_stm},
         M::Application},
        {"ARM: reset_final leaves the bootloader",
         C::ARM,
         {s::boot_stm, s::reset_final},
         M::Application},
        {"ARM: boot steps four times too long", C::ARM, {k_boot_lento}, M::Application},
        {"ARM: boot levels in the wrong order", C::ARM, {k_boot_invertido}, M::Reset},
        {"ARM: XA programming mode", C::ARM, {s::modo_programacion}, M::Reset},
        {"ARM: cleared holds it in reset", C::ARM, {k_borrado_corto}, M::Reset},
        {"XA: programming mode", C::XA, {s::reset, s::modo_programacion}, M::XaLoader},
        {"XA: reset after the loader", C::XA, {s::modo_programacion, s::reset}, M::Application},
        {"XA: five pulses", C::XA, {s::reset, k_cinco_pulsos}, M::Reset},
        {"XA: pulses three times too long", C::XA, {k_pulsos_largos}, M::Reset},
        {"XA: pulses without the long clear", C::XA, {k_pulsos_cortos_final}, M::Application},
        {"XA: ARM boot sequence changes nothing", C::XA, {s::boot_stm}, M::Application},
        {"XA: long clear is a reset", C::XA, {s::reset_final}, M::Application},
        {"XA: start-up reset", C::XA, {s::reset_inicial}, M::Application},
    };
    for (const auto& caso : tabla) {
        SCOPED_TRACE(caso.nombre);
        RigProcedimientos g(caso.controlador);
        // An ASSERT ends the whole test, not just this case; every case must start from
        // Application, so the final mode comes from the sequences alone.
        ASSERT_EQ(g.modo(), M::Application); // opening the port leaves it running
        for (SecuenciaDtr p : caso.pasos)
            g.dtr(p);
        // Compared as names so a failure prints readable modes.
        EXPECT_EQ(SimUnit::modeName(g.modo()), std::string(SimUnit::modeName(caso.modo)));
    }
}

// The XA loader starts while the line is still cleared, in time for the first
// synchronisation after genera_modo_programacion, and stays until DTR is asserted.
TEST(DecodificacionDtr, XaLoaderStartsDuringTheClearAndStaysWhileCleared) {
    // Only the final hold of modo_programacion varies: 850 ms must leave Application and 950 ms
    // must give XaLoader, so the loader starts between those points, before the 1000 ms the real
    // sequence holds.
    for (int32_t sostenido : {850, 950}) {
        SCOPED_TRACE(sostenido);
        RigProcedimientos g(SimUnit::Controller::XA);
        std::vector<PasoDtr> pasos(secuencias_dtr::modo_programacion.begin(),
                                   secuencias_dtr::modo_programacion.end());
        // pasos is a vector copy, so the shared table stays as it was.
        pasos.back().espera = std::chrono::milliseconds(sostenido);
        g.dtr(pasos);
        EXPECT_EQ(g.modo(), sostenido < 900 ? M::Application : M::XaLoader);
    }
    RigProcedimientos g(SimUnit::Controller::XA);
    g.deteccion().genera_modo_programacion();
    // Ten simulated seconds still in the loader shows it has no timeout while the line stays
    // cleared; genera_reset then brings back the application.
    g.esperar(10000);
    EXPECT_EQ(g.modo(), M::XaLoader);
    g.deteccion().genera_reset();
    EXPECT_EQ(g.modo(), M::Application);
}

// The ARM long reset during a wait: the controller is held in reset while the line
// is cleared and runs its application as soon as it is asserted.
TEST(DecodificacionDtr, ArmIsHeldInResetWhileCleared) {
    RigProcedimientos g(SimUnit::Controller::ARM);
    g.arm().boot_sqn_STM();
    ASSERT_EQ(g.modo(), M::ArmBootloader);
    // The controller enters Reset at this call and stays there through a 700 ms wait, longer than
    // k_borrado_corto.
    g.sim.link->activar_dtr(0, 1);
    EXPECT_EQ(g.modo(), M::Reset);
    g.esperar(700);
    EXPECT_EQ(g.modo(), M::Reset);
    // Released, it goes straight to Application, not back to the bootloader it was in.
    g.sim.link->activar_dtr(0, 0);
    EXPECT_EQ(g.modo(), M::Application);
}

// The line exchange: no attempt for max_intentos 0, and one send per attempt,
// each followed by about 2 s of silence, when nothing answers.
TEST(LineaEco, SendsOncePerAttemptAndGivesUpAfterSilence) {
    RigProcedimientos g(SimUnit::Controller::ARM);
    // With the controller held in reset no echo comes back, so every attempt runs to its timeout.
    g.sim.link->activar_dtr(0, 1); // the controller held in reset: nothing answers
    g.linea().clearRecords();
    Tiempo t0 = g.ahora();
    // max_intentos 0 returns 0 at once, taking no simulated time and sending nothing.
    EXPECT_EQ(g.deteccion().enviar_linea_eco_datos("f", "f", 0), 0);
    EXPECT_EQ(g.ahora(), t0);
    EXPECT_TRUE(g.linea().bytes().empty());

    // Each of the three attempts sends the whole text again, hence "AB" three times.
    EXPECT_EQ(g.deteccion().enviar_linea_eco_datos("AB", "AB", 3), ERROR_TIMEOUT);
    EXPECT_EQ(g.linea().bytesFromHost(), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'A', 'B'}));
    const long long espera = g.ms_desde(t0);
    // Three silent attempts must take from 6000 to 6600 ms, that is 2000 to 2200 ms each.
    EXPECT_GE(espera, 3 * 2000);
    EXPECT_LE(espera, 3 * 2200);
}

TEST(LineaEco, ClosedPortFailsWithoutWaiting) {
    RigProcedimientos g(SimUnit::Controller::ARM);
    const Tiempo t0 = g.ahora();
    // A copy of the rig's context, so clearing its link leaves the rig itself untouched.
    Contexto cerrado = g.contexto();
    cerrado.enlace = nullptr; // a port whose link object is gone
    // Five attempts are allowed, yet the missing link fails the call before any send or wait, as
    // the unchanged clock below checks.
    EXPECT_EQ(Deteccion(cerrado).enviar_linea_eco_datos("f", "f", 5), ERROR_INTERFACE_NOOPEN);
    EXPECT_EQ(g.ahora(), t0);
}

} // namespace
