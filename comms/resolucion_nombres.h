#pragma once
// A host's name to its numeric addresses, within a bound. The system's resolver
// has no time-out of its own that a caller can set (a dead name server holds it for
// its retries, tens of seconds): it runs on a thread of its own, and the caller
// stops waiting at the bound. A lookup given up on finishes by itself later and
// hands its result to nobody.

#include "common/reloj.h"

#include <cstdint>
#include <string>
#include <vector>

struct ResolucionNombre {
    enum class Resultado : uint8_t {
        Resuelto,     // direcciones holds at least one address
        NoResuelto,   // the name service does not know the name
        SinRespuesta, // no answer within the bound
        Error,        // the resolver failed otherwise; detalle has its words
    };
    Resultado resultado = Resultado::Error;
    // Numeric addresses ("127.0.0.1", "::1"), in the order the system prefers them,
    // each once.
    std::vector<std::string> direcciones;
    std::string detalle;
};

// The TCP addresses of `host` (a name or a numeric address), waiting at most
// `limite` on the time source.
ResolucionNombre resolver_nombre(const std::string& host, Tiempo limite);
