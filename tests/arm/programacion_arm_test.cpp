// ARM programming end to end through the simulated bootloader, in simulated time.

#include "support/rig_procedimientos.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string NO_DETECTADO = "No detectado VTR-900 (ARM)";

class ProgramacionArm : public ::testing::Test {
protected:
    RigProcedimientos g{SimUnit::Controller::ARM};
    std::string imagen;
    int32_t total = 0;

    SimArmBootloader& bl() { return g.unidad().armBootloader(); }
    void preparar(const ImagenHex& img) {
        imagen = img.texto();
        total = img.caracteres();
    }
    Resultado grabar() { return g.arm().grabar_micro_STM(imagen, total); }
    std::vector<std::string> estados() const { return g.rec.estados(); }
    std::vector<size_t> bloques() {
        std::vector<size_t> v;
        for (const auto& b : bl().blocks())
            v.push_back(b.data.size());
        return v;
    }
    int comandos(uint8_t code) {
        const auto& c = bl().commands();
        return static_cast<int>(
            std::count_if(c.begin(), c.end(), [code](const auto& x) { return x.code == code; }));
    }
    // HW_reset_STM was the last thing on the line: cleared 1 s, asserted, 1050 ms more.
    void esperar_reset_final() {
        const Tiempo fin = g.ahora();
        EXPECT_EQ(cambios_desde(g.linea().dtrHistory(), fin - ms(3050)),
                  (std::vector<CambioDtr>{{1000, BAJA}, {2000, ACTIVA}}));
        EXPECT_EQ(g.modo(), SimUnit::Mode::Application);
    }
};

std::string escrito(int n) {
    return "Written " + std::to_string(n) + " Bytes";
}

struct CasoImagen {
    const char* nombre;
    size_t tam;                  // data bytes per record
    int registros;               // in the first segment (the second has 3)
    std::vector<size_t> bloques; // sizes of the Write Memory blocks, in order
};

// Memory equals the image; contiguous data goes in blocks of 256 bytes and the
// rest; the messages count the bytes written and end with the completion once
// every block was read back; progress climbs to 100 and never past it.
TEST_F(ProgramacionArm, MemoryEqualsTheImage) {
    const std::vector<CasoImagen> casos = {
        {"16-byte records", 16, 20, {256, 64, 48}},
        {"32-byte records", 32, 9, {256, 32, 96}},
        {"48-byte records", 48, 8, {256, 128, 144}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM};
        ImagenHex img;
        img.extendida(0x0800)
            .seguidos(0x0000, c.registros, c.tam, 1)
            .extendida(0x0801)
            .seguidos(0x2000, 3, c.tam, 90)
            .fin();
        GrabadorArm arm = gc.arm();

        EXPECT_EQ(arm.grabar_micro_STM(img.texto(), img.caracteres()), Resultado::Ok);
        SimArmBootloader& b = gc.unidad().armBootloader();
        EXPECT_EQ(b.memory(), img.memoria);
        EXPECT_EQ(b.eraseCount(), 1);
        std::vector<size_t> tam;
        for (const auto& blk : b.blocks())
            tam.push_back(blk.data.size());
        EXPECT_EQ(tam, c.bloques);

        std::vector<std::string> esperado;
        int total = 0;
        for (size_t t : c.bloques)
            esperado.push_back(escrito(total += static_cast<int>(t)));
        esperado.push_back(texto_mensaje(Mensaje::MemoriaCompleta));
        EXPECT_EQ(gc.rec.estados(), esperado);

        const auto p = gc.rec.progresos();
        ASSERT_EQ(p.size(), c.bloques.size());
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        EXPECT_EQ(p.back(), 100);
        EXPECT_EQ(arm.caracteres_leidos(), img.caracteres());
        // Every block was read back, at its own address and length.
        ASSERT_EQ(b.reads().size(), b.blocks().size());
        for (size_t i = 0; i < b.reads().size(); ++i) {
            EXPECT_EQ(b.reads()[i].address, b.blocks()[i].address);
            EXPECT_EQ(b.reads()[i].count, static_cast<int>(b.blocks()[i].data.size()));
        }
    }
}

struct CasoColocacion {
    const char* nombre;
    ImagenHex imagen;
};

