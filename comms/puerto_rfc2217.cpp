#include "comms/puerto_rfc2217.h"

#include "comms/resolucion_nombres.h"
#include "comms/tiempo_gensio.h"

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_unix.h>
#include <gensio/sergensio.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <sys/stat.h>

namespace {

// A server on the network answers in a round trip; these bounds only end waits for
// one that has gone silent. Connecting includes the TCP handshake; the agreement is
// the server's acceptance of the Com Port Control option right after it.
constexpr Tiempo LIMITE_CONEXION = ms(5000);
// A name server that does not answer would hold the system's resolver for its own
// retries, tens of seconds.
constexpr Tiempo LIMITE_NOMBRE = ms(5000);
constexpr Tiempo LIMITE_ACUERDO = ms(2000);
// A line-format change is confirmed at once by any server that applies it.
constexpr Tiempo LIMITE_FORMATO = ms(2000);
// A server in front of a device without modem lines (a pseudo-terminal) never
// confirms a DTR or RTS change. Waiting longer than the shortest DTR step of the
// reset sequences (100 ms) for the first one would stretch them; later ones are not
// waited for at all (lineaModem).
constexpr Tiempo LIMITE_MODEM = ms(100);
// Between the last byte leaving here and its reaching the far end's line: the
// network's share of a drain, beyond the bytes' own time on the line.
constexpr Tiempo MARGEN_RED = ms(10);

bool es_error_de_nombre(int err) {
    return err == GE_NOTFOUND || (err >= GE_UNKNOWN_NAME_ERROR && err <= GE_NAME_NET_NOT_UP);
}

// Where the system keeps its trusted certificate authorities, as the TLS library
// itself would look for them (its environment variables first): a file, or a
// folder of hashed certificates, which the library's form marks with a final '/'.
std::string almacen_del_sistema() {
    auto existe = [](const std::string& ruta) {
        return !ruta.empty() && std::ifstream(ruta).good();
    };
    const char* fichero = std::getenv(X509_get_default_cert_file_env());
    if (fichero && *fichero)
        return fichero;
    const char* carpeta = std::getenv(X509_get_default_cert_dir_env());
    if (carpeta && *carpeta)
        return std::string(carpeta) + "/";
    if (existe(X509_get_default_cert_file()))
        return X509_get_default_cert_file();
    return std::string(X509_get_default_cert_dir()) + "/";
}

// A value inside the library's connection string, quoted: a file name may hold its
// separators (commas, parentheses) and its quote and escape characters.
std::string entre_comillas(const std::string& valor) {
    std::string r = "\"";
    for (char ch : valor) {
        if (ch == '"' || ch == '\\')
            r += '\\';
        r += ch;
    }
    return r + "\"";
}

bool es_direccion_ip(const std::string& host) {
    unsigned char b[16];
    return ::inet_pton(AF_INET, host.c_str(), b) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), b) == 1;
}

bool caracter_de_host(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '-' || ch == '_';
}

} // namespace

std::optional<DireccionRfc2217> leer_direccion_rfc2217(const std::string& nombre) {
    const std::string plano = PREFIJO_RFC2217;
    const std::string tls = PREFIJO_RFC2217_TLS;
    const bool esTls = nombre.rfind(tls, 0) == 0;
    if (!esTls && nombre.rfind(plano, 0) != 0)
        return std::nullopt;
    const std::string resto = nombre.substr(esTls ? tls.size() : plano.size());
    const auto dos_puntos = resto.rfind(':');
    if (dos_puntos == std::string::npos || dos_puntos == 0)
        return std::nullopt;
    std::string host = resto.substr(0, dos_puntos);
    const std::string puerto = resto.substr(dos_puntos + 1);
    if (puerto.empty() || puerto.size() > 5 ||
        !std::all_of(puerto.begin(), puerto.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    const long numero = std::stol(puerto);
    if (numero < 1 || numero > 65535)
        return std::nullopt;
    // The host goes into the library's connection string, whose separators are
    // commas and parentheses: only what a host name or address holds is let through.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!std::all_of(host.begin(), host.end(), [](char ch) {
                return ch == ':' || ch == '.' || (ch >= '0' && ch <= '9') ||
                       (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
            }))
            return std::nullopt;
    } else if (!std::all_of(host.begin(), host.end(), caracter_de_host)) {
        return std::nullopt;
    }
    return DireccionRfc2217{host, static_cast<uint16_t>(numero), esTls};
}

