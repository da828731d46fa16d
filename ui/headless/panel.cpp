/*
 * Draws the live panel of several units and prints the summary table that ends a run. The panel
 * redraw climbs back over the lines it drew last time, rewrites each line held in the shared
 * Compartido and clears what is left of each row, so a shorter line leaves no old text behind. The
 * caller must hold c.m. The table measures every cell, header row included, and pads each column
 * to its widest cell.
 */
#include "ui/headless/panel.h"

#include "common/global.h"
#include "common/texto_visible.h"
#include "common/textos.h"

#include <QTextStream>

#include <algorithm>

namespace headless {

// The panel of several units on a terminal: each unit's line rewritten where it was.
void dibujarPanelLocked(QTextStream& out, Compartido& c) {
    // On the first draw nothing of the panel is on screen yet, so the cursor is not moved.
    if (c.dibujadas > 0)
        out << QStringLiteral("\x1b[%1A").arg(c.dibujadas);
    for (const QString& l : c.lineas)
        out << '\r' << l << QStringLiteral("\x1b[K") << '\n';
    // Kept so that the next call climbs exactly this many rows: after three units are drawn, the
    // next call starts with ESC[3A.
    c.dibujadas = static_cast<int>(c.lineas.size());
    out.flush();
}

void tablaResumen(QTextStream& out, const std::vector<Informe>& informes) {
    struct Fila {
        QString puerto, tipo, version, resultado, tiempo;
    };
    auto cabecera = [](Texto clave) {
        return QString::fromUtf8(texto(clave, idioma_actual_texto.load()));
    };
    std::vector<Fila> filas{{cabecera(Texto::ColumnaPuerto), cabecera(Texto::ColumnaUnidad),
                             cabecera(Texto::ColumnaVersion), cabecera(Texto::ColumnaResultado),
                             cabecera(Texto::ColumnaTiempo)}};
    auto o = [](const std::string& v) {
        return v.empty() ? QStringLiteral("-") : QString::fromStdString(texto_visible(v));
    };
    for (const Informe& i : informes) {
        QString version = o(i.versionAntes);
        // For example, a before-version "1.2" with no after-version and a result "failed" gives
        // "1.2 → -". Only "found" and "no-unit" without an after-version show the before-version
        // alone.
        if (!i.versionDespues.empty() || (i.resultado != "found" && i.resultado != "no-unit"))
            version += QStringLiteral(" \u2192 ") + o(i.versionDespues);
        filas.push_back({o(i.puerto), textoTipo(i.tipoUnidad), version,
                         QString::fromStdString(textoResultado(i, idioma_actual_texto.load())),
                         textoSegundos(i.segundos)});
    }
    // The time column is not measured here: it is right-justified to four characters further down.
    qsizetype a = 0, b = 0, c = 0, d = 0;
    for (const Fila& f : filas) {
        a = std::max(a, f.puerto.size());
        b = std::max(b, f.tipo.size());
        c = std::max(c, f.version.size());
        d = std::max(d, f.resultado.size());
    }
    for (const Fila& f : filas)
        out << f.puerto.leftJustified(a) << "  " << f.tipo.leftJustified(b) << "  "
            << f.version.leftJustified(c) << "  " << f.resultado.leftJustified(d) << "  "
            << f.tiempo.rightJustified(4) << '\n';
    out.flush();
}

} // namespace headless
