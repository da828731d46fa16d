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
#include <thread>

inline const QString BIN = QStringLiteral(VTR_BINARY_DIR);
inline const QString SAMPLE = QStringLiteral(VTR_SOURCE_DIR "/samples/vtr900_arm_0412.hex");

// The ARM controller's flash contents an image asks for (data under upper address
// 0x0800), read here independently of the loader.
inline std::map<uint32_t, uint8_t> flashOf(const QByteArray& file) {
    std::map<uint32_t, uint8_t> m;
    uint32_t upper = 0;
    for (QByteArray line : file.split('\n')) {
        const auto r = intel_hex::leer_registro(line.trimmed().toStdString());
        if (!r)
            continue;
        if (r->tipo == intel_hex::LINEAL_EXTENDIDA)
            upper = static_cast<uint32_t>(r->datos[0] << 8 | r->datos[1]);
        if (r->tipo == intel_hex::DATOS && upper == 0x0800)
            for (size_t i = 0; i < r->datos.size(); ++i)
                m[upper << 16 | (r->offset + i)] = r->datos[i];
    }
    return m;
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

// A simulated ARM unit served on a pseudo-terminal of its own while the test runs.
struct ServedUnit {
    std::shared_ptr<SimUnit> unit = crear_unidad_simulada("arm");
    PtyBridge bridge{*unit};
    std::thread serving;
    std::string error;
    bool ok = false;

    ServedUnit() {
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
    // After stop(): the unit ended the load with exactly the sample's image.
    ::testing::AssertionResult holdsTheSample() const {
        const auto r = unit->software().records();
        if (!r.completed || r.identification != "FIRMVTR-900_0412")
            return ::testing::AssertionFailure()
                   << "bank 2 not completed, or identification '" << r.identification << "'";
        QFile f(SAMPLE);
        if (!f.open(QIODevice::ReadOnly))
            return ::testing::AssertionFailure() << "cannot read the sample";
        const auto image = flashOf(f.readAll());
        const size_t held = bytesHeld(image, unit->armBootloader().memory());
        if (image.empty() || held != image.size())
            return ::testing::AssertionFailure()
                   << held << " of the image's " << image.size() << " bytes in flash";
        return ::testing::AssertionSuccess();
    }
};

inline QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a running program's standard output until it holds `text` or the program ends.
inline QString readUntil(QProcess& p, const QString& text) {
    QString out;
    while (!out.contains(text) && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    return out + QString::fromUtf8(p.readAllStandardOutput());
}
