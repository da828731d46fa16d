#include "ui/window/fprincipal.h"

#include "common/global.h"
#include "common/idiomas.h"
#include "common/texto_visible.h"
#include "common/textos.h"
#include "common/version_programa.h"
#include "comms/nombres_puerto.h"
#include "comms/tint_enlace.h"
#include "loader/tmgrupo_superv.h"
#include "ui/comun/carga.h"
#include "ui/window/pagina_unidades.h"
#include "ui/window/senales_ventana.h"
#include "ui/window/traductor_captions.h"
#include "ui_fprincipal.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <variant>

namespace {

// Where the folder of the last firmware file chosen is remembered, per user.
const QString AJUSTE_CARPETA = QStringLiteral("dialogo/carpeta");
// The remote ports (network serial servers) that opened, most recent first.
const QString AJUSTE_REMOTOS = QStringLiteral("puertos/remotos");
constexpr int MAX_REMOTOS = 8;
// The firmware file and the port of the last run, offered again at the next start:
// the device as chosen (a list entry or a typed address) and the COM it stood for.
const QString AJUSTE_FICHERO = QStringLiteral("fichero/ultimo");
const QString AJUSTE_PUERTO = QStringLiteral("puertos/ultimo");
const QString AJUSTE_PUERTO_COM = QStringLiteral("puertos/ultimoCom");
// The Monitor page's time stamps (off unless turned on), and the end-of-load signal
// (on unless turned off).
const QString AJUSTE_HORAS = QStringLiteral("monitor/horas");
const QString AJUSTE_AVISO = QStringLiteral("avisos/finCarga");
QSettings ajustes() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vtr900prog"),
                     QStringLiteral("vtr900prog"));
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

void procesarEventos() {
    QCoreApplication::processEvents();
}

// A value field with nothing to show says so: an empty one would have a screen
// reader fall back to reading its caption as if it were the value.
void mostrarValor(QLabel* campo, const QString& valor) {
    campo->setText(valor.trimmed().isEmpty() ? TPagesDlg_principal::SIN_VALOR : valor);
}

// The result band is an alert for assistive technology: a screen reader speaks it as
// it appears, so that an operator who does not see the screen hears how the load
// ended. Its name is what it shows.
const QString NOMBRE_BANDA = QStringLiteral("Label_resultado");

class AccesibleBanda final : public QAccessibleWidget {
public:
    explicit AccesibleBanda(QLabel* l) : QAccessibleWidget(l, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fabricaAccesible(const QString&, QObject* o) {
    auto* l = qobject_cast<QLabel*>(o);
    if (l && l->objectName() == NOMBRE_BANDA)
        return new AccesibleBanda(l);
    return nullptr;
}

} // namespace

// The window's pictures live in a static library: their registration is pulled in
// by hand, before the form loads them.
static void registrarRecursos() {
    Q_INIT_RESOURCE(fprincipal);
}

// ---- the worker's callbacks

OyenteVentana::OyenteVentana(TPagesDlg_principal& ventana) : ventana_(ventana) {}

void OyenteVentana::enHiloVentana(const std::function<void()>& f) {
    pasarela_.enHilo(f);
}

void OyenteVentana::setStatusText(const std::string& text) {
    enHiloVentana([&] { ventana_.mostrarEstado(q(text)); });
}

void OyenteVentana::setLoadEnabled(bool enabled) {
    enHiloVentana(
        [&] { ventana_.ui().BitBtn_start->setEnabled(enabled && ventana_.unidadDetectada()); });
}

void OyenteVentana::setVersionText(const std::string& version) {
    enHiloVentana(
        [&] { mostrarValor(ventana_.ui().StaticText_version, q(texto_visible(version))); });
}

void OyenteVentana::setVersionToLoad(const std::string& version) {
    enHiloVentana(
        [&] { mostrarValor(ventana_.ui().StaticText_version_acargar, q(texto_visible(version))); });
}

void OyenteVentana::evento(const EventoCarga& e) {
    enHiloVentana([&] {
        if (const auto* estado = std::get_if<evento::Estado>(&e)) {
            ventana_.mostrarEstado(q(estado->texto));
        } else if (const auto* crc = std::get_if<evento::Crc>(&e)) {
            ventana_.mostrarEstado(q(texto_mensaje(Mensaje::Crc) + texto_crc(crc->valor)));
        } else if (const auto* p = std::get_if<evento::Progreso>(&e)) {
            ventana_.mostrarProgreso(p->porcentaje);
        } else if (const auto* w = std::get_if<evento::Espera>(&e)) {
            ventana_.mostrarEspera(w->que, static_cast<int>(w->duracion.count()));
        } else if (const auto* n = std::get_if<evento::Nota>(&e)) {
            nota_ = q(n->texto);
            ventana_.mostrarEstado(nota_);
        } else if (const auto* r = std::get_if<evento::Resultado>(&e)) {
            mostrarResultado(*r);
        } else if (const auto* u = std::get_if<evento::Unidad>(&e)) {
            ventana_.mostrarControlador(u->tipo);
            // The unit is known before Load is offered: a remembered file is checked
            // now, against it, as if the operator chose it at this moment.
            ventana_.comprobarFicheroPendiente();
        }
        // A step beginning shows nothing of its own: the status line says it.
    });
}

void OyenteVentana::mostrarResultado(const evento::Resultado& r) {
    // The load is over: what remains until Load comes back is the time the result is
    // shown, not work, so no bar says otherwise. The result first; a note that
    // explains it (the two versions, a file's reason) stays below it, and the reason
    // of a failure (the step refused, the byte that differs) below that.
    ventana_.terminarEspera();
    ventana_.ui().Label_fase->hide();
    ventana_.ui().LMDProgressFill_progreso->hide();
    ventana_.ui().Label_progreso->hide();
    QString t = q(r.texto);
    if (!nota_.isEmpty())
        t += QLatin1Char('\n') + nota_;
    if (r.motivo && !r.motivo->texto.empty() && q(r.motivo->texto) != nota_)
        t += QLatin1Char('\n') + q(r.motivo->texto);
    nota_.clear();
    ventana_.mostrarEstado(t);
    ventana_.mostrarBanda(r);
    ventana_.avisarFinCarga(ventana_.banda() == TPagesDlg_principal::Banda::Completada,
                            ventana_.ui().Label_resultado->text());
}

void OyenteVentana::finishLoad() {
    enHiloVentana([&] {
        auto& u = ventana_.ui();
        ventana_.terminarEspera();
        u.Label_fase->hide();
        u.LMDProgressFill_progreso->setValue(0);
        u.LMDProgressFill_progreso->hide();
        u.Label_progreso->hide();
        u.BitBtn_start->setEnabled(true);
        ventana_.bloquearSeleccion(false);
        // The image of a joint file was chosen for this load only: the next Load of
        // the same file asks again.
        ventana_.eleccion_ = EleccionXa::Ninguna;
    });
}

void OyenteVentana::portOpenDone(bool opened) {
    enHiloVentana([&] {
        auto& u = ventana_.ui();
        if (!opened) {
            u.LMDProgressFill_progreso->hide();
            u.Label_progreso->hide();
            u.BitBtn_start->setEnabled(false);
        }
        ventana_.bloquearPuertos(false);
        ventana_.aperturaTerminada(opened);
    });
}

// ---- what the file selection shows

void VistaFicherosVentana::showFileError(Mensaje entry, const std::string& motivo) {
    // The table's text first; why, when there is more to say, on a line of its own.
    QString texto = q(texto_mensaje(entry));
    if (!motivo.empty())
        texto += QLatin1Char('\n') + q(motivo);
    ventana_.mostrarError(texto);
}

void VistaFicherosVentana::setFileName(const std::string& path) {
    // The field shows the end of a long path; its tool tip gives all of it.
    const QString nativo = QDir::toNativeSeparators(q(texto_visible(path)));
    ventana_.ui().Edit_fichero->setText(nativo);
    ventana_.ui().Edit_fichero->setToolTip(nativo);
}

void VistaFicherosVentana::setModuleText(const std::string& t) {
    mostrarValor(ventana_.ui().StaticText_modulo, q(texto_visible(t)));
}

void VistaFicherosVentana::setVersionToLoad(const std::string& t) {
    mostrarValor(ventana_.ui().StaticText_version_acargar, q(texto_visible(t)));
}

void VistaFicherosVentana::setLoadEnabled(bool enabled) {
    ventana_.ui().BitBtn_start->setEnabled(enabled);
}

void VistaFicherosVentana::hideVersionGroup() {
    ventana_.ui().GroupBox5->hide();
}

void VistaFicherosVentana::processEvents() {
    procesarEventos();
}

// ---- the window

TPagesDlg_principal::TPagesDlg_principal(QWidget* parent, const QString& dictionary)
    : QDialog(parent), ui_(std::make_unique<Ui::TPagesDlg_principal>()), oyente_(*this),
      vista_(*this), dialogo_(std::make_unique<QFileDialog>(this)) {
    registrarRecursos();
    static const bool accesible = [] {
        QAccessible::installFactory(fabricaAccesible);
        return true;
    }();
    (void)accesible;
    ui_->setupUi(this);
    // The form's own captions carry the version the build was made from.
    ui_->Label4->setText(QStringLiteral("V") + QLatin1String(VERSION_PROGRAMA));
    ui_->Version->setText(QStringLiteral("Version:  ") + QLatin1String(VERSION_PROGRAMA));
    FormCreate(dictionary);
    // The Units page, beside the Update page, in the language just chosen.
    unidades_ = new PaginaUnidades();
    ui_->PageControl_principal->insertTab(
        1, unidades_, QString::fromUtf8(texto(Texto::UnidadesPestana, idioma_actual_texto.load())));
    unidades_->setListaPuertos(listaPuertos_);
    unidades_->setSoltarPuerto([this](const std::string& d) { return soltarDispositivo(d); });
}

void TPagesDlg_principal::setListaPuertos(ListaPuertos l) {
    listaPuertos_ = std::move(l);
    SpeedButton_puertosClick();
    if (unidades_)
        unidades_->setListaPuertos(listaPuertos_);
}

bool TPagesDlg_principal::soltarDispositivo(const std::string& d) {
    for (int i = 0; i < MAX_PUERTOS; ++i) {
        SesionPuerto* s = sesion(i);
        if (!s || s->nombre() != d)
            continue;
        if (s->trabajador().carga_pedida())
            return false;
        // As when the COM is given another device; choosing the COM again opens it
        // afresh.
        quitarSesion(i);
        if (puerto_seleccionado_ == i) {
            ui_->BitBtn_start->setEnabled(false);
            mostrarControlador({});
            mostrarEstado({});
        }
    }
    return true;
}

TPagesDlg_principal::~TPagesDlg_principal() {
    if (traductorQt_)
        QCoreApplication::removeTranslator(traductorQt_.get());
    // Closing ends the workers; a window released without being closed does the same,
    // before the widgets their callbacks write go.
    terminarTrabajadores();
}

int TPagesDlg_principal::idiomaCaptions(int idiomaMensajes) {
    return captions_para_idioma(idiomaMensajes);
}

QString TPagesDlg_principal::rutaDiccionario() {
    // Next to the program (its build folder), in the data folder of an installed
    // program (any prefix), then wherever the system keeps application data.
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& c :
         {QStringLiteral("vtr900prog.mld"), QStringLiteral("../share/vtr900prog/vtr900prog.mld")})
        if (QFileInfo(dir.filePath(c)).isFile())
            return dir.filePath(c);
    const QString instalado = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QStringLiteral("vtr900prog/vtr900prog.mld"));
    return instalado.isEmpty() ? dir.filePath(QStringLiteral("vtr900prog.mld")) : instalado;
}

