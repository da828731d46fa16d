#include "ui/window/pagina_unidades.h"

#include "common/global.h"
#include "common/texto_visible.h"
#include "common/textos.h"
#include "comms/nombres_puerto.h"
#include "loader/seleccion_puerto.h"
#include "loader/tmgrupo_superv.h"
#include "ui/comun/carga.h"
#include "ui/comun/informe_json.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <variant>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString t(Texto clave, std::initializer_list<std::string_view> valores = {}) {
    return q(texto(clave, idioma_actual_texto.load(), valores));
}

// One field of a CSV line: quoted when it holds a separator, a quote or a line end.
QString campoCsv(const QString& v) {
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) &&
        !v.contains(QLatin1Char('\n')) && !v.contains(QLatin1Char('\r')))
        return v;
    QString e = v;
    e.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

} // namespace

// ---- a row's listener: the worker's calls, carried to the page's thread

class OyenteFila final : public SupervisorListener {
public:
    OyenteFila(PaginaUnidades& p, int fila) : p_(p), fila_(fila) {}
    // The session the listener serves (set before its port is opened).
    void sesion(const SesionPuerto* s) { sesion_.store(s); }

    void setStatusText(const std::string& text) override {
        const Tiempo ahora = reloj().now();
        p_.pasarela_.enHilo([&] { p_.estadoFila(fila_, text, ahora); });
    }
    void setLoadEnabled(bool) override {
        // dostart ends every status refresh: the unit is known, or known to be missing.
        p_.pasarela_.enHilo([&] { p_.deteccionTerminada(fila_); });
    }
    void setVersionText(const std::string& version) override {
        p_.pasarela_.enHilo([&] { p_.versionFila(fila_, version); });
    }
    void setVersionToLoad(const std::string&) override {}
    void evento(const EventoCarga& e) override {
        const Tiempo ahora = reloj().now();
        p_.pasarela_.enHilo([&] { p_.eventoFila(fila_, e, ahora); });
    }
    void finishLoad() override {
        const Tiempo ahora = reloj().now();
        p_.pasarela_.enHilo([&] { p_.cargaFilaTerminada(fila_, ahora); });
    }
    void portOpenDone(bool opened) override {
        // Why it failed, read here on the worker's thread, which set it.
        const SesionPuerto* s = sesion_.load();
        const Razon motivo = !opened && s ? razon_fallo_apertura(*s) : Razon{};
        const Tiempo ahora = reloj().now();
        p_.pasarela_.enHilo([&] { p_.aperturaTerminada(fila_, opened, motivo, ahora); });
    }

private:
    PaginaUnidades& p_;
    const int fila_;
    std::atomic<const SesionPuerto*> sesion_{nullptr};
};

// ---- a row

struct PaginaUnidades::Fila {
    enum class Etapa { Lista, Abriendo, Detectando, Cargando, Terminada };
    std::string dispositivo; // what its session opens
    QString puerto;          // what the table shows: "COM 1", or the device
    int com = -1;            // COMn's n - 1, or -1 for a port given by its device
    std::unique_ptr<OyenteFila> oyente;
    SesionPuerto* sesion = nullptr;
    Etapa etapa = Etapa::Lista;
    informe::Informe inf;
    std::optional<FaseCarga> fase; // the step of the load in progress
    bool faseAbierta = false;
    // On the row's worker's time line: the first and the last thing it told.
    Tiempo primero{}, ultimo{};
    QProgressBar* barra = nullptr;
    bool liberando = false; // its session is being released

    void instante(Tiempo t) {
        if (primero == Tiempo{})
            primero = t;
        ultimo = t;
    }
};

namespace {

// What the Update page's status line says of a port that cannot be used: entry 6
// with COMn and the device it stands for, or with the device given by its name.
std::string textoFalloPuerto(const std::string& dispositivo, int com) {
    if (com >= 0)
        return texto_mensaje(Mensaje::ErrorPuerto) + std::to_string(com + 1) + " (" + dispositivo +
               ")";
    return texto(Texto::ErrorPuertoDispositivo, idioma_actual_texto.load(), {dispositivo});
}

} // namespace

// ---- the page

PaginaUnidades::PaginaUnidades(QWidget* parent)
    : QWidget(parent), dialogoFichero_(std::make_unique<QFileDialog>(this)),
      dialogoInforme_(std::make_unique<QFileDialog>(this)) {
    setObjectName(QStringLiteral("TabSheet_unidades"));
    construir();
    selectorFichero_ = [](QFileDialog& d) -> std::optional<QString> {
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().constFirst();
    };
    selectorInforme_ = selectorFichero_;
    listaPuertos_ = [] { return puertos_del_sistema(); };
    rellenarPuertos();
    actualizarControles();
}

PaginaUnidades::~PaginaUnidades() {
    terminar();
}

