#include "ui/headless/varias_unidades.h"

#include "common/global_com.h"
#include "loader/sesion_puerto.h"
#include "ui/comun/informe_json.h"
#include "ui/headless/cargador_headless.h"
#include "ui/headless/interrupcion.h"
#include "ui/headless/panel.h"
#include "ui/headless/registro.h"

#include <QJsonDocument>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <memory>

namespace headless {

int runVarios(const std::vector<PortArgument>& ports, QTextStream& realOut, QTextStream& err,
              DestinoTraza& traza, const Argumentos& a, const InicioEjecucion& inicio,
              const OpcionesHeadless& opciones) {
    const bool json = a.json;
    const bool traceTime = a.traceTime;
    const bool statusOnly = a.statusOnly;
    const bool ensayo = a.dryRun;
    const std::string& file = a.file;
    const QString& image = a.image;
    QTextStream& out = json ? err : realOut;
    Compartido compartido;
    compartido.panel = opciones.terminal && !json && opciones.detalle != Detalle::Silencio;
    compartido.lineas.resize(ports.size());
    std::vector<std::unique_ptr<HeadlessLoader>> loaders;
    int ancho = 0;
    for (const PortArgument& p : ports)
        ancho = std::max(ancho, static_cast<int>(textoPuerto(p).size()) + 2);
    for (size_t i = 0; i < ports.size(); ++i) {
        loaders.push_back(std::make_unique<HeadlessLoader>(
            out, err, nullptr, opciones.terminal && !json, traceTime, opciones, compartido,
            static_cast<int>(i), textoPuerto(ports[i])));
        loaders.back()->anchoPuerto(ancho);
        loaders.back()->ensayo(ensayo);
    }

    std::vector<Informe> informes;
    // The file once, before any port is touched: its errors say it once, unprefixed.
    SeleccionFichero selection;
    std::string rutaFichero;           // as the report shows it
    std::string idFallo, falloFichero; // why the file cannot be loaded
    auto resultado = [&](int rc) {
        if (json) {
            Ejecucion e = ejecucion(a, inicio, rc, informes);
            if (!statusOnly)
                e.fichero = ficheroInforme(rutaFichero, file, &selection, image);
            if (!idFallo.empty()) {
                e.idError = idFallo;
                e.error = falloFichero;
            }
            escribirInforme(realOut, e, informes);
        }
        return rc;
    };

    if (!statusOnly) {
        Compartido solo;
        HeadlessLoader fichero(out, err, nullptr, false, traceTime, opciones, solo);
        const bool bien = fichero.comprobarFichero(file, selection);
        rutaFichero = fichero.informe().fichero;
        if (!bien) {
            idFallo =
                fichero.informe().idMotivo.empty() ? "file-invalid" : fichero.informe().idMotivo;
            falloFichero = !fichero.informe().motivoFallo.empty() ? fichero.informe().motivoFallo
                                                                  : fichero.informe().motivo;
            for (const PortArgument& p : ports) {
                Informe i = fichero.informe();
                i.puerto = textoPuerto(p).toStdString();
                i.salida = ExitUsage;
                i.resultado = "file-error";
                i.idMotivo = idFallo;
                informes.push_back(i);
            }
            return resultado(ExitUsage);
        }
    }
    if (const QString why = traza.abrir(); !why.isEmpty()) {
        if (json)
            escribirRechazo(realOut, a, inicio, "usage-error", ExitUsage, "usage", why);
        return errorUso(err, why);
    }
    RegistroCargas registro;
    if (!a.registro.isEmpty())
        if (const QString why = registro.abrir(a.registro); !why.isEmpty()) {
            if (json)
                escribirRechazo(realOut, a, inicio, "usage-error", ExitUsage, "usage", why);
            return errorUso(err, why);
        }
    const QJsonObject camposRegistro =
        registro.abierto() ? camposLinea(a, inicio, statusOnly ? nullptr : &rutaFichero, &selection)
                           : QJsonObject();
    std::vector<QString> fallosRegistro(ports.size()); // each written by its unit's thread
    for (auto& l : loaders)
        l->traza(traza.flujo());

    // A session per unit, each released by its unit's run.
    Sesiones sesiones;
    {
        // Each unit's run on a thread Qt knows: its port is opened there, and the
        // serial library's notifiers need a thread with Qt's event machinery (on a
        // bare std::thread they fail, with a warning on standard error).
        std::vector<std::unique_ptr<QThread>> hilos;
        hilos.reserve(ports.size());
        for (size_t i = 0; i < ports.size(); ++i) {
            hilos.emplace_back(QThread::create([&, i] {
                HeadlessLoader& l = *loaders[i];
                if (!statusOnly) {
                    l.informe().fichero = rutaFichero;
                    l.informe().identificacion = selection.id;
                }
                l.runPuerto(sesiones, ports[i], selection, statusOnly, image);
                // Each unit's line as soon as it ends, not at the end of the rack: a
                // crash or a power cut during the next unit keeps it.
                fallosRegistro[i] = anotarUnidad(registro, camposRegistro, l.informe());
            }));
            hilos.back()->start();
        }
        for (const auto& h : hilos)
            h->wait();
    }
    // Whatever a unit's run left (none normally).
    sesiones.liberar();

    bool todos = true;
    for (auto& l : loaders) {
        informes.push_back(l->informe());
        todos = todos && informes.back().salida == ExitOk;
    }
    {
        std::lock_guard<std::mutex> lock(compartido.m);
        for (const QString& e : compartido.errores)
            err << e << '\n';
        for (const QString& e : fallosRegistro)
            if (!e.isEmpty()) {
                err << "vtr900prog: " << e << '\n';
                todos = false; // a unit's line is lost: not a success to a log's reader
            }
        err.flush();
    }
    out << '\n';
    tablaResumen(out, informes);
    if (interrumpido())
        return resultado(salida_interrumpida());
    return resultado(todos ? ExitOk : ExitFailed);
}

} // namespace headless