QUrl TPagesDlg_principal::urlDocumentacion() {
    // Next to the program in its build folder (the build copies it there), or in the
    // documentation folder of an installed program.
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& c :
         {QStringLiteral("README.md"), QStringLiteral("../share/doc/vtr900prog/README.md")}) {
        const QFileInfo fi(dir.filePath(c));
        if (fi.isFile())
            return QUrl::fromLocalFile(fi.canonicalFilePath());
    }
    return QUrl::fromLocalFile(dir.filePath(QStringLiteral("README.md")));
}

void TPagesDlg_principal::FormCreate(const QString& dictionary) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ANCHO, ALTO);
    setSizeGripEnabled(false);

    // Pictures of the buttons: the platform's own icons.
    QStyle* st = style();
    ui_->SpeedButton1->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    ui_->SpeedButton_fichero->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    ui_->BitBtn_start->setIcon(st->standardIcon(QStyle::SP_ArrowForward));
    ui_->BitBtn_borrar->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));
    ui_->SpeedButton_puertos->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    ui_->SpeedButton_remoto->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));

    // Start states. The progress line keeps its room while hidden, so that the status
    // group does not change height; the Version group gives its room to the status
    // group while no image is being chosen.
    for (QWidget* w : {static_cast<QWidget*>(ui_->Label_progreso),
                       static_cast<QWidget*>(ui_->LMDProgressFill_progreso),
                       static_cast<QWidget*>(ui_->Label_resultado)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
        w->hide();
    }
    ui_->GroupBox5->hide();
    ui_->Label_fase->hide();
    cuentaAtras_.setInterval(1000);
    connect(&cuentaAtras_, &QTimer::timeout, this, &TPagesDlg_principal::actualizarCuentaAtras);
    ui_->LMDProgressFill_progreso->setRange(0, 100);
    ui_->LMDProgressFill_progreso->setValue(0);
    ui_->Memo_tramas_tx->setMaximumBlockCount(0);
    ui_->PageControl_principal->setTabVisible(indiceMonitor(), false);
    ui_->PageControl_principal->setCurrentIndex(0);

    dialogo_->setObjectName(QStringLiteral("OpenDialog_firmware"));
    dialogo_->setFileMode(QFileDialog::ExistingFile);
    dialogo_->setAcceptMode(QFileDialog::AcceptOpen);
    // A name without a suffix is taken as it is.
    dialogo_->setDefaultSuffix(QString());
    dialogo_->setDirectory(carpetaDialogo());
    // What the dialog shows is what is selected: the field is never typed into.
    ui_->Edit_fichero->setReadOnly(true);
    selector_ = [](QFileDialog& d) -> std::optional<QString> {
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().constFirst();
    };

    listaPuertos_ = [] { return puertos_del_sistema(); };
    SpeedButton_puertosClick();

    timer_.setObjectName(QStringLiteral("Timer_eventos"));
    timer_.setInterval(PERIODO_EVENTOS_MS);
    conectar();

    // Language: messages and captions follow the locale's primary language; any
    // other language keeps French messages and the form's own captions.
    idioma_actual_texto = 0;
    const int idioma = elegir_idioma_del_sistema(QLocale());
    if (idioma >= 0) {
        TraductorCaptions traductor;
        if (traductor.cargar(dictionary.isEmpty() ? rutaDiccionario() : dictionary,
                             idiomaCaptions(idioma)))
            traductor.aplicar(this);
        cargarTraduccionesQt(idioma);
    }

    // The texts of the catalogue, once the language is chosen: the link to the
    // operator's documentation, and the open dialog's filters (firmware files first,
    // anything else on request).
    const QUrl doc = urlDocumentacion();
    ui_->Label18->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: navy; text-decoration: underline;\">%2</a>")
            .arg(doc.toString().toHtmlEscaped(),
                 QString::fromUtf8(texto(Texto::EnlaceReadme, idioma_actual_texto.load()))));
    ui_->Label18->setToolTip(doc.toLocalFile());
    dialogo_->setNameFilters(
        {QString::fromUtf8(texto(Texto::FiltroFirmware, idioma_actual_texto.load())),
         QString::fromUtf8(texto(Texto::FiltroTodos, idioma_actual_texto.load()))});

    // Accessibility: empty values say so, and each image of a joint file is tied to
    // the product families it is for (after the captions, in their language).
    for (QLabel* v :
         {ui_->StaticText_version, ui_->StaticText_modulo, ui_->StaticText_version_acargar,
          ui_->Label_estado, ui_->StaticText_controlador, ui_->StaticText_dispositivo})
        mostrarValor(v, {});
    ui_->Label9->setBuddy(ui_->RadioButton3);
    ui_->Label10->setBuddy(ui_->RadioButton3);
    ui_->Label11->setBuddy(ui_->RadioButton1);
    ui_->Label13->setBuddy(ui_->RadioButton1);
    ui_->RadioButton3->setAccessibleDescription(ui_->Label9->text() + QStringLiteral(", ") +
                                                ui_->Label10->text());
    ui_->RadioButton1->setAccessibleDescription(ui_->Label11->text() + QStringLiteral(", ") +
                                                ui_->Label13->text());

    // The Monitor page (its texts in the language just chosen): the trace is saved as
    // a text file wherever the operator says; its time stamps count from the wall
    // clock at this moment.
    dialogoGuardar_ = std::make_unique<QFileDialog>(this);
    dialogoGuardar_->setObjectName(QStringLiteral("SaveDialog_traza"));
    dialogoGuardar_->setAcceptMode(QFileDialog::AcceptSave);
    dialogoGuardar_->setFileMode(QFileDialog::AnyFile);
    dialogoGuardar_->setWindowTitle(
        QString::fromUtf8(texto(Texto::GuardarTraza, idioma_actual_texto.load())));
    dialogoGuardar_->setNameFilters(
        {QString::fromUtf8(texto(Texto::FiltroTexto, idioma_actual_texto.load())),
         QString::fromUtf8(texto(Texto::FiltroTodos, idioma_actual_texto.load()))});
    dialogoGuardar_->setDefaultSuffix(QStringLiteral("txt"));
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialogoGuardar_->setDirectory(QFileInfo(documentos).isDir() ? documentos : QDir::homePath());
    dialogoGuardar_->selectFile(QStringLiteral("vtr900-trace.txt"));
    selectorGuardar_ = [](QFileDialog& d) -> std::optional<QString> {
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().constFirst();
    };
    origenPared_ = QDateTime::currentDateTime();
    origenReloj_ = reloj().now();
    ui_->CheckBox_horas->setChecked(ajustes().value(AJUSTE_HORAS, false).toBool());
    actualizarFiltroTraza();
    ui_->CheckBox_aviso->setChecked(ajustes().value(AJUSTE_AVISO, true).toBool());
    aviso_ = [this](bool completada, const QString& t) { avisoSistema(completada, t); };

    monitorActivo_ = true;
    timer_.start();
    centrar();
}