void PaginaUnidades::construir() {
    auto* raiz = new QVBoxLayout(this);

    // The ports, and a remote address to add to them.
    auto* captionPuertos = new QLabel(t(Texto::UnidadesPuertos), this);
    lista_ = new QListWidget(this);
    lista_->setObjectName(QStringLiteral("ListWidget_unidades_puertos"));
    lista_->setMaximumHeight(90);
    captionPuertos->setBuddy(lista_);
    connect(lista_, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!enCurso_)
            reconstruirTabla();
    });
    auto* captionRemoto = new QLabel(t(Texto::UnidadesRemoto), this);
    remoto_ = new QLineEdit(this);
    remoto_->setObjectName(QStringLiteral("Edit_unidades_remoto"));
    remoto_->setPlaceholderText(QStringLiteral("rfc2217://host:port"));
    captionRemoto->setBuddy(remoto_);
    anadirRemoto_ = new QToolButton(this);
    anadirRemoto_->setObjectName(QStringLiteral("SpeedButton_unidades_remoto"));
    anadirRemoto_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    anadirRemoto_->setToolTip(t(Texto::UnidadesAnadir));
    anadirRemoto_->setAccessibleName(t(Texto::UnidadesAnadir));
    connect(anadirRemoto_, &QToolButton::clicked, this, &PaginaUnidades::AnadirRemotoClick);
    connect(remoto_, &QLineEdit::returnPressed, this, &PaginaUnidades::AnadirRemotoClick);

    // One file for every row, and the image of a joint file for the XA units.
    auto* captionFichero = new QLabel(t(Texto::UnidadesFichero), this);
    fichero_ = new QLineEdit(this);
    fichero_->setObjectName(QStringLiteral("Edit_unidades_fichero"));
    fichero_->setReadOnly(true);
    captionFichero->setBuddy(fichero_);
    examinar_ = new QToolButton(this);
    examinar_->setObjectName(QStringLiteral("SpeedButton_unidades_fichero"));
    examinar_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    examinar_->setToolTip(t(Texto::UnidadesExaminar));
    examinar_->setAccessibleName(t(Texto::UnidadesExaminar));
    connect(examinar_, &QToolButton::clicked, this, &PaginaUnidades::ExaminarClick);

    auto* rejilla = new QGridLayout();
    rejilla->addWidget(captionPuertos, 0, 0, Qt::AlignTop);
    rejilla->addWidget(lista_, 0, 1, 1, 2);
    rejilla->addWidget(captionRemoto, 1, 0);
    rejilla->addWidget(remoto_, 1, 1);
    rejilla->addWidget(anadirRemoto_, 1, 2);
    rejilla->addWidget(captionFichero, 2, 0);
    rejilla->addWidget(fichero_, 2, 1);
    rejilla->addWidget(examinar_, 2, 2);
    raiz->addLayout(rejilla);

    grupoXa_ = new QWidget(this);
    grupoXa_->setObjectName(QStringLiteral("GroupBox_unidades_xa"));
    auto* filaXa = new QHBoxLayout(grupoXa_);
    filaXa->setContentsMargins(0, 0, 0, 0);
    auto* captionXa = new QLabel(t(Texto::UnidadesImagenXa), grupoXa_);
    classA_ = new QRadioButton(QStringLiteral("CLASS A"), grupoXa_);
    classA_->setObjectName(QStringLiteral("RadioButton_unidades_classa"));
    i2c_ = new QRadioButton(QStringLiteral("USB-I2C"), grupoXa_);
    i2c_->setObjectName(QStringLiteral("RadioButton_unidades_i2c"));
    for (QRadioButton* r : {classA_, i2c_}) {
        r->setAccessibleDescription(captionXa->text());
        connect(r, &QRadioButton::toggled, this, [this] { actualizarControles(); });
    }
    captionXa->setBuddy(classA_);
    filaXa->addWidget(captionXa);
    filaXa->addWidget(classA_);
    filaXa->addWidget(i2c_);
    filaXa->addStretch();
    grupoXa_->hide();
    raiz->addWidget(grupoXa_);

    // One row per ticked port. The rows are named by their port, the cells by their
    // column: a screen reader reads "COM 1, Result, OK: Update completed".
    tabla_ = new QTableWidget(0, NumCols, this);
    tabla_->setObjectName(QStringLiteral("TableWidget_unidades"));
    tabla_->setAccessibleName(t(Texto::UnidadesTabla));
    tabla_->setHorizontalHeaderLabels({t(Texto::UnidadesColPuerto), t(Texto::UnidadesColUnidad),
                                       t(Texto::UnidadesColFase), t(Texto::UnidadesColProgreso),
                                       t(Texto::UnidadesColVersion),
                                       t(Texto::UnidadesColResultado)});
    tabla_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabla_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla_->setWordWrap(true);
    // The result, which says why a row failed, takes the room the others leave; the
    // port and the phase keep a width of their own, their full text in their tips.
    QHeaderView* cabecera = tabla_->horizontalHeader();
    cabecera->setSectionResizeMode(QHeaderView::Interactive);
    cabecera->setSectionResizeMode(ColUnidad, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(ColVersion, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(ColResultado, QHeaderView::Stretch);
    tabla_->setColumnWidth(ColPuerto, 150);
    tabla_->setColumnWidth(ColFase, 90);
    tabla_->setColumnWidth(ColProgreso, 70);
    tabla_->setTextElideMode(Qt::ElideMiddle);
    // The rows keep their port as their header for assistive technology; on the
    // screen the Port column says it already.
    tabla_->verticalHeader()->hide();
    tabla_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    raiz->addWidget(tabla_, 1);

    cargarTodas_ = new QPushButton(t(Texto::UnidadesCargarTodas), this);
    cargarTodas_->setObjectName(QStringLiteral("BitBtn_cargar_todas"));
    cargarTodas_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    detener_ = new QPushButton(t(Texto::UnidadesDetener), this);
    detener_->setObjectName(QStringLiteral("BitBtn_detener"));
    detener_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    guardar_ = new QPushButton(t(Texto::UnidadesGuardar), this);
    guardar_->setObjectName(QStringLiteral("BitBtn_guardar_informe"));
    guardar_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(cargarTodas_, &QPushButton::clicked, this, &PaginaUnidades::CargarTodasClick);
    connect(detener_, &QPushButton::clicked, this, &PaginaUnidades::DetenerClick);
    connect(guardar_, &QPushButton::clicked, this, &PaginaUnidades::GuardarClick);
    resumen_ = new QLabel(this);
    resumen_->setObjectName(QStringLiteral("Label_unidades_resumen"));
    resumen_->setWordWrap(true);
    auto* botones = new QHBoxLayout();
    botones->addWidget(cargarTodas_);
    botones->addWidget(detener_);
    botones->addWidget(resumen_, 1);
    botones->addWidget(guardar_);
    raiz->addLayout(botones);

    dialogoFichero_->setObjectName(QStringLiteral("OpenDialog_unidades"));
    dialogoFichero_->setFileMode(QFileDialog::ExistingFile);
    dialogoFichero_->setAcceptMode(QFileDialog::AcceptOpen);
    dialogoFichero_->setNameFilters(
        {t(Texto::FiltroFirmware),
         QString::fromUtf8(texto(Texto::FiltroTodos, idioma_actual_texto.load()))});
    dialogoInforme_->setObjectName(QStringLiteral("SaveDialog_informe"));
    dialogoInforme_->setFileMode(QFileDialog::AnyFile);
    dialogoInforme_->setAcceptMode(QFileDialog::AcceptSave);
    dialogoInforme_->setNameFilters({t(Texto::UnidadesFiltroInforme)});
    dialogoInforme_->setDefaultSuffix(QStringLiteral("csv"));
}

void PaginaUnidades::setListaPuertos(ListaPuertos l) {
    listaPuertos_ = std::move(l);
    rellenarPuertos();
}

void PaginaUnidades::anadirCandidato(const QString& texto, const std::string& dispositivo,
                                     int com) {
    auto* item = new QListWidgetItem(texto);
    item->setData(Qt::UserRole, q(dispositivo));
    item->setData(Qt::UserRole + 1, com);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    lista_->addItem(item);
}

void PaginaUnidades::rellenarPuertos() {
    if (enCurso_)
        return;
    // What was ticked stays ticked when it is still there.
    const std::vector<std::string> marcados = dispositivosMarcados();
    const QSignalBlocker bloqueo(lista_);
    lista_->clear();
    for (int i = 0; i < MAX_PUERTOS; ++i) {
        const std::string d = nombre_puerto(i);
        anadirCandidato(QStringLiteral("COM %1 \u2014 %2").arg(i + 1).arg(q(d)), d, i);
    }
    if (listaPuertos_)
        for (const PuertoSistema& p : listaPuertos_()) {
            QString texto = q(p.dispositivo);
            if (!p.descripcion.empty())
                texto += QStringLiteral("  ") + q(p.descripcion);
            anadirCandidato(texto, p.dispositivo, -1);
        }
    for (const std::string& d : marcados) {
        if (marcar(d))
            continue;
        anadirCandidato(q(d), d, -1); // a remote address typed in before
        marcar(d);
    }
    reconstruirTabla();
}

std::vector<std::string> PaginaUnidades::dispositivosMarcados() const {
    std::vector<std::string> r;
    for (int i = 0; i < lista_->count(); ++i)
        if (lista_->item(i)->checkState() == Qt::Checked)
            r.push_back(lista_->item(i)->data(Qt::UserRole).toString().toStdString());
    return r;
}

bool PaginaUnidades::marcar(const std::string& dispositivo, bool marcado) {
    for (int i = 0; i < lista_->count(); ++i) {
        QListWidgetItem* item = lista_->item(i);
        if (item->data(Qt::UserRole).toString().toStdString() == dispositivo) {
            item->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void PaginaUnidades::AnadirRemotoClick() {
    const QString nombre = remoto_->text().trimmed();
    if (nombre.isEmpty() || enCurso_)
        return;
    // Not judged here: the port's own layer judges the address when the row opens it,
    // and a name it cannot use fails that row with its reason.
    if (!marcar(nombre.toStdString())) {
        anadirCandidato(nombre, nombre.toStdString(), -1);
        marcar(nombre.toStdString());
    }
    remoto_->clear();
}

void PaginaUnidades::reconstruirTabla() {
    filas_.clear();
    tabla_->clearContents();
    tabla_->setRowCount(0);
    hayInforme_ = false;
    resumen_->clear();
    textoResumen_.clear();
    for (int i = 0; i < lista_->count(); ++i) {
        const QListWidgetItem* item = lista_->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        auto f = std::make_unique<Fila>();
        f->dispositivo = item->data(Qt::UserRole).toString().toStdString();
        f->com = item->data(Qt::UserRole + 1).toInt();
        f->puerto = f->com >= 0 ? QStringLiteral("COM %1").arg(f->com + 1) : q(f->dispositivo);
        const int r = tabla_->rowCount();
        f->oyente = std::make_unique<OyenteFila>(*this, r);
        tabla_->insertRow(r);
        // The row's header names the row for assistive technology.
        tabla_->setVerticalHeaderItem(r, new QTableWidgetItem(f->puerto));
        const QString puerto =
            f->com >= 0 ? f->puerto + QStringLiteral(" \u2014 ") + q(f->dispositivo) : f->puerto;
        for (int c = 0; c < NumCols; ++c)
            tabla_->setItem(r, c, new QTableWidgetItem());
        tabla_->item(r, ColPuerto)->setText(puerto);
        f->barra = new QProgressBar();
        f->barra->setObjectName(QStringLiteral("ProgressBar_unidad_%1").arg(r + 1));
        f->barra->setRange(0, 100);
        f->barra->setValue(0);
        f->barra->setAccessibleName(t(Texto::UnidadesProgresoDe, {f->puerto.toStdString()}));
        tabla_->setCellWidget(r, ColProgreso, f->barra);
        celda(r, ColProgreso, QStringLiteral("0 %"));
        filas_.push_back(std::move(f));
    }
    actualizarControles();
}

void PaginaUnidades::celda(int fila, int col, const QString& texto) {
    QTableWidgetItem* item = tabla_->item(fila, col);
    if (!item)
        return;
    if (col == ColProgreso) {
        // Under its bar: read by a screen reader as the cell's text, never painted.
        item->setData(Qt::AccessibleTextRole, texto);
        return;
    }
    item->setText(texto);
    item->setToolTip(texto);
}

void PaginaUnidades::actualizarControles() {
    const bool conjunto = seleccion_.valida && seleccion_.joint;
    grupoXa_->setVisible(conjunto);
    const bool eleccion = !conjunto || classA_->isChecked() || i2c_->isChecked();
    cargarTodas_->setEnabled(!enCurso_ && !filas_.empty() && seleccion_.valida && eleccion);
    detener_->setEnabled(enCurso_);
    guardar_->setEnabled(!enCurso_ && hayInforme_);
    for (QWidget* w : std::initializer_list<QWidget*>{lista_, remoto_, anadirRemoto_, fichero_,
                                                      examinar_, classA_, i2c_})
        w->setEnabled(!enCurso_);
}

// ---- the file

namespace {

// What the file selection shows on this page: the field, and error boxes.
class VistaFicherosUnidades final : public FileSelectionView {
public:
    VistaFicherosUnidades(QWidget& pagina, QLineEdit& campo) : pagina_(pagina), campo_(campo) {}
    void showFileError(Mensaje entry, const std::string& motivo) override {
        QString texto = q(texto_mensaje(entry));
        if (!motivo.empty())
            texto += QLatin1Char('\n') + q(motivo);
        QMessageBox caja(QMessageBox::Critical, QCoreApplication::applicationName(), texto,
                         QMessageBox::Ok, &pagina_);
        caja.setAccessibleName(caja.windowTitle());
        caja.exec();
    }
    void setFileName(const std::string& path) override {
        const QString nativo = QDir::toNativeSeparators(q(texto_visible(path)));
        campo_.setText(nativo);
        campo_.setToolTip(nativo);
    }
    void setModuleText(const std::string&) override {}
    void setVersionToLoad(const std::string&) override {}
    void setLoadEnabled(bool) override {}
    void hideVersionGroup() override {}
    void processEvents() override { QCoreApplication::processEvents(); }

private:
    QWidget& pagina_;
    QLineEdit& campo_;
};

} // namespace

void PaginaUnidades::ExaminarClick() {
    if (enCurso_)
        return;
    const std::optional<QString> elegido = selectorFichero_(*dialogoFichero_);
    if (!elegido)
        return; // cancelled: the selection stays as it was
    usarFichero(*elegido);
}

void PaginaUnidades::usarFichero(const QString& ruta) {
    dialogoFichero_->setDirectory(QFileInfo(ruta).absolutePath());
    VistaFicherosUnidades vista(*this, *fichero_);
    // No unit is known yet: the file is checked once, for every row, before any port
    // is touched. Each row's unit takes its own image at Load all.
    elegir_fichero(ruta.toStdString(), TIPO_VTR_NONE, seleccion_, vista);
    rutaFichero_ = seleccion_.valida ? QFileInfo(ruta).absoluteFilePath() : QString();
    if (!seleccion_.valida)
        fichero_->clear();
    // An image chosen for the earlier file means nothing for this one.
    for (QRadioButton* r : {classA_, i2c_}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    actualizarControles();
}

// ---- Load all, Stop

void PaginaUnidades::CargarTodasClick() {
    if (!cargarTodas_->isEnabled() || enCurso_)
        return;
    enCurso_ = true;
    parada_ = false;
    hayInforme_ = false;
    resumen_->clear();
    textoResumen_.clear();
    actualizarControles();
    inicioUtcMs_ = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < numFilas(); ++i) {
        Fila& f = *filas_[static_cast<size_t>(i)];
        f.inf = informe::Informe{};
        f.inf.inicioUtcMs = inicioUtcMs_;
        f.inf.dispositivo = f.dispositivo;
        f.inf.puerto = f.com >= 0 ? "COM" + std::to_string(f.com + 1) : f.dispositivo;
        f.inf.fichero = QDir::toNativeSeparators(rutaFichero_).toStdString();
        f.inf.identificacion = seleccion_.id;
        f.fase.reset();
        f.faseAbierta = false;
        f.primero = f.ultimo = Tiempo{};
        f.barra->setValue(0);
        for (int c : {ColUnidad, ColFase, ColVersion, ColResultado})
            celda(i, c, {});
        celda(i, ColProgreso, QStringLiteral("0 %"));
        f.etapa = Fila::Etapa::Abriendo;
    }
    // Every row at once: each opens its port on its own worker's thread.
    for (int i = 0; i < numFilas(); ++i)
        iniciarFila(i);
    comprobarFin();
}

void PaginaUnidades::iniciarFila(int i) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    // A port is loaded through one session only: the Update page gives the device up
    // first, unless it is loading through it.
    if (soltarPuerto_ && !soltarPuerto_(f.dispositivo)) {
        fallarFila(i, ExitPortFailed, "port-error", textoFalloPuerto(f.dispositivo, f.com),
                   Razon{"port-busy", texto(Texto::UnidadesEnUso, idioma_actual_texto.load())});
        return;
    }
    // COMn keeps its number; a port given by its device gets a number of its own
    // beyond them, for its trace.
    const int numero = f.com >= 0 ? f.com : MAX_PUERTOS + i;
    f.sesion = &sesiones_.crear(f.dispositivo, numero);
    f.sesion->fijar_fichero(fichero_conjunto(seleccion_));
    // The notices the Update page leaves on its screen for a while are not waited
    // for: the table keeps each row's last text anyway.
    f.sesion->trabajador().sin_esperas_de_pantalla(true);
    f.oyente->sesion(f.sesion);
    AccionesPuerto a;
    a.procesarEventos = [] { QCoreApplication::processEvents(); };
    a.mostrarEstado = [this, i](const std::string& texto) { estadoFila(i, texto, Tiempo{}); };
    a.abrirEnTrabajador = true;
    a.falloEnFrontal = true;
    const ResultadoSeleccion r = seleccionar_puerto(nullptr, *f.sesion, f.oyente.get(), a);
    if (r == ResultadoSeleccion::FalloApertura)
        aperturaTerminada(i, false, razon_fallo_apertura(*f.sesion), Tiempo{});
}

void PaginaUnidades::estadoFila(int i, const std::string& texto, Tiempo t) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (t != Tiempo{})
        f.instante(t);
    if (f.etapa == Fila::Etapa::Terminada || texto.empty())
        return;
    celda(i, ColFase, q(texto).trimmed());
}

void PaginaUnidades::aperturaTerminada(int i, bool abierta, const Razon& motivo, Tiempo t) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (t != Tiempo{})
        f.instante(t);
    if (abierta) {
        f.etapa = Fila::Etapa::Detectando;
        return;
    }
    const std::string texto = textoFalloPuerto(f.dispositivo, f.com);
    // Not from inside the worker's call: its session is released afterwards.
    QTimer::singleShot(0, this, [this, i, texto, motivo] {
        fallarFila(i, ExitPortFailed, "port-error", texto, motivo);
    });
}

void PaginaUnidades::deteccionTerminada(int i) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (f.etapa != Fila::Etapa::Detectando)
        return;
    f.etapa = Fila::Etapa::Cargando; // taken: the next refresh's end changes nothing
    // The load is requested once the worker's call has returned.
    QTimer::singleShot(0, this, [this, i] { empezarCarga(i); });
}

