#include "loader/seleccion_puerto.h"

#include "common/global.h"
#include "common/texto_traza.h"
#include "comms/nombres_puerto.h"
#include "comms/tint_enlace.h"
#include "loader/controlador.h"
#include "loader/sesion_puerto.h"
#include "loader/tmgrupo_superv.h"

#include <chrono>
#include <string>

namespace {

constexpr int32_t BUFFER_PUERTO = 15000; // bytes, input and output buffers
// A close runs between requests and lasts a few hundred ms; waiting for one is done
// in short slices, with the caller's events processed in between.
constexpr std::chrono::milliseconds TRAMO_ESPERA{10};

void llamar(const std::function<void()>& f) {
    if (f)
        f();
}

void mostrar(const AccionesPuerto& a, const std::string& texto) {
    if (a.mostrarEstado)
        a.mostrarEstado(texto);
}

// The old port's worker stops monitoring; it releases the port at the end of its
// current loop pass.
void parar_monitorizacion(SesionPuerto& s, const AccionesPuerto& a) {
    Tmgrupo_superv& g = s.trabajador();
    if (Tinterface_enlace* l = s.enlace())
        l->activar_traza(false);
    g.fmon.store(false);
    g.fcerrar_int.store(true);
    llamar(a.detenerMonitor);
}

// The worker owns the port: it refreshes the status and then serves requests.
// `nota`: what the open arranged (low-latency mode), traced before the worker
// starts, since from then on it is the trace's only writer.
void empezar_monitorizacion(Tmgrupo_superv& g, Tinterface_enlace& l, const AccionesPuerto& a,
                            const std::string& nota = {}) {
    g.pedir_refresco();
    l.activar_traza(true);
    if (!nota.empty())
        l.anotar_traza(linea_traza_nota(nota));
    g.fmon.store(true);
    g.Start();
    llamar(a.iniciarMonitor);
}

int32_t abrir(Tinterface_enlace& l, const SesionPuerto& s) {
    // Opened in the running software's format: the status refresh comes first.
    const FormatoLinea f = FORMATO_SOFTWARE;
    return l.abrir_interface(s.nombre(), MODO_RS232, f.baudios, f.datos, f.stop, f.paridad, 0,
                             THRESHOLD08, BUFFER_PUERTO, BUFFER_PUERTO, AJUSTE_RS485_DEF);
}

// On the worker's thread: the port is opened there and stays with it, so it is never
// handed between threads; the status refresh follows at the worker's next pass.
void abrir_en_trabajador(SesionPuerto& s) {
    Tmgrupo_superv& g = s.trabajador();
    Tinterface_enlace& l = s.enlace_para_abrir();
    if (abrir(l, s) == 1) {
        l.set_error_open(true);
        g.anular_carga();
        if (SupervisorListener* li = g.listener()) {
            li->setStatusText(texto_fallo_apertura(s));
            li->portOpenDone(false);
        }
        return;
    }
    g.genera_reset_inicial();
    g.pedir_refresco();
    l.activar_traza(true);
    g.fmon.store(true);
    if (SupervisorListener* li = g.listener())
        li->portOpenDone(true);
}

// A port of its own beside the others: nothing else is stopped or chosen.
ResultadoSeleccion abrir_independiente(SesionPuerto& s, const AccionesPuerto& acciones) {
    Tmgrupo_superv& g = s.trabajador();
    Tinterface_enlace& l = s.enlace_para_abrir();
    if (l.error_open())
        return ResultadoSeleccion::FalloApertura;
    if (l.abierto())
        return ResultadoSeleccion::SinCambio;
    if (abrir(l, s) == 1) {
        if (!acciones.falloEnFrontal)
            mostrar(acciones, texto_mensaje(Mensaje::ErrorPuerto) + std::to_string(s.numero() + 1));
        l.set_error_open(true);
        llamar(acciones.falloApertura);
        return ResultadoSeleccion::FalloApertura;
    }
    mostrar(acciones, texto_mensaje(Mensaje::Detectando));
    g.genera_reset_inicial();
    l.ceder_a_hilo(g.hilo());
    empezar_monitorizacion(g, l, acciones, l.nota_apertura());
    return ResultadoSeleccion::Abierto;
}

} // namespace

std::string motivo_fallo_apertura(const SesionPuerto& s) {
    const Tinterface_enlace* l = s.enlace();
    if (!l || !l->motivo_apertura().fallo())
        return {};
    const int idioma = idioma_actual_texto.load();
    std::string t = texto_motivo_apertura(l->motivo_apertura(), idioma);
    if (const std::string consejo = consejo_motivo_apertura(l->motivo_apertura(), idioma);
        !consejo.empty())
        t += "; " + consejo;
    return t;
}

