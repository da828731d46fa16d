#include "ui/headless/descriptores.h"

#include "ui/headless/argumentos.h"

#ifndef _WIN32
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace headless {

namespace {

// Measured as the lowest limit under which a run ends normally: 8 for one
// pseudo-terminal, 25 for four, 65 for twelve, with 6 open when the check runs
// (simulated units need less, 2 each): five for each unit of several (its thread's
// and its worker's wake-up descriptors, the port, the serial library's lock file and
// the one keyed by the device's number).
constexpr long DESCRIPTORES_POR_PUERTO = 5;

#ifndef _WIN32
// The descriptors open now: the entries of /proc/self/fd (less the one reading it),
// else a look at each number below the limit.
long descriptoresAbiertos(long limite) {
    if (DIR* d = ::opendir("/proc/self/fd")) {
        long n = 0;
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
        return n - 1;
    }
    long n = 0;
    for (long fd = 0; fd < limite && fd < 65536; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF)
            ++n;
    return n;
}
#endif

} // namespace

void subirLimiteDescriptores() {
#ifndef _WIN32
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= l.rlim_max)
        return;
    l.rlim_cur = l.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &l);
#endif
}

QString motivoDescriptores(size_t puertos, size_t ficheros) {
#ifdef _WIN32
    (void)puertos;
    (void)ficheros;
    return {};
#else
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
        return {};
    const long limite = static_cast<long>(l.rlim_cur);
    const long libres = limite - descriptoresAbiertos(limite);
    const long necesarios =
        static_cast<long>(ficheros) + DESCRIPTORES_POR_PUERTO * static_cast<long>(puertos);
    if (necesarios <= libres)
        return {};
    return textoUso(Texto::UsoDescriptores, {QString::number(puertos), QString::number(necesarios),
                                             QString::number(libres), QString::number(limite)});
#endif
}

} // namespace headless
