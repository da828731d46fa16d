// A look at an ARM unit instead of a load: --verify reads the flash bank 1 of the
// file covers and compares it, --read writes a range of the flash to a file. The
// unit's bootloader is entered as a load enters it and left with the load's final
// reset; nothing is erased or written on the unit.

#include "common/global.h"
#include "common/hex.h"
#include "common/intel_hex.h"
#include "common/memoria_controladores.h"
#include "common/texto_visible.h"
#include "common/textos.h"
#include "loader/grabador_arm.h"
#include "loader/sesion_puerto.h"
#include "loader/tmgrupo_superv.h"
#include "ui/headless/cargador_headless.h"
#include "ui/headless/interrupcion.h"
#include "ui/headless/textos_headless.h"

#include <QFileInfo>

#include <exception>

namespace headless {
namespace {

QString textoLectura(Texto clave, std::initializer_list<std::string_view> valores = {}) {
    return QString::fromStdString(texto(clave, idioma_actual_texto.load(), valores));
}

// What the procedure tells while it reads: its status texts and steps go on to the
// worker (and so to the lines), the first reason is kept for the result.
class RegistroLectura final : public Informador {
public:
    explicit RegistroLectura(Tmgrupo_superv& g) : g_(g) {}
    void estado(const std::string& texto) override { g_.estado(texto); }
    void fase(FaseCarga f) override {
        fase_ = f;
        g_.fase(f);
    }
    void motivo(const Razon& razon) override {
        if (!motivo_)
            motivo_ = Motivo{fase_, razon.texto, razon.id};
    }
    void progreso(int32_t) override {}
    void crc(uint32_t) override {}
    void version_acargar(const std::string&) override {}
    void aviso(const std::string& texto) override { g_.aviso(texto); }
    const std::optional<Motivo>& motivoDicho() const { return motivo_; }

private:
    Tmgrupo_superv& g_;
    FaseCarga fase_ = FaseCarga::ArmEntrada;
    std::optional<Motivo> motivo_;
};

// "0x08000000-0x08000FFF, 0x08001000-0x080010FF"
std::string textoTramos(const intel_hex::Imagen& imagen) {
    std::string t;
    for (const intel_hex::Tramo& tr : imagen.tramos) {
        if (!t.empty())
            t += ", ";
        t += "0x" + texto_hex(tr.direccion, 8) + "-0x" +
             texto_hex(static_cast<uint32_t>(tr.fin() - 1), 8);
    }
    return t;
}

} // namespace

QString HeadlessLoader::leer(const std::string& destino, uint32_t desde, uint32_t longitud) {
    nombreSalida_ = destino;
    leerDesde_ = desde;
    leerLongitud_ = longitud;
    // Written aside and renamed into place at the end: a read that fails half-way
    // leaves whatever file was there as it was.
    salida_ = std::make_unique<QSaveFile>(textoNombre(destino));
    if (!salida_->open(QIODevice::WriteOnly)) {
        const QString why =
            textoLectura(Texto::LecturaNoEscribe, {destino, salida_->errorString().toStdString()});
        salida_.reset();
        return why;
    }
    return {};
}

std::optional<int> HeadlessLoader::comprobarVerificable(const PortArgument& port,
                                                        const SeleccionFichero& selection) {
    if (selection.joint || selection.tipo_fichero == TIPO_FICHERO_VTR_ARM)
        return std::nullopt;
    informe_.puerto = textoPuerto(port).toStdString();
    if (selection.tipo_fichero == TIPO_FICHERO_VTR_XA) {
        errorLine(textoLectura(Texto::LecturaNoXa).toStdString());
        return terminar(ExitUsage, "not-readable");
    }
    errorLine(
        textoLectura(Texto::VerificarSinBanco1, {texto_visible(informe_.fichero)}).toStdString());
    return terminar(ExitUsage, "file-error");
}

int HeadlessLoader::mirarUnidad(Tmgrupo_superv* g, int ranura, const std::string& banco1) {
    // The image is read and placed before the unit is touched, as a load does.
    intel_hex::Imagen imagen;
    if (verificar_) {
        intel_hex::Fallo fallo;
        if (!intel_hex::leer_imagen(banco1, imagen, fallo) ||
            !intel_hex::dentro_de(imagen, FLASH_ARM.desde, FLASH_ARM.hasta, fallo) ||
            imagen.tramos.empty()) {
            shutdown(ranura);
            errorLine(intel_hex::describir(fallo, idioma_actual_texto.load()));
            return terminar(ExitUsage, "file-error");
        }
    }
    // The procedure runs on the worker's thread, which owns the port; what it found
    // is handed back under the output lock.
    RegistroLectura registro(*g);
    bool hecho = false;
    Resultado r = Resultado::ErrorInterno;
    std::optional<uint32_t> diferencia;
    std::vector<uint8_t> datos;
    g->encargar([&] {
        Resultado res = Resultado::ErrorInterno;
        try {
            registro.estado(textoLectura(verificar_ ? Texto::LineaVerificando : Texto::LineaLeyendo)
                                .toStdString());
            g->recuperar_puerto();
            const Contexto base = g->contexto();
            const Contexto c{base.enlace, base.puerto, base.reloj,
                             registro,    base.parada, base.fichero};
            GrabadorArm arm(c);
            res = verificar_ ? arm.comparar_micro_STM(imagen, diferencia)
                             : arm.leer_micro_STM(leerDesde_, leerLongitud_, datos);
        } catch (const std::exception& e) {
            registro.motivo(Razon{id_motivo(Texto::ErrorInterno), e.what()});
        }
        std::lock_guard<std::mutex> lock(m_);
        r = res;
        hecho = true;
        cv_.notify_all();
    });
    const bool terminado = waitForFlag(g, hecho);
    shutdown(ranura);
    if (interrumpido() || r == Resultado::Interrumpido) {
        std::string fase;
        {
            std::lock_guard<std::mutex> lock(m_);
            fase = ultimoEstado_;
        }
        errorLine(texto_interrumpido(QString::fromStdString(fase).trimmed().toStdString(),
                                     idioma_actual_texto));
        return terminar(salida_interrumpida(), "interrupted");
    }
    const std::optional<Motivo> motivo = registro.motivoDicho();
    if (!terminado || r != Resultado::Ok) {
        const Razon general = motivo_general(r);
        const std::string why = motivo ? motivo->texto : general.texto;
        {
            std::lock_guard<std::mutex> lock(m_);
            informe_.idMotivo = motivo ? motivo->id : general.id;
            informe_.faseFallida = id_fase(motivo ? motivo->fase : FaseCarga::ArmVerificacion);
            informe_.motivoFallo = why;
            informe_.motivo = why;
            if (diferencia)
                informe_.direccion = "0x" + texto_hex(*diferencia, 8);
        }
        if (r == Resultado::NoVerificado && diferencia) {
            resultLine(textoLectura(Texto::LineaDifiere, {texto_visible(informe_.fichero), why})
                           .toStdString(),
                       false);
            return terminar(ExitFailed, "differs");
        }
        errorLine(why);
        return terminar(ExitFailed, "failed");
    }
    if (verificar_) {
        resultLine(textoLectura(Texto::LineaVerificada,
                                {texto_visible(informe_.fichero), std::to_string(imagen.bytes()),
                                 textoTramos(imagen)})
                       .toStdString(),
                   true);
        return terminar(ExitOk, "verified");
    }
    // Everything was read: only now does the file take its name.
    if (salida_->write(reinterpret_cast<const char*>(datos.data()),
                       static_cast<qint64>(datos.size())) != static_cast<qint64>(datos.size()) ||
        !salida_->commit()) {
        errorLine(textoLectura(Texto::LecturaNoEscribe,
                               {nombreSalida_, salida_->errorString().toStdString()})
                      .toStdString());
        return terminar(ExitFailed, "write-error");
    }
    resultLine(textoLectura(Texto::LineaLeida,
                            {std::to_string(datos.size()), texto_hex(leerDesde_, 8),
                             texto_hex(leerDesde_ + leerLongitud_ - 1, 8), nombreSalida_})
                   .toStdString(),
               true);
    return terminar(ExitOk, "read");
}

} // namespace headless
