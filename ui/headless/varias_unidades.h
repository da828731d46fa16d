#pragma once
// Several units at once (several --port, --ports, --port auto-all).

#include "ui/headless/argumentos.h"
#include "ui/headless/destino_traza.h"
#include "ui/headless/headless.h"
#include "ui/headless/informe_ejecucion.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

class QTextStream;

namespace headless {

// Several units at once: the file checked once, then one worker per port, each
// unit's run on a thread of its own; the summary table at the end. 0 only when
// every unit ended OK (or was found, with --status). With --json, the run's report
// (started at `inicio`) on realOut at the end.
int runVarios(const std::vector<PortArgument>& ports, QTextStream& realOut, QTextStream& err,
              DestinoTraza& traza, const Argumentos& a, const InicioEjecucion& inicio,
              const OpcionesHeadless& opciones);

} // namespace headless
