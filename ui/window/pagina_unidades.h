#pragma once
// The Units page: a station with several units on several adapters loads them all at
// once. The operator ticks the ports (COM1..COM4, the system's serial ports, remote
// addresses typed in), chooses one file for every row, and Load all starts each
// ticked unit on a session and worker of its own: its port opened, its unit found,
// the image of its controller loaded, the port released. A row's failure leaves the
// others alone; Stop stops every load at its next safe point. At the end a summary
// line, and the rows saved as CSV and as the JSON the headless loader writes for
// several units.
//
// Every handler runs on the window's thread. A row's worker reaches the page only
// through the row's listener, whose calls from the worker's thread run here while
// the worker waits.

#include "common/reloj.h"
#include "comms/lista_puertos.h"
#include "files/preparar_carga.h"
#include "files/seleccion_fichero.h"
#include "loader/sesion_puerto.h"
#include "loader/supervisor_listener.h"
#include "ui/comun/informe.h"
#include "ui/window/pasarela_hilo.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QWidget;
class PaginaUnidades;

class PaginaUnidades final : public QWidget {
    Q_OBJECT
public:
    // Where the system's serial ports come from (the system by default).
    using ListaPuertos = std::function<std::vector<PuertoSistema>()>;
    // What shows a file dialog and gives the name chosen (nothing when cancelled):
    // the firmware file's and the report's. Tests put choosers of their own there.
    using Selector = std::function<std::optional<QString>(QFileDialog&)>;
    // Asked before a row opens its device: gives the device up on the Update page
    // (true), or says it cannot because a load runs there (false).
    using SoltarPuerto = std::function<bool(const std::string& dispositivo)>;

    explicit PaginaUnidades(QWidget* parent = nullptr);
    ~PaginaUnidades() override; // terminar()

    void setListaPuertos(ListaPuertos l);
    void setSelectorFichero(Selector s) { selectorFichero_ = std::move(s); }
    void setSelectorInforme(Selector s) { selectorInforme_ = std::move(s); }
    void setSoltarPuerto(SoltarPuerto s) { soltarPuerto_ = std::move(s); }

    // The list of ports the operator ticks: COM1..COM4, the system's ports, then the
    // remote addresses typed in. Ticking one adds its row to the table.
    QListWidget* listaPuertos() const { return lista_; }
    QTableWidget* tabla() const { return tabla_; }
    // The ticked devices, one per row of the table, in the table's order.
    std::vector<std::string> dispositivosMarcados() const;
    // Ticks (or unticks) the port whose device is `dispositivo`; false when the list
    // has none such.
    bool marcar(const std::string& dispositivo, bool marcado = true);

    // Columns of the table.
    enum Columna { ColPuerto, ColUnidad, ColFase, ColProgreso, ColVersion, ColResultado, NumCols };

    // A load runs on some row: the controls that would change it are held.
    bool enCurso() const { return enCurso_; }
    // The report of row i as it stands; and the summary line.
    const informe::Informe& informeFila(int i) const;
    int numFilas() const { return static_cast<int>(filas_.size()); }
    QProgressBar* barraFila(int i) const;
    // The session of row i while its load runs (nullptr before and after).
    SesionPuerto* sesionFila(int i) const;
    QString resumen() const;

    // The rows as CSV (port, device, unit, version before, version after, result,
    // reason, seconds; a heading line first) and as the JSON array of the headless
    // loader's --json for several units.
    QByteArray textoCsv() const;
    QByteArray textoJson() const;
    // Writes the report to `ruta` with .csv and .json endings; the summary line says
    // where, or why it could not.
    bool guardarInforme(const QString& ruta);

    // The window closes: every row's load stops at its next safe point, its unit is
    // reset and every port is released before this returns.
    void terminar();

    // ---- handlers
    void ExaminarClick();
    void CargarTodasClick();
    void DetenerClick();
    void GuardarClick();
    void AnadirRemotoClick();

signals:
    // Every row has ended (its port released) after Load all.
    void cargaTerminada();

private:
    friend class OyenteFila;
    struct Fila;

    void construir();
    void rellenarPuertos();
    void anadirCandidato(const QString& texto, const std::string& dispositivo, int com);
    void reconstruirTabla();
    void actualizarControles();
    void usarFichero(const QString& ruta);

    // A row's course: its port opened on its worker, its unit found, its load, its end.
    void iniciarFila(int i);
    void aperturaTerminada(int i, bool abierta, const Razon& motivo, Tiempo t);
    void deteccionTerminada(int i);
    void empezarCarga(int i);
    void eventoFila(int i, const EventoCarga& e, Tiempo t);
    void versionFila(int i, const std::string& version);
    void estadoFila(int i, const std::string& texto, Tiempo t);
    void cargaFilaTerminada(int i, Tiempo t);
    // The row ends without a load: what became of it (headless result id and exit
    // status), and why (its stable word and text).
    void fallarFila(int i, int salida, const std::string& resultado, const std::string& texto,
                    const Razon& motivo);
    void mostrarResultadoFila(int i);
    void liberarFila(int i);
    void comprobarFin();
    void celda(int fila, int col, const QString& texto);

    QListWidget* lista_ = nullptr;
    QLineEdit* remoto_ = nullptr;
    QToolButton* anadirRemoto_ = nullptr;
    QLineEdit* fichero_ = nullptr;
    QToolButton* examinar_ = nullptr;
    QWidget* grupoXa_ = nullptr;
    QRadioButton* classA_ = nullptr;
    QRadioButton* i2c_ = nullptr;
    QTableWidget* tabla_ = nullptr;
    QPushButton* cargarTodas_ = nullptr;
    QPushButton* detener_ = nullptr;
    QPushButton* guardar_ = nullptr;
    QLabel* resumen_ = nullptr;
    QString textoResumen_; // the summary line of the last run
    std::unique_ptr<QFileDialog> dialogoFichero_;
    std::unique_ptr<QFileDialog> dialogoInforme_;

    ListaPuertos listaPuertos_;
    Selector selectorFichero_;
    Selector selectorInforme_;
    SoltarPuerto soltarPuerto_;

    PasarelaHilo pasarela_; // the rows' workers' calls, run on the page's thread
    SeleccionFichero seleccion_;
    QString rutaFichero_;
    int64_t inicioUtcMs_ = 0; // the wall clock when the last run began, for its report
    std::vector<std::unique_ptr<Fila>> filas_;
    Sesiones sesiones_;
    bool enCurso_ = false;
    bool parada_ = false; // Stop was pressed during the run in progress
    bool terminado_ = false;
    bool hayInforme_ = false;
    int liberando_ = 0; // rows whose sessions are being released
};
