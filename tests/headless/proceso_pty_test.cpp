// The built programs end to end: vtr900sim serves the simulated ARM unit on a
// pseudo-terminal, and vtr900prog loads the bundled sample over it as over any
// serial device, on the real clock (about half a minute of prescribed waits).
#include "common/intel_hex.h"
#include "common/reloj.h"
#include "support/hex_records.h"
#include "support/procesos.h"
#include "support/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef _WIN32

TEST(HeadlessProcess, RealProgramLoadsTheSampleOverAPseudoTerminal) {
    const QString loader = BIN + "/vtr900prog";
    const QString companion = BIN + "/vtr900sim";
    ASSERT_TRUE(QFileInfo(loader).isExecutable() && QFileInfo(companion).isExecutable())
        << "build the vtr900prog and vtr900sim targets first";
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());

    QProcess sim;
    sim.start(companion, {"arm"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
    }
    const QString pty = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();

    QProcess prog;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    prog.setProcessEnvironment(env);
    prog.setWorkingDirectory(cwd.path());
    prog.start(loader, {"--port", pty, "--file", SAMPLE, "--lang", "en"});
    ASSERT_TRUE(prog.waitForStarted(10000));
    const bool finished = prog.waitForFinished(240000);
    if (!finished)
        prog.kill();
    const QString out = QString::fromUtf8(prog.readAllStandardOutput());
    const QString err = QString::fromUtf8(prog.readAllStandardError());

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();

    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(prog.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(prog.exitCode(), 0) << out.toStdString() << err.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "Detecting VTR-900 ...");
    EXPECT_TRUE(lines.contains("Current Firmware Version 4.10")) << out.toStdString();
    EXPECT_TRUE(lines.contains("Current Firmware Version 4.12")) << out.toStdString();
    EXPECT_EQ(lines.last(), "OK: Update completed");
    // Nothing was written to the working directory.
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
}

namespace {

// The sample with every data byte inverted and its own version: another image of the
// same shape.
QByteArray invertedSample() {
    QFile f(SAMPLE);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray out;
    int n = 0;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        ++n;
        const auto r = intel_hex::leer_registro(line.toStdString());
        if (n == 1)
            line = "FIRMVTR-900_0413";
        else if (r && r->tipo == intel_hex::DATOS) {
            std::vector<uint8_t> d = r->datos;
            for (uint8_t& b : d)
                b = static_cast<uint8_t>(~b);
            line = QByteArray::fromStdString(hexRecord(r->tipo, r->offset, d));
        }
        out += line + "\r\n";
    }
    return out;
}

} // namespace

