// The headless loader through its entry point, against the simulated unit in
// simulated time: outputs and their order, exit status of every outcome, the trace
// file, the language, and the argument checks.
#include "common/global.h"
#include "comms/motivo_apertura.h"
#include "comms/nombres_puerto.h"
#include "support/hex_records.h"
#include "support/pseudo_terminal.h"
#include "support/sim_fixture.h"
#include "tests/headless/ejecutar_headless.h"
#include "ui/headless/headless.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SAMPLES = QStringLiteral(VTR_SOURCE_DIR "/samples/");
const QString ARM_SAMPLE = SAMPLES + "vtr900_arm_0412.hex";
const QString JOINT_SAMPLE = SAMPLES + "vtr900_joint.hex";
const QString MODULE_BIN_SAMPLE = SAMPLES + "module_xyz100_0102.bin";

void silence(SimUnit& u) {
    auto c = u.software().config();
    c.silent = true;
    u.software().setConfig(c);
    auto f = u.armBootloader().faults();
    f.silent = true;
    u.armBootloader().setFaults(f);
}

class HeadlessTest : public ::testing::Test {
protected:
    QTemporaryDir work; // the operator's files
    std::unique_ptr<SimPortFixture> sim;
    QString outText, errText;
    bool terminal = false;
    OpcionesHeadless opts; // the system's port list and the status hook, when a test sets them

    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    void TearDown() override {
        sinNombres();
        sim.reset();
    }
    SimUnit& unit(SimUnit::Controller c = SimUnit::Controller::ARM, uint8_t idx = 0) {
        // The old fixture goes first: its end puts the real clock back and removes
        // the unit of its name.
        sinNombres();
        sim.reset();
        sim = std::make_unique<SimPortFixture>(c, idx);
        // "sim:arm" and "sim:xa" on the command line open the unit of COM1 the test
        // set up, whichever kind it is, so that the test sees what it received.
        if (idx == 0)
            for (const char* n : NOMBRES_SIM)
                fijar_unidad_simulada(n, sim->unit);
        return *sim->unit;
    }
    static constexpr const char* NOMBRES_SIM[] = {"sim:arm", "sim:xa"};
    void sinNombres() {
        for (const char* n : NOMBRES_SIM)
            fijar_unidad_simulada(n, nullptr);
    }
    int run(QStringList args) {
        OpcionesHeadless o = opts;
        o.terminal = terminal;
        return ejecutar_headless(std::move(args), o, outText, errText);
    }
    QStringList outLines() const { return outText.split('\n', Qt::SkipEmptyParts); }
    QStringList errLines() const { return errText.split('\n', Qt::SkipEmptyParts); }
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
};

// Checks that `expected` appears in `lines` in this order (other lines may come
// between).
::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& e : expected) {
        while (at < lines.size() && lines[at] != e)
            ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure()
                   << "missing or out of order: '" << e.toStdString() << "' in\n"
                   << lines.join('\n').toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(HeadlessTest, ArmLoadPrintsStatusVersionProgressCrcAndResultInOrder) {
    SimUnit& u = unit();

    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}), ExitOk)
        << outText.toStdString() << errText.toStdString();

    const QStringList lines = outLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "Detecting VTR-900 ...");
    EXPECT_EQ(lines.last(), "OK: Update completed");
    // The CRC line shows what the unit received at the end of the transfer.
    const auto r = u.software().records();
    ASSERT_TRUE(r.completed);
    const QString crc =
        QStringLiteral("CRC --> %1").arg(r.endCrc, 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(inOrder(lines, {"Current Firmware Version 4.10", " VTR-900 found",
                                "Updating Firmware ...", crc, " Wait  ...",
                                "Current Firmware Version 4.12", "OK: Update completed"}));
    // Empty status texts (the refresh clears its notice) are not printed.
    EXPECT_FALSE(outText.contains("\n\n"));
    // Not a terminal: a line at each ten per cent reached, climbing within a block.
    static const QRegularExpression progress(QStringLiteral("^Progress \\.\\.\\. (\\d+) %$"));
    int lastTens = 0, progressLines = 0;
    for (const QString& l : lines) {
        const auto m = progress.match(l);
        if (!m.hasMatch())
            continue;
        const int p = m.captured(1).toInt();
        EXPECT_EQ(p % 10, 0) << l.toStdString();
        if (p <= lastTens) {
            EXPECT_LE(p, 10) << "a later block starts again from its first ten";
        }
        lastTens = p;
        ++progressLines;
    }
    EXPECT_EQ(lastTens, 100);
    EXPECT_GE(progressLines, 10);
    EXPECT_FALSE(outText.contains('\r'));
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
}

TEST_F(HeadlessTest, OnATerminalEachPhaseIsOneLineInPlaceWithASummaryAtTheEnd) {
    unit();
    terminal = true;

    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}), ExitOk);

    // Each phase's line is rewritten in place: phase, bytes, percentage, rate, time
    // left, and the rest of the previous state cleared.
    static const QRegularExpression update(QStringLiteral(
        "\\r(Updating Firmware \\.\\.\\.|Programming Block 2 \\.\\.\\.)  (\\d+)(/\\d+)? B +(\\d+) %"
        "(  [\\d.]+ k?B/s)?(  \\d+:\\d\\d left)?\\x1b\\[K"));
    QSet<QString> phases;
    int updates = 0;
    for (auto it = update.globalMatch(outText); it.hasNext(); ++updates)
        phases.insert(it.next().captured(1));
    EXPECT_EQ(phases, (QSet<QString>{"Updating Firmware ...", "Programming Block 2 ..."}))
        << outText.toStdString();
    EXPECT_GT(updates, 10);
    EXPECT_TRUE(outText.contains(QRegularExpression("B +\\d+ %  [\\d.]+ k?B/s  \\d+:\\d\\d left")))
        << "some update shows the rate and the time left";
    // Progress and the "Written N Bytes" notes never take lines of their own: the
    // lines that scroll are the status texts and, at the end, one summary a phase.
    QStringList scrolled;
    for (const QString& l : outText.split('\n', Qt::SkipEmptyParts))
        scrolled << l.split('\r').last();
    for (const QString& l : scrolled) {
        EXPECT_FALSE(l.startsWith("Progress")) << l.toStdString();
        EXPECT_FALSE(l.startsWith("Written")) << l.toStdString();
    }
    const qsizetype result = scrolled.indexOf("OK: Update completed");
    ASSERT_GE(result, 0) << outText.toStdString();
    const QStringList summary = scrolled.mid(result + 1);
    ASSERT_EQ(summary.size(), 2) << outText.toStdString();
    static const QRegularExpression perPhase(
        QStringLiteral("^(.+ \\.\\.\\.): (\\d+) B in ([\\d.]+) s \\([\\d.]+ k?B/s\\)$"));
    for (const QString& l : summary) {
        const auto m = perPhase.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        EXPECT_GT(m.captured(2).toLongLong(), 0) << l.toStdString();
        EXPECT_GT(m.captured(3).toDouble(), 0.0) << l.toStdString();
    }

    // Piped output keeps the "Written N Bytes" lines and has no summary.
    terminal = false;
    unit();
    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}), ExitOk);
    EXPECT_TRUE(outText.contains(
        QRegularExpression("^Written \\d+ Bytes$", QRegularExpression::MultilineOption)));
    EXPECT_EQ(outLines().last(), "OK: Update completed");
}

