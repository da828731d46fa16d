// The documentation holds to the program: every loader command the README and
// docs/*.md show on a simulated port runs as shown and ends with the status the text
// gives it, and every link between those files leads somewhere.
#include "docs/comandos_documentados.h"
#include "support/procesos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// The source folder, fixed when the test is built; every document path and every command's working
// directory is taken from it.
const QString FUENTES = QStringLiteral(VTR_SOURCE_DIR);

// README.md and every docs/*.md, relative to the source folder.
QStringList documentos() {
    // The README comes first, then the files of docs/ (files only, no folders) in name order, so
    // failures name paths relative to the source folder.
    QStringList r{QStringLiteral("README.md")};
    for (const QString& f : QDir(FUENTES + "/docs").entryList({"*.md"}, QDir::Files, QDir::Name))
        r << "docs/" + f;
    return r;
}

// The UTF-8 text of a document named relative to the source folder.
QString leer(const QString& relativo) {
    return QString::fromUtf8(contents(FUENTES + "/" + relativo));
}

// The failure prefix "file:line: command", for example "README.md:12: vtr900prog --port sim:arm
// --status".
std::string donde(const ComandoDocumentado& c) {
    return (c.fichero + ":" + QString::number(c.linea) + ": " + c.comando).toStdString();
}

} // namespace

// Runs the extractor on small inline Markdown samples with no documentation involved, so a fault
// here is the extractor's and not the docs'.
TEST(DocumentedCommands, ExtractorReadsWhatAReaderWouldCopy) {
    using comandos_documentados::extraer;
    struct Caso {
        const char* nombre;
        const char* markdown;
        std::vector<std::pair<QString, int>> esperado; // command, status
    };
    const std::vector<Caso> casos = {
        {"a sh line, a prompt, a trailing comment with and without a status",
         "```sh\n"
         "vtr900prog --port sim:arm --status   # the version\n"
         "$ vtr900prog --port sim:xa --status  # exits 1: none\n"
         "```\n",
         {{"vtr900prog --port sim:arm --status", 0}, {"vtr900prog --port sim:xa --status", 1}}},
        {"continuations joined; the status is read from the last line; '#' inside a word",
         "```console\n"
         "$ vtr900prog --port sim:arm#1 \\\n"
         "      --port sim:arm#2,fault=nack-erase \\\n"
         "      --file f.hex    # exits 1\n"
         "sim:arm#1: vtr900prog --port sim:arm printed by the program\n"
         "$ echo $?\n"
         "```\n",
         {{"vtr900prog --port sim:arm#1 --port sim:arm#2,fault=nack-erase --file f.hex", 1}}},
        {"other programs, real ports, the window and other blocks are left alone",
         "vtr900prog --port sim:arm --status\n"
         "```\n"
         "vtr900prog --port sim:arm --status\n"
         "```\n"
         "```sh\n"
         "VTR900_COM1=sim:arm vtr900prog\n"
         "vtr900prog --port /dev/ttyUSB0 --status\n"
         "vtr900sim --port sim:arm\n"
         "```\n"
         "```console\n"
         "vtr900prog --port sim:arm --status\n"
         "```\n",
         {}},
        {"assignments before the program, a path to it, --ports lists",
         "```sh\n"
         "LANG=C ./build/vtr900prog --ports COM1,sim:xa#2 --status  # exits 3\n"
         "```\n",
         {{"LANG=C ./build/vtr900prog --ports COM1,sim:xa#2 --status", 3}}},
    };
    // Commands and statuses are compared in the order found, so a lost, extra or reordered command
    // each fails the case.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto hallados = extraer(QString::fromUtf8(caso.markdown), "t.md");
        std::vector<std::pair<QString, int>> leidos;
        for (const auto& c : hallados)
            leidos.emplace_back(c.comando, c.estado);
        EXPECT_EQ(leidos, caso.esperado);
    }
}

