// One unit's lines: the worker's callbacks, the status and error lines, a phase's
// progress and the summary of the phases at the end.

#include "common/global.h"
#include "common/texto_visible.h"
#include "common/textos.h"
#include "ui/headless/cargador_headless.h"
#include "ui/headless/interrupcion.h"

#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <variant>

namespace {

// A text of the catalogue in the operator's language.
QString textoLinea(Texto clave, const QString& valor = {}) {
    return QString::fromStdString(texto(clave, idioma_actual_texto.load(), {valor.toStdString()}));
}

} // namespace

namespace headless {

void HeadlessLoader::setStatusText(const std::string& text) {
    mostrarEstado(text);
    if (opciones_.alEstado && !text.empty())
        opciones_.alEstado(text);
}

void HeadlessLoader::mostrarEstado(const std::string& text, std::optional<int64_t> escritos) {
    std::lock_guard<std::mutex> lock(m_);
    if (resultShown_ || text.empty())
        return;
    if (escritos) {
        // "Written N Bytes": the amount of the phase, when the worker tells no
        // other. On a terminal it goes into the phase's line instead of scrolling
        // the screen.
        escritos_ = *escritos;
        if (terminal_)
            return;
    } else {
        cerrarFaseLocked();
    }
    lineLocked(text, escritos.has_value());
}

void HeadlessLoader::evento(const EventoCarga& e) {
    if (const auto* estado = std::get_if<evento::Estado>(&e)) {
        mostrarEstado(estado->texto, estado->escritos);
        if (opciones_.alEstado && !estado->texto.empty())
            opciones_.alEstado(estado->texto);
        return;
    }
    if (const auto* crc = std::get_if<evento::Crc>(&e)) {
        // The CRC's line leaves the phase open: it ends the transfer the phase shows.
        const std::string text = texto_mensaje(Mensaje::Crc) + texto_crc(crc->valor);
        {
            std::lock_guard<std::mutex> lock(m_);
            if (resultShown_)
                return;
            informe_.crc = texto_crc(crc->valor);
            lineLocked(text);
        }
        if (opciones_.alEstado)
            opciones_.alEstado(text);
        return;
    }
    std::lock_guard<std::mutex> lock(m_);
    if (const auto* f = std::get_if<evento::Fase>(&e)) {
        faseCarga_ = f->fase;
    } else if (const auto* p = std::get_if<evento::Progreso>(&e)) {
        avanceBytes_ = p->hechos;
        avanceTotal_ = p->total;
        progressLocked(p->porcentaje);
    } else if (const auto* n = std::get_if<evento::Nota>(&e)) {
        notaLocked(n->texto);
    } else if (const auto* r = std::get_if<evento::Resultado>(&e)) {
        resultadoLocked(*r);
    }
    // A wait and the unit found change none of the lines.
}

void HeadlessLoader::setLoadEnabled(bool) {
    // dostart ends every status refresh.
    std::lock_guard<std::mutex> lock(m_);
    refreshDone_ = true;
    cv_.notify_all();
}

void HeadlessLoader::setVersionText(const std::string& version) {
    std::lock_guard<std::mutex> lock(m_);
    if (version.empty() || resultShown_)
        return;
    // Before the load: the version found. During it, only the read-back after
    // the final reset is the version after; the one shown between the banks is
    // still the old software's.
    if (!cargando_)
        informe_.versionAntes = version;
    else if (faseCarga_ == FaseCarga::ComprobacionVersion)
        informe_.versionDespues = version;
    // The unit's own text: shown with its control characters visible.
    const std::string linea =
        textoLinea(Texto::LineaVersion).toStdString() + " " + texto_visible(version);
    // With --status the version found is what the run tells.
    if (soloEstado_)
        resultLocked(linea, true);
    else
        lineLocked(linea);
}

void HeadlessLoader::notaLocked(const std::string& text) {
    lineLocked(text);
    informe_.nota = text;
}

void HeadlessLoader::resultadoLocked(const evento::Resultado& r) {
    cerrarFaseLocked();
    if (!interrumpido()) {
        // The result names no phase: the one an interrupt names stays as it was.
        const std::string fase = ultimoEstado_;
        resultLocked(r.texto, r.entrada == static_cast<int>(Mensaje::CargaOk));
        ultimoEstado_ = fase;
        // Why it failed, on err after the result's line (an interrupt says so
        // itself).
        if (r.motivo && !r.motivo->texto.empty())
            errorLocked(r.motivo->texto);
    }
    if (r.motivo) {
        informe_.motivoFallo = r.motivo->texto;
        informe_.idMotivo = r.motivo->id;
        informe_.faseFallida = id_fase(r.motivo->fase);
    }
    result_ = r.entrada;
    resultText_ = r.texto;
    resultShown_ = true;
}

void HeadlessLoader::finishLoad() {
    std::lock_guard<std::mutex> lock(m_);
    loadDone_ = true;
    cv_.notify_all();
}

void HeadlessLoader::statusLine(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_);
        lineLocked(text);
    }
    if (opciones_.alEstado && !text.empty())
        opciones_.alEstado(text);
}

