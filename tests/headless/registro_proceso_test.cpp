// The production log (--log FILE) of the built program: several loaders appending to
// one file at once, the files it must never be, and a line that cannot be written.
#include "support/informe_validado.h"
#include "support/procesos.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#ifndef _WIN32

// Six loaders at once, each with 25 ports whose devices are missing: 150 units end
// within milliseconds of each other, from as many threads in six processes, every one
// appending its line to the same file. Each line must arrive whole and once; long
// port names make each line a couple of kilobytes, so that a line written in pieces
// would be cut by another's.
TEST(HeadlessProcess, SeveralLoadersAppendToOneLogWithoutMixingLines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("loads.jsonl");
    const QByteArray anterior = logConLineaAnterior(log);
    constexpr int procesos = 6;
    constexpr int puertos = 25;
    std::set<QString> esperados;
    std::vector<std::unique_ptr<QProcess>> ps;
    for (int p = 0; p < procesos; ++p) {
        QStringList nombres;
        for (int i = 0; i < puertos; ++i) {
            const QString n = dir.filePath(QStringLiteral("missing-%1-%2-").arg(p).arg(i) +
                                           QString(160, QLatin1Char('x')));
            nombres << n;
            esperados.insert(n);
        }
        auto q = std::make_unique<QProcess>();
        q->setProcessChannelMode(QProcess::MergedChannels);
        q->start(BIN + "/vtr900prog",
                 {"--ports", nombres.join(','), "--status", "--log", log, "--lang", "en"});
        ps.push_back(std::move(q));
    }
    for (auto& q : ps) {
        ASSERT_TRUE(q->waitForFinished(120000));
        EXPECT_EQ(q->exitCode(), 1) << q->readAll().left(2000).toStdString();
    }

    const QList<QByteArray> l = lineasDe(log);
    ASSERT_EQ(l.size(), 1 + procesos * puertos);
    EXPECT_EQ(l.first(), anterior) << "the log is appended to, never truncated";
    std::map<QString, int> vistos;
    for (qsizetype i = 1; i < l.size(); ++i) {
        QJsonParseError e{};
        const QJsonDocument d = QJsonDocument::fromJson(l[i], &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError)
            << "line " << i << ": " << l[i].left(300).toStdString();
        const QJsonObject o = d.object();
        EXPECT_EQ(o["schema"].toInt(), 1);
        EXPECT_NE(o["result"].toString(), "ok");
        ++vistos[o["port"].toString()];
    }
    for (const QString& n : esperados)
        EXPECT_EQ(vistos[n], 1) << n.toStdString();
    EXPECT_EQ(vistos.size(), esperados.size());
    EXPECT_EQ(erroresInforme(l.mid(1).join('\n'), QStringLiteral("logLine")), QString());
}

// The log is opened for appending: never over an input of the run, which it would
// corrupt, nor over the trace or --read's output, which would truncate it. A log that
// cannot be opened stops the run before the unit is touched; a line that cannot be
// written turns a success into a failure.
TEST(HeadlessProcess, TheLogIsRefusedWhereItWouldHarmAndItsLossFailsTheRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fw = dir.filePath("fw.hex");
    ASSERT_TRUE(QFile::copy(SAMPLE, fw));
    const QByteArray original = contents(fw);
    const QString trace = dir.filePath("t.trace");
    const QString bin = dir.filePath("flash.bin");
    const struct {
        const char* what;
        QStringList args;
        int code;
        QString err;
    } cases[] = {
        {"the firmware file",
         {"--port", "sim:arm", "--file", fw, "--log", fw},
         2,
         "--log '" + fw + "' is the firmware file"},
        {"the trace file",
         {"--port", "sim:arm", "--status", "--trace", trace, "--log", trace},
         2,
         "is the --trace file too"},
        {"--read's output",
         {"--port", "sim:arm", "--read", bin, "--range", "0x08000000:16", "--log", bin},
         2,
         "is the --read file too"},
        {"with --info", {"--info", fw, "--log", dir.filePath("l")}, 2, "--log records units"},
        {"a folder that is not there",
         {"--port", "sim:arm", "--status", "--log", dir.filePath("none/l.jsonl")},
         2,
         "cannot write the log '" + dir.filePath("none/l.jsonl") + "': No such file"},
        {"a full disk",
         {"--port", "sim:arm", "--status", "--log", "/dev/full"},
         1,
         "cannot write the log '/dev/full': No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = runProgram(c.args + QStringList{"--lang", "en"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, c.code) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.err)) << o.err.toStdString();
        EXPECT_TRUE(contents(fw) == original) << "the firmware file lost its bytes";
        EXPECT_FALSE(QFile::exists(trace)) << "the trace was opened";
        EXPECT_FALSE(QFile::exists(bin)) << "the unit was read";
    }
    // The full disk's run did reach the unit: the status was read, only its line was lost.
    const Outcome o =
        runProgram({"--port", "sim:arm", "--status", "--log", "/dev/full", "--lang", "en"});
    EXPECT_TRUE(o.out.contains("Current Firmware Version")) << o.out.toStdString();
}

#endif
