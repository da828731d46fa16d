// The status refresh after a port is selected: unit kind, version text, the probe
// of the hardware when the reply asks for it or when there is none, and Load
// enabled in every case.
#include "support/linea_sin_unidad.h"
#include "support/worker_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

const std::string FOUND = "estado: VTR-900 found";
const std::string NOT_FOUND = "estado: VTR-900 not found";

// The log of the refresh, without the selection's own hooks.
std::vector<std::string> refresco(WorkerRig& rig) {
    const size_t from = rig.rec.size();
    EXPECT_TRUE(rig.select());
    EXPECT_FALSE(rig.worker()->refresco_pedido()); // done by the time Load is offered
    return rig.rec.since(from);
}

// The probe starts with the ARM bootloader's line format.
bool sondeado(WorkerRig& rig) {
    for (const auto& f : rig.unit().line().formatHistory())
        if (f.format == FORMAT_115200_8E1)
            return true;
    return false;
}

} // namespace

TEST(WorkerStatus, ReplyGivesKindVersionTextAndProbesFromMajor100) {
    struct Caso {
        SimUnit::Controller controlador;
        uint8_t mayor, menor;
        bool joint;
        std::string tipo, version;
        std::optional<std::string> acargar; // version-to-load text, when it is set
        bool sondeo;                        // the hardware probe ran
    } casos[] = {
        {SimUnit::Controller::XA, 3, 0, false, TIPO_VTR_XA, "3.00", {}, false},
        {SimUnit::Controller::XA, 2, 5, true, TIPO_VTR_XA, "2.05", {}, false},
        {SimUnit::Controller::ARM, 4, 10, true, TIPO_VTR_ARM, "4.10", "4.12", false},
        {SimUnit::Controller::ARM, 12, 34, false, TIPO_VTR_ARM, "12.34", "", false},
        {SimUnit::Controller::ARM, 7, 9, false, TIPO_VTR_ARM, "7.09", "", false},
        {SimUnit::Controller::ARM, 10, 0, false, TIPO_VTR_ARM, "10.00", "", false},
        {SimUnit::Controller::ARM, 100, 1, false, TIPO_VTR_ARM, "100.01", "", true},
        // The probe has the last word on the kind.
        {SimUnit::Controller::XA, 120, 0, false, TIPO_VTR_XA, "120.00", "", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.version);
        WorkerRig rig(c.controlador);
        auto cfg = rig.unit().software().config();
        cfg.major = c.mayor;
        cfg.minor = c.menor;
        rig.unit().software().setConfig(cfg);
        if (c.joint) {
            rig.worker()->fijar_fichero(FicheroConjunto{true, "4.12"});
        }

        const auto log = refresco(rig);

        std::vector<std::string> esperado;
        if (c.acargar)
            esperado.push_back("acargar:" + *c.acargar);
        esperado.insert(esperado.end(), {"version:" + c.version, FOUND, "estado:", "carga:1"});
        EXPECT_EQ(log, esperado);
        EXPECT_TRUE(rig.worker()->tipo_unidad() == c.tipo);
        EXPECT_EQ(sondeado(rig), c.sondeo);
        // The running software, and the next refresh, talk at 19200 8-N-1.
        EXPECT_EQ(rig.unit().line().hostFormat(), FORMAT_19200_8N1);
        // The status is asked 5 s after the 3 s that end the initial reset.
        const auto frames = rig.unit().software().records().frames;
        ASSERT_FALSE(frames.empty());
        Tiempo ultimo_dtr{0};
        for (const auto& d : rig.unit().line().dtrHistory())
            if (d.t < frames[0].start)
                ultimo_dtr = d.t;
        EXPECT_GE(frames[0].start - ultimo_dtr, ms(8000));
    }
}

