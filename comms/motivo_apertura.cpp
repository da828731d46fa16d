#include "comms/motivo_apertura.h"

#include "common/textos.h"
#include "comms/nombres_puerto.h"

#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The program name of a running process, "" when it cannot be read.
std::string nombre_proceso(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string nombre;
    std::getline(in, nombre);
    return nombre;
}

bool proceso_vivo(int64_t pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The serial library's own rule for where a lock file goes: the first readable lock
// folder that holds the file or may receive it.
std::string ruta_en_carpeta_bloqueo(const std::string& nombre) {
    static const std::array<const char*, 8> carpetas = {
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const char* carpeta : carpetas) {
        const std::string ruta = std::string(carpeta) + "/LCK.." + nombre;
        const QFileInfo info(QString::fromLatin1(carpeta));
        if (info.isReadable() &&
            (QFileInfo::exists(QString::fromStdString(ruta)) || info.isWritable()))
            return ruta;
    }
    return {};
}

// The serial library's name for a device's lock file: the name below /dev with '/'
// as '_'.
std::string ruta_bloqueo_nombre(const std::string& dispositivo) {
    std::string nombre = dispositivo;
    if (nombre.rfind("/dev/", 0) == 0)
        nombre.erase(0, 5);
    for (char& c : nombre)
        if (c == '/')
            c = '_';
    return ruta_en_carpeta_bloqueo(nombre);
}

// The live process that holds a lock file: Ocupado naming it, Ninguno when the file
// is not there or its process has ended.
MotivoApertura titular_bloqueo(const std::string& lock) {
    MotivoApertura m;
    if (lock.empty() || !QFileInfo::exists(QString::fromStdString(lock)))
        return m;
    QLockFile lf(QString::fromStdString(lock));
    qint64 pid = 0;
    QString host, app;
    if (lf.getLockInfo(&pid, &host, &app) && proceso_vivo(pid)) {
        m.tipo = MotivoApertura::Tipo::Ocupado;
        m.pid_propietario = pid;
        m.nombre_propietario = nombre_proceso(pid);
        if (m.nombre_propietario.empty())
            m.nombre_propietario = app.toStdString();
    }
    return m;
}
#endif

// A reason and, when the check said more (the TLS library's own words, a file's
// name), what it said.
std::string con_detalle(const std::string& motivo, const std::string& detalle) {
    return detalle.empty() ? motivo : motivo + " (" + detalle + ")";
}

} // namespace

const char* id_motivo_apertura(const MotivoApertura& m) {
    switch (m.tipo) {
    case MotivoApertura::Tipo::Ninguno:
    case MotivoApertura::Tipo::Otro:
        return "port-error";
    case MotivoApertura::Tipo::NoExiste:
        return "port-not-found";
    case MotivoApertura::Tipo::SinPermiso:
        return "port-permission";
    case MotivoApertura::Tipo::Ocupado:
        return "port-busy";
    case MotivoApertura::Tipo::NombreLargo:
        return "port-name-too-long";
    case MotivoApertura::Tipo::DireccionInvalida:
        return "address-invalid";
    case MotivoApertura::Tipo::NombreNoResuelto:
        return "host-unknown";
    case MotivoApertura::Tipo::ConexionRechazada:
        return "connection-refused";
    case MotivoApertura::Tipo::SinRespuesta:
        return "server-no-answer";
    case MotivoApertura::Tipo::SinRfc2217:
        return "no-rfc2217";
    case MotivoApertura::Tipo::SinTls:
        return "no-tls";
    case MotivoApertura::Tipo::TlsNoVerificado:
        return "tls-not-verified";
    case MotivoApertura::Tipo::TlsOtroHost:
        return "tls-wrong-host";
    case MotivoApertura::Tipo::CaNoLegible:
        return "ca-unreadable";
    }
    return "port-error";
}

