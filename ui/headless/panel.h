#pragma once
// The panel of several units on a terminal, one live line per unit, and the summary
// table that ends a run of several units.

#include "ui/headless/informe.h"

#include <QString>

#include <mutex>
#include <vector>

class QTextStream;

namespace headless {

// What the loaders of one run share: the output lock, and with several units on a
// terminal the panel of their live lines, one per unit, redrawn in place.
struct Compartido {
    std::mutex m;
    bool panel = false;
    std::vector<QString> lineas;  // guarded by m: one per unit
    int dibujadas = 0;            // guarded by m: lines of the panel on the screen
    std::vector<QString> errores; // guarded by m: held back while the panel is drawn
};

// The panel drawn again, each unit's line rewritten where it was; c.m held.
void dibujarPanelLocked(QTextStream& out, Compartido& c);

// The summary of several units: port, unit type, version before and after, result
// (and why it failed), time.
void tablaResumen(QTextStream& out, const std::vector<Informe>& informes);

} // namespace headless