TEST(WorkerStatus, NoReplyProbesTheHardwareClearsTheVersionAndEnablesLoad) {
    struct Caso {
        const char* nombre;
        SimUnit::Controller controlador;
        bool cargadores_mudos;
        std::string tipo, aviso;
    } casos[] = {
        {"ARM bootloader answers", SimUnit::Controller::ARM, false, TIPO_VTR_ARM, FOUND},
        {"XA loader answers", SimUnit::Controller::XA, false, TIPO_VTR_XA, FOUND},
        {"silent unit", SimUnit::Controller::ARM, true, TIPO_VTR_NONE, NOT_FOUND},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        WorkerRig rig(c.controlador);
        auto cfg = rig.unit().software().config();
        cfg.silent = true;
        rig.unit().software().setConfig(cfg);
        if (c.cargadores_mudos) {
            auto f = rig.unit().armBootloader().faults();
            f.silent = true;
            rig.unit().armBootloader().setFaults(f);
        }

        const auto log = refresco(rig);

        EXPECT_EQ(log, (std::vector<std::string>{c.aviso, "version:", "estado:", "carga:1"}));
        EXPECT_TRUE(rig.worker()->tipo_unidad() == c.tipo);
        EXPECT_TRUE(sondeado(rig));
        EXPECT_EQ(rig.unit().line().hostFormat(), FORMAT_19200_8N1);
    }
}

// A line with no unit on it is no unit, whatever comes back on it: noise that
// begins with a frame's start byte is no status reply (its checksum does not add
// up), nor is the request come back on a loop-back (it carries no data), nor the
// "f" the XA probe gets back from an echo. A load on such a line fails.
TEST(WorkerStatus, NoiseOrAnEchoOnTheLineIsNoUnit) {
    struct Caso {
        const char* nombre;
        std::function<std::unique_ptr<SimDevice>()> linea;
    } casos[] = {
        {"loop-back", [] { return std::make_unique<LineaEco>(); }},
        {"noise", [] { return std::make_unique<LineaRuido>(); }},
        // Bursts back to back: the line is never silent long enough for a time-out.
        {"endless noise", [] { return std::make_unique<LineaRuido>(ms(25), 48); }},
    };
    const auto trabajo =
        trabajo_modulo_hex(con_fin(registros_datos(0x1000, 200, 0x21)), "FIRMQLN-300_0102");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        WorkerRigLinea rig(c.linea());
        const size_t from = rig.rec.size();
        ASSERT_TRUE(rig.select());
        EXPECT_EQ(rig.rec.since(from),
                  (std::vector<std::string>{NOT_FOUND, "version:", "estado:", "carga:1"}));
        EXPECT_TRUE(rig.worker()->tipo_unidad() == TIPO_VTR_NONE) << rig.worker()->tipo_unidad();
        // Something did come back, at least a status request's worth: the line was
        // not merely silent.
        size_t recibidos = 0;
        for (const auto& b : rig.linea().bytes())
            recibidos += b.fromHost ? 0 : 1;
        EXPECT_GE(recibidos, 7u);

        const size_t antes = rig.rec.size();
        ASSERT_TRUE(rig.load(trabajo));
        const auto log = rig.rec.since(antes);
        EXPECT_NE(
            std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.rfind("resultado:10:", 0) == 0; }),
            log.end())
            << ::testing::PrintToString(log);
    }
}

// An exception escaping the refresh (here from the front end, while it is shown the
// version) is a fault of the program: the refresh ends with the reason beside it, no
// unit is taken as found, Load is offered again, and the next refresh is served.
TEST(WorkerStatus, AnErrorEscapingTheRefreshEndsItWithTheReasonAndLoadOffered) {
    WorkerRig rig(SimUnit::Controller::ARM);
    ASSERT_TRUE(rig.select());
    std::atomic<bool> lanzado{false};
    rig.rec.setHook([&](const std::string& e) {
        if (e.rfind("version:", 0) == 0 && !lanzado.exchange(true))
            throw std::runtime_error("display gone");
    });
    const size_t from = rig.rec.size();
    const int antes = rig.rec.count("carga:1");
    rig.worker()->pedir_refresco();
    ASSERT_TRUE(rig.rec.waitFor("carga:1", antes + 1));

    EXPECT_TRUE(lanzado.load());
    const auto log = rig.rec.since(from);
    EXPECT_EQ(std::count(log.begin(), log.end(), "nota:internal error: display gone"), 1)
        << ::testing::PrintToString(log);
    EXPECT_EQ(log.back(), "carga:1");
    EXPECT_EQ(rig.worker()->tipo_unidad(), TIPO_VTR_NONE);
    EXPECT_FALSE(rig.worker()->refresco_pedido());

    // Still alive: the next refresh finds the unit.
    rig.worker()->pedir_refresco();
    ASSERT_TRUE(rig.rec.waitFor("carga:1", antes + 2));
    EXPECT_EQ(rig.worker()->tipo_unidad(), TIPO_VTR_ARM);
}
