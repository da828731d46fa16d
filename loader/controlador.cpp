#include "loader/controlador.h"

#include "common/global.h"
#include "comms/tint_enlace.h"
#include "loader/deteccion.h"
#include "loader/grabador_arm.h"
#include "loader/grabador_xa.h"
#include "loader/tablas_xa.h"

#include <array>

void aplicar_formato(const Contexto& c, FormatoLinea f) {
    if (c.enlace)
        c.enlace->cambia_conf(f.baudios, f.datos, f.stop, f.paridad, 0);
}

namespace {

constexpr int32_t INTENTOS_SINCRO_XA = 5;       // synchronisation lines of the XA probe
constexpr int32_t INTENTOS_CONFIRMACION_XA = 2; // reads of the status byte after it

class ControladorArm final : public Controlador {
public:
    const char* nombre() const override { return "ARM"; }
    const std::string& tipo_unidad() const override { return TIPO_VTR_ARM; }
    const std::string& tipo_fichero() const override { return TIPO_FICHERO_VTR_ARM; }
    RangoMemoria banco1() const override { return FLASH_ARM; }
    FormatoLinea formato_cargador() const override { return FORMATO_BOOTLOADER_ARM; }
    int version_mayor_minima() const override { return 4; }
    std::optional<std::string>
    version_en_fichero_conjunto(const FicheroConjunto& fichero) const override {
        return fichero.version_arm;
    }

    bool probar(const Contexto& c) const override {
        GrabadorArm arm(c);
        arm.boot_sqn_STM();
        // The ACK to the synchronisation is one byte, which noise on the line can
        // carry as well; the bootloader's answer to Get Version cannot be mistaken.
        return arm.Init_COM_STM() == Resultado::Ok && arm.GV_STM() == Resultado::Ok;
    }
    Resultado grabar_banco1(const Contexto& c, const std::string& imagen, int32_t total,
                            long long& hechos) const override {
        GrabadorArm arm(c);
        const Resultado r = arm.grabar_micro_STM(imagen, total);
        hechos = arm.caracteres_leidos();
        return r;
    }
    // The bootloader's writer ended with its own reset; the final one starts the
    // new application cleanly.
    void tras_banco1(const Contexto& c) const override { Deteccion(c).genera_reset_final(); }
    // The writer reset the controller whatever its outcome.
    void tras_fallo_banco1(const Contexto&) const override {}
    // Once bank 2 went out, the controller restarts from its new image.
    void tras_banco2(const Contexto& c) const override { GrabadorArm(c).HW_reset_STM(); }
};

class ControladorXa final : public Controlador {
public:
    const char* nombre() const override { return "XA"; }
    const std::string& tipo_unidad() const override { return TIPO_VTR_XA; }
    const std::string& tipo_fichero() const override { return TIPO_FICHERO_VTR_XA; }
    RangoMemoria banco1() const override { return MEMORIA_XA; }
    FormatoLinea formato_cargador() const override { return FORMATO_CARGADOR_XA; }
    int version_mayor_minima() const override { return 0; }
    // The image of a joint file for this controller is chosen by the operator later.
    std::optional<std::string> version_en_fichero_conjunto(const FicheroConjunto&) const override {
        return std::nullopt;
    }

    bool probar(const Contexto& c) const override {
        Deteccion unidad(c);
        unidad.genera_reset();
        aplicar_formato(c, formato_cargador());
        unidad.genera_reset();
        unidad.genera_modo_programacion();
        // The loader answers "f" with "f", and so does a line that only echoes
        // (a loop-back plug, transmit joined to receive). A read of the status byte
        // tells them apart: the loader follows the echo of the line with the value
        // and its acknowledgement, an echo stops at the line.
        if (unidad.enviar_linea_eco_datos(tabla_sincro, tabla_sincro, INTENTOS_SINCRO_XA) !=
                TRAMA_RECIBIDA ||
            unidad.enviar_linea_eco_datos(tabla_verif_status, tabla_verif_status + tabla_ack_normal,
                                          INTENTOS_CONFIRMACION_XA) != TRAMA_RECIBIDA)
            return false;
        unidad.genera_reset();
        return true;
    }
    Resultado grabar_banco1(const Contexto& c, const std::string& imagen, int32_t total,
                            long long& hechos) const override {
        aplicar_formato(c, formato_cargador());
        GrabadorXa xa(c);
        const Resultado r = xa.grabar_micro(imagen, total);
        hechos = xa.caracteres_leidos();
        return r;
    }
    void tras_banco1(const Contexto& c) const override { Deteccion(c).genera_reset(); }
    // The loader keeps running while DTR stays cleared: released, the unit goes
    // back to its software, and the next load's entry sequence starts from an
    // asserted line as it must.
    void tras_fallo_banco1(const Contexto& c) const override {
        aplicar_formato(c, FORMATO_SOFTWARE);
        Deteccion(c).genera_reset_final();
    }
    void tras_banco2(const Contexto&) const override {}
};

const ControladorArm FILA_ARM;
const ControladorXa FILA_XA;
const std::array<const Controlador*, 2> TABLA{&FILA_ARM, &FILA_XA};

} // namespace

std::span<const Controlador* const> controladores() {
    return TABLA;
}

const Controlador* controlador_de_unidad(const std::string& tipo_unidad) {
    for (const Controlador* k : TABLA)
        if (k->tipo_unidad() == tipo_unidad)
            return k;
    return nullptr;
}

const Controlador* controlador_de_fichero(const std::string& tipo_fichero) {
    for (const Controlador* k : TABLA)
        if (k->tipo_fichero() == tipo_fichero)
            return k;
    return nullptr;
}

const Controlador& controlador_de_version(int mayor) {
    for (const Controlador* k : TABLA)
        if (mayor >= k->version_mayor_minima())
            return *k;
    return *TABLA.back();
}
