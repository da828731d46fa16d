#pragma once
// Lines with no unit on them, for the port's worker in simulated time: a loop-back
// (every byte sent comes straight back) and a line that carries only noise. The
// port is a bare simulated line at index 0, driven as a front end drives it.

#include "common/global.h"
#include "loader/seleccion_puerto.h"
#include "loader/tmgrupo_superv.h"
#include "sim/linea_simulada.h"
#include "sim/puerto_simulado.h"
#include "sim/reloj_simulado.h"
#include "support/grabadora.h"
#include "support/worker_rig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A loop-back: a plug that joins transmit to receive, or an adapter that echoes.
// Every byte the host sends comes back to it at the format it was sent in.
class LineaEco final : public SimDevice {
public:
    void attach(UnitLink* link) override { linea_ = dynamic_cast<SimLine*>(link); }
    // Whatever the host's port runs: the plug has no format of its own.
    LineFormat format() const override { return linea_ ? linea_->hostFormat() : FORMAT_19200_8N1; }
    void onByte(uint8_t b, bool /*garbled*/, Tiempo /*t*/) override {
        if (linea_)
            linea_->sendToHost({b}, linea_->hostFormat());
    }
    void onDtr(bool, Tiempo) override {}

private:
    SimLine* linea_ = nullptr;
};

// Noise and nothing else: from the port's opening on, a burst of `rafaga` bytes
// every `periodo`, the first of each 0xA5 (a frame's start byte), the rest from a
// fixed pseudo-random sequence, all at 19200 8-N-1 whatever the host's port runs.
// Between bursts the line is quiet for longer than the loader's silence limit.
class LineaRuido final : public SimDevice {
public:
    explicit LineaRuido(Tiempo periodo = ms(3000), size_t rafaga = 300)
        : periodo_(periodo), rafaga_(rafaga) {}
    void attach(UnitLink* link) override { link_ = link; }
    LineFormat format() const override { return FORMAT_19200_8N1; }
    void onByte(uint8_t, bool, Tiempo) override {}
    void onDtr(bool, Tiempo) override {}
    void onOpen(Tiempo t) override {
        if (!empezado_ && link_) {
            empezado_ = true;
            programar(t + periodo_ / 2);
        }
    }
    // Bytes of noise sent so far.
    size_t enviados() const { return enviados_; }

private:
    void programar(Tiempo at) {
        link_->schedule(at, [this, at] {
            std::vector<uint8_t> b{0xA5};
            while (b.size() < rafaga_) {
                estado_ = estado_ * 1103515245u + 12345u;
                b.push_back(static_cast<uint8_t>(estado_ >> 16));
            }
            enviados_ += b.size();
            link_->sendToHost(b, FORMAT_19200_8N1);
            programar(at + periodo_);
        });
    }
    UnitLink* link_ = nullptr;
    Tiempo periodo_;
    size_t rafaga_;
    bool empezado_ = false;
    uint32_t estado_ = 0x2545F491u;
    size_t enviados_ = 0;
};

// The port's worker on port index 0, a bare simulated line with `dispositivo` at
// its far end, in simulated time.
class WorkerRigLinea {
public:
    SimClock clock;
    ScopedTimeSource useClock{clock};

private:
    std::unique_ptr<SimDevice> dispositivo_; // outlives the line that points to it
    std::shared_ptr<SimLine> linea_;
    AccionesPuerto acciones_;
    PuertosRig puertos_;

public:
    Grabadora rec;

    explicit WorkerRigLinea(std::unique_ptr<SimDevice> dispositivo)
        : dispositivo_(std::move(dispositivo)),
          linea_(std::make_shared<SimLine>(dispositivo_.get())) {
        reiniciar_estado_global();
        idioma_actual_texto = 2; // English texts in the log
        fijar_linea_simulada(nombre_prueba(0), linea_);
    }
    ~WorkerRigLinea() {
        puertos_.liberar();
        fijar_linea_simulada(nombre_prueba(0), nullptr);
        reiniciar_estado_global();
    }
    WorkerRigLinea(const WorkerRigLinea&) = delete;
    WorkerRigLinea& operator=(const WorkerRigLinea&) = delete;

    SimLine& linea() { return *linea_; }
    Tmgrupo_superv* worker() { return &puertos_.sesion(0).trabajador(); }

    // Selects the port and waits for the refresh to enable Load.
    bool select() { return seleccionar_y_esperar(puertos_, rec, acciones_); }
    // Requests the load of `trabajo`, as a front end does, and waits for its end.
    bool load(const TrabajoCarga& trabajo) { return cargar_y_esperar(puertos_, rec, trabajo); }
};
