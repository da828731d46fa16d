#pragma once
// The standard network serial server run by the tests, and listeners that accept
// nothing, for the ways a remote port cannot be reached.

#include "support/puerto_tcp_libre.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening port whose queue of connections is full and never served: further
// connection attempts get no answer at all, as from a host that drops them.
struct SilentListener {
    int listener = -1;
    std::vector<int> queued;
    uint16_t port = 0;
    SilentListener() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(listener, 0) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            queued.push_back(fd);
        }
    }
    ~SilentListener() {
        for (int fd : queued)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
};

// On 127.0.0.1, or on the numeric address given (IPv4 or IPv6).
inline bool acceptsConnections(uint16_t port, const char* host = "127.0.0.1") {
    sockaddr_storage s{};
    socklen_t len = 0;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&s);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&s);
    if (::inet_pton(AF_INET, host, &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        len = sizeof(*a4);
    } else if (::inet_pton(AF_INET6, host, &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        len = sizeof(*a6);
    } else {
        return false;
    }
    const int fd = ::socket(s.ss_family, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&s), len) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

inline QString ser2netProgram() {
    QString p = QStandardPaths::findExecutable("ser2net");
    if (p.isEmpty())
        p = QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/local/sbin"});
    return p;
}

// Whether something listens on a TCP port, read from the system's tables of
// sockets: no connection is made, so no server opens a unit's terminal for it.
// Where the tables cannot be read, a connection to `host` tells.
inline bool listensOn(uint16_t port, const char* host) {
    // "sl local_address rem_address st ...": the local port in hex after the
    // address, state 0A for listening.
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    bool readable = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(path));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        readable = true;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[1].endsWith(local) && f[3] == "0A")
                return true;
        }
    }
    return !readable && acceptsConnections(port, host);
}

// The standard network serial server, started with a configuration of its own: one
// RFC 2217 port in front of each unit's pseudo-terminal (one unit, or a rack) and,
// for the refusal case, one plain TCP port (no Telnet, so no RFC 2217) in front of
// another. `layers`: the units' accepter above TCP (a TLS variant puts ssl(...) in
// it); `host`: the numeric address every port listens on.
struct Ser2net {
    QTemporaryDir dir;
    QProcess proc;
    std::vector<uint16_t> ports; // the units' RFC 2217 ports, in the devices' order
    uint16_t rfc2217 = 0;        // the first unit's
    uint16_t raw = 0;            // the plain port's, when one was asked for
    std::string error;

    Ser2net(const QString& program, const QString& device, const QString& rawDevice,
            const QString& layers = QStringLiteral("telnet(rfc2217)"),
            const QString& host = QStringLiteral("127.0.0.1"))
        : Ser2net(program, QStringList{device}, rawDevice, layers, host) {}

    Ser2net(const QString& program, const QStringList& devices, const QString& rawDevice = {},
            const QString& layers = QStringLiteral("telnet(rfc2217)"),
            const QString& host = QStringLiteral("127.0.0.1")) {
        // Distinct ports: a free port is only free until taken, and one asked for
        // twice in a row may come back the same.
        auto another = [this] {
            uint16_t p = 0;
            for (int i = 0; i < 100; ++i) {
                p = puerto_tcp_libre();
                if (p && std::find(ports.begin(), ports.end(), p) == ports.end() && p != raw)
                    break;
            }
            return p;
        };
        for (int i = 0; i < devices.size(); ++i)
            ports.push_back(another());
        if (!rawDevice.isEmpty())
            raw = another();
        rfc2217 = ports.empty() ? 0 : ports.front();
        const QString config = dir.filePath("ser2net.yaml");
        QFile f(config);
        if (!dir.isValid() || !f.open(QIODevice::WriteOnly)) {
            error = "cannot write the configuration";
            return;
        }
        // The configuration the README shows: no-delay on the server's side too, and
        // each byte passed on as it comes (no gathering delay), so that every
        // acknowledgement crosses at once.
        QString yaml = QStringLiteral("%YAML 1.1\n---\n");
        for (int i = 0; i < devices.size(); ++i)
            yaml += QStringLiteral("connection: &unit%1\n"
                                   "  accepter: %2,tcp(nodelay),%3,%4\n"
                                   "  connector: serialdev,%5,19200n81,local\n"
                                   "  options:\n"
                                   "    kickolduser: true\n"
                                   "    chardelay: false\n")
                        .arg(i + 1)
                        .arg(layers, host)
                        .arg(ports[static_cast<size_t>(i)])
                        .arg(devices[i]);
        if (!rawDevice.isEmpty())
            yaml += QStringLiteral("connection: &plain\n"
                                   "  accepter: tcp,%1,%2\n"
                                   "  connector: serialdev,%3,19200n81,local\n")
                        .arg(host)
                        .arg(raw)
                        .arg(rawDevice);
        f.write(yaml.toUtf8());
        f.close();
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(program, {"-d", "-u", "-c", config, "-P", dir.filePath("ser2net.pid")});
        if (!proc.waitForStarted(10000)) {
            error = "ser2net did not start";
            return;
        }
        // Ready once every port listens. On the real clock: the server is another
        // process, whatever time source the test runs under.
        std::vector<uint16_t> all = ports;
        if (raw)
            all.push_back(raw);
        const QByteArray h = host.toLatin1();
        auto ready = [&all, &h] {
            return std::all_of(all.begin(), all.end(),
                               [&h](uint16_t p) { return listensOn(p, h.constData()); });
        };
        const QDeadlineTimer fin(10000);
        while (!ready() && proc.state() == QProcess::Running && !fin.hasExpired())
            QThread::msleep(20);
        if (!ready())
            error = "ser2net does not listen: " + proc.readAll().toStdString();
    }
    ~Ser2net() {
        proc.terminate();
        if (!proc.waitForFinished(10000))
            proc.kill();
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;
    QString name(uint16_t port) const { return QString("rfc2217://127.0.0.1:%1").arg(port); }
};
