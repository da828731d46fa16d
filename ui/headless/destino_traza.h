#pragma once
// Where --trace writes.

#include "ui/headless/argumentos.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace headless {

// Where --trace writes: standard error for "-", or a file. The file is opened, and
// truncated, only once the firmware file has been checked, and never when it is one
// of the run's inputs: a trace written over the firmware file would leave it empty.
class DestinoTraza {
public:
    DestinoTraza(QString nombre, QTextStream& err) : nombre_(std::move(nombre)), err_(err) {}

    // Why the trace may not go where it was asked: "" when it may.
    QString motivoEntrada(const std::string& fichero, const std::vector<PortArgument>& ports) const;
    // Opens the trace: "" when it is open (or none was asked for), else why not.
    QString abrir();
    // Where the trace goes once open; nullptr without one.
    QTextStream* flujo() const { return flujo_; }

private:
    bool esFichero() const { return !nombre_.isEmpty() && nombre_ != QLatin1String("-"); }
    QString nombre_; // "" without --trace
    QTextStream& err_;
    std::unique_ptr<QFile> fichero_;
    std::unique_ptr<QTextStream> flujoFichero_;
    QTextStream* flujo_ = nullptr;
};

// What an output path is now: nothing there (nullopt), a regular file, or anything
// else (a device node, a FIFO, a socket, a folder), links followed.
enum class TipoSalida { Normal, Otra };
std::optional<TipoSalida> tipoSalida(const QString& ruta);

#ifndef _WIN32
// open() of an output file that never waits: `banderas` with O_NONBLOCK and O_CLOEXEC,
// `modo` less the umask for a file it creates. The descriptor, blocking again once
// open; -1 and why not in the operator's language (a FIFO that no program reads is
// refused, not waited for).
int abrirSinEsperar(const QString& ruta, int banderas, QString& why, unsigned modo = 0666);
#endif

// Why --read may not write to `salida`: "" when it may. Only to a regular file or a
// new name: never down a port's line or over any other node, and never into the
// trace file, which would be truncated under it.
QString motivoSalidaLectura(const QString& salida, const std::vector<PortArgument>& ports,
                            const QString& traza);

// Why --log may not append to `registro`: "" when it may. Never to the firmware file
// (it would no longer load), down a port's line, or into the trace or --read file,
// which are truncated under it.
QString motivoRegistro(const QString& registro, const std::string& fichero,
                       const std::vector<PortArgument>& ports, const QString& traza,
                       const std::optional<std::string>& leer);

} // namespace headless