// Two loader processes at once, one per unit, with different images of the same
// kind: each unit ends with exactly its own image, whatever the other process does.
TEST(HeadlessProcess, TwoProgramsAtOnceEachLoadTheirOwnImage) {
    const QString loader = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(loader).isExecutable()) << "build the vtr900prog target first";
    QTemporaryDir dir; // the operator's files, and the users' shared cache folder
    ASSERT_TRUE(dir.isValid());
    const QByteArray other = invertedSample();
    ASSERT_FALSE(other.isEmpty());
    const QString otherPath = dir.filePath("other.hex");
    {
        QFile f(otherPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    QFile s(SAMPLE);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    const std::map<uint32_t, uint8_t> images[2] = {flashOf(s.readAll()), flashOf(other)};
    ASSERT_FALSE(images[0].empty());
    ASSERT_EQ(images[0].size(), images[1].size());

    std::shared_ptr<SimUnit> units[2];
    std::unique_ptr<PtyBridge> bridges[2];
    std::thread serving[2];
    for (int i = 0; i < 2; ++i) {
        units[i] = crear_unidad_simulada("arm");
        bridges[i] = std::make_unique<PtyBridge>(*units[i]);
        std::string error;
        ASSERT_TRUE(bridges[i]->open(error)) << error;
        serving[i] = std::thread([b = bridges[i].get()] { b->run(); });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", dir.path());
    QProcess progs[2];
    const QString files[2] = {SAMPLE, otherPath};
    for (int i = 0; i < 2; ++i) {
        progs[i].setProcessEnvironment(env);
        progs[i].setWorkingDirectory(dir.path());
        progs[i].start(loader, {"--port", QString::fromStdString(bridges[i]->slavePath()), "--file",
                                files[i], "--lang", "en"});
    }
    bool finished[2];
    for (int i = 0; i < 2; ++i) {
        finished[i] = progs[i].waitForFinished(300000);
        if (!finished[i])
            progs[i].kill();
    }
    for (int i = 0; i < 2; ++i) {
        bridges[i]->stop();
        serving[i].join();
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString out = QString::fromUtf8(progs[i].readAllStandardOutput());
        ASSERT_TRUE(finished[i]) << out.toStdString();
        EXPECT_EQ(progs[i].exitCode(), 0)
            << out.toStdString() << progs[i].readAllStandardError().toStdString();
        EXPECT_EQ(units[i]->software().records().identification,
                  i == 0 ? "FIRMVTR-900_0412" : "FIRMVTR-900_0413");
        const auto& mem = units[i]->armBootloader().memory();
        EXPECT_EQ(bytesHeld(images[i], mem), images[i].size()) << "the unit holds its own image";
        EXPECT_EQ(bytesHeld(images[1 - i], mem), 0u) << "and nothing of the other";
    }
    // Nothing was left in the shared cache folder or next to the operator's files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"other.hex"});
}

// Started without arguments where there is no display, the program says what to do
// instead of letting the toolkit abort.
TEST(HeadlessProcess, NoArgumentsAndNoDisplayExplainAndExitTwo) {
    const Outcome o =
        runProgram({}, {{"LC_ALL", "C"}}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 2);
    EXPECT_TRUE(o.err.contains("the window needs a display")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("vtr900prog --port PORT --file FILE")) << o.err.toStdString();
}

// Under the C/POSIX locale the messages are English; the usage line names the program
// however it was started.
TEST(HeadlessProcess, CLocaleSpeaksEnglishAndUsageNamesTheProgram) {
    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const Outcome o = runProgram({"--port", "/nonexistent/ttyVTR", "--status"},
                                     {{"LC_ALL", locale}, {"LANG", locale}});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 3);
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
        EXPECT_TRUE(o.err.startsWith("Error: Port --> /nonexistent/ttyVTR\n/nonexistent/ttyVTR: no "
                                     "such device"))
            << o.err.toStdString();
    }
    const Outcome help = runProgram({"--help"});
    EXPECT_TRUE(help.out.startsWith("Usage: vtr900prog ")) << help.out.toStdString();
    const Outcome version = runProgram({"--version"});
    EXPECT_TRUE(version.out.startsWith("vtr900prog ")) << version.out.toStdString();
}

// Without --lang the program's own texts take the locale's language as the message
// table does: English under C, the message table's French under a language the
// program does not have.
TEST(HeadlessProcess, TheLocaleChoosesTheLanguageOfAUsageError) {
    const struct {
        const char* locale;
        const char* err;
    } casos[] = {
        {"C", "vtr900prog: --quiet and --verbose exclude each other\nTry 'vtr900prog --help'.\n"},
        {"de_DE.UTF-8",
         "vtr900prog: --quiet et --verbose s'excluent\nEssayez 'vtr900prog --help'.\n"},
        {"it_IT.UTF-8",
         "vtr900prog: --quiet e --verbose si escludono a vicenda\nProvare 'vtr900prog --help'.\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.locale);
        const Outcome o = runProgram({"--port", "sim:arm", "--status", "--quiet", "--verbose"},
                                     {{"LC_ALL", c.locale}, {"LANG", c.locale}});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, QString::fromUtf8(c.err));
    }
}

