#pragma once
// The language of the operator's texts, chosen once at start and only read
// afterwards, the string and numeric constants and the message table. Everything
// of a port (its link, worker, unit, requests, trace) belongs to its session
// (loader/sesion_puerto.h), never to the process.

#include "common/global_com.h"
#include "common/idiomas.h"
#include "common/mensajes.h"
#include "common/tiempos.h"

#include <array>
#include <atomic>
#include <string>

class QLocale;

// ---- COM1..COM4, the ports the window chooses among (COMn at index n - 1), and
// the most units one headless run loads at once: COM1..COM4 and the devices
// named.
constexpr int MAX_PUERTOS = 4;
constexpr int RANURAS_PUERTO = 33;

// ---- language of the message table: 0 French, 1 Spanish, 2 English, 3 Italian
extern std::atomic<int> idioma_actual_texto;

// ---- string constants
inline const std::string TIPO_VTR_NONE = "NONE";
inline const std::string TIPO_VTR_XA = "VTR_XA";
inline const std::string TIPO_VTR_ARM = "VTR_ARM";
inline const std::string TIPO_FIRM_VTR_NONE = "NONE";
inline const std::string TIPO_FIRM_VTR_JOINT = "JOINT";
inline const std::string TIPO_FICHERO_VTR_XA = "VTR_XA_FIRMWARE";
inline const std::string TIPO_FICHERO_VTR_ARM = "VTR_ARM_FIRM";
inline const std::string TIPO_FICHERO_MOD = "MOD_FIRMWARE";
inline const std::string REG_FIN = ":00000001FF"; // Intel HEX end-of-file record
inline const std::string tabla_sincro = "f";      // XA loader synchronisation, echoed back

// ---- numeric constants
constexpr int MODO_ANOT_TX = 0;
constexpr int MODO_ANOT_RX = 1;
constexpr int MODO_ANOT_ERROR_CHECKSUM = 2;
constexpr int MODO_ANOT_ERROR_TIMEOUT = 3;
constexpr uint8_t TRANSFERENCIA_FIRMWARE = 8;
constexpr uint8_t SUBCOMANDO_ID_GRABACION = 0x00;
constexpr uint8_t SUBCOMANDO_MODO_GRABACION = 0x01;
constexpr uint8_t SUBCOMANDO_INICIO_TRANSFERENCIA = 0x80;
constexpr uint8_t SUBCOMANDO_PAQUETE_TRANSFERENCIA = 0x81;
constexpr uint8_t SUBCOMANDO_FIN_TRANSFERENCIA = 0x82;

// ---- message table: the first 28 rows of the catalogue of texts (common/textos.h),
// seen through Mensaje; one text per language column (UTF-8)
struct FilaMensajes {
    Mensaje mensaje;
    std::array<const char*, NUM_IDIOMAS> textos;
};
extern const std::array<FilaMensajes, NUM_MENSAJES> tabla_errores_idioma;

// Entry n (0..27) in the current language; an entry outside the table gives "".
std::string texto_mensaje(int n);
// Entry n in a given language (0..3).
std::string texto_mensaje(int idioma, int n);
inline std::string texto_mensaje(Mensaje m) {
    return texto_mensaje(static_cast<int>(m));
}
inline std::string texto_mensaje(int idioma, Mensaje m) {
    return texto_mensaje(idioma, static_cast<int>(m));
}

// Chooses idioma_actual_texto from the user-default locale. Returns the language
// index chosen, or -1 when the locale's language is none of the four (French kept).
int elegir_idioma_del_sistema();
// Same from a given locale (the window passes its default locale, which follows the
// system's unless a test or a service setting changed it).
int elegir_idioma_del_sistema(const QLocale& locale);

// The language column a run without --lang speaks under a locale: the locale's
// language when it is one of the four, English under the C/POSIX locale (containers,
// CI and ssh sessions often run under it, and an operator there reads English better
// than the table's default), else the message table's own French.
int idioma_sin_eleccion(const QLocale& locale);

// Puts the language back to its start value (tests).
void reiniciar_estado_global();
