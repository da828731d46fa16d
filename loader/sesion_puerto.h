#pragma once
// One serial port in use, and the set of them a front end holds.
//
// A session owns everything of its port: the device name as the front end gave it
// ("COM3", "/dev/ttyUSB0", "sim:arm#2"), the port number its texts show, and its
// worker, which holds the link object once handed over, the link's trace queue,
// the unit found, the joint file chosen and the request pending. Two sessions
// share nothing: a window keeps one per port it selected, a headless run one per
// unit, and several of them load at once without meeting.

#include "common/trabajo_carga.h"
#include "comms/supercom.h"
#include "loader/procedimiento.h"
#include "loader/tmgrupo_superv.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Tinterface_enlace;

class SesionPuerto {
public:
    // nombre: the device as given; numero: the index of COMn it is shown as (n - 1);
    // opciones: what the port needs beyond its name (a remote port's CA), fixed for
    // the session's life.
    SesionPuerto(std::string nombre, int numero, OpcionesPuerto opciones = {});
    ~SesionPuerto(); // liberar()
    SesionPuerto(const SesionPuerto&) = delete;
    SesionPuerto& operator=(const SesionPuerto&) = delete;

    const std::string& nombre() const { return nombre_; }
    int numero() const { return numero_; }
    const OpcionesPuerto& opciones() const { return opciones_; }

    Tmgrupo_superv& trabajador() { return *trabajador_; }
    const Tmgrupo_superv& trabajador() const { return *trabajador_; }
    // The port's link object; nullptr before it was created, and once the worker
    // closed the port.
    Tinterface_enlace* enlace() const { return trabajador_->enlace(); }
    // The link object, created when there is none yet and handed to the worker (its
    // trace goes to the worker's queue). The caller's thread, before the worker
    // uses the port.
    Tinterface_enlace& enlace_para_abrir();
    // The port is open and its worker monitors it.
    bool monitorizado() const;

    // The unit the worker found last (TIPO_VTR_NONE before any).
    std::string tipo_unidad() const { return trabajador_->tipo_unidad(); }
    // The file chosen for this port, handed over by value with each choice.
    void fijar_fichero(FicheroConjunto fichero) { trabajador_->fijar_fichero(std::move(fichero)); }
    // Hands a prepared load to the worker, which keeps it as its own copy.
    void pedir_carga(TrabajoCarga trabajo) { trabajador_->pedir_carga(std::move(trabajo)); }

    // Gives the port up and ends the worker: a port still being opened or reset is
    // the worker's first, an open port is closed by the worker's own thread, and the
    // caller's events are served while it waits. Nothing is left running; the
    // session serves nothing more.
    void liberar();

private:
    std::string nombre_;
    int numero_;
    OpcionesPuerto opciones_;
    std::unique_ptr<Tmgrupo_superv> trabajador_;
    bool liberada_ = false;
};

// The sessions of one front end.
class Sesiones {
public:
    Sesiones() = default;
    ~Sesiones() { liberar(); }
    Sesiones(const Sesiones&) = delete;
    Sesiones& operator=(const Sesiones&) = delete;

    // A new session for the port named `nombre`, shown as COM number + 1.
    SesionPuerto& crear(std::string nombre, int numero, OpcionesPuerto opciones = {});
    // Releases one session and forgets it (the reference is gone afterwards).
    void quitar(SesionPuerto& sesion);
    // Every session, in the order they were created.
    std::vector<SesionPuerto*> todas() const;
    // Releases every session (each waits for its worker) and forgets them.
    void liberar();

private:
    mutable std::mutex m_;
    std::vector<std::unique_ptr<SesionPuerto>> sesiones_; // guarded by m_
};
