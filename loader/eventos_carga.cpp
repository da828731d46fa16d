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
    return "?";
}

std::string texto_crc(uint32_t crc) {
    return texto_hex(crc, 8);
}

std::string texto_motivo(Texto clave, std::initializer_list<std::string_view> valores) {
    return texto(clave, idioma_actual_texto.load(), valores);
}

std::string motivo_general(Resultado r) {
    switch (r) {
    case Resultado::Ok:
        break;
    case Resultado::SinRespuesta:
        return texto_motivo(Texto::MotivoSinRespuesta);
    case Resultado::Nack:
        return texto_motivo(Texto::MotivoNack);
    case Resultado::Rechazado:
        return texto_motivo(Texto::MotivoSinEspacio);
    case Resultado::NoVerificado:
        return texto_motivo(Texto::MotivoNoVerificado);
    case Resultado::ErrorFichero:
        return texto_motivo(Texto::MotivoFichero);
    case Resultado::FalloPuerto:
        return texto_motivo(Texto::MotivoPuertoCerrado);
    case Resultado::Interrumpido:
        return texto_motivo(Texto::MotivoInterrumpido);
    case Resultado::ErrorInterno:
        return texto_motivo(Texto::ErrorInterno, {texto_motivo(Texto::ExcepcionDesconocida)});
    }
    return {};
}

std::string motivo_de(Resultado r, Texto sin_respuesta, Texto nack,
                      std::initializer_list<std::string_view> valores) {
    if (r == Resultado::SinRespuesta)
        return texto_motivo(sin_respuesta, valores);
    if (r == Resultado::Nack)
        return texto_motivo(nack, valores);
    return motivo_general(r);
}
