// The window's Units page against simulated units named by port ("sim:arm#1",
// "sim:xa#1", "sim:arm#2,fault=nack-erase"), each unit's threads on a time line of
// their own: every ticked unit loads at once on its own session, a row's failure
// stays in its row, Stop stops every load at a safe point, the summary and the saved
// report (CSV, and the headless --json of several units) say what happened.
#include "support/vista_muda.h"
#include "window_fixture.h"

#include "common/intel_hex.h"
#include "files/seleccion_fichero.h"
#include "support/informe_validado.h"
#include "support/reloj_por_hilo.h"
#include "ui/window/pagina_unidades.h"

#include <QAccessible>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <map>
#include <set>

namespace {

const QString JOINT = muestra("vtr900_joint.hex");
const QString ARM = muestra("vtr900_arm_0412.hex");

SeleccionFichero conjunto() {
    SeleccionFichero s;
    VistaMuda v;
    seleccionar_fichero(JOINT.toStdString(), TIPO_VTR_NONE, s, v);
    EXPECT_TRUE(s.valida && s.joint);
    return s;
}

// The version the joint file gives for one of its images.
std::string versionDe(ImagenUnidad imagen) {
    return conjunto().imagen(imagen).version;
}

// The bank-1 image of `imagen` out of the joint file, as a controller's memory holds
// it once written: address -> byte.
std::map<uint32_t, uint8_t> memoriaEsperada(ImagenUnidad imagen) {
    const SeleccionFichero s = conjunto();
    intel_hex::Imagen im;
    intel_hex::Fallo fallo;
    EXPECT_TRUE(intel_hex::leer_imagen(s.imagen(imagen).banco1, im, fallo));
    std::map<uint32_t, uint8_t> m;
    for (const intel_hex::Tramo& t : im.tramos)
        for (size_t i = 0; i < t.datos.size(); ++i)
            m[t.direccion + static_cast<uint32_t>(i)] = t.datos[i];
    return m;
}

SimUnit& unidad(const std::string& nombre) {
    static SimUnit ninguna(SimUnit::Controller::ARM);
    const auto u = unidad_simulada_por_nombre(nombre);
    EXPECT_TRUE(u) << nombre;
    return u ? *u : ninguna;
}

// A CSV line split at its commas, quoted fields taken as one.
QStringList camposCsv(const QString& linea) {
    QStringList r;
    QString campo;
    bool comillas = false;
    for (qsizetype i = 0; i < linea.size(); ++i) {
        const QChar c = linea[i];
        if (comillas && c == '"' && i + 1 < linea.size() && linea[i + 1] == '"') {
            campo += '"';
            ++i;
        } else if (c == '"') {
            comillas = !comillas;
        } else if (c == ',' && !comillas) {
            r << campo;
            campo.clear();
        } else {
            campo += c;
        }
    }
    return r << campo;
}

} // namespace

class UnidadesTest : public ::testing::Test {
protected:
    SimClockPorHilo clock; // one unit's long wait never jumps another's time-out
    ScopedTimeSource useClock{clock};
    QTemporaryDir dir; // the user's settings and the saved reports
    std::unique_ptr<TPagesDlg_principal> w;
    PaginaUnidades* p = nullptr;
    std::optional<QString> siguienteFichero, siguienteInforme;

    void SetUp() override {
        reiniciar_estado_global();
        olvidar_unidades_por_nombre(); // every named unit starts as a new one
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        w.reset();
        olvidar_unidades_por_nombre();
        QLocale::setDefault(QLocale::system());
        reiniciar_estado_global();
    }

    // The window, with the system's ports given by the test.
    void crear(const std::vector<std::string>& puertos) {
        w = std::make_unique<TPagesDlg_principal>();
        std::vector<PuertoSistema> lista;
        for (const std::string& d : puertos)
            lista.push_back(PuertoSistema{d, {}, {}, {}, {}, {}});
        w->setListaPuertos([lista] { return lista; });
        p = &w->paginaUnidades();
        p->setSelectorFichero([this](QFileDialog&) { return siguienteFichero; });
        p->setSelectorInforme([this](QFileDialog&) { return siguienteInforme; });
    }
    template <class T = QWidget> T* c(const char* nombre) const {
        T* r = p->findChild<T*>(QLatin1String(nombre));
        if (!r)
            ADD_FAILURE() << "no control " << nombre;
        return r;
    }
    QPushButton* cargarTodas() const { return c<QPushButton>("BitBtn_cargar_todas"); }
    void elegirFichero(const QString& ruta) {
        siguienteFichero = ruta;
        c<QToolButton>("SpeedButton_unidades_fichero")->click();
    }
    void marcar(const std::vector<std::string>& dispositivos) {
        for (const std::string& d : dispositivos)
            ASSERT_TRUE(p->marcar(d)) << d;
    }
    // Load all, then every row's end.
    bool cargarYEsperar() {
        cargarTodas()->click();
        return esperarQue([&] { return !p->enCurso(); }, 120000);
    }
    int fila(const std::string& puerto) const {
        for (int i = 0; i < p->numFilas(); ++i)
            if (p->informeFila(i).puerto == puerto)
                return i;
        ADD_FAILURE() << "no row " << puerto;
        return 0;
    }
    QString celda(int f, int col) const { return p->tabla()->item(f, col)->text(); }
};

