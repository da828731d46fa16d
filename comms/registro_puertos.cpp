#include "comms/registro_puertos.h"

#include "comms/puerto_qt.h"
#include "comms/puerto_rfc2217.h"

#include <map>
#include <mutex>

namespace {
struct Registro {
    // Remote ports are served here, in comms, from the start: rfc2217://HOST:PORT is a
    // port name like a device's, wherever a port is named.
    Registro() {
        const CreadorPuerto remoto = [](const std::string& name) -> std::unique_ptr<TMyCOM> {
            return std::make_unique<PuertoRfc2217>(name);
        };
        porPrefijo[PREFIJO_RFC2217] = remoto;
        porPrefijo[PREFIJO_RFC2217_TLS] = remoto;
    }
    std::mutex m;
    std::map<std::string, CreadorPuerto> porPrefijo;
};

Registro& registro() {
    static Registro r;
    return r;
}

// The backend whose prefix is the longest one the name begins with; none for a
// name that only the real port serves.
CreadorPuerto backend_para(const std::map<std::string, CreadorPuerto>& tabla,
                           const std::string& name) {
    const CreadorPuerto* elegido = nullptr;
    size_t largo = 0;
    for (const auto& [prefijo, creador] : tabla) {
        if (prefijo.size() > largo && name.rfind(prefijo, 0) == 0) {
            elegido = &creador;
            largo = prefijo.size();
        }
    }
    return elegido ? *elegido : CreadorPuerto{};
}
} // namespace

void registrar_backend_puerto(const std::string& prefijo, CreadorPuerto creador) {
    if (prefijo.empty())
        return; // the real port serves every unclaimed name; it cannot be replaced
    Registro& r = registro();
    std::lock_guard<std::mutex> lock(r.m);
    if (creador)
        r.porPrefijo[prefijo] = std::move(creador);
    else
        r.porPrefijo.erase(prefijo);
}

bool nombre_de_backend_registrado(const std::string& name) {
    Registro& r = registro();
    std::lock_guard<std::mutex> lock(r.m);
    return static_cast<bool>(backend_para(r.porPrefijo, name));
}

std::unique_ptr<TMyCOM> crear_puerto_serie(const std::string& nombre) {
    CreadorPuerto delPrefijo;
    {
        Registro& r = registro();
        std::lock_guard<std::mutex> lock(r.m);
        delPrefijo = backend_para(r.porPrefijo, nombre);
    }
    // The backend runs outside the lock. One that declines (no adapter) leaves the
    // name to the real port.
    if (delPrefijo)
        if (auto adaptador = delPrefijo(nombre))
            return adaptador;
    return std::make_unique<PuertoQt>(nombre);
}
