#pragma once
// Runs the headless front end as the program's main does, with what it prints
// captured; afterwards nothing of the run (a worker, a port) may be left behind for
// the next one.

#include "common/global.h"
#include "sim/puerto_simulado.h"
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
    return rc;
}
