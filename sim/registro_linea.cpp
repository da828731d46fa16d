/*
 * Groups each direction's bytes into runs: byte() extends or closes that direction's run, and
 * cerrarRun() writes one log line with its count, format and microsecond times, then empties it.
 */
#include "sim/registro_linea.h"

void RegistroLinea::byte(bool fromHost, uint8_t b, Tiempo handled, Tiempo end,
                         const LineFormat& f) {
    if (!f_)
        return;
    Run& run = runs_[fromHost ? 1 : 0];
    // A gap longer than one character time since the run's last end, or another format, means the
    // bytes were not back to back.
    if (run.n > 0 && (run.fmt != f || end - run.lastEnd > f.charTime()))
        cerrarRun(fromHost);
    if (run.n == 0) {
        run.fmt = f;
        run.firstHandled = handled;
        run.firstEnd = end;
        run.head.clear();
    }
    ++run.n;
    run.lastHandled = handled;
    run.lastEnd = end;
    // 24 hex digits keep only the run's first 12 bytes.
    if (run.head.size() < 24) {
        static const char hex[] = "0123456789ABCDEF";
        run.head += hex[b >> 4];
        run.head += hex[b & 0xF];
    }
}

void RegistroLinea::cerrarRun(bool fromHost) {
    Run& run = runs_[fromHost ? 1 : 0];
    if (!f_ || run.n == 0)
        return;
    auto us = [this](Tiempo t) { return static_cast<long long>((t - epoch_).count()); };
    std::fprintf(f_, "%c %llu %d %d %lld %lld %lld %lld %s\n", fromHost ? 'H' : 'U', run.n,
                 run.fmt.bits(), static_cast<int>(run.fmt.baud), us(run.firstHandled),
                 us(run.firstEnd), us(run.lastHandled), us(run.lastEnd), run.head.c_str());
    run.n = 0;
}
