#include "sim/servidor_rfc2217.h"

#ifndef _WIN32

#include "comms/tiempo_gensio.h"

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// A connection arriving while another is served waits this long for the first to
// go: a client that reopens its port closes the old connection just before, and
// the two may be seen in either order.
constexpr Tiempo ESPERA_SEGUNDA_CONEXION = ms(500);
// The longest wait of the loop with nothing due: it only bounds a stop that was
// missed, every event of the library or of the unit wakes it before.
constexpr Tiempo ESPERA_MAXIMA = ms(1000);
// Closing the connections and the listener when serving ends.
constexpr Tiempo LIMITE_CIERRE = ms(2000);
constexpr const char FIRMA[] = "vtr900sim simulated unit";

// What the library names a parity and the line's letter for it.
constexpr char PARIDADES[] = {'N', 'O', 'E', 'M', 'S'}; // codes 1..5

unsigned int codigo_paridad(char p) {
    for (unsigned int i = 0; i < sizeof PARIDADES; ++i)
        if (PARIDADES[i] == p)
            return i + 1;
    return SERGENSIO_PARITY_NONE;
}

// A file name goes into the accepter's description between double quotes.
bool nombre_citable(const std::string& s) {
    return !s.empty() && s.find_first_of("\"\\") == std::string::npos;
}

bool direccion_valida(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '.' || ch == '-' || ch == ':' || ch == '_';
    });
}

// With gensio 2.6, freeing an event loop on one thread and making a new one on
// another crashes inside the library at the next connection. A server's loop (its
// selector and the library's functions over it) is kept for the life of the process
// when the server goes, and handed to the next server instead.
struct Bucle {
    selector_s* sel = nullptr;
    gensio_os_funcs* o = nullptr;
};

class ReservaBucles {
public:
    Bucle tomar() {
        {
            std::lock_guard<std::mutex> l(m_);
            if (!libres_.empty()) {
                const Bucle b = libres_.back();
                libres_.pop_back();
                return b;
            }
        }
        Bucle b;
        if (sel_alloc_selector_nothread(&b.sel) != 0)
            return {};
        if (gensio_unix_funcs_alloc(b.sel, 0, &b.o) != 0) {
            sel_free_selector(b.sel);
            return {};
        }
        return b;
    }
    void devolver(Bucle b) {
        std::lock_guard<std::mutex> l(m_);
        libres_.push_back(b);
    }

private:
    std::mutex m_;
    std::vector<Bucle> libres_;
};

ReservaBucles& reserva_bucles() {
    static ReservaBucles* r = new ReservaBucles; // never destroyed: see above
    return *r;
}

} // namespace

struct ServidorRfc2217::Cliente {
    ServidorRfc2217* s;
    gensio* io;
    unsigned long long id;
    bool cerrando = false;
};

ServidorRfc2217::ServidorRfc2217(SimDevice& device) : device_(device) {}