// What the library's callbacks report. They run only inside this adapter's own calls
// into the library (its own event loop, serviced by the one thread that uses the
// port at a time), so the adapter reads these fields without a lock.
namespace {

// The library's event loops outlive their connections. With gensio 2.6, freeing a
// loop on one thread and making a new one on another (a window's next session, a
// worker started after another ended) crashes inside the library at the next
// connection. A loop given back is kept for the life of the process and handed to
// the next connection instead: there are never more loops than ports open at once.
class ReservaBucles {
public:
    gensio_os_funcs* tomar() {
        {
            std::lock_guard<std::mutex> l(m_);
            if (!libres_.empty()) {
                gensio_os_funcs* o = libres_.back();
                libres_.pop_back();
                return o;
            }
        }
        // Its own loop for each connection: only the thread that uses the port runs
        // it, so no signal is needed to wake another.
        gensio_os_funcs* o = nullptr;
        return gensio_unix_funcs_alloc(nullptr, 0, &o) == 0 ? o : nullptr;
    }
    void devolver(gensio_os_funcs* o) {
        std::lock_guard<std::mutex> l(m_);
        libres_.push_back(o);
    }

private:
    std::mutex m_;
    std::vector<gensio_os_funcs*> libres_;
};

ReservaBucles& reserva_bucles() {
    static ReservaBucles* r = new ReservaBucles; // never destroyed: see above
    return *r;
}

} // namespace

struct PuertoRfc2217::Conexion {
    // One serial control handed to the library, until the library completes it (by
    // an answer or by its own expiry, after seconds).
    struct Pendiente {
        Conexion* c;
        uint64_t id;
    };

    gensio_os_funcs* o = nullptr;
    gensio_waiter* waiter = nullptr;
    gensio* io = nullptr;
    sergensio* sio = nullptr;

    std::deque<uint8_t> rx;
    bool caida = false;       // the connection was lost
    bool txBloqueado = false; // the library took fewer bytes than offered
    bool abierta = false;
    bool aperturaHecha = false;
    int errApertura = 0;
    bool cierreHecho = false;
    // Over TLS: why the library did not trust the server's certificate, in its own
    // words ("self-signed certificate").
    std::string certificadoRechazado;

    std::list<std::unique_ptr<Pendiente>> pendientes;
    uint64_t siguienteId = 1;
    uint64_t esperada = 0; // the control awaited now; 0 when none is
    bool confirmada = false;
    bool valorPropio = false; // the confirmation came through the awaited control itself
    unsigned int valor = 0;
    int errEsperada = 0;

    void despertar() { gensio_os_funcs_wake(o, waiter); }

    ~Conexion() {
        if (io) {
            if (abierta) {
                cierreHecho = false;
                if (gensio_close(io, &Conexion::alCerrar, this) == 0) {
                    gensio_time t = a_gensio(ms(1000));
                    while (!cierreHecho && gensio_os_funcs_wait(o, waiter, 1, &t) == 0) {
                    }
                }
            }
            gensio_free(io);
        }
        // The library drops the controls it still holds without completing them.
        pendientes.clear();
        if (waiter)
            gensio_os_funcs_free_waiter(o, waiter);
        if (o)
            reserva_bucles().devolver(o);
    }

