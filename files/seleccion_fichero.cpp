#include "files/seleccion_fichero.h"

#include "common/global.h"
#include "common/identificacion.h"
#include "common/intel_hex.h"
#include "common/lineas.h"
#include "common/memoria_controladores.h"
#include "common/textos.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const std::string MODULO_VTR = "VTR-900";
const std::string MODO_BIN = "BIN";
constexpr std::size_t LONGITUD_ID = 16; // "FIRM" + 8 name + 4 version

// Longest line kept whole. An Intel HEX record is at most 521 characters and a header
// line a few dozen; anything longer is not a firmware line.
constexpr std::size_t MAX_LONGITUD_LINEA = 1024;
// The largest file taken in. A unit image fills at most 2 MiB of ARM flash and its
// second bank, which as Intel HEX text is well under 16 MiB, and a joint file holds
// three images; a larger file is not firmware, and reading it whole would only cost
// the memory of a file nobody can load.
constexpr std::uintmax_t MAX_TAMANO_FICHERO = 64u << 20;

// The marker line of each joint image, in the order in which a marker is tested.
struct MarcaImagen {
    const char* prefijo;
    bool arm;
};
const std::array<MarcaImagen, NUM_IMAGENES_JOINT> MARCAS = {{
    {"FIRMVTR-900_02", false},
    {"FIRMVTR-900_03", false},
    {"FIRMVTR-900_04", true},
}};

const std::string_view MARCA_JOINT = "VTR-JOINT";

// The kind of image a marker line opens (an index into MARCAS), or MARCAS.size() when
// the line is no marker. A marker starts the line, as its version digits are read at
// positions 14..16, and those are three decimal digits: a version the unit's software
// reports, so that the load can prove it.
size_t marca_de(std::string_view linea) {
    for (size_t k = 0; k < MARCAS.size(); ++k) {
        const std::string_view prefijo = MARCAS[k].prefijo;
        if (linea.size() < LONGITUD_ID || linea.substr(0, prefijo.size()) != prefijo)
            continue;
        const bool digitos = std::all_of(linea.begin() + 13, linea.begin() + 16,
                                         [](char c) { return c >= '0' && c <= '9'; });
        return digitos ? k : MARCAS.size();
    }
    return MARCAS.size();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

bool contiene(std::string_view linea, std::string_view parte) {
    return linea.find(parte) != std::string_view::npos;
}

// A path as the operator reads it. The name itself is used as the bytes it was
// given: a name that is not valid UTF-8 still opens.
std::string mostrar_ruta(const std::string& ruta) {
    return s(QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(ruta))));
}

std::string nombre_de(const std::string& ruta) {
    return s(QFile::decodeName(QByteArray::fromStdString(fs::path(ruta).filename().string())));
}

// A text of the catalogue in the operator's language.
std::string texto_operador(Texto clave, std::initializer_list<std::string_view> valores = {}) {
    return texto(clave, idioma_actual_texto.load(), valores);
}

std::string describir(const std::string& que, const std::string& ruta, const std::string& detalle) {
    return que + " " + mostrar_ruta(ruta) + ": " + detalle;
}

std::string linea_demasiado_larga(const std::string& ruta) {
    return describir(texto_operador(Texto::FicheroLineaNoFirmware), ruta,
                     texto_operador(Texto::FicheroLineaLarga));
}