ServidorRfc2217::~ServidorRfc2217() {
    // run() closes what it served; what is left here was never served.
    if (acc_)
        gensio_acc_free(acc_);
    if (sel_ && wake_[0] >= 0 && vigilando_)
        sel_clear_fd_handlers_norpt(sel_, wake_[0]);
    if (o_)
        reserva_bucles().devolver({sel_, o_});
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

void ServidorRfc2217::setTls(std::string cert, std::string key) {
    cert_ = std::move(cert);
    key_ = std::move(key);
}

bool ServidorRfc2217::open(const std::string& addr, uint16_t port, std::string& error) {
    if (!direccion_valida(addr)) {
        error = "not a valid address to listen on: '" + addr + "'";
        return false;
    }
    if (!cert_.empty() || !key_.empty()) {
        for (const std::string* f : {&cert_, &key_}) {
            if (!nombre_citable(*f)) {
                error = "a certificate and a key file are both needed, named without quotes "
                        "or backslashes";
                return false;
            }
            if (::access(f->c_str(), R_OK) != 0) {
                error = *f + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    // A write to a connection its client has just closed must fail, not end the
    // program the server runs in.
    static std::once_flag sin_sigpipe;
    std::call_once(sin_sigpipe, [] {
        struct sigaction actual {};
        if (::sigaction(SIGPIPE, nullptr, &actual) == 0 && actual.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
    if (::pipe(wake_) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (int fd : wake_)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // An event loop of the server's own, driven only by the thread that runs it; a
    // stop from elsewhere wakes it through the pipe.
    const Bucle b = reserva_bucles().tomar();
    sel_ = b.sel;
    o_ = b.o;
    if (!o_) {
        error = "gensio: cannot set up an event loop";
        return false;
    }
    if (sel_set_fd_handlers(sel_, wake_[0], this, &ServidorRfc2217::alDespertar, nullptr, nullptr,
                            nullptr) != 0) {
        error = "gensio: cannot watch the wake-up pipe";
        return false;
    }
    vigilando_ = true;
    sel_set_fd_read_handler(sel_, wake_[0], SEL_FD_HANDLER_ENABLED);

    // Telnet with the Com Port Control option on, optionally inside TLS, over TCP
    // without Nagle's delay: single acknowledgement bytes leave at once.
    const bool tls = !cert_.empty();
    description_ = "telnet(rfc2217=true)," +
                   (tls ? "ssl(key=\"" + key_ + "\",cert=\"" + cert_ + "\")," : std::string()) +
                   "tcp(nodelay)," + addr + "," + std::to_string(port);
    int err =
        str_to_gensio_accepter(description_.c_str(), o_, &ServidorRfc2217::alAceptar, this, &acc_);
    if (err == 0)
        err = gensio_acc_startup(acc_);
    if (err != 0) {
        error =
            "cannot listen on " + addr + ":" + std::to_string(port) + ": " + gensio_err_to_str(err);
        return false;
    }
    char valor[16] = "0";
    gensiods largo = sizeof valor;
    if (gensio_acc_control(acc_, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                           GENSIO_ACC_CONTROL_LPORT, valor, &largo) == 0)
        port_ = static_cast<uint16_t>(std::strtoul(valor, nullptr, 10));
    if (port_ == 0)
        port_ = port;
    gensio_acc_set_accept_callback_enable(acc_, true);
    wire_.empezar(reloj().now());
    device_.attach(this);
    device_.onOpen(reloj().now());
    return true;
}

void ServidorRfc2217::stop() {
    stop_.store(true);
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    }
}

void ServidorRfc2217::dropClient() {
    drop_.store(true);
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    }
}

void ServidorRfc2217::alDespertar(int fd, void*) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

std::vector<DtrRecord> ServidorRfc2217::dtrHistory() const {
    std::lock_guard<std::mutex> lock(m_);
    return dtrRecords_;
}

std::vector<FormatRecord> ServidorRfc2217::formatHistory() const {
    std::lock_guard<std::mutex> lock(m_);
    return fmtRecords_;
}

LineFormat ServidorRfc2217::hostFormat() const {
    std::lock_guard<std::mutex> lock(m_);
    return hostFmt_;
}

Tiempo ServidorRfc2217::now() const {
    // Inside the device's own work the clock reads the instant the work was due, so
    // that what it schedules from there keeps its intended spacing.
    return inEvent_ ? eventTime_ : reloj().now();
}

void ServidorRfc2217::schedule(Tiempo at, std::function<void()> fn) {
    events_.programar(at, std::move(fn));
}

// ---- the connections

int ServidorRfc2217::alAceptar(gensio_accepter*, void* datos, int evento, void* info) {
    auto* s = static_cast<ServidorRfc2217*>(datos);
    if (evento == GENSIO_ACC_EVENT_NEW_CONNECTION) {
        s->nuevaConexion(static_cast<gensio*>(info));
        return 0;
    }
    if (evento == GENSIO_ACC_EVENT_LOG)
        return 0; // a failed handshake of a client's: the client sees it
    return GE_NOTSUP;
}

void ServidorRfc2217::nuevaConexion(gensio* io) {
    auto* c = new Cliente{this, io, ++conexiones_};
    gensio_set_callback(io, &ServidorRfc2217::alEvento, c);
    if (stop_.load()) {
        cerrar(c);
    } else if (!cliente_) {
        servir(c);
    } else if (!espera_) {
        // Unread until it is served: its requests wait in the network's buffers.
        espera_ = c;
        const unsigned long long id = c->id;
        schedule(reloj().now() + ESPERA_SEGUNDA_CONEXION, [this, id] {
            if (espera_ && espera_->id == id) { // the first one is still served
                Cliente* w = espera_;
                espera_ = nullptr;
                cerrar(w);
            }
        });
    } else {
        cerrar(c);
    }
}

void ServidorRfc2217::servir(Cliente* c) {
    cliente_ = c;
    ++served_;
    connected_.store(true);
    out_.clear();
    onWire_.clear();
    gensio_set_read_callback_enable(c->io, true);
}

void ServidorRfc2217::cerrar(Cliente* c) {
    if (c->cerrando)
        return;
    c->cerrando = true;
    gensio_set_read_callback_enable(c->io, false);
    gensio_set_write_callback_enable(c->io, false);
    cerrando_.push_back(c);
    const int err = gensio_close(
        c->io,
        [](gensio* io, void* datos) {
            auto* cl = static_cast<Cliente*>(datos);
            auto& lista = cl->s->cerrando_;
            lista.erase(std::remove(lista.begin(), lista.end(), cl), lista.end());
            gensio_free(io);
            delete cl;
        },
        c);
    if (err != 0) { // already closed by the far end's going
        cerrando_.erase(std::remove(cerrando_.begin(), cerrando_.end(), c), cerrando_.end());
        gensio_free(c->io);
        delete c;
    }
}

void ServidorRfc2217::clienteTerminado() {
    if (cliente_) {
        cerrar(cliente_);
        cliente_ = nullptr;
    }
    connected_.store(false);
    // What the device sent and no client took is lost, as with a server whose
    // client has gone.
    out_.clear();
    onWire_.clear();
    if (espera_ && !stop_.load()) {
        Cliente* c = espera_;
        espera_ = nullptr;
        servir(c);
    }
}

int ServidorRfc2217::alEvento(gensio*, void* datos, int evento, int err, unsigned char* buf,
                              gensiods* largo, const char* const*) {
    auto* c = static_cast<Cliente*>(datos);
    ServidorRfc2217* s = c->s;
    if (c->cerrando)
        return evento == GENSIO_EVENT_READ || evento == GENSIO_EVENT_WRITE_READY ? 0 : GE_NOTSUP;
    switch (evento) {
    case GENSIO_EVENT_READ:
        if (err) { // the client left, or the network dropped it
            if (c == s->cliente_) {
                s->clienteTerminado();
            } else {
                if (c == s->espera_)
                    s->espera_ = nullptr;
                s->cerrar(c);
            }
            return 0;
        }
        if (c == s->cliente_ && buf && largo) {
            const Tiempo t = reloj().now();
            for (gensiods i = 0; i < *largo; ++i)
                s->receive(buf[i], t);
            const unsigned long long leidos = s->read_ += *largo;
            unsigned long long corte = s->dropAt_.load();
            if (corte != 0 && leidos >= corte && s->dropAt_.compare_exchange_strong(corte, 0))
                s->clienteTerminado();
        }
        return 0;
    case GENSIO_EVENT_WRITE_READY:
        s->flushOut();
        return 0;
    case GENSIO_EVENT_SER_BAUD:
    case GENSIO_EVENT_SER_DATASIZE:
    case GENSIO_EVENT_SER_PARITY:
    case GENSIO_EVENT_SER_STOPBITS:
    case GENSIO_EVENT_SER_FLOWCONTROL:
    case GENSIO_EVENT_SER_IFLOWCONTROL:
    case GENSIO_EVENT_SER_SBREAK:
    case GENSIO_EVENT_SER_DTR:
    case GENSIO_EVENT_SER_RTS:
    case GENSIO_EVENT_SER_FLUSH: {
        int valor = 0;
        if (buf && largo && *largo >= sizeof valor)
            std::memcpy(&valor, buf, sizeof valor);
        return c == s->cliente_ ? s->peticion(c, evento, valor) : 0;
    }
    case GENSIO_EVENT_SER_SIGNATURE:
        sergensio_signature(gensio_to_sergensio(c->io), FIRMA, sizeof FIRMA - 1, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_MODEMSTATE:
    case GENSIO_EVENT_SER_LINESTATE:
    case GENSIO_EVENT_SER_FLOW_STATE:
    case GENSIO_EVENT_SER_SYNC:
        return 0; // nothing to report back: the unit has no status lines
    default:
        return GE_NOTSUP;
    }
}

// Each request takes effect on the line, then the client is told the value now in
// force (a request of 0 only asks for it). Work of the device's due before the
// request runs first, as it would on a wire.
int ServidorRfc2217::peticion(Cliente* c, int evento, int valor) {
    sergensio* sio = gensio_to_sergensio(c->io);
    const Tiempo t = reloj().now();
    runDue(t);
    LineFormat f = hostFormat();
    switch (evento) {
    case GENSIO_EVENT_SER_BAUD:
        if (valor > 0)
            f.baud = valor;
        setHostFormat(f, t);
        sergensio_baud(sio, static_cast<unsigned int>(f.baud), nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_DATASIZE:
        if (valor >= 5 && valor <= 8)
            f.dataBits = static_cast<uint8_t>(valor);
        setHostFormat(f, t);
        sergensio_datasize(sio, f.dataBits, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_PARITY:
        if (valor >= 1 && valor <= static_cast<int>(sizeof PARIDADES))
            f.parity = PARIDADES[valor - 1];
        setHostFormat(f, t);
        sergensio_parity(sio, codigo_paridad(f.parity), nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_STOPBITS:
        if (valor == 1 || valor == 2)
            f.stopBits = static_cast<uint8_t>(valor);
        setHostFormat(f, t);
        sergensio_stopbits(sio, f.stopBits, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_DTR:
        if (valor == SERGENSIO_DTR_ON || valor == SERGENSIO_DTR_OFF) {
            const bool asserted = valor == SERGENSIO_DTR_ON;
            {
                std::lock_guard<std::mutex> lock(m_);
                dtr_ = asserted;
                dtrRecords_.push_back({t, asserted});
            }
            inEvent_ = true;
            eventTime_ = t;
            device_.onDtr(asserted, t);
            inEvent_ = false;
        }
        sergensio_dtr(sio, dtr_ ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_RTS:
        if (valor == SERGENSIO_RTS_ON || valor == SERGENSIO_RTS_OFF)
            rts_ = valor == SERGENSIO_RTS_ON;
        sergensio_rts(sio, rts_ ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_FLOWCONTROL: // the unit's line has no flow control
        sergensio_flowcontrol(sio, SERGENSIO_FLOWCONTROL_NONE, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_IFLOWCONTROL:
        sergensio_iflowcontrol(sio, valor > 0 ? static_cast<unsigned int>(valor) : 0u, nullptr,
                               nullptr);
        return 0;
    case GENSIO_EVENT_SER_SBREAK:
        sergensio_sbreak(sio, SERGENSIO_BREAK_OFF, nullptr, nullptr);
        return 0;
    case GENSIO_EVENT_SER_FLUSH:
        // The adapter's receive side holds the device's bytes not yet sent to the
        // client; its transmit side the client's bytes not yet on the device's line.
        if (valor == SERGENSIO_FLUSH_RCV_BUFFER || valor == SERGENSIO_FLUSH_RCV_XMIT_BUFFERS) {
            out_.clear();
            onWire_.clear();
        }
        if (valor == SERGENSIO_FLUSH_XMIT_BUFFER || valor == SERGENSIO_FLUSH_RCV_XMIT_BUFFERS)
            ++txGen_;
        sergensio_flush(sio, static_cast<unsigned int>(valor));
        return 0;
    default:
        return GE_NOTSUP;
    }
}

void ServidorRfc2217::setHostFormat(const LineFormat& f, Tiempo t) {
    std::lock_guard<std::mutex> lock(m_);
    if (f == hostFmt_)
        return;
    hostFmt_ = f;
    fmtRecords_.push_back({t, f});
}

// ---- bytes both ways

void ServidorRfc2217::sendToHost(const std::vector<uint8_t>& bytes, const LineFormat& fmt) {
    if (!cliente_)
        return; // nobody to send to: lost, as on a server without a client
    if (pacing_) {
        for (uint8_t b : bytes)
            onWire_.push_back({unitWire_.next(now(), fmt), fmt == hostFmt_ ? b : garble(b), fmt});
        return; // run() passes them on as they arrive
    }
    const bool mismo = fmt == hostFormat();
    for (uint8_t b : bytes) {
        out_.push_back(mismo ? b : garble(b));
        wire_.byte(false, b, now(), now(), fmt);
    }
    flushOut();
}

void ServidorRfc2217::releaseDue(Tiempo t) {
    bool any = false;
    while (!onWire_.empty() && onWire_.front().end <= t) {
        const OnWire& w = onWire_.front();
        out_.push_back(w.b);
        wire_.byte(false, w.b, t, w.end, w.fmt);
        onWire_.pop_front();
        any = true;
    }
    if (any)
        flushOut();
}

void ServidorRfc2217::flushOut() {
    if (!cliente_ || cliente_->cerrando) {
        out_.clear();
        return;
    }
    if (out_.empty())
        return;
    gensiods n = 0;
    if (gensio_write(cliente_->io, &n, out_.data(), out_.size(), nullptr) != 0) {
        clienteTerminado();
        return;
    }
    toHost_ += n;
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(n));
    // What the connection did not take goes when it can take more.
    gensio_set_write_callback_enable(cliente_->io, !out_.empty());
}

void ServidorRfc2217::receive(uint8_t b, Tiempo t) {
    const LineFormat fmt = hostFormat();
    if (!pacing_) {
        runDue(t);
        ++fromHost_;
        wire_.byte(true, b, t, t, fmt);
        const bool garbled = fmt != device_.format();
        inEvent_ = true;
        eventTime_ = t;
        device_.onByte(garbled ? garble(b) : b, garbled, t);
        inEvent_ = false;
        return;
    }
    // The byte leaves the adapter behind the ones before it, at the adapter's format,
    // and reaches the device one character time later.
    const Tiempo arrival = hostWire_.next(t, fmt);
    wire_.byte(true, b, t, arrival, fmt);
    const unsigned long long gen = txGen_;
    schedule(arrival, [this, b, fmt, gen, arrival] {
        if (gen != txGen_)
            return; // purged on the way
        ++fromHost_;
        const bool garbled = fmt != device_.format();
        device_.onByte(garbled ? garble(b) : b, garbled, arrival);
    });
}

void ServidorRfc2217::runDue(Tiempo t) {
    for (;;) {
        Tiempo when{0};
        std::function<void()> fn;
        if (!events_.tomarVencido(t, when, fn))
            return;
        inEvent_ = true;
        eventTime_ = when;
        fn();
        inEvent_ = false;
    }
}

Tiempo ServidorRfc2217::nextWake() {
    Tiempo next = events_.siguiente();
    if (!onWire_.empty())
        next = std::min(next, onWire_.front().end);
    return next;
}

bool ServidorRfc2217::run() {
    if (!o_ || !acc_)
        return false;
    while (!stop_.load()) {
        if (drop_.exchange(false) && cliente_)
            clienteTerminado();
        const Tiempo ahora = reloj().now();
        runDue(ahora);
        releaseDue(ahora);
        flushOut();
        const Tiempo next = nextWake();
        gensio_time espera = a_gensio(
            next == Tiempo::max() ? ESPERA_MAXIMA : std::min(ESPERA_MAXIMA, next - reloj().now()));
        const int err = gensio_os_funcs_service(o_, &espera);
        if (err != 0 && err != GE_TIMEDOUT && err != GE_INTERRUPTED)
            return false;
    }
    // Serving ends: the connections are closed and the listener shut, here on the
    // thread that drove them.
    if (espera_) {
        cerrar(espera_);
        espera_ = nullptr;
    }
    clienteTerminado();
    bool apagado = false;
    if (gensio_acc_shutdown(
            acc_, [](gensio_accepter*, void* datos) { *static_cast<bool*>(datos) = true; },
            &apagado) != 0)
        apagado = true;
    const Tiempo fin = reloj().now() + LIMITE_CIERRE;
    while ((!apagado || !cerrando_.empty()) && reloj().now() < fin) {
        gensio_time t = a_gensio(fin - reloj().now());
        gensio_os_funcs_service(o_, &t);
    }
    wire_.cerrar();
    return true;
}

#endif
