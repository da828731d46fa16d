#include "ui/headless/headless.h"

#include "loader/sesion_puerto.h"
#include "ui/comun/informe_json.h"
#include "ui/headless/argumentos.h"
#include "ui/headless/cargador_headless.h"
#include "ui/headless/descriptores.h"
#include "ui/headless/destino_traza.h"
#include "ui/headless/informacion.h"
#include "ui/headless/informe_ejecucion.h"
#include "ui/headless/interrupcion.h"
#include "ui/headless/panel.h"
#include "ui/headless/registro.h"
#include "ui/headless/varias_unidades.h"

#include <QJsonDocument>
#include <QTextStream>

// The front end is in parts: argumentos (the command line), interrupcion (Ctrl+C and
// the other signals), cargador_headless with lineas and ejecucion (one unit's run and
// its lines), panel (several units on a terminal, the summary table), informe and
// informe_json (what a run found out), varias_unidades (several units at once).

using namespace headless;

int runHeadless(const QStringList& args, QTextStream& out, QTextStream& err, bool outIsTerminal) {
    OpcionesHeadless o;
    o.terminal = outIsTerminal;
    return runHeadless(args, out, err, o);
}

int runHeadless(const QStringList& args, QTextStream& realOut, QTextStream& err,
                const OpcionesHeadless& dadas) {
    reiniciar_interrupcion();
    const InicioEjecucion inicio = InicioEjecucion::ahora();
    Argumentos a;
    if (const std::optional<int> fin = leerArgumentos(args, realOut, err, dadas, a)) {
        // Refused by its arguments: with --json the report says so too.
        if (a.json && !a.idError.empty())
            escribirRechazo(realOut, a, inicio,
                            *fin == ExitPortFailed ? "port-error" : "usage-error", *fin, a.idError,
                            a.error);
        return *fin;
    }
    // A usage error found past the arguments (the trace, the --read output).
    auto rechazo = [&](const QString& why) {
        if (a.json)
            escribirRechazo(realOut, a, inicio, "usage-error", ExitUsage, "usage", why);
        return errorUso(err, why);
    };
    OpcionesHeadless opciones = dadas;
    opciones.detalle = a.detalle;
    if (a.info)
        return mostrarInformacion(*a.info, a.json, realOut, err);
    const std::vector<PortArgument>& ports = a.ports;
    // Before anything is opened: the event-loop library ends the whole process when a
    // unit's thread cannot have its wake-up descriptor.
    const size_t ficheros =
        !a.file.empty() + !a.traza.isEmpty() + !a.registro.isEmpty() + a.leer.has_value();
    if (const QString why = motivoDescriptores(ports.size(), ficheros); !why.isEmpty())
        return rechazo(why);
    const bool statusOnly = a.statusOnly;
    const std::string& file = a.file;
    const QString& image = a.image;

    // The trace file is opened (and truncated) only once the firmware file has been
    // checked, and never over one of the run's inputs.
    DestinoTraza traza(a.traza, err);
    if (const QString why = traza.motivoEntrada(file, ports); !why.isEmpty())
        return rechazo(why);
    if (a.leer)
        if (const QString why = motivoSalidaLectura(textoNombre(*a.leer), ports, a.traza);
            !why.isEmpty())
            return rechazo(why);
    if (const QString why = motivoRegistro(a.registro, file, ports, a.traza, a.leer);
        !why.isEmpty())
        return rechazo(why);
    RegistroCargas registro;

    // With --json the object is the only thing on standard output.
    const bool json = a.json;
    if (ports.size() > 1)
        return runVarios(ports, realOut, err, traza, a, inicio, opciones);
    QTextStream& out = json ? err : realOut;
    Compartido compartido;
    HeadlessLoader loader(out, err, nullptr, opciones.terminal && !json, a.traceTime, opciones,
                          compartido);
    loader.ensayo(a.dryRun);
    loader.verificar(a.verify);
    int rc = ExitUsage;
    // The file first: a file that cannot be loaded fails before the port is touched.
    SeleccionFichero selection;
    std::optional<int> refusal;
    if (!statusOnly && !a.leer && !loader.comprobarFichero(file, selection)) {
        rc = loader.falloFichero(ports.front());
    } else if (a.verify && (refusal = loader.comprobarVerificable(ports.front(), selection))) {
        rc = *refusal;
    } else {
        if (const QString why = traza.abrir(); !why.isEmpty())
            return rechazo(why);
        // Opened once the file has been checked, as the trace is, and before the port:
        // a log that cannot be written stops the run before it touches a unit.
        if (!a.registro.isEmpty())
            if (const QString why = registro.abrir(a.registro); !why.isEmpty())
                return rechazo(why);
        if (a.leer)
            if (const QString why = loader.leer(*a.leer, a.rangoDesde, a.rangoLongitud);
                !why.isEmpty())
                return rechazo(why);
        loader.traza(traza.flujo());
        const std::string rutaFichero = loader.informe().fichero; // as the report shows it
        const QJsonObject camposRegistro =
            registro.abierto()
                ? camposLinea(a, inicio, statusOnly || a.leer ? nullptr : &rutaFichero, &selection)
                : QJsonObject();
        Sesiones sesiones;
        rc = loader.runPuerto(sesiones, ports.front(), selection, statusOnly, image);
        if (const QString why = anotarUnidad(registro, camposRegistro, loader.informe());
            !why.isEmpty()) {
            // The unit's line is lost: a line that counts its units by the log must
            // not take the run for a success.
            err << "vtr900prog: " << why << '\n';
            err.flush();
            if (rc == ExitOk)
                rc = ExitFailed;
        }
    }
    if (json) {
        const Informe& i = loader.informe();
        Ejecucion e = ejecucion(a, inicio, rc, {i});
        if (!statusOnly && !a.leer)
            e.fichero = ficheroInforme(i.fichero, file, &selection, image);
        // A file refused before the port was touched is the run's own error.
        if (i.resultado == "file-error") {
            e.idError = i.idMotivo;
            e.error = !i.motivoFallo.empty() ? i.motivoFallo
                      : !i.motivo.empty()    ? i.motivo
                                             : i.texto;
        }
        escribirInforme(realOut, e, {i});
    }
    return rc;
}
