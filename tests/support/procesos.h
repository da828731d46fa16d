#pragma once
// The built programs run as processes by the tests: the loader to its end with what
// it printed, and a simulated unit served on a pseudo-terminal of its own.

#include "common/intel_hex.h"
#include "comms/motivo_apertura.h"
#include "sim/pty_bridge.h"
#include "sim/unidad_simulada.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

inline const QString BIN = QStringLiteral(VTR_BINARY_DIR);
inline const QString SAMPLE = QStringLiteral(VTR_SOURCE_DIR "/samples/vtr900_arm_0412.hex");

// The bank-1 bytes an image asks for: data under the given upper address (0x0800
// for the ARM controller's flash, 0x0000 for the XA's), read here independently of
// the loader.
inline std::map<uint32_t, uint8_t> bank1Of(const QByteArray& file, uint32_t bank) {
    std::map<uint32_t, uint8_t> m;
    uint32_t upper = 0;
    for (QByteArray line : file.split('\n')) {
        const auto r = intel_hex::leer_registro(line.trimmed().toStdString());
        if (!r)
            continue;
        if (r->tipo == intel_hex::LINEAL_EXTENDIDA)
            upper = static_cast<uint32_t>(r->datos[0] << 8 | r->datos[1]);
        if (r->tipo == intel_hex::DATOS && upper == bank)
            for (size_t i = 0; i < r->datos.size(); ++i)
                m[upper << 16 | (r->offset + i)] = r->datos[i];
    }
    return m;
}

// The ARM controller's flash contents an image asks for.
inline std::map<uint32_t, uint8_t> flashOf(const QByteArray& file) {
    return bank1Of(file, 0x0800);
}

inline size_t bytesHeld(const std::map<uint32_t, uint8_t>& image,
                        const std::map<uint32_t, uint8_t>& mem) {
    size_t same = 0;
    for (const auto& [a, v] : image) {
        const auto it = mem.find(a);
        same += it != mem.end() && it->second == v;
    }
    return same;
}

struct Outcome {
    bool finished = false;
    int code = -1;
    QString out, err;
};

// Runs the built program with the given environment changes to its end.
inline Outcome runProgram(const QStringList& args, const std::map<QString, QString>& set = {},
                          const QStringList& unset = {},
                          const QString& program = BIN + "/vtr900prog", QStringList prefix = {},
                          int timeoutMs = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : set)
        env.insert(k, v);
    for (const QString& k : unset)
        env.remove(k);
    p.setProcessEnvironment(env);
    if (prefix.isEmpty()) {
        p.start(program, args);
    } else {
        const QString first = prefix.takeFirst();
        p.start(first, prefix + QStringList{program} + args);
    }
    Outcome o;
    o.finished = p.waitForStarted(10000) && p.waitForFinished(timeoutMs);
    if (!o.finished)
        p.kill();
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// The prefix runProgram puts before the program so that it runs as an unprivileged
// user: none when this process is not root; nothing when it is root without setpriv.
inline std::optional<QStringList> sinPrivilegios() {
    if (::geteuid() != 0)
        return QStringList{};
    if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        return std::nullopt;
    return QStringList{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

inline QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A production log that already holds a line from an earlier run: a log must be
// appended to, never truncated. The line, as the file holds it.
inline QByteArray logConLineaAnterior(const QString& path) {
    const QByteArray linea = "{\"earlier\":true}";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(linea + '\n') == linea.size() + 1);
    return linea;
}

// A file's lines, without the empty one after the last line end.
inline QList<QByteArray> lineasDe(const QString& path) {
    QList<QByteArray> l = contents(path).split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// Runs the built loader once per argument list, all at once, each to its end.
inline std::vector<Outcome> runAtOnce(const std::vector<QStringList>& runs,
                                      int timeoutMs = 240000) {
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const QStringList& args : runs) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(BIN + "/vtr900prog", args);
    }
    std::vector<Outcome> outcomes;
    for (auto& p : procs) {
        Outcome o;
        o.finished = p->waitForStarted(10000) && p->waitForFinished(timeoutMs);
        if (!o.finished)
            p->kill();
        o.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        o.out = QString::fromUtf8(p->readAllStandardOutput());
        o.err = QString::fromUtf8(p->readAllStandardError());
        outcomes.push_back(o);
    }
    return outcomes;
}

