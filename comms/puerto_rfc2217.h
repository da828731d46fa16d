#pragma once
// Serial adapter for a port behind a network serial server: "rfc2217://HOST:PORT", the
// Telnet Com Port Control Option (RFC 2217) over TCP. The protocol is gensio's (its
// telnet(rfc2217) and tcp layers and the sergensio serial controls); this adapter only
// makes it behave as a local port does for the physical level: a line-format or DTR
// change has taken effect at the far end when the call returns, and a receive wait
// ends at the first byte or after its silence.

#include "comms/supercom.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* PREFIJO_RFC2217 = "rfc2217://";
// The same over TLS: the server's certificate is checked against the system's
// certificate authorities, or those of the port's options (OpcionesPuerto::ca), and
// must name the host as it was given.
inline constexpr const char* PREFIJO_RFC2217_TLS = "rfc2217+tls://";

struct DireccionRfc2217 {
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    uint16_t puerto = 0;
    bool tls = false;
    bool operator==(const DireccionRfc2217&) const = default;
};

// The server a "rfc2217://HOST:PORT" or "rfc2217+tls://HOST:PORT" name designates;
// nullopt for anything else (no port, a port out of range, a host with characters
// no host name has).
std::optional<DireccionRfc2217> leer_direccion_rfc2217(const std::string& nombre);

class PuertoRfc2217 final : public TMyCOM {
public:
    explicit PuertoRfc2217(std::string name);
    void ComSetOptions(const OpcionesPuerto& opciones) override { opciones_ = opciones; }
    ~PuertoRfc2217() override;
    PuertoRfc2217(const PuertoRfc2217&) = delete;
    PuertoRfc2217& operator=(const PuertoRfc2217&) = delete;

    void ComInit(uint8_t port) override;
    uint16_t ComResult() const override { return result_; }
    void ComSetState(int32_t NewBaud, uint8_t NewDataBits, uint8_t NewStopBits, char NewParity,
                     uint8_t NewFlow) override;
    void ComSetBufSize(int32_t, int32_t) override {}
    bool ComEnableFIFO(uint8_t) override { return true; }
    void ComRTSOff() override;
    bool ComValid() override;
    void ComReset() override;
    void ComBufClear(uint8_t BufDir) override;
    uint8_t RS_LineState() override;
    bool ComWrite(uint8_t SCh) override;
    int32_t ComWriteBlock(const uint8_t* data, int32_t n) override;
    bool ComRead(uint8_t& RCh) override;
    void ComDTROn() override;
    void ComDTROff() override;
    bool ComWaitRx(Tiempo max) override;
    bool ComWaitTxReady(Tiempo max) override;
    bool ComDrain(Tiempo max) override;
    bool ComFailed() const override;
    std::string ComName() const override { return name_; }
    MotivoApertura ComOpenFailure() const override { return openFailure_; }
    std::string ComOpenNote() const override;

    struct Conexion; // the gensio objects and what their callbacks report

private:
    enum class Respuesta : uint8_t { Confirmada, Distinta, SinRespuesta, NoAdmitida, Caida };
    enum class Control : uint8_t { Baud, Datos, Paridad, Parada, Dtr, Rts };
    // Sends one serial control and waits, up to `limite`, for the server to confirm it.
    Respuesta pedir(Control control, unsigned int valor, Tiempo limite);
    // DTR and RTS: confirmed like the rest, but a server whose device has no modem
    // lines never confirms them (see the definition).
    void lineaModem(Control control, unsigned int valor);
    // Runs the library's events for up to `max` (0: only what is ready now).
    void atender(Tiempo max);
    void fallarApertura(MotivoApertura::Tipo tipo, const std::string& detalle = {});
    // Opens the connection to one numeric address within `fin`: 0, or the library's
    // error (the failure is not recorded: another address may follow).
    int conectar(const DireccionRfc2217& dir, const std::string& numerica, Tiempo fin);
    // Over TLS, the certificate the server proved it holds must name the host as
    // given; the failure is recorded when it does not.
    bool certificadoDelHost(const std::string& host);

    std::string name_;
    OpcionesPuerto opciones_;
    std::unique_ptr<Conexion> c_;
    uint16_t result_ = scError;
    bool failed_ = false;
    int32_t baud_ = 9600;
    int bitsPorByte_ = 10;
    // When the last byte handed over is estimated to have left the far end's line.
    Tiempo finLinea_{0};
    // A server that left a modem-line change unconfirmed is not waited for again.
    bool modemSinConfirmar_ = false;
    MotivoApertura openFailure_;
    std::string openNote_;
};
