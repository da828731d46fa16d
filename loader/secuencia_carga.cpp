// The two requests a monitoring worker serves: the status refresh and the firmware
// load, from the controller's loader to the final reset and version read-back. The
// outcome of every procedure comes back as a Resultado; mensaje_de_resultado is the
// one place where it becomes what the operator is told.
#include "common/global.h"
#include "common/intel_hex.h"
#include "common/memoria_controladores.h"
#include "common/texto_traza.h"
#include "common/textos.h"
#include "comms/tint_enlace.h"
#include "loader/controlador.h"
#include "loader/deteccion.h"
#include "loader/tmgrupo_superv.h"
#include "loader/transferencia_tramas.h"

#include <chrono>
#include <string>

namespace {

// The unit restarts after the initial reset.
constexpr std::chrono::milliseconds ESPERA_ANTES_ESTADO{5000};
// How long the found / not found text stays.
constexpr std::chrono::milliseconds TIEMPO_AVISO{3000};
// How long the result stays before Load comes back.
constexpr std::chrono::milliseconds TIEMPO_RESULTADO{2000};

// Reads and checks the whole bank-1 image before the controller is touched: it is
// never erased for an image that could not be written as it stands. A refused
// image's reason (line and fault) is shown beside the result.
bool imagen_valida(Informador& inf, const std::string& texto, uint32_t desde, uint32_t hasta) {
    intel_hex::Imagen imagen;
    intel_hex::Fallo fallo;
    if (intel_hex::leer_imagen(texto, imagen, fallo) &&
        intel_hex::dentro_de(imagen, desde, hasta, fallo))
        return true;
    const std::string por_que = intel_hex::describir(fallo, idioma_actual_texto.load());
    inf.aviso(por_que);
    inf.motivo(Razon{id_motivo(Texto::MotivoFichero), por_que});
    return false;
}

// Shows the version of the status reply just received.
void mostrar_version(Tmgrupo_superv& g, const TransferenciaTramas& t) {
    g.fversion = Tmgrupo_superv::texto_version(t.version_mayor(), t.version_menor());
    g.dodatos();
}

// Status of a load step: the version is shown when the unit answered.
Resultado estado_con_version(Tmgrupo_superv& g, TransferenciaTramas& t) {
    const int r = t.pedir_estado();
    if (r != TRAMA_RECIBIDA) {
        g.motivo(motivo_de(resultado_de(r), Texto::MotivoEstadoSinRespuesta,
                           Texto::MotivoEstadoSinRespuesta,
                           {std::to_string(TransferenciaTramas::INTENTOS_PETICION)}));
        return resultado_de(r);
    }
    mostrar_version(g, t);
    return Resultado::Ok;
}

void detectar(const Contexto& c) {
    Deteccion(c).detectar_VTR_hw();
    // Detection leaves the line in a loader's format; the running software, and
    // the next refresh, talk the software's.
    aplicar_formato(c, FORMATO_SOFTWARE);
}

bool unidad_conocida(const Tmgrupo_superv& g) {
    return controlador_de_unidad(g.tipo_unidad()) != nullptr;
}

} // namespace

Mensaje mensaje_de_resultado(Resultado r) {
    switch (r) {
    case Resultado::Ok:
        return Mensaje::CargaOk;
    case Resultado::Rechazado:
        return Mensaje::SinEspacio;
    case Resultado::SinRespuesta:
    case Resultado::Nack:
    case Resultado::NoVerificado:
    case Resultado::ErrorFichero:
    case Resultado::FalloPuerto:
    case Resultado::Interrumpido:
    case Resultado::ErrorInterno:
        break;
    }
    return Mensaje::ErrorCarga;
}

std::string texto_versiones_distintas(const std::string& unidad, const std::string& fichero) {
    return texto(Texto::VersionesDistintas, idioma_actual_texto.load(), {unidad, fichero});
}

std::string Tmgrupo_superv::texto_version(int major, int minor) {
    std::string v;
    if (major / 10 != 0)
        v += std::to_string(major / 10);
    v += std::to_string(major % 10);
    v += ".";
    v += minor / 10 != 0 ? std::to_string(minor / 10) : std::string("0");
    v += std::to_string(minor % 10);
    return v;
}

