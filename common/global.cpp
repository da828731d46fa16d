/*
 * Keeps the process-wide language index and resolves message texts through it. Lookups range-check
 * the language and entry before reaching the catalogue, and the locale functions set or suggest
 * that index.
 */
#include "common/global.h"

#include "common/textos.h"

#include <QLocale>

std::atomic<int> idioma_actual_texto{0};

std::string texto_mensaje(int idioma, int n) {
    // Either index out of range gives an empty string, never a catalogue lookup.
    if (idioma < 0 || idioma >= NUM_IDIOMAS || n < 0 || n >= NUM_MENSAJES)
        return {};
    return texto(static_cast<Texto>(n), idioma);
}

std::string texto_mensaje(int n) {
    return texto_mensaje(idioma_actual_texto.load(), n);
}

int elegir_idioma_del_sistema() {
    // The primary language of the user-default locale; Qt reads LANG/LC_* on Unix
    // and the user-default locale on Windows.
    return elegir_idioma_del_sistema(QLocale::system());
}

int elegir_idioma_del_sistema(const QLocale& locale) {
    const int idioma = idioma_para_locale(locale);
    // A locale outside the four languages leaves the current choice untouched.
    if (idioma >= 0)
        idioma_actual_texto = idioma;
    return idioma;
}

int idioma_sin_eleccion(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return idioma_para_codigo("en");
    const int idioma = idioma_para_locale(locale);
    return idioma >= 0 ? idioma : idioma_para_codigo("fr");
}

void reiniciar_estado_global() {
    idioma_actual_texto = 0;
}