// Flash is written from the image's own addresses: it holds exactly the image, with
// 0xFF (the erased value) in the few bytes a block pads; every block starts and ends
// on a word (4 bytes), holds at most 256 bytes, and no address is written twice;
// the messages count image bytes, not padding.
TEST_F(ProgramacionArm, FlashEqualsTheImageWhereverItsPiecesLie) {
    std::vector<CasoColocacion> casos;
    auto caso = [&](const char* nombre) -> ImagenHex& {
        casos.push_back({nombre, {}});
        return casos.back().imagen;
    };
    caso("two pieces under one extended address with a gap")
        .extendida(0x0800)
        .seguidos(0x0000, 4, 16, 1)
        .seguidos(0x0400, 3, 16, 40)
        .fin();
    caso("an odd byte count followed by its neighbour")
        .extendida(0x0800)
        .datos(0x0000, patron(15, 1))
        .datos(0x000F, patron(15, 50))
        .datos(0x001E, patron(3, 99))
        .fin();
    caso("records out of address order")
        .extendida(0x0800)
        .datos(0x0020, patron(16, 3))
        .datos(0x0000, patron(16, 1))
        .extendida(0x0801)
        .datos(0x0000, patron(16, 9))
        .extendida(0x0800)
        .datos(0x0010, patron(16, 2))
        .fin();
    caso("32-byte records").extendida(0x0800).seguidos(0x1000, 10, 32, 7).fin();
    // A segment address reaches 1 MiB at most, never the flash: the last address
    // record before the data decides, and here that is an extended linear one.
    caso("an extended segment address record")
        .segmento(0x8000)
        .extendida(0x0800)
        .datos(0x0100, patron(16, 4))
        .segmento(0xF000)
        .extendida(0x0801)
        .datos(0x0000, patron(8, 5))
        .fin();
    caso("a piece that ends mid-word, then one a few bytes on")
        .extendida(0x0800)
        .datos(0x0000, patron(6, 1))
        .datos(0x0009, patron(5, 2))
        .datos(0x0203, patron(3, 3))
        .fin();
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM};
        const ImagenHex& img = c.imagen;

        ASSERT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), Resultado::Ok);

        const SimArmBootloader& b = gc.unidad().armBootloader();
        ASSERT_FALSE(b.memory().empty());
        for (const auto& [dir, valor] : b.memory()) {
            const auto it = img.memoria.find(dir);
            EXPECT_EQ(valor, it == img.memoria.end() ? 0xFF : it->second) << std::hex << dir;
        }
        for (const auto& [dir, valor] : img.memoria)
            EXPECT_EQ(b.memory().count(dir), 1u) << std::hex << dir;
        std::map<uint32_t, int> escrituras;
        size_t escritos = 0;
        for (const auto& blk : b.blocks()) {
            EXPECT_EQ(blk.address % 4, 0u) << std::hex << blk.address;
            EXPECT_EQ(blk.data.size() % 4, 0u);
            EXPECT_LE(blk.data.size(), 256u);
            for (uint32_t i = 0; i < blk.data.size(); ++i)
                ++escrituras[blk.address + i];
            escritos += blk.data.size();
        }
        for (const auto& [dir, n] : escrituras)
            EXPECT_EQ(n, 1) << "written " << n << " times: " << std::hex << dir;
        // A gap never fills a block mostly with 0xFF.
        EXPECT_LE((escritos - img.memoria.size()) * 2, escritos);
        const auto e = gc.rec.estados();
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[e.size() - 2], escrito(static_cast<int>(img.memoria.size())));
        EXPECT_EQ(e.back(), texto_mensaje(Mensaje::MemoriaCompleta));
    }
}

struct CasoFallo {
    const char* nombre;
    SimArmBootloader::Faults fallos;
    Resultado resultado;
    std::vector<std::string> (*mensajes)();
    int sincronizaciones; // synchronisation bytes received by the bootloader
    int borrados;         // erase commands received
    size_t bloques;       // blocks written
};