void TPagesDlg_principal::cargarTraduccionesQt(int idioma) {
    const Idioma* fila = idioma_de_columna(idioma);
    if (!fila)
        return;
    // The distribution's translations of Qt's own texts: the file dialog and the
    // buttons of the message boxes. Without them those stay English.
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QLocale(fila->qt), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(t.get());
    traductorQt_ = std::move(t);
}

void TPagesDlg_principal::ajustarTamano() {
    // The form keeps its size unless the captions of the language need more room;
    // it is measured with the image choice shown, its widest state.
    const bool eleccionOculta = ui_->GroupBox5->isHidden();
    ui_->GroupBox5->setVisible(true);
    ensurePolished(); // the style's margins and fonts are part of the measure
    // The band keeps room for its two lines (the result, then the time or the
    // reason) whether it shows or not, so that nothing moves when a load ends.
    QLabel* banda = ui_->Label_resultado;
    banda->ensurePolished();
    banda->setMinimumHeight(2 * banda->fontMetrics().lineSpacing() + 2 * banda->margin() +
                            2 * banda->frameWidth());
    layout()->invalidate();
    layout()->activate();
    const QSize necesario = layout()->totalSizeHint();
    ui_->GroupBox5->setVisible(!eleccionOculta);
    setFixedSize(QSize(ANCHO, ALTO).expandedTo(necesario));
}

void TPagesDlg_principal::conectar() {
    for (int i = 0; i < MAX_PUERTOS; ++i)
        connect(radioPuerto(i), &QRadioButton::clicked, this,
                &TPagesDlg_principal::RadioButton_com1Click);
    connect(ui_->SpeedButton1, &QToolButton::clicked, this,
            &TPagesDlg_principal::SpeedButton1Click);
    connect(ui_->SpeedButton_fichero, &QToolButton::clicked, this,
            &TPagesDlg_principal::SpeedButton_ficheroClick);
    connect(ui_->BitBtn_start, &QPushButton::clicked, this, &TPagesDlg_principal::CargarClick);
    connect(ui_->RadioButton1, &QRadioButton::clicked, this,
            &TPagesDlg_principal::RadioButton1Click);
    connect(ui_->RadioButton3, &QRadioButton::clicked, this,
            &TPagesDlg_principal::RadioButton3Click);
    connect(ui_->BitBtn_borrar, &QPushButton::clicked, this,
            &TPagesDlg_principal::BitBtn_borrarClick);
    connect(ui_->CheckBox_traza, &QCheckBox::clicked, this,
            &TPagesDlg_principal::CheckBox_trazaClick);
    connect(ui_->CheckBox_horas, &QCheckBox::clicked, this,
            &TPagesDlg_principal::CheckBox_horasClick);
    connect(ui_->ComboBox_filtro, &QComboBox::activated, this,
            &TPagesDlg_principal::ComboBox_filtroActivated);
    connect(ui_->BitBtn_guardar, &QPushButton::clicked, this,
            &TPagesDlg_principal::BitBtn_guardarClick);
    connect(ui_->CheckBox_aviso, &QCheckBox::clicked, this,
            &TPagesDlg_principal::CheckBox_avisoClick);
    connect(ui_->Label18, &QLabel::linkActivated, this, &TPagesDlg_principal::Label18Click);
    connect(&timer_, &QTimer::timeout, this, &TPagesDlg_principal::Timer_eventosTimer);
    connect(ui_->SpeedButton_puertos, &QToolButton::clicked, this,
            &TPagesDlg_principal::SpeedButton_puertosClick);
    connect(ui_->ComboBox_puertos, &QComboBox::activated, this,
            &TPagesDlg_principal::ComboBox_puertosActivated);
    connect(ui_->SpeedButton_remoto, &QToolButton::clicked, this,
            &TPagesDlg_principal::SpeedButton_remotoClick);
    connect(ui_->Edit_remoto, &QLineEdit::returnPressed, this,
            &TPagesDlg_principal::SpeedButton_remotoClick);
    auto* atajo = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this);
    atajo->setObjectName(QStringLiteral("Atajo_monitor"));
    connect(atajo, &QShortcut::activated, this, [this] { mostrarMonitor(!monitorVisible()); });
}

