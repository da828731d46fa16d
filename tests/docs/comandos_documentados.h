#pragma once
// The loader commands the documentation shows on a simulated port, read out of its
// Markdown as a reader would copy them: so that a test can run every one of them and
// hold the text to what the program does.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

struct ComandoDocumentado {
    QString fichero; // where it is shown, for the failure message
    int linea = 0;   // its first line there, from 1
    QString comando; // the shell command, continuations joined, comment removed
    int estado = 0;  // the exit status the text gives it ("# exits 1"), else 0
};

namespace comandos_documentados {

// A comment starts at a '#' that begins a word ("sim:arm#1" holds none).
inline qsizetype inicioComentario(const QString& linea) {
    for (qsizetype i = 0; i < linea.size(); ++i)
        if (linea[i] == '#' && (i == 0 || linea[i - 1].isSpace()))
            return i;
    return -1;
}

// The loader named as the command's program, after any VAR=value assignments.
inline bool invocaCargador(const QString& comando) {
    static const QRegularExpression programa(
        QStringLiteral(R"(^(\w+=\S*\s+)*(\S*/)?vtr900prog(\s|$))"));
    return programa.match(comando).hasMatch();
}

// The loader is given a simulated port: --port sim:..., --ports ...,sim:...
inline bool usaPuertoSimulado(const QString& comando) {
    static const QRegularExpression sim(QStringLiteral(R"(--ports?[ =]\S*\bsim:)"));
    return sim.match(comando).hasMatch();
}

// The commands of `texto` (Markdown) that run the loader on a simulated port: lines of
// ```sh blocks (a leading "$ " is a prompt) and the "$ " lines of ```console blocks,
// each with the lines its trailing backslashes continue onto. The status a command
// is said to end with is the number of an "exits N" in its last line's comment.
inline std::vector<ComandoDocumentado> extraer(const QString& texto, const QString& fichero) {
    static const QRegularExpression sale(QStringLiteral(R"(\bexits\s+(\d+))"));
    std::vector<ComandoDocumentado> comandos;
    const QStringList lineas = texto.split('\n');
    enum class Bloque { Fuera, Sh, Consola, Otro } bloque = Bloque::Fuera;
    for (qsizetype i = 0; i < lineas.size(); ++i) {
        const QString linea = lineas[i];
        const QString recortada = linea.trimmed();
        if (recortada.startsWith(QStringLiteral("```"))) {
            if (bloque != Bloque::Fuera) {
                bloque = Bloque::Fuera;
            } else {
                const QString lengua = recortada.mid(3).trimmed();
                bloque = lengua == QStringLiteral("sh")        ? Bloque::Sh
                         : lengua == QStringLiteral("console") ? Bloque::Consola
                                                               : Bloque::Otro;
            }
            continue;
        }
        if (bloque != Bloque::Sh && bloque != Bloque::Consola)
            continue;
        QString primera = recortada;
        const bool conPrompt = primera.startsWith(QStringLiteral("$ "));
        if (conPrompt)
            primera = primera.mid(2);
        else if (bloque == Bloque::Consola)
            continue; // what the command printed
        ComandoDocumentado c{fichero, static_cast<int>(i) + 1, {}, 0};
        QString actual = primera;
        for (;;) {
            const qsizetype com = inicioComentario(actual);
            const QString codigo = (com < 0 ? actual : actual.left(com)).trimmed();
            if (codigo.endsWith('\\') && i + 1 < lineas.size()) {
                c.comando += codigo.chopped(1).trimmed() + ' ';
                actual = lineas[++i].trimmed();
                continue;
            }
            c.comando += codigo;
            if (com >= 0) {
                const auto m = sale.match(actual.mid(com));
                if (m.hasMatch())
                    c.estado = m.captured(1).toInt();
            }
            break;
        }
        if (invocaCargador(c.comando) && usaPuertoSimulado(c.comando))
            comandos.push_back(c);
    }
    return comandos;
}

} // namespace comandos_documentados
