/*
 * Fetches three operator messages from the text catalogue in the given language, and fills in the
 * file and unit names, or the interrupted phase.
 */
#include "ui/headless/textos_headless.h"

#include "common/textos.h"

std::string texto_controlador_equivocado(const std::string& fichero, const std::string& unidad,
                                         int idioma) {
    return texto(Texto::ControladorEquivocado, idioma, {fichero, unidad});
}

std::string texto_interrumpido(const std::string& fase, int idioma) {
    return texto(Texto::Interrumpido, idioma, {fase});
}

std::string texto_sin_pantalla(int idioma) {
    return texto(Texto::SinPantalla, idioma);
}
