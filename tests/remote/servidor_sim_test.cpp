// Remote ports against the simulated unit served as a network serial server: unlike a
// server in front of a pseudo-terminal, its line has modem lines, so the unit is
// reset and brought into its loaders by the DTR sequences themselves, and the levels
// it saw are compared with the sequences the loader runs.

#include "comms/puerto_rfc2217.h"
#include "comms/tint_enlace.h"
#include "loader/secuencias_dtr.h"
#include "sim/servidor_rfc2217.h"
#include "support/procesos.h"
#include "support/rig_procedimientos.h"
#include "support/worker_rig.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#ifndef _WIN32

namespace {

// A simulated unit served over RFC 2217 on 127.0.0.1 by a thread of the test's own,
// so that the test reads the unit and the levels its line saw once serving stops.
struct UnidadEnRed {
    std::shared_ptr<SimUnit> unit;
    ServidorRfc2217 server;
    std::thread serving;
    std::string error;
    bool ok = false;

    explicit UnidadEnRed(const std::string& kind = "arm")
        : unit(crear_unidad_simulada(kind)), server(*unit) {
        ok = server.open("127.0.0.1", 0, error);
        if (ok)
            serving = std::thread([this] { server.run(); });
    }
    ~UnidadEnRed() { stop(); }
    UnidadEnRed(const UnidadEnRed&) = delete;
    UnidadEnRed& operator=(const UnidadEnRed&) = delete;
    void stop() {
        if (serving.joinable()) {
            server.stop();
            serving.join();
        }
    }
    std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(server.port()); }
};

std::string niveles(const std::vector<DtrRecord>& h) {
    std::string s;
    for (const auto& r : h)
        s += r.asserted ? 'A' : 'B';
    return s;
}

std::string niveles(SecuenciaDtr pasos) {
    std::string s;
    for (const auto& [t, nivel] : cambios_de_tabla(pasos))
        s += nivel ? 'A' : 'B';
    return s;
}

// A sequence as the unit saw it, its first change at h[desde]: for each change after
// the first, the time since the one before, seen (ms) and prescribed (ms).
std::vector<std::pair<double, long long>> medir(SecuenciaDtr tabla, const std::vector<DtrRecord>& h,
                                                size_t desde) {
    std::vector<std::pair<double, long long>> pasos;
    const auto cambios = cambios_de_tabla(tabla);
    for (size_t i = 1; i < cambios.size() && desde + i < h.size(); ++i) {
        const auto visto = h[desde + i].t - h[desde + i - 1].t;
        pasos.emplace_back(static_cast<double>(visto.count()) / 1000.0,
                           cambios[i].first - cambios[i - 1].first);
    }
    return pasos;
}

} // namespace

