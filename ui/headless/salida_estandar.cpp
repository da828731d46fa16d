#include "ui/headless/salida_estandar.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {
// How long a write may wait for a stream that is full (a terminal on hold, a slow
// pipe) before its text is dropped: the load goes on either way.
constexpr int ESPERA_ESCRITURA_MS = 1000;

long long escribir(int fd, const char* data, long long len) {
#ifdef _WIN32
    return _write(fd, data, static_cast<unsigned>(len > 1 << 30 ? 1 << 30 : len));
#else
    return ::write(fd, data, static_cast<size_t>(len));
#endif
}
} // namespace

SalidaEstandar::SalidaEstandar(int fd, QObject* parent) : QIODevice(parent), fd_(fd) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 SalidaEstandar::writeData(const char* data, qint64 len) {
    qint64 hecho = 0;
    while (!sinLector_ && hecho < len) {
        const long long n = escribir(fd_, data + hecho, len - hecho);
        if (n > 0) {
            hecho += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
#ifndef _WIN32
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stream set non-blocking by whoever shares it: wait until it takes more.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, ESPERA_ESCRITURA_MS) > 0 && (p.revents & POLLOUT))
                continue;
            break; // this text is dropped; the next write tries again
        }
#endif
        // EPIPE, EIO (a terminal hung up), EBADF (closed at the start): nobody reads.
        sinLector_ = true;
    }
    // Always all of it: what nobody can read is not kept for later either.
    return len;
}