void Tmgrupo_superv::refrescar_estado() {
    recuperar_puerto();
    const Contexto c = contexto();
    TransferenciaTramas tramas(c, *mensaje_tx, *mensaje_rx);
    unidad_detectada(TIPO_VTR_NONE);
    retardo(ESPERA_ANTES_ESTADO);
    // Stopped before it began: nothing is asked, and the unit stays as the initial
    // reset left it.
    const int r = cancelado() ? ERROR_TIMEOUT : tramas.pedir_estado();
    // The notice stays on the window's screen for a while. Without a window the wait
    // is left out when the unit's software answered the request: nothing was reset
    // since, so no restart is waited for by it either.
    bool esperar_aviso = !fsin_esperas_pantalla.load();
    if (cancelado()) {
        esperar_aviso = false;
    } else if (r == TRAMA_RECIBIDA) {
        const int mayor = tramas.version_mayor();
        const int menor = tramas.version_menor();
        const Controlador& k = controlador_de_version(mayor);
        // The label of a controller whose joint-file image is known at once; one
        // whose image is chosen later keeps its label as it is.
        if (const auto v = k.version_en_fichero_conjunto(c.fichero))
            doversion_acargar(c.fichero.conjunto ? *v : std::string());
        unidad_detectada(k.tipo_unidad());
        fversion = texto_version(mayor, menor);
        if (mayor >= 100) {
            detectar(c);
            esperar_aviso = true;
        }
        dodatos();
        fcarga = texto_mensaje(Mensaje::Encontrado);
        domensaje();
    } else {
        detectar(c);
        esperar_aviso = true;
        fcarga =
            texto_mensaje(unidad_conocida(*this) ? Mensaje::Encontrado : Mensaje::NoEncontrado);
        domensaje();
        fversion.clear();
        dodatos();
    }
    doevento(evento::Unidad{tipo_unidad(), fversion});
    if (esperar_aviso)
        retardo(TIEMPO_AVISO);
    terminar_refresco();
}

void Tmgrupo_superv::terminar_refresco() {
    fcarga.clear();
    domensaje();
    // The request is done before Load is offered: a front end that posts a new
    // request as soon as it sees Load enabled must not have it cleared here.
    frefresco_pedido.store(false);
    fstart = true;
    dostart();
}