// A load the unit refuses says why, as the program is run: the result on stdout,
// then the step refused on stderr (and nothing else there).
TEST(HeadlessProcess, ARefusedEraseSaysSoOnStandardError) {
    const Outcome o =
        runProgram({"--port", "sim:arm,fault=nack-erase", "--file", SAMPLE, "--lang", "en"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.out.endsWith("Updating Firmware ...\nError: Invalid Update\n"))
        << o.out.toStdString();
    EXPECT_EQ(o.err, "erase refused by the bootloader (NACK)\n");
}

// Permission denied, arranged as an unprivileged user on a device only root may open.
TEST(HeadlessProcess, PermissionDeniedGivesTheDialoutHint) {
    const TerminalSinUnidad pty;
    ASSERT_TRUE(pty.abierto());
    const std::string& slave = pty.esclavo;
    ASSERT_EQ(::chmod(slave.c_str(), 0600), 0);
    const std::optional<QStringList> prefix = sinPrivilegios();
    if (!prefix)
        GTEST_SKIP() << "running as root without setpriv: no unprivileged user to try with";
    const Outcome o =
        runProgram({"--port", QString::fromStdString(slave), "--status", "--lang", "en"}, {}, {},
                   BIN + "/vtr900prog", *prefix);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 3) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("\n" + QString::fromStdString(slave) +
                               ": permission denied; on Debian/Ubuntu, add the user to the "
                               "dialout group (sudo usermod -aG dialout $USER), then log in again"))
        << o.err.toStdString();
}

// A firmware file this user may not read, tried as an unprivileged user: the
// system's reason, and the exit code of a file error.
TEST(HeadlessProcess, UnreadableFileSaysWhy) {
    const std::optional<QStringList> prefix = sinPrivilegios();
    if (!prefix)
        GTEST_SKIP() << "running as root without setpriv: no unprivileged user to try with";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder open to everyone, so that the file's own mode is what refuses.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString fw = dir.filePath("vtr900_arm_0412.hex");
    ASSERT_TRUE(QFile::copy(SAMPLE, fw));
    ASSERT_EQ(::chmod(QFile::encodeName(fw).constData(), 0200), 0);
    const Outcome o = runProgram({"--port", "sim:arm", "--file", fw, "--lang", "en"}, {}, {},
                                 BIN + "/vtr900prog", *prefix);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 2) << o.err.toStdString();
    EXPECT_EQ(o.err, "File error\n" + fw + ": Permission denied\n");
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
}

