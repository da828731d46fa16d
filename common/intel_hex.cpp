/*
 * Parses and validates Intel HEX text into an image of address-sorted runs, and reports faults as
 * localized text. leer_registro checks one line in a fixed order; leer_imagen walks the lines,
 * lets address records steer a Direccionamiento, and copies each data record's bytes into one
 * shared pool as placed pieces. Only after the end record are the pieces stable-sorted and merged
 * into runs, with overlapping bytes required to agree. Failures go through fallar into a Fallo,
 * which describir renders.
 */
#include "common/intel_hex.h"

#include "common/hex.h"
#include "common/lineas.h"
#include "common/textos.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace intel_hex {

namespace {

constexpr size_t MIN_DIGITOS = 10; // count, offset, type and checksum: 5 bytes

// Masks to the low byte, so a wider value such as a character code still prints as two digits.
std::string hex2(uint32_t v) {
    return texto_hex(v & 0xFF, 2);
}

std::string hex8(uint32_t v) {
    return "0x" + texto_hex(v, 8);
}

std::string_view sin_blancos_finales(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Fills the reason only when a Fallo was given and always returns false, so callers can return its
// result; the line number is left for the caller to set.
bool fallar(Fallo* f, Motivo m, uint32_t valor = 0, uint32_t valor2 = 0) {
    if (f) {
        f->motivo = m;
        f->valor = valor;
        f->valor2 = valor2;
    }
    return false;
}

// One record's bytes and where they land. Under an extended linear address (04), and
// before any address record, byte i lies at base + offset + i: a record runs on past
// the end of its 64 KiB into the next. Under an extended segment address (02) the
// offset is 16 bits, so a record running past the segment's end wraps to its start.
// The bytes themselves wait in one pool shared by all records, so that a large image
// costs little more than its bytes while it is read.
struct Colocado {
    uint32_t direccion;
    uint32_t inicio; // in the pool
    uint32_t longitud;
    int linea;
};

// Copies the bytes once into the pool, then records one piece before the segment wrap and, if
// bytes remain, a second at the segment base. Example: base 0x10000, offset 0xFFFE, 4 bytes: 2
// land at 0x1FFFE, 2 at 0x10000.
void colocar(std::vector<Colocado>& out, std::vector<uint8_t>& pool, const Direccionamiento& dir,
             const Registro& r) {
    const auto inicio = static_cast<uint32_t>(pool.size());
    pool.insert(pool.end(), r.datos.begin(), r.datos.end());
    const size_t primero = dir.antes_de_envolver(r);
    out.push_back(
        {static_cast<uint32_t>(dir.primera(r)), inicio, static_cast<uint32_t>(primero), r.linea});
    if (primero < r.datos.size())
        out.push_back({dir.base, static_cast<uint32_t>(inicio + primero),
                       static_cast<uint32_t>(r.datos.size() - primero), r.linea});
}

} // namespace

// The two data bytes form a big-endian value shifted by 4 for a segment or 16 for a linear
// address: 04 with 08 00 gives 0x08000000. leer_registro requires a count of 2 for both types.
bool Direccionamiento::tomar(const Registro& r) {
    if (r.tipo != SEGMENTO_EXTENDIDO && r.tipo != LINEAL_EXTENDIDA)
        return false;
    segmento = r.tipo == SEGMENTO_EXTENDIDO;
    base = (uint32_t{r.datos[0]} << 8 | r.datos[1]) << (segmento ? 4 : 16);
    return true;
}

size_t Direccionamiento::antes_de_envolver(const Registro& r) const {
    return segmento ? std::min<size_t>(r.datos.size(), 0x10000u - r.offset) : r.datos.size();
}

size_t Imagen::bytes() const {
    size_t n = 0;
    for (const Tramo& t : tramos)
        n += t.datos.size();
    return n;
}

std::optional<uint8_t> Imagen::byte_en(uint32_t direccion) const {
    // Finds the first run starting after the address; only the run before it can hold it, since
    // runs are sorted and disjoint.
    auto it = std::upper_bound(tramos.begin(), tramos.end(), direccion,
                               [](uint32_t d, const Tramo& t) { return d < t.direccion; });
    if (it == tramos.begin())
        return std::nullopt;
    --it;
    if (direccion >= it->fin())
        return std::nullopt;
    return it->datos[direccion - it->direccion];
}

// Checks run in a fixed order (prefix, hex digits, minimum length, count, checksum, type, type
// length), so a line with several faults reports the first.
std::optional<Registro> leer_registro(std::string_view linea, Fallo* fallo) {
    linea = sin_blancos_finales(linea);
    if (linea.empty() || linea[0] != ':') {
        fallar(fallo, Motivo::NoEsRegistro);
        return std::nullopt;
    }
    const std::string_view digitos = linea.substr(1);
    for (char c : digitos) {
        if (valor_hex(c) < 0) {
            fallar(fallo, Motivo::DigitoNoHex, static_cast<uint8_t>(c));
            return std::nullopt;
        }
    }
    if (digitos.size() < MIN_DIGITOS) {
        fallar(fallo, Motivo::Corto);
        return std::nullopt;
    }
    auto byte = [&](size_t i) {
        return static_cast<uint8_t>(valor_hex(digitos[2 * i]) << 4 | valor_hex(digitos[2 * i + 1]));
    };
    const uint8_t cuenta = byte(0);
    // Count 0x10 needs 2 × (16 + 5) = 42 digits; an odd number of digits also fails here.
    if (digitos.size() != 2 * (size_t{cuenta} + 5)) {
        fallar(fallo, Motivo::CuentaNoCoincide, cuenta);
        return std::nullopt;
    }
    const size_t n = size_t{cuenta} + 5;
    uint8_t suma = 0;
    // The checksum must bring all bytes to zero mod 256: for :00000001FF the sum is 1 and 0x100 −
    // 1 = 0xFF; a sum of 0 expects 00 after the cast.
    for (size_t i = 0; i + 1 < n; ++i)
        suma = static_cast<uint8_t>(suma + byte(i));
    const auto esperado = static_cast<uint8_t>(0x100 - suma);
    if (byte(n - 1) != esperado) {
        fallar(fallo, Motivo::Checksum, byte(n - 1), esperado);
        return std::nullopt;
    }
    Registro r;
    r.tipo = byte(3);
    r.offset = static_cast<uint16_t>(byte(1) << 8 | byte(2));
    if (r.tipo > INICIO_LINEAL) {
        fallar(fallo, Motivo::TipoDesconocido, r.tipo);
        return std::nullopt;
    }
    // Indexed by type, which is at most 05 here: any count for data, 0 for the end record, 2 for
    // address records, 4 for start addresses.
    static constexpr std::array<int, 6> cuenta_de_tipo{-1, 0, 2, 4, 2, 4};
    if (cuenta_de_tipo[r.tipo] >= 0 && cuenta != cuenta_de_tipo[r.tipo]) {
        fallar(fallo, Motivo::LongitudTipo, r.tipo);
        return std::nullopt;
    }
    r.datos.reserve(cuenta);
    for (size_t i = 0; i < cuenta; ++i)
        r.datos.push_back(byte(4 + i));
    return r;
}

// Builds count, offset high then low, type and data, then appends the checksum that makes all
// bytes sum to zero mod 256, printing each byte as two upper-case digits.
std::string escribir_registro(uint8_t tipo, uint16_t offset, const std::vector<uint8_t>& datos) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(datos.size()), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), tipo};
    b.insert(b.end(), datos.begin(), datos.end());
    uint8_t suma = 0;
    for (uint8_t v : b)
        suma = static_cast<uint8_t>(suma + v);
    b.push_back(static_cast<uint8_t>(0x100 - suma));
    std::string linea = ":";
    for (uint8_t v : b)
        linea += hex2(v);
    return linea;
}