void PaginaUnidades::empezarCarga(int i) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (!f.sesion)
        return;
    const std::string tipo = f.sesion->tipo_unidad();
    f.inf.tipoUnidad = tipo;
    celda(i, ColUnidad,
          informe::textoTipo(tipo) +
              (f.inf.versionAntes.empty()
                   ? QString()
                   : QStringLiteral(" ") + q(texto_visible(f.inf.versionAntes))));
    if (parada_) {
        fallarFila(i, ExitInterrupted, "interrupted", {}, razon(Texto::MotivoInterrumpido));
        return;
    }
    if (tipo != TIPO_VTR_ARM && tipo != TIPO_VTR_XA) {
        fallarFila(i, ExitFailed, "no-unit",
                   q(texto_mensaje(Mensaje::NoEncontrado)).trimmed().toStdString(),
                   Razon{"unit-not-found", {}});
        return;
    }
    // A unit image for the other controller is refused before any loader is entered;
    // the other rows load theirs.
    const std::string paraFichero = informe::controladorFichero(seleccion_.tipo_fichero);
    const std::string deUnidad = informe::controladorUnidad(tipo);
    if (!seleccion_.joint && !paraFichero.empty() && paraFichero != deUnidad) {
        fallarFila(
            i, ExitUsage, "wrong-controller", {},
            Razon{"wrong-controller", texto(Texto::ControladorEquivocado,
                                            idioma_actual_texto.load(), {paraFichero, deUnidad})});
        return;
    }
    const EleccionXa eleccion = classA_->isChecked() ? EleccionXa::ClassA
                                : i2c_->isChecked()  ? EleccionXa::I2C
                                                     : EleccionXa::Ninguna;
    TrabajoCarga trabajo;
    if (const auto rechazo = preparar_carga(seleccion_, tipo, eleccion, trabajo)) {
        fallarFila(i, ExitUsage, "file-error", texto_mensaje(*rechazo), Razon{"file-invalid", {}});
        return;
    }
    if (!trabajo.id.empty())
        f.inf.identificacion = trabajo.id; // a joint file: the image's own line
    celda(i, ColFase, q(texto_mensaje(Mensaje::Actualizando)).trimmed());
    f.sesion->pedir_carga(std::move(trabajo));
}

