#pragma once
// What the companions (the pseudo-terminal and the network server) share about the
// wire they model: when a direction's characters are over, and the unit's timed
// events, run in order of their time and then of their scheduling.

#include "common/reloj.h"
#include "sim/linea_simulada.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

// One direction of the wire: when its last character is over. Characters sent back
// to back end at the exact line time of their run, so that a long run does not gain
// the rounding of every character time.
struct RitmoLinea {
    Tiempo busyUntil{0};
    Tiempo runStart{0};
    long long n = 0;
    LineFormat fmt;
    // The end of a character at f that starts at t or when the last one is over.
    Tiempo next(Tiempo t, const LineFormat& f) {
        if (t >= busyUntil || f != fmt) { // the line was idle: a new run starts
            runStart = std::max(t, busyUntil);
            n = 0;
            fmt = f;
        }
        busyUntil = runStart + f.timeOf(++n);
        return busyUntil;
    }
};

// The unit's timed events. Not locked: its owner guards it where threads share it.
class AgendaLinea {
public:
    void programar(Tiempo at, std::function<void()> fn) {
        events_.emplace(std::make_pair(at.count(), seq_++), std::move(fn));
    }
    // Takes the first event due at t; false when none is.
    bool tomarVencido(Tiempo t, Tiempo& cuando, std::function<void()>& fn) {
        if (events_.empty() || events_.begin()->first.first > t.count())
            return false;
        auto it = events_.begin();
        cuando = Tiempo(it->first.first);
        fn = std::move(it->second);
        events_.erase(it);
        return true;
    }
    // When the next event is due; Tiempo::max() when none is scheduled.
    Tiempo siguiente() const {
        return events_.empty() ? Tiempo::max() : Tiempo(events_.begin()->first.first);
    }

private:
    std::multimap<std::pair<long long, unsigned long long>, std::function<void()>> events_;
    unsigned long long seq_ = 0;
};