bool leer_imagen(std::string_view texto, Imagen& imagen, Fallo& fallo) {
    imagen = Imagen{};
    fallo = Fallo{};
    std::vector<Colocado> colocados;
    std::vector<uint8_t> pool;
    Direccionamiento dir;
    bool fin_visto = false;
    int numero = 0;
    CursorLineas cursor(texto);
    for (std::string_view linea; cursor.siguiente(linea);) {
        ++numero;
        if (sin_blancos_finales(linea).empty())
            continue;
        fallo.linea = numero;
        // Any non-blank line after the end record, a second end record included, is refused.
        if (fin_visto)
            return fallar(&fallo, Motivo::TrasFin);
        auto r = leer_registro(linea, &fallo);
        if (!r)
            return false;
        r->linea = numero;
        if (dir.tomar(*r))
            continue;
        switch (r->tipo) {
        case DATOS:
            if (!r->datos.empty()) {
                // Past 4 GiB there is no address to place a byte at; no controller's
                // memory reaches that high, so the record's start is named.
                if (dir.primera(*r) + dir.antes_de_envolver(*r) > 0x100000000ull)
                    return fallar(&fallo, Motivo::FueraDeMemoria,
                                  static_cast<uint32_t>(dir.primera(*r)));
                ++imagen.registros_datos;
                colocar(colocados, pool, dir, *r);
            }
            break;
        case FIN:
            fin_visto = true;
            break;
        default: // start addresses: nothing is written for them
            break;
        }
    }
    if (!fin_visto) {
        fallo.linea = 0;
        return fallar(&fallo, Motivo::SinFin);
    }
    fallo.linea = 0;

    // A stable sort keeps file order among pieces at one address, so the earlier record forms the
    // run and the later one is checked against it.
    std::stable_sort(colocados.begin(), colocados.end(), [](const Colocado& a, const Colocado& b) {
        return a.direccion < b.direccion;
    });
    imagen.piezas.reserve(colocados.size());
    for (const Colocado& c : colocados) {
        const uint8_t* datos = pool.data() + c.inicio;
        imagen.piezas.push_back({c.direccion, c.longitud, c.linea});
        // A piece past the end of the last run starts a new one; one starting exactly at its end
        // joins with no overlap. After sorting, only the last run can overlap.
        if (imagen.tramos.empty() || c.direccion > imagen.tramos.back().fin()) {
            imagen.tramos.push_back({c.direccion, std::vector<uint8_t>(datos, datos + c.longitud)});
            continue;
        }
        // Touches or overlaps the run before it: the overlapping bytes must agree.
        Tramo& t = imagen.tramos.back();
        // These are the bytes of this piece that the run already covers, capped at the piece's
        // length. Example: a run covering 0x100 to 0x10F and a piece at 0x108 of 16 bytes give 8
        // bytes compared and 8 appended.
        const uint64_t solape = std::min<uint64_t>(t.fin() - c.direccion, c.longitud);
        for (uint64_t i = 0; i < solape; ++i) {
            if (t.datos[c.direccion - t.direccion + i] != datos[i]) {
                // Name the earlier record that placed the byte.
                const uint32_t d = static_cast<uint32_t>(c.direccion + i);
                // Looks for another line's piece covering d, keeping the last in address order;
                // the current record's pieces are skipped by their line. The later line is
                // reported as the fault.
                int otra = 0;
                for (const Pieza& p : imagen.piezas)
                    if (p.linea != c.linea && d >= p.direccion && d - p.direccion < p.longitud)
                        otra = p.linea;
                fallo.linea = std::max(c.linea, otra);
                return fallar(&fallo, Motivo::Solapa, d,
                              static_cast<uint32_t>(std::min(c.linea, otra)));
            }
        }
        t.datos.insert(t.datos.end(), datos + solape, datos + c.longitud);
    }
    return true;
}

