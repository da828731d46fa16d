#pragma once
// The standard network serial server run by the tests, and listeners that accept
// nothing, for the ways a remote port cannot be reached.

#include "common/reloj.h"
#include "support/puerto_tcp_libre.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

inline bool acceptsConnections(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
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

// Whether something listens on a TCP port of 127.0.0.1, read from the system's
// table of sockets: no connection is made, so no server opens a unit's terminal
// for it.
inline bool listensOn(uint16_t port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return acceptsConnections(port);
    // "sl local_address rem_address st ...": 0100007F:1F41 ... 0A is 127.0.0.1:8001
    // listening.
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

// The standard network serial server, started on 127.0.0.1 with a configuration of
// its own: one RFC 2217 port in front of each unit's pseudo-terminal (a rack) and,
// for the refusal case, one plain TCP port (no Telnet, so no RFC 2217) in front of
// another.
struct Ser2net {
    QTemporaryDir dir;
    QProcess proc;
    std::vector<uint16_t> ports; // the units' RFC 2217 ports, in the devices' order
    uint16_t rfc2217 = 0;        // the first unit's
    uint16_t raw = 0;            // the plain port's, when one was asked for
    std::string error;

    Ser2net(const QString& program, const QString& device, const QString& rawDevice)
        : Ser2net(program, QStringList{device}, rawDevice) {}

    Ser2net(const QString& program, const QStringList& devices, const QString& rawDevice = {}) {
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
                                   "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%2\n"
                                   "  connector: serialdev,%3,19200n81,local\n"
                                   "  options:\n"
                                   "    kickolduser: true\n"
                                   "    chardelay: false\n")
                        .arg(i + 1)
                        .arg(ports[static_cast<size_t>(i)])
                        .arg(devices[i]);
        if (!rawDevice.isEmpty())
            yaml += QStringLiteral("connection: &plain\n"
                                   "  accepter: tcp,127.0.0.1,%1\n"
                                   "  connector: serialdev,%2,19200n81,local\n")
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
        // Ready once every port listens.
        std::vector<uint16_t> all = ports;
        if (raw)
            all.push_back(raw);
        auto ready = [&all] {
            return std::all_of(all.begin(), all.end(), [](uint16_t p) { return listensOn(p); });
        };
        const Tiempo fin = reloj().now() + ms(10000);
        while (!ready() && proc.state() == QProcess::Running && reloj().now() < fin)
            reloj().sleepFor(ms(20));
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
