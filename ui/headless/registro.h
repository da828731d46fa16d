#pragma once
// The production log (--log FILE): one JSON line per unit, appended as soon as the
// unit's run ends, so that a line stays on disk whatever happens to the next unit,
// and so that several loaders (one per rack, say) can append to one file at once.

#include "ui/comun/informe.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <string>

namespace headless {

class RegistroCargas {
public:
    RegistroCargas() = default;
    ~RegistroCargas();
    RegistroCargas(const RegistroCargas&) = delete;
    RegistroCargas& operator=(const RegistroCargas&) = delete;

    // Opens (creating it, mode 0644 less the umask) `ruta` for appending: "" when it
    // is open, else why not. Nothing is written until a unit ends.
    QString abrir(const QString& ruta);
    bool abierto() const { return fd_ >= 0; }

    // Appends `linea` and its line end with a single write() on a descriptor opened with
    // O_APPEND, then fsync(): the system puts each write whole at the end of the file, so
    // lines of several processes never interleave, and a line is on the disk before the
    // next unit starts. "" when it is, else why not (also kept for falloAlguno()). May be
    // called from several threads at once.
    QString anadir(const QJsonObject& linea);

    // True when any line could not be written.
    bool falloAlguno() const { return fallo_.load(); }

private:
    int fd_ = -1;
    QString ruta_;
    std::atomic<bool> fallo_{false};
};

// A line of the log: the run's fields, then the unit's report over them (a unit's
// result, times and exit status are its own, not the run's); the file as the run
// describes it.
QJsonObject lineaRegistro(const QJsonObject& ejecucion, const QJsonObject& unidad);

// Appends the line of a unit that has ended; "" when it was written or there is no
// log, else why not.
QString anotarUnidad(RegistroCargas& registro, const QJsonObject& ejecucion,
                     const informe::Informe& unidad);

} // namespace headless
