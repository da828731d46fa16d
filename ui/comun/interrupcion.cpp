#include "ui/comun/interrupcion.h"

#include "common/global.h"
#include "common/textos.h"
#include "comms/motivo_apertura.h"
#include "loader/tmgrupo_superv.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// ---- Ctrl+C, a terminate request, a hang-up

std::atomic<bool> g_interrumpido{false};
// The signal that asked for the stop in progress (0: none, or asked from a thread).
std::atomic<int> g_senal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
// The workers of the run in progress, one per unit, each published once it
// exists, so that a request to stop reaches every load without waiting for the
// main thread's next look.
std::array<std::atomic<Tmgrupo_superv*>, RANURAS_PUERTO> g_trabajadores{};
// Held while a stop request goes through the workers, and while a unit withdraws its
// worker before releasing it: one unit's thread may ask every load to stop while
// another unit's worker is being released.
std::mutex g_trabajadores_m;
// The lock files of each port the run holds (the serial library's, and the one
// keyed by the device's number), for a second Ctrl+C that ends the process without
// the normal release. Written before its flag is raised, read in the handler; an
// empty one is not there.
char g_ruta_bloqueo[RANURAS_PUERTO][2][512];
std::array<std::atomic<bool>, RANURAS_PUERTO> g_hay_bloqueo{};
// Where the first signal is told to an event loop (-1: nowhere).
std::atomic<int> g_aviso{-1};
// What the handler says, in every language, written when it is installed: the handler
// may not build a text, only pick the one of the language in force.
struct AvisoSenal {
    char texto[256];
    size_t largo;
};
AvisoSenal g_parada[NUM_IDIOMAS];
AvisoSenal g_fin[NUM_IDIOMAS];

void preparar(AvisoSenal& a, Texto clave, int idioma) {
    const std::string t = std::string("\nvtr900prog: ") + texto(clave, idioma) + "\n";
    a.largo = std::min(t.size(), sizeof a.texto);
    std::memcpy(a.texto, t.data(), a.largo);
}

#ifndef _WIN32
void decir(const AvisoSenal (&avisos)[NUM_IDIOMAS]) {
    int idioma = idioma_actual_texto.load();
    if (idioma < 0 || idioma >= NUM_IDIOMAS)
        idioma = 0;
    const AvisoSenal& a = avisos[idioma];
    (void)!::write(2, a.texto, a.largo);
}
#endif

extern "C" void manejar_interrupcion(int senal) {
    // The thread the signal interrupted may be about to read errno.
    const int errno_interrumpido = errno;
    int ninguna = 0;
    g_senal.compare_exchange_strong(ninguna, senal); // the first signal names the stop
    if (!g_interrumpido.exchange(true)) {
#ifndef _WIN32
        // Said at once, so that whoever pressed it knows it was taken. Without a
        // reader (a terminal gone, a closed pipe) the write fails and nothing more.
        decir(g_parada);
        if (const int fd = g_aviso.load(); fd >= 0) {
            const char numero = static_cast<char>(senal);
            (void)!::write(fd, &numero, 1);
        }
#endif
        errno = errno_interrumpido;
        return;
    }
#ifdef SIGHUP
    // A hang-up is told more than once when a terminal goes (by the shell to its jobs,
    // by the system when the session ends): it never asks for more than the safe stop
    // already under way.
    if (senal == SIGHUP) {
        errno = errno_interrumpido;
        return;
    }
#endif
#ifndef _WIN32
    for (size_t i = 0; i < g_hay_bloqueo.size(); ++i)
        if (g_hay_bloqueo[i].load())
            for (const char* ruta : g_ruta_bloqueo[i])
                if (ruta[0] != '\0')
                    ::unlink(ruta);
    decir(g_fin);
    ::_exit(128 + senal);
#else
    std::_Exit(128 + senal);
#endif
}

} // namespace

namespace interrupcion {

void reiniciar_interrupcion() {
    g_interrumpido.store(false);
    g_senal.store(0);
}

bool interrumpido() {
    return g_interrumpido.load();
}

int salida_interrumpida() {
    const int senal = g_senal.load();
    return 128 + (senal > 0 ? senal : SIGINT);
}

void publicar_trabajador(int indice, Tmgrupo_superv* g) {
    g_trabajadores[static_cast<size_t>(indice)].store(g);
}

Tmgrupo_superv* trabajador_publicado(int indice) {
    return g_trabajadores[static_cast<size_t>(indice)].load();
}

void retirar_trabajador(int indice) {
    std::lock_guard<std::mutex> lock(g_trabajadores_m);
    g_trabajadores[static_cast<size_t>(indice)].store(nullptr);
}

void recordar_bloqueo(int indice, const std::string& dispositivo) {
    const auto i = static_cast<size_t>(indice);
    g_hay_bloqueo[i].store(false);
    const std::array<std::string, 2> rutas = {ruta_bloqueo_puerto(dispositivo),
                                              ruta_bloqueo_numero(dispositivo)};
    bool alguna = false;
    for (size_t k = 0; k < rutas.size(); ++k) {
        const std::string& ruta = rutas[k];
        const bool cabe = !ruta.empty() && ruta.size() < sizeof g_ruta_bloqueo[i][k];
        std::memcpy(g_ruta_bloqueo[i][k], cabe ? ruta.c_str() : "", cabe ? ruta.size() + 1 : 1);
        alguna = alguna || cabe;
    }
    g_hay_bloqueo[i].store(alguna);
}

void olvidar_bloqueo(int indice) {
    g_hay_bloqueo[static_cast<size_t>(indice)].store(false);
}

void avisar_en(int descriptor) {
    g_aviso.store(descriptor);
}

} // namespace interrupcion

void interrumpir_headless() {
    g_interrumpido.store(true);
    std::lock_guard<std::mutex> lock(g_trabajadores_m);
    for (const auto& t : g_trabajadores)
        if (Tmgrupo_superv* g = t.load())
            g->cancelar();
}

void instalar_manejador_interrupcion() {
    for (int i = 0; i < NUM_IDIOMAS; ++i) {
        preparar(g_parada[i], Texto::SenalParando, i);
        preparar(g_fin[i], Texto::SenalFin, i);
    }
#ifndef _WIN32
    struct sigaction sa {};
    sa.sa_handler = manejar_interrupcion;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The terminal or the ssh session gone: the load stops as for Ctrl+C.
    sigaction(SIGHUP, &sa, nullptr);
    // A reader that went away (`| head`) must not end a load half-way: writes to it
    // fail instead, and the output streams drop what they cannot write.
    std::signal(SIGPIPE, SIG_IGN);
#else
    std::signal(SIGINT, manejar_interrupcion);
#endif
}
