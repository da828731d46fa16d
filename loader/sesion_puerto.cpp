#include "loader/sesion_puerto.h"

#include "comms/tint_enlace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace {

// A worker's close or task is waited for in short slices, with the caller's events
// processed in between.
constexpr std::chrono::milliseconds TRAMO_ESPERA{10};

// Events of the caller's thread, so that a worker blocked in a synchronised
// callback towards it can go on.
void procesar_eventos_propios() {
    if (auto* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
}

} // namespace

SesionPuerto::SesionPuerto(std::string nombre, int numero, OpcionesPuerto opciones)
    : nombre_(std::move(nombre)), numero_(numero), opciones_(std::move(opciones)),
      trabajador_(std::make_unique<Tmgrupo_superv>()) {
    trabajador_->fpcom.store(static_cast<uint8_t>(numero));
}

SesionPuerto::~SesionPuerto() {
    liberar();
}

Tinterface_enlace& SesionPuerto::enlace_para_abrir() {
    Tinterface_enlace* l = trabajador_->enlace();
    if (!l) {
        l = new Tinterface_enlace();
        l->fijar_opciones_puerto(opciones_);
        trabajador_->fijar_enlace(l);
    }
    return *l;
}

bool SesionPuerto::monitorizado() const {
    return trabajador_->enlace() && trabajador_->fmon.load();
}

void SesionPuerto::liberar() {
    if (liberada_)
        return;
    liberada_ = true;
    Tmgrupo_superv& g = *trabajador_;
    // Nobody is left to show anything.
    g.setListener(nullptr);
    // A port still being opened or reset by the worker is its own first.
    while (g.en_ejecucion() && !g.esperar_tarea(TRAMO_ESPERA))
        procesar_eventos_propios();
    // An open port belongs to the worker's thread, which closes it itself.
    const Tinterface_enlace* l = g.enlace();
    if (l && l->abierto() && g.en_ejecucion()) {
        g.fmon.store(false);
        g.fcerrar_int.store(true);
        g.Start();
        while (!g.esperar_cierre(TRAMO_ESPERA) && g.en_ejecucion())
            procesar_eventos_propios();
    }
    g.Stop();
    while (!g.hilo()->wait(QDeadlineTimer(TRAMO_ESPERA.count())))
        procesar_eventos_propios();
    // The link object, whether it reached the worker's thread or failed to open.
    g.fijar_enlace(nullptr);
}

SesionPuerto& Sesiones::crear(std::string nombre, int numero, OpcionesPuerto opciones) {
    auto s = std::make_unique<SesionPuerto>(std::move(nombre), numero, std::move(opciones));
    SesionPuerto& r = *s;
    std::lock_guard<std::mutex> lock(m_);
    sesiones_.push_back(std::move(s));
    return r;
}

void Sesiones::quitar(SesionPuerto& sesion) {
    std::unique_ptr<SesionPuerto> ida;
    {
        std::lock_guard<std::mutex> lock(m_);
        const auto it = std::find_if(sesiones_.begin(), sesiones_.end(),
                                     [&](const auto& s) { return s.get() == &sesion; });
        if (it == sesiones_.end())
            return;
        ida = std::move(*it);
        sesiones_.erase(it);
    }
    ida->liberar(); // outside the lock: it waits for the worker
}

std::vector<SesionPuerto*> Sesiones::todas() const {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<SesionPuerto*> r;
    for (const auto& s : sesiones_)
        r.push_back(s.get());
    return r;
}

void Sesiones::liberar() {
    std::vector<std::unique_ptr<SesionPuerto>> idas;
    {
        std::lock_guard<std::mutex> lock(m_);
        idas.swap(sesiones_);
    }
    for (auto& s : idas)
        s->liberar();
}