// The lock file keyed by a device's number, as the loader names it.
QString bloqueoNumero(const QString& dispositivo) {
    struct stat st {};
    if (::stat(QFile::encodeName(dispositivo).constData(), &st) != 0)
        return {};
    return QFileInfo(QString::fromStdString(ruta_bloqueo_puerto(dispositivo.toStdString())))
               .path() +
           QStringLiteral("/LCK..dev-%1-%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

// Stopped by a signal over a real serial device. The first Ctrl+C, a terminate request
// or a hang-up (the terminal or the ssh session gone, told more than once) stops the
// load at a safe point, resets the unit and releases the port and its lock file, and
// the exit status is 128 + the signal's number. A second Ctrl+C or terminate request
// ends at once, and no lock file is left behind either.
TEST(HeadlessProcess, SignalsStopTheLoadSafelyAndLeaveNoLockFile) {
    const QString loader = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(loader).isExecutable()) << "build the vtr900prog target first";
    const struct {
        const char* what;
        std::vector<int> sent;
        int exit;
        bool atOnce; // ended by the second signal, without the safe stop
    } cases[] = {
        {"Ctrl+C", {SIGINT}, 130, false},
        {"a terminate request", {SIGTERM}, 143, false},
        // A terminal that closes tells its job twice: the shell, then the system.
        {"a hang-up told twice", {SIGHUP, SIGHUP}, 129, false},
        {"Ctrl+C twice", {SIGINT, SIGINT}, 130, true},
        {"a hang-up, then Ctrl+C", {SIGHUP, SIGINT}, 130, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServedUnit s;
        ASSERT_TRUE(s.ok) << s.error;

        QProcess prog;
        prog.start(loader, {"--port", s.path(), "--file", SAMPLE, "--lang", "en"});
        ASSERT_TRUE(prog.waitForStarted(10000));
        // Taken while it runs: once it has ended the id reads 0, and a signal sent to
        // 0 would reach this test's whole process group.
        const auto pid = static_cast<pid_t>(prog.processId());
        ASSERT_GT(pid, 0);
        // Wait for the ARM bootloader phase, then interrupt.
        const QString out = readUntil(prog, "Written");
        ASSERT_TRUE(out.contains("Written")) << out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(s.lock())) << s.lock().toStdString();
        const QString porNumero = bloqueoNumero(s.path());
        EXPECT_TRUE(QFileInfo::exists(porNumero)) << porNumero.toStdString();
        QString err;
        for (size_t i = 0; i < c.sent.size(); ++i) {
            if (i > 0) {
                // A second signal sent before the first was taken would merge with it:
                // it goes once the program has said it is stopping.
                while (!err.contains("stopping at the next safe point") &&
                       prog.state() == QProcess::Running) {
                    prog.waitForReadyRead(1000);
                    err += QString::fromUtf8(prog.readAllStandardError());
                }
            }
            if (prog.state() == QProcess::Running)
                ::kill(pid, c.sent[i]);
        }
        const bool finished = prog.waitForFinished(60000);
        if (!finished)
            prog.kill();
        err += QString::fromUtf8(prog.readAllStandardError());
        s.stop();

        ASSERT_TRUE(finished);
        EXPECT_EQ(prog.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(prog.exitCode(), c.exit) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(s.lock())) << "stale lock " << s.lock().toStdString();
        EXPECT_FALSE(QFileInfo::exists(porNumero)) << "stale lock " << porNumero.toStdString();
        EXPECT_FALSE(s.unit->software().records().completed);
        if (!c.atOnce) {
            // Over a pseudo-terminal bank 1 goes fast: the stop may find its end.
            EXPECT_TRUE(
                err.contains(QRegularExpression("Interrupted \\((Updating Firmware|Programming of "
                                                "internal memory complete)[^)]*\\): "
                                                "the unit was reset and the port released")))
                << err.toStdString();
            EXPECT_FALSE(err.contains("vtr900prog: interrupted")) << err.toStdString();
        } else {
            EXPECT_TRUE(err.contains("vtr900prog: interrupted")) << err.toStdString();
        }
    }
}

// Stopped by a signal while the XA loader takes bank 1 line by line, over a paced
// terminal so that the lines take the time they take on a wire: the line in flight
// ends, the unit is reset and the port and its lock released, the exit status is
// 128 + the signal, and the report names the XA loader's writing as the phase.
TEST(HeadlessProcess, ASignalDuringTheXaLoadersLinesStopsSafely) {
    const QString loader = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(loader).isExecutable()) << "build the vtr900prog target first";
    const QString xa = QStringLiteral(VTR_SOURCE_DIR "/samples/vtr900_xa_0310.hex");
    const size_t banco1 = bank1Of(contents(xa), 0x0000).size(); // bytes
    ASSERT_GT(banco1, 0U);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServedUnit s("xa", true);
        ASSERT_TRUE(s.ok) << s.error;
        QProcess prog;
        prog.start(loader, {"--port", s.path(), "--file", xa, "--lang", "en", "--json"});
        ASSERT_TRUE(prog.waitForStarted(10000));
        const auto pid = static_cast<pid_t>(prog.processId());
        ASSERT_GT(pid, 0);
        // --json: the lines go to standard error, the report alone to standard output.
        QString err;
        while (!err.contains("Programming Block 1") && prog.state() == QProcess::Running) {
            prog.waitForReadyRead(1000);
            err += QString::fromUtf8(prog.readAllStandardError());
        }
        ASSERT_TRUE(err.contains("Programming Block 1")) << err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(s.lock())) << s.lock().toStdString();
        ::kill(pid, signal);
        const bool finished = prog.waitForFinished(60000);
        if (!finished)
            prog.kill();
        err += QString::fromUtf8(prog.readAllStandardError());
        const QByteArray out = prog.readAllStandardOutput();
        s.stop();

        ASSERT_TRUE(finished);
        EXPECT_EQ(prog.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(prog.exitCode(), 128 + signal) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(s.lock())) << "stale lock " << s.lock().toStdString();
        EXPECT_TRUE(err.contains("Interrupted (Programming Block 1 ...): the unit was reset and "
                                 "the port released"))
            << err.toStdString();
        // Stopped inside bank 1: part of it written, bank 2 never begun.
        const size_t escritos = s.unit->xaLoader().memory().size();
        EXPECT_GT(escritos, 0U);
        EXPECT_LT(escritos, banco1);
        EXPECT_FALSE(s.unit->software().records().completed);
        const QJsonObject unidad =
            QJsonDocument::fromJson(out).object()["units"].toArray().first().toObject();
        EXPECT_EQ(unidad["result"].toString(), "interrupted") << out.toStdString();
        EXPECT_EQ(unidad["failed_phase"].toString(), "xa-write") << out.toStdString();
        EXPECT_EQ(unidad["exit_code"].toInt(), 128 + signal);
    }
}