TEST_F(UnidadesTest, RackLoadsEachUnitItsImageAndTheFaultyOneFailsAlone) {
    const std::string arm1 = "sim:arm#1", xa1 = "sim:xa#1", arm2 = "sim:arm#2,fault=nack-erase";
    crear({arm1, arm2, xa1});
    marcar({arm1, arm2, xa1});
    ASSERT_EQ(p->numFilas(), 3);
    EXPECT_FALSE(cargarTodas()->isEnabled()) << "no file yet";

    // A joint file: one image choice for every XA unit, made before Load all.
    elegirFichero(JOINT);
    EXPECT_TRUE(c("GroupBox_unidades_xa")->isVisibleTo(p));
    EXPECT_FALSE(cargarTodas()->isEnabled()) << "the XA image is not chosen yet";
    c<QRadioButton>("RadioButton_unidades_classa")->click();
    ASSERT_TRUE(cargarTodas()->isEnabled());

    QElapsedTimer reloj;
    reloj.start();
    cargarTodas()->click();
    // While the rows run, nothing that would change them can be touched.
    EXPECT_TRUE(p->enCurso());
    for (const char* n : {"BitBtn_cargar_todas", "SpeedButton_unidades_fichero",
                          "ListWidget_unidades_puertos", "RadioButton_unidades_i2c"})
        EXPECT_FALSE(c(n)->isEnabled()) << n;
    EXPECT_TRUE(c("BitBtn_detener")->isEnabled());
    ASSERT_TRUE(esperarQue([&] { return !p->enCurso(); }, 120000));
    std::printf("[          ] three units: %lld ms real time\n",
                static_cast<long long>(reloj.elapsed()));

    // The good units hold the image of their own controller; the faulty one, whose
    // erase was refused, holds nothing of it.
    EXPECT_EQ(unidad("arm#1").armBootloader().memory(), memoriaEsperada(ImagenUnidad::Arm));
    EXPECT_EQ(unidad("xa#1").xaLoader().memory(), memoriaEsperada(ImagenUnidad::ClassA));
    EXPECT_TRUE(unidad("arm#1").software().records().completed);
    EXPECT_TRUE(unidad("xa#1").software().records().completed);
    EXPECT_EQ(unidad("arm#2").armBootloader().eraseCount(), 0);
    EXPECT_FALSE(unidad("arm#2").software().records().completed);

    const struct {
        std::string puerto;
        const char* resultado;
        const char* controlador;
        std::string despues;
    } filas[] = {{arm1, "ok", "ARM", versionDe(ImagenUnidad::Arm)},
                 {xa1, "ok", "XA", versionDe(ImagenUnidad::ClassA)},
                 {arm2, "failed", "ARM", ""}};
    double maxSegundos = 0;
    for (const auto& k : filas) {
        SCOPED_TRACE(k.puerto);
        const int f = fila(k.puerto);
        const informe::Informe& i = p->informeFila(f);
        EXPECT_EQ(i.resultado, k.resultado);
        EXPECT_EQ(informe::controladorUnidad(i.tipoUnidad), k.controlador);
        EXPECT_EQ(i.versionDespues, k.despues);
        EXPECT_TRUE(celda(f, PaginaUnidades::ColUnidad).startsWith(k.controlador));
        EXPECT_EQ(celda(f, PaginaUnidades::ColVersion), QString::fromStdString(k.despues));
        EXPECT_EQ(p->sesionFila(f), nullptr) << "the port is released";
        maxSegundos = std::max(maxSegundos, i.segundos);
        std::printf("[          ] %s: %.1f s simulated\n", k.puerto.c_str(), i.segundos);
    }
    // The failed row says why, and the reason is the erase the unit refused.
    const int mala = fila(arm2);
    EXPECT_EQ(p->informeFila(mala).faseFallida, "arm-erase");
    EXPECT_FALSE(p->informeFila(mala).motivoFallo.empty());
    EXPECT_TRUE(celda(mala, PaginaUnidades::ColResultado)
                    .contains(QString::fromStdString(p->informeFila(mala).motivoFallo)))
        << celda(mala, PaginaUnidades::ColResultado).toStdString();
    EXPECT_TRUE(celda(fila(arm1), PaginaUnidades::ColResultado).startsWith("OK"));

    EXPECT_EQ(
        p->resumen(),
        QStringLiteral("2 loaded, 1 failed, time %1").arg(informe::textoSegundos(maxSegundos)));
    EXPECT_TRUE(cargarTodas()->isEnabled());
    EXPECT_FALSE(c("BitBtn_detener")->isEnabled());

    // The report: the CSV, one row per unit, and the JSON of the headless --json.
    siguienteInforme = dir.filePath("rack.csv");
    ASSERT_TRUE(c<QPushButton>("BitBtn_guardar_informe")->isEnabled());
    c<QPushButton>("BitBtn_guardar_informe")->click();
    QFile csv(dir.filePath("rack.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lineas =
        QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 4);
    EXPECT_EQ(lineas[0], "port,device,unit,version_before,version_after,result,reason,seconds");
    for (const auto& k : filas) {
        SCOPED_TRACE(k.puerto);
        const QStringList v = camposCsv(lineas[fila(k.puerto) + 1]);
        ASSERT_EQ(v.size(), 8) << lineas[fila(k.puerto) + 1].toStdString();
        EXPECT_EQ(v[1], QString::fromStdString(k.puerto));
        EXPECT_EQ(v[2], k.controlador);
        EXPECT_EQ(v[4], QString::fromStdString(k.despues));
        EXPECT_EQ(v[5], k.resultado);
        EXPECT_EQ(v[6].isEmpty(), std::string(k.resultado) == "ok") << v[6].toStdString();
        bool numero = false;
        EXPECT_NEAR(v[7].toDouble(&numero), p->informeFila(fila(k.puerto)).segundos, 0.05);
        EXPECT_TRUE(numero);
    }
    EXPECT_EQ(camposCsv(lineas[mala + 1])[6],
              QString::fromStdString(p->informeFila(mala).motivoFallo));

    QFile json(dir.filePath("rack.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // The headless report's shape, checked against its schema.
    const QJsonObject informe = informeJsonValidado(QString::fromUtf8(json.readAll()));
    EXPECT_EQ(informe["command"].toString(), "load");
    EXPECT_EQ(informe["result"].toString(), "failed");
    EXPECT_EQ(informe["summary"].toObject()["ok"].toInt(-1), 2);
    EXPECT_EQ(informe["summary"].toObject()["failed"].toInt(-1), 1);
    EXPECT_EQ(informe["file"].toObject()["path"].toString(), JOINT);
    EXPECT_EQ(informe["file"].toObject()["image"].toString(), "classa");
    EXPECT_EQ(informe["file"].toObject()["sha256"].toString().size(), 64);
    const QJsonArray a = informe["units"].toArray();
    ASSERT_EQ(a.size(), 3);
    const std::set<QString> claves = {
        "result",    "exit_code",      "message",       "port",      "device",
        "unit_type", "version_before", "version_after", "file",      "identification",
        "crc",       "note",           "failed_phase",  "reason_id", "reason",
        "address",   "phases",         "started",       "ended",     "duration"};
    for (const auto& k : filas) {
        SCOPED_TRACE(k.puerto);
        const QJsonObject o = a[fila(k.puerto)].toObject();
        const QStringList tiene = o.keys();
        EXPECT_EQ(std::set<QString>(tiene.begin(), tiene.end()), claves);
        EXPECT_EQ(o["port"].toString(), QString::fromStdString(k.puerto));
        EXPECT_EQ(o["result"].toString(), k.resultado);
        EXPECT_EQ(o["exit_code"].toInt(), std::string(k.resultado) == "ok" ? 0 : 1);
        EXPECT_EQ(o["file"].toString(), JOINT);
        EXPECT_FALSE(o["phases"].toArray().isEmpty());
    }
    EXPECT_EQ(a[fila(arm2)].toObject()["failed_phase"].toString(), "arm-erase");
    EXPECT_EQ(a[fila(arm2)].toObject()["reason_id"].toString(), "refused");
    EXPECT_TRUE(a[fila(arm1)].toObject()["reason_id"].isNull());
    EXPECT_EQ(a[fila(arm1)].toObject()["version_after"].toString(),
              QString::fromStdString(versionDe(ImagenUnidad::Arm)));
    EXPECT_EQ(a[fila(arm1)].toObject()["message"].toObject()["entry"].toInt(),
              static_cast<int>(Mensaje::CargaOk));
}

TEST_F(UnidadesTest, StopEndsEveryLoadAtASafePointResetsEveryUnitAndReleasesEveryPort) {
    const std::vector<std::string> puertos = {"sim:arm#1", "sim:arm#2", "sim:xa#1"};
    crear(puertos);
    marcar(puertos);
    elegirFichero(JOINT);
    c<QRadioButton>("RadioButton_unidades_i2c")->click();
    // Stop comes as the first unit to get there is written, from inside its worker's
    // report (that worker waits for it): no unit can have finished by then, and the
    // others are wherever their own runs got to.
    std::string primera;
    size_t dtrPrimera = 0;
    for (int i = 0; i < p->numFilas(); ++i)
        QObject::connect(p->barraFila(i), &QProgressBar::valueChanged, p, [&, i](int v) {
            if (v < 5 || !primera.empty())
                return;
            primera = p->informeFila(i).puerto.substr(4); // "arm#1"
            dtrPrimera = unidad(primera).line().dtrHistory().size();
            c<QPushButton>("BitBtn_detener")->click();
        });
    cargarTodas()->click();
    ASSERT_TRUE(esperarQue([&] { return !p->enCurso(); }, 120000));
    ASSERT_FALSE(primera.empty());
    // The unit being written when Stop came got the final reset: DTR moved again.
    EXPECT_GT(unidad(primera).line().dtrHistory().size(), dtrPrimera) << primera;

    for (const char* u : {"arm#1", "arm#2", "xa#1"}) {
        SCOPED_TRACE(u);
        const int f = fila(std::string("sim:") + u);
        EXPECT_EQ(p->informeFila(f).resultado, "interrupted");
        EXPECT_EQ(p->informeFila(f).salida, ExitInterrupted);
        EXPECT_EQ(p->sesionFila(f), nullptr);
        SimUnit& unit = unidad(u);
        EXPECT_FALSE(unit.software().records().completed);
        // Whatever loader a unit was in, it was reset back into its software.
        EXPECT_FALSE(unit.line().dtrHistory().empty());
        EXPECT_EQ(unit.mode(), SimUnit::Mode::Application) << SimUnit::modeName(unit.mode());
    }
    EXPECT_EQ(p->resumen().left(20), QStringLiteral("0 loaded, 3 failed, "));
    // Every port was given back: nothing holds a simulated adapter, and each opens
    // again for the next run, which loads every unit.
    EXPECT_EQ(puertos_simulados_vivos(), 0);
    ASSERT_TRUE(cargarYEsperar());
    for (int i = 0; i < p->numFilas(); ++i)
        EXPECT_EQ(p->informeFila(i).resultado, "ok") << p->informeFila(i).puerto;
    EXPECT_EQ(unidad("xa#1").xaLoader().memory(), memoriaEsperada(ImagenUnidad::I2C));
}

TEST_F(UnidadesTest, ClosingTheWindowDuringTheLoadsStopsEveryUnitAndReleasesEveryPort) {
    const std::vector<std::string> puertos = {"sim:arm#1", "sim:xa#1"};
    crear(puertos);
    marcar(puertos);
    elegirFichero(JOINT);
    c<QRadioButton>("RadioButton_unidades_classa")->click();
    // Closed as the first unit is written, from the window's event loop as a close
    // from the title bar comes (a timer's event, not a posted one).
    bool cerrada = false;
    for (int i = 0; i < p->numFilas(); ++i)
        QObject::connect(p->barraFila(i), &QProgressBar::valueChanged, p, [&](int v) {
            if (v >= 5 && !std::exchange(cerrada, true))
                QTimer::singleShot(1, Qt::PreciseTimer, w.get(), [&] { w->close(); });
        });
    cargarTodas()->click();
    // The close returns once every worker has stopped and given its port back.
    ASSERT_TRUE(esperarQue([&] { return cerrada && puertos_simulados_vivos() == 0; }, 120000));
    for (int i = 0; i < p->numFilas(); ++i)
        EXPECT_EQ(p->sesionFila(i), nullptr);
    for (const char* u : {"arm#1", "xa#1"}) {
        SCOPED_TRACE(u);
        EXPECT_FALSE(unidad(u).software().records().completed);
        EXPECT_EQ(unidad(u).mode(), SimUnit::Mode::Application)
            << SimUnit::modeName(unidad(u).mode());
    }
}

TEST_F(UnidadesTest, ARowThatCannotLoadSaysWhyAndTheOthersLoad) {
    // Beside a unit that loads: a port that does not open (typed in as a remote
    // address is), and a unit with the other controller for a unit file.
    const std::string mal = "/nonexistent/vtr900-rack-port";
    crear({"sim:arm#1", "sim:xa#1"});
    marcar({"sim:arm#1", "sim:xa#1"});
    c<QLineEdit>("Edit_unidades_remoto")->setText(QString::fromStdString(mal));
    c<QToolButton>("SpeedButton_unidades_remoto")->click();
    ASSERT_EQ(p->dispositivosMarcados(), (std::vector<std::string>{"sim:arm#1", "sim:xa#1", mal}))
        << "a typed address is ticked as it is added";
    elegirFichero(ARM);
    EXPECT_FALSE(c("GroupBox_unidades_xa")->isVisibleTo(p)) << "not a joint file";
    ASSERT_TRUE(cargarYEsperar());

    const struct {
        std::string puerto;
        const char* resultado;
        int salida;
        QString resultadoCelda; // how the row's result begins
        const char* idMotivo;   // the report's reason_id
    } casos[] = {
        {"sim:arm#1", "ok", ExitOk, "OK: Update completed", ""},
        {mal, "port-error", ExitPortFailed, QString::fromStdString("Error: Port --> " + mal),
         "port-not-found"},
        {"sim:xa#1", "wrong-controller", ExitUsage,
         "The file is for the ARM controller, but the unit has an XA controller",
         "wrong-controller"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.puerto);
        const int f = fila(k.puerto);
        EXPECT_EQ(p->informeFila(f).resultado, k.resultado);
        EXPECT_EQ(p->informeFila(f).salida, k.salida);
        EXPECT_EQ(p->informeFila(f).idMotivo, k.idMotivo);
        EXPECT_TRUE(celda(f, PaginaUnidades::ColResultado).startsWith(k.resultadoCelda))
            << celda(f, PaginaUnidades::ColResultado).toStdString();
    }
    // The port that does not open: why, as the serial layer tells it, on the line
    // after the port's text.
    const int f = fila(mal);
    EXPECT_FALSE(p->informeFila(f).motivo.empty());
    EXPECT_EQ(celda(f, PaginaUnidades::ColResultado).section('\n', 1),
              QString::fromStdString(p->informeFila(f).motivo));
    EXPECT_TRUE(unidad("xa#1").xaLoader().erasedBlocks().empty()) << "nothing reached the XA unit";
    EXPECT_EQ(p->resumen().left(20), QStringLiteral("1 loaded, 2 failed, "));

    // Over the accessibility bus: the table's rows and cells by name and text, the
    // progress bars as progress bars with their value, the buttons by their names.
    QAccessibleInterface* tabla = QAccessible::queryAccessibleInterface(p->tabla());
    ASSERT_TRUE(tabla && tabla->tableInterface());
    EXPECT_EQ(tabla->text(QAccessible::Name), "Units to load");
    QAccessibleTableInterface* ti = tabla->tableInterface();
    EXPECT_EQ(ti->rowCount(), 3);
    EXPECT_EQ(ti->columnCount(), PaginaUnidades::NumCols);
    const int ok = fila("sim:arm#1");
    EXPECT_EQ(ti->columnDescription(PaginaUnidades::ColResultado), "Result");
    EXPECT_EQ(ti->rowDescription(ok), "sim:arm#1");
    QAccessibleInterface* resultado = ti->cellAt(ok, PaginaUnidades::ColResultado);
    ASSERT_TRUE(resultado);
    EXPECT_EQ(resultado->text(QAccessible::Name), "OK: Update completed");
    QAccessibleInterface* progreso = ti->cellAt(ok, PaginaUnidades::ColProgreso);
    ASSERT_TRUE(progreso);
    EXPECT_EQ(progreso->text(QAccessible::Name), "100 %");
    QAccessibleInterface* barra = QAccessible::queryAccessibleInterface(p->barraFila(ok));
    ASSERT_TRUE(barra);
    EXPECT_EQ(barra->role(), QAccessible::ProgressBar);
    EXPECT_EQ(barra->text(QAccessible::Name), "Progress, sim:arm#1");
    ASSERT_TRUE(barra->valueInterface());
    EXPECT_EQ(barra->valueInterface()->currentValue().toInt(), 100);
    for (const auto& [nombre, texto] :
         {std::pair{"BitBtn_cargar_todas", "Load all"}, std::pair{"BitBtn_detener", "Stop"},
          std::pair{"BitBtn_guardar_informe", "Save report"},
          std::pair{"SpeedButton_unidades_fichero", "Browse"}}) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(c(nombre));
        ASSERT_TRUE(b) << nombre;
        EXPECT_EQ(b->role(), QAccessible::Button) << nombre;
        EXPECT_EQ(b->text(QAccessible::Name), texto) << nombre;
    }
    // The file field is named by its caption.
    QAccessibleInterface* campo = QAccessible::queryAccessibleInterface(c("Edit_unidades_fichero"));
    ASSERT_TRUE(campo);
    EXPECT_EQ(campo->text(QAccessible::Name), "Firmware file");
}

TEST_F(UnidadesTest, ThePortOfTheUpdatePageIsGivenUpUnlessItIsLoading) {
    crear({"sim:arm#1"});
    w->ponerDispositivo(0, "sim:arm#1");
    auto* com1 = w->findChild<QRadioButton*>(QStringLiteral("RadioButton_com1"));
    auto* load = w->findChild<QPushButton*>(QStringLiteral("BitBtn_start"));
    ASSERT_TRUE(com1 && load);
    com1->click();
    ASSERT_TRUE(esperarQue([&] { return load->isEnabled(); }));
    ASSERT_NE(w->sesion(0), nullptr);
    marcar({"sim:arm#1"});
    elegirFichero(ARM);

    // A load on the Update page keeps its port: the row says the port is in use.
    w->setSelectorFichero([](QFileDialog&) { return std::optional<QString>(ARM); });
    w->findChild<QToolButton*>(QStringLiteral("SpeedButton_fichero"))->click();
    load->click();
    ASSERT_TRUE(w->sesion(0) && w->sesion(0)->trabajador().carga_pedida());
    ASSERT_TRUE(cargarYEsperar());
    EXPECT_EQ(p->informeFila(0).resultado, "port-error");
    EXPECT_EQ(p->informeFila(0).idMotivo, "port-busy");
    EXPECT_EQ(celda(0, PaginaUnidades::ColResultado),
              "Error: Port --> sim:arm#1\nPort in use by a load on the Update page");
    ASSERT_TRUE(esperarQue([&] { return !w->sesion(0)->trabajador().carga_pedida(); }, 120000));

    // Without a load there, the Update page gives its session up and the row loads.
    ASSERT_TRUE(cargarYEsperar());
    EXPECT_EQ(w->sesion(0), nullptr);
    EXPECT_EQ(p->informeFila(0).resultado, "ok");
}

// The Units page after a rack's load with one failed row, for the README: written
// only when VTR_SCREENSHOT_DIR names a folder (scripts/screenshots.sh).
class FotoUnidades : public UnidadesTest {
protected:
    QString carpeta;
    void SetUp() override {
        carpeta = qEnvironmentVariable("VTR_SCREENSHOT_DIR");
        if (carpeta.isEmpty())
            GTEST_SKIP() << "VTR_SCREENSHOT_DIR not set";
        UnidadesTest::SetUp();
    }
};

TEST_F(FotoUnidades, AfterALoadWithOneFailedRow) {
    ASSERT_TRUE(QDir().mkpath(carpeta));
    const std::vector<std::string> puertos = {"sim:arm#1", "sim:xa#1",
                                              "sim:arm#2,fault=nack-erase"};
    crear(puertos);
    marcar(puertos);
    elegirFichero(JOINT);
    c<QRadioButton>("RadioButton_unidades_classa")->click();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->findChild<QTabWidget*>(QStringLiteral("PageControl_principal"))->setCurrentWidget(p);
    ASSERT_TRUE(cargarYEsperar());
    QTest::qWait(20); // let the layout settle
    const QString ruta = QDir(carpeta).filePath(QStringLiteral("units.png"));
    EXPECT_TRUE(w->grab().save(ruta)) << ruta.toStdString();
}
