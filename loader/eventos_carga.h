#pragma once
// What a port's worker tells its front end about a load, as typed values: the steps
// it goes through, how far it got, the CRC, the waits, the notes and the result with
// the step that failed and why. Front ends render these; none of them has to read
// a value back out of a display text.

#include "common/textos.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The waits of a load between its transfers, when no byte count moves: the front
// end says what is going on and that it goes on.
enum class Espera {
    Entrada,      // bringing the controller into its loader
    Borrado,      // the controller erases its memory
    Pausa,        // a fixed pause of the protocol (its length given)
    Reinicio,     // a DTR reset of the unit (its length given)
    Comprobacion, // reading the version back after the load
};

// The steps of a load, in the order they can come. Their ids (id_fase) are the
// same in every language: they are what a report or a script matches on.
enum class FaseCarga {
    ComprobacionImagen,  // image-check: the bank-1 image read and checked
    ArmEntrada,          // arm-enter: bootloader entry, synchronisation, write unprotect
    ArmBorrado,          // arm-erase: global erase
    ArmEscritura,        // arm-write: Write Memory blocks
    ArmVerificacion,     // arm-verify: read-back of every block
    XaEntrada,           // xa-enter: programming mode and synchronisation
    XaBorrado,           // xa-erase: the five block erases
    XaEscritura,         // xa-write: the image's records
    XaArranque,          // xa-boot: the closing lines (boot status and vector)
    TramasEstado,        // framed-status: status request to the running software
    TramasModo,          // framed-mode: programming-mode request
    TramasBanco2,        // framed-bank2: bank-2 transfer of unit firmware
    TramasModulo,        // framed-module: transfer of module firmware
    Reinicio,            // reset: the final reset
    ComprobacionVersion, // version-check: the version read back and compared
};

// "arm-erase", "framed-bank2", ...
const char* id_fase(FaseCarga f);

// Why something failed, as it is reported: a stable word a script matches on (the
// same in every language: "no-answer", "refused", ...) and the text the operator reads.
struct Razon {
    std::string id;
    std::string texto;
};

// Why a load failed: the step it failed in, a reason in the operator's language, and
// the reason's stable word.
struct Motivo {
    FaseCarga fase;
    std::string texto;
    std::string id;
};

namespace evento {

// A step begins. Its display text is the status text it shows.
struct Fase {
    FaseCarga fase;
};
// The status line. A byte count ("Written N Bytes") carries the count as well.
struct Estado {
    std::string texto;
    std::optional<int64_t> escritos;
};
// The load's percentage, with the amount of the step behind it when the worker
// knows it (bytes or characters of the image done of total; total 0: unknown).
struct Progreso {
    int porcentaje = 0;
    int64_t hechos = 0;
    int64_t total = 0;
};
// The CRC-32 of the data transferred.
struct Crc {
    uint32_t valor = 0;
};
// What a status refresh found: the unit kind (TIPO_VTR_*) and the version its
// running software reported ("" when it did not answer).
struct Unidad {
    std::string tipo;
    std::string version;
};
// A wait between transfers begins: what it is, and its length when it is a fixed
// one (zero otherwise). The next progress ends it.
struct Espera {
    ::Espera que;
    std::chrono::milliseconds duracion{0};
};
// A text beside the message table, before the result it explains.
struct Nota {
    std::string texto;
};
// The end of a load: the message-table entry (10, 11 or 20) and its text, and for a
// failure the step and the reason.
struct Resultado {
    int entrada = 0;
    std::string texto;
    std::optional<Motivo> motivo;
};

} // namespace evento

using EventoCarga = std::variant<evento::Fase, evento::Estado, evento::Progreso, evento::Crc,
                                 evento::Unidad, evento::Espera, evento::Nota, evento::Resultado>;

// A reason of the catalogue in the operator's language.
std::string texto_motivo(Texto clave, std::initializer_list<std::string_view> valores = {});
// The stable word of a reason of the catalogue ("no-answer" for every step's silence,
// "refused" for its NACK, ...): the one table of them, so that a report never has to
// tell a reason by its translated text. "failed" for a key that is no reason.
const char* id_motivo(Texto clave);
// A reason of the catalogue: its stable word and its text in the operator's language.
Razon razon(Texto clave, std::initializer_list<std::string_view> valores = {});

// The CRC as the status line shows it: eight hexadecimal digits.
std::string texto_crc(uint32_t crc);