void PaginaUnidades::versionFila(int i, const std::string& version) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (version.empty() || f.etapa == Fila::Etapa::Terminada)
        return;
    // Before the load: the version found. During it, only the read-back after the
    // final reset is the version after; one shown between the banks is the old one.
    if (f.etapa != Fila::Etapa::Cargando || !f.faseAbierta)
        f.inf.versionAntes = version;
    else if (f.fase == FaseCarga::ComprobacionVersion) {
        f.inf.versionDespues = version;
        celda(i, ColVersion, q(texto_visible(version)));
    }
}

void PaginaUnidades::eventoFila(int i, const EventoCarga& e, Tiempo t) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    f.instante(t);
    if (f.etapa == Fila::Etapa::Terminada)
        return;
    if (const auto* u = std::get_if<evento::Unidad>(&e)) {
        f.inf.tipoUnidad = u->tipo;
        const QString c = informe::textoTipo(u->tipo);
        celda(i, ColUnidad,
              u->version.empty() ? c : c + QStringLiteral(" ") + q(texto_visible(u->version)));
    } else if (const auto* fa = std::get_if<evento::Fase>(&e)) {
        // A step begins: the earlier one ended here.
        if (f.faseAbierta && !f.inf.fases.empty())
            f.inf.fases.back().fin = t;
        f.faseAbierta = true;
        f.fase = fa->fase;
        informe::Fase nueva;
        nueva.id = id_fase(fa->fase);
        nueva.inicio = nueva.fin = t;
        f.inf.fases.push_back(nueva);
    } else if (const auto* es = std::get_if<evento::Estado>(&e)) {
        if (!es->escritos) {
            if (f.faseAbierta && f.inf.fases.back().nombre.empty())
                f.inf.fases.back().nombre = es->texto;
            celda(i, ColFase, q(es->texto).trimmed());
        } else if (f.faseAbierta) {
            f.inf.fases.back().bytes = *es->escritos;
        }
    } else if (const auto* p = std::get_if<evento::Progreso>(&e)) {
        f.barra->setValue(std::clamp(p->porcentaje, 0, 100));
        celda(i, ColProgreso, QStringLiteral("%1 %").arg(p->porcentaje));
        if (f.faseAbierta) {
            informe::Fase& fase = f.inf.fases.back();
            if (fase.primerAvance == Tiempo{}) {
                fase.primerAvance = t;
                fase.porcentajeInicial = p->porcentaje;
            }
            fase.porcentaje = p->porcentaje;
            if (p->total > 0) {
                fase.bytes = p->hechos;
                fase.total = p->total;
            }
            fase.fin = t;
        }
    } else if (const auto* c = std::get_if<evento::Crc>(&e)) {
        f.inf.crc = texto_crc(c->valor);
    } else if (const auto* n = std::get_if<evento::Nota>(&e)) {
        f.inf.nota = n->texto;
    } else if (const auto* r = std::get_if<evento::Resultado>(&e)) {
        f.inf.entrada = r->entrada;
        f.inf.texto = r->texto;
        if (r->motivo) {
            f.inf.motivoFallo = r->motivo->texto;
            f.inf.idMotivo = r->motivo->id;
            f.inf.faseFallida = id_fase(r->motivo->fase);
        }
    }
}

