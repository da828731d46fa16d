// What the built program writes to and how it ends, given hostile places to write:
// --read over something that is not a regular file, --log and --trace onto a FIFO
// that no program reads; and a --status whose adapter goes away under it.
#include "support/procesos.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The kind of node at `path` (links followed), as its mode bits say; 0 when none.
mode_t tipoDe(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

// --read writes its bytes aside and renames them over the name given: over a device
// node, a FIFO, a socket or a folder (or a link to one) that would put a regular file
// in the node's place, or wait on the FIFO for a reader. Each is refused before the
// port is opened (nothing about the unit is said), and the node is left as it was.
TEST(HeadlessProcess, ReadWritesOnlyToARegularFileOrANewName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    const QByteArray rutaSocket = QFile::encodeName(dir.filePath("socket"));
    ASSERT_LT(static_cast<size_t>(rutaSocket.size()), sizeof direccion.sun_path);
    std::memcpy(direccion.sun_path, rutaSocket.constData(), static_cast<size_t>(rutaSocket.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion), 0);
    const QString linkToFifo = dir.filePath("link-to-fifo");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    std::vector<QString> nodes = {fifo, folder, dir.filePath("socket"), linkToFifo};
    // A copy of /dev/full made with mknod, as the round that found this did, and a
    // link to it; only root may make one. Never a system node: without the check the
    // rename would replace it.
    const QString full = dir.filePath("full");
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) {
        const QString linkToFull = dir.filePath("link-to-full");
        ASSERT_TRUE(QFile::link(full, linkToFull));
        nodes.push_back(full);
        nodes.push_back(linkToFull);
    }
    for (const QString& node : nodes) {
        SCOPED_TRACE(node.toStdString());
        const mode_t antes = tipoDe(node);
        const Outcome o = runProgram(
            {"--port", "sim:arm", "--read", node, "--range", "0x08000000:256", "--lang", "en"}, {},
            {}, BIN + "/vtr900prog", {}, 20000);
        ASSERT_TRUE(o.finished) << "the run waited";
        EXPECT_EQ(o.code, 2) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("--read '" + node + "' is not a regular file"))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << "the port was opened: " << o.out.toStdString();
        EXPECT_EQ(tipoDe(node), antes) << "the node was replaced";
    }
    ::close(socket);
    // A regular file already there, and a new name, still take the bytes: the
    // in-process read tests (ReadWritesTheRangeOfFlashToAFile) hold both.
}

// --log and --trace onto a FIFO: with no program reading it, the open is refused at
// once with the reason (a plain open would wait for a reader before anything ran,
// and a terminate request would not end it); with a reader, the lines reach it.
TEST(HeadlessProcess, AnOutputFifoWithoutAReaderIsRefusedAndOneWithAReaderWrittenTo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* option;
        QString said;
    } cases[] = {
        {"--log", "cannot write the log '" + fifo + "': it is a FIFO that no program reads"},
        {"--trace",
         "cannot write the trace file '" + fifo + "': it is a FIFO that no program reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome o =
            runProgram({"--port", "sim:arm", "--status", c.option, fifo, "--lang", "en"}, {}, {},
                       BIN + "/vtr900prog", {}, 20000);
        ASSERT_TRUE(o.finished) << "the open waited for a reader";
        EXPECT_EQ(o.code, 2) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(c.said)) << o.err.toStdString();
        EXPECT_FALSE(o.out.contains("VTR-900")) << "the port was opened: " << o.out.toStdString();

        // A reader, opened before the program: the run goes on and writes to it.
        const int lector = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(lector, 0);
        const Outcome leido =
            runProgram({"--port", "sim:arm", "--status", c.option, fifo, "--lang", "en"}, {}, {},
                       BIN + "/vtr900prog", {}, 20000);
        QByteArray llegado;
        char buf[4096];
        for (ssize_t n; (n = ::read(lector, buf, sizeof buf)) > 0;)
            llegado.append(buf, n);
        ::close(lector);
        ASSERT_TRUE(leido.finished);
        EXPECT_EQ(leido.code, 0) << leido.err.toStdString();
        EXPECT_FALSE(llegado.isEmpty()) << "nothing reached the reader";
    }
}

// The adapter pulled out while --status asks the unit: the port's reason, in the
// words and with the word a load gives a lost port, never a unit not found.
TEST(HeadlessProcess, AStatusWhoseAdapterGoesAwaySaysThePortWent) {
    const QString port = QStringLiteral("sim:arm,fault=unplug:1");
    const Outcome o = runProgram({"--port", port, "--status", "--lang", "en", "--json"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("the port is closed")) << o.err.toStdString();
    const QJsonObject unidad =
        QJsonDocument::fromJson(o.out.toUtf8()).object()["units"].toArray().first().toObject();
    EXPECT_EQ(unidad["reason_id"].toString(), "port-closed") << o.out.toStdString();
    EXPECT_EQ(unidad["reason"].toString(), "the port is closed");
    EXPECT_NE(unidad["result"].toString(), "no-unit");
}

#endif