// The whole file, read once: every check and everything the load sends work on this
// copy, so a file changed on disk after the check never goes out unchecked.
bool leer_fichero(const std::string& ruta, std::string& contenido, std::string& motivo) {
    std::error_code ec;
    const std::uintmax_t tamano = fs::file_size(fs::path(ruta), ec);
    if (ec) {
        motivo = describir(texto_operador(Texto::FicheroNoAbre), ruta, ec.message());
        return false;
    }
    auto demasiado_grande = [&](std::uintmax_t n) {
        motivo = describir(
            texto_operador(Texto::FicheroNoFirmware), ruta,
            texto_operador(Texto::FicheroDemasiadoGrande,
                           {std::to_string(n), std::to_string(MAX_TAMANO_FICHERO >> 20)}));
        return false;
    };
    if (tamano > MAX_TAMANO_FICHERO)
        return demasiado_grande(tamano);
    std::ifstream f(fs::path(ruta), std::ios::binary);
    if (!f) {
        motivo = describir(texto_operador(Texto::FicheroNoAbre), ruta, std::strerror(errno));
        return false;
    }
    contenido.clear();
    contenido.reserve(static_cast<std::size_t>(tamano));
    std::array<char, 64 * 1024> trozo;
    // Read to its end, not to the size seen before: a file that grows meanwhile is
    // still held to the limit.
    while (f.read(trozo.data(), trozo.size()) || f.gcount() > 0) {
        contenido.append(trozo.data(), static_cast<std::size_t>(f.gcount()));
        if (contenido.size() > MAX_TAMANO_FICHERO)
            return demasiado_grande(contenido.size());
    }
    if (f.bad()) {
        motivo = describir(texto_operador(Texto::FicheroNoLee), ruta, std::strerror(errno));
        return false;
    }
    return true;
}

