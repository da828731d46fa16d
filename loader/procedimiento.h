#pragma once
// What every controller procedure is built with: the worker's own link and port,
// the time source, and a reporter for what the operator sees. A procedure reaches
// nothing else of the worker, so a test can run it on its own thread with no
// worker thread at all, and a worker can never act on another port's line.

#include "common/global_com.h"
#include "common/reloj.h"
#include "comms/tint_enlace.h"
#include "loader/eventos_carga.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// The joint file chosen, as far as the procedures need it: once a unit is found,
// the version-to-load label shows the version of its controller's image in it.
// The front end hands it to the port's session with the file choice.
struct FicheroConjunto {
    bool conjunto = false;   // the file chosen is a joint file
    std::string version_arm; // the version of its ARM image
};

// How a procedure reports while it runs. The worker forwards each call to its
// front end through its synchronised callbacks.
class Informador {
public:
    virtual ~Informador() = default;
    virtual void estado(const std::string& texto) = 0; // status line
    // A status text that is a byte count ("Written N Bytes"): the count goes with it,
    // so that nobody reads it back out of the text.
    virtual void estado_escritos(const std::string& texto, int64_t /*bytes*/) { estado(texto); }
    // A step of the load begins.
    virtual void fase(FaseCarga /*f*/) {}
    // Why the step in progress failed, in the operator's language, told where it is
    // known (the answer that was refused, the byte that differs). A load keeps the
    // first one it is told: what follows a failure (resets, clean-up) does not
    // replace it.
    virtual void motivo(const Razon& /*razon*/) {}
    virtual void progreso(int32_t porcentaje) = 0; // 0..100
    // The amount of the current step behind the percentage: done of total (bytes or
    // characters of the image), for front ends that show it.
    virtual void avance(int64_t /*hechos*/, int64_t /*total*/) {}
    virtual void crc(uint32_t crc) = 0;                           // CRC-32 of the data transferred
    virtual void version_acargar(const std::string& version) = 0; // version-to-load label
    // A text beside the message table: what the entry shown cannot say (the
    // versions that differ, why an image was refused).
    virtual void aviso(const std::string& texto) = 0;
    // A wait begins (its length when it is a fixed one, else zero).
    virtual void espera(Espera /*que*/, std::chrono::milliseconds /*duracion*/) {}
    // What detection found on the line (TIPO_VTR_ARM, TIPO_VTR_XA or TIPO_VTR_NONE):
    // the worker keeps it as the unit of its own port.
    virtual void unidad_detectada(const std::string& /*tipo*/) {}
};

// The outcome of a procedure. The load sequence alone turns it into what the
// operator is told.
enum class Resultado {
    Ok,
    SinRespuesta, // the unit or its loader did not answer in time
    Nack,         // the ARM bootloader answered NACK
    Rechazado,    // the running software refused the image (no room for it)
    NoVerificado, // what the controller holds is not what was written, or not the image's version
    ErrorFichero, // the image cannot be written as it stands
    FalloPuerto,  // the port is closed
    Interrumpido, // stopped at a safe point on the operator's request
    ErrorInterno, // a fault of the program itself (an exception escaped the request)
};

// Why an exchange of a step failed with `r`: a closed port and a stop request say
// so whatever the step; a silence and a NACK have the step's own texts (with its
// values), and anything else the outcome's general reason.
Razon motivo_de(Resultado r, Texto sin_respuesta, Texto nack,
                std::initializer_list<std::string_view> valores = {});
// The general reason of an outcome, when no step told a better one.
Razon motivo_general(Resultado r);

struct Contexto {
    Tinterface_enlace* enlace; // the worker's own link object; nullptr when its port is closed
    uint8_t puerto;            // its port index, the first argument of every link operation
    TimeSource& reloj;
    Informador& informador;
    // Raised to stop at the next safe point (between blocks, lines and frames, never
    // inside one); nullptr when nobody can ask.
    const std::atomic<bool>* parada = nullptr;
    // The joint file chosen for this port (none: not a joint file).
    FicheroConjunto fichero = {};

    bool detenido() const { return parada && parada->load(std::memory_order_acquire); }

    // A line of the port's own trace: nothing while its trace is off or the port closed.
    void trazar(const std::string& linea) const {
        if (enlace)
            enlace->anotar_traza(linea);
    }
    bool trazando() const { return enlace && enlace->traza_activa(); }

    // A prescribed pause of the protocol, on the time source.
    void esperar(std::chrono::milliseconds pausa) const {
        // Pauses an operator would notice are announced; the short ones between
        // bytes and frames are not.
        if (pausa >= PAUSA_ANUNCIADA)
            informador.espera(Espera::Pausa, pausa);
        if (pausa.count() > 0)
            reloj.sleepFor(pausa);
    }
    static constexpr std::chrono::milliseconds PAUSA_ANUNCIADA{1000};
};

// The outcome of an exchange's result code.
inline Resultado resultado_de(int codigo) {
    if (codigo == TRAMA_RECIBIDA)
        return Resultado::Ok;
    return codigo == ERROR_INTERFACE_NOOPEN ? Resultado::FalloPuerto : Resultado::SinRespuesta;
}
