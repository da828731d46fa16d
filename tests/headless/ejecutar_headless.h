#pragma once
// Runs the headless front end as the program's main does, with what it prints
// captured; afterwards nothing of the run (a worker, a port) may be left behind for
// the next one.

#include "common/global.h"
#include "sim/puerto_simulado.h"
#include "tests/support/informe_validado.h"
#include "ui/headless/headless.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>

inline int ejecutar_headless(QStringList args, const OpcionesHeadless& opciones, QString& outText,
                             QString& errText) {
    outText.clear();
    errText.clear();
    QTextStream out(&outText);
    QTextStream err(&errText);
    args.prepend(QStringLiteral("vtr900prog"));
    const int antes = puertos_simulados_vivos();
    const int rc = runHeadless(args, out, err, opciones);
    out.flush();
    err.flush();
    // The run's sessions went with it: every link object it opened on a simulated
    // port was released.
    EXPECT_EQ(puertos_simulados_vivos(), antes);
    // Every run's report, whatever the test looks at in it, keeps to the schema.
    // --list-ports and --info have objects of their own, --help and --version none.
    const bool informe =
        args.contains(QStringLiteral("--json")) && !args.contains(QStringLiteral("--list-ports")) &&
        !args.contains(QStringLiteral("--info")) && !args.contains(QStringLiteral("--help")) &&
        !args.contains(QStringLiteral("--version"));
    if (informe) {
        EXPECT_EQ(erroresInforme(outText.toUtf8()), QString())
            << args.join(QLatin1Char(' ')).toStdString() << "\n"
            << outText.toStdString();
    }
    return rc;
}