// Nobody left reading the output (`2>&1 | head -n 6`, with the trace on standard
// error too): writing to the closed pipe neither ends nor holds up the load, which
// goes on to its end with the unit holding the image.
TEST(HeadlessProcess, ALoadOutlivesTheReaderOfItsOutput) {
    const QString loader = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(loader).isExecutable()) << "build the vtr900prog target first";
    ServedUnit s;
    ASSERT_TRUE(s.ok) << s.error;
    QProcess prog, head;
    prog.setProcessChannelMode(QProcess::MergedChannels);
    prog.setStandardOutputProcess(&head);
    head.start("head", {"-n", "6"});
    ASSERT_TRUE(head.waitForStarted(10000));
    prog.start(loader, {"--port", s.path(), "--file", SAMPLE, "--lang", "en", "--trace", "-"});
    ASSERT_TRUE(prog.waitForStarted(10000));
    ASSERT_TRUE(head.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(head.readAllStandardOutput()).count('\n'), 6);
    const bool finished = prog.waitForFinished(240000);
    if (!finished)
        prog.kill();
    s.stop();

    ASSERT_TRUE(finished);
    EXPECT_EQ(prog.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(prog.exitCode(), 0);
    EXPECT_TRUE(s.holdsTheSample());
    EXPECT_FALSE(QFileInfo::exists(s.lock())) << "stale lock " << s.lock().toStdString();
}