void PaginaUnidades::cargaFilaTerminada(int i, Tiempo t) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    f.instante(t);
    if (f.etapa != Fila::Etapa::Cargando)
        return;
    if (f.faseAbierta && !f.inf.fases.empty())
        f.inf.fases.back().fin = t;
    f.faseAbierta = false;
    const bool ok = f.inf.entrada == static_cast<int>(Mensaje::CargaOk);
    if (ok) {
        f.inf.resultado = "ok";
        f.inf.salida = ExitOk;
    } else if (parada_) {
        f.inf.resultado = "interrupted";
        f.inf.salida = ExitInterrupted;
    } else {
        f.inf.resultado =
            f.inf.entrada == static_cast<int>(Mensaje::SinEspacio) ? "no-space" : "failed";
        f.inf.salida = ExitFailed;
    }
    f.etapa = Fila::Etapa::Terminada;
    f.inf.inicioTiempo = f.primero;
    f.inf.segundos = std::chrono::duration<double>(f.ultimo - f.primero).count();
    if (ok) {
        // Done is all of it, whatever the last step's count came to.
        f.barra->setValue(100);
        celda(i, ColProgreso, QStringLiteral("100 %"));
    }
    mostrarResultadoFila(i);
    QTimer::singleShot(0, this, [this, i] { liberarFila(i); });
}

