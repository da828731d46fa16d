/*
 * Turns a COM index into a port name, then that name into a device location, the resolved device,
 * or its major:minor number. nombre_puerto prefers the environment's name, and the other three
 * start from ubicacion_puerto's location.
 */
#include "comms/nombres_puerto.h"

#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

std::string nombre_puerto_sistema(int idx) {
#ifdef _WIN32
    return "COM" + std::to_string(idx + 1);
#else
    return "/dev/ttyS" + std::to_string(idx);
#endif
}

std::string nombre_puerto(int idx) {
    // Index 0 reads VTR900_COM1; a set but empty variable counts as unset.
    const std::string var = "VTR900_COM" + std::to_string(idx + 1);
    if (const char* v = std::getenv(var.c_str()); v && *v)
        return v;
    return nombre_puerto_sistema(idx);
}

std::string ubicacion_puerto(const std::string& name) {
#ifdef _WIN32
    return name;
#else
    if (name.empty() || name.front() == '/' || name.rfind("./", 0) == 0 ||
        name.rfind("../", 0) == 0)
        return name;
    return "/dev/" + name;
#endif
}

std::string dispositivo_puerto(const std::string& name) {
    const std::string ubicacion = ubicacion_puerto(name);
#ifdef _WIN32
    return ubicacion;
#else
    if (ubicacion.empty())
        return ubicacion;
    // realpath allocates the result, which std::free releases; a null result (missing device)
    // keeps the unresolved location.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(ubicacion.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : ubicacion;
#endif
}

std::string numero_dispositivo(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return {};
#else
    const std::string ubicacion = ubicacion_puerto(name);
    struct stat st {};
    // stat follows links, so a link reports its target's number.
    if (ubicacion.empty() || ::stat(ubicacion.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
#endif
}
