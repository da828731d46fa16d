// Companion program: serves the simulated VTR-900 unit on a pseudo-terminal, so that
// the loader (or any serial program) can be run against it over a real tty, or as a
// network serial server (RFC 2217, optionally inside TLS), DTR and line formats
// included.
//
//   vtr900sim [--pace] [--latency MS] [--wire-log FILE] [arm|xa]
//   vtr900sim --rfc2217 [ADDR:]PORT [--tls-cert C --tls-key K] [--pace]
//             [--wire-log FILE] [arm|xa]
//
// Prints the terminal's path (or the server's address, as a port name the loader
// takes) on the first line of its output, then serves until it is interrupted
// (SIGINT, SIGTERM). The unit runs on the real clock; with --pace every byte takes
// its line time at the unit's current format, both ways.
#include "sim/pty_bridge.h"
#include "sim/servidor_rfc2217.h"
#include "sim/unidad_simulada.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#ifdef _WIN32
int main() {
    std::fputs("vtr900sim: pseudo-terminals are not available on this system\n", stderr);
    return 2;
}
#else

namespace {
PtyBridge* g_bridge = nullptr;
ServidorRfc2217* g_servidor = nullptr;

extern "C" void on_signal(int) {
    if (g_bridge)
        g_bridge->stop();
    if (g_servidor)
        g_servidor->stop();
}

void usage(FILE* f) {
    std::fputs("Usage: vtr900sim [--pace] [--latency MS] [--wire-log FILE] [arm|xa]\n"
               "       vtr900sim --rfc2217 [ADDR:]PORT [--tls-cert C --tls-key K] [--pace]\n"
               "                 [--wire-log FILE] [arm|xa]\n"
               "Serves a simulated VTR-900 unit (ARM controller by default, or XA) on a\n"
               "pseudo-terminal and prints the terminal's path. Point the loader at it:\n"
               "  vtr900prog --port <path> --file <firmware.hex>\n"
               "A pseudo-terminal has no DTR: the unit's loaders are entered by their\n"
               "traffic. Stop with Ctrl+C.\n"
               "  --rfc2217 [ADDR:]PORT  serve the unit as a network serial server\n"
               "          (RFC 2217) on ADDR (default 127.0.0.1) and PORT (0: any free\n"
               "          one) instead, and print its address as a port name:\n"
               "            vtr900prog --port rfc2217://127.0.0.1:PORT --file ...\n"
               "          Line formats and DTR reach the unit as through a real adapter,\n"
               "          so its loaders are entered by the DTR sequences. One client at\n"
               "          a time; after one leaves, the next is served\n"
               "  --tls-cert C --tls-key K  with --rfc2217: inside TLS, with this\n"
               "          certificate and private key (PEM files)\n"
               "  --pace  deliver every byte at its line time at the unit's current\n"
               "          format (start, data, parity and stop bits), both ways, as a\n"
               "          real line would; without it bytes pass as fast as the\n"
               "          terminal carries them\n"
               "  --latency MS  (pseudo-terminal only) model a USB adapter's latency\n"
               "          timer: the unit's bytes\n"
               "          are held until MS milliseconds after the first one held, or\n"
               "          until 62 are held (16 is the common default; 0, the default\n"
               "          here: a UART or low-latency mode)\n"
               "  --wire-log FILE  write the wire's traffic to FILE, one line per run\n"
               "          of bytes in one direction: H (from the program) or U (from\n"
               "          the unit), bytes, bits a character, baud, first byte handled\n"
               "          and over on the wire, last byte handled and over\n"
               "          (microseconds since the start), the first bytes in hex\n",
               f);
}

// The terminal is served by timed waits of a character time or less (87 us at
// 115200 8-E-1): the system's default slack on a timed wait (50 us) would deliver
// every reply that much after its line time. The slack is asked down to 1 us.
void ajustar_holgura_temporizador() {
#ifdef __linux__
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
}

// The --wire-log file, opened before the terminal is served; nullptr with a
// message when it cannot be.
std::FILE* abrir_registro_linea(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        std::fprintf(stderr, "vtr900sim: %s: %s\n", path, std::strerror(errno));
    return f;
}

// "[ADDR:]PORT" of --rfc2217: the address (an IPv6 one in brackets) defaults to the
// loopback interface; false when the text is not of that form.
bool leer_escucha(const std::string& texto, std::string& addr, uint16_t& port) {
    addr = "127.0.0.1";
    std::string puerto = texto;
    const auto dos_puntos = texto.rfind(':');
    if (dos_puntos != std::string::npos) {
        addr = texto.substr(0, dos_puntos);
        puerto = texto.substr(dos_puntos + 1);
        if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']')
            addr = addr.substr(1, addr.size() - 2);
        if (addr.empty())
            return false;
    }
    if (puerto.empty() || puerto.size() > 5 ||
        puerto.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long n = std::strtoul(puerto.c_str(), nullptr, 10);
    if (n > 65535)
        return false;
    port = static_cast<uint16_t>(n);
    return true;
}

void al_interrumpir() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int servir_rfc2217(SimUnit& unit, const std::string& addr, uint16_t port, bool pace,
                   const char* cert, const char* key, std::FILE* log) {
    ServidorRfc2217 servidor(unit);
    servidor.setPacing(pace);
    servidor.setWireLog(log);
    if (cert)
        servidor.setTls(cert, key);
    std::string error;
    if (!servidor.open(addr, port, error)) {
        std::fprintf(stderr, "vtr900sim: %s\n", error.c_str());
        return 1;
    }
    g_servidor = &servidor;
    al_interrumpir();
    ajustar_holgura_temporizador();
    const bool v6 = addr.find(':') != std::string::npos;
    std::printf("%s%s%s%s:%u\n", cert ? "rfc2217+tls://" : "rfc2217://", v6 ? "[" : "",
                addr.c_str(), v6 ? "]" : "", static_cast<unsigned>(servidor.port()));
    std::fflush(stdout);
    const bool ok = servidor.run();
    g_servidor = nullptr;
    std::fprintf(stderr, "vtr900sim: %d connections, %llu bytes received, %llu sent\n",
                 servidor.connectionsServed(), servidor.bytesFromHost(), servidor.bytesToHost());
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    std::string kind = "arm";
    bool pace = false;
    long latency = 0;
    bool kindGiven = false;
    const char* wireLog = nullptr;
    const char* escucha = nullptr;
    const char* cert = nullptr;
    const char* key = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(a, "--pace")) {
            pace = true;
        } else if (!std::strcmp(a, "--latency") && i + 1 < argc) {
            char* end = nullptr;
            latency = std::strtol(argv[++i], &end, 10);
            if (*end || latency < 0 || latency > 1000) {
                usage(stderr);
                return 2;
            }
        } else if (!std::strcmp(a, "--wire-log") && i + 1 < argc) {
            wireLog = argv[++i];
        } else if (!std::strcmp(a, "--rfc2217") && i + 1 < argc) {
            escucha = argv[++i];
        } else if (!std::strcmp(a, "--tls-cert") && i + 1 < argc) {
            cert = argv[++i];
        } else if (!std::strcmp(a, "--tls-key") && i + 1 < argc) {
            key = argv[++i];
        } else if (a[0] != '-' && !kindGiven) {
            kind = a;
            kindGiven = true;
        } else {
            usage(stderr);
            return 2;
        }
    }
    std::string addr;
    uint16_t port = 0;
    if (escucha && !leer_escucha(escucha, addr, port)) {
        std::fprintf(stderr, "vtr900sim: --rfc2217 takes [ADDR:]PORT, not '%s'\n", escucha);
        return 2;
    }
    if (!escucha && (cert || key)) {
        std::fputs("vtr900sim: --tls-cert and --tls-key go with --rfc2217\n", stderr);
        return 2;
    }
    if (!cert != !key) {
        std::fputs("vtr900sim: TLS needs both --tls-cert and --tls-key\n", stderr);
        return 2;
    }
    if (escucha && latency != 0) {
        std::fputs("vtr900sim: --latency is for the pseudo-terminal\n", stderr);
        return 2;
    }
    auto unit = crear_unidad_simulada(kind);
    if (!unit) {
        std::fprintf(stderr, "vtr900sim: unknown controller '%s' (arm or xa)\n", kind.c_str());
        return 2;
    }
    // It serves load after load: what the unit received is not kept beyond the
    // newest entry of each record, or its memory would grow with every load.
    unit->setKeepHistory(false);
    std::FILE* log = wireLog ? abrir_registro_linea(wireLog) : nullptr;
    if (wireLog && !log)
        return 1;
    if (escucha) {
        const int rc = servir_rfc2217(*unit, addr, port, pace, cert, key, log);
        if (log)
            std::fclose(log);
        return rc;
    }
    PtyBridge bridge(*unit);
    bridge.setPacing(pace);
    bridge.setLatencyTimer(ms(latency));
    bridge.setWireLog(log);
    std::string error;
    if (!bridge.open(error)) {
        std::fprintf(stderr, "vtr900sim: %s\n", error.c_str());
        return 1;
    }
    g_bridge = &bridge;
    al_interrumpir();

    ajustar_holgura_temporizador();
    std::printf("%s\n", bridge.slavePath().c_str());
    std::fflush(stdout);
    const bool ok = bridge.run();
    g_bridge = nullptr;
    if (log)
        std::fclose(log);
    std::fprintf(stderr, "vtr900sim: %llu bytes received, %llu sent\n", bridge.bytesFromHost(),
                 bridge.bytesToHost());
    return ok ? 0 : 1;
}

#endif