void HeadlessLoader::resultLine(const std::string& text, bool ok) {
    {
        std::lock_guard<std::mutex> lock(m_);
        resultLocked(text, ok);
    }
    if (opciones_.alEstado && !text.empty())
        opciones_.alEstado(text);
}

void HeadlessLoader::resultLocked(const std::string& text, bool ok) {
    if (text.empty())
        return;
    if (c_.panel || !opciones_.color || !terminal_) {
        // Even a quiet run says how it ended.
        if (silencio() && !c_.panel) {
            endProgressLocked();
            out_ << prefijo_ << QString::fromStdString(text) << '\n';
            out_.flush();
            ultimoEstado_ = text;
            momentoEstado_ = reloj().now();
            return;
        }
        lineLocked(text);
        return;
    }
    endProgressLocked();
    // Bold green or bold red; the text says it too, for whoever cannot tell them apart.
    out_ << prefijo_ << (ok ? QStringLiteral("\x1b[1;32m") : QStringLiteral("\x1b[1;31m"))
         << QString::fromStdString(text) << QStringLiteral("\x1b[0m") << '\n';
    out_.flush();
    ultimoEstado_ = text;
    momentoEstado_ = reloj().now();
}

void HeadlessLoader::errorLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    if (informe_.motivo.empty())
        informe_.motivo = text;
    errorLocked(text);
}

void HeadlessLoader::errorLocked(const std::string& text) {
    // Beside a panel of several units, errors wait for the panel's end.
    if (c_.panel) {
        c_.errores.push_back(prefijo_ + QString::fromStdString(text));
        return;
    }
    endProgressLocked();
    out_.flush();
    err_ << prefijo_ << QString::fromStdString(text) << '\n';
    err_.flush();
}

// This unit's line of the panel, and the panel redrawn.
void HeadlessLoader::panelLocked(const QString& estado) {
    c_.lineas[static_cast<size_t>(fila_)] = prefijo_.leftJustified(anchoPrefijo_) +
                                            textoTipo(informe_.tipoUnidad).leftJustified(4) +
                                            estado;
    dibujarPanelLocked(out_, c_);
}

void HeadlessLoader::endProgressLocked() {
    if (progressOpen_) {
        out_ << '\n';
        progressOpen_ = false;
    }
}

void HeadlessLoader::lineLocked(const std::string& text, bool cuenta) {
    if (text.empty())
        return;
    if (silencio()) {
        // Quiet: the line is not shown, but a phase still takes its name from it.
        if (!cuenta) {
            ultimoEstado_ = text;
            momentoEstado_ = reloj().now();
        }
        return;
    }
    if (c_.panel) {
        panelLocked(QString::fromStdString(text).trimmed());
        if (!cuenta) {
            ultimoEstado_ = text;
            momentoEstado_ = reloj().now();
        }
        return;
    }
    endProgressLocked();
    out_ << prefijo_ << QString::fromStdString(text) << '\n';
    out_.flush();
    if (!cuenta) {
        ultimoEstado_ = text;
        momentoEstado_ = reloj().now();
    }
}

// Ends the phase in progress: a new status text begins whatever comes next.
void HeadlessLoader::cerrarFaseLocked() {
    if (faseAbierta_) {
        faseAbierta_ = false;
        endProgressLocked();
    }
    avanceBytes_ = avanceTotal_ = 0;
    escritos_ = -1;
}

