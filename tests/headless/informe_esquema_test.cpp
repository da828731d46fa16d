// The --json report's shape: runs refused before any unit still report, in the
// schema's words; the stable reason words cover every reason the loader and the
// port layer can give; and the schema check itself fails what breaks it.

#include "comms/motivo_apertura.h"
#include "loader/eventos_carga.h"
#include "tests/headless/ejecutar_headless.h"
#include "ui/comun/informe_json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QJsonObject esquema() {
    QFile f(QStringLiteral(VTR_SOURCE_DIR "/docs/report-schema.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

QSet<QString> enumDe(const QString& def) {
    QSet<QString> r;
    for (const QJsonValue v : esquema()["$defs"].toObject()[def].toObject()["enum"].toArray())
        r.insert(v.toString());
    return r;
}

} // namespace

// Bad arguments with --json: the report on stdout says the run was refused and
// why, besides the usual lines on stderr; a file that cannot be loaded likewise.
TEST(InformeJson, RefusedRunsStillReport) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("none.hex");
    const struct {
        const char* what;
        QStringList args;
        const char* command;
        const char* result;
        const char* reasonId;
        int units; // the ports named, each with its result
    } cases[] = {
        {"status with a file",
         {"--port", "sim:arm", "--status", "--file", "x.hex"},
         "status",
         "usage-error",
         "usage",
         0},
        {"unknown image",
         {"--port", "sim:arm", "--file", "x.hex", "--image", "bogus"},
         "load",
         "usage-error",
         "usage",
         0},
        {"unknown option", {"--port", "sim:arm", "--bogus"}, "load", "usage-error", "usage", 0},
        {"verify with dry run",
         {"--port", "sim:arm", "--file", "x.hex", "--verify", "--dry-run"},
         "verify",
         "usage-error",
         "usage",
         0},
        {"missing file, one port",
         {"--port", "sim:arm", "--file", missing},
         "load",
         "file-error",
         "file-not-found",
         1},
        {"missing file, two ports",
         {"--port", "sim:arm#1", "--port", "sim:arm#2", "--file", missing},
         "load",
         "file-error",
         "file-not-found",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString out, err;
        EXPECT_EQ(ejecutar_headless(c.args + QStringList{"--json", "--lang", "en"}, {}, out, err),
                  ExitUsage);
        const QJsonObject o = informeJsonValidado(out);
        EXPECT_EQ(o["command"].toString(), c.command);
        EXPECT_EQ(o["result"].toString(), c.result);
        EXPECT_EQ(o["exit_code"].toInt(-1), ExitUsage);
        const QJsonObject error = o["error"].toObject();
        EXPECT_EQ(error["reason_id"].toString(), c.reasonId);
        // The reason is what a person reads on stderr; a file's names the file.
        EXPECT_FALSE(error["reason"].toString().isEmpty());
        if (c.units == 0)
            EXPECT_TRUE(err.contains(error["reason"].toString())) << err.toStdString();
        else
            EXPECT_TRUE(error["reason"].toString().contains(missing)) << out.toStdString();
        const QJsonArray units = o["units"].toArray();
        ASSERT_EQ(units.size(), c.units);
        for (const QJsonValue u : units) {
            EXPECT_EQ(u.toObject()["result"].toString(), c.result);
            EXPECT_EQ(u.toObject()["reason_id"].toString(), c.reasonId);
        }
    }
    // --port auto with no adapter: the port's own exit status and word.
    {
        OpcionesHeadless o;
        o.puertos = [] { return std::vector<PuertoSistema>{}; };
        QString out, err;
        EXPECT_EQ(ejecutar_headless({"--port", "auto", "--status", "--json", "--lang", "en"}, o,
                                    out, err),
                  ExitPortFailed);
        const QJsonObject r = informeJsonValidado(out);
        EXPECT_EQ(r["result"].toString(), "port-error");
        EXPECT_EQ(r["exit_code"].toInt(-1), ExitPortFailed);
        EXPECT_EQ(r["error"].toObject()["reason_id"].toString(), "no-adapter");
    }
    // Without --json, stdout stays empty as before.
    QString out, err;
    EXPECT_EQ(ejecutar_headless({"--port", "sim:arm", "--status", "--file", "x.hex"}, {}, out, err),
              ExitUsage);
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
}

// Every reason the loader can give has a word of its own in the schema's vocabulary:
// a new reason added to the catalogue without its word fails here, not in a script.
TEST(InformeJson, EveryReasonHasAStableWordOfTheSchema) {
    const QSet<QString> words = enumDe(QStringLiteral("reasonId"));
    ASSERT_FALSE(words.isEmpty());
    for (int k = static_cast<int>(Texto::MotivoSinRespuesta);
         k <= static_cast<int>(Texto::MotivoFinSinRespuesta); ++k) {
        const std::string id = id_motivo(static_cast<Texto>(k));
        SCOPED_TRACE(k);
        EXPECT_NE(id, "failed");
        EXPECT_TRUE(words.contains(QString::fromStdString(id))) << id;
    }
    for (Texto k : {Texto::VersionesDistintas, Texto::ErrorInterno})
        EXPECT_TRUE(words.contains(id_motivo(k))) << id_motivo(k);
    // The port layer's reasons: each its own word, all in the vocabulary.
    QSet<QString> puertos;
    for (int t = static_cast<int>(MotivoApertura::Tipo::NoExiste);
         t <= static_cast<int>(MotivoApertura::Tipo::CaNoLegible); ++t) {
        MotivoApertura m;
        m.tipo = static_cast<MotivoApertura::Tipo>(t);
        const QString id = id_motivo_apertura(m);
        EXPECT_TRUE(words.contains(id)) << id.toStdString();
        puertos.insert(id);
    }
    EXPECT_EQ(puertos.size(), static_cast<int>(MotivoApertura::Tipo::CaNoLegible));
    // The same word whatever the language the text is in.
    const int antes = idioma_actual_texto.load();
    idioma_actual_texto = 0;
    const Razon fr = razon(Texto::MotivoArmBorradoNack);
    idioma_actual_texto = 2;
    const Razon en = razon(Texto::MotivoArmBorradoNack);
    idioma_actual_texto = antes;
    EXPECT_NE(fr.texto, en.texto);
    EXPECT_EQ(fr.id, "refused");
    EXPECT_EQ(en.id, "refused");
    // The phase ids are the schema's.
    const QSet<QString> fases = enumDe(QStringLiteral("phaseId"));
    for (int f = static_cast<int>(FaseCarga::ComprobacionImagen);
         f <= static_cast<int>(FaseCarga::ComprobacionVersion); ++f)
        EXPECT_TRUE(fases.contains(id_fase(static_cast<FaseCarga>(f)))) << f;
}

// The check cannot pass vacuously: a report the program renders is valid, and the
// same report with a field missing, a word outside its vocabulary, a field the
// schema does not know or a malformed moment is not.
TEST(InformeJson, TheSchemaRefusesWhatBreaksIt) {
    if (!VALIDADOR_INFORMES)
        GTEST_SKIP() << "no report validator under ThreadSanitizer (it runs in a child process)";
    informe::Informe u;
    u.puerto = "sim:arm";
    u.dispositivo = "sim:arm";
    u.tipoUnidad = "VTR_ARM";
    u.resultado = "failed";
    u.salida = ExitFailed;
    u.idMotivo = "refused";
    u.motivoFallo = "erase refused by the bootloader (NACK)";
    u.faseFallida = "arm-erase";
    u.inicioUtcMs = 1'800'000'000'000;
    u.segundos = 2.5;
    informe::Fase f;
    f.id = "arm-erase";
    f.nombre = "Erasing ...";
    f.inicio = u.inicioTiempo + std::chrono::milliseconds(100);
    f.fin = f.inicio + std::chrono::milliseconds(900);
    u.fases.push_back(f);
    informe::Ejecucion e;
    e.orden = "load";
    e.resultado = informe::resultadoEjecucion({u});
    e.salida = ExitFailed;
    e.inicioUtcMs = u.inicioUtcMs;
    e.segundos = 2.5;
    const QJsonObject bueno = informe::informeEjecucionJson(e, {u});
    EXPECT_EQ(bueno["result"].toString(), "failed");
    EXPECT_EQ(bueno["ended"].toString(), "2027-01-15T08:00:02.500Z");
    EXPECT_EQ(bueno["units"].toArray()[0].toObject()["phases"].toArray()[0].toObject()["started"],
              "2027-01-15T08:00:00.100Z");
    auto texto = [](const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    EXPECT_EQ(erroresInforme(texto(bueno)), QString());

    auto conUnidad = [&](const std::function<void(QJsonObject&)>& cambio) {
        QJsonObject o = bueno;
        QJsonArray us = o["units"].toArray();
        QJsonObject x = us[0].toObject();
        cambio(x);
        us[0] = x;
        o["units"] = us;
        return o;
    };
    const struct {
        const char* what;
        QJsonObject report;
    } malos[] = {
        {"no schema",
         [&] {
             QJsonObject o = bueno;
             o.remove("schema");
             return o;
         }()},
        {"schema 2",
         [&] {
             QJsonObject o = bueno;
             o["schema"] = 2;
             return o;
         }()},
        {"run result not a word",
         [&] {
             QJsonObject o = bueno;
             o["result"] = "fine";
             return o;
         }()},
        {"unknown field",
         [&] {
             QJsonObject o = bueno;
             o["extra"] = 1;
             return o;
         }()},
        {"local time",
         [&] {
             QJsonObject o = bueno;
             o["started"] = "2027-01-15 08:00";
             return o;
         }()},
        {"unit without reason_id", conUnidad([](QJsonObject& x) { x.remove("reason_id"); })},
        {"unit result not a word", conUnidad([](QJsonObject& x) { x["result"] = "broken"; })},
        {"reason_id renamed", conUnidad([](QJsonObject& x) { x["reason_id"] = "nack"; })},
        {"phase id unknown", conUnidad([](QJsonObject& x) {
             QJsonArray ps = x["phases"].toArray();
             QJsonObject p = ps[0].toObject();
             p["id"] = "arm-wipe";
             ps[0] = p;
             x["phases"] = ps;
         })},
    };
    for (const auto& m : malos) {
        SCOPED_TRACE(m.what);
        EXPECT_NE(erroresInforme(texto(m.report)), QString());
    }
}
