// Remote ports by name: which names designate an RFC 2217 server, plain or over TLS
// (the host goes into the network library's connection string, so nothing of that
// string's syntax may pass), that the registry hands those names to the remote
// backend, which fails with its reason where no server is, and the name lookup.
#include "comms/puerto_rfc2217.h"
#include "comms/registro_puertos.h"
#include "comms/resolucion_nombres.h"
#include "support/puerto_tcp_libre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

struct CasoDireccion {
    const char* nombre;
    std::optional<DireccionRfc2217> esperada;
};

} // namespace

TEST(RemotePortName, OnlyHostAndPortPass) {
    const CasoDireccion casos[] = {
        {"rfc2217://127.0.0.1:7001", DireccionRfc2217{"127.0.0.1", 7001}},
        {"rfc2217://rack-3.line_a.lan:65535", DireccionRfc2217{"rack-3.line_a.lan", 65535}},
        {"rfc2217://[::1]:7001", DireccionRfc2217{"::1", 7001}},
        {"rfc2217://[fe80::1:AB]:1", DireccionRfc2217{"fe80::1:AB", 1}},
        {"rfc2217+tls://rack-3.lan:7001", DireccionRfc2217{"rack-3.lan", 7001, true}},
        {"rfc2217+tls://[::1]:7001", DireccionRfc2217{"::1", 7001, true}},
        {"rfc2217+tls://host", std::nullopt},
        {"rfc2217+tls://ssl(CA=x),h:7001", std::nullopt},
        {"rfc2217+tcp://host:7001", std::nullopt},
        {"rfc2217://host", std::nullopt},
        {"rfc2217://:7001", std::nullopt},
        {"rfc2217://host:", std::nullopt},
        {"rfc2217://host:0", std::nullopt},
        {"rfc2217://host:65536", std::nullopt},
        {"rfc2217://host:123456", std::nullopt},
        {"rfc2217://host:7a", std::nullopt},
        {"rfc2217://host:-1", std::nullopt},
        // The library's separators: a host must not add layers or options.
        {"rfc2217://a,b:7001", std::nullopt},
        {"rfc2217://ssl(x),tcp,h:7001", std::nullopt},
        {"rfc2217://[::1,x]:7001", std::nullopt},
        {"rfc2217://host name:7001", std::nullopt},
        {"rfc2217://::1:7001", std::nullopt}, // IPv6 only in brackets
        {"/dev/ttyUSB0", std::nullopt},
        {"sim:arm", std::nullopt},
    };
    for (const CasoDireccion& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto d = leer_direccion_rfc2217(c.nombre);
        ASSERT_EQ(d.has_value(), c.esperada.has_value());
        if (d) {
            EXPECT_EQ(*d, *c.esperada);
        }
    }
}

// The registry serves rfc2217:// names itself (no front end registers them); where
// nothing can be reached the adapter fails with the reason, and never falls back to
// a device of that name.
TEST(RemotePortName, RegistryOpensTheRemoteBackendWhichFailsWithItsReason) {
    struct Caso {
        std::string nombre;
        MotivoApertura::Tipo motivo;
        OpcionesPuerto opciones = {};
    };
    const Caso casos[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(puerto_tcp_libre()),
         MotivoApertura::Tipo::ConexionRechazada},
        {"rfc2217+tls://127.0.0.1:" + std::to_string(puerto_tcp_libre()),
         MotivoApertura::Tipo::ConexionRechazada},
        // A certificate authority file that is not there ends before any connection.
        {"rfc2217+tls://127.0.0.1:7001", MotivoApertura::Tipo::CaNoLegible,
         OpcionesPuerto{"/nonexistent/ca.pem"}},
        {"rfc2217+tls://127.0.0.1", MotivoApertura::Tipo::DireccionInvalida},
        {"rfc2217://127.0.0.1", MotivoApertura::Tipo::DireccionInvalida},
        {"rfc2217://a,b:7001", MotivoApertura::Tipo::DireccionInvalida},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_TRUE(nombre_de_backend_registrado(c.nombre));
        auto puerto = crear_puerto_serie(c.nombre);
        ASSERT_NE(puerto, nullptr);
        puerto->ComSetOptions(c.opciones);
        puerto->ComInit(0);
        EXPECT_EQ(puerto->ComResult(), scError);
        EXPECT_FALSE(puerto->ComValid());
        EXPECT_EQ(puerto->ComName(), c.nombre);
        const MotivoApertura m = puerto->ComOpenFailure();
        EXPECT_EQ(m.tipo, c.motivo);
        EXPECT_EQ(m.dispositivo, c.nombre);
        // Operations on a port that did not open do nothing and fail.
        uint8_t b = 0;
        EXPECT_FALSE(puerto->ComRead(b));
        EXPECT_EQ(puerto->ComWriteBlock(&b, 1), 0);
        EXPECT_EQ(puerto->RS_LineState(), 0);
    }
}

// The name is looked up by the port itself, within a bound, into every numeric
// address it has; a numeric address is its own only address.
TEST(RemotePortName, LookupGivesEveryNumericAddress) {
    struct Caso {
        std::string host;
        ResolucionNombre::Resultado resultado;
        std::string incluida; // an address the answer must hold; "" for none
    };
    const Caso casos[] = {
        {"127.0.0.1", ResolucionNombre::Resultado::Resuelto, "127.0.0.1"},
        {"::1", ResolucionNombre::Resultado::Resuelto, "::1"},
        {"localhost", ResolucionNombre::Resultado::Resuelto, ""},
        {"no-such-host.invalid", ResolucionNombre::Resultado::NoResuelto, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.host);
        const ResolucionNombre r = resolver_nombre(c.host, ms(5000));
        EXPECT_EQ(r.resultado, c.resultado) << r.detalle;
        if (c.resultado != ResolucionNombre::Resultado::Resuelto) {
            EXPECT_TRUE(r.direcciones.empty());
            continue;
        }
        ASSERT_FALSE(r.direcciones.empty());
        if (!c.incluida.empty()) {
            EXPECT_EQ(r.direcciones, std::vector<std::string>{c.incluida});
        }
        // Numeric, each once: what the connection string is handed.
        for (const std::string& d : r.direcciones) {
            ResolucionNombre propia = resolver_nombre(d, ms(5000));
            EXPECT_EQ(propia.direcciones, std::vector<std::string>{d});
            EXPECT_EQ(std::count(r.direcciones.begin(), r.direcciones.end(), d), 1);
        }
    }
}