// The server as the remote-port backend sees it, without a load: each line format
// and DTR level asked for is in force on the unit's line when the call returns, and
// confirmed (no note of an unconfirmed change); bytes reach the unit garbled when
// the adapter's format is not the unit's, as on a wire; a second client while one is served
// is turned away, and once the first has gone the next one is served.
TEST(SimulatedServer, RequestsTakeEffectOnTheLineAndOneClientIsServedAtATime) {
    UnidadEnRed u;
    ASSERT_TRUE(u.ok) << u.error;
    auto primero = std::make_unique<PuertoRfc2217>(u.name());
    primero->ComInit(0);
    ASSERT_EQ(primero->ComResult(), scOk) << primero->ComOpenFailure().detalle;
    for (const LineFormat& f : {FORMAT_115200_8E1, FORMAT_9600_8N1, FORMAT_19200_8N1}) {
        SCOPED_TRACE(f.toString());
        primero->ComSetState(f.baud, f.dataBits, f.stopBits, f.parity, 0);
        EXPECT_TRUE(primero->ComValid());
        EXPECT_EQ(u.server.hostFormat(), f);
    }
    // Bytes cross at the adapter's format: the unit's software listens at 19200 8-N-1,
    // so what is sent at 115200 8-E-1 reaches it garbled. Each format change is
    // confirmed only after the bytes before it were served, and so is each DTR change.
    primero->ComSetState(115200, 8, 1, 'E', 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(primero->ComWrite(0x55));
    primero->ComSetState(19200, 8, 1, 'N', 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(primero->ComWrite(0x55));
    // The backend's names are the line's: DTROn asserts it, DTROff clears it.
    for (const bool nivel : {false, true, false, true}) {
        nivel ? primero->ComDTROn() : primero->ComDTROff();
        const auto h = u.server.dtrHistory();
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h.back().asserted, nivel);
    }
    EXPECT_EQ(niveles(u.server.dtrHistory()), "BABA");
    EXPECT_EQ(primero->ComOpenNote().find("did not confirm"), std::string::npos)
        << primero->ComOpenNote();

    PuertoRfc2217 segundo(u.name());
    segundo.ComInit(0);
    EXPECT_NE(segundo.ComResult(), scOk);
    EXPECT_TRUE(primero->ComValid()) << "the client served lost its connection";

    primero.reset(); // closes its connection
    PuertoRfc2217 tercero(u.name());
    tercero.ComInit(0);
    EXPECT_EQ(tercero.ComResult(), scOk) << tercero.ComOpenFailure().detalle;
    EXPECT_EQ(u.server.connectionsServed(), 2);
    u.stop();
    EXPECT_EQ(u.server.bytesRead(), 5u);
    EXPECT_EQ(u.unit->software().records().garbledBytes, 3);
}

// Each controller's loader-entry sequence, run through the server on the loader's
// own link, brings the unit into its loader by DTR alone (no byte crosses), the XA's
// train of 100 ms pulses included; how far each step strayed from the prescribed
// length on the unit's line is printed (measured, not asserted).
TEST(SimulatedServer, LoaderEntrySequencesReachTheUnitByDtrAlone) {
    struct Caso {
        const char* tipo;
        SecuenciaDtr secuencia;
        SimUnit::Mode modo;
    } casos[] = {
        {"xa", secuencias_dtr::modo_programacion, SimUnit::Mode::XaLoader},
        {"arm", secuencias_dtr::boot_stm, SimUnit::Mode::ArmBootloader},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        UnidadEnRed u(c.tipo);
        ASSERT_TRUE(u.ok) << u.error;
        {
            Tinterface_enlace enlace;
            ASSERT_EQ(enlace.abrir_interface(u.name(), MODO_RS232, 19200, 8, 1, 'N', 0, THRESHOLD08,
                                             15000, 15000, AJUSTE_RS485_DEF),
                      0);
            ejecutar_secuencia_dtr(&enlace, 0, reloj(), c.secuencia);
            u.stop(); // before the port closes: the unit is read as the sequence left it
        }
        EXPECT_EQ(u.unit->mode(), c.modo) << SimUnit::modeName(u.unit->mode());
        EXPECT_EQ(u.server.bytesRead(), 0u);
        const auto h = u.server.dtrHistory();
        ASSERT_EQ(niveles(h), niveles(c.secuencia));
        for (const auto& [visto, prescrito] : medir(c.secuencia, h, 0))
            std::printf("DTR %s loader entry: step of %lld ms seen as %.2f ms (%+.2f ms)\n", c.tipo,
                        prescrito, visto, visto - static_cast<double>(prescrito));
    }
}

// The whole ARM load through the simulated server: the unit is reset and its
// bootloader entered by the DTR sequences (the traffic itself enters nothing on a
// line with modem lines), the load ends OK and the unit holds exactly the image. The
// levels the unit saw are those of the loader's sequences, in order; how far each step's length
// strayed from the prescribed one is printed (measured, not asserted: it depends on the machine's
// load).
TEST(SimulatedServer, ArmLoadEntersTheLoadersByDtrAndLeavesTheImage) {
    UnidadEnRed u;
    ASSERT_TRUE(u.ok) << u.error;
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    const QString trace = cwd.filePath("trace.txt");
    const Tiempo t0 = reloj().now();
    const Outcome o = runProgram({"--port", QString::fromStdString(u.name()), "--file", SAMPLE,
                                  "--lang", "en", "--trace", trace},
                                 {}, {}, BIN + "/vtr900prog", {}, 240000);
    const double segundos = static_cast<double>((reloj().now() - t0).count()) / 1e6;
    u.stop();
    ASSERT_TRUE(o.finished) << o.out.toStdString();
    EXPECT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().toStdString(), "OK: Update completed") << o.out.toStdString();
    EXPECT_TRUE(u.unit->modemLines());
    EXPECT_TRUE(unidadTieneImagen(*u.unit, SAMPLE));
    EXPECT_EQ(u.server.connectionsServed(), 1);
    // Every DTR change was confirmed: the trace has no note of one left unconfirmed.
    const QString traced = QString::fromUtf8(contents(trace));
    EXPECT_FALSE(traced.contains("did not confirm")) << traced.toStdString();
    // The line formats of the load reached the unit's line: the bootloader's and
    // back to the application's.
    const auto formatos = u.server.formatHistory();
    const auto usado = [&](const LineFormat& f) {
        return std::any_of(formatos.begin(), formatos.end(),
                           [&](const FormatRecord& r) { return r.format == f; });
    };
    EXPECT_TRUE(usado(FORMAT_115200_8E1));
    ASSERT_FALSE(formatos.empty());
    EXPECT_EQ(formatos.back().format, FORMAT_19200_8N1);

    // The sequences of an ARM load, in the order the loader runs them: the reset
    // when the port is opened, the bootloader entered twice (the second time after
    // the write protection is lifted), the bootloader's own reset and the final one
    // after bank 1, the same pair after bank 2.
    namespace s = secuencias_dtr;
    const std::pair<const char*, SecuenciaDtr> secuencias[] = {
        {"start-up reset", s::reset_inicial}, {"bootloader entry", s::boot_stm},
        {"bootloader entry", s::boot_stm},    {"bootloader reset", s::reset_stm},
        {"final reset", s::reset_final},      {"bootloader reset", s::reset_stm},
        {"final reset", s::reset_final},
    };
    std::string esperado;
    for (const auto& [nombre, tabla] : secuencias)
        esperado += niveles(tabla);
    const auto h = u.server.dtrHistory();
    ASSERT_EQ(niveles(h), esperado);

    std::printf("ARM sample through vtr900sim --rfc2217 (loopback): %.2f s\n", segundos);
    size_t desde = 0;
    for (const auto& [nombre, tabla] : secuencias) {
        for (const auto& [visto, prescrito] : medir(tabla, h, desde))
            std::printf("DTR %s: step of %lld ms seen as %.2f ms (%+.2f ms)\n", nombre, prescrito,
                        visto, visto - static_cast<double>(prescrito));
        desde += niveles(tabla).size();
    }
}