    static int alEvento(gensio* io, void* datos, int evento, int err, unsigned char* buf,
                        gensiods* largo, const char* const* aux) {
        auto* c = static_cast<Conexion*>(datos);
        switch (evento) {
        case GENSIO_EVENT_READ:
            if (err) {
                // The server closed, or the network dropped the connection: the port
                // is gone as an unplugged adapter is.
                c->caida = true;
                gensio_set_read_callback_enable(io, false);
                gensio_set_write_callback_enable(io, false);
            } else if (buf && largo) {
                c->rx.insert(c->rx.end(), buf, buf + *largo);
            }
            c->despertar();
            return 0;
        case GENSIO_EVENT_WRITE_READY:
            c->txBloqueado = false;
            gensio_set_write_callback_enable(io, false);
            c->despertar();
            return 0;
        case GENSIO_EVENT_POSTCERT_VERIFY:
            // The library's verdict on the certificate stands (GE_NOTSUP: not
            // overridden here); only its reason is kept for the operator.
            if (err && aux && aux[0])
                c->certificadoRechazado = aux[0];
            return GE_NOTSUP;
        default:
            return GE_NOTSUP;
        }
    }

    static void alAbrir(gensio* /*io*/, int err, void* datos) {
        auto* c = static_cast<Conexion*>(datos);
        c->aperturaHecha = true;
        c->errApertura = err;
        c->abierta = err == 0;
        c->despertar();
    }

    static void alCerrar(gensio* /*io*/, void* datos) {
        auto* c = static_cast<Conexion*>(datos);
        c->cierreHecho = true;
        c->abierta = false;
        c->despertar();
    }

    // The library completes a control: with the server's answer, or with its own
    // time-out. It pairs an answer with the oldest control it holds that the answer
    // could belong to, so a control the server never answers (a DTR change on a line
    // without modem lines) takes the answer to the next control sent, which is then
    // reported as timed out seconds later; the wire shows both answered at once.
    // Servers answer in the order they are asked, and this adapter has one control
    // awaited at a time: an answer completing any earlier control is the answer to
    // the awaited one.
    static void alCompletar(sergensio* /*sio*/, int err, unsigned int val, void* datos) {
        auto* p = static_cast<Pendiente*>(datos);
        Conexion* c = p->c;
        const uint64_t id = p->id;
        c->pendientes.remove_if([p](const std::unique_ptr<Pendiente>& q) { return q.get() == p; });
        if (c->esperada == 0 || c->confirmada)
            return;
        if (err == 0) {
            c->confirmada = true;
            c->valorPropio = id == c->esperada;
            c->valor = val;
            c->despertar();
        } else if (id == c->esperada) {
            c->errEsperada = err;
            c->despertar();
        }
    }
};

PuertoRfc2217::PuertoRfc2217(std::string name) : name_(std::move(name)) {}

PuertoRfc2217::~PuertoRfc2217() {
    ComReset();
}

void PuertoRfc2217::fallarApertura(MotivoApertura::Tipo tipo, const std::string& detalle) {
    openFailure_.tipo = tipo;
    openFailure_.dispositivo = name_;
    openFailure_.detalle = detalle;
    result_ = scError;
    c_.reset();
}

void PuertoRfc2217::atender(Tiempo max) {
    if (!c_)
        return;
    gensio_time t = a_gensio(max);
    gensio_os_funcs_service(c_->o, &t);
}