void HeadlessLoader::progressLocked(int percent) {
    const Tiempo ahora = reloj().now();
    if (!faseAbierta_ || (percent < lastPercent_ && percent <= 10)) {
        // The first progress after a status text, or a new block that starts from
        // the beginning again, opens a phase named after that text; it began
        // when the text was shown.
        Fase f;
        f.nombre = ultimoEstado_;
        if (faseCarga_)
            f.id = id_fase(*faseCarga_);
        f.inicio = faseAbierta_ ? ahora : momentoEstado_;
        f.porcentajeInicial = percent;
        fases_.push_back(f);
        faseAbierta_ = true;
    }
    Fase& f = fases_.back();
    f.porcentaje = percent;
    if (avanceTotal_ > 0) {
        f.bytes = avanceBytes_;
        f.total = avanceTotal_;
    } else if (escritos_ >= 0) {
        f.bytes = escritos_;
    }
    f.fin = ahora; // the phase's transfer ends with its last progress
    if (f.primerAvance == Tiempo{}) {
        f.primerAvance = ahora;
        f.bytesPrimerAvance = std::max<int64_t>(f.bytes, 0);
        f.fraccionPrimerAvance = f.fraccionHecha();
    }
    if (silencio()) {
        // Nothing of the progress is shown.
    } else if (c_.panel) {
        if (percent != lastPercent_)
            panelLocked(lineaFase(f, ahora));
    } else if (terminal_) {
        if (percent == lastPercent_ && progressOpen_)
            return;
        out_ << '\r' << lineaFase(f, ahora) << QStringLiteral("\x1b[K");
        progressOpen_ = true;
    } else {
        // A line at each 10 % reached; a new block restarting from a lower value
        // counts its tens again.
        const int tens = percent / 10 * 10;
        if (percent < lastPercent_)
            lastTens_ = tens;
        if (tens > lastTens_) {
            out_ << prefijo_
                 << QStringLiteral("%1 %2 %").arg(textoLinea(Texto::LineaProgreso)).arg(tens)
                 << '\n';
            lastTens_ = tens;
        }
    }
    lastPercent_ = percent;
    out_.flush();
}

// "Programming Block 2 ...  1305/2778 B   47 %  2.1 kB/s  0:01 left"
QString HeadlessLoader::lineaFase(const Fase& f, Tiempo ahora) const {
    const double s = std::chrono::duration<double>(ahora - f.primerAvance).count();
    QString l = QString::fromStdString(f.nombre).trimmed();
    if (f.bytes >= 0)
        l += f.total > 0 ? QStringLiteral("  %1/%2 B").arg(f.bytes).arg(f.total)
                         : QStringLiteral("  %1 B").arg(f.bytes);
    l += QStringLiteral("  %1 %").arg(f.porcentajeFase(), 3);
    if (s > 0.0) {
        if (f.bytes > f.bytesPrimerAvance)
            l += QStringLiteral("  ") +
                 textoRitmo(static_cast<double>(f.bytes - f.bytesPrimerAvance) / s);
        const double hecho = f.fraccionHecha();
        const double ahoraHecho = hecho - f.fraccionPrimerAvance;
        if (ahoraHecho > 0.0 && hecho < 1.0)
            l += QStringLiteral("  ") +
                 textoLinea(Texto::LineaQueda, textoSegundos(s * (1.0 - hecho) / ahoraHecho));
    }
    return l;
}

void HeadlessLoader::resumenFases() {
    std::lock_guard<std::mutex> lock(m_);
    informe_.fases = fases_;
    // Several units end with the summary table instead.
    if (!terminal_ || fases_.empty() || fila_ >= 0 || silencio())
        return;
    // Bytes, time and effective rate of each phase, once the load is over.
    endProgressLocked();
    for (const Fase& f : fases_) {
        QString l = QString::fromStdString(f.nombre).trimmed() + QStringLiteral(":");
        if (f.bytes >= 0)
            l += QStringLiteral(" %1 B").arg(f.bytes);
        else
            l += QStringLiteral(" %1 %").arg(f.porcentajeFase());
        l += QStringLiteral(" ") +
             textoLinea(Texto::LineaDuracion, QString::number(f.segundos(), 'f', 1));
        if (f.bytes > 0 && f.segundos() > 0.0)
            l += QStringLiteral(" (%1)").arg(
                textoRitmo(static_cast<double>(f.bytes) / f.segundos()));
        out_ << l << '\n';
    }
    out_.flush();
}

} // namespace headless
