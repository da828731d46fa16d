// Remote ports over TLS through a real network serial server with a certificate made
// by the test, and the name lookup of remote ports (every address a name has).

#include "support/procesos.h"
#include "support/ser2net.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <netdb.h>

namespace {

QString opensslProgram() {
    return QStandardPaths::findExecutable("openssl");
}

// A self-signed certificate and its key, written into dir; `names` its
// subjectAltName ("DNS:localhost"). Empty on success, else what went wrong.
std::string makeCertificate(const QString& dir, const QString& stem, const QString& names) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(opensslProgram(),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=vtr900-test", "-addext", "subjectAltName=" + names, "-keyout",
             dir + "/" + stem + ".key", "-out", dir + "/" + stem + ".pem"});
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitCode() != 0)
        return "openssl req failed: " + p.readAll().toStdString();
    return {};
}

// Every address the system's resolver gives a name, numeric.
std::vector<std::string> addressesOf(const char* host) {
    std::vector<std::string> r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0)
        return r;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        char n[NI_MAXHOST] = "";
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, n, sizeof(n), nullptr, 0, NI_NUMERICHOST) == 0)
            r.emplace_back(n);
    }
    ::freeaddrinfo(list);
    return r;
}

} // namespace

// One TLS server with a certificate naming localhost only, and one plain RFC 2217
// server: the unit is found over TLS only when the certificate is verified by the
// authority given and names the host as given; every other pairing is refused with
// its reason and the exit code of a port that cannot be opened, before any load.
TEST(RemotePortTls, VerifiedServerOnlyAndEachMismatchRefusedWithItsReason) {
    const QString server = ser2netProgram();
    if (server.isEmpty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    if (opensslProgram().isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The authority file under a name with the connection string's separators, its
    // quote and its escape: it must reach the TLS layer whole.
    const QString caDir = dir.filePath(R"(ca, (test) "1" \x)");
    ASSERT_TRUE(QDir().mkpath(caDir));
    const std::string made = makeCertificate(dir.path(), "server", "DNS:localhost");
    ASSERT_TRUE(made.empty()) << made;
    ASSERT_TRUE(QFile::copy(dir.filePath("server.pem"), caDir + "/ca.pem"));
    const std::string other = makeCertificate(dir.path(), "other", "DNS:localhost");
    ASSERT_TRUE(other.empty()) << other;

    ServedUnit tlsUnit, tlsRaw, plainUnit, plainRaw;
    for (const ServedUnit* u : {&tlsUnit, &tlsRaw, &plainUnit, &plainRaw})
        ASSERT_TRUE(u->ok) << u->error;
    const QString tlsLayers = QString("telnet(rfc2217),ssl(key=%1,cert=%2)")
                                  .arg(dir.filePath("server.key"), dir.filePath("server.pem"));
    Ser2net tls(server, tlsUnit.path(), tlsRaw.path(), tlsLayers);
    ASSERT_TRUE(tls.error.empty()) << tls.error;
    Ser2net plain(server, plainUnit.path(), plainRaw.path());
    ASSERT_TRUE(plain.error.empty()) << plain.error;

    const QString ca = caDir + "/ca.pem";
    struct Case {
        QString port;
        QStringList extra;
        int code;
        const char* said; // the reason on standard error; nullptr: the unit was found
    };
    const QString tlsAt = QString("rfc2217+tls://localhost:%1").arg(tls.rfc2217);
    const Case cases[] = {
        // The reset and the version exchange over TLS.
        {tlsAt, {"--ca", ca}, 0, nullptr},
        // The system's store does not know the test's authority.
        {tlsAt, {}, 3, "the server's certificate is not verified (self-signed certificate)"},
        // An authority that did not sign the server's certificate.
        {tlsAt,
         {"--ca", dir.filePath("other.pem")},
         3,
         "the server's certificate is not verified (self-signed certificate)"},
        // Signed by the authority given, but for localhost, not for this address.
        {QString("rfc2217+tls://127.0.0.1:%1").arg(tls.rfc2217),
         {"--ca", ca},
         3,
         "the server's certificate is not for this host (127.0.0.1)"},
        {tlsAt,
         {"--ca", dir.filePath("missing.pem")},
         3,
         "the certificate authority file cannot be read"},
        // A plain client at the TLS port: no agreement comes back.
        {QString("rfc2217://localhost:%1").arg(tls.rfc2217), {}, 3, "the server refuses RFC 2217"},
        // A TLS client at a plain port: what comes back is no TLS handshake.
        {QString("rfc2217+tls://localhost:%1").arg(plain.rfc2217),
         {"--ca", ca},
         3,
         "the server does not answer in TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.port + " " + c.extra.join(' ')).toStdString());
        const Outcome o =
            runProgram(QStringList{"--port", c.port, "--status", "--lang", "en"} + c.extra, {},
                       {"SSL_CERT_FILE", "SSL_CERT_DIR"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, c.code) << o.out.toStdString() << o.err.toStdString();
        if (c.said) {
            EXPECT_TRUE(("\n" + o.err).contains("\n" + c.port + ": " + c.said))
                << o.err.toStdString();
            EXPECT_FALSE(o.out.contains("VTR-900 found")) << o.out.toStdString();
        } else {
            EXPECT_TRUE(o.out.contains("VTR-900 found")) << o.out.toStdString();
        }
    }
}

// A --ca file that holds no PEM certificate is named as such, before any connection
// (no server listens here): the TLS layer would take it for an empty store and blame
// the server's certificate, with the advice to give the --ca that was given.
TEST(RemotePortTls, ACaFileWithoutAPemCertificateIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty.pem");
    const QString notPem = dir.filePath("not.pem");
    const QString aFolder = dir.filePath("folder.pem");
    const QString truncated = dir.filePath("truncated.pem");
    QFile e(empty), n(notPem), t(truncated);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    ASSERT_TRUE(n.open(QIODevice::WriteOnly) && n.write(contents(SAMPLE)) > 0);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly) &&
                t.write("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n") > 0);
    e.close();
    n.close();
    t.close();
    ASSERT_TRUE(QDir().mkpath(aFolder));
    const QString port = QStringLiteral("rfc2217+tls://127.0.0.1:1");
    for (const QString& ca : {empty, notPem, aFolder, truncated}) {
        SCOPED_TRACE(ca.toStdString());
        const Outcome o = runProgram({"--port", port, "--status", "--lang", "en", "--ca", ca}, {},
                                     {"SSL_CERT_FILE", "SSL_CERT_DIR"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, 3) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(port +
                                   ": the certificate authority file cannot be read as PEM (" + ca +
                                   "); --ca needs a PEM file"))
            << o.err.toStdString();
        EXPECT_FALSE(o.err.contains("give the authority that signed")) << o.err.toStdString();
    }
}

// The simulated unit as a TLS server of its own, with a certificate the test makes
// for its address: found through it with that certificate's authority, refused
// without it.
TEST(RemotePortTls, CompanionServesOverTlsToAVerifiedClientOnly) {
    if (opensslProgram().isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string made = makeCertificate(dir.path(), "unit", "IP:127.0.0.1");
    ASSERT_TRUE(made.empty()) << made;
    QProcess sim;
    sim.start(BIN + "/vtr900sim", {"--rfc2217", "0", "--tls-cert", dir.filePath("unit.pem"),
                                   "--tls-key", dir.filePath("unit.key"), "arm"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString port = readUntil(sim, "\n").trimmed();
    ASSERT_TRUE(port.startsWith("rfc2217+tls://127.0.0.1:")) << port.toStdString();

    const struct {
        QStringList extra;
        int code;
    } cases[] = {{{"--ca", dir.filePath("unit.pem")}, 0}, {{}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        const Outcome o =
            runProgram(QStringList{"--port", port, "--status", "--lang", "en"} + c.extra, {},
                       {"SSL_CERT_FILE", "SSL_CERT_DIR"});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.code, c.code) << o.out.toStdString() << o.err.toStdString();
        EXPECT_EQ(o.out.contains("VTR-900 found"), c.code == 0) << o.out.toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(o.err.startsWith("Error: Port --> " + port + "\n" + port +
                                         ": the server's certificate is not verified"))
                << o.err.toStdString();
        }
    }
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(10000));
}

// A name with several addresses is tried at each of them: a server listening on
// the IPv6 loopback only is reached through localhost, whichever address the
// system lists first.
TEST(RemotePortLookup, LocalhostReachesAServerOnTheIpv6LoopbackOnly) {
    const QString server = ser2netProgram();
    if (server.isEmpty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    const std::vector<std::string> local = addressesOf("localhost");
    if (std::find(local.begin(), local.end(), "::1") == local.end())
        GTEST_SKIP() << "localhost has no IPv6 address on this machine";
    ServedUnit unit, raw;
    ASSERT_TRUE(unit.ok && raw.ok) << unit.error << raw.error;
    Ser2net s(server, unit.path(), raw.path(), QStringLiteral("telnet(rfc2217)"),
              QStringLiteral("::1"));
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_FALSE(acceptsConnections(s.rfc2217, "127.0.0.1"));
    const QString port = QString("rfc2217://localhost:%1").arg(s.rfc2217);
    const Outcome o = runProgram({"--port", port, "--status", "--lang", "en"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("VTR-900 found")) << o.out.toStdString();
}

#endif