int PuertoRfc2217::conectar(const DireccionRfc2217& dir, const std::string& numerica, Tiempo fin) {
    c_ = std::make_unique<Conexion>();
    if (!(c_->o = reserva_bucles().tomar()) || !(c_->waiter = gensio_os_funcs_alloc_waiter(c_->o)))
        return GE_NOMEM;
    // The address is numeric: the library looks nothing up, so the caller's bound
    // on the lookup holds.
    std::string capas = "telnet(rfc2217),";
    if (dir.tls) {
        // Without authorities the library trusts no certificate at all. They go in
        // the connection string: handed over by the CERT_AUTH control instead, every
        // certificate passes (gensio 2.6.2 verifies it in a context of its own, and
        // the handshake reads the result of the other, untouched one).
        const std::string ca = opciones_.ca.empty() ? almacen_del_sistema() : opciones_.ca;
        capas += "ssl(CA=" + entre_comillas(ca) + "),";
    }
    const std::string cadena =
        capas + "tcp(nodelay)," + numerica + "," + std::to_string(dir.puerto);
    int err = str_to_gensio(cadena.c_str(), c_->o, &Conexion::alEvento, c_.get(), &c_->io);
    if (err != 0)
        return err;
    err = gensio_open(c_->io, &Conexion::alAbrir, c_.get());
    if (err != 0)
        return err;
    while (!c_->aperturaHecha && reloj().now() < fin)
        atender(fin - reloj().now());
    return c_->aperturaHecha ? c_->errApertura : GE_TIMEDOUT;
}

bool PuertoRfc2217::certificadoDelHost(const std::string& host) {
    // The library checks that a trusted authority signed the certificate, not whom
    // it was issued to: any certificate that authority ever signed would pass.
    std::string pem(16384, '\0');
    gensiods largo = pem.size();
    int err = gensio_control(c_->io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                             GENSIO_CONTROL_CERT, pem.data(), &largo);
    if (err == 0 && largo >= pem.size()) {
        pem.assign(largo + 1, '\0');
        largo = pem.size();
        err = gensio_control(c_->io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                             GENSIO_CONTROL_CERT, pem.data(), &largo);
    }
    X509* cert = nullptr;
    if (err == 0) {
        BIO* bio =
            BIO_new_mem_buf(pem.data(), static_cast<int>(std::min<gensiods>(largo, pem.size())));
        if (bio) {
            cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    }
    if (!cert) {
        fallarApertura(MotivoApertura::Tipo::TlsNoVerificado,
                       err != 0 ? gensio_err_to_str(err) : "unreadable certificate");
        return false;
    }
    const bool delHost = es_direccion_ip(host)
                             ? X509_check_ip_asc(cert, host.c_str(), 0) == 1
                             : X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
    X509_free(cert);
    if (!delHost)
        fallarApertura(MotivoApertura::Tipo::TlsOtroHost, host);
    return delHost;
}

namespace {

// True when `ruta` is a regular file holding at least one PEM certificate. The TLS
// layer takes a file without any as an empty store and then reports the server's
// certificate as unverified, which would send the operator after the server instead
// of the file. Anything but a regular file is refused unread: a FIFO would block the
// open until a writer came.
bool ca_con_certificados(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream f(ruta, std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof())
        return false;
    BIO* bio = BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size()));
    if (!bio)
        return false;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    const bool alguno = cert != nullptr;
    X509_free(cert);
    BIO_free(bio);
    ERR_clear_error(); // the failed read's errors are not the connection's
    return alguno;
}

} // namespace

