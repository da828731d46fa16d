#pragma once
// A port's worker against the simulated unit, driven as a front end drives it: the
// port is selected, the refresh runs on the worker's thread, the test requests a
// load with its job, and every callback lands in the recorder's ordered log.
//
// The simulated clock makes the load itself instant; the worker's 100 ms polling
// wait and its events are real-time condition waits, so tests wait for log entries
// with a bounded real-time wait.

#include "common/global.h"
#include "common/trabajo_carga.h"
#include "loader/seleccion_puerto.h"
#include "loader/sesion_puerto.h"
#include "loader/tmgrupo_superv.h"
#include "support/grabadora.h"
#include "support/hex_records.h"
#include "support/sim_fixture.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

// The ports of a rig as a window holds them: a session per port number, created
// when the port is first selected, and the port selected last.
class PuertosRig {
public:
    SesionPuerto& sesion(int idx) {
        SesionPuerto*& s = tabla_[static_cast<size_t>(idx)];
        if (!s)
            s = &sesiones.crear(nombre_prueba(idx), idx);
        return *s;
    }
    // Selects port idx after the one selected before, as the window's COM buttons do.
    ResultadoSeleccion seleccionar(int idx, SupervisorListener* l, const AccionesPuerto& a) {
        SesionPuerto& vieja = sesion(seleccionado_);
        seleccionado_ = idx;
        return seleccionar_puerto(&vieja, sesion(idx), l, a);
    }
    void detener(const AccionesPuerto& a) { detener_monitorizacion(&sesion(seleccionado_), a); }
    // Every session released (each waits for its worker) and forgotten.
    void liberar() {
        sesiones.liberar();
        tabla_.fill(nullptr);
    }

    Sesiones sesiones;

private:
    std::array<SesionPuerto*, RANURAS_PUERTO> tabla_{};
    int seleccionado_ = 0;
};

// Selects port 0 as a front end does and waits for the refresh to enable Load.
inline bool seleccionar_y_esperar(PuertosRig& p, Grabadora& rec, AccionesPuerto& acciones) {
    const int before = rec.count("carga:1");
    if (p.seleccionar(0, &rec, acciones) != ResultadoSeleccion::Abierto)
        return false;
    return rec.waitFor("carga:1", before + 1);
}
// Requests the load of `trabajo` from port 0's worker, as a front end does, and waits
// for its end.
inline bool cargar_y_esperar(PuertosRig& p, Grabadora& rec, const TrabajoCarga& trabajo) {
    const int before = rec.count("fin");
    p.sesion(0).pedir_carga(trabajo);
    return rec.waitFor("fin", before + 1);
}

class WorkerRig {
public:
    explicit WorkerRig(SimUnit::Controller c = SimUnit::Controller::ARM) : sim(c, 0) {
        idioma_actual_texto = 2; // English texts in the log
        acciones.detenerMonitor = [this] { note("hook:detener"); };
        acciones.iniciarMonitor = [this] { note("hook:iniciar"); };
        acciones.falloApertura = [this] { note("hook:fallo"); };
        acciones.mostrarEstado = [this](const std::string& t) { note("hook:estado:" + t); };
    }
    ~WorkerRig() { puertos.liberar(); }

    SimPortFixture sim;
    Grabadora rec;
    AccionesPuerto acciones;
    PuertosRig puertos;

    SimUnit& unit() { return *sim.unit; }
    Tmgrupo_superv* worker() { return &puertos.sesion(0).trabajador(); }

    // Selects the port and waits for the refresh to enable Load.
    bool select() { return seleccionar_y_esperar(puertos, rec, acciones); }
    // Requests the load of `trabajo`, as a front end does, and waits for its end.
    bool load(const TrabajoCarga& trabajo) { return cargar_y_esperar(puertos, rec, trabajo); }

    std::vector<std::string> hooks() const {
        std::lock_guard<std::mutex> lock(hm_);
        return hooks_;
    }

private:
    void note(const std::string& h) {
        std::lock_guard<std::mutex> lock(hm_);
        hooks_.push_back(h);
    }
    mutable std::mutex hm_;
    std::vector<std::string> hooks_;
};

// Joined lines, as the framed transfer sends an Intel HEX file.
inline std::vector<uint8_t> concatenadas(const std::vector<std::string>& lines) {
    std::vector<uint8_t> out;
    for (const auto& l : lines)
        out.insert(out.end(), l.begin(), l.end());
    return out;
}

// A unit-firmware job: bank 1 for the controller's loader, bank 2 for the transfer.
inline TrabajoCarga trabajo_unidad(const std::string& tipo, const std::string& id,
                                   const std::vector<std::string>& b1,
                                   const std::vector<std::string>& b2) {
    TrabajoCarga t;
    t.tipo_fichero = tipo;
    t.id = id;
    t.banco1 = texto_de(b1);
    t.banco2 = texto_de(b2);
    t.size_tele = total_caracteres(b1) + total_caracteres(b2);
    return t;
}

// A module-firmware job in Intel HEX form.
inline TrabajoCarga trabajo_modulo_hex(const std::vector<std::string>& lineas,
                                       const std::string& id) {
    TrabajoCarga t;
    t.tipo_fichero = TIPO_FICHERO_MOD;
    t.id = id;
    t.banco2 = texto_de(lineas);
    t.size_tele = total_caracteres(lineas);
    return t;
}

// A module-firmware job in binary form: the header lines (CR LF), then the data.
inline TrabajoCarga trabajo_modulo_bin(const std::vector<std::string>& cabecera,
                                       const std::vector<uint8_t>& datos, const std::string& id) {
    TrabajoCarga t;
    t.tipo_fichero = TIPO_FICHERO_MOD;
    t.id = id;
    t.binario = true;
    t.banco2 = texto_de(cabecera) + std::string(datos.begin(), datos.end());
    return t;
}