// The companion program itself, as an operator runs it: it prints its address as a
// port name, and the loader finds the unit through it and starts writing. Killed in
// the middle of the write, it leaves the loader a port that is gone, as an adapter
// pulled out does: the load ends in a clean failure with that reason and exit code,
// never with OK.
TEST(SimulatedServer, CompanionServesAndKilledMidLoadEndsTheLoadCleanly) {
    QProcess sim;
    sim.start(BIN + "/vtr900sim", {"--rfc2217", "0", "arm"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString first = readUntil(sim, "\n").trimmed();
    ASSERT_TRUE(first.startsWith("rfc2217://127.0.0.1:")) << first.toStdString();

    QProcess load;
    load.start(BIN + "/vtr900prog", {"--port", first, "--file", SAMPLE, "--lang", "en"});
    ASSERT_TRUE(load.waitForStarted(10000));
    // The bootloader is being written once progress is shown: the server goes then.
    QString out = readUntil(load, "Progress");
    ASSERT_TRUE(out.contains("VTR-900 found") && out.contains("Progress")) << out.toStdString();
    sim.kill();
    ASSERT_TRUE(sim.waitForFinished(10000));
    ASSERT_TRUE(load.waitForFinished(60000));
    out += QString::fromUtf8(load.readAllStandardOutput()) +
           QString::fromUtf8(load.readAllStandardError());
    EXPECT_EQ(load.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(load.exitCode(), 1) << out.toStdString();
    EXPECT_FALSE(out.contains("OK: Update completed")) << out.toStdString();
    EXPECT_TRUE(out.contains("Error: Invalid Update")) << out.toStdString();
    EXPECT_TRUE(out.contains("the port is closed")) << out.toStdString();
}

// A port's worker whose connection drops in the middle of a load: that load fails
// with the reason of a port that is gone, and the worker connects again before its
// next request, which then writes the image as if nothing had happened.
TEST(SimulatedServer, WorkerReconnectsForItsNextRequestAfterTheConnectionDropped) {
    UnidadEnRed u;
    ASSERT_TRUE(u.ok) << u.error;
    reiniciar_estado_global();
    idioma_actual_texto = 2; // English texts in the log
    Grabadora rec;
    AccionesPuerto acciones;
    Sesiones sesiones;
    SesionPuerto& sesion = sesiones.crear(u.name(), 0);
    sesion.trabajador().sin_esperas_de_pantalla(true);
    ASSERT_EQ(seleccionar_puerto(nullptr, sesion, &rec, acciones), ResultadoSeleccion::Abierto);
    ASSERT_TRUE(rec.waitFor("carga:1", 1, std::chrono::seconds(30)));
    ASSERT_EQ(u.server.connectionsServed(), 1);

    auto b1 = registros_datos(0x0000, 300, 0x21);
    b1.insert(b1.begin(), hexExtendedLinear(0x0800));
    const TrabajoCarga trabajo =
        trabajo_unidad(TIPO_FICHERO_VTR_ARM, "FIRMVTR-900_0412", con_fin(b1),
                       con_fin(registros_datos(0x4000, 200, 0x21)));
    const auto cargar = [&] {
        const int antes = rec.count("fin");
        sesion.pedir_carga(trabajo);
        return rec.waitFor("fin", antes + 1, std::chrono::seconds(60));
    };
    const auto resultados = [&](size_t desde) {
        std::vector<std::string> r;
        for (const auto& e : rec.since(desde))
            if (e.rfind("resultado:", 0) == 0)
                r.push_back(e);
        return r;
    };

    // The connection drops at the load's first byte: the bootloader's synchronisation.
    u.server.dropClientAt(u.server.bytesRead() + 1);
    size_t desde = rec.size();
    ASSERT_TRUE(cargar());
    const auto primera = resultados(desde);
    ASSERT_EQ(primera.size(), 1u);
    EXPECT_NE(primera[0], "resultado:11:OK: Update completed");
    const auto motivo = rec.motivo_resultado();
    ASSERT_TRUE(motivo);
    EXPECT_EQ(motivo->texto, "the port is closed");

    desde = rec.size();
    ASSERT_TRUE(cargar());
    EXPECT_EQ(resultados(desde), std::vector<std::string>{"resultado:11:OK: Update completed"});
    EXPECT_EQ(u.server.connectionsServed(), 2);
    sesiones.liberar();
    u.stop();
    EXPECT_EQ(u.unit->armBootloader().memory(), bytes_de(0x08000000, 300, 0x21));
}

#endif