// --trace over one of the run's inputs is refused before anything is opened or
// truncated: the firmware file by any of its names, and the port. The trace file is
// opened only once the firmware file has passed its check; written elsewhere, the
// trace goes with a load that ends OK.
TEST(HeadlessProcess, TraceOverAnInputIsRefusedAndTheFirmwareKeepsItsBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fw = dir.filePath("fw.hex");
    ASSERT_TRUE(QFile::copy(SAMPLE, fw));
    const QByteArray original = contents(fw);
    ASSERT_FALSE(original.isEmpty());
    const QString link = dir.filePath("link.hex");
    const QString hard = dir.filePath("hard.hex");
    ASSERT_EQ(::symlink("fw.hex", link.toLocal8Bit().constData()), 0);
    ASSERT_EQ(::link(fw.toLocal8Bit().constData(), hard.toLocal8Bit().constData()), 0);
    ServedUnit s;
    ASSERT_TRUE(s.ok) << s.error;

    const QString firmwareTaken =
        QStringLiteral("' is the firmware file '%1': it would be overwritten").arg(fw);
    const struct {
        const char* what;
        QString trace;
        QString file;
        QString err;
    } cases[] = {
        {"the firmware file", fw, fw, "--trace '" + fw + firmwareTaken},
        {"a link to it", link, fw, "--trace '" + link + firmwareTaken},
        {"a hard link to it", hard, fw, "--trace '" + hard + firmwareTaken},
        {"another spelling of its path", dir.path() + "/./fw.hex", fw, firmwareTaken},
        {"the port", s.path(), fw,
         "--trace '" + s.path() + "' is the port '" + s.path() + "': the trace would go down"},
        {"a new file, the firmware file missing", dir.filePath("new.trace"),
         dir.filePath("missing.hex"), dir.filePath("missing.hex") + ": no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool existed = QFileInfo::exists(c.trace);
        const Outcome o =
            runProgram({"--port", s.path(), "--file", c.file, "--trace", c.trace, "--lang", "en"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 2) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.err)) << o.err.toStdString();
        EXPECT_TRUE(contents(fw) == original) << "the firmware file lost its bytes";
        EXPECT_EQ(QFileInfo::exists(c.trace), existed) << "a trace file was created";
        EXPECT_EQ(s.bridge.bytesFromHost(), 0u) << "the port was written to";
    }

    // The trace in a file of its own: written, and the load ends OK.
    const QString trace = dir.filePath("load.trace");
    const Outcome o =
        runProgram({"--port", s.path(), "--file", link, "--trace", trace, "--lang", "en"}, {}, {},
                   BIN + "/vtr900prog", {}, 240000);
    s.stop();
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_TRUE(s.holdsTheSample());
    EXPECT_TRUE(contents(fw) == original) << "the firmware file lost its bytes";
    const QByteArray traced = contents(trace);
    EXPECT_TRUE(traced.contains("TX->") && traced.contains("RX->"))
        << traced.left(300).toStdString();
}

// One device, one writer, whatever name it is given: a link to the port (as
// /dev/serial/by-id/... is) and the device itself are one unit. Named together in
// one command, they are refused before either is opened; a program that holds the
// port by one name makes it busy by the other, in either order, for one unit or one
// among several, and the refusal names the holder.
TEST(HeadlessProcess, ALinkAndItsDeviceAreOneUnit) {
    const QString loader = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(loader).isExecutable()) << "build the vtr900prog target first";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServedUnit s, other;
    ASSERT_TRUE(s.ok && other.ok) << s.error << other.error;
    const QString link = dir.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ASSERT_EQ(::symlink(s.bridge.slavePath().c_str(), link.toLocal8Bit().constData()), 0);
    const QString dev = s.path();

    const Outcome both = runProgram({"--port", link, "--port", dev, "--status", "--lang", "en"});
    ASSERT_TRUE(both.finished);
    EXPECT_EQ(both.code, 2);
    EXPECT_TRUE(both.err.contains(
        QStringLiteral("ports '%1' and '%2' are the same device (%2)").arg(link, dev)))
        << both.err.toStdString();
    EXPECT_EQ(s.bridge.bytesFromHost(), 0u) << "the port was opened";

    const struct {
        const char* what;
        QString holder;     // the port as the first program names it
        QStringList second; // the second program's ports
        QString refused;    // the name the second program is refused by
        int exit;
    } cases[] = {
        {"the link held, the device refused", link, {"--port", dev}, dev, 3},
        {"the device held, the link refused", dev, {"--port", link}, link, 3},
        {"the device held, the link refused among several units",
         dev,
         {"--port", link, "--port", other.path()},
         link,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess holder;
        holder.start(loader, {"--port", c.holder, "--status", "--lang", "en"});
        ASSERT_TRUE(holder.waitForStarted(10000));
        // The port is open once detection begins.
        QString held = readUntil(holder, "Detecting VTR-900 ...");
        ASSERT_TRUE(held.contains("Detecting VTR-900 ...")) << held.toStdString();

        const Outcome o = runProgram(c.second + QStringList{"--status", "--lang", "en"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, c.exit) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("%1: busy: held by another program (process "
                                                  "%2, vtr900prog)")
                                       .arg(c.refused)
                                       .arg(holder.processId())))
            << o.err.toStdString();
        if (c.second.size() > 2) {
            EXPECT_TRUE(o.out.contains(other.path() + ":  VTR-900 found")) << o.out.toStdString();
        }

        // The holder went on undisturbed.
        ASSERT_TRUE(holder.waitForFinished(60000));
        held += QString::fromUtf8(holder.readAllStandardOutput());
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
        EXPECT_TRUE(held.contains(" VTR-900 found")) << held.toStdString();
        EXPECT_FALSE(QFileInfo::exists(s.lock()));
    }
}

