// One unit's run: the file checked before any port is touched, then the port opened,
// the unit detected and loaded, waiting on its worker while its trace is emptied, and
// everything released at the end.

#include "common/texto_visible.h"
#include "common/textos.h"
#include "comms/motivo_apertura.h"
#include "comms/nombres_puerto.h"
#include "comms/tint_enlace.h"
#include "loader/eventos_carga.h"
#include "loader/seleccion_puerto.h"
#include "loader/sesion_puerto.h"
#include "loader/tmgrupo_superv.h"
#include "ui/comun/carga.h"
#include "ui/headless/cargador_headless.h"
#include "ui/headless/interrupcion.h"
#include "ui/headless/textos_headless.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// How often the trace queue is emptied and Ctrl+C looked for while the worker runs:
// the window drains it once a second; more often keeps a --trace - stream close to
// the traffic and the 5000-record ring far from full during a fast load.
constexpr std::chrono::milliseconds PERIODO_TRAZA{100};

// A text of the catalogue in the operator's language.
QString textoHeadless(Texto clave, std::initializer_list<std::string_view> valores = {}) {
    return QString::fromStdString(texto(clave, idioma_actual_texto.load(), valores));
}

} // namespace

QString headless::motivoFichero(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    if (!fs::exists(st))
        return textoHeadless(Texto::FicheroNoExiste);
    if (fs::is_directory(st))
        return textoHeadless(Texto::FicheroEsCarpeta);
    if (!fs::is_regular_file(st))
        return textoHeadless(Texto::FicheroNoNormal);
    std::ifstream f(fs::path(path), std::ios::binary);
    if (!f)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (fs::file_size(fs::path(path), ec) == 0)
        return textoHeadless(Texto::FicheroVacio);
    return {};
}

namespace headless {
namespace {

// File-selection errors to err; the rest of what the window shows for a file has
// no place in the output.
class HeadlessFileView final : public FileSelectionView {
public:
    explicit HeadlessFileView(HeadlessLoader& loader) : loader_(loader) {}
    void showFileError(Mensaje entry, const std::string& why) override {
        loader_.noteFileError();
        loader_.errorLine(texto_mensaje(entry));
        if (!why.empty())
            loader_.errorLine(why);
        loader_.falloFicheroDicho(why.empty() ? texto_mensaje(entry)
                                              : texto_mensaje(entry) + ": " + why);
    }
    void setFileName(const std::string&) override {}
    void setModuleText(const std::string&) override {}
    void setVersionToLoad(const std::string&) override {}
    void setLoadEnabled(bool) override {}
    void hideVersionGroup() override {}

private:
    HeadlessLoader& loader_;
};

} // namespace

template <class Pred> bool HeadlessLoader::waitFor(Tmgrupo_superv* g, Pred done) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_);
            if (cv_.wait_for(lock, PERIODO_TRAZA, [&] { return done(); }))
                break;
        }
        drainTrace();
        if (g && interrumpido() && !g->cancelado())
            g->cancelar();
        if (!g || !g->en_ejecucion()) {
            std::lock_guard<std::mutex> lock(m_);
            return done();
        }
    }
    drainTrace();
    return true;
}

bool HeadlessLoader::waitForFlag(Tmgrupo_superv* g, const bool& hecho) {
    return waitFor(g, [&] { return hecho; });
}

void HeadlessLoader::drainTrace() {
    // Each loader empties its own session's queue only.
    if (!sesion_)
        return;
    vaciar_trazas(
        *sesion_,
        [&](const QString& line, Tiempo momento) {
            // --verbose: the loader's notes (a retry and why, an answer passed over)
            // as they happen.
            if (opciones_.detalle == Detalle::Detallado && line.startsWith(QLatin1String("** "))) {
                std::lock_guard<std::mutex> lock(m_);
                errorLocked(line.mid(3).toStdString());
            }
            if (trace_) {
                std::lock_guard<std::mutex> lock(m_);
                if (traceTime_)
                    *trace_ << QStringLiteral("%1 ").arg(
                        std::chrono::duration_cast<std::chrono::milliseconds>(momento - inicio_)
                            .count(),
                        8);
                *trace_ << prefijo_ << line << '\n';
            }
        },
        [&](int, uint64_t lost) {
            if (trace_) {
                std::lock_guard<std::mutex> lock(m_);
                *trace_ << prefijo_ << textoHeadless(Texto::TrazaPerdidas, {std::to_string(lost)})
                        << '\n';
            }
        });
    if (trace_) {
        std::lock_guard<std::mutex> lock(m_);
        trace_->flush();
    }
}

