#include "common/identificacion.h"

namespace {
constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view MARCA_JOINT = "VTR-JOINT";
constexpr std::string_view MARCA_FIRM = "FIRM";
constexpr std::string_view MODULO_VTR = "VTR-900";
constexpr size_t LONGITUD_ID = 16; // "FIRM" + 8 name + 4 version

bool es_digito(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

std::string_view sin_bom(std::string_view texto) {
    if (texto.substr(0, BOM.size()) == BOM)
        texto.remove_prefix(BOM.size());
    return texto;
}

Identificacion leer_identificacion(std::string_view linea) {
    linea = sin_bom(linea);
    Identificacion id;
    if (linea.find(MARCA_JOINT) != std::string_view::npos) {
        id.joint = true;
        return id;
    }
    // The layout is by position from the line's first character: "FIRM" anywhere else
    // (after a blank, say) would shift the module name and the version, and a line too
    // short for the layout names nothing we could load.
    if (linea.substr(0, MARCA_FIRM.size()) != MARCA_FIRM || linea.size() < LONGITUD_ID) {
        id.firm_fuera_de_sitio = linea.find(MARCA_FIRM) != std::string_view::npos;
        return id;
    }
    id.firm = true;
    id.modulo = std::string(linea.substr(4, 8));
    id.digitos = std::string(linea.substr(12, 4));
    id.unidad = id.modulo.find(MODULO_VTR) != std::string::npos;
    // Characters are compared by their code: versions 4.00 and up are ARM firmware.
    id.arm = id.unidad && (id.digitos[1] >= '4' || id.digitos[0] > '0');
    id.version = texto_version(id.digitos);
    id.version_comprobable = es_digito(id.digitos[0]) && es_digito(id.digitos[1]) &&
                             es_digito(id.digitos[2]) && es_digito(id.digitos[3]);
    return id;
}

std::string texto_version(const std::string& v) {
    if (v.size() != 4)
        return {};
    std::string t;
    if (v[0] != '0')
        t += v[0];
    t += v[1];
    t += '.';
    t += v.substr(2, 2);
    return t;
}

std::string version_de_identificacion(std::string_view linea) {
    const Identificacion id = leer_identificacion(linea);
    return id.unidad && id.version_comprobable ? id.version : std::string();
}