// Two records of bytes are the same; else where they part, and what each holds there.
inline ::testing::AssertionResult sameBytes(const std::vector<uint8_t>& a,
                                            const std::vector<uint8_t>& b) {
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    auto around = [i](const std::vector<uint8_t>& v) {
        QByteArray part;
        for (size_t k = i; k < v.size() && k < i + 16; ++k)
            part.append(static_cast<char>(v[k]));
        return part.toHex(' ').toStdString();
    };
    return ::testing::AssertionFailure()
           << a.size() << " bytes against " << b.size() << ", first difference at byte " << i
           << ": [" << around(a) << "] against [" << around(b) << "]";
}

// The unit, once no longer served, ended the load of `file` holding exactly its
// image. A unit image: bank 1 in the controller's memory, bank 2 completed under the
// file's identification. A module image: the unit's software took exactly its
// data, with the right CRC: a binary one, every byte after the four header
// lines; an Intel HEX one, every line of the file, header included, without
// line ends.
inline ::testing::AssertionResult unidadTieneImagen(SimUnit& unit, const QString& file) {
    const QByteArray text = contents(file);
    if (text.isEmpty())
        return ::testing::AssertionFailure() << "cannot read " << file.toStdString();
    const auto r = unit.software().records();
    const QList<QByteArray> header = text.split('\n').mid(0, 4);
    const QByteArray first = header.value(0).trimmed();
    if (first.startsWith("FIRMXYZ")) {
        QByteArray data;
        if (header.value(3).trimmed() == "BIN") {
            int at = 0;
            for (int i = 0; i < 4; ++i)
                at = text.indexOf('\n', at) + 1;
            data = text.mid(at);
        } else {
            for (const QByteArray& line : text.split('\n'))
                data += QByteArray(line).replace('\r', "");
        }
        const std::vector<uint8_t> image(data.begin(), data.end());
        if (!r.completed || r.data != image)
            return ::testing::AssertionFailure()
                   << "transfer completed " << r.completed << ", " << r.data.size()
                   << " bytes taken against the image's " << image.size()
                   << (r.data.size() == image.size() ? " (bytes differ)" : "");
        return ::testing::AssertionSuccess();
    }
    if (!r.completed || r.identification != first.toStdString())
        return ::testing::AssertionFailure()
               << "bank 2 not completed, or identification '" << r.identification << "'";
    const bool xa = unit.controller() == SimUnit::Controller::XA;
    const auto image = bank1Of(text, xa ? 0x0000 : 0x0800);
    const auto memory = xa ? unit.xaLoader().memory() : unit.armBootloader().memory();
    const size_t held = bytesHeld(image, memory);
    if (image.empty() || held != image.size())
        return ::testing::AssertionFailure()
               << held << " of the image's " << image.size() << " bytes in memory";
    return ::testing::AssertionSuccess();
}

// A simulated unit ("arm" or "xa") served on a pseudo-terminal of its own while the
// test runs. The terminal keeps every byte the program wrote to it, so that two
// paths to the unit can be compared byte for byte.
struct ServedUnit {
    std::shared_ptr<SimUnit> unit;
    PtyBridge bridge;
    std::thread serving;
    std::string error;
    bool ok = false;

    // pacing: the terminal carries bytes at the unit's line rate, so that a load
    // takes the time it would over a wire (see PtyBridge::setPacing).
    explicit ServedUnit(const std::string& kind = "arm", bool pacing = false)
        : unit(crear_unidad_simulada(kind)), bridge(*unit) {
        bridge.setKeepReceived(true);
        bridge.setPacing(pacing);
        ok = bridge.open(error);
        if (ok)
            serving = std::thread([this] { bridge.run(); });
    }
    ~ServedUnit() { stop(); }
    ServedUnit(const ServedUnit&) = delete;
    ServedUnit& operator=(const ServedUnit&) = delete;
    // Stops serving: the unit may be read from the test's thread afterwards.
    void stop() {
        if (serving.joinable()) {
            bridge.stop();
            serving.join();
        }
    }
    QString path() const { return QString::fromStdString(bridge.slavePath()); }
    QString lock() const { return QString::fromStdString(ruta_bloqueo_puerto(bridge.slavePath())); }
    // After stop(): the unit ended the load of `file` holding exactly its image (see
    // unidadTieneImagen).
    ::testing::AssertionResult holdsTheImage(const QString& file) const {
        return unidadTieneImagen(*unit, file);
    }
    ::testing::AssertionResult holdsTheSample() const { return holdsTheImage(SAMPLE); }
};

// Reads a running program's standard output until it holds `text` or the program ends.
inline QString readUntil(QProcess& p, const QString& text) {
    QString out;
    while (!out.contains(text) && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    return out + QString::fromUtf8(p.readAllStandardOutput());
}