void Tmgrupo_superv::cargar_firmware() {
    // The load works on the copy taken when it was requested, from start to end.
    const TrabajoCarga trabajo = trabajo_pedido();
    fmotivo.reset();
    ffase = FaseCarga::ComprobacionImagen;
    recuperar_puerto();
    const Contexto c = contexto();
    Deteccion unidad(c);
    TransferenciaTramas tramas(c, *mensaje_tx, *mensaje_rx);
    Resultado r = Resultado::Ok;
    // Characters of bank 1 gone through: the bank-2 transfer's progress goes on from them.
    long long hechos = 0;
    // Bank 2 of unit firmware, once the controller was written and reset: the
    // running software's status (its version shown), programming mode, the transfer.
    auto banco2 = [&](bool* transferido = nullptr) {
        if (cancelado())
            return Resultado::Interrumpido;
        fase(FaseCarga::TramasEstado);
        Resultado rb = estado_con_version(*this, tramas);
        if (rb == Resultado::Ok) {
            fase(FaseCarga::TramasModo);
            rb = resultado_de(tramas.pedir_modo_programacion());
            if (rb != Resultado::Ok)
                motivo(motivo_de(rb, Texto::MotivoModoSinRespuesta, Texto::MotivoModoSinRespuesta,
                                 {std::to_string(TransferenciaTramas::INTENTOS_PETICION)}));
        }
        if (rb != Resultado::Ok)
            return rb;
        if (transferido)
            *transferido = true;
        fase(FaseCarga::TramasBanco2);
        return tramas.grabar_flash_intelhex(trabajo.id, trabajo.banco2, hechos, trabajo.size_tele);
    };
    // Unit firmware goes through its controller's row; module firmware only to the
    // running software.
    const Controlador* controlador = controlador_de_fichero(trabajo.tipo_fichero);
    if (controlador) {
        // A controller is erased before it is written: without data to write the
        // unit would be left with nothing.
        const RangoMemoria banco1 = controlador->banco1();
        fase(FaseCarga::ComprobacionImagen);
        if (!imagen_valida(*this, trabajo.banco1, banco1.desde, banco1.hasta)) {
            r = Resultado::ErrorFichero;
        } else if (r = controlador->grabar_banco1(c, trabajo.banco1, trabajo.size_tele, hechos);
                   r == Resultado::Ok) {
            aplicar_formato(c, FORMATO_SOFTWARE);
            controlador->tras_banco1(c);
            bool transferido = false;
            r = banco2(&transferido);
            if (transferido)
                controlador->tras_banco2(c);
        } else if (r != Resultado::Interrumpido) {
            controlador->tras_fallo_banco1(c);
        }
    } else {
        aplicar_formato(c, FORMATO_SOFTWARE);
        // Module firmware goes to the running software whether or not it answers
        // the status request.
        fase(FaseCarga::TramasEstado);
        (void)tramas.pedir_estado();
        fase(FaseCarga::TramasModulo);
        r = trabajo.binario
                ? tramas.grabar_flash_bin(trabajo.id, trabajo.banco2, 0)
                : tramas.grabar_flash_intelhex(trabajo.id, trabajo.banco2, 0, trabajo.size_tele);
    }
    if (r == Resultado::Ok) {
        fase(FaseCarga::Reinicio);
        unidad.genera_reset_final();
        fase(FaseCarga::ComprobacionVersion);
        estado(texto_mensaje(Mensaje::Espere));
        espera(Espera::Comprobacion, std::chrono::milliseconds::zero());
        r = estado_con_version(*this, tramas);
    } else if (r == Resultado::Interrumpido || cancelado()) {
        // Stopped between two blocks, lines or frames: the unit is reset to leave
        // whatever loader or mode it was in, and nothing more is asked of it.
        r = Resultado::Interrumpido;
        aplicar_formato(c, FORMATO_SOFTWARE);
        unidad.genera_reset_final();
    }
    // Unit firmware proves itself: the running software must now report the
    // version the identification line names, as the window shows it (one that
    // refused the image still reports its old one). Module firmware has no such
    // proof, nor has a line whose version field is not four digits; the trace
    // says when the proof was left out.
    if (r == Resultado::Ok && controlador != nullptr) {
        const std::string esperada = version_de_identificacion(trabajo.id);
        if (esperada.empty()) {
            c.trazar(linea_traza_nota("The identification line \"" + trabajo.id +
                                      "\" carries no version: the version the unit "
                                      "reports is not compared"));
        } else if (fversion != esperada) {
            aviso(texto_versiones_distintas(fversion, esperada));
            motivo(Razon{id_motivo(Texto::VersionesDistintas),
                         texto_versiones_distintas(fversion, esperada)});
            r = Resultado::NoVerificado;
        }
    }
    terminar_carga(r);
}

void Tmgrupo_superv::terminar_carga(Resultado r) {
    fresultado = r;
    // A failure says why: the reason a step told where it failed, else the
    // outcome's general one in the step the load had reached. A stop request is
    // the reason whatever a step said before it.
    if (r == Resultado::Ok)
        fmotivo.reset();
    else if (r == Resultado::Interrumpido || !fmotivo) {
        Razon general = motivo_general(r);
        fmotivo = Motivo{ffase, std::move(general.texto), std::move(general.id)};
    }
    ferror_com = r != Resultado::Ok;
    doresultado();
}

void Tmgrupo_superv::doresultado() {
    const Mensaje entrada = mensaje_de_resultado(fresultado);
    doevento(evento::Resultado{static_cast<int>(entrada), texto_mensaje(entrada), fmotivo});
    // A unit that refused the image for lack of room is still in programming mode.
    if (fresultado == Resultado::Rechazado)
        Deteccion(contexto()).genera_reset_final();
    // The load is over once its result was told and the unit left as it must be: a
    // front end that waits for it to end (a window closing) has its result by then.
    fcarga_pedida.store(false);
    // The result stays on the window's screen before Load comes back; the unit has
    // been reset and read back already, so without a window nothing waits for it.
    if (!fsin_esperas_pantalla.load())
        retardo(TIEMPO_RESULTADO);
    if (auto* l = listener())
        l->finishLoad();
}