void TPagesDlg_principal::centrar() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

QRadioButton* TPagesDlg_principal::radioPuerto(int idx) const {
    switch (idx) {
    case 0:
        return ui_->RadioButton_com1;
    case 1:
        return ui_->RadioButton_com2;
    case 2:
        return ui_->RadioButton_com3;
    default:
        return ui_->RadioButton_com4;
    }
}

AccionesPuerto TPagesDlg_principal::acciones() {
    AccionesPuerto a;
    a.detenerMonitor = [this] {
        monitorActivo_ = false;
        timer_.stop();
        ui_->BitBtn_start->setEnabled(false);
    };
    a.procesarEventos = procesarEventos;
    a.mostrarEstado = [this](const std::string& t) { mostrarEstado(q(t)); };
    a.falloApertura = [this] {
        ui_->LMDProgressFill_progreso->hide();
        ui_->Label_progreso->hide();
        ui_->BitBtn_start->setEnabled(false);
    };
    a.iniciarMonitor = [this] {
        monitorActivo_ = true;
        timer_.start();
    };
    a.abrirEnTrabajador = true;
    return a;
}

void TPagesDlg_principal::mostrarEstado(const QString& texto) {
    mostrarValor(ui_->Label_estado, texto);
    emit estadoMostrado(texto);
}

void TPagesDlg_principal::mostrarError(const QString& texto) {
    QMessageBox caja(QMessageBox::Critical, QCoreApplication::applicationName(), texto,
                     QMessageBox::Ok, this);
    caja.setAccessibleName(caja.windowTitle());
    caja.exec();
}

void TPagesDlg_principal::mostrarMonitor(bool visible) {
    ui_->PageControl_principal->setTabVisible(indiceMonitor(), visible);
    if (visible)
        ui_->PageControl_principal->setCurrentIndex(indiceMonitor());
}

int TPagesDlg_principal::indiceMonitor() const {
    // Found by its page: the Units page stands between the Update and Monitor tabs.
    return ui_->PageControl_principal->indexOf(ui_->TabSheet_monitor);
}

bool TPagesDlg_principal::monitorVisible() const {
    return ui_->PageControl_principal->isTabVisible(indiceMonitor());
}

int TPagesDlg_principal::lineasMemo() const {
    const QTextDocument* d = ui_->Memo_tramas_tx->document();
    return d->isEmpty() ? 0 : d->blockCount();
}

void TPagesDlg_principal::showEvent(QShowEvent* e) {
    // Measured again once shown: only then are the fonts and the style's metrics
    // those the operator sees.
    ajustarTamano();
    QDialog::showEvent(e);
    FormShow();
    if (!restaurado_) {
        // Once the window is up: a remembered file that fails its check says so in a
        // box of its own, over the window.
        restaurado_ = true;
        QTimer::singleShot(0, this, &TPagesDlg_principal::restaurarSeleccion);
    }
}

void TPagesDlg_principal::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange)
        colorearBanda();
    // The operator is back: the notification's tray icon has done its work.
    if (e->type() == QEvent::ActivationChange && bandeja_ && isActiveWindow())
        bandeja_->hide();
    QDialog::changeEvent(e);
}

void TPagesDlg_principal::closeEvent(QCloseEvent* e) {
    // A close already waiting for the ports (its events served meanwhile) ends it; one
    // asked during a load asks first.
    if (cerrando_ || (!cerrado_ && !sinPreguntar_ && cargaEnCurso() && !confirmarCierre())) {
        e->ignore(); // No: the load goes on
        return;
    }
    cerrando_ = true;
    FormClose();
    cerrando_ = false;
    e->accept();
}

bool TPagesDlg_principal::cargaEnCurso() const {
    for (const SesionPuerto* s : puertos_)
        if (s && s->trabajador().carga_pedida())
            return true;
    return false;
}

bool TPagesDlg_principal::confirmarCierre() {
    if (pregunta_)
        return false; // already asked
    QMessageBox caja(QMessageBox::Question, QCoreApplication::applicationName(),
                     QString::fromUtf8(texto(Texto::PreguntaCierre, idioma_actual_texto.load())),
                     QMessageBox::Yes | QMessageBox::No, this);
    caja.setDefaultButton(QMessageBox::No);
    caja.setEscapeButton(QMessageBox::No);
    caja.setAccessibleName(caja.windowTitle());
    pregunta_ = &caja;
    const bool si = caja.exec() == QMessageBox::Yes;
    // A signal meanwhile answered for the operator.
    return si || sinPreguntar_;
}

void TPagesDlg_principal::cerrarSinPreguntar() {
    sinPreguntar_ = true;
    // A question or an error box open over the window goes first: the close must not
    // wait for an answer nobody is there to give.
    for (int i = 0; i < 8; ++i) {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == this)
            break;
        modal->reject();
        if (modal == pregunta_)
            return; // the question's close goes on as a Yes
    }
    close();
}

void TPagesDlg_principal::reject() {
    close();
}

// ---- handlers

void TPagesDlg_principal::FormShow() {
    ui_->PageControl_principal->setFocus();
}

void TPagesDlg_principal::FormClose() {
    detener_monitorizacion(sesion(puerto_seleccionado_), acciones());
    monitorActivo_ = false;
    timer_.stop();
    terminarTrabajadores();
}