Razon razon_fallo_apertura(const SesionPuerto& s) {
    const Tinterface_enlace* l = s.enlace();
    return Razon{l ? id_motivo_apertura(l->motivo_apertura()) : "port-error",
                 motivo_fallo_apertura(s)};
}

std::string texto_fallo_apertura(const SesionPuerto& s) {
    std::string t = texto_mensaje(Mensaje::ErrorPuerto) + std::to_string(s.numero() + 1);
    if (!s.nombre().empty())
        t += " (" + s.nombre() + ")";
    if (const std::string motivo = motivo_fallo_apertura(s); !motivo.empty())
        t += "\n" + motivo;
    return t;
}

ResultadoSeleccion seleccionar_puerto(SesionPuerto* vieja, SesionPuerto& nueva,
                                      SupervisorListener* listener,
                                      const AccionesPuerto& acciones) {
    Tmgrupo_superv* g = &nueva.trabajador();
    if (acciones.independiente) {
        g->setListener(listener);
        return abrir_independiente(nueva, acciones);
    }
    // Choosing the monitored port again changes nothing: stopping its worker here
    // would leave the port closed with nobody watching it.
    if (vieja == &nueva && nueva.monitorizado())
        return ResultadoSeleccion::SinCambio;

    // A port still being opened by its worker is monitored once that ends, and is
    // then given up like any other.
    if (vieja)
        while (!vieja->trabajador().esperar_tarea(TRAMO_ESPERA))
            llamar(acciones.procesarEventos);
    if (vieja == &nueva && nueva.monitorizado())
        return ResultadoSeleccion::SinCambio;
    // Until the new port's refresh says otherwise, no unit is known on it.
    g->unidad_detectada(TIPO_VTR_NONE);
    if (vieja && vieja->monitorizado())
        parar_monitorizacion(*vieja, acciones);
    llamar(acciones.procesarEventos);
    g->setListener(listener);

    // This port was given up a moment ago and its worker has not closed it yet: it
    // keeps it and monitors again. The port already belongs to the worker's thread.
    if (g->anular_cierre()) {
        mostrar(acciones, texto_mensaje(Mensaje::Detectando));
        llamar(acciones.procesarEventos);
        empezar_monitorizacion(*g, nueva.enlace_para_abrir(), acciones);
        llamar(acciones.procesarEventos);
        return ResultadoSeleccion::Abierto;
    }
    // A close already running ends before the port is opened again.
    while (!g->esperar_cierre(TRAMO_ESPERA) || !g->esperar_tarea(TRAMO_ESPERA))
        llamar(acciones.procesarEventos);

    Tinterface_enlace* l = &nueva.enlace_para_abrir();
    ResultadoSeleccion r;
    if (!l->abierto() && !l->error_open()) {
        if (acciones.abrirEnTrabajador) {
            mostrar(acciones, texto_mensaje(Mensaje::Detectando));
            llamar(acciones.iniciarMonitor);
            llamar(acciones.procesarEventos);
            g->encargar([&nueva] { abrir_en_trabajador(nueva); });
            return ResultadoSeleccion::Abriendo;
        }
        const int32_t abierto = abrir(*l, nueva);
        if (abierto == 1) {
            if (!acciones.falloEnFrontal)
                mostrar(acciones,
                        texto_mensaje(Mensaje::ErrorPuerto) + std::to_string(nueva.numero() + 1));
            l->set_error_open(true);
            llamar(acciones.falloApertura);
            g->anular_carga();
            r = ResultadoSeleccion::FalloApertura;
        } else {
            mostrar(acciones, texto_mensaje(Mensaje::Detectando));
            llamar(acciones.procesarEventos);
            g->genera_reset_inicial();
            // From here on only the worker's thread touches the port.
            l->ceder_a_hilo(g->hilo());
            empezar_monitorizacion(*g, *l, acciones, l->nota_apertura());
            r = ResultadoSeleccion::Abierto;
        }
    } else if (l->error_open()) {
        r = ResultadoSeleccion::FalloApertura;
    } else if (!g->fmon.load()) {
        // Open and already handed to the worker, which no longer watches it.
        mostrar(acciones, texto_mensaje(Mensaje::Detectando));
        empezar_monitorizacion(*g, *l, acciones);
        r = ResultadoSeleccion::Abierto;
    } else {
        r = ResultadoSeleccion::SinCambio;
    }
    llamar(acciones.procesarEventos);
    return r;
}

void detener_monitorizacion(SesionPuerto* s, const AccionesPuerto& acciones) {
    if (s && s->monitorizado())
        parar_monitorizacion(*s, acciones);
}