TEST(DocumentedCommands, EveryRelativeLinkAndAnchorResolves) {
    // Captures the target of "](...)" up to the first ')' or blank, so a target that itself holds
    // a ')' is cut short there.
    static const QRegularExpression enlace(QStringLiteral(R"(\]\(([^)\s]+)\))"));
    static const QRegularExpression titulo(QStringLiteral(R"(^#+ +(.+)$)"),
                                           QRegularExpression::MultilineOption);
    // The anchor a heading gets: lower case, punctuation dropped, spaces as dashes.
    auto anclas = [](const QString& texto) {
        std::set<QString> r;
        for (auto it = titulo.globalMatch(texto); it.hasNext();) {
            // For example "## Port names (sim:)" becomes "port names (sim:)", then "port names
            // sim" once the punctuation is dropped, then "port-names-sim".
            QString a = it.next().captured(1).toLower();
            a.remove(QRegularExpression(QStringLiteral("[^a-z0-9 _-]")));
            r.insert(a.replace(' ', '-'));
        }
        return r;
    };
    int enlaces = 0;
    for (const QString& doc : documentos()) {
        const QString texto = leer(doc);
        ASSERT_FALSE(texto.isEmpty()) << doc.toStdString();
        const QString carpeta = QFileInfo(FUENTES + "/" + doc).absolutePath();
        for (auto it = enlace.globalMatch(texto); it.hasNext();) {
            const QString destino = it.next().captured(1);
            // Targets with a scheme lead off the source tree: they are neither counted nor
            // checked.
            if (destino.contains(QStringLiteral("://")))
                continue;
            ++enlaces;
            // "docs/x.md#top" splits into the path "docs/x.md" and the anchor "top"; a bare "#top"
            // leaves the path empty, so the anchor is sought in the linking document itself.
            const QString ruta = destino.section('#', 0, 0);
            const QString ancla = destino.section('#', 1);
            const QString fichero =
                ruta.isEmpty() ? FUENTES + "/" + doc : QDir(carpeta).filePath(ruta);
            ASSERT_TRUE(QFileInfo::exists(fichero))
                << doc.toStdString() << ": " << destino.toStdString();
            if (!ancla.isEmpty()) {
                EXPECT_TRUE(anclas(QString::fromUtf8(contents(fichero))).count(ancla))
                    << doc.toStdString() << ": no heading for " << destino.toStdString();
            }
        }
    }
    // At least ten links must be found; fewer means the pattern stopped matching, and the loop
    // above would have passed on nothing.
    EXPECT_GE(enlaces, 10) << "the links were not found at all";
}

// Every command runs at once, from the source folder so that samples/... resolve,
// with the built program first on the PATH: the simulated units run on the real
// clock, so the whole costs about the longest command (half a minute).
TEST(DocumentedCommands, SimulatedPortCommandsRunAsShown) {
    // BIN is the folder of the built programs; the documentation is checked against this build,
    // not against any installed copy.
    const QString programa = BIN + "/vtr900prog";
    ASSERT_TRUE(QFileInfo(programa).isExecutable()) << "build the vtr900prog target first";
    std::vector<ComandoDocumentado> comandos;
    for (const QString& doc : documentos())
        for (auto& c : comandos_documentados::extraer(leer(doc), doc))
            comandos.push_back(c);
    // The README alone shows this many: fewer means the extractor lost them.
    ASSERT_GE(comandos.size(), 8u);

    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    // With BIN first on the PATH, a bare "vtr900prog" in a command runs the program just built.
    entorno.insert("PATH", BIN + ":" + entorno.value("PATH"));
    std::vector<std::unique_ptr<QProcess>> procesos;
    for (const ComandoDocumentado& c : comandos) {
        QString linea = c.comando;
        // A "./build/vtr900prog" path is cut to the bare name so the PATH lookup applies wherever
        // the build folder really is; "\1" keeps the start of line or the blank before it.
        linea.replace(QRegularExpression(QStringLiteral(R"((^|\s)\./build/vtr900prog\b)")),
                      QStringLiteral("\\1vtr900prog"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(entorno);
        p->setWorkingDirectory(FUENTES);
        // Standard input is the null device, so a command that reads input meets end of file
        // instead of waiting forever.
        p->setStandardInputFile(QProcess::nullDevice());
        // Every process is started before any is waited on, so they all run at once and the total
        // is about the longest one.
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), linea});
        procesos.push_back(std::move(p));
    }
    for (size_t i = 0; i < comandos.size(); ++i) {
        QProcess& p = *procesos[i];
        // Ten seconds to start and five minutes to finish; a process that has not finished by then
        // is killed before its output is read.
        const bool acabo = p.waitForStarted(10000) && p.waitForFinished(300000);
        if (!acabo)
            p.kill();
        const std::string salida = (QString::fromUtf8(p.readAllStandardOutput()) +
                                    QString::fromUtf8(p.readAllStandardError()))
                                       .toStdString();
        // The first command that did not finish ends the test; its combined standard output and
        // error follow the command in the message.
        ASSERT_TRUE(acabo) << donde(comandos[i]) << "\n" << salida;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << donde(comandos[i]);
        EXPECT_EQ(p.exitCode(), comandos[i].estado) << donde(comandos[i]) << "\n" << salida;
    }
}