void TPagesDlg_principal::terminarTrabajadores() {
    if (cerrado_)
        return;
    cerrado_ = true;
    monitorActivo_ = false;
    timer_.stop();
    // The wait for the ports is bounded: see VigiaCierre.
    const std::vector<SesionPuerto*> todas = sesiones_.todas();
    const VigiaCierre vigia(todas);
    if (cargaEnCurso()) {
        // A load is stopped at its next safe point, never inside a block or frame: the
        // unit is reset, not left half written. The window says so and shows how the
        // load ended, serving its events while it waits.
        for (SesionPuerto* s : todas) {
            if (!s->trabajador().carga_pedida())
                continue;
            s->trabajador().sin_esperas_de_pantalla(true);
            s->trabajador().cancelar();
        }
        mostrarEstado(q(texto_mensaje(Mensaje::Espere)));
        ui_->PageControl_principal->setEnabled(false);
        while (cargaEnCurso())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Each worker finishes the request in hand, gives its port up and ends; the
    // window's events are served meanwhile, so a worker blocked in a callback goes on.
    if (unidades_)
        unidades_->terminar();
    sesiones_.liberar();
    puertos_.fill(nullptr);
}

SesionPuerto* TPagesDlg_principal::sesion(int idx) const {
    return idx >= 0 && idx < MAX_PUERTOS ? puertos_[static_cast<size_t>(idx)] : nullptr;
}

SesionPuerto& TPagesDlg_principal::sesionPara(int idx) {
    SesionPuerto*& s = puertos_[static_cast<size_t>(idx)];
    if (!s) {
        s = &sesiones_.crear(dispositivo(idx), idx);
        s->fijar_fichero(fichero_conjunto(seleccion_));
    }
    return *s;
}

std::string TPagesDlg_principal::dispositivo(int idx) const {
    const std::string& elegido = dispositivos_[static_cast<size_t>(idx)];
    return elegido.empty() ? nombre_puerto(idx) : elegido;
}

bool TPagesDlg_principal::monitorizado(int idx) const {
    const SesionPuerto* s = sesion(idx);
    return s && s->monitorizado();
}

bool TPagesDlg_principal::unidadDetectada() const {
    const SesionPuerto* s = sesion(puerto_seleccionado_);
    const std::string tipo = s ? s->tipo_unidad() : TIPO_VTR_NONE;
    return tipo == TIPO_VTR_ARM || tipo == TIPO_VTR_XA;
}

void TPagesDlg_principal::RadioButton_com1Click() {
    ui_->GroupBox5->hide();
    ocultarBanda();
    int nuevo = puerto_seleccionado_;
    for (int i = 0; i < MAX_PUERTOS; ++i) {
        if (radioPuerto(i)->isChecked()) {
            nuevo = i;
            break;
        }
    }
    // The port is opened and the unit reset on the port's worker: the window shows
    // "Detecting" at once and stays responsive; only the port choice waits for it.
    SesionPuerto* vieja = sesion(puerto_seleccionado_);
    SesionPuerto& s = sesionPara(nuevo);
    puerto_seleccionado_ = nuevo;
    mostrarDispositivo(nuevo);
    mostrarControlador(s.tipo_unidad());
    if (seleccionar_puerto(vieja, s, &oyente_, acciones()) == ResultadoSeleccion::Abriendo &&
        !s.trabajador().esperar_tarea({}))
        bloquearPuertos(true);
}

void TPagesDlg_principal::bloquearPuertos(bool bloqueados) {
    for (int i = 0; i < MAX_PUERTOS; ++i)
        radioPuerto(i)->setEnabled(!bloqueados);
    for (QWidget* c :
         std::initializer_list<QWidget*>{ui_->ComboBox_puertos, ui_->SpeedButton_puertos,
                                         ui_->Edit_remoto, ui_->SpeedButton_remoto})
        c->setEnabled(!bloqueados);
    ui_->SpeedButton1->setEnabled(!bloqueados);
}

void TPagesDlg_principal::SpeedButton1Click() {
    if (!monitorizado(puerto_seleccionado_))
        return;
    mostrarEstado(q(texto_mensaje(Mensaje::Detectando)));
    ui_->GroupBox5->hide();
    sesion(puerto_seleccionado_)->trabajador().pedir_refresco();
}

QString TPagesDlg_principal::carpetaDialogo() {
    const QString guardada = ajustes().value(AJUSTE_CARPETA).toString();
    if (!guardada.isEmpty() && QFileInfo(guardada).isDir())
        return guardada;
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documentos).isDir() ? documentos : QDir::homePath();
}

void TPagesDlg_principal::SpeedButton_ficheroClick() {
    const std::optional<QString> elegido = selector_(*dialogo_);
    if (!elegido)
        return; // cancelled: the selection stays as it was, and nothing is said
    usarFichero(*elegido);
}

void TPagesDlg_principal::usarFichero(const QString& ruta) {
    if (!ruta.isEmpty()) {
        const QString carpeta = QFileInfo(ruta).absolutePath();
        ajustes().setValue(AJUSTE_CARPETA, carpeta);
        dialogo_->setDirectory(carpeta);
    }
    const SesionPuerto* actual = sesion(puerto_seleccionado_);
    elegir_fichero(ruta.toStdString(), actual ? actual->tipo_unidad() : TIPO_VTR_NONE, seleccion_,
                   vista_);
    if (seleccion_.valida)
        ajustes().setValue(AJUSTE_FICHERO, QFileInfo(ruta).absoluteFilePath());
    // Every port of the window shows, once its unit is found, the version to load of
    // this file.
    for (SesionPuerto* s : puertos_)
        if (s)
            s->fijar_fichero(fichero_conjunto(seleccion_));
    // An image chosen for the earlier file means nothing for this one.
    eleccion_ = EleccionXa::Ninguna;
}