std::string texto_motivo_apertura(const MotivoApertura& m, int idioma) {
    switch (m.tipo) {
    case MotivoApertura::Tipo::Ninguno:
        return {};
    case MotivoApertura::Tipo::NoExiste:
        return texto(Texto::PuertoNoExiste, idioma);
    case MotivoApertura::Tipo::SinPermiso:
        return texto(Texto::PuertoSinPermiso, idioma);
    case MotivoApertura::Tipo::Ocupado: {
        std::string t = texto(Texto::PuertoOcupado, idioma);
        if (m.pid_propietario > 0) {
            t += std::string(" (") + texto(Texto::PuertoProceso, idioma) + " " +
                 std::to_string(m.pid_propietario);
            if (!m.nombre_propietario.empty())
                t += ", " + m.nombre_propietario;
            t += ")";
        }
        return t;
    }
    case MotivoApertura::Tipo::NombreLargo:
        return texto(Texto::PuertoNombreLargo, idioma);
    case MotivoApertura::Tipo::DireccionInvalida:
        return texto(Texto::PuertoDireccionInvalida, idioma);
    case MotivoApertura::Tipo::NombreNoResuelto:
        return texto(Texto::PuertoNombreNoResuelto, idioma);
    case MotivoApertura::Tipo::ConexionRechazada:
        return texto(Texto::PuertoConexionRechazada, idioma);
    case MotivoApertura::Tipo::SinRespuesta:
        return texto(Texto::PuertoSinRespuesta, idioma);
    case MotivoApertura::Tipo::SinRfc2217:
        return texto(Texto::PuertoSinRfc2217, idioma);
    case MotivoApertura::Tipo::SinTls:
        return con_detalle(texto(Texto::PuertoSinTls, idioma), m.detalle);
    case MotivoApertura::Tipo::TlsNoVerificado:
        return con_detalle(texto(Texto::PuertoTlsNoVerificado, idioma), m.detalle);
    case MotivoApertura::Tipo::TlsOtroHost:
        return con_detalle(texto(Texto::PuertoTlsOtroHost, idioma), m.detalle);
    case MotivoApertura::Tipo::CaNoLegible:
        return con_detalle(texto(Texto::PuertoCaNoLegible, idioma), m.detalle);
    case MotivoApertura::Tipo::Otro:
        return m.detalle.empty() ? texto(Texto::PuertoOtro, idioma) : m.detalle;
    }
    return {};
}

std::string consejo_motivo_apertura(const MotivoApertura& m, int idioma) {
    switch (m.tipo) {
    case MotivoApertura::Tipo::NoExiste:
        return texto(Texto::ConsejoNoExiste, idioma);
    case MotivoApertura::Tipo::SinPermiso:
        return texto(Texto::ConsejoPermiso, idioma);
    case MotivoApertura::Tipo::Ocupado:
        return texto(Texto::ConsejoOcupado, idioma);
    case MotivoApertura::Tipo::NombreLargo:
        return texto(Texto::ConsejoNombreLargo, idioma);
    case MotivoApertura::Tipo::DireccionInvalida:
        return texto(Texto::ConsejoDireccion, idioma);
    case MotivoApertura::Tipo::NombreNoResuelto:
    case MotivoApertura::Tipo::ConexionRechazada:
    case MotivoApertura::Tipo::SinRespuesta:
        return texto(Texto::ConsejoServidor, idioma);
    case MotivoApertura::Tipo::SinRfc2217:
        return texto(Texto::ConsejoRfc2217, idioma);
    case MotivoApertura::Tipo::SinTls:
        return texto(Texto::ConsejoTls, idioma);
    case MotivoApertura::Tipo::TlsNoVerificado:
        return texto(Texto::ConsejoCa, idioma);
    case MotivoApertura::Tipo::CaNoLegible:
        return texto(Texto::ConsejoCaPem, idioma); // --ca was given: what it must hold
    case MotivoApertura::Tipo::TlsOtroHost:
        return texto(Texto::ConsejoTlsHost, idioma);
    default:
        return {};
    }
}

std::string ruta_bloqueo_puerto(const std::string& dispositivo) {
#ifdef _WIN32
    (void)dispositivo;
    return {};
#else
    return ruta_bloqueo_nombre(dispositivo_puerto(dispositivo));
#endif
}

std::string ruta_bloqueo_numero(const std::string& nombre) {
#ifdef _WIN32
    (void)nombre;
    return {};
#else
    std::string numero = numero_dispositivo(nombre);
    if (numero.empty())
        return {};
    std::replace(numero.begin(), numero.end(), ':', '-');
    return ruta_en_carpeta_bloqueo("dev-" + numero);
#endif
}