bool en_blanco(std::string_view linea) {
    return linea.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Every line is asked this, so only a line of an end record's length is parsed.
bool es_fin(std::string_view linea) {
    const size_t fin = linea.find_last_not_of(" \t\r");
    if (fin == std::string_view::npos || fin + 1 != REG_FIN.size())
        return false;
    const auto r = intel_hex::leer_registro(linea);
    return r && r->tipo == intel_hex::FIN;
}

// Lines of an Intel HEX image built from the file's records, with the line of the
// file each comes from, so that a fault is reported where the operator finds it.
struct TextoImagen {
    std::string texto;
    std::vector<int> lineas;
    void anadir(std::string_view linea, int numero) {
        texto += linea;
        texto += '\n';
        lineas.push_back(numero);
    }
    int en_fichero(int n) const {
        return n >= 1 && n <= static_cast<int>(lineas.size()) ? lineas[n - 1] : 0;
    }
};

// Consecutive lines of the file, as a view into the one copy read: no image is copied
// to be checked.
struct LineasFichero {
    std::string_view texto;
    int primera = 1; // the file's line number of the first line
    int lineas = 0;
    int en_fichero(int n) const { return n >= 1 ? primera + n - 1 : 0; }
};

// The whole image read as the writers will read it: false, with the reason, when
// any of it is damaged, or when it holds no data and con_datos asks for some.
template <class Lineas>
bool comprobar_imagen(const Lineas& t, const std::string& donde, std::string& motivo,
                      bool con_datos = false) {
    intel_hex::Imagen im;
    intel_hex::Fallo f;
    if (intel_hex::leer_imagen(t.texto, im, f)) {
        if (!con_datos || im.registros_datos > 0)
            return true;
        f = intel_hex::Fallo{};
        f.motivo = intel_hex::Motivo::SinDatos;
    }
    f.linea = t.en_fichero(f.linea);
    if (f.motivo == intel_hex::Motivo::Solapa)
        f.valor2 = static_cast<uint32_t>(t.en_fichero(static_cast<int>(f.valor2)));
    motivo = donde + ": " + intel_hex::describir(f, idioma_actual_texto.load());
    return false;
}

// Routes the records of one unit image to its two banks by the address their bytes
// land at: the controller's own memory to bank 1, the second bank's range to bank 2.
// Each bank gets the address records its own records need, so a record means in its
// bank what it meant in the file, whatever the order of the file's sections. A record
// whose bytes lie in neither range, or across both, belongs to no bank.
class Repartidor {
public:
    explicit Repartidor(bool arm) : rangos_{banco1_de(arm), banco2_de(arm)} {}

    // One line of the image, the end record excluded. False, with the fault named by
    // the file's line, when a record belongs to no bank.
    bool anadir(std::string_view linea, int numero, intel_hex::Fallo& fallo) {
        if (en_blanco(linea))
            return true;
        const auto r = intel_hex::leer_registro(linea, &fallo);
        if (!r) {
            fallo.linea = numero;
            return false;
        }
        if (dir_.tomar(*r)) {
            linea_base_ = numero;
            return true;
        }
        switch (r->tipo) {
        case intel_hex::DATOS:
            break;
        default: // start addresses close the controller's own image
            bancos[0].anadir(linea, numero);
            return true;
        }
        if (r->datos.empty())
            return true; // writes nothing anywhere
        // The bytes as the reader places them: on across a 64 KiB boundary under a
        // linear address, wrapping inside the segment under a segment address. The
        // bank is the one of the record's first byte, and every other byte must lie in
        // it too: a record straddling a bank's end, or the end of memory, is refused.
        const uint64_t primero = dir_.primera(*r);
        const std::size_t n1 = dir_.antes_de_envolver(*r);
        const size_t k = rangos_[0].contiene(primero) ? 0 : 1;
        const RangoMemoria& rango = rangos_[k];
        // The first byte outside the bank's range: where a piece starts, or past the
        // range's end when it starts inside.
        std::optional<uint64_t> fuera;
        auto pieza = [&](uint64_t desde, uint64_t n) {
            if (fuera)
                return;
            if (!rango.contiene(desde))
                fuera = desde;
            else if (!rango.contiene(desde + n - 1))
                fuera = uint64_t{rango.hasta} + 1;
        };
        pieza(primero, n1);
        if (n1 < r->datos.size())
            pieza(dir_.base, r->datos.size() - n1);
        if (fuera) {
            fallo = intel_hex::Fallo{};
            fallo.linea = numero;
            fallo.motivo = intel_hex::Motivo::FueraDeMemoria;
            fallo.valor = static_cast<uint32_t>(std::min<uint64_t>(*fuera, 0xFFFFFFFFu));
            return false;
        }
        if (dir_banco_[k] != dir_) {
            bancos[k].anadir(registro_base(dir_), linea_base_);
            dir_banco_[k] = dir_;
        }
        bancos[k].anadir(linea, numero);
        return true;
    }

    std::array<TextoImagen, 2> bancos;

private:
    // The address record that sets base in a bank's text, of the kind the file used,
    // so that its records are placed there as they were in the file.
    static std::string registro_base(const intel_hex::Direccionamiento& dir) {
        const uint32_t base = dir.base;
        if (!dir.segmento)
            return intel_hex::escribir_registro(
                intel_hex::LINEAL_EXTENDIDA, 0,
                {static_cast<uint8_t>(base >> 24), static_cast<uint8_t>(base >> 16)});
        return intel_hex::escribir_registro(
            intel_hex::SEGMENTO_EXTENDIDO, 0,
            {static_cast<uint8_t>(base >> 12), static_cast<uint8_t>(base >> 4)});
    }

    std::array<RangoMemoria, 2> rangos_;
    intel_hex::Direccionamiento dir_; // what the file has set for the records that follow
    int linea_base_ = 0;
    // What each bank's text has set so far: linear 0 at its start, as in every Intel
    // HEX text.
    std::array<intel_hex::Direccionamiento, 2> dir_banco_{};
};

// A file that cannot be used: nothing of it, and nothing of the file before it, is
// left where Load would find it.
void fallo_fichero(SeleccionFichero& sel, FileSelectionView& view, const std::string& motivo) {
    const std::string ruta = sel.ruta;
    sel = SeleccionFichero{};
    sel.ruta = ruta;
    view.setModuleText({});
    view.setVersionToLoad({});
    view.showFileError(Mensaje::ErrorFichero, motivo);
}

// The lines of an image from the cursor's place up to and including its end record;
// lines after the end record are not read. False when a line is too long to be a
// firmware line.
bool lineas_hasta_fin(std::string_view contenido, CursorLineas& cursor, int primera,
                      LineasFichero& cuerpo, qint64& caracteres, const std::string& ruta,
                      std::string& motivo) {
    const size_t desde = cursor.posicion();
    cuerpo = LineasFichero{{}, primera, 0};
    for (std::string_view linea; cursor.siguiente(linea);) {
        if (linea.size() > MAX_LONGITUD_LINEA) {
            motivo = linea_demasiado_larga(ruta);
            return false;
        }
        ++cuerpo.lineas;
        caracteres += static_cast<qint64>(linea.size());
        if (!en_blanco(linea) && es_fin(linea))
            break;
    }
    cuerpo.texto = contenido.substr(desde, cursor.posicion() - desde);
    return true;
}

// The image's lines routed into its two banks; the end record is not among them.
bool repartir(const LineasFichero& cuerpo, Repartidor& rep, const std::string& donde,
              std::string& motivo) {
    CursorLineas lineas(cuerpo.texto);
    int n = cuerpo.primera;
    for (std::string_view linea; lineas.siguiente(linea); ++n) {
        if (!en_blanco(linea) && es_fin(linea))
            break;
        intel_hex::Fallo f;
        if (!rep.anadir(linea, n, f)) {
            motivo = donde + ": " + intel_hex::describir(f, idioma_actual_texto.load());
            return false;
        }
    }
    return true;
}

// A bank's text closed by its end record, taken over rather than copied.
std::string con_fin(std::string& texto) {
    texto += REG_FIN;
    texto += '\n';
    return std::move(texto);
}

// Unit firmware: the lines after the header, checked whole, cut into the two bank
// images, each closed by an end record.
bool repartir_bancos(std::string_view contenido, CursorLineas& cursor, int primera, bool arm,
                     const std::string& ruta, SeleccionFichero& sel, std::string& motivo) {
    const std::string donde = nombre_de(ruta);
    LineasFichero cuerpo;
    qint64 total = 0;
    if (!lineas_hasta_fin(contenido, cursor, primera, cuerpo, total, ruta, motivo) ||
        !comprobar_imagen(cuerpo, donde, motivo))
        return false;
    Repartidor rep(arm);
    if (!repartir(cuerpo, rep, donde, motivo))
        return false;
    sel.banco1 = con_fin(rep.bancos[0].texto);
    sel.banco2 = con_fin(rep.bancos[1].texto);
    sel.size_tele = static_cast<int>(std::min<qint64>(total, INT32_MAX));
    return true;
}

// Module firmware is sent from the copy read at selection. The progress display needs
// to know how much that is: the characters of every line of a HEX file up to its end
// record (its header lines are sent too), the bytes after the header of a binary one.
// A module image without a byte of data would have the unit erase its module for
// nothing, and is refused.
bool leer_modulo(std::string_view contenido, CursorLineas& cursor, int primera,
                 qint64 longitud_cabecera, const std::string& ruta, SeleccionFichero& sel,
                 std::string& motivo) {
    const std::string donde = nombre_de(ruta);
    qint64 total = 0;
    if (sel.binario) {
        total = static_cast<qint64>(contenido.size() - cursor.posicion());
        if (total <= 0) {
            intel_hex::Fallo f;
            f.motivo = intel_hex::Motivo::SinDatos;
            motivo = donde + ": " + intel_hex::describir(f, idioma_actual_texto.load());
            return false;
        }
        sel.banco2 = std::string(contenido);
    } else {
        total = longitud_cabecera;
        LineasFichero cuerpo;
        if (!lineas_hasta_fin(contenido, cursor, primera, cuerpo, total, ruta, motivo) ||
            !comprobar_imagen(cuerpo, donde, motivo, true))
            return false;
        sel.banco2 = std::string(contenido.substr(0, cursor.posicion()));
    }
    sel.size_tele = static_cast<int>(std::clamp<qint64>(total, 0, INT32_MAX));
    return true;
}

// Splits a joint file into its images: each section is a marker line naming the
// kind and version, three header lines, and the image's records up to its end record.
// Every section is checked whole; one cut short (no end record before the end of the
// file) is damaged like any other.
bool dividir_joint(std::string_view contenido, const std::string& ruta, SeleccionFichero& sel,
                   std::string& motivo) {
    const std::string fichero = nombre_de(ruta);
    std::array<qint64, NUM_IMAGENES_JOINT> tamano{};
    // Each image's banks as the loader will read them: a kind that comes twice is
    // appended, and what its sections say together is checked below.
    std::vector<Repartidor> bancos = {Repartidor(MARCAS[0].arm), Repartidor(MARCAS[1].arm),
                                      Repartidor(MARCAS[2].arm)};
    std::array<int, NUM_IMAGENES_JOINT> linea_marca{};
    std::array<int, NUM_IMAGENES_JOINT> secciones{};
    CursorLineas cursor(contenido);
    int n = 0;
    for (std::string_view linea; cursor.siguiente(linea);) {
        ++n;
        if (linea.size() > MAX_LONGITUD_LINEA) {
            motivo = linea_demasiado_larga(ruta);
            return false;
        }
        // Lines between sections are passed over, but not one that names firmware: a
        // second joint header, an image of a kind a joint file does not hold (5.01, a
        // module), or a marker out of its layout would otherwise be left out of the
        // load without a word. Lines 2 to 4 are the joint header's own, of no meaning.
        const bool tras_cabecera = n > 4;
        if (tras_cabecera && contiene(linea, MARCA_JOINT)) {
            motivo = fichero + ": " + texto_operador(Texto::JointOtraCabecera, {std::to_string(n)});
            return false;
        }
        const size_t k = marca_de(linea);
        if (k == MARCAS.size()) {
            if (tras_cabecera && (linea.substr(0, 4) == "FIRM" || contiene(linea, "FIRMVTR-900"))) {
                motivo =
                    fichero + ": " + texto_operador(Texto::JointLineaNoImagen, {std::to_string(n)});
                return false;
            }
            continue;
        }
        ImagenJoint& im = sel.imagenes[k];
        const std::string digitos(linea.substr(13, 3));
        const std::string id = "FIRMVTR-900_0" + digitos;
        // Sections of one kind are loaded together: they must name one version, or
        // the unit would end with a version the operator cannot tell.
        if (im.presente && im.id != id) {
            motivo = fichero + ": " +
                     texto_operador(Texto::JointIdDistintas,
                                    {MARCAS[k].prefijo, im.id, std::to_string(linea_marca[k]), id,
                                     std::to_string(n)});
            return false;
        }
        im.version = digitos.substr(0, 1) + "." + digitos.substr(1, 2);
        im.id = id;
        im.presente = true;
        linea_marca[k] = n;
        ++secciones[k];
        const std::string donde = fichero + ", " + im.id;

        bool cabecera = true;
        for (int i = 0; i < 3 && cabecera; ++i, ++n)
            cabecera = cursor.siguiente(linea);
        if (!cabecera)
            --n;
        LineasFichero seccion{{}, n + 1, 0};
        if (cabecera &&
            !lineas_hasta_fin(contenido, cursor, n + 1, seccion, tamano[k], ruta, motivo))
            return false;
        n += seccion.lineas;
        if (!comprobar_imagen(seccion, donde, motivo) ||
            !repartir(seccion, bancos[k], donde, motivo))
            return false;
        im.size_tele = static_cast<int>(std::min<qint64>(tamano[k], INT32_MAX));
    }
    bool alguna = false;
    for (size_t k = 0; k < sel.imagenes.size(); ++k) {
        ImagenJoint& im = sel.imagenes[k];
        if (!im.presente)
            continue;
        alguna = true;
        // Sections of one kind that give an address two different bytes make an
        // image that cannot be loaded as the file shows it. A kind that came once was
        // checked whole with its section.
        const std::string donde = fichero + ", " + im.id;
        for (TextoImagen& t : bancos[k].bancos) {
            if (secciones[k] < 2 || t.lineas.empty())
                continue;
            t.anadir(REG_FIN, 0);
            const bool bien = comprobar_imagen(t, donde, motivo);
            t.texto.resize(t.texto.size() - REG_FIN.size() - 1);
            t.lineas.pop_back();
            if (!bien)
                return false;
        }
        // Each bank ends with one end record. The bank the controller's loader does
        // not write keeps one even without records (bank 2 of an ARM image, bank 1 of
        // an XA one, as the images have always been cut); the other only when it
        // has records.
        const bool arm = MARCAS[k].arm;
        std::string& b1 = bancos[k].bancos[0].texto;
        std::string& b2 = bancos[k].bancos[1].texto;
        im.banco1 = !b1.empty() || !arm ? con_fin(b1) : std::string();
        im.banco2 = !b2.empty() || arm ? con_fin(b2) : std::string();
    }
    if (!alguna) {
        motivo = fichero + ": " + texto_operador(Texto::JointSinSecciones);
        return false;
    }
    return true;
}

} // namespace

