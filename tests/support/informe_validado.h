#pragma once
// Every --json report a test gets is checked against docs/report-schema.json with an
// independent validator (Python's jsonschema), so that a field renamed, missing or
// with a word outside its vocabulary fails whichever test produced it.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Under ThreadSanitizer the validator is not started: a child process started between
// runs of the loader's threads leaves the sanitizer's record of those threads wrong,
// and it then reports races between threads that have ended and memory that has been
// reused. The plain and AddressSanitizer passes validate every report.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool VALIDADOR_INFORMES = false;
#else
inline constexpr bool VALIDADOR_INFORMES = true;
#endif

// The schema's violations in `texto` (one report per line; with `definicion`, one
// object of that definition of the schema per line, e.g. "logLine"), as the validator
// tells them; "" when every one is valid. A validator that cannot run is a violation.
inline QString erroresInforme(const QByteArray& texto, const QString& definicion = {}) {
    if (!VALIDADOR_INFORMES)
        return {};
    QProcess p;
    QStringList args{QStringLiteral(VTR_SOURCE_DIR "/tests/support/validate_report.py")};
    if (!definicion.isEmpty())
        args << QStringLiteral("--def") << definicion;
    args << QStringLiteral(VTR_SOURCE_DIR "/docs/report-schema.json");
    p.start(QStringLiteral("python3"), args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("python3 did not start");
    p.write(texto);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return QStringLiteral("the validator did not end");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("exit %1: ").arg(p.exitCode()) +
               QString::fromUtf8(p.readAllStandardError());
    return {};
}

// The one report `texto` holds (a run's standard output, a saved NAME.json), parsed
// and checked against the schema; a failure of either is the test's.
inline QJsonObject informeJsonValidado(const QString& texto) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << texto.toStdString();
    EXPECT_TRUE(d.isObject()) << texto.toStdString();
    EXPECT_EQ(erroresInforme(texto.toUtf8()), QString()) << texto.toStdString();
    return d.object();
}
