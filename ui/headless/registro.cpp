#include "ui/headless/registro.h"

#include "common/global.h"
#include "common/textos.h"
#include "ui/comun/informe_json.h"
#include "ui/headless/destino_traza.h"

#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace headless {

namespace {

QString motivoSistema(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

QString textoNoEscribe(const QString& ruta, const QString& why) {
    return QString::fromStdString(texto(Texto::RegistroNoEscribe, idioma_actual_texto.load(),
                                        {ruta.toStdString(), why.toStdString()}));
}

} // namespace

QJsonObject lineaRegistro(const QJsonObject& ejecucion, const QJsonObject& unidad) {
    QJsonObject l = ejecucion;
    for (auto it = unidad.begin(); it != unidad.end(); ++it)
        // The unit names the file by its path only: the run's description of it (size,
        // SHA-256, the image chosen) is what a line keeps.
        if (it.key() != QLatin1String("file") || !ejecucion.value(it.key()).isObject())
            l.insert(it.key(), it.value());
    return l;
}

QString anotarUnidad(RegistroCargas& registro, const QJsonObject& ejecucion,
                     const informe::Informe& unidad) {
    if (!registro.abierto())
        return {};
    return registro.anadir(lineaRegistro(ejecucion, informe::informeJson(unidad)));
}

RegistroCargas::~RegistroCargas() {
    if (fd_ >= 0) {
#ifndef _WIN32
        ::close(fd_);
#else
        ::_close(fd_);
#endif
    }
}

QString RegistroCargas::abrir(const QString& ruta) {
    ruta_ = ruta;
#ifndef _WIN32
    // Without waiting: a FIFO that no program reads is refused, where a plain open()
    // would wait for a reader before anything ran, deaf to Ctrl+C.
    QString why;
    fd_ = abrirSinEsperar(ruta, O_WRONLY | O_APPEND | O_CREAT, why, 0644);
    if (fd_ < 0)
        return textoNoEscribe(ruta, why);
    return {};
#else
    const QByteArray nombre = QFile::encodeName(ruta);
    fd_ = ::_open(nombre.constData(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
    if (fd_ < 0)
        return textoNoEscribe(ruta, motivoSistema(errno));
    return {};
#endif
}

QString RegistroCargas::anadir(const QJsonObject& linea) {
    if (fd_ < 0)
        return {};
    QByteArray datos = QJsonDocument(linea).toJson(QJsonDocument::Compact);
    datos.append('\n');
    QString why;
#ifndef _WIN32
    // One call for the whole line: split in two, another process's line could land
    // between the halves. A short write (a full disk) is reported, not completed by a
    // second write that would no longer be whole.
    ssize_t n;
    do
        n = ::write(fd_, datos.constData(), static_cast<size_t>(datos.size()));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        why = motivoSistema(errno);
    else if (n != datos.size())
        why = motivoSistema(ENOSPC);
    else if (::fsync(fd_) != 0 && errno != EINVAL)
        why = motivoSistema(errno); // EINVAL: a pipe or a terminal, nothing to sync
#else
    const int n = ::_write(fd_, datos.constData(), static_cast<unsigned>(datos.size()));
    if (n != datos.size())
        why = motivoSistema(errno);
    else if (::_commit(fd_) != 0)
        why = motivoSistema(errno);
#endif
    if (!why.isEmpty()) {
        fallo_ = true;
        return textoNoEscribe(ruta_, why);
    }
    return {};
}

} // namespace headless