void PaginaUnidades::fallarFila(int i, int salida, const std::string& resultado,
                                const std::string& texto, const Razon& motivo) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (f.etapa == Fila::Etapa::Terminada)
        return;
    f.etapa = Fila::Etapa::Terminada;
    f.inf.salida = salida;
    f.inf.resultado = resultado;
    if (!texto.empty()) {
        f.inf.texto = texto;
        if (resultado == "port-error")
            f.inf.entrada = static_cast<int>(Mensaje::ErrorPuerto);
    }
    f.inf.motivo = motivo.texto;
    f.inf.idMotivo = motivo.id;
    f.inf.inicioTiempo = f.primero;
    f.inf.segundos = std::chrono::duration<double>(f.ultimo - f.primero).count();
    mostrarResultadoFila(i);
    liberarFila(i);
}

void PaginaUnidades::mostrarResultadoFila(int i) {
    const Fila& f = *filas_[static_cast<size_t>(i)];
    // The result as the Update page's band says it, and why on the line below.
    QString r = q(f.inf.texto).trimmed();
    const std::string& porque = !f.inf.motivoFallo.empty() ? f.inf.motivoFallo : f.inf.motivo;
    if (f.inf.salida != ExitOk && !porque.empty() && q(porque) != r)
        r += (r.isEmpty() ? QString() : QStringLiteral("\n")) + q(porque).trimmed();
    if (f.inf.salida != ExitOk && !f.inf.nota.empty() && !r.contains(q(f.inf.nota)))
        r += QStringLiteral("\n") + q(f.inf.nota);
    celda(i, ColResultado, r);
    celda(i, ColFase, {});
    QAccessibleEvent cambio(tabla_, QAccessible::TableModelChanged);
    QAccessible::updateAccessibility(&cambio);
}

