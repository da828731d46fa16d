/*
 * Turns the ports Qt's QSerialPortInfo reports into plain records with one-line texts, sorts them
 * by device name with numbers compared by value, and lays a list out in aligned columns.
 * elegir_puerto_auto splits a list into USB adapters (vendor and product id both known) and other
 * ports, and takes a device only when there is exactly one adapter. describir_fallo_auto then
 * tells the operator why no port was taken, using the column listing for the ports it names. The
 * listing and the choice read only the list handed to them.
 */
#include "comms/lista_puertos.h"

#include "common/textos.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace {

// A text from the system or a USB descriptor on one line: control characters and
// runs of blanks become one space, none at either end.
std::string una_linea(QString texto) {
    // Control characters that are not whitespace would survive simplified(), so they become spaces
    // first and fold into one space with the blanks around them.
    for (QChar& c : texto)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return texto.simplified().toStdString();
}

std::string o_guion(const std::string& s) {
    return s.empty() ? std::string("-") : s;
}

std::string hex4(uint16_t v) {
    std::array<char, 5> b{};
    // Lower-case and zero-padded: 0x403 gives "0403". Five cells hold the four digits a uint16_t
    // needs plus the terminator.
    std::snprintf(b.data(), b.size(), "%04x", static_cast<unsigned>(v));
    return b.data();
}

// Characters on the screen, not bytes: descriptions and manufacturers can hold
// accented letters, which take two or more bytes in UTF-8.
size_t ancho(std::string_view s) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx). "Señal", whose ñ takes two
    // bytes, gives 5, not 6.
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Name split into runs of digits and of other characters; runs of digits compare
// by value.
bool antes_natural(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto digito = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digito(a[i]) && digito(b[j])) {
            size_t fi = i, fj = j;
            while (fi < a.size() && digito(a[fi]))
                ++fi;
            while (fj < b.size() && digito(b[fj]))
                ++fj;
            std::string_view na = a.substr(i, fi - i), nb = b.substr(j, fj - j);
            // Leading zeros are stripped, keeping at least one digit, so a longer run is the
            // larger number. For "ttyS2" against "ttyS10", "2" is shorter than "10", so ttyS2
            // comes first. Runs of equal length compare as text, which matches their numeric
            // order.
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = fi;
            j = fj;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one name runs out first, the name with fewer characters left comes first: "ttyS" before
    // "ttyS0".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b; // same by value ("ttyS01", "ttyS1"): still one order
}

} // namespace

PuertoSistema puerto_desde_info(const QSerialPortInfo& info) {
    PuertoSistema p;
    p.dispositivo = info.systemLocation().toStdString();
    p.descripcion = una_linea(info.description());
    p.fabricante = una_linea(info.manufacturer());
    if (info.hasVendorIdentifier())
        p.vid = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        p.pid = info.productIdentifier();
    p.numero_serie = una_linea(info.serialNumber());
    return p;
}

std::vector<PuertoSistema> puertos_del_sistema() {
    std::vector<PuertoSistema> puertos;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        puertos.push_back(puerto_desde_info(info));
    ordenar_puertos(puertos);
    return puertos;
}

void ordenar_puertos(std::vector<PuertoSistema>& puertos) {
    // Only identical device names compare equal, and the stable sort keeps those in the order they
    // were given.
    std::stable_sort(puertos.begin(), puertos.end(),
                     [](const PuertoSistema& a, const PuertoSistema& b) {
                         return antes_natural(a.dispositivo, b.dispositivo);
                     });
}

std::string formatear_puertos(const std::vector<PuertoSistema>& puertos) {
    constexpr size_t COLUMNAS = 5;
    std::vector<std::array<std::string, COLUMNAS>> filas;
    filas.reserve(puertos.size());
    for (const PuertoSistema& p : puertos) {
        // A VID:PID with one of its halves unknown still shows the half there is.
        std::string ids = "-";
        if (p.vid || p.pid)
            ids = (p.vid ? hex4(*p.vid) : "-") + ":" + (p.pid ? hex4(*p.pid) : "-");
        filas.push_back({o_guion(p.dispositivo), o_guion(p.descripcion), o_guion(p.fabricante), ids,
                         o_guion(p.numero_serie)});
    }
    std::array<size_t, COLUMNAS> anchos{};
    for (const auto& f : filas)
        for (size_t c = 0; c < COLUMNAS; ++c)
            anchos[c] = std::max(anchos[c], ancho(f[c]));

    std::string out;
    for (const auto& f : filas) {
        std::string linea;
        for (size_t c = 0; c < COLUMNAS; ++c) {
            linea += f[c];
            if (c + 1 < COLUMNAS)
                linea.append(anchos[c] - ancho(f[c]) + 2, ' ');
        }
        while (!linea.empty() && linea.back() == ' ')
            linea.pop_back();
        out += linea;
        out += '\n';
    }
    return out;
}

EleccionPuertoAuto elegir_puerto_auto(const std::vector<PuertoSistema>& puertos) {
    EleccionPuertoAuto e;
    for (const PuertoSistema& p : puertos)
        (p.es_usb() ? e.adaptadores : e.otros).push_back(p);
    // With no adapters or with several, dispositivo stays empty and elegido() is false. Both lists
    // stay filled so that describir_fallo_auto can show them.
    if (e.adaptadores.size() == 1)
        e.dispositivo = e.adaptadores.front().dispositivo;
    return e;
}

std::string describir_fallo_auto(const EleccionPuertoAuto& e, int idioma) {
    if (e.elegido())
        return {};
    std::string out;
    // With no adapters, it lists the other ports if there are any and asks for an adapter to be
    // plugged in. With several adapters, it gives their count, lists them, and asks for one to be
    // named.
    if (e.adaptadores.empty()) {
        if (e.otros.empty()) {
            out = texto(Texto::AutoNingunoNiOtros, idioma) + std::string("\n");
        } else {
            out = texto(Texto::AutoNingunoOtros, idioma) + std::string("\n");
            out += formatear_puertos(e.otros);
        }
        out += texto(Texto::AutoEnchufar, idioma) + std::string("\n");
    } else {
        out = texto(Texto::AutoVarios, idioma, {std::to_string(e.adaptadores.size())}) + "\n";
        out += formatear_puertos(e.adaptadores);
        out += texto(Texto::AutoNombrar, idioma) + std::string("\n");
    }
    return out;
}