void TPagesDlg_principal::mostrarEleccionVersion() {
    ui_->RadioButton1->show();
    ui_->RadioButton3->show();
    ui_->BitBtn_start->setEnabled(false);
    mostrarEstado(q(texto_mensaje(Mensaje::SeleccioneVersion)));
    procesarEventos();
    // Neither image is taken for the operator: Load comes back only with a click on
    // one of them, so a second press of Load (a double click) never writes an image
    // nobody has seen.
    for (QRadioButton* r : {ui_->RadioButton1, ui_->RadioButton3}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    eleccion_ = EleccionXa::Ninguna;
    mostrarValor(ui_->StaticText_version_acargar, {});
    ui_->GroupBox5->show();
}

void TPagesDlg_principal::CargarClick() {
    if (ui_->Edit_fichero->text().isEmpty())
        SpeedButton_ficheroClick();

    SesionPuerto* actual = sesion(puerto_seleccionado_);
    const std::string vtr = actual ? actual->tipo_unidad() : TIPO_VTR_NONE;
    if (seleccion_.valida && seleccion_.joint) {
        if (vtr == TIPO_VTR_XA && eleccion_ == EleccionXa::Ninguna) {
            // Joint file on an XA unit: the operator chooses the image first.
            mostrarEleccionVersion();
            return;
        }
        if (vtr == TIPO_VTR_ARM) {
            mostrarValor(ui_->StaticText_version_acargar,
                         q(texto_visible(seleccion_.imagen(ImagenUnidad::Arm).version)));
            procesarEventos();
            ui_->GroupBox5->hide();
        }
    }
    // An image already chosen (CLASS A or USB-I2C) is loaded as chosen.

    if (!ui_->Edit_fichero->text().isEmpty()) {
        // A rejected file, or an image the file does not hold, is never sent.
        TrabajoCarga trabajo;
        if (const auto rechazo = preparar_carga(seleccion_, vtr, eleccion_, trabajo)) {
            mostrarEstado(q(texto_mensaje(*rechazo)));
            return;
        }
        terminarEspera();
        ui_->LMDProgressFill_progreso->setValue(0);
        ui_->LMDProgressFill_progreso->show();
        ui_->Label_progreso->show();
        ui_->Label_fase->clear();
        ui_->Label_fase->show();
        if (actual) {
            ocultarBanda();
            inicioCarga_ = reloj().now();
            actual->pedir_carga(std::move(trabajo));
            bloquearSeleccion(true);
        }
        ui_->GroupBox5->hide();
        ui_->BitBtn_start->setEnabled(false);
        mostrarEstado(q(texto_mensaje(Mensaje::Actualizando)));
    }
    procesarEventos();
}

void TPagesDlg_principal::bloquearSeleccion(bool bloqueada) {
    for (int i = 0; i < MAX_PUERTOS; ++i)
        radioPuerto(i)->setEnabled(!bloqueada);
    for (QWidget* c : std::initializer_list<QWidget*>{
             ui_->SpeedButton1, ui_->SpeedButton_fichero, ui_->Edit_fichero, ui_->RadioButton1,
             ui_->RadioButton3, ui_->ComboBox_puertos, ui_->SpeedButton_puertos, ui_->Edit_remoto,
             ui_->SpeedButton_remoto})
        c->setEnabled(!bloqueada);
}

void TPagesDlg_principal::RadioButton1Click() {
    eleccion_ = EleccionXa::ClassA;
    ui_->BitBtn_start->setEnabled(true);
    mostrarValor(ui_->StaticText_version_acargar,
                 q(texto_visible(seleccion_.imagen(ImagenUnidad::ClassA).version)));
}

void TPagesDlg_principal::RadioButton3Click() {
    eleccion_ = EleccionXa::I2C;
    ui_->BitBtn_start->setEnabled(true);
    mostrarValor(ui_->StaticText_version_acargar,
                 q(texto_visible(seleccion_.imagen(ImagenUnidad::I2C).version)));
}

void TPagesDlg_principal::anadirLineaMemo(int com, const std::string& dispositivo, Tiempo momento,
                                          const QString& linea) {
    // The bound is on the lines kept, whatever the filter lets through: more than
    // MAX_LINEAS_MEMO empties the trace before the next line.
    if (traza_.size() > static_cast<size_t>(MAX_LINEAS_MEMO)) {
        traza_.clear();
        ui_->Memo_tramas_tx->clear();
    }
    const auto origen = std::find_if(origenes_.begin(), origenes_.end(), [&](const OrigenTraza& o) {
        return o.com == com && o.dispositivo == dispositivo;
    });
    const bool nuevo = origen == origenes_.end();
    const size_t n = nuevo ? origenes_.size() : static_cast<size_t>(origen - origenes_.begin());
    if (nuevo) {
        origenes_.push_back({com, dispositivo});
        actualizarFiltroTraza();
    }
    traza_.push_back({n, momento, linea});
    if (nuevo && origenes_.size() == 2 && filtro_ < 0) {
        mostrarTraza(); // a second port: every line shown says its port from now on
        return;
    }
    if (lineaVisible(traza_.size() - 1))
        ui_->Memo_tramas_tx->appendPlainText(lineaMostrada(traza_.size() - 1));
}

bool TPagesDlg_principal::lineaVisible(size_t i) const {
    return filtro_ < 0 || traza_[i].origen == static_cast<size_t>(filtro_);
}

QString TPagesDlg_principal::lineaMostrada(size_t i) const {
    const LineaTraza& l = traza_[i];
    QString r;
    if (ui_->CheckBox_horas->isChecked())
        r += horaTraza(l.momento) + QLatin1Char(' ');
    // All the ports' lines together: each says which port it came from.
    if (filtro_ < 0 && origenes_.size() > 1)
        r += QStringLiteral("[%1] ").arg(radioPuerto(origenes_[l.origen].com)->text());
    return r + l.texto;
}

void TPagesDlg_principal::mostrarTraza() {
    QStringList lineas;
    for (size_t i = 0; i < traza_.size(); ++i)
        if (lineaVisible(i))
            lineas << lineaMostrada(i);
    QPlainTextEdit* memo = ui_->Memo_tramas_tx;
    memo->setPlainText(lineas.join(QLatin1Char('\n')));
    memo->moveCursor(QTextCursor::End);
}

void TPagesDlg_principal::actualizarFiltroTraza() {
    QComboBox* c = ui_->ComboBox_filtro;
    c->clear();
    c->addItem(QString::fromUtf8(texto(Texto::TodosLosPuertos, idioma_actual_texto.load())), -1);
    for (size_t i = 0; i < origenes_.size(); ++i) {
        const OrigenTraza& o = origenes_[i];
        c->addItem(radioPuerto(o.com)->text() + QStringLiteral(" \u2014 ") + q(o.dispositivo),
                   static_cast<int>(i));
    }
    c->setCurrentIndex(std::max(c->findData(filtro_), 0));
    // A choice only once there is more than one port to choose from.
    const bool varios = origenes_.size() > 1;
    c->setEnabled(varios);
    ui_->Label_filtro->setEnabled(varios);
}

void TPagesDlg_principal::fijarOrigenHoras(const QDateTime& pared, Tiempo instante) {
    origenPared_ = pared;
    origenReloj_ = instante;
    mostrarTraza();
}

QString TPagesDlg_principal::horaTraza(Tiempo instante) const {
    const auto desde =
        std::chrono::duration_cast<std::chrono::milliseconds>(instante - origenReloj_);
    return origenPared_.addMSecs(desde.count()).toString(QStringLiteral("HH:mm:ss.zzz"));
}

void TPagesDlg_principal::Timer_eventosTimer() {
    timer_.stop();
    // Port 0 first; each line with its port and the moment its link made it.
    for (SesionPuerto* s : puertos_) {
        if (!s)
            continue;
        const int com = s->numero();
        const std::string dispositivo = s->nombre();
        vaciar_trazas(
            *s,
            [&](const QString& linea, Tiempo momento) {
                anadirLineaMemo(com, dispositivo, momento, linea);
            },
            [&](int puerto, uint64_t perdidas) {
                anadirLineaMemo(com, dispositivo, reloj().now(),
                                q(texto(Texto::TrazasDescartadas, idioma_actual_texto.load(),
                                        {std::to_string(puerto + 1), std::to_string(perdidas)})));
            });
    }
    procesarEventos();
    if (monitorActivo_ && !cerrado_)
        timer_.start();
}

void TPagesDlg_principal::BitBtn_borrarClick() {
    traza_.clear();
    origenes_.clear();
    filtro_ = -1;
    actualizarFiltroTraza();
    ui_->Memo_tramas_tx->clear();
}

void TPagesDlg_principal::CheckBox_horasClick() {
    ajustes().setValue(AJUSTE_HORAS, ui_->CheckBox_horas->isChecked());
    mostrarTraza();
}

void TPagesDlg_principal::ComboBox_filtroActivated(int item) {
    filtro_ = ui_->ComboBox_filtro->itemData(item).toInt();
    mostrarTraza();
}

void TPagesDlg_principal::BitBtn_guardarClick() {
    const std::optional<QString> ruta = selectorGuardar_(*dialogoGuardar_);
    if (!ruta || ruta->isEmpty())
        return; // cancelled
    // What the page shows, as it shows it: the port chosen, with the time stamps when
    // they are on; each line ends with a line end.
    QByteArray datos;
    for (size_t i = 0; i < traza_.size(); ++i)
        if (lineaVisible(i))
            datos += lineaMostrada(i).toUtf8() + '\n';
    // Written aside and put in place whole: a file that could not be written leaves
    // the one of that name as it was.
    QSaveFile f(*ruta);
    const bool escrito =
        f.open(QIODevice::WriteOnly) && f.write(datos) == datos.size() && f.commit();
    if (escrito) {
        dialogoGuardar_->setDirectory(QFileInfo(*ruta).absolutePath());
        return;
    }
    mostrarError(q(rellenar(texto(Texto::TrazaNoGuardada, idioma_actual_texto.load()),
                            {QDir::toNativeSeparators(*ruta).toStdString()})) +
                 QLatin1Char('\n') + f.errorString());
}

void TPagesDlg_principal::CheckBox_avisoClick() {
    ajustes().setValue(AJUSTE_AVISO, ui_->CheckBox_aviso->isChecked());
}

void TPagesDlg_principal::avisarFinCarga(bool completada, const QString& texto) {
    // An operator in front of the window sees the band; one who turned to other work
    // hears or sees that the unit is done.
    if (!ui_->CheckBox_aviso->isChecked() || isActiveWindow() || !aviso_)
        return;
    aviso_(completada, texto);
}

void TPagesDlg_principal::avisoSistema(bool completada, const QString& texto) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!bandeja_) {
            bandeja_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/vtr900/logo64.png")), this);
            bandeja_->setToolTip(QCoreApplication::applicationName());
            connect(bandeja_, &QSystemTrayIcon::messageClicked, this, [this] {
                showNormal();
                raise();
                activateWindow();
            });
        }
        bandeja_->show(); // hidden again when the window comes to the front
        bandeja_->showMessage(QCoreApplication::applicationName(), texto,
                              completada ? QSystemTrayIcon::Information
                                         : QSystemTrayIcon::Critical);
        return;
    }
    // No tray to notify through: the beep, and the window's taskbar entry flashes
    // until the operator comes back to it.
    QApplication::beep();
    QApplication::alert(this);
}

