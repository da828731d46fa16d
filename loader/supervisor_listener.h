#pragma once
// How a port's worker reports to its front end (the window, the headless loader or
// a test). Every call is synchronised: the front end carries out the change on its
// own thread and returns only when it is done, so the worker waits for it.

#include "loader/eventos_carga.h"

#include <string>

class SupervisorListener {
public:
    virtual ~SupervisorListener() = default;
    // The status line outside a load (the refresh's found / not found, a port that
    // does not open); a load's status texts come as events.
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setLoadEnabled(bool enabled) = 0;                 // dostart
    virtual void setVersionText(const std::string& version) = 0;   // dodatos
    virtual void setVersionToLoad(const std::string& version) = 0; // version-to-load label
    // What happens in a load, in the order it happens (loader/eventos_carga.h). The
    // last event of a load is its evento::Resultado, then finishLoad.
    virtual void evento(const EventoCarga& e) = 0;
    // End of a load, last: progress to 0 % and hidden, Load enabled.
    virtual void finishLoad() = 0;
    // End of a port's open and initial reset run on the worker's thread (the
    // window's port choice): opened, or not (the status line says why).
    virtual void portOpenDone(bool /*opened*/) {}
};