// Every failure ends with the final reset and true; each stops where it must.
TEST_F(ProgramacionArm, FailuresStopTheSequenceAndResetTheController) {
    using F = SimArmBootloader::Faults;
    F mudo;
    mudo.silent = true;
    F protegido;
    protegido.writeProtected = true;
    F lento;
    lento.eraseTime = ms(2500);
    F nack;
    nack.nackWriteBlock = 2;
    const std::vector<CasoFallo> casos = {
        {"no synchronisation", mudo, Resultado::SinRespuesta,
         [] { return std::vector<std::string>{NO_DETECTADO}; }, 15, 0, 0},
        {"Write Unprotect refused", protegido, Resultado::Nack,
         [] { return std::vector<std::string>{NO_DETECTADO}; }, 1, 0, 0},
        {"erase slower than the ACK time-out", lento, Resultado::SinRespuesta,
         [] { return std::vector<std::string>{}; }, 2, 1, 0},
        {"second block NACKed", nack, Resultado::Nack,
         [] {
             return std::vector<std::string>{escrito(256), texto_mensaje(Mensaje::ErrorMemoria)};
         },
         2, 1, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM, 0, true};
        gc.unidad().armBootloader().setFaults(c.fallos);
        ImagenHex img;
        img.extendida(0x0800).seguidos(0, 24, 16, 3).fin();

        EXPECT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), c.resultado);
        EXPECT_EQ(gc.rec.estados(), c.mensajes());
        // A NACK is traced as one; a silence leaves no line.
        const auto traza = gc.takeTrace();
        EXPECT_EQ(std::count(traza.begin(), traza.end(), "RX->1F NACK"),
                  c.resultado == Resultado::Nack ? 1 : 0);
        SimArmBootloader& b = gc.unidad().armBootloader();
        const auto& cmds = b.commands();
        EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& x) { return x.code == 0x7F; }),
                  c.sincronizaciones);
        EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& x) { return x.code == 0x43; }),
                  c.borrados);
        EXPECT_EQ(b.blocks().size(), c.bloques);
        // No block is tried after the refused one.
        EXPECT_LE(std::count_if(cmds.begin(), cmds.end(), [](auto& x) { return x.code == 0x31; }),
                  2);
        const Tiempo fin = gc.ahora();
        EXPECT_EQ(cambios_desde(gc.linea().dtrHistory(), fin - ms(3050)),
                  (std::vector<CambioDtr>{{1000, BAJA}, {2000, ACTIVA}}));
    }
}

struct CasoMalformado {
    const char* nombre;
    std::vector<std::string> antes;   // lines before the 10 good records under 0x0800
    std::vector<std::string> despues; // lines after them
    bool fin;                         // the end record closes the image
    intel_hex::Motivo motivo;
};

// An image that cannot be written as it stands fails before the line is touched:
// no DTR change and no byte, so the controller is never erased for it.
TEST_F(ProgramacionArm, ImageThatCannotBeWrittenLeavesTheLineUntouched) {
    using M = intel_hex::Motivo;
    const std::vector<CasoMalformado> casos = {
        {"short line", {}, {":1000"}, true, M::Corto},
        {"not hexadecimal",
         {},
         {":10001000ZZ112233445566778899AABBCCDDEEFF00"},
         true,
         M::DigitoNoHex},
        {"data shorter than its count", {}, {":10001000AABB"}, true, M::CuentaNoCoincide},
        {"no colon", {}, {"10001000000102030405060708090A0B0C0D0E0F00"}, true, M::NoEsRegistro},
        {"wrong checksum", {}, {":0400100001020304E0"}, true, M::Checksum},
        {"file ends without its end record", {}, {}, false, M::SinFin},
        {"a record after the end record",
         {},
         {hexEndRecord(), hexRecord(0, 0x200, {1})},
         false,
         M::TrasFin},
        {"data before any upper address", {hexRecord(0, 0, {1, 2})}, {}, true, M::FueraDeMemoria},
        {"under upper address 0",
         {},
         {hexExtendedLinear(0), hexRecord(0, 0x20, {1, 2})},
         true,
         M::FueraDeMemoria},
        {"placed by a segment address",
         {},
         {hexExtendedSegment(0x1000), hexRecord(0, 0, {1})},
         true,
         M::FueraDeMemoria},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM};
        ImagenHex img;
        for (const auto& l : c.antes)
            img.linea(l);
        img.extendida(0x0800).seguidos(0, 10, 16, 3);
        for (const auto& l : c.despues)
            img.linea(l);
        if (c.fin)
            img.fin();
        gc.linea().clearRecords();

        GrabadorArm arm = gc.arm();
        EXPECT_EQ(arm.grabar_micro_STM(img.texto(), img.caracteres()), Resultado::ErrorFichero);
        EXPECT_EQ(arm.fallo_imagen().motivo, c.motivo);
        EXPECT_TRUE(gc.linea().bytes().empty());
        EXPECT_TRUE(gc.linea().dtrHistory().empty());
        EXPECT_TRUE(gc.rec.log().empty());
    }
    // Nor an image without a byte of data.
    RigProcedimientos gc{SimUnit::Controller::ARM};
    gc.linea().clearRecords();
    ImagenHex vacia;
    vacia.extendida(0x0800).fin();
    GrabadorArm arm = gc.arm();
    EXPECT_EQ(arm.grabar_micro_STM(vacia.texto(), 0), Resultado::ErrorFichero);
    EXPECT_EQ(arm.fallo_imagen().motivo, intel_hex::Motivo::SinDatos);
    EXPECT_TRUE(gc.linea().bytes().empty());
}

