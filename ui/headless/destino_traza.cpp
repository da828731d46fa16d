#include "ui/headless/destino_traza.h"

#include "common/global.h"
#include "common/textos.h"
#include "comms/nombres_puerto.h"
#include "comms/registro_puertos.h"

#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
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
    if (!fichero_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QString::fromStdString(
            texto(Texto::TrazaNoEscribe, idioma_actual_texto.load(),
                  {nombre_.toStdString(), fichero_->errorString().toStdString()}));
    flujoFichero_ = std::make_unique<QTextStream>(fichero_.get());
    flujo_ = flujoFichero_.get();
    return {};
}

QString motivoSalidaLectura(const QString& salida, const std::vector<PortArgument>& ports,
                            const QString& traza) {
    if (const PortArgument* p = puertoQueEs(salida, ports))
        return textoUso(Texto::UsoLeerEsPuerto, {salida, textoPuerto(*p)});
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