void PaginaUnidades::liberarFila(int i) {
    Fila& f = *filas_[static_cast<size_t>(i)];
    if (f.sesion && !f.liberando) {
        // The worker closes its port and ends; events are served meanwhile, so that
        // the other rows' workers go on. Until it has, the run is not over: the row
        // keeps its session, and another row's end does not end the run.
        f.liberando = true;
        ++liberando_;
        sesiones_.quitar(*f.sesion);
        f.oyente->sesion(nullptr);
        f.sesion = nullptr;
        f.liberando = false;
        --liberando_;
    }
    comprobarFin();
}

void PaginaUnidades::comprobarFin() {
    if (!enCurso_ || liberando_ > 0)
        return;
    for (const auto& f : filas_)
        if (f->etapa != Fila::Etapa::Terminada || f->sesion)
            return;
    enCurso_ = false;
    hayInforme_ = !filas_.empty();
    int cargadas = 0;
    double segundos = 0.0;
    for (const auto& f : filas_) {
        cargadas += f->inf.salida == ExitOk ? 1 : 0;
        // Every row began together: the run took as long as its longest row.
        segundos = std::max(segundos, f->inf.segundos);
    }
    textoResumen_ =
        t(Texto::UnidadesResumen, {std::to_string(cargadas), std::to_string(numFilas() - cargadas),
                                   informe::textoSegundos(segundos).toStdString()});
    resumen_->setText(textoResumen_);
    QAccessibleEvent aviso(resumen_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&aviso);
    actualizarControles();
    emit cargaTerminada();
}

