/*
 * Resolves a host name to its numeric addresses with a bounded wait. consultar does the blocking
 * getaddrinfo call and turns its list into unique printable addresses. resolver_nombre runs
 * consultar on a detached thread and waits on a condition variable until the result arrives or the
 * bound passes. The shared Consulta keeps the result's slot alive for whichever side finishes
 * last.
 */
#include "comms/resolucion_nombres.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {

// What the lookup's thread hands back; shared, so that a caller that stopped
// waiting leaves it to the thread alone.
struct Consulta {
    std::mutex m;
    std::condition_variable cv;
    // Set under m in the same locked step that stores r, so a waiter that sees it true also sees
    // the result.
    bool hecha = false;
    ResolucionNombre r; // guarded by m until hecha
};

ResolucionNombre consultar(const std::string& host) {
    ResolucionNombre r;
#ifdef _WIN32
    (void)host;
    r.detalle = "not available on this system";
    return r;
#else
    addrinfo pistas{};
    pistas.ai_family = AF_UNSPEC; // every family: a name may answer on one only
    pistas.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    const int err = ::getaddrinfo(host.c_str(), nullptr, &pistas, &lista);
    if (err != 0) {
        // Only an unknown name counts as NoResuelto; any other resolver failure is Error.
        r.resultado = err == EAI_NONAME
#ifdef EAI_NODATA
                              || err == EAI_NODATA
#endif
                          ? ResolucionNombre::Resultado::NoResuelto
                          : ResolucionNombre::Resultado::Error;
        r.detalle = ::gai_strerror(err);
        return r;
    }
    for (const addrinfo* a = lista; a; a = a->ai_next) {
        char numerico[NI_MAXHOST] = "";
        // An entry that cannot be printed is skipped, and an address already listed is not added
        // again.
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, numerico, sizeof(numerico), nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        if (std::find(r.direcciones.begin(), r.direcciones.end(), numerico) == r.direcciones.end())
            r.direcciones.emplace_back(numerico);
    }
    ::freeaddrinfo(lista);
    r.resultado = r.direcciones.empty() ? ResolucionNombre::Resultado::NoResuelto
                                        : ResolucionNombre::Resultado::Resuelto;
    return r;
#endif
}

} // namespace

ResolucionNombre resolver_nombre(const std::string& host, Tiempo limite) {
    auto consulta = std::make_shared<Consulta>();
    // host is captured by value and consulta by shared pointer, so the thread never touches the
    // caller's frame after it returns.
    std::thread([consulta, host] {
        ResolucionNombre r = consultar(host);
        std::lock_guard<std::mutex> lock(consulta->m);
        consulta->r = std::move(r);
        consulta->hecha = true;
        consulta->cv.notify_all();
    }).detach();

    const Tiempo fin = reloj().now() + limite;
    std::unique_lock<std::mutex> lock(consulta->m);
    while (!consulta->hecha) {
        const Tiempo ahora = reloj().now();
        if (ahora >= fin)
            break;
        // Waits only for the remaining time, so a spurious wakeup cannot stretch the bound: with
        // limite 2 s and a wakeup at 0.5 s, it waits 1.5 s more.
        consulta->cv.wait_for(lock, fin - ahora);
    }
    if (!consulta->hecha) {
        ResolucionNombre r;
        r.resultado = ResolucionNombre::Resultado::SinRespuesta;
        return r;
    }
    return std::move(consulta->r);
}
