#pragma once
// Why a serial port could not be opened, kept by the adapter that tried and handed up
// through the physical level so that both front ends can tell the operator what to do.

#include <cstdint>
#include <memory>
#include <string>

class QLockFile;

struct MotivoApertura {
    enum class Tipo : uint8_t {
        Ninguno,     // opened, or not tried yet
        NoExiste,    // no such device (unplugged, wrong name)
        SinPermiso,  // the user may not open it (not in the dialout group)
        Ocupado,     // another program holds it
        NombreLargo, // the system refuses the name (or its lock file's) as too long
        // A remote port (rfc2217://HOST:PORT):
        DireccionInvalida, // the name is not a valid rfc2217://HOST:PORT
        NombreNoResuelto,  // the host's name is not known to the name service
        ConexionRechazada, // nothing listens there, or the server closed the connection
        SinRespuesta,      // no answer within a bound (connecting, or to a line-format change)
        SinRfc2217,        // the server does not agree to RFC 2217: no DTR, so no reset
        // Over TLS (rfc2217+tls://HOST:PORT); detalle has what the check found:
        SinTls,          // the server does not answer in TLS
        TlsNoVerificado, // no trusted authority vouches for the server's certificate
        TlsOtroHost,     // the certificate is valid, but for another host
        CaNoLegible,     // the certificate authority file given cannot be read
        Otro,            // anything else; detalle has the system's words
    };
    Tipo tipo = Tipo::Ninguno;
    std::string dispositivo;        // the system's name of the port ("/dev/ttyS2")
    int64_t pid_propietario = 0;    // busy: the process that holds the lock file, 0 if none
    std::string nombre_propietario; // busy: that process's program name, if known
    std::string detalle;            // the system's own text, for Otro

    bool fallo() const { return tipo != Tipo::Ninguno; }
};

// The reason in the message language `idioma` (a column of the message table), one
// line without the device's name: "no such device", "permission denied (...)", ...
std::string texto_motivo_apertura(const MotivoApertura& motivo, int idioma);

// Its stable word, the same in every language, for a report a script reads:
// "port-not-found", "port-permission", "port-busy", ...; "port-error" for none.
const char* id_motivo_apertura(const MotivoApertura& motivo);

// What to do about it, in the same language; "" when there is nothing to advise.
std::string consejo_motivo_apertura(const MotivoApertura& motivo, int idioma);

// Where the serial library keeps the lock file of a device ("/var/lock/LCK..ttyUSB0"),
// whether or not it exists; "" on systems without lock files. The lock is the
// device's, whatever name it was given by: symbolic links are resolved first, so
// /dev/serial/by-id/usb-... and /dev/ttyUSB0 have one lock file.
std::string ruta_bloqueo_puerto(const std::string& dispositivo);

// The second lock file of a character device, named after its number
// ("/var/lock/LCK..dev-136-3") in the folder of the others: the serial library's own
// lock is named after the path it opens, and a bind mount or a copy made with mknod
// gives one device a second path that no link resolves to. "" when the name is no
// character device, or the system has no lock folder.
std::string ruta_bloqueo_numero(const std::string& nombre);

// Takes that lock for this process, kept in `bloqueo` until it is reset (with the
// port). Ninguno when taken, or when there is none to take (`bloqueo` stays empty);
// Ocupado naming the live holder when another process has it; Otro with the system's
// reason when the file cannot be made (no descriptor left, a read-only folder).
MotivoApertura tomar_bloqueo_numero(const std::string& nombre, std::unique_ptr<QLockFile>& bloqueo);

// A lock file another program took under the name as given, when that name is a
// link to the device (a program that locks the name it was given, not the device):
// Ocupado with its holder; Ninguno when there is none, or it is stale.
MotivoApertura bloqueo_por_nombre(const std::string& nombre);

// What the serial library said when the open failed.
enum class ErrorApertura : uint8_t {
    NoEncontrado, // the device is not there
    Permiso,      // a permission error, which the library also gives for a busy device
    Otro,
};

// Looks at the device after a failed open: missing, not allowed, or held by another
// program (the lock file's owner named when there is one). detalle is the library's
// own text, kept for a reason that fits none of these.
MotivoApertura diagnosticar_apertura(const std::string& dispositivo, ErrorApertura error,
                                     const std::string& detalle);
