#pragma once
// The port backends, keyed by the prefix of the port's name. The real port serves
// every name no other backend claims (device paths, COMn); other backends (the
// simulated unit's "sim:") register themselves at start, so that this layer never
// depends on them.

#include "comms/supercom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Creates the adapter for the port named `name`; nullptr declines the name, which
// is then left to the real port.
using CreadorPuerto = std::function<std::unique_ptr<TMyCOM>(const std::string& name)>;

// Registers the backend for the names that begin with prefijo (a non-empty prefix);
// registering a prefix again replaces its backend.
void registrar_backend_puerto(const std::string& prefijo, CreadorPuerto creador);

// True when a registered backend other than the real port claims the name.
bool nombre_de_backend_registrado(const std::string& name);
// The same, as the front ends ask it: the name selects a backend other than the real
// port (the simulated unit, once it has registered itself).
inline bool es_puerto_simulado(const std::string& name) {
    return nombre_de_backend_registrado(name);
}