// Blank lines are passed over: they do not stop an image.
TEST_F(ProgramacionArm, BlankLinesArePassedOver) {
    ImagenHex img;
    img.extendida(0x0800).seguidos(0, 10, 16, 3).linea("").seguidos(0x0100, 4, 16, 40).fin();
    preparar(img);
    EXPECT_EQ(grabar(), Resultado::Ok);
    EXPECT_EQ(bl().memory(), img.memoria);
}

struct CasoLectura {
    const char* nombre;
    SimArmBootloader::Faults fallos;
    Resultado resultado;
    const char* traza; // the start of the trace line that names the fault
};

// Every block is read back before the writer may say it is written: a block stored
// wrong (the bootloader still said ACK) or a refused read fails with entry 27,
// before the final reset, and never as written.
TEST_F(ProgramacionArm, ReadBackCatchesWhatTheFlashDoesNotHold) {
    SimArmBootloader::Faults corrupto;
    corrupto.corruptWriteBlock = 2;
    SimArmBootloader::Faults sin_lectura;
    sin_lectura.refuseRead = true;
    const std::vector<CasoLectura> casos = {
        // Block 2 starts at 0x08000100 (128 bytes); the byte in its middle was changed.
        {"second block stored wrong", corrupto, Resultado::NoVerificado,
         "ER->Read-back differs at 08000140: written "},
        {"read refused", sin_lectura, Resultado::Nack, "RX->1F NACK"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM, 0, true};
        gc.unidad().armBootloader().setFaults(c.fallos);
        ImagenHex img;
        img.extendida(0x0800).seguidos(0, 24, 16, 3).fin();

        EXPECT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), c.resultado);

        EXPECT_EQ(gc.rec.estados(),
                  (std::vector<std::string>{escrito(256), escrito(384),
                                            texto_mensaje(Mensaje::ErrorMemoria)}));
        const auto traza = gc.takeTrace();
        EXPECT_EQ(std::count_if(traza.begin(), traza.end(),
                                [&](const std::string& l) { return l.rfind(c.traza, 0) == 0; }),
                  1);
        // The final reset came after the read-back.
        const Tiempo fin = gc.ahora();
        EXPECT_EQ(cambios_desde(gc.linea().dtrHistory(), fin - ms(3050)),
                  (std::vector<CambioDtr>{{1000, BAJA}, {2000, ACTIVA}}));
        EXPECT_EQ(gc.modo(), SimUnit::Mode::Application);
    }
}

