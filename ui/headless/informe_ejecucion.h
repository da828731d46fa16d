#pragma once
// The run's report with --json: the run's fields (what was asked, the file, when)
// gathered as the run goes, and the one object written at its end.

#include "common/reloj.h"
#include "files/seleccion_fichero.h"
#include "ui/comun/informe_json.h"
#include "ui/headless/argumentos.h"

#include <cstdint>
#include <string>
#include <vector>

class QTextStream;

namespace headless {

// The start of a run: the wall clock once, and the same moment on the time source
// the run's length is measured on.
struct InicioEjecucion {
    int64_t utcMs = 0;
    Tiempo tiempo{};
    static InicioEjecucion ahora();
};

// The firmware file as the report names it: the path shown, its size and SHA-256
// (read from `ruta`, the bytes given; unknown when it cannot be read), the
// identification line and the joint file's image chosen.
informe::FicheroInforme ficheroInforme(const std::string& mostrada, const std::string& ruta,
                                       const SeleccionFichero* seleccion, const QString& imagen);

// The run's fields for the arguments read, the file and the units' end.
informe::Ejecucion ejecucion(const Argumentos& a, const InicioEjecucion& inicio, int salida,
                             const std::vector<informe::Informe>& unidades);

// The run's fields of a --log line, known before any unit runs: what was asked, when,
// and the file (`mostrada`: the path as the report shows it; nullptr without a file).
// A unit's own result, exit status and times take the place of the run's.
QJsonObject camposLinea(const Argumentos& a, const InicioEjecucion& inicio,
                        const std::string* mostrada, const SeleccionFichero* seleccion);

// Writes the report on out, one line.
void escribirInforme(QTextStream& out, const informe::Ejecucion& e,
                     const std::vector<informe::Informe>& unidades);

// A run the arguments or its file refused before any unit ran: the report with
// result (usage-error, file-error, port-error), the exit status, and why.
void escribirRechazo(QTextStream& out, const Argumentos& a, const InicioEjecucion& inicio,
                     const std::string& resultado, int salida, const std::string& idError,
                     const QString& error);

} // namespace headless