void PaginaUnidades::DetenerClick() {
    if (!enCurso_)
        return;
    parada_ = true;
    // Each worker stops at its next safe point: a load resets its unit and reports a
    // failed update; a row still opening or detecting loads nothing.
    for (const auto& f : filas_)
        if (f->sesion)
            f->sesion->trabajador().cancelar();
}

void PaginaUnidades::terminar() {
    if (terminado_)
        return;
    terminado_ = true;
    DetenerClick();
    for (const auto& f : filas_)
        if (f->oyente)
            f->oyente->sesion(nullptr);
    sesiones_.liberar();
    for (const auto& f : filas_)
        f->sesion = nullptr;
}

// ---- the report

const informe::Informe& PaginaUnidades::informeFila(int i) const {
    return filas_.at(static_cast<size_t>(i))->inf;
}

QProgressBar* PaginaUnidades::barraFila(int i) const {
    return filas_.at(static_cast<size_t>(i))->barra;
}

SesionPuerto* PaginaUnidades::sesionFila(int i) const {
    return filas_.at(static_cast<size_t>(i))->sesion;
}

QString PaginaUnidades::resumen() const {
    return textoResumen_;
}

QByteArray PaginaUnidades::textoCsv() const {
    QString csv =
        QStringLiteral("port,device,unit,version_before,version_after,result,reason,seconds\r\n");
    for (const auto& f : filas_) {
        const informe::Informe& i = f->inf;
        const std::string& porque =
            !i.motivoFallo.empty() ? i.motivoFallo : (!i.motivo.empty() ? i.motivo : i.texto);
        const QStringList campos = {
            f->puerto,
            q(f->dispositivo),
            q(informe::controladorUnidad(i.tipoUnidad)),
            q(i.versionAntes),
            q(i.versionDespues),
            q(i.resultado),
            i.salida == ExitOk ? QString() : q(porque).trimmed(),
            QString::number(i.segundos, 'f', 1),
        };
        QStringList linea;
        for (const QString& c : campos)
            linea << campoCsv(c);
        csv += linea.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv.toUtf8();
}

QByteArray PaginaUnidades::textoJson() const {
    std::vector<informe::Informe> unidades;
    informe::Ejecucion e;
    e.orden = "load";
    e.inicioUtcMs = inicioUtcMs_;
    for (const auto& f : filas_) {
        unidades.push_back(f->inf);
        // Every row began together: the run took as long as its longest row.
        e.segundos = std::max(e.segundos, f->inf.segundos);
    }
    e.resultado = informe::resultadoEjecucion(unidades);
    e.salida = e.resultado == "ok" ? ExitOk : parada_ ? ExitInterrupted : ExitFailed;
    informe::FicheroInforme fichero;
    fichero.ruta = QDir::toNativeSeparators(rutaFichero_).toStdString();
    qint64 tamano = 0;
    QString sha256;
    if (informe::huellaFichero(QFile::encodeName(rutaFichero_).toStdString(), tamano, sha256)) {
        fichero.tamano = tamano;
        fichero.sha256 = sha256.toStdString();
    }
    fichero.identificacion = seleccion_.id;
    // A joint file's image, as the choice buttons had it for the run.
    if (seleccion_.joint)
        fichero.imagen = classA_->isChecked() ? "classa" : i2c_->isChecked() ? "i2c" : "";
    e.fichero = fichero;
    // As the headless loader writes it: one line, ended.
    return QJsonDocument(informe::informeEjecucionJson(e, unidades))
               .toJson(QJsonDocument::Compact) +
           '\n';
}

bool PaginaUnidades::guardarInforme(const QString& ruta) {
    const QFileInfo fi(ruta);
    const QString base = fi.dir().filePath(fi.completeBaseName());
    const QString rutaCsv = base + QStringLiteral(".csv");
    const QString rutaJson = base + QStringLiteral(".json");
    for (const auto& [destino, datos] :
         {std::pair{rutaCsv, textoCsv()}, std::pair{rutaJson, textoJson()}}) {
        QFile f(destino);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(datos) != datos.size() ||
            !f.flush()) {
            resumen_->setText(
                textoResumen_ + QLatin1Char('\n') +
                t(Texto::UnidadesNoGuardado, {QDir::toNativeSeparators(destino).toStdString(),
                                              f.errorString().toStdString()}));
            return false;
        }
    }
    resumen_->setText(
        textoResumen_ + QLatin1Char('\n') +
        t(Texto::UnidadesGuardado, {QDir::toNativeSeparators(rutaCsv).toStdString(),
                                    QDir::toNativeSeparators(rutaJson).toStdString()}));
    return true;
}

void PaginaUnidades::GuardarClick() {
    if (!hayInforme_ || enCurso_)
        return;
    const std::optional<QString> ruta = selectorInforme_(*dialogoInforme_);
    if (ruta && !ruta->isEmpty())
        guardarInforme(*ruta);
}