// After the global erase a block of nothing but 0xFF is left to the erase: not
// written, and the trace counts it, but read back like every block; a block with
// one other byte in it is written. The flash then reads as the image everywhere,
// and the messages still count every image byte.
TEST_F(ProgramacionArm, BlocksOfOnlyErasedBytesAreLeftToTheErase) {
    struct Caso {
        const char* nombre;
        std::vector<int> rellenos;      // the 256-byte blocks (of 4) that are all 0xFF
        std::vector<uint32_t> escritos; // start of each block written
    };
    const uint32_t B = 0x08000000;
    const std::vector<Caso> casos = {
        {"none", {}, {B, B + 0x100, B + 0x200, B + 0x300}},
        {"second and last", {1, 3}, {B, B + 0x200}},
        {"all", {0, 1, 2, 3}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM, 0, true};
        // 0xFF bytes inside a written block too: the last byte of every block.
        std::vector<uint8_t> bytes(1024);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const bool relleno = std::count(c.rellenos.begin(), c.rellenos.end(), i / 256) > 0;
            bytes[i] = relleno || i % 256 == 255 ? 0xFF : static_cast<uint8_t>(i * 7 + 1);
        }
        ImagenHex img;
        img.extendida(0x0800).bytes(0, bytes).fin();

        ASSERT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), Resultado::Ok);

        const SimArmBootloader& b = gc.unidad().armBootloader();
        std::vector<uint32_t> escritos, leidos;
        for (const auto& blk : b.blocks())
            escritos.push_back(blk.address);
        for (const auto& r : b.reads())
            leidos.push_back(r.address);
        EXPECT_EQ(escritos, c.escritos);
        EXPECT_EQ(leidos, (std::vector<uint32_t>{B, B + 0x100, B + 0x200, B + 0x300}));
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            const auto it = b.memory().find(B + i);
            ASSERT_EQ(it == b.memory().end() ? 0xFF : it->second, bytes[i]) << i;
        }
        const auto e = gc.rec.estados();
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[3], escrito(1024));
        EXPECT_EQ(e[4], texto_mensaje(Mensaje::MemoriaCompleta));
        const auto traza = gc.takeTrace();
        // The trace says how many blocks were left out, as a note, when any were.
        const std::string nota = "** Write Memory: " + std::to_string(c.rellenos.size()) +
                                 " of 4 blocks all 0xFF after the erase: not sent, read back";
        EXPECT_EQ(std::count_if(traza.begin(), traza.end(),
                                [&](const std::string& l) { return l.rfind(nota, 0) == 0; }),
                  c.rellenos.empty() ? 0 : 1);
    }
}

// An erase can be acknowledged and leave a page as it was. A block left to the
// erase proves itself by its read-back: the first byte that is not 0xFF fails the
// load with entry 27 and the trace names its address. A written block on that page
// fails its read-back too (unerased flash takes only the bits that go to 0); the
// page outside the image is nobody's concern; and with every page erased the same
// image ends OK, the flash equal to the image.
TEST_F(ProgramacionArm, AnErasedBlockThatIsNotErasedFailsItsReadBack) {
    struct Caso {
        const char* nombre;
        int pagina_guardada; // the page (2 KiB, 0 the first) the erase leaves alone; -1 none
        Resultado resultado;
        const char* traza; // the start of the trace line that names the fault ("" none)
    };
    const std::vector<Caso> casos = {
        // Page 1 (0x08000800..FFF) holds only 0xFF in the image: no block is written there.
        {"page of 0xFF kept", 1, Resultado::NoVerificado,
         "ER->Read-back differs at 08000800: left to the erase (FF), read "},
        {"written page kept", 2, Resultado::NoVerificado,
         "ER->Read-back differs at 08001001: written 08, read 00"},
        {"page beyond the image kept", 9, Resultado::Ok, ""},
        {"every page erased", -1, Resultado::Ok, ""},
    };
    // Three pages: data, 0xFF, data.
    const size_t pagina = SimArmBootloader::PAGE_SIZE;
    std::vector<uint8_t> bytes(3 * pagina);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i / pagina == 1 ? 0xFF : static_cast<uint8_t>(i * 5 + 3);
    ImagenHex img;
    img.extendida(0x0800).bytes(0, bytes).fin();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM, 0, true};
        SimArmBootloader& b = gc.unidad().armBootloader();
        SimArmBootloader::Faults f;
        f.keepPageOnErase = c.pagina_guardada;
        b.setFaults(f);

        EXPECT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), c.resultado);

        // The blocks of page 1 were never written, whatever the outcome.
        for (const auto& blk : b.blocks())
            EXPECT_FALSE(blk.address >= 0x08000800 && blk.address < 0x08001000) << blk.address;
        const auto estados = gc.rec.estados();
        ASSERT_FALSE(estados.empty());
        const auto traza = gc.takeTrace();
        if (c.resultado == Resultado::Ok) {
            EXPECT_EQ(estados.back(), texto_mensaje(Mensaje::MemoriaCompleta));
            for (uint32_t i = 0; i < bytes.size(); ++i) {
                const auto it = b.memory().find(0x08000000 + i);
                ASSERT_EQ(it == b.memory().end() ? 0xFF : it->second, bytes[i]) << i;
            }
            // Every block of the image was read back, page 1's included.
            EXPECT_EQ(b.reads().size(), 24u);
        } else {
            EXPECT_EQ(estados.back(), texto_mensaje(Mensaje::ErrorMemoria));
            EXPECT_EQ(std::count_if(traza.begin(), traza.end(),
                                    [&](const std::string& l) { return l.rfind(c.traza, 0) == 0; }),
                      1)
                << ::testing::PrintToString(traza);
        }
        // The final reset came last, whatever the outcome.
        EXPECT_EQ(cambios_desde(gc.linea().dtrHistory(), gc.ahora() - ms(3050)),
                  (std::vector<CambioDtr>{{1000, BAJA}, {2000, ACTIVA}}));
    }
}