// A second name of a device that no link leads from: a bind mount of the device's
// node, or a node of its own made with mknod. Removed again when the test ends.
class SegundoNombre {
public:
    enum class Forma { Montaje, Mknod };
    SegundoNombre(Forma forma, const QString& dispositivo, const QString& ruta) : ruta_(ruta) {
        const QByteArray r = QFile::encodeName(ruta);
        if (forma == Forma::Mknod) {
            struct stat st {};
            ok_ = ::stat(QFile::encodeName(dispositivo).constData(), &st) == 0 &&
                  ::mknod(r.constData(), S_IFCHR | 0600, st.st_rdev) == 0;
            return;
        }
        QFile destino(ruta);
        montado_ = destino.open(QIODevice::WriteOnly) &&
                   QProcess::execute("mount", {"--bind", dispositivo, ruta}) == 0;
        ok_ = montado_;
    }
    ~SegundoNombre() {
        if (montado_)
            QProcess::execute("umount", {ruta_});
        QFile::remove(ruta_);
    }
    SegundoNombre(const SegundoNombre&) = delete;
    SegundoNombre& operator=(const SegundoNombre&) = delete;
    bool ok() const { return ok_; }

private:
    QString ruta_;
    bool ok_ = false;
    bool montado_ = false;
};

// One device by a second path that is no link (a bind mount, a mknod copy: only the
// device's number says they are one): refused twice in one command, and busy for a
// second program while a first holds it by the other name, either way round. As root
// the kernel's exclusive open stops no second opener; only the lock does.
TEST(HeadlessProcess, EveryNameOfADeviceIsOneUnitByItsNumber) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount and mknod need root";
    const QString loader = BIN + "/vtr900prog";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServedUnit s;
    ASSERT_TRUE(s.ok) << s.error;
    const QString dev = s.path();
    const QString montado = dir.filePath("ttyBOUND");
    const QString copia = dir.filePath("ttyCOPY");
    const SegundoNombre montaje(SegundoNombre::Forma::Montaje, dev, montado);
    const SegundoNombre nodo(SegundoNombre::Forma::Mknod, dev, copia);
    if (!montaje.ok() || !nodo.ok())
        GTEST_SKIP() << "this system allows no bind mount or mknod here";

    for (const QString& segundo : {montado, copia}) {
        SCOPED_TRACE(segundo.toStdString());
        const Outcome o = runProgram({"--ports", dev + "," + segundo, "--status", "--lang", "en"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 2) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(
            QStringLiteral("ports '%1' and '%2' are the same device (%1)").arg(dev, segundo)))
            << o.err.toStdString();
    }
    EXPECT_EQ(s.bridge.bytesFromHost(), 0u) << "the port was opened";

    const struct {
        const char* what;
        QString holder, second;
    } cases[] = {
        {"the device held, the bind mount refused", dev, montado},
        {"the bind mount held, the device refused", montado, dev},
        {"the device held, the mknod copy refused", dev, copia},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess holder;
        holder.start(loader, {"--port", c.holder, "--status", "--lang", "en"});
        ASSERT_TRUE(holder.waitForStarted(10000));
        QString held = readUntil(holder, "Detecting VTR-900 ...");
        ASSERT_TRUE(held.contains("Detecting VTR-900 ...")) << held.toStdString();

        const Outcome o = runProgram({"--port", c.second, "--status", "--lang", "en", "--json"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 3) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("%1: busy: held by another program (process "
                                                  "%2, vtr900prog)")
                                       .arg(c.second)
                                       .arg(holder.processId())))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("\"reason_id\":\"port-busy\"")) << o.out.toStdString();

        ASSERT_TRUE(holder.waitForFinished(60000));
        held += QString::fromUtf8(holder.readAllStandardOutput());
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
        EXPECT_TRUE(held.contains(" VTR-900 found")) << held.toStdString();
        // Both locks went with the port.
        EXPECT_FALSE(QFileInfo::exists(s.lock()));
        EXPECT_FALSE(QFileInfo::exists(bloqueoNumero(dev)));
    }
}

