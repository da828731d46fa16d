#pragma once
// One unit's run in the headless loader: the worker's callbacks turned into lines (on a
// terminal, a phase's line updated in place, or the unit's line of the panel), the
// file check, the run on the port and the report of what it found.
// lineas.cpp: the worker's callbacks, the lines and the progress.
// ejecucion.cpp: the file check, the run on the port, the waits, the trace, the end.

#include "common/global.h"
#include "common/reloj.h"
#include "files/seleccion_fichero.h"
#include "loader/supervisor_listener.h"
#include "ui/headless/argumentos.h"
#include "ui/headless/headless.h"
#include "ui/headless/informe.h"
#include "ui/headless/panel.h"

#include <QDateTime>
#include <QSaveFile>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTextStream;
class SesionPuerto;
class Sesiones;
class Tmgrupo_superv;

namespace headless {

// Why FILE cannot be loaded, before anything is opened: "" when it is a readable,
// non-empty plain file. The contents are checked by the file selection itself. The
// name is the bytes it was given.
QString motivoFichero(const std::string& path);

// The front end's side of the worker's callbacks. The worker calls them on its own
// thread while the main thread only waits, so each takes the output lock; the main
// thread takes the same lock for everything it prints.
class HeadlessLoader final : public SupervisorListener {
public:
    HeadlessLoader(QTextStream& out, QTextStream& err, QTextStream* trace, bool terminal,
                   bool traceTime, const OpcionesHeadless& opciones, Compartido& compartido,
                   int fila = -1, QString puerto = {})
        : out_(out), err_(err), trace_(trace), terminal_(terminal), traceTime_(traceTime),
          opciones_(opciones), inicio_(reloj().now()), c_(compartido), m_(compartido.m),
          fila_(fila), prefijo_(puerto.isEmpty() ? QString() : puerto + QStringLiteral(": ")) {
        // The wall clock once, here; every later moment of the report is counted from
        // it on the time source.
        informe_.inicioUtcMs = QDateTime::currentMSecsSinceEpoch();
        informe_.inicioTiempo = inicio_;
    }

    // The report of a run whose file cannot be loaded (comprobarFichero said so).
    int falloFichero(const PortArgument& port) {
        informe_.puerto = textoPuerto(port).toStdString();
        return terminar(ExitUsage, "file-error");
    }
    // Where the worker's trace goes, set once the trace is open (before the run).
    void traza(QTextStream* trace) { trace_ = trace; }
    // The file alone, before any port is touched: false (with the report filled in)
    // when it cannot be loaded.
    // file: the name as the bytes it was given.
    bool comprobarFichero(const std::string& file, SeleccionFichero& selection);
    // One unit's run on its port, the file already checked: a session of its own
    // among `sesiones`, released at the end.
    int runPuerto(Sesiones& sesiones, const PortArgument& port, const SeleccionFichero& selection,
                  bool statusOnly, const QString& image);
    Informe& informe() { return informe_; }
    void anchoPuerto(int ancho) { anchoPrefijo_ = ancho; }
    // A dry run: the run stops where the load would start, before any loader is
    // entered.
    void ensayo(bool e) { ensayo_ = e; }
    // A look at the unit instead of a load (ARM units): --verify compares the
    // flash with bank 1 of the file; --read writes a range of it to a file.
    void verificar(bool v) { verificar_ = v; }
    // --read: the output is opened aside before the port is (its reason when it
    // cannot be), and renamed into place once everything was read.
    QString leer(const std::string& destino, uint32_t desde, uint32_t longitud);
    // A file --verify cannot compare (an XA unit image, module firmware), refused
    // before the port is opened: the exit status, the report filled in.
    std::optional<int> comprobarVerificable(const PortArgument& port,
                                            const SeleccionFichero& selection);

    // ---- SupervisorListener (worker thread)
    void setStatusText(const std::string& text) override;
    // escritos: the text is a byte count ("Written N Bytes") of that many bytes.
    void mostrarEstado(const std::string& text, std::optional<int64_t> escritos = {});
    void setLoadEnabled(bool) override;
    void setVersionText(const std::string& version) override;
    void setVersionToLoad(const std::string&) override {}
    void evento(const EventoCarga& e) override;
    void finishLoad() override;