MotivoApertura tomar_bloqueo_numero(const std::string& nombre,
                                    std::unique_ptr<QLockFile>& bloqueo) {
    bloqueo.reset();
    MotivoApertura m;
#ifdef _WIN32
    (void)nombre;
    return m;
#else
    const std::string ruta = ruta_bloqueo_numero(nombre);
    if (ruta.empty())
        return m;
    auto lf = std::make_unique<QLockFile>(QString::fromStdString(ruta));
    // A lock whose process has ended is taken over at once; one that names no process
    // (its holder ended between making it and writing to it) once it is older than
    // QLockFile's stale time. A live holder's lock is never taken over, however old:
    // it holds the file's native lock, which QLockFile tries before removing it.
    errno = 0;
    if (lf->tryLock(0)) {
        bloqueo = std::move(lf);
        return m;
    }
    const int error = errno;
    m.dispositivo = nombre;
    if (lf->error() == QLockFile::LockFailedError) {
        m = titular_bloqueo(ruta);
        m.dispositivo = nombre;
        // Its holder may have ended between the two looks, or not yet written its
        // number: held all the same.
        m.tipo = MotivoApertura::Tipo::Ocupado;
        return m;
    }
    m.tipo = MotivoApertura::Tipo::Otro;
    const int causa = error != 0 ? error : lf->error() == QLockFile::PermissionError ? EACCES : EIO;
    m.detalle = ruta + ": " + std::strerror(causa);
    return m;
#endif
}

MotivoApertura bloqueo_por_nombre(const std::string& nombre) {
#ifdef _WIN32
    (void)nombre;
    return {};
#else
    const std::string ubicacion = ubicacion_puerto(nombre);
    const std::string dispositivo = dispositivo_puerto(nombre);
    if (dispositivo == ubicacion)
        return {}; // not a link: its lock is the device's own
    MotivoApertura m = titular_bloqueo(ruta_bloqueo_nombre(ubicacion));
    if (m.fallo())
        m.dispositivo = nombre;
    return m;
#endif
}

MotivoApertura diagnosticar_apertura(const std::string& dispositivo, ErrorApertura error,
                                     const std::string& detalle) {
    MotivoApertura m;
    m.dispositivo = dispositivo;
    m.detalle = detalle;
#ifdef _WIN32
    // Windows refuses a port another program holds with "access denied".
    m.tipo = error == ErrorApertura::NoEncontrado ? MotivoApertura::Tipo::NoExiste
             : error == ErrorApertura::Permiso    ? MotivoApertura::Tipo::Ocupado
                                                  : MotivoApertura::Tipo::Otro;
    return m;
#else
    struct stat st {};
    if (::stat(dispositivo.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            m.tipo = MotivoApertura::Tipo::NoExiste;
            return m;
        }
        if (errno == ENAMETOOLONG) {
            m.tipo = MotivoApertura::Tipo::NombreLargo;
            return m;
        }
    }
    // Held by a program that took the lock file: name it.
    const std::string lock = ruta_bloqueo_puerto(dispositivo);
    if (MotivoApertura titular = titular_bloqueo(lock); titular.fallo()) {
        titular.dispositivo = dispositivo;
        titular.detalle = detalle;
        return titular;
    }
    // The serial library refuses a device whose lock file's name the system will not
    // take as a "permission error", as it does a busy one.
    if (const auto barra = lock.rfind('/');
        barra != std::string::npos && lock.size() - barra - 1 > NAME_MAX) {
        m.tipo = MotivoApertura::Tipo::NombreLargo;
        return m;
    }
    if (::access(dispositivo.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        m.tipo = MotivoApertura::Tipo::SinPermiso;
        return m;
    }
    if (error == ErrorApertura::NoEncontrado) {
        m.tipo = MotivoApertura::Tipo::NoExiste;
        return m;
    }
    // The serial library says "permission error" too when it cannot make its lock
    // file for want of a descriptor: that is no busy device.
    if (const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0); fd >= 0) {
        ::close(fd);
    } else if (errno == EMFILE || errno == ENFILE) {
        m.tipo = MotivoApertura::Tipo::Otro;
        m.detalle = std::strerror(errno);
        return m;
    }
    // Allowed, yet refused with a permission error: another program holds the device
    // exclusively (EBUSY) without a lock file.
    m.tipo = error == ErrorApertura::Permiso ? MotivoApertura::Tipo::Ocupado
                                             : MotivoApertura::Tipo::Otro;
    return m;
#endif
}