std::string carpeta_inicial_dialogo(const std::string& ruta_programa) {
    const QString ruta = q(ruta_programa).toLower();
    const qsizetype i = ruta.indexOf(QStringLiteral("vtr900prog.exe"));
    if (i < 0)
        return {};
    return s(q(ruta_programa).left(i));
}

void seleccionar_fichero(const std::string& nombre, const std::string& unidad,
                         SeleccionFichero& sel, FileSelectionView& view) {
    if (nombre.empty()) {
        view.showFileError(Mensaje::FicheroNoEncontrado, {});
        return;
    }
    // Only a plain file: a device or a pipe could block or never end. The name is
    // taken as the bytes it was given.
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(nombre), ec)) {
        view.showFileError(Mensaje::SinFichero, {});
        return;
    }
    view.setFileName(nombre);

    // From here on the earlier selection is gone, whatever this file turns out to be.
    sel = SeleccionFichero{};
    sel.ruta = nombre;
    std::string motivo;
    std::string leido;
    if (!leer_fichero(nombre, leido, motivo)) {
        fallo_fichero(sel, view, motivo);
        return;
    }
    const std::string_view contenido = sin_bom(leido);
    CursorLineas cursor(contenido);
    std::string cabecera[4];
    int leidas = 0;
    qint64 longitud_cabecera = 0;
    bool ilegible = false;
    for (std::string_view linea; leidas < 4 && cursor.siguiente(linea); ++leidas) {
        ilegible = ilegible || linea.size() > MAX_LONGITUD_LINEA;
        cabecera[leidas] = std::string(linea.substr(0, MAX_LONGITUD_LINEA + 1));
        longitud_cabecera += static_cast<qint64>(linea.size());
    }
    sel.id = cabecera[0];
    sel.crc1 = cabecera[1];
    sel.crc2 = cabecera[2];
    sel.modo = cabecera[3];
    const Identificacion id = leer_identificacion(cabecera[0]);

    // An identification line that is empty, too short for its fixed layout, or not a
    // line at all names nothing we could load.
    if (ilegible || (!id.joint && !id.firm)) {
        fallo_fichero(sel, view,
                      describir(texto_operador(Texto::FicheroNoFirmware), nombre,
                                texto_operador(!ilegible && id.firm_fuera_de_sitio
                                                   ? Texto::FicheroIdFormato
                                                   : Texto::FicheroIdNoReconocida)));
        return;
    }
    // The unit's own firmware must name a version its software reports, or the load
    // could not prove that the unit runs what was written.
    if (id.firm && id.unidad && !id.version_comprobable) {
        fallo_fichero(sel, view,
                      describir(texto_operador(Texto::FicheroNoFirmware), nombre,
                                texto_operador(Texto::FicheroVersionIlegible)));
        return;
    }
    if (id.joint) {
        view.setModuleText(MODULO_VTR);
        view.setVersionToLoad(" ");
        sel.joint = true;
        view.setLoadEnabled(false);
        view.processEvents();
        if (!dividir_joint(contenido, nombre, sel, motivo)) {
            fallo_fichero(sel, view, motivo);
            return;
        }
        if (unidad == TIPO_VTR_ARM) {
            view.setVersionToLoad(sel.imagen(ImagenUnidad::Arm).version);
            view.hideVersionGroup();
        } else {
            view.setVersionToLoad({});
        }
        sel.valida = true;
        if (unidad == TIPO_VTR_ARM || unidad == TIPO_VTR_XA) {
            view.setLoadEnabled(true);
            view.processEvents();
        }
        return;
    }
    view.setModuleText(id.modulo);
    view.setVersionToLoad(id.version);

    if (id.unidad) {
        if (!repartir_bancos(contenido, cursor, leidas + 1, id.arm, nombre, sel, motivo)) {
            fallo_fichero(sel, view, motivo);
            return;
        }
        sel.tipo_fichero = id.arm ? TIPO_FICHERO_VTR_ARM : TIPO_FICHERO_VTR_XA;
    } else {
        sel.binario = cabecera[3] == MODO_BIN;
        if (!leer_modulo(contenido, cursor, leidas + 1, longitud_cabecera, nombre, sel, motivo)) {
            fallo_fichero(sel, view, motivo);
            return;
        }
        sel.tipo_fichero = TIPO_FICHERO_MOD;
    }
    sel.valida = true;
}