    // ---- main thread
    void statusLine(const std::string& text);
    // The run's result line: shown even with --quiet, in colour on a terminal that
    // allows it (green for ok).
    void resultLine(const std::string& text, bool ok);
    void errorLine(const std::string& text);
    void noteFileError() { fileError_ = true; }
    // Why the file cannot be loaded, whole (the entry and its reason), for the report.
    void falloFicheroDicho(const std::string& texto) {
        std::lock_guard<std::mutex> lock(m_);
        informe_.motivoFallo = texto;
    }
    bool fileError() const { return fileError_; }

private:
    // Waits until done() holds or the worker has left its thread, emptying the trace
    // queue meanwhile. False when the worker ended without finishing. A Ctrl+C asks
    // the worker to stop at its next safe point and goes on waiting for it.
    template <class Pred> bool waitFor(Tmgrupo_superv* g, Pred done);
    // waitFor until `hecho` (guarded by m_) is true.
    bool waitForFlag(Tmgrupo_superv* g, const bool& hecho);
    void drainTrace();
    void shutdown(int index);
    void resumenFases();
    // The unit's end: its exit status and result word, and for a failure the stable
    // word of why (when no reason of the worker's gave one already; "" for the
    // result's own).
    int terminar(int salida, const std::string& resultado, const std::string& idMotivo = {});
    // The unit found is an ARM one: the bootloader entered, the flash read (and
    // compared with `banco1` for --verify), the unit reset; the exit status.
    int mirarUnidad(Tmgrupo_superv* g, int ranura, const std::string& banco1);
    bool mirando() const { return verificar_ || salida_ != nullptr; }
    // No unit answered on the port (after shutdown): the "not found" result, or, when
    // the port itself went away during the look, the port's reason as a load gives it.
    int sinUnidad(bool decirNoEncontrado);

    // This unit's line of the panel, and the panel redrawn.
    void panelLocked(const QString& estado);
    void endProgressLocked();
    // An error line on err (or kept for after the panel), under m_.
    void errorLocked(const std::string& text);
    // cuenta: a byte count, which names no phase.
    void lineLocked(const std::string& text, bool cuenta = false);
    void resultLocked(const std::string& text, bool ok);
    bool silencio() const { return opciones_.detalle == Detalle::Silencio; }
    // What the result cannot say by itself ("Unit reports 4.10, file is 4.12"),
    // on the line before it.
    void notaLocked(const std::string& text);
    // The result, and on err the reason of a failure after it.
    void resultadoLocked(const evento::Resultado& r);
    // Ends the phase in progress: a new status text begins whatever comes next.
    void cerrarFaseLocked();
    void progressLocked(int percent);
    // "Programming Block 2 ...  1305/2778 B   47 %  2.1 kB/s  0:01 left"
    QString lineaFase(const Fase& f, Tiempo ahora) const;

    QTextStream& out_;
    QTextStream& err_;
    QTextStream* trace_;
    const bool terminal_;
    const bool traceTime_;
    const OpcionesHeadless& opciones_;
    const Tiempo inicio_;
    Compartido& c_;
    std::mutex& m_;                // the run's output lock, shared by the loaders of several units
    const int fila_;               // the unit's line of the panel
    const QString prefijo_;        // "PORT: " before each line of one unit among several
    int anchoPrefijo_ = 0;         // the panel's port column, as wide as the widest port
    Sesiones* sesiones_ = nullptr; // the run's sessions, this unit's among them
    SesionPuerto* sesion_ = nullptr; // the session of the unit's port during its run

    std::condition_variable cv_;
    bool refreshDone_ = false;
    bool loadDone_ = false;
    bool resultShown_ = false;
    bool cargando_ = false;
    int result_ = -1;
    std::string resultText_;
    bool progressOpen_ = false;
    int lastPercent_ = 0;
    int lastTens_ = 0;
    std::string ultimoEstado_;
    std::vector<Fase> fases_;
    bool faseAbierta_ = false;
    int64_t escritos_ = -1;                     // the last byte count of the phase
    int64_t avanceBytes_ = 0, avanceTotal_ = 0; // the worker's amounts, 0 total: none
    std::optional<FaseCarga> faseCarga_;        // the step of the load in progress
    Tiempo momentoEstado_{};                    // when ultimoEstado_ was shown
    Informe informe_;
    bool fileError_ = false;     // main thread only
    bool ensayo_ = false;        // set before the run
    bool soloEstado_ = false;    // --status: the version found is the result
    bool verificar_ = false;     // set before the run
    bool puertoPerdido_ = false; // the port went away: read by shutdown once the worker ended
    // --read: where the bytes go (written aside), the range; set before the run.
    std::unique_ptr<QSaveFile> salida_;
    std::string nombreSalida_;
    uint32_t leerDesde_ = 0, leerLongitud_ = 0;
};

} // namespace headless
