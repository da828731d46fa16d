#pragma once
// Several units at once (several --port, --ports, --port auto-all).

#include "ui/headless/argumentos.h"
#include "ui/headless/destino_traza.h"
#include "ui/headless/headless.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

class QTextStream;

namespace headless {

// Several units at once: the file checked once, then one worker per port, each
// unit's run on a thread of its own; the summary table at the end. 0 only when
// every unit ended OK (or was found, with --status).
int runVarios(const std::vector<PortArgument>& ports, QTextStream& realOut, QTextStream& err,
              DestinoTraza& traza, bool json, bool traceTime, bool statusOnly,
              const std::string& file, const QString& image, const OpcionesHeadless& opciones,
              bool ensayo = false, const QString& registro = {}, const QJsonObject& ejecucion = {});

} // namespace headless
