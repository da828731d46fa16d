#pragma once
// The JSON report of a run (schema 1, docs/report-schema.json): one object with the
// run's fields, a summary and an object per unit, as the headless --json writes it
// and the window's Units page saves it. The parts are rendered apart, free of any
// output, so that a per-unit log line can join a unit's object to the run's fields.

#include "ui/comun/informe.h"

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace informe {

// The version of the report's shape: a consumer refuses one it does not know.
constexpr int ESQUEMA_INFORME = 1;

// The firmware file of a run, as the report names it.
struct FicheroInforme {
    std::string ruta;
    std::optional<int64_t> tamano; // unknown when the file cannot be read
    std::string sha256;            // "" when unknown
    std::string identificacion;
    std::string imagen; // the joint file's image chosen: "classa", "i2c"; "" otherwise
};

// What the run as a whole was and came to.
struct Ejecucion {
    std::string orden; // "load", "status", "dry-run", "verify", "read"
    std::optional<FicheroInforme> fichero;
    std::string resultado; // resultadoEjecucion, or "usage-error" / "file-error"
    int salida = ExitOk;
    int64_t inicioUtcMs = 0;
    double segundos = 0.0;
    // A run refused before any unit (bad arguments, a file that cannot be loaded):
    // the stable word and the text of why; "" otherwise.
    std::string idError, error;
};

// "2026-12-13T19:55:02.125Z"
QString textoInstante(int64_t utcMs);

// The run's result word: "ok" when every unit ended with exit status 0, else the
// first unit's that did not.
std::string resultadoEjecucion(const std::vector<Informe>& unidades);

// One unit's object.
QJsonObject informeJson(const Informe& i);
// The run's own fields: schema, program, command, file, result, exit_code, started,
// ended, duration, and error when it was refused.
QJsonObject camposEjecucion(const Ejecucion& e);
// The whole report: the run's fields, the summary and the units.
QJsonObject informeEjecucionJson(const Ejecucion& e, const std::vector<Informe>& unidades);

} // namespace informe