void PuertoRfc2217::ComInit(uint8_t) {
    ComReset();
    openFailure_ = {};
    openNote_.clear();
    failed_ = false;
    modemSinConfirmar_ = false;
    const auto dir = leer_direccion_rfc2217(name_);
    if (!dir) {
        fallarApertura(MotivoApertura::Tipo::DireccionInvalida);
        return;
    }
    if (dir->tls && !opciones_.ca.empty() && !ca_con_certificados(opciones_.ca)) {
        fallarApertura(MotivoApertura::Tipo::CaNoLegible, opciones_.ca);
        return;
    }
    // A write to a connection the server has just closed must fail, not end the
    // program.
    static std::once_flag sin_sigpipe;
    std::call_once(sin_sigpipe, [] {
        struct sigaction actual {};
        if (::sigaction(SIGPIPE, nullptr, &actual) == 0 && actual.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });

    const ResolucionNombre resuelto = resolver_nombre(dir->host, LIMITE_NOMBRE);
    switch (resuelto.resultado) {
    case ResolucionNombre::Resultado::Resuelto:
        break;
    case ResolucionNombre::Resultado::NoResuelto:
        fallarApertura(MotivoApertura::Tipo::NombreNoResuelto, resuelto.detalle);
        return;
    case ResolucionNombre::Resultado::SinRespuesta:
        fallarApertura(MotivoApertura::Tipo::SinRespuesta, "name lookup");
        return;
    case ResolucionNombre::Resultado::Error:
        fallarApertura(MotivoApertura::Tipo::Otro, resuelto.detalle);
        return;
    }

    // Every address the name has is tried in turn (a name such as localhost may
    // have a server on only one of them), within one bound for them all. What
    // ends the search is the first that answers, whatever it then says.
    const Tiempo finConexion = reloj().now() + LIMITE_CONEXION;
    int err = GE_TIMEDOUT;
    std::string conectada;
    for (const std::string& numerica : resuelto.direcciones) {
        err = conectar(*dir, numerica, finConexion);
        if (err == 0) {
            conectada = numerica;
            break;
        }
        // Nothing listens there, or it is not reachable: another address may be.
        const bool otraDireccion =
            err == GE_CONNREFUSE || err == GE_HOSTDOWN || (!dir->tls && err == GE_REMCLOSE);
        if (!otraDireccion || reloj().now() >= finConexion)
            break;
    }
    if (err != 0) {
        const std::string rechazo = c_ ? c_->certificadoRechazado : std::string();
        MotivoApertura::Tipo tipo = MotivoApertura::Tipo::Otro;
        std::string detalle = gensio_err_to_str(err);
        if (err == GE_CONNREFUSE) {
            tipo = MotivoApertura::Tipo::ConexionRechazada;
        } else if (err == GE_TIMEDOUT || err == GE_HOSTDOWN || err == GE_REMCLOSE) {
            // An unreachable network ends the connect as if the far end had
            // closed it: to the operator, nothing answered. Over TLS, a server
            // that drops the handshake answers nothing in TLS either.
            tipo = dir->tls && err == GE_REMCLOSE ? MotivoApertura::Tipo::SinTls
                                                  : MotivoApertura::Tipo::SinRespuesta;
        } else if (dir->tls &&
                   (err == GE_CERTNOTFOUND || err == GE_CERTINVALID || err == GE_CERTEXPIRED ||
                    err == GE_CERTREVOKED || err == GE_NOCERT)) {
            tipo = MotivoApertura::Tipo::TlsNoVerificado;
            if (!rechazo.empty())
                detalle = rechazo;
        } else if (dir->tls && (err == GE_PROTOERR || err == GE_COMMERR)) {
            // What came back was not a TLS handshake: a plain port.
            tipo = MotivoApertura::Tipo::SinTls;
        } else if (es_error_de_nombre(err)) {
            tipo = MotivoApertura::Tipo::NombreNoResuelto;
        }
        fallarApertura(tipo, detalle);
        return;
    }
    if (dir->tls && !certificadoDelHost(dir->host))
        return;
    // The Telnet layer only reads what arrives, answers and option replies included,
    // while reading is on: it stays on for the life of the connection.
    gensio_set_read_callback_enable(c_->io, true);
    c_->sio = gensio_to_sergensio(c_->io);

    // Asking for the current speed (0) is answered by any server that agreed to the
    // Com Port Control option. Until the server's agreement arrives, the library
    // refuses to send controls at all.
    Respuesta r = Respuesta::NoAdmitida;
    const Tiempo fin = reloj().now() + LIMITE_ACUERDO;
    while (c_ && c_->sio && !c_->caida && reloj().now() < fin) {
        r = pedir(Control::Baud, 0, LIMITE_FORMATO);
        if (r != Respuesta::NoAdmitida)
            break;
        atender(ms(5));
    }
    if (r == Respuesta::NoAdmitida || !c_->sio) {
        fallarApertura(MotivoApertura::Tipo::SinRfc2217);
        return;
    }
    if (r == Respuesta::Caida) {
        fallarApertura(MotivoApertura::Tipo::ConexionRechazada, "connection closed by the server");
        return;
    }
    if (r == Respuesta::SinRespuesta) {
        fallarApertura(MotivoApertura::Tipo::SinRespuesta);
        return;
    }
    result_ = scOk;
    // Single command bytes must leave at once, not wait for the acknowledgement of
    // what went before (Nagle's algorithm against the far end's delayed ACK costs
    // 40 ms per exchange).
    char uno[] = "1";
    gensiods largoUno = sizeof(uno);
    gensio_control(c_->io, GENSIO_CONTROL_DEPTH_ALL, GENSIO_CONTROL_SET, GENSIO_CONTROL_NODELAY,
                   uno, &largoUno);
    char valor[8] = "";
    gensiods largo = sizeof(valor);
    const bool sinRetardo = gensio_control(c_->io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                                           GENSIO_CONTROL_NODELAY, valor, &largo) == 0 &&
                            valor[0] == '1';
    openNote_ =
        std::string(dir->tls ? "RFC 2217 server over TLS " : "RFC 2217 server ") + dir->host + ":" +
        std::to_string(dir->puerto) + (conectada != dir->host ? " (" + conectada + ")" : "") +
        (dir->tls ? (opciones_.ca.empty() ? ", certificate verified by the system's authorities"
                                          : ", certificate verified by " + opciones_.ca)
                  : "") +
        (sinRetardo ? ", TCP no-delay: on" : ", TCP no-delay: not confirmed");
}

PuertoRfc2217::Respuesta PuertoRfc2217::pedir(Control control, unsigned int valor, Tiempo limite) {
    if (!c_ || !c_->sio)
        return Respuesta::NoAdmitida;
    if (c_->caida)
        return Respuesta::Caida;
    auto pendiente =
        std::make_unique<Conexion::Pendiente>(Conexion::Pendiente{c_.get(), c_->siguienteId++});
    Conexion::Pendiente* p = pendiente.get();
    c_->pendientes.push_back(std::move(pendiente));
    int err = GE_NOTSUP;
    switch (control) {
    case Control::Baud:
        err = sergensio_baud(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    case Control::Datos:
        err = sergensio_datasize(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    case Control::Paridad:
        err = sergensio_parity(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    case Control::Parada:
        err = sergensio_stopbits(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    case Control::Dtr:
        err = sergensio_dtr(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    case Control::Rts:
        err = sergensio_rts(c_->sio, valor, &Conexion::alCompletar, p);
        break;
    }
    if (err != 0) {
        c_->pendientes.pop_back();
        return Respuesta::NoAdmitida;
    }
    c_->esperada = p->id;
    c_->confirmada = false;
    c_->valorPropio = false;
    c_->errEsperada = 0;
    const Tiempo fin = reloj().now() + limite;
    while (!c_->confirmada && !c_->caida && c_->errEsperada == 0) {
        const Tiempo ahora = reloj().now();
        if (ahora >= fin)
            break;
        gensio_time t = a_gensio(fin - ahora);
        gensio_os_funcs_wait(c_->o, c_->waiter, 1, &t);
    }
    c_->esperada = 0;
    if (c_->confirmada) {
        // The value is checked when the answer came through the control itself (the
        // library reports the others' values in their own terms): a server that set
        // another speed than asked has not done what was asked.
        if (c_->valorPropio && valor != 0 && c_->valor != valor)
            return Respuesta::Distinta;
        return Respuesta::Confirmada;
    }
    if (c_->caida)
        return Respuesta::Caida;
    return Respuesta::SinRespuesta;
}

// A server confirms a modem-line change once the device's line has changed. One in
// front of a device without modem lines (a pseudo-terminal) leaves it unconfirmed:
// after a short wait the load goes on as it would over a local pseudo-terminal, and
// the trace says so once. Such a server is not waited for again on this connection,
// so that the timing of the DTR sequences holds.
void PuertoRfc2217::lineaModem(Control control, unsigned int valor) {
    if (!c_ || failed_)
        return;
    const Respuesta r = pedir(control, valor, modemSinConfirmar_ ? Tiempo{0} : LIMITE_MODEM);
    if (r == Respuesta::Caida) {
        failed_ = true;
        return;
    }
    if (r != Respuesta::Confirmada && !modemSinConfirmar_) {
        modemSinConfirmar_ = true;
        openNote_ += std::string(openNote_.empty() ? "" : "; ") +
                     "the server did not confirm the " +
                     std::string(control == Control::Dtr ? "DTR" : "RTS") + " change within " +
                     std::to_string(LIMITE_MODEM.count() / 1000) +
                     " ms (a device without modem lines): DTR and RTS changes go on unconfirmed";
    }
}

void PuertoRfc2217::ComSetState(int32_t NewBaud, uint8_t NewDataBits, uint8_t NewStopBits,
                                char NewParity, uint8_t /*NewFlow*/) {
    if (!c_ || result_ != scOk || failed_)
        return;
    const unsigned int paridad = NewParity == 'E'   ? SERGENSIO_PARITY_EVEN
                                 : NewParity == 'O' ? SERGENSIO_PARITY_ODD
                                                    : SERGENSIO_PARITY_NONE;
    const std::pair<Control, unsigned int> pasos[] = {
        {Control::Baud, static_cast<unsigned int>(NewBaud)},
        {Control::Datos, NewDataBits},
        {Control::Paridad, paridad},
        {Control::Parada, NewStopBits == 2 ? 2u : 1u},
    };
    for (const auto& [control, valor] : pasos) {
        const Respuesta r = pedir(control, valor, LIMITE_FORMATO);
        if (r == Respuesta::Confirmada)
            continue;
        // A format the server did not take leaves the line unusable: the port fails
        // as an unplugged adapter does, and a load ends cleanly.
        failed_ = true;
        if (openFailure_.tipo == MotivoApertura::Tipo::Ninguno) {
            openFailure_.tipo = r == Respuesta::Caida      ? MotivoApertura::Tipo::ConexionRechazada
                                : r == Respuesta::Distinta ? MotivoApertura::Tipo::Otro
                                                           : MotivoApertura::Tipo::SinRespuesta;
            if (r == Respuesta::Distinta)
                openFailure_.detalle = "the server set another line format than asked";
            openFailure_.dispositivo = name_;
        }
        return;
    }
    baud_ = std::max<int32_t>(NewBaud, 1);
    bitsPorByte_ = 1 + NewDataBits + (NewParity == 'N' ? 0 : 1) + (NewStopBits == 2 ? 2 : 1);
}

void PuertoRfc2217::ComRTSOff() {
    lineaModem(Control::Rts, SERGENSIO_RTS_OFF);
}

void PuertoRfc2217::ComDTROn() {
    lineaModem(Control::Dtr, SERGENSIO_DTR_ON);
}

void PuertoRfc2217::ComDTROff() {
    lineaModem(Control::Dtr, SERGENSIO_DTR_OFF);
}

bool PuertoRfc2217::ComValid() {
    return c_ && result_ == scOk && !failed_ && !c_->caida;
}

void PuertoRfc2217::ComReset() {
    c_.reset();
    result_ = scError;
}

void PuertoRfc2217::ComBufClear(uint8_t BufDir) {
    if (!ComValid())
        return;
    if (BufDir == Dir_Inc) {
        // What has arrived is taken in and dropped; the server drops what it holds
        // from the device and has not sent yet.
        atender(Tiempo{0});
        c_->rx.clear();
        sergensio_flush(c_->sio, SERGENSIO_FLUSH_RCV_BUFFER);
    } else {
        sergensio_flush(c_->sio, SERGENSIO_FLUSH_XMIT_BUFFER);
    }
}

uint8_t PuertoRfc2217::RS_LineState() {
    return ComValid() && !c_->txBloqueado ? TX_READY : 0;
}

bool PuertoRfc2217::ComWrite(uint8_t SCh) {
    return ComWriteBlock(&SCh, 1) == 1;
}

int32_t PuertoRfc2217::ComWriteBlock(const uint8_t* data, int32_t n) {
    if (!ComValid() || n <= 0 || c_->txBloqueado)
        return 0;
    gensiods escritos = 0;
    if (gensio_write(c_->io, &escritos, data, static_cast<gensiods>(n), nullptr) != 0) {
        c_->caida = true;
        return 0;
    }
    if (escritos < static_cast<gensiods>(n)) {
        c_->txBloqueado = true;
        gensio_set_write_callback_enable(c_->io, true);
    }
    // The bytes reach the far end's line after the network and leave it at its rate.
    const Tiempo ahora = reloj().now();
    const auto enLinea = std::chrono::microseconds(static_cast<long long>(escritos) * bitsPorByte_ *
                                                   1000000LL / baud_);
    finLinea_ = std::max(finLinea_, ahora + MARGEN_RED) + enLinea;
    return static_cast<int32_t>(escritos);
}

bool PuertoRfc2217::ComRead(uint8_t& RCh) {
    if (!ComValid())
        return false;
    if (c_->rx.empty())
        atender(Tiempo{0});
    if (c_->rx.empty())
        return false;
    RCh = c_->rx.front();
    c_->rx.pop_front();
    return true;
}

bool PuertoRfc2217::ComWaitRx(Tiempo max) {
    if (!ComValid()) {
        reloj().sleepFor(max);
        return false;
    }
    // Only a byte or the end of the connection ends the wait early: a wake for
    // anything else (a late answer to a control) goes back to waiting, so that an
    // empty poll always means a full period of silence.
    const Tiempo fin = reloj().now() + max;
    while (c_->rx.empty() && !c_->caida) {
        const Tiempo ahora = reloj().now();
        if (ahora >= fin)
            break;
        gensio_time t = a_gensio(fin - ahora);
        gensio_os_funcs_wait(c_->o, c_->waiter, 1, &t);
    }
    return !c_->rx.empty();
}

bool PuertoRfc2217::ComWaitTxReady(Tiempo max) {
    if (!ComValid()) {
        reloj().sleepFor(max);
        return false;
    }
    const Tiempo fin = reloj().now() + max;
    while (c_->txBloqueado && !c_->caida) {
        const Tiempo ahora = reloj().now();
        if (ahora >= fin)
            break;
        gensio_time t = a_gensio(fin - ahora);
        gensio_os_funcs_wait(c_->o, c_->waiter, 1, &t);
    }
    return ComValid() && !c_->txBloqueado;
}

// The far end's line cannot be watched from here: after the library has taken every
// byte, the wait lasts until the bytes sent are estimated to have left the far end's
// line at its rate, plus the network's share.
bool PuertoRfc2217::ComDrain(Tiempo max) {
    if (!ComValid())
        return false;
    const Tiempo fin = reloj().now() + max;
    if (!ComWaitTxReady(max))
        return false;
    if (finLinea_ > fin)
        return false;
    if (finLinea_ > reloj().now())
        atender(finLinea_ - reloj().now());
    while (reloj().now() < finLinea_ && ComValid())
        atender(finLinea_ - reloj().now());
    return ComValid();
}

bool PuertoRfc2217::ComFailed() const {
    return failed_ || (c_ && c_->caida);
}

std::string PuertoRfc2217::ComOpenNote() const {
    return openNote_;
}
