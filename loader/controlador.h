#pragma once
// The controllers a unit can carry, as rows of one table: how each is found on the
// line, where its bank 1 lies, the line format of its loader, how bank 1 is written
// and proved, and what brings the unit from that loader back to its running
// software for bank 2. The load sequence and the detection go through the table;
// a new controller is one more row.

#include "common/memoria_controladores.h"
#include "loader/procedimiento.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A serial line format (no flow control).
struct FormatoLinea {
    int32_t baudios;
    uint8_t datos;
    uint8_t stop;
    char paridad;
};

// The unit's running software: the framed protocol, status refresh and bank 2.
constexpr FormatoLinea FORMATO_SOFTWARE{19200, 8, 1, 'N'};
// The ARM controller's UART bootloader (AN3155).
constexpr FormatoLinea FORMATO_BOOTLOADER_ARM{115200, 8, 1, 'E'};
// The XA controller's in-system programming loader.
constexpr FormatoLinea FORMATO_CARGADOR_XA{9600, 8, 1, 'N'};

// Sets the format on the context's line (nothing when its port is closed).
void aplicar_formato(const Contexto& c, FormatoLinea f);

class Controlador {
public:
    virtual ~Controlador() = default;

    // What the operator and the trace call it.
    virtual const char* nombre() const = 0;
    // The unit kind it stands for (TIPO_VTR_*) and the firmware file kind written
    // into it (TIPO_FICHERO_VTR_*).
    virtual const std::string& tipo_unidad() const = 0;
    virtual const std::string& tipo_fichero() const = 0;
    // Where its bank 1 lies: an image byte outside is refused before the line is touched.
    virtual RangoMemoria banco1() const = 0;
    // The line format its loader talks.
    virtual FormatoLinea formato_cargador() const = 0;
    // The lowest major version its running software reports in the status reply
    // (the rows are asked in table order, the first that accepts the version wins).
    virtual int version_mayor_minima() const = 0;
    // The version of its image in the joint file, as the version-to-load label
    // shows it once the unit was found; none when that image is chosen later.
    virtual std::optional<std::string>
    version_en_fichero_conjunto(const FicheroConjunto& fichero) const = 0;

    // Probes the line for this controller's loader; true when it answered. The unit
    // is left so that the next row's probe, or the running software, can follow.
    virtual bool probar(const Contexto& c) const = 0;
    // Writes bank 1 (`imagen`, Intel HEX text) and proves it; `total` is the size
    // the progress is measured against, `hechos` the characters gone through.
    virtual Resultado grabar_banco1(const Contexto& c, const std::string& imagen, int32_t total,
                                    long long& hechos) const = 0;
    // Bank 1 written and proved, the line back in FORMATO_SOFTWARE: brings the unit
    // back to its running software for bank 2.
    virtual void tras_banco1(const Contexto& c) const = 0;
    // Bank 1 failed (not interrupted): leaves the unit ready for the next load.
    virtual void tras_fallo_banco1(const Contexto& c) const = 0;
    // Bank 2 went out, whatever the transfer's outcome.
    virtual void tras_banco2(const Contexto& c) const = 0;
};

// Every controller, in the order detection probes them: the ARM bootloader answers
// at once, the XA probe costs up to about 15 s.
std::span<const Controlador* const> controladores();
// The row for a unit kind or a firmware file kind; nullptr for none (TIPO_VTR_NONE,
// module firmware).
const Controlador* controlador_de_unidad(const std::string& tipo_unidad);
const Controlador* controlador_de_fichero(const std::string& tipo_fichero);
// The row of the running software that reports major version `mayor`.
const Controlador& controlador_de_version(int mayor);