TEST_F(HeadlessTest, ExitStatusOfEveryOutcome) {
    const QString badHeader = writeFile("bad.hex", "not a firmware file\n1\n2\nHEX\n");
    struct Case {
        const char* name;
        SimUnit::Controller controller;
        std::function<void(SimUnit&)> setup;
        QStringList args;
        int exit;
        const char* lastOut; // last line of stdout ("" = stdout empty)
        // First line of stderr ("" = stderr empty): a load that failed on the unit
        // says why there, after its result on stdout.
        const char* lastErr;
        bool loadStarted;
    } cases[] = {
        {"update completed",
         SimUnit::Controller::ARM,
         {},
         {"--file", ARM_SAMPLE},
         ExitOk,
         "OK: Update completed",
         "",
         true},
        {"write refused in the middle",
         SimUnit::Controller::ARM,
         [](SimUnit& u) {
             auto f = u.armBootloader().faults();
             f.nackWriteBlock = 3;
             u.armBootloader().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         ExitFailed,
         "Error: Invalid Update",
         "write at 0x08000200 refused by the bootloader (NACK)",
         true},
        {"unit full",
         SimUnit::Controller::ARM,
         [](SimUnit& u) {
             auto c = u.software().config();
             c.refuseBinary = true;
             u.software().setConfig(c);
         },
         {"--file", MODULE_BIN_SAMPLE},
         ExitFailed,
         "Error: not enough free space for file download",
         "the unit has no room for the image",
         true},
        {"silent unit, load",
         SimUnit::Controller::ARM,
         silence,
         {"--file", ARM_SAMPLE},
         ExitFailed,
         "Error: Invalid Update",
         "no answer from the bootloader to the synchronisation",
         true},
        {"erase refused",
         SimUnit::Controller::ARM,
         [](SimUnit& u) {
             auto f = u.armBootloader().faults();
             f.nackErase = true;
             u.armBootloader().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         ExitFailed,
         "Error: Invalid Update",
         "erase refused by the bootloader (NACK)",
         true},
        {"status, unit found",
         SimUnit::Controller::XA,
         {},
         {"--status"},
         ExitOk,
         " VTR-900 found",
         "",
         false},
        {"status, no unit",
         SimUnit::Controller::ARM,
         silence,
         {"--status"},
         ExitFailed,
         " VTR-900 not found",
         "",
         false},
        {"file does not exist",
         SimUnit::Controller::ARM,
         {},
         {"--file", work.filePath("missing.hex")},
         ExitUsage,
         "",
         "Not File",
         false},
        {"empty file name",
         SimUnit::Controller::ARM,
         {},
         {"--file", ""},
         ExitUsage,
         "",
         "No file found",
         false},
        {"unrecognised header",
         SimUnit::Controller::ARM,
         {},
         {"--file", badHeader},
         ExitUsage,
         "",
         "File error",
         false},
        {"joint file on XA without --image",
         SimUnit::Controller::XA,
         {},
         {"--file", JOINT_SAMPLE},
         ExitUsage,
         "Select Version",
         "Select Version",
         false},
        {"port cannot be opened",
         SimUnit::Controller::ARM,
         [](SimUnit& u) {
             SimLine::Faults f;
             f.refuseOpen = true;
             u.line().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         ExitPortFailed,
         "",
         "Error: Port --> sim:arm",
         false},
        {"XA image on an ARM unit",
         SimUnit::Controller::ARM,
         {},
         {"--file", SAMPLES + "vtr900_xa_0310.hex"},
         ExitUsage,
         " VTR-900 found",
         "The file is for the XA controller, but the unit has an ARM controller",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimUnit& u = unit(c.controller);
        if (c.setup)
            c.setup(u);

        const int rc = run(
            QStringList{"--port", c.controller == SimUnit::Controller::XA ? "sim:xa" : "sim:arm",
                        "--lang", "en"} +
            c.args);

        EXPECT_EQ(rc, c.exit) << outText.toStdString() << errText.toStdString();
        EXPECT_EQ(outLines().value(outLines().size() - 1, {}), c.lastOut) << outText.toStdString();
        if (*c.lastErr)
            EXPECT_TRUE(errLines().value(0).startsWith(c.lastErr)) << errText.toStdString();
        else
            EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
        EXPECT_EQ(outText.contains("Updating Firmware ..."), c.loadStarted);
        if (!c.loadStarted) {
            EXPECT_FALSE(u.software().records().programmingMode);
        }
    }
}

TEST_F(HeadlessTest, ImageOptionChoosesTheJointImageOnXaAndIsIgnoredOnArm) {
    struct Case {
        SimUnit::Controller controller;
        const char* port;
        const char* image;
        const char* versionAfter;
        const char* identification; // what the unit was told it receives
    } cases[] = {
        {SimUnit::Controller::XA, "sim:xa", "i2c", "Current Firmware Version 2.05",
         "FIRMVTR-900_0205"},
        {SimUnit::Controller::XA, "sim:xa", "CLASSA", "Current Firmware Version 3.06",
         "FIRMVTR-900_0306"},
        {SimUnit::Controller::ARM, "sim:arm", "i2c", "Current Firmware Version 4.12",
         "FIRMVTR-900_0412"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        SimUnit& u = unit(c.controller);

        const int rc =
            run({"--port", c.port, "--file", JOINT_SAMPLE, "--image", c.image, "--lang", "en"});

        EXPECT_EQ(rc, ExitOk) << outText.toStdString() << errText.toStdString();
        EXPECT_TRUE(
            inOrder(outLines(), {"Updating Firmware ...", c.versionAfter, "OK: Update completed"}));
        EXPECT_EQ(u.software().records().identification, c.identification);
    }
}

TEST_F(HeadlessTest, PortNamesMapToTheirIndexAndFailuresNameThePort) {
    // COM3 is index 2: a unit installed there answers, the one at index 0 is never
    // touched.
    SimPortFixture other(SimUnit::Controller::ARM, 2);
    SimUnit& atZero = unit(SimUnit::Controller::ARM, 0);
    EXPECT_EQ(run({"--port", "com3", "--status", "--lang", "en"}), ExitOk) << outText.toStdString();
    EXPECT_EQ(outLines().last(), " VTR-900 found");
    EXPECT_FALSE(other.unit->line().dtrHistory().empty());
    EXPECT_TRUE(atZero.line().dtrHistory().empty());

    SimLine::Faults refuse;
    refuse.refuseOpen = true;
    other.unit->line().setFaults(refuse);
    EXPECT_EQ(run({"--port", "COM3", "--status", "--lang", "en"}), ExitPortFailed);
    // COMn keeps its number and says which device stands behind it, on stderr with
    // every error.
    EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
    ASSERT_EQ(errLines().size(), 2);
    EXPECT_TRUE(errLines()[0].startsWith("Error: Port --> COM3 (")) << errText.toStdString();

    // A device path: no unit, a real port that does not exist.
    sim.reset();
    EXPECT_EQ(run({"--port", "/nonexistent/ttyVTR", "--status", "--lang", "en"}), ExitPortFailed);
    EXPECT_EQ(errLines(),
              (QStringList{"Error: Port --> /nonexistent/ttyVTR",
                           "/nonexistent/ttyVTR: no such device; plug the adapter in or "
                           "check the port's name (vtr900prog --list-ports)"}));

    // VTR900_COMn points COMn elsewhere; the failure still names COMn.
    qputenv("VTR900_COM2", "/nonexistent/ttyUSB9");
    EXPECT_EQ(run({"--port", "COM2", "--status", "--lang", "en"}), ExitPortFailed);
    qunsetenv("VTR900_COM2");
    EXPECT_EQ(errLines().value(0), "Error: Port --> COM2 (/nonexistent/ttyUSB9)");
    EXPECT_TRUE(errLines().value(1).startsWith("/nonexistent/ttyUSB9: no such device"))
        << errText.toStdString();
}

TEST_F(HeadlessTest, TraceFileHoldsEveryTracedLineStartingWithTheStatusRequest) {
    unit();
    const QString tracePath = work.filePath("trace.txt");

    ASSERT_EQ(run({"--port", "sim:arm", "--status", "--trace", tracePath}), ExitOk);

    QFile f(tracePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList trace = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(trace.size(), 2);
    EXPECT_EQ(trace[0], "TX->A5,04,00,00,00,00,FC");
    EXPECT_TRUE(trace[1].startsWith("RX->A5,04,")) << trace[1].toStdString();
    EXPECT_TRUE(errText.isEmpty());

    // "-" is standard error, and a load's trace arrives whole (drained to the end):
    // one line per frame the unit received, the bootloader's exchanges between.
    SimUnit& u = unit();
    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--trace", "-"}), ExitOk);
    const QStringList lines = errLines();
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines.first(), "TX->A5,04,00,00,00,00,FC");
    EXPECT_EQ(lines.filter(QRegularExpression("^TX->A5,")).size(),
              static_cast<qsizetype>(u.software().records().frames.size()));
    // The bootloader's exchanges, one line per direction: synchronisation and its ACK;
    // like every line, each names its direction.
    EXPECT_TRUE(lines.contains("TX->7F"));
    EXPECT_TRUE(lines.contains("RX->79 ACK"));
    for (const QString& l : lines)
        EXPECT_TRUE(l.startsWith("TX->") || l.startsWith("RX->") || l.startsWith("ER->"))
            << l.toStdString();
    // The last exchange of a load is the status read-back after the final reset.
    EXPECT_EQ(lines[lines.size() - 2], "TX->A5,04,00,00,00,00,FC");
    EXPECT_TRUE(lines.last().startsWith("RX->A5,04,"));
}

TEST_F(HeadlessTest, LanguageOptionSwitchesEveryMessage) {
    struct Case {
        const char* lang;
        QStringList status;
        const char* notFile;
        const char* wrongController; // start of the refusal of an XA image on an ARM unit
        const char* portError;
    } cases[] = {
        {"es",
         {"Detectando VTR-900 ...", " VTR-900 detectado"},
         "Fichero no seleccionado",
         "El fichero es para el controlador XA, pero la unidad tiene un controlador ARM",
         "sim:arm: no se puede abrir"},
        {"fr",
         {"Detéction VTR-900 ...", " VTR-900 trouvée"},
         "Pas Fichier",
         "Le fichier est pour le contrôleur XA, mais l'unité a un contrôleur ARM",
         "sim:arm: ouverture impossible"},
        {"it",
         {"Ricerca VTR-900 ...", " VTR-900 è trovato"},
         "File non è trovato",
         "Il file è per il controllore XA, ma l'unità ha un controllore ARM",
         "sim:arm: impossibile aprire"},
        {"EN",
         {"Detecting VTR-900 ...", " VTR-900 found"},
         "Not File",
         "The file is for the XA controller, but the unit has an ARM controller",
         "sim:arm: cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        unit();
        EXPECT_EQ(run({"--port", "sim:arm", "--lang", c.lang, "--file", work.filePath("none.hex")}),
                  ExitUsage);
        EXPECT_EQ(errLines().value(0), c.notFile);

        unit();
        EXPECT_EQ(
            run({"--port", "sim:arm", "--lang", c.lang, "--file", SAMPLES + "vtr900_xa_0310.hex"}),
            ExitUsage);
        EXPECT_TRUE(inOrder(outLines(), c.status)) << outText.toStdString();
        EXPECT_TRUE(errText.startsWith(QString::fromUtf8(c.wrongController)))
            << errText.toStdString();

        SimLine::Faults refuse;
        refuse.refuseOpen = true;
        unit().line().setFaults(refuse);
        EXPECT_EQ(run({"--port", "sim:arm", "--status", "--lang", c.lang}), ExitPortFailed);
        EXPECT_EQ(errLines().value(1), QString::fromUtf8(c.portError)) << errText.toStdString();
    }
    unit();
    SimLine::Faults refuse;
    refuse.refuseOpen = true;
    sim->unit->line().setFaults(refuse);
    EXPECT_EQ(run({"--port", "COM1", "--status", "--lang", "fr"}), ExitPortFailed);
    EXPECT_TRUE(errLines().value(0).startsWith("Erreur: Port --> COM1 (")) << errText.toStdString();
}

TEST_F(HeadlessTest, BadArgumentsExitTwoWithoutTouchingThePort) {
    const QList<QStringList> bad = {
        {},
        {"--status"},
        {"--port", "sim:arm"},
        {"--port", "sim:arm", "--status", "--file", ARM_SAMPLE},
        {"--port", "sim:arm", "--file", ARM_SAMPLE, "--image", "usb"},
        {"--port", "sim:arm", "--status", "--lang", "de"},
        {"--port", "sim:arm", "--status", "--bogus"},
        {"--port", "sim:arm", "--status", "extra"},
        {"--port", "sim:foo", "--status"},
        {"--port", "sim:arm", "--status", "--trace", work.filePath("no/such/dir/t.txt")},
        {"--port"},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(' ').toStdString());
        SimUnit& u = unit();
        EXPECT_EQ(run(args), ExitUsage);
        EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
        EXPECT_FALSE(errText.isEmpty());
        EXPECT_TRUE(u.line().dtrHistory().empty()) << "the port was opened";
    }
}

TEST_F(HeadlessTest, HelpAndVersion) {
    ASSERT_EQ(run({"--help"}), ExitOk);
    for (const char* must :
         {"--port",      "--file",         "--image", "--lang",   "--trace",   "--trace-time",
          "--json",      "--list-ports",   "auto",    "--status", "--version", "COM1..COM4",
          "VTR900_COM1", "sim:arm",        "sim:xa",  "classa",   "i2c",       "Exit status",
          "130",         "Ctrl+C",         "143",     "SIGTERM",  "129",       "SIGHUP",
          "rfc2217://",  "rfc2217+tls://", "--ca"})
        EXPECT_TRUE(outText.contains(must)) << must;
    EXPECT_TRUE(outText.contains("At most 33\nports in one command: COM1..COM4 and 29 others"))
        << outText.toStdString();
    // It opens with the command's forms (the window, load, status, list), names the
    // program and not the path it was started from, fits 80 columns and ends with
    // examples.
    const QStringList withPath = {"/usr/local/bin/vtr900prog", "--help"};
    QString help;
    QTextStream helpOut(&help), helpErr(&help);
    ASSERT_EQ(runHeadless(withPath, helpOut, helpErr), ExitOk);
    helpOut.flush();
    const QStringList lines = help.split('\n');
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines[0], "Usage: vtr900prog                                    (the window)");
    EXPECT_TRUE(lines[1].startsWith("       vtr900prog --port PORT --file FILE [OPTIONS]"));
    EXPECT_TRUE(lines[2].startsWith("       vtr900prog --port PORT --status [OPTIONS]"));
    EXPECT_TRUE(lines[3].startsWith("       vtr900prog --list-ports [--json]"));
    EXPECT_FALSE(help.contains("/usr/local/bin")) << help.toStdString();
    EXPECT_TRUE(help.contains("Without arguments the\nprogram opens its window"));
    for (const QString& l : lines)
        EXPECT_LE(l.size(), 80) << l.toStdString();
    const qsizetype examples = help.indexOf("\nExamples:\n");
    ASSERT_GT(examples, help.indexOf("\nOptions:\n"));
    EXPECT_FALSE(help.mid(examples).contains("  --")) << "options after the examples";

    // --version is Qt's own option, showing the application's name and version.
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationName("vtr900prog");
    QCoreApplication::setApplicationVersion("2.10");
    for (const char* opt : {"--version", "-V"}) {
        EXPECT_EQ(run({opt}), ExitOk);
        EXPECT_EQ(outText, "vtr900prog 2.10\n") << opt;
    }
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

// The worker reports on its own thread while the front end drains the trace on
// its own: the race detector runs this one.
TEST_F(HeadlessTest, ThreadedLoadWithTraceReportsWhileDraining) {
    unit();
    const QString tracePath = work.filePath("trace.txt");
    ASSERT_EQ(
        run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--trace", tracePath, "--lang", "en"}),
        ExitOk);
    EXPECT_EQ(outLines().last(), "OK: Update completed");
    QFile f(tracePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_GT(f.readAll().count('\n'), 100);
}

// A damaged file is refused before the port is opened: the unit sees no byte and no
// DTR change, and stderr says which line is wrong and how.
TEST_F(HeadlessTest, DamagedFilesAreRefusedWithNothingSentToTheUnit) {
    auto hostBytes = [](SimUnit& u) {
        size_t n = 0;
        for (const ByteRecord& b : u.line().bytes())
            n += b.fromHost && !b.discarded;
        return n;
    };
    const std::string arm0800 = hexExtendedLinear(0x0800);
    const std::string data = hexRecord(0x00, 0x0000, {0x11, 0x22, 0x33, 0x44});
    const std::string end = hexEndRecord();
    std::string badSum = data;
    badSum.replace(badSum.size() - 2, 2, "00");
    std::string nonHex = data;
    nonHex[10] = 'x';
    auto file = [](const std::string& id, const std::vector<std::string>& records) {
        QByteArray b = QByteArray::fromStdString(id) + "\n0\n0\nHEX\n";
        for (const auto& r : records)
            b += QByteArray::fromStdString(r) + "\n";
        return b;
    };
    const std::string ARM_ID = "FIRMVTR-900_0412";
    const struct {
        const char* what;
        QByteArray content;
        const char* reason; // part of the second line on stderr
    } cases[] = {
        {"wrong checksum", file(ARM_ID, {arm0800, badSum, end}), "line 6: checksum is 00"},
        {"non-hex digit", file(ARM_ID, {arm0800, nonHex, end}), "line 6: character 'x'"},
        {"count longer than the line", file(ARM_ID, {arm0800, ":0800000011223344AA", end}),
         "line 6: byte count 08"},
        {"missing end record", file(ARM_ID, {arm0800, data}), "no end record"},
        {"joint section cut short", "VTR-JOINT\nx\ny\nz\n" + file(ARM_ID, {arm0800, data}),
         "FIRMVTR-900_0412: no end record"},
        {"conflicting overlap", file(ARM_ID, {arm0800, data, hexRecord(0x00, 0x0003, {0x99}), end}),
         "line 7: the byte at address 0x08000003 differs from the one on line 6"},
        {"unknown record type", file(ARM_ID, {arm0800, hexRecord(0x07, 0, {}), data, end}),
         "line 6: unknown record type 07"},
        {"ARM data before any extended address", file(ARM_ID, {data, arm0800, end}),
         "line 5: address 0x00000000 is outside the controller's memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUnit& u = unit();
        const QString f = writeFile("damaged.hex", c.content);

        EXPECT_EQ(run({"--port", "sim:arm", "--file", f, "--lang", "en"}), ExitUsage);

        const QStringList err = errLines();
        ASSERT_EQ(err.size(), 2) << errText.toStdString();
        EXPECT_EQ(err[0], "File error");
        EXPECT_TRUE(err[1].startsWith("damaged.hex")) << err[1].toStdString();
        EXPECT_TRUE(err[1].contains(c.reason)) << err[1].toStdString();
        EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
        EXPECT_EQ(hostBytes(u), 0u);
        EXPECT_TRUE(u.line().dtrHistory().empty());
    }
}

// What cannot be a firmware file at all fails at once, before the port: exit 2, the
// message-table entry, then the path as given and the reason.
TEST_F(HeadlessTest, FileSystemErrorsFailBeforeThePortIsTouched) {
    const QString empty = writeFile("empty.hex", {});
    const struct {
        QString path;
        const char* entry;
        const char* reason;
    } cases[] = {
        {work.filePath("missing.hex"), "Not File", "no such file"},
        {work.path(), "File error", "is a directory"},
        {"/dev/null", "File error", "not a plain file (a device or a pipe)"},
        {empty, "File error", "empty file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SimUnit& u = unit();
        EXPECT_EQ(run({"--port", "sim:arm", "--file", c.path, "--lang", "en"}), ExitUsage);
        EXPECT_EQ(errLines(), (QStringList{c.entry, c.path + ": " + c.reason}));
        EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
        EXPECT_TRUE(u.line().bytes().empty());
        EXPECT_TRUE(u.line().dtrHistory().empty());
    }
}

// A file this user may not read: the system's reason, and the port left alone.
TEST_F(HeadlessTest, UnreadableFileSaysWhy) {
    const QString unreadable = writeFile("unreadable.hex", "FIRMVTR-900_0412\n0\n0\nHEX\n");
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    if (QFile(unreadable).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running as root, every file is readable "
                        "(HeadlessProcess.UnreadableFileSaysWhy tries it as an unprivileged user)";
    SimUnit& u = unit();
    EXPECT_EQ(run({"--port", "sim:arm", "--file", unreadable, "--lang", "en"}), ExitUsage);
    EXPECT_EQ(errLines(), (QStringList{"File error", unreadable + ": Permission denied"}));
    EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
    EXPECT_TRUE(u.line().bytes().empty());
    EXPECT_TRUE(u.line().dtrHistory().empty());
}

// A file name that is not valid UTF-8 is opened by the bytes the system gave the
// program, in either form of the option; Qt's decoded text of it names no file.
TEST_F(HeadlessTest, FileNameThatIsNotUtf8IsOpenedByItsBytes) {
    const std::string raw = work.path().toStdString() + "/m\xE9\xFF.hex";
    {
        QFile sample(SAMPLES + "module_xyz100_0102.hex");
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        std::ofstream(raw, std::ios::binary) << sample.readAll().toStdString();
    }
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(raw));
    ASSERT_FALSE(QFile::exists(decoded));
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "--file=NAME" : "--file NAME");
        SimUnit& u = unit();
        u.software().clearRecords();
        QStringList args{"--port", "sim:arm", "--lang", "en"};
        opts.argumentosCrudos = {"vtr900prog", "--port", "sim:arm", "--lang", "en"};
        if (joined) {
            args << QStringLiteral("--file=") + decoded;
            opts.argumentosCrudos.push_back("--file=" + raw);
        } else {
            args << "--file" << decoded;
            opts.argumentosCrudos.insert(opts.argumentosCrudos.end(), {"--file", raw});
        }
        EXPECT_EQ(run(args), ExitOk) << errText.toStdString();
        EXPECT_TRUE(u.software().records().completed);
    }
    std::filesystem::remove(raw); // Qt cannot name it to clean the folder up
}

namespace {
PuertoSistema usbAdapter(const std::string& device, uint16_t vid, uint16_t pid) {
    PuertoSistema p;
    p.dispositivo = device;
    p.descripcion = "FT232R USB UART";
    p.fabricante = "FTDI";
    p.vid = vid;
    p.pid = pid;
    p.numero_serie = "A50285BI";
    return p;
}
PuertoSistema boardUart(const std::string& device) {
    PuertoSistema p;
    p.dispositivo = device;
    return p;
}
} // namespace

// --list-ports prints the system's list as the listing function formats it, and
// --port auto takes the only USB adapter or fails with exit 3 naming the candidates.
// The list is injected: what is plugged into the test machine does not matter.
TEST_F(HeadlessTest, ListPortsAndPortAutoWorkOnTheSystemsList) {
    std::vector<PuertoSistema> system;
    opts.puertos = [&] { return system; };

    system = {boardUart("/dev/ttyS0"), usbAdapter("/dev/ttyUSB0", 0x0403, 0x6001)};
    ASSERT_EQ(run({"--list-ports"}), ExitOk);
    EXPECT_EQ(outText.toStdString(), formatear_puertos(system));
    EXPECT_TRUE(outText.contains("/dev/ttyUSB0  FT232R USB UART  FTDI  0403:6001  A50285BI\n"));
    EXPECT_EQ(run({"--list-ports", "--port", "COM1"}), ExitUsage);
    // As JSON: every field, what a port does not tell as null.
    ASSERT_EQ(run({"--list-ports", "--json"}), ExitOk);
    const QJsonObject listed = QJsonDocument::fromJson(outText.toUtf8()).object();
    EXPECT_EQ(listed["schema"].toInt(-1), 1);
    const QJsonArray ports = listed["ports"].toArray();
    ASSERT_EQ(ports.size(), 2) << outText.toStdString();
    EXPECT_EQ(ports[0].toObject(), (QJsonObject{{"device", "/dev/ttyS0"},
                                                {"description", QJsonValue()},
                                                {"manufacturer", QJsonValue()},
                                                {"vid", QJsonValue()},
                                                {"pid", QJsonValue()},
                                                {"serial_number", QJsonValue()},
                                                {"usb", false}}));
    EXPECT_EQ(ports[1].toObject(), (QJsonObject{{"device", "/dev/ttyUSB0"},
                                                {"description", "FT232R USB UART"},
                                                {"manufacturer", "FTDI"},
                                                {"vid", "0403"},
                                                {"pid", "6001"},
                                                {"serial_number", "A50285BI"},
                                                {"usb", true}}));

    struct Case {
        const char* what;
        std::vector<PuertoSistema> ports;
        QStringList errMust; // texts stderr must hold
    } cases[] = {
        {"no port at all", {}, {"no USB serial adapter found, and no other serial port either"}},
        {"only a board UART",
         {boardUart("/dev/ttyS0")},
         {"no USB serial adapter found; the other serial ports are:", "/dev/ttyS0"}},
        {"two adapters",
         {usbAdapter("/dev/ttyUSB0", 0x0403, 0x6001), usbAdapter("/dev/ttyACM0", 0x2341, 0x0043)},
         {"2 USB serial adapters found:", "/dev/ttyUSB0", "/dev/ttyACM0", "2341:0043", "--port"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        system = c.ports;
        SimUnit& u = unit();
        EXPECT_EQ(run({"--port", "auto", "--status", "--lang", "en"}), ExitPortFailed);
        for (const QString& m : c.errMust)
            EXPECT_TRUE(errText.contains(m)) << m.toStdString() << "\n" << errText.toStdString();
        EXPECT_TRUE(outText.isEmpty());
        EXPECT_TRUE(u.line().dtrHistory().empty());
    }
    // In the operator's language, the list as it is.
    unit();
    EXPECT_EQ(run({"--port", "auto", "--status", "--lang", "it"}), ExitPortFailed);
    EXPECT_TRUE(errText.startsWith("--port auto: trovati 2 adattatori seriali USB:\n/dev/ttyUSB0"))
        << errText.toStdString();
    EXPECT_TRUE(errText.endsWith("\nIndicare con --port quello a cui è collegata l'unità.\n"))
        << errText.toStdString();

    // One adapter among other ports: that one is used (here it names the simulated
    // unit, so the status run shows it was really opened).
    system = {boardUart("/dev/ttyS0"), usbAdapter("sim:xa", 0x0403, 0x6001)};
    SimUnit& u = unit(SimUnit::Controller::XA);
    EXPECT_EQ(run({"--port", "auto", "--status", "--lang", "en"}), ExitOk) << errText.toStdString();
    EXPECT_EQ(outLines().last(), " VTR-900 found");
    EXPECT_FALSE(u.line().dtrHistory().empty());
}

// The port's open failure says why: a missing device, one the user may not open, one
// another program holds (named by its lock file).
TEST_F(HeadlessTest, PortOpenFailuresSayWhy) {
    // Names the system has no device for: missing, or refused as too long (a name
    // longer than a file name may be, a path longer than a path may be).
    const struct {
        QString port;
        const char* why;
    } names[] = {
        {work.filePath("ttyGONE"), ": no such device; plug the adapter in"},
        {"/dev/" + QString(300, 'x'), ": name too long for the system; give the device's own name"},
        {"/dev/" + QString(5000, 'y'), ": name too long for the system"},
        {QString(300, 'z'), ": name too long for the system"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.port.left(40).toStdString());
        EXPECT_EQ(run({"--port", n.port, "--status", "--lang", "en"}), ExitPortFailed);
        EXPECT_TRUE(errText.contains(n.why)) << errText.toStdString();
        EXPECT_FALSE(errText.contains("busy")) << errText.toStdString();
    }

    // A pseudo-terminal stands for the adapter; nothing answers on it.
    const TerminalSinUnidad pty;
    ASSERT_TRUE(pty.abierto());
    const QString device = QString::fromStdString(pty.esclavo);

    // Busy: this process holds the device through the serial library, lock file and all.
    {
        QSerialPort holder(device);
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
        EXPECT_EQ(run({"--port", device, "--status", "--lang", "en"}), ExitPortFailed);
        EXPECT_EQ(errLines().value(0), "Error: Port --> " + device);
        const QString owner = QStringLiteral("(process %1").arg(QCoreApplication::applicationPid());
        EXPECT_TRUE(
            errLines().value(1).startsWith(device + ": busy: held by another program " + owner))
            << errText.toStdString();
        EXPECT_TRUE(errText.contains("close that program or choose another port"));
        // The reason is kept on the link object, for the window's second line.
        EXPECT_EQ(run({"--port", device, "--status", "--lang", "it", "--json"}), ExitPortFailed);
        EXPECT_TRUE(errText.contains("occupato: in uso da un altro programma"));
        // The report says why in a word of its own, whatever the language, and the
        // reason as the operator read it.
        const QJsonObject report = informeJsonValidado(outText);
        EXPECT_EQ(report["command"].toString(), "status");
        EXPECT_TRUE(report["file"].isNull());
        EXPECT_EQ(report["result"].toString(), "port-error");
        const QJsonObject u = report["units"].toArray().at(0).toObject();
        EXPECT_EQ(u["reason_id"].toString(), "port-busy");
        EXPECT_EQ(u["device"].toString(), device);
        EXPECT_TRUE(u["reason"].toString().contains("occupato")) << outText.toStdString();
    }
}

// A program that locks the name it was given, not the device: its lock file is named
// after the link (below the lock folder, the link's path with '/' as '_'), and the
// device's own lock file is not there. The link is busy all the same.
TEST_F(HeadlessTest, ALockUnderALinksOwnNameMakesItBusy) {
    const TerminalSinUnidad pty;
    ASSERT_TRUE(pty.abierto());
    const QString link = work.filePath("usb-Adapter_A1-if00-port0");
    ASSERT_EQ(::symlink(pty.esclavo.c_str(), QFile::encodeName(link).constData()), 0);
    const QString deviceLock = QString::fromStdString(ruta_bloqueo_puerto(pty.esclavo));
    ASSERT_FALSE(deviceLock.isEmpty()) << "no lock folder on this system";
    QString byName = link;
    byName.replace('/', '_');
    QLockFile holder(QFileInfo(deviceLock).path() + "/LCK.." + byName);
    ASSERT_TRUE(holder.tryLock(0)) << holder.error();
    ASSERT_FALSE(QFileInfo::exists(deviceLock));

    EXPECT_EQ(run({"--port", link, "--status", "--lang", "en", "--json"}), ExitPortFailed);
    EXPECT_TRUE(errText.contains(QStringLiteral("%1: busy: held by another program (process %2")
                                     .arg(link)
                                     .arg(QCoreApplication::applicationPid())))
        << errText.toStdString();
    const QJsonObject u = informeJsonValidado(outText)["units"].toArray().at(0).toObject();
    EXPECT_EQ(u["reason_id"].toString(), "port-busy");

    // The device's own lock was never there, nor left by the refused run: the
    // refusal came from the lock under the link's name.
    EXPECT_FALSE(QFileInfo::exists(deviceLock));
}

// Permission denied: the device's mode allows this user nothing.
TEST_F(HeadlessTest, PermissionDeniedSaysWhy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, every device opens "
                        "(HeadlessProcess.PermissionDeniedGivesTheDialoutHint tries it as an "
                        "unprivileged user)";
    const TerminalSinUnidad pty;
    ASSERT_TRUE(pty.abierto());
    const QString device = QString::fromStdString(pty.esclavo);
    ASSERT_EQ(::chmod(pty.esclavo.c_str(), 0), 0);
    EXPECT_EQ(run({"--port", device, "--status", "--lang", "en"}), ExitPortFailed);
    EXPECT_TRUE(errText.contains(device + ": permission denied; on Debian/Ubuntu, add the user to "
                                          "the dialout group"))
        << errText.toStdString();
}

// --json: one object on stdout, checked field by field; the human lines go to stderr.
TEST_F(HeadlessTest, JsonReportsTheOutcomeFieldByField) {
    // The run's object, and its one unit's.
    QJsonObject run_;
    auto parse = [&](const QString& text) {
        run_ = informeJsonValidado(text);
        // One object and nothing else.
        EXPECT_EQ(text.count('\n'), 1);
        EXPECT_EQ(run_["schema"].toInt(-1), 1);
        EXPECT_EQ(run_["command"].toString(), "load");
        const QJsonArray units = run_["units"].toArray();
        EXPECT_EQ(units.size(), 1) << text.toStdString();
        EXPECT_EQ(run_["summary"].toObject()["units"].toInt(-1), 1);
        // The run's outcome is its one unit's.
        EXPECT_EQ(run_["result"], units[0].toObject()["result"]);
        EXPECT_EQ(run_["exit_code"], units[0].toObject()["exit_code"]);
        return units[0].toObject();
    };

    SimUnit& u = unit();
    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--json", "--lang", "en"}), ExitOk);
    QJsonObject o = parse(outText);
    // The file as loaded: its size and digest are the bytes on disk.
    {
        QFile f(ARM_SAMPLE);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QJsonObject file = run_["file"].toObject();
        EXPECT_EQ(file["path"].toString(), QFileInfo(ARM_SAMPLE).absoluteFilePath());
        EXPECT_EQ(file["size"].toInteger(-1), bytes.size());
        EXPECT_EQ(file["sha256"].toString(),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(file["identification"].toString(), "FIRMVTR-900_0412");
        EXPECT_TRUE(file["image"].isNull()); // no joint file
    }
    EXPECT_EQ(run_["result"].toString(), "ok");
    EXPECT_EQ(run_["summary"].toObject()["ok"].toInt(-1), 1);
    EXPECT_EQ(o["device"].toString(), "sim:arm");
    EXPECT_TRUE(o["reason_id"].isNull());
    // Moments: ended is started plus the duration, for the unit and the run; a phase
    // lies within its unit's run.
    const auto ms = [](const QJsonValue& v) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        EXPECT_TRUE(t.isValid()) << v.toString().toStdString();
        EXPECT_EQ(t.timeSpec(), Qt::UTC) << v.toString().toStdString();
        return t.toMSecsSinceEpoch();
    };
    for (const QJsonObject& x : {o, run_}) {
        EXPECT_GT(x["duration"].toDouble(), 0.0);
        EXPECT_EQ(ms(x["ended"]) - ms(x["started"]), std::llround(x["duration"].toDouble() * 1000));
    }
    EXPECT_EQ(o["result"].toString(), "ok");
    EXPECT_EQ(o["exit_code"].toInt(-1), 0);
    EXPECT_EQ(o["message"].toObject()["entry"].toInt(-1), 11);
    EXPECT_EQ(o["message"].toObject()["text"].toString(), "OK: Update completed");
    EXPECT_EQ(o["port"].toString(), "sim:arm");
    EXPECT_EQ(o["unit_type"].toString(), "VTR_ARM");
    EXPECT_EQ(o["version_before"].toString(), "4.10");
    EXPECT_EQ(o["version_after"].toString(), "4.12");
    EXPECT_EQ(o["file"].toString(), QFileInfo(ARM_SAMPLE).absoluteFilePath());
    EXPECT_EQ(o["identification"].toString(), "FIRMVTR-900_0412");
    EXPECT_EQ(
        o["crc"].toString(),
        QStringLiteral("%1").arg(u.software().records().endCrc, 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_TRUE(o["note"].isNull());
    const QJsonArray phases = o["phases"].toArray();
    ASSERT_EQ(phases.size(), 2) << outText.toStdString();
    EXPECT_EQ(phases[0].toObject()["name"].toString(), "Updating Firmware ...");
    EXPECT_EQ(phases[1].toObject()["name"].toString(), "Programming Block 2 ...");
    // Beside the name as the operator read it, the step's id, the same in every language.
    EXPECT_EQ(phases[0].toObject()["id"].toString(), "arm-write");
    EXPECT_EQ(phases[1].toObject()["id"].toString(), "framed-bank2");
    // A success has no failed step and no reason.
    EXPECT_TRUE(o.contains("failed_phase") && o["failed_phase"].isNull());
    EXPECT_TRUE(o.contains("reason") && o["reason"].isNull());
    // Bank 2 goes out as its characters: the phase's amount is what the unit took.
    EXPECT_EQ(phases[1].toObject()["bytes"].toInteger(-1),
              static_cast<qint64>(u.software().records().data.size()));
    for (const auto& p : phases) {
        EXPECT_GT(p.toObject()["bytes"].toInteger(-1), 0);
        EXPECT_EQ(p.toObject()["total"], p.toObject()["bytes"]); // each phase went through
        EXPECT_GT(p.toObject()["seconds"].toDouble(), 0.0);
        EXPECT_LE(ms(o["started"]), ms(p.toObject()["started"]));
        EXPECT_LE(ms(p.toObject()["started"]), ms(p.toObject()["ended"]));
        EXPECT_LE(ms(p.toObject()["ended"]), ms(o["ended"]));
        EXPECT_NEAR(ms(p.toObject()["ended"]) - ms(p.toObject()["started"]),
                    p.toObject()["seconds"].toDouble() * 1000, 2.0);
    }
    EXPECT_EQ(phases[1].toObject()["percent"].toInt(-1), 100);
    // The lines a person reads are all on stderr.
    EXPECT_TRUE(inOrder(errLines(), {"Detecting VTR-900 ...", "Current Firmware Version 4.10",
                                     "Current Firmware Version 4.12", "OK: Update completed"}));

    // Failures fill what they know and leave the rest null.
    const struct {
        const char* what;
        std::function<void(SimUnit&)> setup;
        QStringList args;
        const char* result;
        int exit;
        int entry; // -1: no message-table entry shown
        const char* unitType;
        const char* failedPhase;            // nullptr: null (no load failed on the unit)
        const char* reasonId;               // the same in every language
        const char* reason;                 // nullptr: the front end's own error line
        const char* versionAfter = nullptr; // nullptr: null
    } cases[] = {
        {"port refused",
         [](SimUnit& s) {
             SimLine::Faults f;
             f.refuseOpen = true;
             s.line().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         "port-error",
         ExitPortFailed,
         6,
         nullptr,
         nullptr,
         "port-error",
         nullptr},
        {"file for the other controller",
         {},
         {"--file", SAMPLES + "vtr900_xa_0310.hex"},
         "wrong-controller",
         ExitUsage,
         -1,
         "VTR_ARM",
         nullptr,
         "wrong-controller",
         nullptr},
        {"missing file",
         {},
         {"--file", work.filePath("none.hex")},
         "file-error",
         ExitUsage,
         -1,
         nullptr,
         nullptr,
         "file-not-found",
         nullptr},
        {"write refused",
         [](SimUnit& s) {
             auto f = s.armBootloader().faults();
             f.nackWriteBlock = 2;
             s.armBootloader().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         "failed",
         ExitFailed,
         10,
         "VTR_ARM",
         "arm-write",
         "refused",
         "write at 0x08000100 refused by the bootloader (NACK)"},
        {"erase refused",
         [](SimUnit& s) {
             auto f = s.armBootloader().faults();
             f.nackErase = true;
             s.armBootloader().setFaults(f);
         },
         {"--file", ARM_SAMPLE},
         "failed",
         ExitFailed,
         10,
         "VTR_ARM",
         "arm-erase",
         "refused",
         "erase refused by the bootloader (NACK)"},
        {"unit that keeps its old version",
         [](SimUnit& s) {
             auto c = s.software().config();
             c.keepOldVersion = true;
             s.software().setConfig(c);
         },
         {"--file", ARM_SAMPLE},
         "failed",
         ExitFailed,
         10,
         "VTR_ARM",
         "version-check",
         "version-differs",
         "Unit reports 4.10, file is 4.12",
         "4.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUnit& s = unit();
        if (c.setup)
            c.setup(s);
        EXPECT_EQ(run(QStringList{"--port", "sim:arm", "--json", "--lang", "en"} + c.args), c.exit);
        o = parse(outText);
        EXPECT_EQ(o["result"].toString(), c.result);
        EXPECT_EQ(o["exit_code"].toInt(-1), c.exit);
        if (c.entry < 0)
            EXPECT_TRUE(o["message"].isNull());
        else
            EXPECT_EQ(o["message"].toObject()["entry"].toInt(-1), c.entry);
        if (c.unitType)
            EXPECT_EQ(o["unit_type"].toString(), c.unitType);
        else
            EXPECT_TRUE(o["unit_type"].isNull());
        if (c.versionAfter)
            EXPECT_EQ(o["version_after"].toString(), c.versionAfter);
        else
            EXPECT_TRUE(o["version_after"].isNull());
        EXPECT_EQ(o["port"].toString(), "sim:arm");
        EXPECT_EQ(o["reason_id"].toString(), c.reasonId);
        if (c.failedPhase) {
            EXPECT_EQ(o["failed_phase"].toString(), c.failedPhase);
            EXPECT_EQ(o["reason"].toString(), c.reason);
            // The reason is also told to a person, on stderr after the result.
            EXPECT_TRUE(inOrder(errLines(), {"Error: Invalid Update", c.reason}))
                << errText.toStdString();
        } else {
            EXPECT_TRUE(o.contains("failed_phase") && o["failed_phase"].isNull());
            // The front end's own error, as a person read it on stderr: one of its
            // lines, or a file's entry and reason joined.
            const QString why = o["reason"].toString();
            EXPECT_FALSE(why.isEmpty());
            EXPECT_TRUE(errText.contains(why) || errLines().join(": ").contains(why))
                << errText.toStdString();
        }
        // Only a file the run could not load is the run's own error.
        EXPECT_EQ(run_.contains("error"), c.result == QLatin1String("file-error"));
    }
}

// A unit image for the other controller is refused once the unit is known, before
// any of its loaders is entered.
TEST_F(HeadlessTest, WrongControllerIsRefusedBeforeAnyLoader) {
    const struct {
        SimUnit::Controller unit;
        const char* port;
        QString file;
        const char* text;
    } cases[] = {
        {SimUnit::Controller::ARM, "sim:arm", SAMPLES + "vtr900_xa_0310.hex",
         "The file is for the XA controller, but the unit has an ARM controller: nothing was "
         "loaded"},
        {SimUnit::Controller::XA, "sim:xa", ARM_SAMPLE,
         "The file is for the ARM controller, but the unit has an XA controller: nothing was "
         "loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        SimUnit& u = unit(c.unit);
        const Tiempo start = sim->clock.now();
        EXPECT_EQ(run({"--port", c.port, "--file", c.file, "--lang", "en"}), ExitUsage);
        std::printf("%s: refused after %.1f s (simulated)\n", c.port,
                    std::chrono::duration<double>(sim->clock.now() - start).count());
        EXPECT_EQ(errLines(), QStringList{c.text});
        EXPECT_EQ(outLines().last(), " VTR-900 found");
        EXPECT_TRUE(u.armBootloader().commands().empty());
        EXPECT_TRUE(u.xaLoader().lines().empty());
        EXPECT_FALSE(u.software().records().programmingMode);
    }
}

// Ctrl+C in each phase of a load: the worker stops at the next block, line or frame,
// resets the unit, gives the port up, and the run says what it interrupted (exit 130).
TEST_F(HeadlessTest, InterruptStopsEachPhaseAtASafePointAndResetsTheUnit) {
    const struct {
        const char* what;
        SimUnit::Controller controller;
        QString file;
        const char* trigger; // the status text on which the interrupt arrives
        const char* phase;   // what the message names
        bool loadStarted;
    } cases[] = {
        {"detection", SimUnit::Controller::ARM, ARM_SAMPLE, "Detecting VTR-900 ...",
         "Detecting VTR-900 ...", false},
        {"ARM bootloader, bank 1", SimUnit::Controller::ARM, ARM_SAMPLE, "Written 256 Bytes",
         "Updating Firmware ...", true},
        {"framed transfer, bank 2", SimUnit::Controller::ARM, ARM_SAMPLE, "Programming Block 2 ...",
         "Programming Block 2 ...", true},
        {"XA erase", SimUnit::Controller::XA, SAMPLES + "vtr900_xa_0310.hex",
         "Deleting Block 1 ...", "Deleting Block 1 ...", true},
        {"XA lines", SimUnit::Controller::XA, SAMPLES + "vtr900_xa_0310.hex",
         "Programming Block 1 ...", "Programming Block 1 ...", true},
        {"module, binary", SimUnit::Controller::ARM, MODULE_BIN_SAMPLE, "Programming ...",
         "Programming ...", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUnit& u = unit(c.controller);
        opts.alEstado = [&](const std::string& text) {
            if (text == c.trigger)
                interrumpir_headless();
        };
        const int rc =
            run({"--port", c.controller == SimUnit::Controller::XA ? "sim:xa" : "sim:arm", "--file",
                 c.file, "--lang", "en"});
        opts.alEstado = nullptr;

        EXPECT_EQ(rc, ExitInterrupted) << outText.toStdString() << errText.toStdString();
        EXPECT_EQ(errLines().value(errLines().size() - 1),
                  QStringLiteral("Interrupted (%1): the unit was reset and the port released")
                      .arg(QString::fromLatin1(c.phase).trimmed()))
            << errText.toStdString();
        EXPECT_FALSE(outText.contains("OK: Update completed"));
        // Nothing was finished after the stop: no transfer completed, and the ARM
        // bootloader or XA loader did not get to the end of the image.
        EXPECT_FALSE(u.software().records().completed);
        EXPECT_FALSE(u.software().records().endReceived);
        EXPECT_EQ(outText.contains("Updating Firmware ..."), c.loadStarted);
        const auto dtr = u.line().dtrHistory();
        if (c.loadStarted) {
            // The final reset: DTR cleared (controller held in reset), then asserted.
            ASSERT_GE(dtr.size(), 2u);
            EXPECT_TRUE(dtr.back().asserted);
            EXPECT_FALSE(dtr[dtr.size() - 2].asserted);
            EXPECT_EQ(u.mode(), SimUnit::Mode::Application) << SimUnit::modeName(u.mode());
        } else {
            // Stopped before the status request: the unit got its initial reset only.
            EXPECT_TRUE(u.software().records().frames.empty());
        }
    }
}

// --trace-time stamps each line with the milliseconds since the start, taken when the
// line was written (not when the queue was emptied): the status request goes out
// after the open, the initial reset and the unit's start-up wait.
TEST_F(HeadlessTest, TraceTimeStampsEachLineWhenItWasWritten) {
    unit();
    const QString tracePath = work.filePath("trace.txt");
    ASSERT_EQ(run({"--port", "sim:arm", "--status", "--trace", tracePath, "--trace-time"}), ExitOk);
    QFile f(tracePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList trace = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(trace.size(), 2);
    static const QRegularExpression stamped(QStringLiteral("^ *(\\d+) ((TX|RX|ER)->.*)$"));
    const auto request = stamped.match(trace[0]);
    const auto reply = stamped.match(trace[1]);
    ASSERT_TRUE(request.hasMatch() && reply.hasMatch()) << trace.join('\n').toStdString();
    EXPECT_EQ(request.captured(2), "TX->A5,04,00,00,00,00,FC");
    // 0.3 s open, 5 s initial reset, 5 s for the unit's software to come up.
    const qlonglong sent = request.captured(1).toLongLong();
    EXPECT_GE(sent, 10300);
    EXPECT_LT(sent, 10500);
    EXPECT_GE(reply.captured(1).toLongLong(), sent);
}

// --info tells, without a unit, each image a load could send; the framed CRC-32 it
// gives is the one the unit receives in that load's end message.
TEST_F(HeadlessTest, InfoGivesTheCrcTheLoadOfEachImageCarries) {
    using C = SimUnit::Controller;
    const struct {
        const char* file;
        const char* image; // the entry of "images"
        C unitKind;
        const char* port;
        const char* choice; // --image for an XA unit
    } cases[] = {
        {"vtr900_arm_0412.hex", "arm", C::ARM, "sim:arm", nullptr},
        {"vtr900_joint.hex", "arm", C::ARM, "sim:arm", nullptr},
        {"vtr900_joint.hex", "classa", C::XA, "sim:xa", "classa"},
        {"vtr900_joint.hex", "i2c", C::XA, "sim:xa", "i2c"},
        {"vtr900_xa_0310.hex", "xa", C::XA, "sim:xa", nullptr},
        {"module_xyz100_0102.bin", "module", C::ARM, "sim:arm", nullptr},
        {"module_xyz100_0102.hex", "module", C::ARM, "sim:arm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.image);
        ASSERT_EQ(run({"--info", SAMPLES + c.file, "--json", "--lang", "en"}), ExitOk)
            << errText.toStdString();
        const QJsonObject info = QJsonDocument::fromJson(outText.toUtf8()).object();
        EXPECT_EQ(info["result"].toString(), "ok");
        QString crc;
        for (const QJsonValue v : info["images"].toArray())
            if (v.toObject()["image"].toString() == QLatin1String(c.image))
                crc = v.toObject()["framed_crc32"].toString();
        ASSERT_EQ(crc.size(), 8) << outText.toStdString();

        SimUnit& u = unit(c.unitKind);
        QStringList args{"--port", c.port, "--file", SAMPLES + c.file, "--lang", "en"};
        if (c.choice)
            args << "--image" << c.choice;
        ASSERT_EQ(run(args), ExitOk) << errText.toStdString();
        const auto r = u.software().records();
        ASSERT_TRUE(r.completed);
        EXPECT_TRUE(r.crcMatched);
        EXPECT_EQ(QStringLiteral("%1").arg(r.endCrc, 8, 16, QLatin1Char('0')).toUpper(), crc);
        EXPECT_TRUE(outLines().contains("CRC --> " + crc)) << outText.toStdString();
    }
}

// The text form: the file, then each image's banks where its records place them.
TEST_F(HeadlessTest, InfoDescribesAJointFileImageByImage) {
    ASSERT_EQ(run({"--info", SAMPLES + "vtr900_joint.hex", "--lang", "en"}), ExitOk);
    const QStringList lines = outLines();
    ASSERT_EQ(lines.size(), 15) << outText.toStdString();
    EXPECT_TRUE(lines[0].startsWith(SAMPLES + "vtr900_joint.hex: 24022 bytes, SHA-256 "));
    EXPECT_EQ(lines.mid(1, 6), (QStringList{"  kind: joint file, one image per controller",
                                            "  identification: VTR-JOINT 0205 0306 0412",
                                            "  ARM image: version 4.12 (FIRMVTR-900_0412)",
                                            "    bank 1: 4096 bytes at 0x08000000-0x08000FFF",
                                            "    bank 2: 1024 bytes at 0x64010000-0x640103FF",
                                            "    framed transfer CRC-32: 3A1102C0"}));
    EXPECT_EQ(lines[7], "  XA CLASS A image: version 3.06 (FIRMVTR-900_0306)");
    EXPECT_EQ(lines[11], "  XA USB-I2C image: version 2.05 (FIRMVTR-900_0205)");
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
    // In the operator's language.
    ASSERT_EQ(run({"--info", SAMPLES + "module_xyz100_0102.bin", "--lang", "fr"}), ExitOk);
    EXPECT_EQ(
        outLines().mid(1),
        (QStringList{"  type : firmware de module, binaire", "  identification : FIRMXYZ-100 0102",
                     "  module : XYZ-100 , version 1.02", "    données : 1500 octets",
                     "    CRC-32 du transfert en trames : 4ED74F89"}));
}

// A record that runs across a 64 KiB boundary under a linear address is placed on
// into the next 64 KiB, never wrapped onto the vector table: --info tells the range
// the load then writes, and the unit holds every byte there.
TEST_F(HeadlessTest, ARecordAcross64KiBIsLoadedWhereTheFormatPlacesIt) {
    std::vector<uint8_t> d(16);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(0xA0 + i);
    QByteArray b = "FIRMVTR-900_0412\n0\n0\nHEX\n";
    for (const std::string& r :
         {hexExtendedLinear(0x0800), hexRecord(0x00, 0xFFF8, d), hexExtendedLinear(0x6401),
          hexRecord(0x00, 0, {1, 2}), hexEndRecord()})
        b += QByteArray::fromStdString(r) + "\n";
    const QString f = writeFile("across.hex", b);
    ASSERT_EQ(run({"--info", f, "--lang", "en"}), ExitOk) << errText.toStdString();
    EXPECT_TRUE(outLines().contains("    bank 1: 16 bytes at 0x0800FFF8-0x08010007"))
        << outText.toStdString();

    SimUnit& u = unit();
    ASSERT_EQ(run({"--port", "sim:arm", "--file", f, "--lang", "en"}), ExitOk)
        << errText.toStdString();
    std::map<uint32_t, uint8_t> esperada;
    for (uint32_t i = 0; i < 16; ++i)
        esperada[0x0800FFF8 + i] = d[i];
    EXPECT_EQ(u.armBootloader().memory(), esperada);
}

// A file that cannot be loaded: the load's error lines and exit status, the line at
// fault named; with --json the object says so too. --info touches no port.
TEST_F(HeadlessTest, InfoOfABadFileGivesTheLoadsErrorAndItsLine) {
    QFile sample(ARM_SAMPLE);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = sample.readAll().split('\n');
    // The sixth line's record, its checksum off by one.
    QByteArray& rec = lines[5];
    const int end = rec.endsWith('\r') ? rec.size() - 1 : rec.size();
    const QByteArray last = rec.mid(end - 2, 2);
    rec.replace(end - 2, 2,
                QByteArray::number((last.toInt(nullptr, 16) + 1) & 0xFF, 16)
                    .rightJustified(2, '0')
                    .toUpper());
    const QString bad = writeFile("bad.hex", lines.join('\n'));
    SimUnit& u = unit();
    EXPECT_EQ(run({"--info", bad, "--lang", "en"}), ExitUsage);
    EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
    ASSERT_EQ(errLines().size(), 2) << errText.toStdString();
    EXPECT_EQ(errLines()[0], "File error");
    EXPECT_TRUE(errLines()[1].contains("line 6: checksum")) << errText.toStdString();

    EXPECT_EQ(run({"--info", bad, "--json", "--lang", "en"}), ExitUsage);
    const QJsonObject o = QJsonDocument::fromJson(outText.toUtf8()).object();
    EXPECT_EQ(o["result"].toString(), "file-error");
    EXPECT_EQ(o["file"].toString(), bad);
    EXPECT_TRUE(o["reason"].toString().contains("line 6: checksum")) << outText.toStdString();

    EXPECT_EQ(run({"--info", work.filePath("missing.hex"), "--lang", "en"}), ExitUsage);
    EXPECT_EQ(errLines(),
              (QStringList{"Not File", work.filePath("missing.hex") + ": no such file"}));
    EXPECT_EQ(run({"--info", ARM_SAMPLE, "--port", "sim:arm"}), ExitUsage);
    EXPECT_TRUE(errText.contains("--info takes no --port, --file or --status"))
        << errText.toStdString();
    EXPECT_TRUE(u.line().bytes().empty());
    EXPECT_TRUE(u.line().dtrHistory().empty());
}

// Text a file carries (its identification line, module and version, its name)
// reaches the terminal with its control characters made visible: a file cannot set
// the terminal's title, clear the screen or rewrite the line. The JSON report keeps
// the text itself, escaped as JSON escapes it.
TEST_F(HeadlessTest, FileTextReachesTheTerminalWithItsControlCharactersVisible) {
    // A module file whose identification line holds an OSC title sequence ending in
    // BEL (in the module's name), a CSI as a C1 code and a DEL.
    QFile sample(MODULE_BIN_SAMPLE);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray datos = sample.readAll();
    const QByteArray id = "FIRM\x1B]0;pw\x07 0102\xC2\x9B"
                          "2J\x7F";
    datos.replace(0, datos.indexOf('\n'), id);
    const QString hostil = writeFile("hostile\x1B[2J.bin", datos);
    const auto sinControles = [](const QString& t) {
        for (const QChar ch : t)
            if ((ch.unicode() < 0x20 && ch != QLatin1Char('\n')) || ch.unicode() == 0x7F ||
                (ch.unicode() >= 0x80 && ch.unicode() <= 0x9F))
                return ::testing::AssertionFailure()
                       << "U+" << QString::number(ch.unicode(), 16).toStdString() << " in "
                       << t.toStdString();
        return ::testing::AssertionSuccess();
    };
    ASSERT_EQ(run({"--info", hostil, "--lang", "en"}), ExitOk) << errText.toStdString();
    EXPECT_TRUE(sinControles(outText));
    EXPECT_TRUE(outText.contains("FIRM\\x1B]0;pw\\x07 0102\\x9B2J\\x7F")) << outText.toStdString();
    EXPECT_TRUE(outText.contains("hostile\\x1B[2J.bin")) << outText.toStdString();
    // The report keeps the line as the file has it.
    ASSERT_EQ(run({"--info", hostil, "--json", "--lang", "en"}), ExitOk);
    EXPECT_EQ(QJsonDocument::fromJson(outText.toUtf8()).object()["identification"].toString(),
              QString::fromUtf8(id));

    // The load's lines: the dry run names the image it would load; a file that is not
    // there is named in its error.
    unit();
    EXPECT_EQ(run({"--port", "sim:arm", "--file", hostil, "--dry-run", "--lang", "en"}), ExitOk)
        << errText.toStdString();
    EXPECT_TRUE(sinControles(outText));
    EXPECT_TRUE(sinControles(errText));
    EXPECT_TRUE(outText.contains("\\x1B]0;pw\\x07")) << outText.toStdString();
    EXPECT_EQ(
        run({"--port", "sim:arm", "--file", work.filePath("gone\x1B]0;x\x07.hex"), "--lang", "en"}),
        ExitUsage);
    EXPECT_TRUE(sinControles(errText));
    EXPECT_TRUE(errText.contains("gone\\x1B]0;x\\x07.hex")) << errText.toStdString();
}

// An option that takes one value given twice is a usage error, whichever the option:
// the toolkit would keep the last one without a word (a module file named first, then
// the unit image, loaded the second). Said in the operator's language, and in the
// report with --json; nothing is opened.
TEST_F(HeadlessTest, AnOptionOfOneValueGivenTwiceIsAUsageError) {
    const QString bin = work.filePath("flash.bin");
    const struct {
        const char* option;
        QStringList args;
    } cases[] = {
        {"--file", {"--port", "sim:arm", "--file", MODULE_BIN_SAMPLE, "--file", ARM_SAMPLE}},
        {"--image",
         {"--port", "sim:xa", "--file", JOINT_SAMPLE, "--image", "classa", "--image", "i2c"}},
        {"--range",
         {"--port", "sim:arm", "--read", bin, "--range", "0x08000000:16", "--range",
          "0x08000010:16"}},
        {"--read",
         {"--port", "sim:arm", "--read", bin, "--read", bin + "2", "--range", "0x08000000:16"}},
        {"--info", {"--info", ARM_SAMPLE, "--info", JOINT_SAMPLE}},
        {"--trace",
         {"--port", "sim:arm", "--status", "--trace", work.filePath("a"), "--trace",
          work.filePath("b")}},
        {"--log",
         {"--port", "sim:arm", "--status", "--log", work.filePath("a"), "--log",
          work.filePath("b")}},
        {"--ca", {"--port", "sim:arm", "--status", "--ca", ARM_SAMPLE, "--ca", JOINT_SAMPLE}},
        {"--lang", {"--port", "sim:arm", "--status", "--lang", "fr", "--lang", "en"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        SimUnit& u = unit();
        QStringList args = c.args;
        if (!args.contains("--lang"))
            args << "--lang"
                 << "en";
        EXPECT_EQ(run(args), ExitUsage) << outText.toStdString();
        EXPECT_TRUE(errText.startsWith(QStringLiteral("vtr900prog: ") + c.option +
                                       " is given more than once"))
            << errText.toStdString();
        EXPECT_TRUE(outText.isEmpty()) << outText.toStdString();
        EXPECT_TRUE(u.line().dtrHistory().empty()) << "the port was opened";
        EXPECT_FALSE(QFile::exists(work.filePath("a")));

        EXPECT_EQ(run(args << "--json"), ExitUsage);
        const QJsonObject o = QJsonDocument::fromJson(outText.toUtf8()).object();
        EXPECT_EQ(o["result"].toString(), "usage-error") << outText.toStdString();
        EXPECT_EQ(o["error"].toObject()["reason_id"].toString(), "usage");
        EXPECT_TRUE(o["error"].toObject()["reason"].toString().startsWith(
            QString::fromLatin1(c.option) + " is given more than once"));
    }
    // In the operator's language.
    EXPECT_EQ(
        run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--file", ARM_SAMPLE, "--lang", "fr"}),
        ExitUsage);
    EXPECT_TRUE(errText.startsWith("vtr900prog: --file est donné plusieurs fois"))
        << errText.toStdString();
}

// --dry-run goes as far as a load goes before it enters a loader: the file checked,
// the unit detected and matched with the file. Nothing reaches a loader.
TEST_F(HeadlessTest, DryRunStopsWhereTheLoadWouldStart) {
    using C = SimUnit::Controller;
    const QString joint = SAMPLES + "vtr900_joint.hex";
    const QString xaSample = SAMPLES + "vtr900_xa_0310.hex";
    const struct {
        const char* what;
        C kind;
        QStringList args;
        int exit;
        const char* result;   // the JSON report's
        const char* lastLine; // on stdout, or stderr's first line when empty
        bool silent = false;
    } cases[] = {
        {"ARM file, ARM unit",
         C::ARM,
         {"--port", "sim:arm", "--file", ARM_SAMPLE},
         ExitOk,
         "would-load",
         "Dry run: the load of FIRMVTR-900_0412 into the ARM unit would start here"},
        {"joint file, XA unit, CLASS A",
         C::XA,
         {"--port", "sim:xa", "--file", joint, "--image", "classa"},
         ExitOk,
         "would-load",
         "Dry run: the load of FIRMVTR-900_0306 into the XA unit would start here"},
        {"XA file, ARM unit",
         C::ARM,
         {"--port", "sim:arm", "--file", xaSample},
         ExitUsage,
         "wrong-controller",
         nullptr},
        {"joint file, XA unit, no image chosen",
         C::XA,
         {"--port", "sim:xa", "--file", joint},
         ExitUsage,
         "file-error",
         nullptr},
        {"no unit answers",
         C::ARM,
         {"--port", "sim:arm", "--file", ARM_SAMPLE},
         ExitFailed,
         "no-unit",
         nullptr,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUnit& u = unit(c.kind);
        if (c.silent)
            silence(u);
        EXPECT_EQ(run(c.args + QStringList{"--dry-run", "--json", "--lang", "en"}), c.exit)
            << errText.toStdString();
        const QJsonObject run_ = informeJsonValidado(outText);
        EXPECT_EQ(run_["command"].toString(), "dry-run");
        // The run is ok when its unit ended with 0, else it ended as its unit did.
        EXPECT_EQ(run_["result"].toString(), c.exit == ExitOk ? "ok" : c.result)
            << outText.toStdString();
        const QJsonObject o = run_["units"].toArray().at(0).toObject();
        EXPECT_EQ(o["result"].toString(), c.result) << outText.toStdString();
        if (c.lastLine) {
            EXPECT_EQ(errLines().last(), c.lastLine) << errText.toStdString();
        }
        // Nothing was loaded: no erase, no block written, no record to the XA loader, no
        // transfer to the unit's software. (The search for a silent unit asks the ARM
        // bootloader for its version; a unit that answered is never asked.)
        if (!c.silent) {
            EXPECT_TRUE(u.armBootloader().commands().empty());
        }
        EXPECT_EQ(u.armBootloader().eraseCount(), 0);
        EXPECT_TRUE(u.armBootloader().blocks().empty());
        EXPECT_TRUE(u.xaLoader().lines().empty());
        EXPECT_FALSE(u.software().records().started);
        EXPECT_FALSE(u.software().records().programmingMode);
    }
    EXPECT_EQ(run({"--port", "sim:arm", "--status", "--dry-run"}), ExitUsage);
    EXPECT_TRUE(errText.contains("--dry-run goes with --file, not --status"));
}

// --quiet says how the run ended and what went wrong, nothing else; --verbose adds the
// loader's notes as they happen; a terminal that allows it shows the result in colour,
// and nothing else gets an escape code.
TEST_F(HeadlessTest, QuietVerboseAndColourSayAsMuchAsAsked) {
    {
        SimUnit& u = unit();
        ASSERT_EQ(run({"-q", "--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}), ExitOk);
        EXPECT_EQ(outLines(), QStringList{"OK: Update completed"});
        EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
        EXPECT_TRUE(u.software().records().completed);
    }
    {
        SimUnit& u = unit();
        auto f = u.armBootloader().faults();
        f.nackErase = true;
        u.armBootloader().setFaults(f);
        ASSERT_EQ(run({"--quiet", "--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}),
                  ExitFailed);
        EXPECT_EQ(outLines(), QStringList{"Error: Invalid Update"});
        EXPECT_EQ(errLines(), QStringList{"erase refused by the bootloader (NACK)"});
    }
    unit();
    ASSERT_EQ(run({"-q", "--port", "sim:arm", "--status", "--lang", "en"}), ExitOk);
    EXPECT_EQ(outLines(), QStringList{"Current Firmware Version 4.10"});
    silence(unit());
    ASSERT_EQ(run({"-q", "--port", "sim:arm", "--status", "--lang", "en"}), ExitFailed);
    EXPECT_EQ(outLines(), QStringList{" VTR-900 not found"});

    // Bank 1's first 256 bytes all 0xFF: the writer leaves that block out after the
    // erase and says so in a note.
    QFile sample(ARM_SAMPLE);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = sample.readAll().split('\n');
    for (int i = 0; i < 8; ++i)
        lines[5 + i] = QByteArray::fromStdString(hexRecord(0x00, static_cast<uint16_t>(i * 32),
                                                           std::vector<uint8_t>(32, 0xFF))) +
                       "\r";
    const QString half = writeFile("ff_block.hex", lines.join('\n'));
    const QString note =
        "Write Memory: 1 of 16 blocks all 0xFF after the erase: not sent, read back";
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "by default");
        SimUnit& u = unit();
        QStringList args{"--port", "sim:arm", "--file", half, "--lang", "en"};
        if (verbose)
            args.prepend("-v");
        ASSERT_EQ(run(args), ExitOk) << errText.toStdString();
        EXPECT_EQ(errLines().contains(note), verbose) << errText.toStdString();
        EXPECT_EQ(u.armBootloader().blocks().size(), 15u);
    }
    EXPECT_EQ(run({"-q", "-v", "--port", "sim:arm", "--status"}), ExitUsage);
    EXPECT_TRUE(errText.contains("--quiet and --verbose exclude each other"));

    const struct {
        bool terminal, color;
        const char* ok; // the result line as written
    } outputs[] = {
        {true, true, "\x1b[1;32mOK: Update completed\x1b[0m"},
        {true, false, "OK: Update completed"},
        {false, false, "OK: Update completed"},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(std::string(o.terminal ? "terminal" : "pipe") + (o.color ? ", colour" : ""));
        unit();
        terminal = o.terminal;
        opts.color = o.color;
        ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE, "--lang", "en"}), ExitOk);
        EXPECT_TRUE(outText.contains(QString::fromLatin1(o.ok) + "\n")) << outText.toStdString();
        EXPECT_EQ(outText.contains("\x1b[1;3"), o.color);
        if (!o.terminal) {
            EXPECT_FALSE(outText.contains('\x1b'));
        }
    }
    terminal = false;
    opts.color = false;
}

// --verify reads the flash bank 1 of the file covers, with Read Memory, and compares:
// nothing is erased or written, and the unit is reset into its software at the end.
TEST_F(HeadlessTest, VerifyComparesTheFlashWithBank1WithoutWriting) {
    using C = SimUnit::Controller;
    // The flash a load of the ARM sample leaves.
    SimUnit& cargada = unit();
    ASSERT_EQ(run({"--port", "sim:arm", "--file", ARM_SAMPLE}), ExitOk) << errText.toStdString();
    const std::map<uint32_t, uint8_t> flash = cargada.armBootloader().memory();
    ASSERT_EQ(flash.count(0x08000123), 1u);
    ASSERT_EQ(flash.count(0x08000FFF), 1u);
    std::map<uint32_t, uint8_t> otroByte = flash;
    otroByte[0x08000123] = static_cast<uint8_t>(flash.at(0x08000123) ^ 0x5A);
    std::map<uint32_t, uint8_t> ultimoBorrado = flash;
    ultimoBorrado.erase(0x08000FFF); // erased: it reads 0xFF
    const auto hex2 = [](uint8_t b) {
        return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    };
    const QString held =
        "Verify: the unit holds bank 1 of " + ARM_SAMPLE + " (4096 bytes at 0x08000000-0x08000FFF)";

    const struct {
        const char* what;
        C kind;
        QString file;
        std::map<uint32_t, uint8_t> flash;
        SimArmBootloader::Faults faults;
        int exit;
        const char* result;
        QString line;        // stdout's last line (with --json, stderr's), or stderr's
        const char* address; // the report's first differing address
        bool entered;        // the bootloader was entered (and the unit reset after)
    } cases[] = {
        {"the unit holds bank 1",
         C::ARM,
         ARM_SAMPLE,
         flash,
         {},
         ExitOk,
         "verified",
         held,
         nullptr,
         true},
        {"the joint file's ARM image",
         C::ARM,
         JOINT_SAMPLE,
         flash,
         {},
         ExitOk,
         "verified",
         "Verify: the unit holds bank 1 of " + JOINT_SAMPLE +
             " (4096 bytes at 0x08000000-0x08000FFF)",
         nullptr,
         true},
        {"one byte differs",
         C::ARM,
         ARM_SAMPLE,
         otroByte,
         {},
         ExitFailed,
         "differs",
         "Verify: the unit does not hold bank 1 of " + ARM_SAMPLE +
             ": byte at 0x08000123 reads 0x" + hex2(otroByte.at(0x08000123)) + ", image has 0x" +
             hex2(flash.at(0x08000123)),
         "0x08000123",
         true},
        {"the last byte erased",
         C::ARM,
         ARM_SAMPLE,
         ultimoBorrado,
         {},
         ExitFailed,
         "differs",
         "Verify: the unit does not hold bank 1 of " + ARM_SAMPLE +
             ": byte at 0x08000FFF reads 0xFF, image has 0x" + hex2(flash.at(0x08000FFF)),
         "0x08000FFF",
         true},
        {"read protection", C::ARM, ARM_SAMPLE, flash,
         [] {
             SimArmBootloader::Faults f;
             f.refuseRead = true;
             return f;
         }(),
         ExitFailed, "failed", "read-back at 0x08000000 refused by the bootloader (NACK)", nullptr,
         true},
        {"a bootloader that does not answer", C::ARM, ARM_SAMPLE, flash,
         [] {
             SimArmBootloader::Faults f;
             f.silent = true;
             return f;
         }(),
         ExitFailed, "failed", "no answer from the bootloader to the synchronisation", nullptr,
         true},
        {"an XA unit",
         C::XA,
         ARM_SAMPLE,
         {},
         {},
         ExitUsage,
         "not-readable",
         "This program does not read from the XA loader: --verify and --read are for ARM units",
         nullptr,
         false},
        {"an XA file",
         C::ARM,
         SAMPLES + "vtr900_xa_0310.hex",
         flash,
         {},
         ExitUsage,
         "not-readable",
         "This program does not read from the XA loader: --verify and --read are for ARM units",
         nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimUnit& u = unit(c.kind);
        u.armBootloader().setMemory(c.flash);
        u.armBootloader().setFaults(c.faults);
        EXPECT_EQ(
            run({"--port", "sim:arm", "--file", c.file, "--verify", "--json", "--lang", "en"}),
            c.exit)
            << errText.toStdString();
        const QJsonObject run_ = informeJsonValidado(outText);
        EXPECT_EQ(run_["command"].toString(), "verify");
        // The run is ok when its unit ended with 0, else it ended as its unit did.
        EXPECT_EQ(run_["result"].toString(), c.exit == ExitOk ? "ok" : c.result)
            << outText.toStdString();
        const QJsonObject o = run_["units"].toArray().at(0).toObject();
        EXPECT_EQ(o["result"].toString(), c.result) << outText.toStdString();
        EXPECT_TRUE(errLines().contains(c.line)) << errText.toStdString();
        if (c.address) {
            EXPECT_EQ(o["address"].toString(), c.address);
            EXPECT_EQ(o["reason_id"].toString(), "read-back-differs");
        } else {
            EXPECT_TRUE(o["address"].isNull());
        }
        if (c.exit == ExitFailed && !c.address) {
            EXPECT_TRUE(o["reason"].toString().startsWith(c.line)) << outText.toStdString();
        }
        // Nothing erased or written; the unit's flash as it was; every read at most
        // one Read Memory's 256 bytes.
        EXPECT_EQ(u.armBootloader().eraseCount(), 0);
        EXPECT_TRUE(u.armBootloader().blocks().empty());
        EXPECT_TRUE(u.armBootloader().erasedPages().empty());
        EXPECT_EQ(u.armBootloader().memory(), c.flash);
        for (const auto& r : u.armBootloader().reads())
            EXPECT_LE(r.count, 256);
        EXPECT_TRUE(u.xaLoader().lines().empty());
        EXPECT_FALSE(u.software().records().programmingMode);
        if (c.exit == ExitOk) {
            // Every byte of bank 1 was read, and read once.
            int leidos = 0;
            for (const auto& r : u.armBootloader().reads())
                leidos += r.count;
            EXPECT_EQ(leidos, 4096);
        }
        if (!c.entered) {
            EXPECT_TRUE(u.armBootloader().commands().empty());
            continue;
        }
        // Entered as a load enters it, and left with the load's final reset: the unit
        // runs its software, which answers again.
        ASSERT_FALSE(u.armBootloader().commands().empty());
        EXPECT_EQ(u.armBootloader().commands().front().code, 0x7F);
        EXPECT_EQ(u.mode(), SimUnit::Mode::Application) << SimUnit::modeName(u.mode());
        EXPECT_EQ(run({"--port", "sim:arm", "--status", "--lang", "en"}), ExitOk)
            << outText.toStdString() << errText.toStdString();
        EXPECT_TRUE(outLines().contains("Current Firmware Version 4.10")) << outText.toStdString();
    }
    // A stop request as the reading begins: the unit is still reset into its software
    // and nothing is read, erased or written after it.
    for (const char* trigger : {"Verifying bank 1 ...", "Reading the flash ..."}) {
        SCOPED_TRACE(trigger);
        SimUnit& u = unit();
        u.armBootloader().setMemory(flash);
        opts.alEstado = [&](const std::string& text) {
            if (text == trigger)
                interrumpir_headless();
        };
        const QStringList args =
            std::string(trigger).find("Verify") == 0
                ? QStringList{"--file", ARM_SAMPLE, "--verify"}
                : QStringList{"--read", work.filePath("stopped.bin"), "--range", "0x08000000:16"};
        EXPECT_EQ(run(QStringList{"--port", "sim:arm", "--lang", "en"} + args), ExitInterrupted)
            << outText.toStdString() << errText.toStdString();
        opts.alEstado = nullptr;
        EXPECT_EQ(errLines().value(errLines().size() - 1),
                  QStringLiteral("Interrupted (%1): the unit was reset and the port released")
                      .arg(QString::fromLatin1(trigger)))
            << errText.toStdString();
        EXPECT_TRUE(u.armBootloader().reads().empty());
        EXPECT_EQ(u.armBootloader().eraseCount(), 0);
        EXPECT_TRUE(u.armBootloader().blocks().empty());
        EXPECT_EQ(u.mode(), SimUnit::Mode::Application) << SimUnit::modeName(u.mode());
        EXPECT_FALSE(QFile::exists(work.filePath("stopped.bin")));
    }

    // One unit only, and only with a file to compare.
    unit();
    EXPECT_EQ(run({"--port", "sim:arm", "--status", "--verify"}), ExitUsage);
    EXPECT_TRUE(errText.contains("--verify goes with --file and one --port"))
        << errText.toStdString();
    EXPECT_EQ(run({"--port", "sim:arm#1", "--port", "sim:arm#2", "--file", ARM_SAMPLE, "--verify"}),
              ExitUsage);
    EXPECT_TRUE(errText.contains("--verify goes with --file and one --port"))
        << errText.toStdString();
}

// --read writes the flash of --range to a file, byte for byte as the unit holds it
// (erased bytes read 0xFF); a range the flash does not hold is a usage error before
// the port is opened.
TEST_F(HeadlessTest, ReadWritesTheRangeOfFlashToAFile) {
    SimUnit& u = unit();
    std::map<uint32_t, uint8_t> flash;
    for (uint32_t a = 0x08000100; a < 0x08000300; a += 3)
        flash[a] = static_cast<uint8_t>(a * 7);
    u.armBootloader().setMemory(flash);
    const QString out = work.filePath("flash.bin");
    writeFile("flash.bin", "what was there before");
    // 700 bytes in three Read Memory commands; the same range in decimal.
    for (const QString& range :
         {QStringLiteral("0x080000F0:0x2BC"), QStringLiteral("134217968:700")}) {
        SCOPED_TRACE(range.toStdString());
        ASSERT_EQ(run({"--port", "sim:arm", "--read", out, "--range", range, "--lang", "en"}),
                  ExitOk)
            << errText.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        ASSERT_EQ(got.size(), 700);
        for (uint32_t i = 0; i < 700; ++i) {
            const auto it = flash.find(0x080000F0 + i);
            ASSERT_EQ(static_cast<uint8_t>(got[i]), it == flash.end() ? 0xFF : it->second)
                << "at offset " << i;
        }
        EXPECT_EQ(outLines().last(), "Read: 700 bytes of 0x080000F0-0x080003AB written to " + out);
    }
    EXPECT_EQ(u.armBootloader().eraseCount(), 0);
    EXPECT_TRUE(u.armBootloader().blocks().empty());
    EXPECT_EQ(u.armBootloader().reads().size(), 6u);

    // A refused read leaves the file there as it was.
    writeFile("flash.bin", "what was there before");
    auto f = u.armBootloader().faults();
    f.refuseRead = true;
    u.armBootloader().setFaults(f);
    EXPECT_EQ(run({"--port", "sim:arm", "--read", out, "--range", "0x08000000:16", "--lang", "en"}),
              ExitFailed);
    EXPECT_TRUE(errText.contains("read-back at 0x08000000 refused by the bootloader (NACK)"))
        << errText.toStdString();
    QFile before(out);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), QByteArray("what was there before"));

    // An XA unit's loader is not read from.
    SimUnit& xa = unit(SimUnit::Controller::XA);
    EXPECT_EQ(run({"--port", "sim:xa", "--read", work.filePath("xa.bin"), "--range",
                   "0x08000000:16", "--lang", "en"}),
              ExitUsage);
    EXPECT_TRUE(errText.contains("does not read from the XA loader")) << errText.toStdString();
    EXPECT_TRUE(xa.xaLoader().lines().empty());
    EXPECT_FALSE(QFile::exists(work.filePath("xa.bin")));

    // Bad ranges and combinations: usage errors, the unit untouched, no file written.
    const struct {
        QStringList args;
        const char* error;
    } bad[] = {
        {{"--range", "0x08000000"}, "is not ADDR:LEN"},
        {{"--range", "0x08000000:0"}, "is not ADDR:LEN"},
        {{"--range", "0x08000000:-1"}, "is not ADDR:LEN"},
        {{"--range", "0x:16"}, "is not ADDR:LEN"},
        {{"--range", "08000000h:16"}, "is not ADDR:LEN"},
        {{"--range", " 0x08000000:16"}, "is not ADDR:LEN"},
        {{"--range", "0x08000000:16:1"}, "is not ADDR:LEN"},
        {{"--range", "0x07FFFFFF:2"}, "goes outside the ARM flash (0x08000000-0x081FFFFF)"},
        {{"--range", "0x081FFFFF:2"}, "goes outside the ARM flash (0x08000000-0x081FFFFF)"},
        {{"--range", "0x08000000:0xFFFFFFFFFFFFFFFF"}, "goes outside the ARM flash"},
        {{}, "--read goes with --range"},
        {{"--range", "0x08000000:16", "--file", ARM_SAMPLE}, "--read goes with --range"},
        {{"--range", "0x08000000:16", "--verify"}, "--read goes with --range"},
        {{"--range", "0x08000000:16", "--trace", work.filePath("bad.bin")},
         "is the --trace file too"},
    };
    SimUnit& v = unit();
    for (const auto& c : bad) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(
            run(QStringList{"--port", "sim:arm", "--read", work.filePath("bad.bin")} + c.args),
            ExitUsage);
        EXPECT_TRUE(errText.contains(c.error)) << errText.toStdString();
        EXPECT_TRUE(v.line().bytes().empty());
        EXPECT_FALSE(QFile::exists(work.filePath("bad.bin")));
    }
    EXPECT_EQ(run({"--port", "sim:arm", "--status", "--range", "0x08000000:16"}), ExitUsage);
    EXPECT_TRUE(errText.contains("--range goes with --read")) << errText.toStdString();
}
