#pragma once
// The loader without its window, for scripts, production lines and machines with no
// display: the same port selection, worker, procedures and file logic as the window,
// driven by command-line arguments.
//
//   vtr900prog --port PORT --file FILE [--image classa|i2c] [--json] [--lang fr|es|en|it]
//              [--trace FILE] [--trace-time] [--ca FILE]
//   vtr900prog --port PORT --status [...]
//   vtr900prog --port P1 --port P2 ... | --ports P1,P2,... | --port auto-all
//              (--file FILE | --status) [...]
//   vtr900prog --list-ports | --help | --version
//
// Arguments and the file are checked before the port is touched. Status-line texts,
// the unit's version, the CRC and the result go to out, one per line, the result
// last (to err with --json, which writes one JSON object to out at the end). On a
// terminal each transfer phase is one line updated in place, with a summary per
// phase at the end; piped, a progress line at each 10 %. Errors go to err.
//
// Several ports load several units at once: the file is checked once, then each
// unit runs on a thread and a port session of its own. On a
// terminal each unit has one line redrawn in place; piped, each unit's lines carry
// its port. A summary table ends the run; 0 only when every unit ended OK. With
// --json, the one report (informe_json.h) holds an object per unit.

#include "comms/lista_puertos.h"
#include "ui/comun/informe.h" // the exit statuses

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTextStream;

// How much a run says: the result line and errors only (--quiet), what it says
// by default, or also the notes and reasons the loader traces as they happen
// (--verbose).
enum class Detalle { Silencio, Normal, Detallado };

struct OpcionesHeadless {
    bool terminal = false;             // out is a terminal: progress lines are updated in place
    bool color = false;                // the result line in colour (a terminal, and NO_COLOR unset)
    Detalle detalle = Detalle::Normal; // set from --quiet / --verbose
    // The system's serial ports, for --list-ports and --port auto (the real ones when
    // empty).
    std::function<std::vector<PuertoSistema>()> puertos;
    // Called with every status text as it is reported, on the thread that reports it
    // (tests interrupt a load in a chosen phase from here); with several units, from
    // several threads at once.
    std::function<void(const std::string&)> alEstado;
    // The arguments as the bytes the system gave them (program name first), when the
    // caller has them: a file name that is not valid UTF-8 is opened by these bytes.
    std::vector<std::string> argumentosCrudos;
    // The locale whose language the messages take without --lang (the system's when
    // unset; tests give one).
    std::optional<QLocale> locale;
};

// args as QCoreApplication::arguments() gives them (program name first). Needs a
// QCoreApplication. Leaves no worker running and no port open when it returns.
int runHeadless(const QStringList& args, QTextStream& out, QTextStream& err,
                const OpcionesHeadless& opciones);
int runHeadless(const QStringList& args, QTextStream& out, QTextStream& err,
                bool outIsTerminal = false);

// What Ctrl+C does, called from a thread: the run in progress stops at its next safe
// point, every unit's load of it (the signal handler only raises the flag; each
// unit's thread passes it on to its worker).
void interrumpir_headless();
// Installs the handler of Ctrl+C, SIGTERM and SIGHUP: the first interrupts the run (exit
// 128 + its number once the unit is reset and the port released), a second Ctrl+C or
// SIGTERM ends the process at once (128 + its number), removing the port's lock file
// if the run holds one; a repeated hang-up changes nothing. SIGPIPE is ignored: a
// reader that went away must not end a load.
void instalar_manejador_interrupcion();
