#pragma once
// The JSON report of a unit's run (--json): one object per unit.

#include "ui/headless/informe.h"

#include <QJsonObject>

namespace headless {

QJsonObject informeJson(const Informe& i);

} // namespace headless
