#pragma once
// The wire log of a companion (the pseudo-terminal or the network server): what the
// line carried, one text line per run of bytes in one direction, for a benchmark to
// count and time. Touched by the companion's driving thread only.
//
// A line of the log:
//   H|U  bytes  bits  baud  first_handled  first_end  last_handled  last_end  head
// H: bytes from the program, U: from the unit; times in microseconds since the
// companion started serving; handled: taken from the program (H) or handed to it
// (U); end: the byte's last bit is over on the wire; bits: of one character (start,
// data, parity, stop); head: the run's first bytes in hex. A run is bytes of one
// direction back to back; lines come as runs close, not quite in time order.

#include "common/reloj.h"
#include "sim/linea_simulada.h"

#include <cstdint>
#include <cstdio>
#include <string>

class RegistroLinea {
public:
    // f: where the lines go (nullptr: no log; it stays the caller's).
    void fijar(std::FILE* f) { f_ = f; }
    bool activo() const { return f_ != nullptr; }
    // The time the log's times count from.
    void empezar(Tiempo epoch) { epoch_ = epoch; }
    // One byte on the wire. A byte that does not follow its run's last one back to
    // back, or comes at another format, closes that run (the two directions overlap
    // where the unit echoes).
    void byte(bool fromHost, uint8_t b, Tiempo handled, Tiempo end, const LineFormat& f);
    // Writes the runs in progress.
    void cerrar() {
        cerrarRun(true);
        cerrarRun(false);
    }

private:
    struct Run {
        unsigned long long n = 0;
        LineFormat fmt;
        Tiempo firstHandled{0}, firstEnd{0}, lastHandled{0}, lastEnd{0};
        std::string head; // its first bytes, in hex
    };
    void cerrarRun(bool fromHost);

    std::FILE* f_ = nullptr;
    Run runs_[2]; // from the unit, from the program
    Tiempo epoch_{0};
};
