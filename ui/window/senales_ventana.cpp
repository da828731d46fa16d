#include "ui/window/senales_ventana.h"

#include "common/global.h"
#include "common/textos.h"
#include "comms/motivo_apertura.h"
#include "comms/tint_enlace.h"
#include "loader/eventos_carga.h"
#include "loader/sesion_puerto.h"
#include "ui/comun/interrupcion.h"
#include "ui/window/fprincipal.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
constexpr int SENALES[] = {SIGINT, SIGTERM, SIGHUP};
// What the three signals did before the window took them, given back when it goes
// (a test makes and releases several windows in one process).
struct sigaction g_antes[std::size(SENALES)];
#endif

} // namespace

SenalesVentana::SenalesVentana(TPagesDlg_principal& ventana) : ventana_(ventana) {
    interrupcion::reiniciar_interrupcion();
#ifndef _WIN32
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, par_) == 0) {
        aviso_ = new QSocketNotifier(static_cast<qintptr>(par_[0]), QSocketNotifier::Read, this);
        connect(aviso_, &QSocketNotifier::activated, this, &SenalesVentana::leerSenal);
        interrupcion::avisar_en(par_[1]);
    } else {
        // Without the pair the first signal is not heard: the second one still ends
        // the process, lock files removed.
        std::perror("vtr900prog: socketpair");
    }
    for (size_t i = 0; i < std::size(SENALES); ++i)
        ::sigaction(SENALES[i], nullptr, &g_antes[i]);
#endif
    instalar_manejador_interrupcion();
}

SenalesVentana::~SenalesVentana() {
#ifndef _WIN32
    for (size_t i = 0; i < std::size(SENALES); ++i)
        ::sigaction(SENALES[i], &g_antes[i], nullptr);
    interrupcion::avisar_en(-1);
    delete aviso_;
    for (int fd : par_)
        if (fd >= 0)
            ::close(fd);
#endif
    interrupcion::reiniciar_interrupcion();
}

int SenalesVentana::salida(int bucle) const {
    return interrupcion::interrumpido() ? interrupcion::salida_interrumpida() : bucle;
}

void SenalesVentana::leerSenal() {
#ifndef _WIN32
    char numero = 0;
    while (::read(par_[0], &numero, 1) == 1) {
    }
#endif
    cargando_ = ventana_.cargaEnCurso();
    ventana_.cerrarSinPreguntar();
    // Said where a logout's or a service's messages are kept: the load that was
    // running was stopped, and the unit reset, before the window went.
    const auto& r = ventana_.ultimoResultado();
    if (cargando_ && r && r->motivo && r->motivo->id == id_motivo(Texto::MotivoInterrumpido)) {
        const std::string linea =
            texto(Texto::Interrumpido, idioma_actual_texto.load(), {id_fase(r->motivo->fase)});
        std::fprintf(stderr, "%s\n", linea.c_str());
        std::fflush(stderr);
    }
}

// ---- the bound on a close

VigiaCierre::VigiaCierre(const std::vector<SesionPuerto*>& sesiones)
    : limite_(reloj().now() + std::chrono::duration_cast<Tiempo>(LIMITE)) {
    int ranura = 0;
    for (SesionPuerto* s : sesiones) {
        const Tinterface_enlace* l = s->enlace();
        if (!l || !l->abierto() || ranura >= RANURAS_PUERTO)
            continue;
        interrupcion::recordar_bloqueo(ranura, s->nombre());
        ranuras_.push_back(ranura++);
        bloqueos_.push_back(ruta_bloqueo_puerto(s->nombre()));
        bloqueos_.push_back(ruta_bloqueo_numero(s->nombre()));
    }
    // Looked at while the window serves its events during the release.
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] { comprobar(); });
    timer_.start();
}

VigiaCierre::~VigiaCierre() {
    for (int r : ranuras_)
        interrupcion::olvidar_bloqueo(r);
}

void VigiaCierre::comprobar() {
    if (reloj().now() < limite_)
        return;
#ifndef _WIN32
    for (const std::string& b : bloqueos_)
        if (!b.empty())
            ::unlink(b.c_str());
#endif
    std::fprintf(stderr,
                 "vtr900prog: the load did not stop within %lld s; its port's lock file was "
                 "removed and the program ends\n",
                 static_cast<long long>(LIMITE.count()));
    std::fflush(stderr);
    std::_Exit(interrupcion::interrumpido() ? interrupcion::salida_interrumpida() : 1);
}
