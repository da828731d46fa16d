#pragma once
// A duration as gensio's waits take it (seconds and nanoseconds); a negative one is
// no wait at all.

#include "common/reloj.h"

#include <gensio/gensio_os_funcs.h>

#include <algorithm>
#include <cstdint>

inline gensio_time a_gensio(Tiempo t) {
    const long long us = std::max<long long>(t.count(), 0);
    gensio_time g{};
    g.secs = us / 1000000;
    g.nsecs = static_cast<int32_t>((us % 1000000) * 1000);
    return g;
}
