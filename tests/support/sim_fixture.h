#pragma once
// A simulated unit wired to a port name of the test's own, in simulated time.

#include "common/global.h"
#include "comms/nombres_puerto.h"
#include "comms/tint_enlace.h"
#include "sim/reloj_simulado.h"
#include "sim/unidad_simulada.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

// The name a test wires its simulated unit or line of port number idx to.
inline std::string nombre_prueba(int idx) {
    return "sim:prueba#" + std::to_string(idx);
}

// The unit is wired to nombre_prueba(idx), and COMn (n = idx + 1) points at it
// through VTR900_COMn, as an operator points a COM at a device, for as long as the
// fixture lives: a front end that resolves COMn finds the unit.
struct SimPortFixture {
    SimClock clock;
    ScopedTimeSource useClock{clock};
    std::shared_ptr<SimUnit> unit;
    std::unique_ptr<Tinterface_enlace> link;
    uint8_t index;
    std::optional<std::string> anterior; // VTR900_COMn before the fixture

    std::string variable() const { return "VTR900_COM" + std::to_string(index + 1); }

    explicit SimPortFixture(SimUnit::Controller c = SimUnit::Controller::ARM, uint8_t idx = 0)
        : unit(std::make_shared<SimUnit>(c)), index(idx) {
        reiniciar_estado_global();
        fijar_unidad_simulada(nombre_prueba(idx), unit);
        if (qEnvironmentVariableIsSet(variable().c_str()))
            anterior = qgetenv(variable().c_str()).toStdString();
        qputenv(variable().c_str(), QByteArray::fromStdString(nombre_prueba(idx)));
    }
    ~SimPortFixture() {
        link.reset();
        fijar_unidad_simulada(nombre_prueba(index), nullptr);
        if (anterior)
            qputenv(variable().c_str(), QByteArray::fromStdString(*anterior));
        else
            qunsetenv(variable().c_str());
        reiniciar_estado_global();
    }
    // Opens the port as the window does: 19200 8-N-1.
    Tinterface_enlace& open() {
        link = std::make_unique<Tinterface_enlace>();
        link->abrir_interface(nombre_prueba(index), MODO_RS232, 19200, 8, 1, 'N', 0, THRESHOLD08,
                              15000, 15000, AJUSTE_RS485_DEF);
        return *link;
    }
};
