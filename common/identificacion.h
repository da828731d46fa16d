#pragma once
// The identification line of a firmware file, read in one way everywhere: by the
// file check that classifies the file, by the window and the command line that show
// its version, and by the load that asks the unit to prove that version afterwards.
//
// Layout of a single file's line (positions from 1): "FIRM", the module name at 5..12
// (it contains "VTR-900" for the unit's own firmware), the version M1 M2 m1 m2 at
// 13..16. A joint file's first line contains "VTR-JOINT" instead.

#include <string>
#include <string_view>

struct Identificacion {
    bool joint = false; // a joint file
    bool firm = false;  // a single file with the layout above
    // "FIRM" is in the line but not where the layout needs it (or the line is too
    // short for the layout): a damaged line, not another kind of file.
    bool firm_fuera_de_sitio = false;
    std::string modulo;  // positions 5..12, shown as they are
    std::string digitos; // positions 13..16
    bool unidad = false; // the unit's own firmware (the module name contains "VTR-900")
    bool arm = false;    // unit firmware for the ARM controller (versions 4.00 and up)
    std::string version; // the version as shown, e.g. "4.12" or "12.03"
    // The version is four decimal digits, so the unit's running software reports it
    // after the load and the load can prove it.
    bool version_comprobable = false;
};

// The text without a UTF-8 byte order mark at its start: an editor that saves one
// puts it before the identification line, where it would shift every position.
std::string_view sin_bom(std::string_view texto);

// Reads an identification line (a byte order mark before it is passed over).
Identificacion leer_identificacion(std::string_view linea);

// The version shown for a 4-digit version field M1 M2 m1 m2: "M2.m1m2" when M1 is
// '0', else "M1M2.m1m2". "" when the field is not 4 characters.
std::string texto_version(const std::string& cuatro_digitos);

// The version the unit's software reports once the unit firmware named by this line
// runs, written as the status reply's version is shown; "" when the line names no
// unit firmware or carries no version the unit could report.
std::string version_de_identificacion(std::string_view id);
