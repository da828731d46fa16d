#pragma once
// What one unit's load found out, and the texts of its columns: the headless
// loader's summary and --json, and the window's Units page, report from the same
// record with the same renderer (informe_json.h), so that the two never drift.

#include "common/reloj.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What a unit's load ended with, as the headless loader's exit status: the report
// of several units carries it per unit ("exit_code").
enum HeadlessExit {
    ExitOk = 0,         // "OK: Update completed", or --status found the unit
    ExitFailed = 1,     // the load failed or the unit is full; --status found no unit
    ExitUsage = 2,      // bad arguments, file errors, a file for the other controller
    ExitPortFailed = 3, // the port cannot be opened, or --port auto found no single adapter
    // Ctrl+C: stopped at a safe point, unit reset, port released. Stopped the same way
    // by a signal, the exit status is 128 + its number: 143 SIGTERM, 129 SIGHUP.
    ExitInterrupted = 130,
};

namespace informe {

// The controller a unit image is written through; "" for files that suit either.
std::string controladorFichero(const std::string& tipoFichero);
// The controller of the unit found; "" when none was.
std::string controladorUnidad(const std::string& tipoVtr);
// The unit's column of the panel and the summary: its controller, or "-".
QString textoTipo(const std::string& tipoVtr);
// "m:ss"
QString textoSegundos(double s);
// "2.1 kB/s", "950 B/s"
QString textoRitmo(double bytesPorSegundo);

// One transfer phase of a load: what it was called on the status line, how far it
// got, and when it ran on the time source.
struct Fase {
    std::string id; // the step's id (id_fase), the same in every language; "" if none
    std::string nombre;
    int porcentaje = 0;
    int porcentajeInicial = 0;
    int64_t bytes = -1, total = 0; // -1: not known; 0 total: the worker did not tell it
    Tiempo inicio{}, fin{};
    // The first progress: rate and time left are measured from it, so that the
    // phase's setup (a loader's entry, an erase) does not count as transfer.
    Tiempo primerAvance{};
    int64_t bytesPrimerAvance = 0;
    double fraccionPrimerAvance = 0.0;
    double segundos() const { return std::chrono::duration<double>(fin - inicio).count(); }
    // How much of this phase is done, 0..1: by its amounts when the worker tells them,
    // else by the load's percentage from where the phase began (which may count
    // several phases together).
    double fraccionHecha() const {
        if (total > 0 && bytes >= 0)
            return static_cast<double>(bytes) / static_cast<double>(total);
        if (porcentajeInicial >= 100)
            return 1.0;
        return static_cast<double>(porcentaje - porcentajeInicial) / (100 - porcentajeInicial);
    }
    int porcentajeFase() const {
        return total > 0 ? static_cast<int>(fraccionHecha() * 100.0 + 0.5) : porcentaje;
    }
};

// Everything a run found out, for the end summary and --json.
struct Informe {
    std::string puerto;
    std::string dispositivo; // the device the port resolved to (a sim: name, an address)
    std::string fichero;
    std::string identificacion;
    std::string tipoUnidad;
    std::string versionAntes, versionDespues;
    std::string crc;
    std::string nota; // the worker's note beside the result (the versions that differ)
    int entrada = -1; // message-table entry of the result, -1 when none was shown
    std::string texto;
    std::string resultado;
    int salida = ExitOk;
    std::vector<Fase> fases;
    double segundos = 0.0; // from the start of the unit's run to its end, on the time source
    std::string motivo;    // the first error told about this unit, for the summary table
    // Why a load failed: the step's id (id_fase) and the reason; "" when it did not.
    std::string faseFallida, motivoFallo;
    // --verify: the first address whose byte differs ("0x08000123"); "" when none did.
    std::string direccion;
    // The stable word of why the unit failed (Motivo::id, or the front end's own for a
    // port, a file or a unit it refused); "" when it did not fail.
    std::string idMotivo;
    // When the unit's run began: the wall clock (milliseconds since the epoch, UTC)
    // and the same moment on the time source, from which the phases' and the end's
    // moments are counted, so that a simulated run reports consistent times.
    int64_t inicioUtcMs = 0;
    Tiempo inicioTiempo{};
};

// The size and SHA-256 (lower-case hexadecimal) of the file at ruta (its bytes), as
// --info and the report name a firmware file; false, both untouched, when it cannot
// be read.
bool huellaFichero(const std::string& ruta, qint64& tamano, QString& sha256);

// What the operator reads for a result word ("failed", "would-load", ...) in a language
// column; a word without a text of its own is shown as it is. --json keeps the word.
std::string textoPalabraResultado(const std::string& palabra, int idioma);
// The result column of the summary: what became of the unit, and why when it failed,
// in a language column.
std::string textoResultado(const Informe& i, int idioma);

} // namespace informe
