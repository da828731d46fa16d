# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]     the program and everything around it
#   cd build && cpack -G DEB                  vtr900prog_<version>_<arch>.deb
#
# The program looks for its caption dictionary next to itself and in
# <prefix>/share/vtr900prog/, so an installed program finds it at ../share from bin/.

include(GNUInstallDirs)

set(VTR_DATADIR ${CMAKE_INSTALL_DATADIR}/vtr900prog)
set(VTR_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vtr900prog)

install(TARGETS vtr900prog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The caption dictionary, generated into the build folder with the program's version.
install(FILES ${CMAKE_BINARY_DIR}/vtr900prog.mld DESTINATION ${VTR_DATADIR})

# The desktop icon is the window's own mark (a chip with an arrow going into it).
set(VTR_ICONO ${CMAKE_SOURCE_DIR}/ui/window/resources/logo.svg)
if(EXISTS ${VTR_ICONO})
    install(FILES ${VTR_ICONO} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME vtr900prog.svg)
else()
    message(WARNING "${VTR_ICONO} not found: the desktop entry will have no icon")
endif()

install(FILES packaging/vtr900prog.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# AppStream names the installed file after the component's id.
install(FILES packaging/vtr900prog.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.vtr900prog.vtr900prog.metainfo.xml)
# The man page and the changelog are installed compressed, as Debian's tools and
# man expect; -n keeps the name and time out of the archive, so that two builds of
# one tree give the same bytes.
find_program(VTR_GZIP gzip REQUIRED)
function(vtr_comprimir origen destino)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${destino}
        COMMAND ${VTR_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${origen} > ${CMAKE_BINARY_DIR}/${destino}
        DEPENDS ${CMAKE_SOURCE_DIR}/${origen})
endfunction()
vtr_comprimir(docs/vtr900prog.1 vtr900prog.1.gz)
vtr_comprimir(packaging/changelog changelog.gz)
set(VTR_COMPRIMIDOS ${CMAKE_BINARY_DIR}/vtr900prog.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(documentos_instalados ALL DEPENDS ${VTR_COMPRIMIDOS})
install(FILES ${CMAKE_BINARY_DIR}/vtr900prog.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion on demand from this folder, by name.
install(FILES packaging/vtr900prog.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vtr900prog)
# The About page links to README.md in this folder. The licence is in copyright,
# in Debian's machine-readable form.
install(FILES README.md packaging/copyright docs/report-schema.json DESTINATION ${VTR_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${VTR_DOCDIR})
# The sample files, so that the man page's examples run as they stand.
install(DIRECTORY samples/ DESTINATION ${VTR_DOCDIR}/examples PATTERN .gitattributes EXCLUDE)

# Serial adapters for the user at the seat, and FTDI latency timers at 1 ms. udev
# reads its rules from /lib on Debian; another prefix keeps them under itself.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(VTR_UDEV /lib/udev/rules.d)
    else()
        set(VTR_UDEV lib/udev/rules.d)
    endif()
    install(FILES packaging/70-vtr900prog.rules DESTINATION ${VTR_UDEV})
endif()

# ---- Debian package
set(CPACK_PACKAGE_NAME vtr900prog)
set(CPACK_PACKAGE_VENDOR "the VTR-900 Firmware Loader developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for VTR-900 units on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Updates the firmware of a VTR-900 unit attached to a serial port: it resets\n"
    "the unit, detects its controller (ARM or XA) and version, writes the chosen\n"
    "firmware through the controller's own loader and the unit's framed\n"
    "protocol, and reads the version back. One window for the bench, and a\n"
    "headless command line for scripts and production lines, with a built-in\n"
    "simulated unit for trying it out.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "VTR-900 Firmware Loader developers <maintainers@vtr900prog.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps reads the program's libraries and declares the Qt packages (and
# the C++ runtime) it needs, with the versions this build was made against. The
# window's platform plugins come with libqt6gui6, which is among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Bash completion is loaded only when the bash-completion package is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# Qt's own texts (the buttons of its dialogs and boxes) in the operator's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