// Few file descriptors: the soft limit is raised to the hard one first; a run that
// still cannot have what its units need is refused before it starts, naming the
// numbers, with its report, and leaves no lock file behind (the event-loop library
// would otherwise end the process when a unit's thread finds none).
TEST(HeadlessProcess, TooFewFileDescriptorsAreRefusedBeforeTheRun) {
    if (!QFile::exists(QStringLiteral("/usr/bin/prlimit")))
        GTEST_SKIP() << "no prlimit to set the child's limit with";
    ServedUnit s;
    ASSERT_TRUE(s.ok) << s.error;
    QStringList doce{s.path()};
    for (int i = 1; i <= 11; ++i)
        doce << QStringLiteral("sim:arm#%1").arg(i);
    const struct {
        const char* what;
        const char* limit; // soft:hard
        QStringList ports;
        int exit;
    } cases[] = {
        {"twelve ports under 24", "24:24", doce, 2},
        {"twelve ports, the soft limit raised to the hard one", "24:4096", doce, 0},
        {"one port under 24", "24:24", {s.path()}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runProgram(
            {"--ports", c.ports.join(','), "--status", "--lang", "en", "--json"}, {}, {},
            BIN + "/vtr900prog", {"/usr/bin/prlimit", QStringLiteral("--nofile=%1").arg(c.limit)});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, c.exit) << o.err.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(o.out.toUtf8()).object();
        EXPECT_FALSE(report.isEmpty()) << o.out.toStdString();
        if (c.exit == 2) {
            static const QRegularExpression numeros(
                QStringLiteral("not enough file descriptors: 12 ports need (\\d+), (\\d+) are free "
                               "\\(limit 24\\)"));
            const auto m = numeros.match(o.err);
            ASSERT_TRUE(m.hasMatch()) << o.err.toStdString();
            EXPECT_GT(m.captured(1).toInt(), m.captured(2).toInt());
            EXPECT_EQ(report["result"].toString(), "usage-error");
            EXPECT_EQ(s.bridge.bytesFromHost(), 0u) << "a port was opened";
        } else {
            EXPECT_EQ(report["result"].toString(), "ok") << o.out.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(s.lock()));
        EXPECT_FALSE(QFileInfo::exists(bloqueoNumero(s.path())));
        EXPECT_TRUE(QDir(QFileInfo(s.lock()).path())
                        .entryList({QStringLiteral("*.rmlock")}, QDir::Files)
                        .isEmpty());
    }
}

// Several real ports in one command: each unit's port is opened on a thread Qt knows,
// and nothing but the run's own lines reaches standard error (no warning of the
// serial library's notifiers).
TEST(HeadlessProcess, SeveralRealPortsLeaveStandardErrorClean) {
    ServedUnit a, b;
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    const Outcome o =
        runProgram({"--port", a.path(), "--port", b.path(), "--status", "--lang", "en"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(o.err, QString());
    for (const ServedUnit* u : {&a, &b})
        EXPECT_TRUE(o.out.contains(u->path() + ":  VTR-900 found")) << o.out.toStdString();
}

#endif