bool dentro_de(const Imagen& imagen, uint32_t desde, uint32_t hasta, Fallo& fallo) {
    fallo = Fallo{};
    if (imagen.tramos.empty())
        return fallar(&fallo, Motivo::SinDatos);
    for (const Pieza& p : imagen.piezas) {
        // Every piece holds at least one byte, so subtracting 1 cannot underflow.
        const uint64_t ultimo = uint64_t{p.direccion} + p.longitud - 1;
        if (p.direccion < desde || ultimo > hasta) {
            fallo.linea = p.linea;
            // The first byte outside: the record's own start, or the first byte past
            // the end of memory when the record starts inside it.
            const uint32_t fuera =
                p.direccion < desde || p.direccion > hasta ? p.direccion : hasta + 1;
            return fallar(&fallo, Motivo::FueraDeMemoria, fuera);
        }
    }
    return true;
}

std::string describir(const Fallo& f, int idioma) {
    const std::string v = hex2(f.valor);
    auto en = [idioma](Texto clave, std::initializer_list<std::string_view> valores = {}) {
        return texto(clave, idioma, valores);
    };
    std::string t;
    switch (f.motivo) {
    case Motivo::NoEsRegistro:
        t = en(Texto::HexNoEsRegistro);
        break;
    case Motivo::DigitoNoHex: {
        // Printable ASCII is shown quoted, anything else as hex in angle brackets: a tab gives
        // <09>.
        const std::string c =
            f.valor >= 0x20 && f.valor < 0x7F
                ? std::string("'").append(1, static_cast<char>(f.valor)).append("'")
                : std::string("<").append(v).append(">");
        t = en(Texto::HexDigitoNoHex, {c});
        break;
    }
    case Motivo::Corto:
        t = en(Texto::HexCorto);
        break;
    case Motivo::CuentaNoCoincide:
        t = en(Texto::HexCuentaNoCoincide, {v});
        break;
    case Motivo::Checksum:
        t = en(Texto::HexChecksum, {v, hex2(f.valor2)});
        break;
    case Motivo::TipoDesconocido:
        t = en(Texto::HexTipoDesconocido, {v});
        break;
    case Motivo::LongitudTipo:
        t = en(Texto::HexLongitudTipo, {v});
        break;
    case Motivo::TrasFin:
        t = en(Texto::HexTrasFin);
        break;
    case Motivo::SinFin:
        t = en(Texto::HexSinFin);
        break;
    case Motivo::Solapa:
        t = en(Texto::HexSolapa, {hex8(f.valor), std::to_string(f.valor2)});
        break;
    case Motivo::FueraDeMemoria:
        t = en(Texto::HexFueraDeMemoria, {hex8(f.valor)});
        break;
    case Motivo::SinDatos:
        t = en(Texto::HexSinDatos);
        break;
    }
    if (f.linea <= 0)
        return t;
    return en(Texto::HexEnLinea, {std::to_string(f.linea), t});
}

} // namespace intel_hex
