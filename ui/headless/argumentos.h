#pragma once
// The command line of the headless loader: the options, the help, the usage errors,
// the language, and the ports and the file named, all checked before anything is
// opened.

#include "common/textos.h"
#include "comms/supercom.h"
#include "ui/headless/headless.h"

#include "comms/lista_puertos.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QTextStream;

namespace headless {

struct PortArgument {
    int index = 0;           // COMn's n - 1 (0 for a device named)
    std::string name;        // set when the argument names the device itself
    OpcionesPuerto opciones; // what the port needs beyond its name (--ca)
};

// "COMn" for a port chosen by its number, else the name given.
QString textoPuerto(const PortArgument& p);
// A file name given as bytes, as text.
QString textoNombre(const std::string& nombre);
// A usage error of the catalogue of texts in the operator's language, %1.. filled.
QString textoUso(Texto clave, std::initializer_list<QString> valores = {});

// --list-ports --json: {"schema": 1, "ports": [{device, description, manufacturer, vid, pid,
// serial_number, usb}]}, what a port does not tell as null, ids as four hex digits.
QJsonObject puertosJson(const std::vector<PuertoSistema>& puertos);

// A usage error: the reason and a pointer to the help on err; the usage exit status.
int errorUso(QTextStream& err, const QString& why);

// What the arguments ask of a run.
struct Argumentos {
    std::vector<PortArgument> ports; // one unit per port
    std::string file;                // --file as the bytes it was given; "" with --status
    QString image;                   // --image, lower case; "" when not given
    QString traza;                   // --trace; "" when not given
    QString registro;                // --log; "" when not given
    bool statusOnly = false;
    bool json = false;
    bool traceTime = false;
    bool dryRun = false; // --dry-run: stop where the load would start
    Detalle detalle = Detalle::Normal;
    std::optional<std::string> info; // --info FILE, as the bytes it was given
    bool verify = false;             // --verify: compare the unit's bank 1 with --file
    std::optional<std::string> leer; // --read FILE, as the bytes it was given
    uint32_t rangoDesde = 0;         // --range ADDR:LEN, inside the ARM flash
    uint32_t rangoLongitud = 0;
    // What the run is, for its report: "load", "status", "dry-run", "verify", "read".
    // Set, with json, before any usage error, so that a refused run is reported too.
    std::string orden = "load";
    // Why the arguments ended the run, when they did for an error: its stable word
    // ("usage", "no-adapter") and its text.
    std::string idError;
    QString error;
};

// "--range ADDR:LEN": ADDR and LEN in hexadecimal with 0x or in decimal, LEN at
// least 1, the whole range inside the ARM flash. The usage error when it is not.
std::optional<QString> leerRango(const QString& valor, uint32_t& desde, uint32_t& longitud);

// Reads args (program name first) and sets the message language. The exit status
// when the arguments end the run by themselves (--help, --version, --list-ports, a
// usage error, --port auto without a single adapter), having written what they say;
// else nothing, and a filled in.
std::optional<int> leerArgumentos(const QStringList& args, QTextStream& realOut, QTextStream& err,
                                  const OpcionesHeadless& opciones, Argumentos& a);

} // namespace headless