// An unknown image size shows no progress instead of dividing by zero; one smaller
// than the image never shows more than 100 %.
TEST_F(ProgramacionArm, ProgressStaysWithinBoundsWhateverTheAnnouncedSize) {
    ImagenHex img;
    img.extendida(0x0800).seguidos(0, 24, 16, 3).fin();
    for (int32_t anunciado : {0, 100}) {
        SCOPED_TRACE(anunciado);
        RigProcedimientos gc{SimUnit::Controller::ARM};
        EXPECT_EQ(gc.arm().grabar_micro_STM(img.texto(), anunciado), Resultado::Ok);
        const auto p = gc.rec.progresos();
        ASSERT_EQ(p.size(), 2u);
        for (int v : p)
            EXPECT_EQ(v, anunciado == 0 ? 0 : 100);
        EXPECT_EQ(gc.unidad().armBootloader().memory(), img.memoria);
    }
}

// Each byte of a Write Memory block is a send of its own: none may be lost from the
// transmit side while the previous one is still on the wire, and none may be cut
// by the switch to 115200 8-E-1.
TEST_F(ProgramacionArm, WriteMemoryBlockByteByByte) {
    ImagenHex img;
    img.extendida(0x0800).seguidos(0, 16, 16, 5).fin();
    preparar(img);
    EXPECT_EQ(grabar(), Resultado::Ok);
    EXPECT_EQ(bl().memory(), img.memoria);
    int aRitmo = 0;
    for (const auto& r : g.linea().bytes()) {
        if (!r.fromHost)
            continue;
        EXPECT_FALSE(r.discarded);
        EXPECT_FALSE(r.garbled);
        ++aRitmo;
    }
    // 0x7F twice, Get ID 0x02 0xFD, 0x73 0x8C, the erase's 4 bytes, one block of
    // 2 + 5 + 1 + 256 + 1, and its read-back: 2 + 5 + 2.
    EXPECT_EQ(aRitmo, 2 + 2 + 2 + 4 + 265 + 9);
    // Blocks: the data went out one byte after the other, at the line's pace.
    const auto tx = g.linea().bytesFromHost(false);
    ASSERT_EQ(tx.size(), 10u + 265u + 9u);
    EXPECT_EQ(std::vector<uint8_t>(tx.begin() + 1, tx.begin() + 3),
              (std::vector<uint8_t>{0x02, 0xFD}));
    EXPECT_EQ(std::vector<uint8_t>(tx.begin() + 10, tx.begin() + 17),
              (std::vector<uint8_t>{0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(tx[17], 255);
    EXPECT_EQ(std::vector<uint8_t>(tx.end() - 9, tx.end()),
              (std::vector<uint8_t>{0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF, 0x00}));
}

// Get ID names the part before anything is unprotected or erased: an image that
// reaches past that part's flash is refused with both sizes and the unit keeps its
// software; one that ends on the flash's last byte is written. A part the table does
// not know, or a bootloader that refuses Get ID, gets a note and the image is written
// as before.
TEST_F(ProgramacionArm, AnImageIsCheckedAgainstThePartsFlashBeforeTheErase) {
    const uint32_t fin_flash = SimArmBootloader::FLASH_END; // 512 KiB on the model's part
    struct Caso {
        const char* nombre;
        uint32_t ultimo;   // the image's last byte
        uint16_t producto; // what Get ID answers; 0: Get ID refused
        Resultado resultado;
        const char* aviso; // part of the note or reason ("" none)
    };
    const std::vector<Caso> casos = {
        {"ends on the flash's last byte", fin_flash - 1, 0x414, Resultado::Ok, ""},
        {"a byte past it", fin_flash, 0x414, Resultado::Rechazado,
         "the image takes 513 KiB of flash (up to 0x08080000), this unit's controller (product "
         "0x414) has 512 KiB: nothing was erased"},
        {"a 128 KiB part", 0x08020000, 0x410, Resultado::Rechazado, "(product 0x410) has 128 KiB"},
        {"an unknown part", 0x0800FFFF, 0x999, Resultado::Ok,
         "product 0x999 unknown: the size of its flash was not checked"},
        {"Get ID refused", 0x0800FFFF, 0, Resultado::Ok, "product ? unknown"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RigProcedimientos gc{SimUnit::Controller::ARM, 0, true};
        SimArmBootloader& b = gc.unidad().armBootloader();
        SimArmBootloader::Faults f;
        f.productId = c.producto;
        b.setFaults(f);
        // Data at the flash's start, and 16 bytes ending on the last byte.
        ImagenHex img;
        img.extendida(0x0800).seguidos(0, 4, 16, 1);
        img.extendida(static_cast<uint16_t>((c.ultimo - 15) >> 16))
            .seguidos(static_cast<uint16_t>((c.ultimo - 15) & 0xFFFF), 1, 16, 9)
            .fin();

        EXPECT_EQ(gc.arm().grabar_micro_STM(img.texto(), img.caracteres()), c.resultado);
        std::vector<std::string> notas = gc.rec.log();
        for (const std::string& m : gc.rec.motivos())
            notas.push_back(m);
        if (*c.aviso) {
            EXPECT_EQ(std::count_if(notas.begin(), notas.end(),
                                    [&](const std::string& l) {
                                        return l.find(c.aviso) != std::string::npos;
                                    }),
                      1)
                << ::testing::PrintToString(notas);
        }
        if (c.resultado == Resultado::Rechazado) {
            EXPECT_EQ(gc.rec.idsMotivo(), std::vector<std::string>{"no-space"});
            // Nothing was unprotected, erased or written; the unit was reset all the same.
            EXPECT_EQ(b.eraseCount(), 0);
            EXPECT_EQ(std::count_if(b.commands().begin(), b.commands().end(),
                                    [](const auto& x) { return x.code == 0x73; }),
                      0);
            EXPECT_TRUE(b.blocks().empty());
            EXPECT_EQ(gc.modo(), SimUnit::Mode::Application);
        } else {
            EXPECT_EQ(b.memory(), img.memoria);
        }
    }
}

// A USB adapter's latency timer holds a lone reply byte until it runs out: every
// ACK the writer waits for costs the whole timer, and the unit's own time does not
// hide it. The global erase waits for two ACKs; the erase itself takes the same
// time whatever the adapter does.
TEST(LatenciaAdaptador, EveryAckWaitedForPaysTheTimer) {
    Tiempo sin_latencia{-1};
    for (const Tiempo latencia : {Tiempo(0), ms(16), ms(40)}) {
        RigProcedimientos g{SimUnit::Controller::ARM};
        g.linea().setLatencyTimer(latencia);
        GrabadorArm arm = g.arm();
        arm.boot_sqn_STM();
        ASSERT_EQ(arm.Init_COM_STM(), Resultado::Ok);
        const Tiempo t0 = g.ahora();
        ASSERT_EQ(arm.ER_STM(), Resultado::Ok);
        const Tiempo borrado = g.ahora() - t0;
        if (latencia == Tiempo(0))
            sin_latencia = borrado;
        else
            EXPECT_EQ(borrado - sin_latencia, 2 * latencia) << latencia.count();
    }
}

} // namespace
