#include "ui/headless/destino_traza.h"

#include "common/global.h"
#include "common/textos.h"
#include "comms/nombres_puerto.h"
#include "comms/registro_puertos.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else

#include <filesystem>
#endif

namespace {

// True when both paths name one file (the same device and inode: a link, a hard link,
// another spelling of the path); false when either is not there.
bool mismoFichero(const QString& a, const std::string& b) {
#ifndef _WIN32
    // By the system's own identity: the standard library's comparison refuses two
    // devices, and a port is one.
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    std::error_code ec;
    return std::filesystem::equivalent(QFileInfo(a).filesystemFilePath(), std::filesystem::path(b),
                                       ec) &&
           !ec;
#endif
}

// The port among `ports` whose device `salida` is (by any name or link); nullptr
// when none is. A simulated port has no device to write into.
const headless::PortArgument* puertoQueEs(const QString& salida,
                                          const std::vector<headless::PortArgument>& ports) {
    for (const headless::PortArgument& p : ports) {
        const std::string nombre = p.name.empty() ? nombre_puerto(p.index) : p.name;
        if (!es_puerto_simulado(nombre) && mismoFichero(salida, ubicacion_puerto(nombre)))
            return &p;
    }
    return nullptr;
}

} // namespace

namespace headless {

std::optional<TipoSalida> tipoSalida(const QString& ruta) {
#ifndef _WIN32
    struct stat st {};
    // stat() follows links: a link to a device is what it points at.
    if (::stat(QFile::encodeName(ruta).constData(), &st) != 0)
        return std::nullopt;
    return S_ISREG(st.st_mode) ? TipoSalida::Normal : TipoSalida::Otra;
#else
    std::error_code ec;
    const auto st = std::filesystem::status(QFileInfo(ruta).filesystemFilePath(), ec);
    if (ec || !std::filesystem::exists(st))
        return std::nullopt;
    return std::filesystem::is_regular_file(st) ? TipoSalida::Normal : TipoSalida::Otra;
#endif
}

#ifndef _WIN32
int abrirSinEsperar(const QString& ruta, int banderas, QString& why, unsigned modo) {
    const QByteArray nombre = QFile::encodeName(ruta);
    int fd;
    do
        fd = ::open(nombre.constData(), banderas | O_NONBLOCK | O_CLOEXEC,
                    static_cast<mode_t>(modo));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENXIO: the open of a FIFO for writing that no program has open for reading.
        why = errno == ENXIO ? QString::fromStdString(
                                   texto(Texto::SalidaFifoSinLector, idioma_actual_texto.load()))
                             : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The writes themselves wait as they always did: a reader that is slow is no error.
    const int f = ::fcntl(fd, F_GETFL);
    if (f < 0 || ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK) < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

QString DestinoTraza::motivoEntrada(const std::string& fichero,
                                    const std::vector<PortArgument>& ports) const {
    if (!esFichero())
        return {};
    if (!fichero.empty() && mismoFichero(nombre_, fichero))
        return textoUso(Texto::UsoTrazaEsFirmware, {nombre_, textoNombre(fichero)});
    if (const PortArgument* p = puertoQueEs(nombre_, ports))
        return textoUso(Texto::UsoTrazaEsPuerto, {nombre_, textoPuerto(*p)});
    return {};
}

QString DestinoTraza::abrir() {
    if (nombre_.isEmpty() || flujo_)
        return {};
    if (!esFichero()) {
        flujo_ = &err_;
        return {};
    }
    fichero_ = std::make_unique<QFile>(nombre_);
    const auto noEscribe = [&](const QString& why) {
        return QString::fromStdString(texto(Texto::TrazaNoEscribe, idioma_actual_texto.load(),
                                            {nombre_.toStdString(), why.toStdString()}));
    };
#ifndef _WIN32
    // Opened without waiting: a FIFO no program reads is refused here, where a plain
    // open would wait for a reader before anything ran, deaf to Ctrl+C.
    QString why;
    const int fd = abrirSinEsperar(nombre_, O_WRONLY | O_CREAT | O_TRUNC, why);
    if (fd < 0)
        return noEscribe(why);
    if (!fichero_->open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return noEscribe(fichero_->errorString());
    }
#else
    if (!fichero_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return noEscribe(fichero_->errorString());
#endif
    flujoFichero_ = std::make_unique<QTextStream>(fichero_.get());
    flujo_ = flujoFichero_.get();
    return {};
}

QString motivoSalidaLectura(const QString& salida, const std::vector<PortArgument>& ports,
                            const QString& traza) {
    // The read is written aside and renamed over the name given: over a device node,
    // a FIFO, a socket or a folder (or a link to one) that would replace it with a
    // regular file, or block opening it. Only a regular file or a new name take it.
    if (const PortArgument* p = puertoQueEs(salida, ports))
        return textoUso(Texto::UsoLeerEsPuerto, {salida, textoPuerto(*p)});
    if (const auto tipo = tipoSalida(salida); tipo && *tipo != TipoSalida::Normal)
        return textoUso(Texto::UsoLeerNoNormal, {salida});
    // The trace is opened (and truncated) before the read: not there yet, the two
    // names are compared as paths.
    if (!traza.isEmpty() && traza != QLatin1String("-") &&
        (mismoFichero(salida, QFile::encodeName(traza).toStdString()) ||
         QFileInfo(salida).absoluteFilePath() == QFileInfo(traza).absoluteFilePath()))
        return textoUso(Texto::UsoLeerEsTraza, {salida});
    return {};
}

QString motivoRegistro(const QString& registro, const std::string& fichero,
                       const std::vector<PortArgument>& ports, const QString& traza,
                       const std::optional<std::string>& leer) {
    if (registro.isEmpty())
        return {};
    if (!fichero.empty() && mismoFichero(registro, fichero))
        return textoUso(Texto::UsoRegistroEsFirmware, {registro, textoNombre(fichero)});
    if (const PortArgument* p = puertoQueEs(registro, ports))
        return textoUso(Texto::UsoRegistroEsPuerto, {registro, textoPuerto(*p)});
    // The trace and --read's output may not be there yet: compared as paths too.
    const auto mismo = [&](const QString& otro) {
        return mismoFichero(registro, QFile::encodeName(otro).toStdString()) ||
               QFileInfo(registro).absoluteFilePath() == QFileInfo(otro).absoluteFilePath();
    };
    if (!traza.isEmpty() && traza != QLatin1String("-") && mismo(traza))
        return textoUso(Texto::UsoRegistroEsTraza, {registro});
    if (leer && mismo(textoNombre(*leer)))
        return textoUso(Texto::UsoRegistroEsLectura, {registro});
    return {};
}

} // namespace headless