void HeadlessLoader::shutdown(int index) {
    // The worker is stopped and its thread has ended before its trace queue is
    // emptied for the last time, so that no line produced at the end is lost; then
    // the session goes, its worker and link object with it. One unit among several:
    // the others' sessions go on.
    if (sesion_) {
        Tmgrupo_superv& g = sesion_->trabajador();
        g.Stop();
        if (QThread* t = g.hilo())
            t->wait();
        // The worker's thread has ended: its port may be looked at from here.
        if (const Tinterface_enlace* l = sesion_->enlace())
            puertoPerdido_ = l->perdido();
    }
    drainTrace();
    retirar_trabajador(index);
    if (sesion_) {
        SesionPuerto* s = sesion_;
        sesion_ = nullptr;
        sesiones_->quitar(*s);
    }
    olvidar_bloqueo(index); // released with the port
    std::lock_guard<std::mutex> lock(m_);
    endProgressLocked();
    out_.flush();
}

namespace {

// Why a unit failed when nothing more precise was told: the word its result stands for.
std::string idDeResultado(const std::string& resultado) {
    if (resultado == "no-unit")
        return "unit-not-found";
    if (resultado == "file-error")
        return "file-invalid";
    if (resultado == "differs")
        return "read-back-differs";
    return resultado; // failed, no-space, interrupted, port-error, wrong-controller, ...
}

} // namespace

int HeadlessLoader::terminar(int salida, const std::string& resultado,
                             const std::string& idMotivo) {
    std::lock_guard<std::mutex> lock(m_);
    informe_.salida = salida;
    informe_.resultado = resultado;
    if (salida == ExitOk)
        informe_.idMotivo.clear();
    else if (!idMotivo.empty())
        informe_.idMotivo = idMotivo;
    else if (informe_.idMotivo.empty())
        informe_.idMotivo = idDeResultado(resultado);
    informe_.segundos = std::chrono::duration<double>(reloj().now() - inicio_).count();
    if (c_.panel)
        panelLocked(QString::fromStdString(textoResultado(informe_, idioma_actual_texto.load())));
    return salida;
}

int HeadlessLoader::sinUnidad(bool decirNoEncontrado) {
    if (!puertoPerdido_) {
        if (decirNoEncontrado)
            resultLine(texto_mensaje(Mensaje::NoEncontrado), false);
        return terminar(ExitFailed, "no-unit");
    }
    // Nothing answered because the port went away (an adapter pulled out): that is
    // the reason, in the words and with the word a load gives it, not an absent unit.
    const Razon r = razon(Texto::MotivoPuertoCerrado);
    std::string dispositivo;
    {
        std::lock_guard<std::mutex> lock(m_);
        informe_.idMotivo = r.id;
        informe_.motivoFallo = r.texto;
        informe_.motivo = r.texto;
        dispositivo = informe_.dispositivo;
    }
    errorLine(dispositivo + ": " + r.texto);
    return terminar(ExitFailed, "failed", r.id);
}

bool HeadlessLoader::comprobarFichero(const std::string& file, SeleccionFichero& selection) {
    HeadlessFileView view(*this);
    std::error_code ec;
    const std::string path = file.empty()
                                 ? std::string()
                                 : std::filesystem::absolute(file, ec).lexically_normal().string();
    informe_.fichero = textoNombre(path).toStdString();
    if (path.empty()) {
        informe_.idMotivo = "file-not-found";
        view.showFileError(Mensaje::FicheroNoEncontrado, {});
        return false;
    }
    if (const QString why = motivoFichero(path); !why.isEmpty()) {
        informe_.idMotivo =
            std::filesystem::exists(path, ec) ? "file-unreadable" : "file-not-found";
        view.showFileError(
            std::filesystem::exists(path, ec) ? Mensaje::ErrorFichero : Mensaje::SinFichero,
            texto_visible((textoNombre(file) + QStringLiteral(": ") + why).toStdString()));
        return false;
    }
    // No unit is known yet: the file is checked before any port is touched.
    elegir_fichero(path, TIPO_VTR_NONE, selection, view);
    if (fileError_)
        return false;
    informe_.identificacion = selection.id;
    return true;
}

