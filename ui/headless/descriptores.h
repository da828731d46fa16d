#pragma once
// File descriptors: a run of many units needs several for each (its port, its lock
// files, the wake-up descriptor of each thread's event loop). The event-loop library
// aborts the whole process when it cannot have one, so a run that cannot have them
// all is refused before it starts, with the numbers.

#include <QString>

#include <cstddef>

namespace headless {

// Raises the soft limit on open files to the hard limit: a rack of units needs more
// than the 1024 a session often starts with, and the hard limit is what the system
// allows this user.
void subirLimiteDescriptores();

// "" when `puertos` units can have the descriptors they need, with `ficheros` files
// the run keeps open besides (the firmware file, the trace, the log, a --read
// output), else why not (a usage error naming the ports, what they need, what is
// free and the limit).
QString motivoDescriptores(size_t puertos, size_t ficheros);

} // namespace headless
