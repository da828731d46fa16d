// The program's main block: the window without arguments, the headless loader with them.
#include "common/global.h"
#include "common/idiomas.h"
#include "common/version_programa.h"
#include "sim/puerto_simulado.h"
#include "ui/headless/descriptores.h"
#include "ui/headless/headless.h"
#include "ui/headless/salida_estandar.h"
#include "ui/headless/textos_headless.h"
#include "ui/window/run_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#define VTR_ISATTY(f) _isatty(_fileno(f))
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#define VTR_ISATTY(f) isatty(fileno(f))
#endif

namespace {

// Where the window could not be shown: no X11 or Wayland display and no platform
// chosen by hand. Qt would abort there; the operator is told how to run headless.
bool sin_pantalla() {
#if defined(_WIN32) || defined(__APPLE__)
    return false;
#else
    auto vacia = [](const char* v) {
        const char* s = std::getenv(v);
        return !s || !*s;
    };
    return vacia("DISPLAY") && vacia("WAYLAND_DISPLAY") && vacia("QT_QPA_PLATFORM");
#endif
}

// Started with standard input, output or error closed (`>&-`), the first file the
// program opens would take that number, and what is printed would go into it: a
// trace file, or the serial port itself. Each closed one reads and writes nothing
// instead.
void ocupar_flujos_cerrados() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int nulo = ::open("/dev/null", O_RDWR);
            if (nulo >= 0 && nulo != fd) {
                ::dup2(nulo, fd);
                ::close(nulo);
            }
        }
#endif
}

} // namespace

int main(int argc, char** argv) {
    ocupar_flujos_cerrados();
    headless::subirLimiteDescriptores();
    // "sim:arm" and "sim:xa" name the built-in simulated unit, for demonstrations
    // and trials without a unit.
    registrar_puertos_simulados();
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VERSION_PROGRAMA));
    if (argc <= 1) {
        if (sin_pantalla()) {
            // In the language a run with arguments would speak.
            std::fprintf(stderr, "%s\n",
                         texto_sin_pantalla(idioma_sin_eleccion(QLocale::system())).c_str());
            return ExitUsage;
        }
        QApplication app(argc, argv);
        QApplication::setApplicationName("VTR-900 Installer");
        return runWindow(app);
    }
    // No widgets and no display are needed without the window.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vtr900prog");
    instalar_manejador_interrupcion();
    // Written straight to the descriptors: a reader that went away costs nothing.
    SalidaEstandar salida(1);
    SalidaEstandar errores(2);
    QTextStream out(&salida);
    QTextStream err(&errores);
    OpcionesHeadless opciones;
    // A terminal that says it cannot move the cursor (TERM=dumb: an editor's shell, a
    // CI log) gets plain lines, no escape codes; NO_COLOR (no-color.org) keeps the
    // cursor movements and drops the colour.
    const char* term = std::getenv("TERM");
    const char* sinColor = std::getenv("NO_COLOR");
    opciones.terminal = VTR_ISATTY(stdout) != 0 && !(term && std::string_view(term) == "dumb");
    opciones.color = opciones.terminal && !(sinColor && *sinColor);
    opciones.argumentosCrudos.assign(argv, argv + argc);
    return runHeadless(QCoreApplication::arguments(), out, err, opciones);
}