int HeadlessLoader::runPuerto(Sesiones& sesiones, const PortArgument& port,
                              const SeleccionFichero& selection, bool statusOnly,
                              const QString& image) {
    informe_.puerto = textoPuerto(port).toStdString();
    soloEstado_ = statusOnly;
    HeadlessFileView view(*this);
    // The unit's place among the run's (one unit: the only one), where a stop
    // request finds its worker and a second Ctrl+C its lock file.
    const int ranura = fila_ >= 0 ? fila_ : 0;
    // COMn is resolved here, once; from here on the name travels by value.
    sesiones_ = &sesiones;
    sesion_ = &sesiones.crear(port.name.empty() ? nombre_puerto(port.index) : port.name, port.index,
                              port.opciones);
    informe_.dispositivo = sesion_->nombre(); // no worker runs yet
    // The file was checked before: the session shows the version to load from it.
    sesion_->fijar_fichero(fichero_conjunto(selection));
    Tmgrupo_superv* g = &sesion_->trabajador();

    AccionesPuerto acciones;
    const std::string portError = texto_mensaje(Mensaje::ErrorPuerto);
    acciones.mostrarEstado = [&](const std::string& text) {
        // The worker exists from here on: a stop request can reach it even before it
        // starts.
        publicar_trabajador(ranura, g);
        if (interrumpido())
            if (Tmgrupo_superv* w = trabajador_publicado(ranura))
                w->cancelar();
        statusLine(text);
    };
    acciones.detenerMonitor = [] {};
    acciones.procesarEventos = [] {};
    acciones.falloApertura = [] {};
    acciones.iniciarMonitor = [] {};
    acciones.independiente = fila_ >= 0;
    // The failure to open is reported below, with the device's own name.
    acciones.falloEnFrontal = true;

    const ResultadoSeleccion sel = seleccionar_puerto(nullptr, *sesion_, this, acciones);
    if (sel != ResultadoSeleccion::Abierto) {
        const Tinterface_enlace* l = sesion_->enlace();
        const MotivoApertura motivo = l ? l->motivo_apertura() : MotivoApertura{};
        const int idioma = idioma_actual_texto.load();
        std::string text;
        std::string device;
        if (port.name.empty()) {
            // COMn keeps its number, and says which device it stands for.
            device = motivo.dispositivo.empty() ? sesion_->nombre() : motivo.dispositivo;
            text = portError + std::to_string(port.index + 1) + " (" + device + ")";
        } else {
            // A device has its own name where COMn has its number.
            device = port.name;
            text = texto(Texto::ErrorPuertoDispositivo, idioma, {port.name});
        }
        // The result of a run whose port did not open, on stderr as every error.
        {
            std::lock_guard<std::mutex> lock(m_);
            errorLocked(text);
        }
        if (opciones_.alEstado)
            opciones_.alEstado(text);
        if (motivo.fallo()) {
            std::string why = device + ": " + texto_motivo_apertura(motivo, idioma);
            if (const std::string advice = consejo_motivo_apertura(motivo, idioma); !advice.empty())
                why += "; " + advice;
            errorLine(why);
        }
        informe_.entrada = static_cast<int>(Mensaje::ErrorPuerto);
        informe_.texto = text;
        informe_.dispositivo = device;
        shutdown(ranura);
        return terminar(ExitPortFailed, "port-error", id_motivo_apertura(motivo));
    }
    if (const Tinterface_enlace* l = sesion_->enlace())
        recordar_bloqueo(ranura, l->nombre());
    // The notices the window leaves on its screen for a while are not waited for here.
    g->sin_esperas_de_pantalla(true);

    const bool refreshed = waitFor(g, [&] { return refreshDone_; });
    // What this port's worker found; a unit on another port may be of another kind.
    const std::string tipoUnidad = g->tipo_unidad();
    {
        std::lock_guard<std::mutex> lock(m_);
        informe_.tipoUnidad = tipoUnidad;
    }
    if (interrumpido()) {
        shutdown(ranura);
        errorLine(texto_interrumpido(texto_mensaje(Mensaje::Detectando), idioma_actual_texto));
        return terminar(salida_interrumpida(), "interrupted");
    }
    if (!refreshed) {
        shutdown(ranura);
        return terminar(ExitFailed, "failed");
    }
    const bool found = tipoUnidad != TIPO_VTR_NONE && !tipoUnidad.empty();
    if (statusOnly) {
        shutdown(ranura);
        // A quiet run showed none of the status texts that said no unit answered.
        return found ? terminar(ExitOk, "found") : sinUnidad(silencio());
    }
    if (mirando()) {
        // Only the ARM bootloader is read from: an XA unit's loader is never entered
        // for it, nor is anything entered on a line where no unit answered.
        if (!found) {
            shutdown(ranura);
            return sinUnidad(true);
        }
        if (controladorUnidad(tipoUnidad) != "ARM") {
            shutdown(ranura);
            errorLine(textoHeadless(Texto::LecturaNoXa).toStdString());
            return terminar(ExitUsage, "not-readable");
        }
        if (salida_)
            return mirarUnidad(g, ranura, {});
    }

    // A unit image for the other controller is refused as soon as the unit is known,
    // before any loader is entered.
    const std::string forFile = controladorFichero(selection.tipo_fichero);
    const std::string ofUnit = controladorUnidad(tipoUnidad);
    if (!selection.joint && !forFile.empty() && !ofUnit.empty() && forFile != ofUnit) {
        errorLine(texto_controlador_equivocado(forFile, ofUnit, idioma_actual_texto));
        shutdown(ranura);
        return terminar(ExitUsage, "wrong-controller");
    }

    // What Load does in the window, with --image standing for the choice buttons.
    const EleccionXa choice = image.isEmpty()                 ? EleccionXa::Ninguna
                              : image == QLatin1String("i2c") ? EleccionXa::I2C
                                                              : EleccionXa::ClassA;
    TrabajoCarga job;
    if (const auto refused = preparar_carga(selection, tipoUnidad, choice, job)) {
        if (*refused == Mensaje::SeleccioneVersion) {
            statusLine(texto_mensaje(Mensaje::SeleccioneVersion));
            errorLine(texto_mensaje(Mensaje::SeleccioneVersion) + ": --image classa|i2c");
        } else {
            view.showFileError(*refused, {});
        }
        shutdown(ranura);
        return terminar(ExitUsage, "file-error");
    }
    if (!job.id.empty())
        informe_.identificacion = job.id; // a joint file: the chosen image's line
    if (verificar_)
        return mirarUnidad(g, ranura, job.banco1);
    if (ensayo_) {
        // Only a unit that answered could take the load; a single file names no unit
        // for preparar_carga to refuse it on.
        shutdown(ranura);
        if (!found)
            return sinUnidad(true);
        resultLine(texto(Texto::LineaEnsayo, idioma_actual_texto.load(),
                         {texto_visible(job.id), controladorUnidad(tipoUnidad)}),
                   true);
        return terminar(ExitOk, "would-load");
    }
    statusLine(texto_mensaje(Mensaje::Actualizando));
    {
        std::lock_guard<std::mutex> lock(m_);
        lastPercent_ = 0;
        lastTens_ = 0;
        cargando_ = true;
    }
    sesion_->pedir_carga(std::move(job));
    const bool finished = waitFor(g, [&] { return loadDone_; });
    int entry = -1;
    std::string fase;
    {
        std::lock_guard<std::mutex> lock(m_);
        entry = result_;
        informe_.entrada = result_;
        informe_.texto = resultText_;
        fase = ultimoEstado_;
    }
    shutdown(ranura);
    resumenFases();
    if (interrumpido()) {
        errorLine(texto_interrumpido(QString::fromStdString(fase).trimmed().toStdString(),
                                     idioma_actual_texto));
        return terminar(salida_interrumpida(), "interrupted");
    }
    if (!finished && entry < 0)
        return terminar(ExitFailed, "failed");
    // A failed load and a unit without room for the file both end in ExitFailed.
    if (entry == static_cast<int>(Mensaje::CargaOk))
        return terminar(ExitOk, "ok");
    return terminar(ExitFailed,
                    entry == static_cast<int>(Mensaje::SinEspacio) ? "no-space" : "failed");
}

} // namespace headless
