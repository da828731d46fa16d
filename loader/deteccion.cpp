#include "loader/deteccion.h"

#include "common/global.h"
#include "comms/tint_enlace.h"
#include "loader/controlador.h"
#include "loader/reintentos.h"
#include "loader/secuencias_dtr.h"

void Deteccion::genera_reset() {
    ctx_.informador.espera(Espera::Reinicio, duracion(secuencias_dtr::reset));
    ejecutar_secuencia_dtr(ctx_.enlace, ctx_.puerto, ctx_.reloj, secuencias_dtr::reset);
}

void Deteccion::genera_reset_final() {
    ctx_.informador.espera(Espera::Reinicio, duracion(secuencias_dtr::reset_final));
    ejecutar_secuencia_dtr(ctx_.enlace, ctx_.puerto, ctx_.reloj, secuencias_dtr::reset_final);
}

void Deteccion::genera_modo_programacion() {
    ctx_.informador.espera(Espera::Entrada, duracion(secuencias_dtr::modo_programacion));
    ejecutar_secuencia_dtr(ctx_.enlace, ctx_.puerto, ctx_.reloj, secuencias_dtr::modo_programacion);
}

void Deteccion::genera_reset_inicial() {
    ctx_.informador.espera(Espera::Reinicio, duracion(secuencias_dtr::reset_inicial));
    ejecutar_secuencia_dtr(ctx_.enlace, ctx_.puerto, ctx_.reloj, secuencias_dtr::reset_inicial);
}

int Deteccion::enviar_linea_eco_datos(const std::string& linea, const std::string& ack,
                                      int32_t max_intentos) {
    return reintentar(max_intentos, 0, [&] {
        if (!ctx_.enlace)
            return ERROR_INTERFACE_NOOPEN; // nothing to send on: no point retrying
        ctx_.enlace->enviar_datos_nenlace(ctx_.puerto, linea);
        return ctx_.enlace->recibir_datos_nenlace(ctx_.puerto, tiempos::tabla_retardo_rx[0], ack);
    });
}

void Deteccion::detectar_VTR_hw() {
    const Controlador* hallado = nullptr;
    for (const Controlador* k : controladores()) {
        if (k->probar(ctx_)) {
            hallado = k;
            break;
        }
        // A port that went away (its adapter pulled out) answers no controller: the
        // next one's resets and synchronisations would only make the operator wait.
        if (!ctx_.enlace || ctx_.enlace->perdido())
            break;
    }
    ctx_.informador.unidad_detectada(hallado ? hallado->tipo_unidad() : TIPO_VTR_NONE);
    // A joint file carries an image per controller: the label shows the version of
    // the one that will be loaded.
    if (hallado && ctx_.fichero.conjunto)
        ctx_.informador.version_acargar(
            hallado->version_en_fichero_conjunto(ctx_.fichero).value_or(""));
}