void TPagesDlg_principal::CheckBox_trazaClick() {
    // The switch of the monitored port's link: the trace shows that port's traffic.
    if (const SesionPuerto* s = sesion(puerto_seleccionado_))
        if (Tinterface_enlace* l = s->enlace())
            l->activar_traza(ui_->CheckBox_traza->isChecked());
}

void TPagesDlg_principal::Label18Click() {
    QDesktopServices::openUrl(urlDocumentacion());
}

void TPagesDlg_principal::SpeedButton_puertosClick() {
    QComboBox* lista = ui_->ComboBox_puertos;
    lista->clear(); // shows its caption again: nothing is chosen by a refresh
    puertosSistema_.clear();
    if (listaPuertos_)
        puertosSistema_ = listaPuertos_();
    for (const PuertoSistema& p : puertosSistema_) {
        QString texto = q(p.dispositivo);
        if (!p.descripcion.empty())
            texto += QStringLiteral("  ") + q(p.descripcion);
        lista->addItem(texto, q(p.dispositivo));
    }
    // Then the remote ports that opened before, as the operator typed them.
    for (const QString& r : ajustes().value(AJUSTE_REMOTOS).toStringList())
        if (lista->findData(r) < 0)
            lista->addItem(r, r);
    lista->setCurrentIndex(-1);
    // What the list now says of the device shown.
    if (sesion(puerto_seleccionado_))
        mostrarDispositivo(puerto_seleccionado_);
}

void TPagesDlg_principal::ComboBox_puertosActivated(int item) {
    const std::string dispositivo = ui_->ComboBox_puertos->itemData(item).toString().toStdString();
    if (!dispositivo.empty())
        usarDispositivo(dispositivo);
}

void TPagesDlg_principal::SpeedButton_remotoClick() {
    const QString nombre = ui_->Edit_remoto->text().trimmed();
    if (nombre.isEmpty())
        return;
    // Not checked here: the port's own layer judges the address when it opens it, and
    // a name it cannot use fails there with its reason on the status line.
    remotoPendiente_ = nombre;
    usarDispositivo(nombre.toStdString());
}

void TPagesDlg_principal::aperturaTerminada(bool abierto) {
    if (abierto) {
        QSettings a = ajustes();
        a.setValue(AJUSTE_PUERTO_COM, puerto_seleccionado_);
        // The device only when one was put behind the COM: a COM that stood for its
        // own name follows the environment of the next run.
        a.setValue(AJUSTE_PUERTO, q(dispositivos_[static_cast<size_t>(puerto_seleccionado_)]));
    } else {
        comprobarFicheroPendiente(); // no unit to wait for
    }
    const QString pendiente = std::exchange(remotoPendiente_, QString());
    if (!abierto || pendiente.isEmpty() || q(dispositivo(puerto_seleccionado_)) != pendiente)
        return;
    QSettings a = ajustes();
    QStringList remotos = a.value(AJUSTE_REMOTOS).toStringList();
    remotos.removeAll(pendiente);
    remotos.prepend(pendiente);
    while (remotos.size() > MAX_REMOTOS)
        remotos.removeLast();
    a.setValue(AJUSTE_REMOTOS, remotos);
    if (ui_->ComboBox_puertos->findData(pendiente) < 0)
        ui_->ComboBox_puertos->addItem(pendiente, pendiente);
    ui_->Edit_remoto->clear();
}

void TPagesDlg_principal::quitarSesion(int idx) {
    SesionPuerto* s = sesion(idx);
    if (!s)
        return;
    while (!s->trabajador().esperar_tarea(std::chrono::milliseconds(10)))
        procesarEventos();
    if (puerto_seleccionado_ == idx && monitorizado(idx)) {
        detener_monitorizacion(s, acciones());
        while (!s->trabajador().esperar_cierre(std::chrono::milliseconds(10)))
            procesarEventos();
    }
    puertos_[static_cast<size_t>(idx)] = nullptr;
    sesiones_.quitar(*s);
}

void TPagesDlg_principal::usarDispositivo(const std::string& dispositivo) {
    // The device takes the place of the checked COM button (COM 1 when none is).
    int idx = 0;
    for (int i = 0; i < MAX_PUERTOS; ++i)
        if (radioPuerto(i)->isChecked())
            idx = i;
    // A port its worker is still opening is left to it first.
    if (SesionPuerto* s = sesion(idx))
        while (!s->trabajador().esperar_tarea(std::chrono::milliseconds(10)))
            procesarEventos();
    if (this->dispositivo(idx) == dispositivo && monitorizado(idx))
        return; // already the port being watched
    // What that COM had open, or failed to open, under its old name is given up
    // first: its session goes, and the COM gets one for the new device.
    quitarSesion(idx);
    ponerDispositivo(idx, dispositivo);
    radioPuerto(idx)->setToolTip(q(dispositivo));
    radioPuerto(idx)->setChecked(true);
    RadioButton_com1Click();
}

// ---- the progress line

QString TPagesDlg_principal::textoEspera(Espera que, int idioma) {
    // The catalogue keeps one key per Espera, in its order.
    static_assert(static_cast<int>(Texto::EsperaComprobacion) -
                          static_cast<int>(Texto::EsperaEntrada) ==
                      static_cast<int>(Espera::Comprobacion) - static_cast<int>(Espera::Entrada),
                  "one key per Espera");
    const int fila = static_cast<int>(que) - static_cast<int>(Espera::Entrada);
    if (fila < 0 || fila > static_cast<int>(Espera::Comprobacion))
        return QString();
    const int col = idioma >= 0 && idioma < NUM_IDIOMAS ? idioma : 0;
    return QString::fromUtf8(
        texto(static_cast<Texto>(static_cast<int>(Texto::EsperaEntrada) + fila), col));
}

void TPagesDlg_principal::mostrarEspera(Espera que, int msec) {
    if (ui_->LMDProgressFill_progreso->isHidden())
        return; // not a load
    espera_ = que;
    ui_->LMDProgressFill_progreso->setRange(0, 0); // busy: work goes on, no count to show
    if (msec > 0) {
        finEspera_ = reloj().now() + ms(msec);
        cuentaAtras_.start();
    } else {
        finEspera_ = {};
        cuentaAtras_.stop();
    }
    actualizarCuentaAtras();
}

