#pragma once
// Serves a simulated device as a network serial server does: over TCP, through the
// Telnet Com Port Control Option (RFC 2217), optionally inside TLS. The protocol is
// the library's (gensio's telnet(rfc2217) accepter and its sergensio server
// events); this file only plays the serial adapter behind it.
//
// Unlike the pseudo-terminal companion, the device sits behind a line with modem
// lines: every line-format request changes the adapter's format (a byte crossing
// while the adapter and the device disagree arrives garbled, as on a wire), every
// DTR request reaches the device at the moment it is served, so that its loaders
// are entered by the real DTR sequences, and each request is confirmed to the
// client once it has taken effect. The levels and formats asked for are recorded
// with their times, for tests to compare with the sequences the loader runs.
//
// One client at a time. A connection that arrives while another is served waits a
// short while (the first one may be closing: a worker reopens its port right after
// closing it) and is closed if the first is still there. After a client leaves, the
// next connection is served.
//
// One thread (the one that calls run()) drives everything: the library's events,
// the device's scheduled work and its callbacks. stop() and dropClient() may be
// called from any thread, and from a signal handler.

#include "sim/linea_simulada.h"
#include "sim/registro_linea.h"
#include "sim/ritmo_linea.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct gensio;
struct gensio_accepter;
struct gensio_os_funcs;
struct selector_s;

class ServidorRfc2217 final : public UnitLink {
public:
    explicit ServidorRfc2217(SimDevice& device);
    ~ServidorRfc2217() override;
    ServidorRfc2217(const ServidorRfc2217&) = delete;
    ServidorRfc2217& operator=(const ServidorRfc2217&) = delete;

    // TLS around the connection, with this certificate and private key (PEM files).
    // Set before open().
    void setTls(std::string cert, std::string key);
    // Bytes take their line time in both directions, as through the pseudo-terminal
    // companion's pacing. Set before run().
    void setPacing(bool on) { pacing_ = on; }
    // Writes the wire's traffic to f as the pseudo-terminal companion's log does
    // (sim/registro_linea.h). nullptr (the default): no log. Set before run(); f stays
    // the caller's.
    void setWireLog(std::FILE* f) { wire_.fijar(f); }

    // Listens on addr:port (port 0: one the system picks). False with a reason in
    // error when the address is not usable or the library refuses.
    bool open(const std::string& addr, uint16_t port, std::string& error);
    // The port it listens on, once open.
    uint16_t port() const { return port_; }
    // The accepter's description, for a message ("telnet(rfc2217=true),tcp(...)").
    std::string description() const { return description_; }

    // Serves until stop() is called. Returns false when the library failed.
    bool run();
    // Both async-signal-safe. dropClient() closes the connection being served, as a
    // network that fails does; the server goes on listening.
    void stop();
    void dropClient();
    // Drops the connection served once `n` bytes in all have been read from clients
    // (counting from the server's start), once: a network failing at a known point
    // of a load. 0: never.
    void dropClientAt(unsigned long long n) { dropAt_.store(n); }
    // Bytes read from clients so far (they reach the device when their line time is
    // over, with pacing).
    unsigned long long bytesRead() const { return read_.load(); }

    // Connections served so far, and whether one is served now.
    int connectionsServed() const { return served_.load(); }
    bool clientConnected() const { return connected_.load(); }
    unsigned long long bytesFromHost() const { return fromHost_.load(); }
    unsigned long long bytesToHost() const { return toHost_.load(); }

    // What the clients asked for, as the device's line saw it (copies; any thread).
    std::vector<DtrRecord> dtrHistory() const;
    std::vector<FormatRecord> formatHistory() const;
    // The adapter's format now (the device's may differ).
    LineFormat hostFormat() const;

    // ---- UnitLink
    Tiempo now() const override;
    void sendToHost(const std::vector<uint8_t>& bytes, const LineFormat& fmt) override;
    void schedule(Tiempo at, std::function<void()> fn) override;
    bool hasModemLines() const override { return true; }

    struct Cliente; // one connection and its state (servidor_rfc2217.cpp)

private:
    static int alAceptar(gensio_accepter* acc, void* datos, int evento, void* info);
    static int alEvento(gensio* io, void* datos, int evento, int err, unsigned char* buf,
                        unsigned long* largo, const char* const* aux);
    static void alDespertar(int fd, void* datos);

    void nuevaConexion(gensio* io);
    void servir(Cliente* c);
    // Closes a connection (the library frees it when its close is done).
    void cerrar(Cliente* c);
    // The client served now is gone: a waiting connection, if any, is served.
    void clienteTerminado();
    // A serial request of the client's: applied to the line, then confirmed.
    int peticion(Cliente* c, int evento, int valor);

    void runDue(Tiempo t);
    void releaseDue(Tiempo t);
    void flushOut();
    void receive(uint8_t b, Tiempo t);
    Tiempo nextWake();
    void setHostFormat(const LineFormat& f, Tiempo t);

    SimDevice& device_;
    gensio_os_funcs* o_ = nullptr;
    selector_s* sel_ = nullptr;
    gensio_accepter* acc_ = nullptr;
    int wake_[2] = {-1, -1};
    bool vigilando_ = false; // the pipe is among the loop's descriptors
    uint16_t port_ = 0;
    std::string description_;
    std::string cert_, key_;
    bool pacing_ = false;

    // Touched only by the driving thread.
    Cliente* cliente_ = nullptr; // the connection served
    Cliente* espera_ = nullptr;  // one that arrived while it was served
    std::vector<Cliente*> cerrando_;
    unsigned long long conexiones_ = 0; // connections accepted, numbering them
    bool inEvent_ = false;
    Tiempo eventTime_{0};

    mutable std::mutex m_;
    AgendaLinea events_;
    std::vector<uint8_t> out_; // the device's bytes for the client, not yet taken
    struct OnWire {
        Tiempo end;
        uint8_t b;
        LineFormat fmt; // the unit's format when it sent it
    };
    std::deque<OnWire> onWire_; // paced bytes of the device still on the wire
    RitmoLinea unitWire_, hostWire_;
    RegistroLinea wire_; // touched by the serving thread only
    // Bumped by a purge of the adapter's transmit side: bytes of the client's still on
    // their way to the device are dropped.
    unsigned long long txGen_ = 0;
    LineFormat hostFmt_ = FORMAT_19200_8N1;
    bool dtr_ = true;
    bool rts_ = true;
    std::vector<DtrRecord> dtrRecords_;
    std::vector<FormatRecord> fmtRecords_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<int> served_{0};
    std::atomic<bool> connected_{false};
    std::atomic<unsigned long long> dropAt_{0};
    std::atomic<unsigned long long> read_{0};
    std::atomic<unsigned long long> fromHost_{0};
    std::atomic<unsigned long long> toHost_{0};
};
