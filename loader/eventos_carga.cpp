/*
 * Turns the steps of a load and the outcomes of its exchanges into what gets reported: a fixed
 * English id per step, and reasons that pair a stable word with a text in the operator's language.
 * id_motivo is the single table from catalogue keys to stable words, and razon joins that word
 * with the translated text. motivo_general picks a generic reason for each Resultado. motivo_de
 * lets a caller put step-specific keys in place of the generic ones for silence and NACK.
 */
#include "loader/eventos_carga.h"

#include "common/global.h"
#include "common/hex.h"
#include "loader/procedimiento.h"

#include <cstdio>

const char* id_fase(FaseCarga f) {
    switch (f) {
    case FaseCarga::ComprobacionImagen:
        return "image-check";
    case FaseCarga::ArmEntrada:
        return "arm-enter";
    case FaseCarga::ArmBorrado:
        return "arm-erase";
    case FaseCarga::ArmEscritura:
        return "arm-write";
    case FaseCarga::ArmVerificacion:
        return "arm-verify";
    case FaseCarga::XaEntrada:
        return "xa-enter";
    case FaseCarga::XaBorrado:
        return "xa-erase";
    case FaseCarga::XaEscritura:
        return "xa-write";
    case FaseCarga::XaArranque:
        return "xa-boot";
    case FaseCarga::TramasEstado:
        return "framed-status";
    case FaseCarga::TramasModo:
        return "framed-mode";
    case FaseCarga::TramasBanco2:
        return "framed-bank2";
    case FaseCarga::TramasModulo:
        return "framed-module";
    case FaseCarga::Reinicio:
        return "reset";
    case FaseCarga::ComprobacionVersion:
        return "version-check";
    }
    // Reached only for a value outside the listed enumerators, since every enumerator returns
    // inside the switch.
    return "?";
}

std::string texto_crc(uint32_t crc) {
    return texto_hex(crc, 8);
}

std::string texto_motivo(Texto clave, std::initializer_list<std::string_view> valores) {
    // The language is read at each call, so a change of language affects only the reasons built
    // after it.
    return texto(clave, idioma_actual_texto.load(), valores);
}

// Many step-specific keys collapse into one word: MotivoXaSincro and MotivoFinSinRespuesta both
// give "no-answer". Any key not listed falls to "failed".
const char* id_motivo(Texto clave) {
    switch (clave) {
    case Texto::MotivoSinRespuesta:
    case Texto::MotivoArmSincroSinRespuesta:
    case Texto::MotivoArmDesprotegerSinRespuesta:
    case Texto::MotivoArmBorradoSinRespuesta:
    case Texto::MotivoArmEscrituraSinRespuesta:
    case Texto::MotivoArmLecturaSinRespuesta:
    case Texto::MotivoXaSincro:
    case Texto::MotivoXaBorrado:
    case Texto::MotivoXaCierre:
    case Texto::MotivoEstadoSinRespuesta:
    case Texto::MotivoModoSinRespuesta:
    case Texto::MotivoIdentificacionSinRespuesta:
    case Texto::MotivoInicioSinRespuesta:
    case Texto::MotivoPaqueteSinRespuesta:
    case Texto::MotivoFinSinRespuesta:
        return "no-answer";
    case Texto::MotivoNack:
    case Texto::MotivoArmSincroNack:
    case Texto::MotivoArmDesprotegerNack:
    case Texto::MotivoArmBorradoNack:
    case Texto::MotivoArmEscrituraNack:
    case Texto::MotivoArmLecturaNack:
        return "refused";
    case Texto::MotivoXaLinea:
        return "not-acknowledged";
    case Texto::MotivoArmDifiere:
        return "read-back-differs";
    case Texto::MotivoNoVerificado:
        return "not-verified";
    case Texto::VersionesDistintas:
        return "version-differs";
    case Texto::MotivoFichero:
        return "file-invalid";
    case Texto::MotivoPuertoCerrado:
        return "port-closed";
    case Texto::MotivoSinEspacio:
    case Texto::MotivoArmNoCabe:
        return "no-space";
    case Texto::MotivoInterrumpido:
        return "interrupted";
    case Texto::ErrorInterno:
        return "internal-error";
    default:
        return "failed";
    }
}

Razon razon(Texto clave, std::initializer_list<std::string_view> valores) {
    return Razon{id_motivo(clave), texto_motivo(clave, valores)};
}

Razon motivo_general(Resultado r) {
    switch (r) {
    // Ok has no reason: it leaves the switch and gets an empty Razon, with both id and text empty.
    case Resultado::Ok:
        break;
    case Resultado::SinRespuesta:
        return razon(Texto::MotivoSinRespuesta);
    case Resultado::Nack:
        return razon(Texto::MotivoNack);
    case Resultado::Rechazado:
        // A refusal by the unit is reported as a lack of space.
        return razon(Texto::MotivoSinEspacio);
    case Resultado::NoVerificado:
        return razon(Texto::MotivoNoVerificado);
    case Resultado::ErrorFichero:
        return razon(Texto::MotivoFichero);
    case Resultado::FalloPuerto:
        return razon(Texto::MotivoPuertoCerrado);
    case Resultado::Interrumpido:
        return razon(Texto::MotivoInterrumpido);
    // The internal-error text takes the unknown-exception text as its value.
    case Resultado::ErrorInterno:
        return razon(Texto::ErrorInterno, {texto_motivo(Texto::ExcepcionDesconocida)});
    }
    return {};
}

// Only SinRespuesta and Nack use the caller's keys and valores; every other outcome takes the
// generic reason and drops valores. For example, Nack with MotivoArmLecturaNack and {"08001F00"}
// gives id "refused" and the read-refusal text naming that address.
Razon motivo_de(Resultado r, Texto sin_respuesta, Texto nack,
                std::initializer_list<std::string_view> valores) {
    if (r == Resultado::SinRespuesta)
        return razon(sin_respuesta, valores);
    if (r == Resultado::Nack)
        return razon(nack, valores);
    return motivo_general(r);
}