void TPagesDlg_principal::actualizarCuentaAtras() {
    QString t = textoEspera(espera_, idioma_actual_texto.load());
    if (finEspera_ != Tiempo{}) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(finEspera_ - reloj().now());
        const long long s = (resta.count() + 999) / 1000; // whole seconds, rounded up
        if (s > 0)
            t += QStringLiteral(" (%1 s)").arg(s);
        else
            cuentaAtras_.stop();
    }
    ui_->Label_fase->setText(t);
    emit esperaMostrada(t);
}

void TPagesDlg_principal::terminarEspera() {
    cuentaAtras_.stop();
    finEspera_ = {};
    ui_->LMDProgressFill_progreso->setRange(0, 100);
    ui_->Label_fase->clear();
}

void TPagesDlg_principal::mostrarProgreso(int porcentaje) {
    if (ui_->LMDProgressFill_progreso->maximum() == 0)
        terminarEspera();
    ui_->LMDProgressFill_progreso->setValue(porcentaje);
}

// ---- the result band, the device and the controller

std::pair<QColor, QColor> TPagesDlg_principal::coloresBanda(Banda b, const QColor& fondo) {
    // Pairs chosen for contrast (well above 7:1 each): a light tint with a dark text on
    // a light theme, a dark tint with a light text on a dark one. The words say the
    // result as well; the colour only lets it be seen from across the room.
    const bool oscuro = fondo.lightness() < 128;
    switch (b) {
    case Banda::Completada:
        return oscuro ? std::pair{QColor(0x1d, 0x4a, 0x22), QColor(0xe6, 0xf7, 0xe6)}
                      : std::pair{QColor(0xd3, 0xef, 0xd3), QColor(0x0b, 0x40, 0x10)};
    case Banda::Fallida:
        return oscuro ? std::pair{QColor(0x5e, 0x1b, 0x1b), QColor(0xfd, 0xe8, 0xe8)}
                      : std::pair{QColor(0xf8, 0xd3, 0xd3), QColor(0x7d, 0x0a, 0x0a)};
    case Banda::Ninguna:
        break;
    }
    return {fondo, QColor()};
}

QString TPagesDlg_principal::textoDuracion(std::chrono::milliseconds t) {
    const long long s = (std::max<long long>(t.count(), 0) + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TPagesDlg_principal::mostrarBanda(const evento::Resultado& r) {
    const bool completada = r.entrada == static_cast<int>(Mensaje::CargaOk);
    banda_ = completada ? Banda::Completada : Banda::Fallida;
    ultimoResultado_ = r;
    // The second line comes from the result itself, never from the status line's text.
    QString segunda;
    if (completada && inicioCarga_ != Tiempo{}) {
        const auto t =
            std::chrono::duration_cast<std::chrono::milliseconds>(reloj().now() - inicioCarga_);
        segunda = q(rellenar(texto(Texto::BandaDuracion, idioma_actual_texto.load()),
                             {textoDuracion(t).toStdString()}));
    } else if (!completada && r.motivo) {
        segunda = q(r.motivo->texto).trimmed();
    }
    QString t = q(r.texto).trimmed();
    if (!segunda.isEmpty())
        t += QLatin1Char('\n') + segunda;
    QLabel* banda = ui_->Label_resultado;
    banda->setText(t);
    colorearBanda();
    banda->show();
    QAccessibleEvent aviso(banda, QAccessible::Alert);
    QAccessible::updateAccessibility(&aviso);
}

void TPagesDlg_principal::ocultarBanda() {
    banda_ = Banda::Ninguna;
    ui_->Label_resultado->hide();
    ui_->Label_resultado->clear();
}

void TPagesDlg_principal::colorearBanda() {
    if (banda_ == Banda::Ninguna)
        return;
    const auto [fondo, letra] = coloresBanda(banda_, palette().color(QPalette::Window));
    QPalette p = ui_->Label_resultado->palette();
    p.setColor(QPalette::Window, fondo);
    p.setColor(QPalette::WindowText, letra);
    ui_->Label_resultado->setPalette(p);
}

void TPagesDlg_principal::mostrarDispositivo(int idx) {
    // "COM 1 \u2014 /dev/ttyUSB0, FT232R USB UART, serial A50285BI": what the system says
    // of a port of its own; a simulated or remote port is its name.
    const std::string d = dispositivo(idx);
    QString t = radioPuerto(idx)->text() + QStringLiteral(" \u2014 ") + q(d);
    for (const PuertoSistema& p : puertosSistema_) {
        if (p.dispositivo != d)
            continue;
        if (!p.descripcion.empty())
            t += QStringLiteral(", ") + q(p.descripcion);
        if (!p.numero_serie.empty())
            t += QStringLiteral(", ") +
                 q(rellenar(texto(Texto::DispositivoSerie, idioma_actual_texto.load()),
                            {p.numero_serie}));
        break;
    }
    mostrarValor(ui_->StaticText_dispositivo, t);
    ui_->StaticText_dispositivo->setToolTip(t);
}

void TPagesDlg_principal::mostrarControlador(const std::string& tipo) {
    QString t;
    if (tipo == TIPO_VTR_ARM)
        t = QStringLiteral("ARM");
    else if (tipo == TIPO_VTR_XA)
        t = QStringLiteral("XA");
    mostrarValor(ui_->StaticText_controlador, t);
}

// ---- the last run's choices

void TPagesDlg_principal::restaurarSeleccion() {
    if (cerrado_)
        return;
    QSettings a = ajustes();
    // The file goes through the same check as a file chosen now, once the unit of the
    // port is known (or no port could be offered): one that is gone or no longer
    // passes says why and is not offered again.
    ficheroPendiente_ = a.value(AJUSTE_FICHERO).toString();
    bool elegido = false;
    for (int i = 0; i < MAX_PUERTOS; ++i)
        elegido = elegido || radioPuerto(i)->isChecked();
    bool ok = false;
    const int com = a.value(AJUSTE_PUERTO_COM).toInt(&ok);
    const QString dispositivo = a.value(AJUSTE_PUERTO).toString();
    if (elegido || !ok || com < 0 || com >= MAX_PUERTOS) {
        comprobarFicheroPendiente();
        return;
    }
    // A VTR900_COMn given for this run says what that COM is, over the last run's.
    const bool porEntorno = nombre_puerto(com) != nombre_puerto_sistema(com);
    if (!dispositivo.isEmpty() && !porEntorno) {
        ponerDispositivo(com, dispositivo.toStdString());
        radioPuerto(com)->setToolTip(dispositivo);
        ui_->ComboBox_puertos->setCurrentIndex(ui_->ComboBox_puertos->findData(dispositivo));
    }
    radioPuerto(com)->setChecked(true);
    RadioButton_com1Click();
}

void TPagesDlg_principal::comprobarFicheroPendiente() {
    const QString fichero = std::exchange(ficheroPendiente_, QString());
    if (fichero.isEmpty() || !ui_->Edit_fichero->text().isEmpty())
        return; // none, or the operator chose one meanwhile
    usarFichero(fichero);
    if (!seleccion_.valida)
        ajustes().remove(AJUSTE_FICHERO);
}
