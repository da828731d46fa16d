/*
 * Holds the catalogue of operator texts as a constexpr table indexed by Texto, and derives from it
 * the message table that Mensaje indexes. Two compile-time checks tie them together:
 * tabla_completa requires row n to carry key n and a non-empty text in each language column, and a
 * second check requires the message keys to be the catalogue's leading rows. texto() looks up a
 * key and a column with range checks, and rellenar() fills the %1..%9 placeholders. The inline
 * texto overload in the header chains the two.
 */
#include "common/textos.h"

#include "common/global.h"

// One row per key, in the order of the keys, its texts in the order of the language
// columns: French, Spanish, English, Italian. The first 28 rows are the message
// table, kept as the program has always shown them (typos included).
//
// Still awaiting translation (the English text repeated in every column):
// FicheroNoAbre, FicheroNoLee, FicheroNoFirmware, FicheroLineaNoFirmware,
// FicheroLineaLarga, FicheroDemasiadoGrande, FicheroIdNoReconocida,
// JointSinSecciones, JointIdDistintas. NoDetectadoArm is the same in every language
// on purpose.
// clang-format off
constexpr std::array<FilaTexto, NUM_TEXTOS> tabla_textos = {{
    {Texto::ErrorFichero,
     {"Erreur Fichier",
      "Error Fichero",
      "File error",
      "Errore File"}},
    {Texto::SinFichero,
     {"Pas Fichier",
      "Fichero no seleccionado",
      "Not File",
      "File non è trovato"}},
    {Texto::FicheroNoEncontrado,
     {"Pas Fichier trouvée",
      "Fichero no encontrado",
      "No file found",
      "File non è trovato"}},
    {Texto::Actualizando,
     {"Actualisation du Firmware ...",
      "Actualización del Firmware ...",
      "Updating Firmware ...",
      "Aggiornamento Firmware in corso ..."}},
    {Texto::ProgramandoBloque1,
     {"Program Block 1 ...",
      "Programando Bloque 1 ...",
      "Programming Block 1 ...",
      "Programmare Block 1 ..."}},
    {Texto::Detectando,
     {"Detéction VTR-900 ...",
      "Detectando VTR-900 ...",
      "Detecting VTR-900 ...",
      "Ricerca VTR-900 ..."}},
    {Texto::ErrorPuerto,
     {"Erreur: Port --> COM",
      "Error: Puerto --> COM",
      "Error: Port --> COM",
      "Errore: Porta --> COM"}},
    {Texto::Encontrado,
     {" VTR-900 trouvée",
      " VTR-900 detectado",
      " VTR-900 found",
      " VTR-900 è trovato"}},
    {Texto::NoEncontrado,
     {" VTR-900 non trouvée",
      " VTR-900 no encontrado",
      " VTR-900 not found",
      " VTR-900 non trovato"}},
    {Texto::Espere,
     {" Attendez  ...",
      " Espere  ...",
      " Wait  ...",
      " Attendere  ..."}},
    {Texto::ErrorCarga,
     {"Error: Actualisation non valide",
      "Error: Actualización no válida",
      "Error: Invalid Update",
      "Errore: aggiornamento no finito"}},
    {Texto::CargaOk,
     {"OK: actualisé avec sucèss",
      "OK: Actualización completada",
      "OK: Update completed",
      "Conclusione dell`aggiornamento"}},
    {Texto::Crc,
     {"CRC --> ",
      "CRC --> ",
      "CRC --> ",
      "CRC --> "}},
    {Texto::ErrorChecksum,
     {"ERREUR CHECKSUM",
      "ERROR CHECKSUM",
      "ERROR CHECKSUM",
      "ERRORE CHECKSUM"}},
    {Texto::ErrorTimeout,
     {"ERREUR TIMEOUT",
      "ERROR TIMEOUT",
      "ERROR TIMEOUT",
      "ERRORE TIMEOUT"}},
    {Texto::ProgramandoBloque1Xa,
     {"Program Block 1 ...",
      "Programando Bloque 1 ...",
      "Programming Block 1 ...",
      "Programmare Block 1 ..."}},
    {Texto::Bloque1Ok,
     {"Block 1 actualisé avec sucèss ...",
      "Bloque 1 actualizado ...",
      "Block 1 update OK ...",
      "Block 1 conclusione dell`aggiornamento ..."}},
    {Texto::ProgramandoBloque2,
     {"Program Block 2 ...",
      "Programando Bloque 2 ...",
      "Programming Block 2 ...",
      "Programmare Block 2 ..."}},
    {Texto::Programando,
     {"Program ...",
      "Programando ...",
      "Programming ...",
      "Programmare ..."}},
    {Texto::BorrandoBloque1,
     {"Efacer Block 1 ...",
      "Borrando Bloque 1 ...",
      "Deleting Block 1 ...",
      "Elimina Block 1 ..."}},
    {Texto::SinEspacio,
     {"Error: manque espace pour sauver le fichier",
      "Error: no hay espacio para grabar el fichero",
      "Error: not enough free space for file download",
      "Error: mancanza intervalla per salvare l archivio"}},
    {Texto::SeleccioneVersion,
     {"Sélectionnez la version",
      "Seleccione Versión",
      "Select Version",
      "Seleziona la versione"}},
    {Texto::Bytes,
     {" Octets",
      " Bytes",
      " Bytes",
      " Bytes"}},
    {Texto::De,
     {" de",
      " de",
      " of",
      " di"}},
    {Texto::TamanoAProgramar,
     {"Taille à programmer dans le mémoire interne: ",
      "Tamaño a grabar en memoria interna: ",
      "Size to program in internal memory: ",
      "Dimensione da registrare nella memoria interna: "}},
    {Texto::MemoriaCompleta,
     {"Programmation de la mémoire interne complète",
      "Fin grabación memoria interna",
      "Programming of internal memory complete",
      "Registrazione memoria interna eseguita"}},
    {Texto::Grabados,
     {"Enregistré ",
      "Grabados ",
      "Written ",
      "Registrati "}},
    {Texto::ErrorMemoria,
     {"Erreur de programmation en mémoire",
      "Error grabación memoria",
      "Memory programming error",
      "Errore di registrazione"}},

    // ---- Intel HEX reasons
    {Texto::HexEnLinea,
     {"ligne %1: %2",
      "línea %1: %2",
      "line %1: %2",
      "riga %1: %2"}},
    {Texto::HexNoEsRegistro,
     {"ce n'est pas un enregistrement Intel HEX (pas de ':' au début)",
      "no es un registro Intel HEX (falta ':' al principio)",
      "not an Intel HEX record (no ':' at the start)",
      "non è un record Intel HEX (manca ':' all'inizio)"}},
    {Texto::HexDigitoNoHex,
     {"le caractère %1 n'est pas un chiffre hexadécimal",
      "el carácter %1 no es un dígito hexadecimal",
      "character %1 is not a hexadecimal digit",
      "il carattere %1 non è una cifra esadecimale"}},
    {Texto::HexCorto,
     {"enregistrement trop court",
      "registro demasiado corto",
      "record too short",
      "record troppo corto"}},
    {Texto::HexCuentaNoCoincide,
     {"le nombre d'octets %1 ne correspond pas à la longueur de la ligne",
      "la cuenta de bytes %1 no corresponde a la longitud de la línea",
      "byte count %1 does not match the length of the line",
      "il numero di byte %1 non corrisponde alla lunghezza della riga"}},
    {Texto::HexChecksum,
     {"somme de contrôle %1, attendue %2",
      "suma de control %1, debería ser %2",
      "checksum is %1, should be %2",
      "checksum %1, dovrebbe essere %2"}},
    {Texto::HexTipoDesconocido,
     {"type d'enregistrement inconnu %1",
      "tipo de registro desconocido %1",
      "unknown record type %1",
      "tipo di record sconosciuto %1"}},
    {Texto::HexLongitudTipo,
     {"enregistrement de type %1 de longueur incorrecte",
      "registro de tipo %1 con una longitud errónea",
      "record of type %1 with a wrong length",
      "record di tipo %1 di lunghezza errata"}},
    {Texto::HexTrasFin,
     {"enregistrement après l'enregistrement de fin",
      "registro después del registro de fin",
      "record after the end record",
      "record dopo il record di fine"}},
    {Texto::HexSinFin,
     {"pas d'enregistrement de fin (fichier incomplet)",
      "falta el registro de fin (fichero incompleto)",
      "no end record (the file is incomplete)",
      "manca il record di fine (file incompleto)"}},
    {Texto::HexSolapa,
     {"l'octet à l'adresse %1 diffère de celui de la ligne %2",
      "el byte de la dirección %1 difiere del de la línea %2",
      "the byte at address %1 differs from the one on line %2",
      "il byte all'indirizzo %1 differisce da quello della riga %2"}},
    {Texto::HexFueraDeMemoria,
     {"adresse %1 hors de la mémoire du contrôleur",
      "dirección %1 fuera de la memoria del controlador",
      "address %1 is outside the controller's memory",
      "indirizzo %1 fuori dalla memoria del controllore"}},
    {Texto::HexSinDatos,
     {"l'image ne contient aucune donnée",
      "la imagen no contiene datos",
      "the image holds no data",
      "l'immagine non contiene dati"}},

    // ---- why a port could not be opened
    {Texto::PuertoNoExiste,
     {"périphérique inexistant",
      "el dispositivo no existe",
      "no such device",
      "dispositivo inesistente"}},
    {Texto::PuertoSinPermiso,
     {"permission refusée",
      "permiso denegado",
      "permission denied",
      "permesso negato"}},
    {Texto::PuertoOcupado,
     {"occupé : un autre programme l'utilise",
      "ocupado: lo usa otro programa",
      "busy: held by another program",
      "occupato: in uso da un altro programma"}},
    {Texto::PuertoProceso,
     {"processus",
      "proceso",
      "process",
      "processo"}},
    {Texto::PuertoNombreLargo,
     {"nom trop long pour le système",
      "nombre demasiado largo para el sistema",
      "name too long for the system",
      "nome troppo lungo per il sistema"}},
    {Texto::PuertoOtro,
     {"ouverture impossible",
      "no se puede abrir",
      "cannot be opened",
      "impossibile aprire"}},
    {Texto::ConsejoNoExiste,
     {"branchez l'adaptateur ou vérifiez le nom du port (vtr900prog --list-ports)",
      "conecte el adaptador o compruebe el nombre del puerto (vtr900prog --list-ports)",
      "plug the adapter in or check the port's name (vtr900prog --list-ports)",
      "collegare l'adattatore o verificare il nome della porta (vtr900prog --list-ports)"}},
    {Texto::ConsejoPermiso,
     {"sous Debian/Ubuntu, ajoutez l'utilisateur au groupe dialout "
      "(sudo usermod -aG dialout $USER), puis reconnectez-vous",
      "en Debian/Ubuntu, añada el usuario al grupo dialout "
      "(sudo usermod -aG dialout $USER) y vuelva a iniciar sesión",
      "on Debian/Ubuntu, add the user to the dialout group "
      "(sudo usermod -aG dialout $USER), then log in again",
      "su Debian/Ubuntu, aggiungere l'utente al gruppo dialout "
      "(sudo usermod -aG dialout $USER), poi accedere di nuovo"}},
    {Texto::ConsejoNombreLargo,
     {"donnez le nom du périphérique lui-même (vtr900prog --list-ports)",
      "indique el nombre del propio dispositivo (vtr900prog --list-ports)",
      "give the device's own name (vtr900prog --list-ports)",
      "indicare il nome del dispositivo stesso (vtr900prog --list-ports)"}},
    {Texto::ConsejoOcupado,
     {"fermez ce programme ou choisissez un autre port",
      "cierre ese programa o elija otro puerto",
      "close that program or choose another port",
      "chiudere quel programma o scegliere un'altra porta"}},

    // ---- the load
    {Texto::VersionesDistintas,
     {"L'unité indique %1, le fichier est %2",
      "La unidad indica %1, el fichero es %2",
      "Unit reports %1, file is %2",
      "L'unità riporta %1, il file è %2"}},
    {Texto::NoDetectadoArm,
     {"No detectado VTR-900 (ARM)",
      "No detectado VTR-900 (ARM)",
      "No detectado VTR-900 (ARM)",
      "No detectado VTR-900 (ARM)"}},

    // ---- the file check (awaiting translation, see above)
    {Texto::FicheroNoAbre,
     {"cannot open",
      "cannot open",
      "cannot open",
      "cannot open"}},
    {Texto::FicheroNoLee,
     {"cannot read",
      "cannot read",
      "cannot read",
      "cannot read"}},
    {Texto::FicheroNoFirmware,
     {"not a firmware file:",
      "not a firmware file:",
      "not a firmware file:",
      "not a firmware file:"}},
    {Texto::FicheroLineaNoFirmware,
     {"not a firmware line in",
      "not a firmware line in",
      "not a firmware line in",
      "not a firmware line in"}},
    {Texto::FicheroLineaLarga,
     {"line too long",
      "line too long",
      "line too long",
      "line too long"}},
    {Texto::FicheroDemasiadoGrande,
     {"too large (%1 bytes; a firmware file holds %2 MiB at most)",
      "too large (%1 bytes; a firmware file holds %2 MiB at most)",
      "too large (%1 bytes; a firmware file holds %2 MiB at most)",
      "too large (%1 bytes; a firmware file holds %2 MiB at most)"}},
    {Texto::FicheroIdNoReconocida,
     {"identification line not recognised",
      "identification line not recognised",
      "identification line not recognised",
      "identification line not recognised"}},
    {Texto::JointSinSecciones,
     {"a joint file without any image section",
      "a joint file without any image section",
      "a joint file without any image section",
      "a joint file without any image section"}},
    {Texto::JointIdDistintas,
     {"two %1 sections with different identification lines: %2 on line %3, %4 on line %5",
      "two %1 sections with different identification lines: %2 on line %3, %4 on line %5",
      "two %1 sections with different identification lines: %2 on line %3, %4 on line %5",
      "two %1 sections with different identification lines: %2 on line %3, %4 on line %5"}},

    // ---- the headless front end
    {Texto::ControladorEquivocado,
     {"Le fichier est pour le contrôleur %1, mais l'unité a un contrôleur %2 : rien n'a été "
      "chargé",
      "El fichero es para el controlador %1, pero la unidad tiene un controlador %2: no se ha "
      "cargado nada",
      "The file is for the %1 controller, but the unit has an %2 controller: nothing was loaded",
      "Il file è per il controllore %1, ma l'unità ha un controllore %2: non è stato caricato "
      "nulla"}},
    {Texto::Interrumpido,
     {"Interrompu (%1) : l'unité a été réinitialisée et le port libéré",
      "Interrumpido (%1): la unidad se ha reiniciado y el puerto se ha liberado",
      "Interrupted (%1): the unit was reset and the port released",
      "Interrotto (%1): l'unità è stata reimpostata e la porta liberata"}},
    {Texto::SinPantalla,
     {"vtr900prog : la fenêtre a besoin d'un affichage (DISPLAY ou WAYLAND_DISPLAY).\n"
      "Sans affichage : vtr900prog --port PORT --file FICHIER (voir vtr900prog --help).",
      "vtr900prog: la ventana necesita una pantalla (DISPLAY o WAYLAND_DISPLAY).\n"
      "Sin pantalla: vtr900prog --port PUERTO --file FICHERO (ver vtr900prog --help).",
      "vtr900prog: the window needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
      "Without one: vtr900prog --port PORT --file FILE (see vtr900prog --help).",
      "vtr900prog: la finestra richiede un display (DISPLAY o WAYLAND_DISPLAY).\n"
      "Senza display: vtr900prog --port PORTA --file FILE (vedere vtr900prog --help)."}},
}};
// clang-format on

namespace {
// Runs at compile time over every row. The position check is what lets texto() index the array by
// the key's number instead of searching for it. The null-or-empty check catches a language column
// left out of a row.
constexpr bool tabla_completa() {
    // Counts up to NUM_TEXTOS, taken from Texto::Fin_, and not up to the array's own size. The two
    // agree because the array is declared with NUM_TEXTOS rows.
    for (int n = 0; n < NUM_TEXTOS; ++n) {
        const FilaTexto& fila = tabla_textos[static_cast<size_t>(n)];
        // Row n must hold key n, so a row inserted or moved without its enum entry moving with it
        // fails the build here.
        if (static_cast<int>(fila.clave) != n)
            return false;
        // Each text of the row is tested, so a missing translation cannot slip through as an empty
        // string, or as a null pointer that texto() would later hand to a caller.
        for (const char* t : fila.textos)
            if (t == nullptr || t[0] == '\0')
                return false;
    }
    // Reached only when every row has passed both tests.
    return true;
}
// Because this is a static_assert, a broken table stops the build instead of showing a wrong or
// empty text at run time.
static_assert(tabla_completa(), "every key in its row, with a text in every language");

// The message table is the catalogue's first rows, seen through Mensaje.
constexpr std::array<FilaMensajes, NUM_MENSAJES> filas_mensajes() {
    // Starts value-initialised, then fills each of the NUM_MENSAJES rows in order, pairing Mensaje
    // n with the texts of catalogue row n. The array of pointers is copied, so both tables point
    // at the same literals and show one wording.
    std::array<FilaMensajes, NUM_MENSAJES> filas{};
    for (int n = 0; n < NUM_MENSAJES; ++n)
        filas[static_cast<size_t>(n)] = {static_cast<Mensaje>(n),
                                         tabla_textos[static_cast<size_t>(n)].textos};
    return filas;
}
// Guards the pairing made above. The last message key must sit at NUM_MENSAJES - 1, and texto_de,
// which converts by number, must map Mensaje::ErrorMemoria to the Texto of the same name.
// Inserting a key among the first rows therefore breaks the build.
static_assert(static_cast<int>(Texto::ErrorMemoria) == NUM_MENSAJES - 1 &&
                  texto_de(Mensaje::ErrorMemoria) == Texto::ErrorMemoria,
              "the message entries are the catalogue's first keys");
} // namespace

// Built at compile time from the catalogue, so the message table needs no run-time initialisation
// and cannot drift from the catalogue's wording.
constexpr std::array<FilaMensajes, NUM_MENSAJES> tabla_errores_idioma = filas_mensajes();

// Returns a pointer to a string literal held in the static table, which stays valid for the whole
// run, so callers need not copy it.
const char* texto(Texto clave, int idioma) {
    // The enumerator's value is its row index, which tabla_completa has already checked at compile
    // time.
    const int n = static_cast<int>(clave);
    // A key outside 0..NUM_TEXTOS-1, such as Texto::Fin_ or a value cast from an unchecked
    // integer, gives an empty string instead of reading past the table.
    if (n < 0 || n >= NUM_TEXTOS)
        return "";
    // An unknown language column, for example 7 or -1, falls back to the column that
    // idioma_para_codigo gives for "en".
    if (idioma < 0 || idioma >= NUM_IDIOMAS)
        idioma = idioma_para_codigo("en");
    // Both indices are in range here, so this is a direct two-level array access.
    return tabla_textos[static_cast<size_t>(n)].textos[static_cast<size_t>(idioma)];
}

std::string rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
    std::string t;
    // The template's length is only a first estimate; the string grows as values are appended.
    t.reserve(plantilla.size());
    // An index loop, because a substitution consumes two template characters and advances i by an
    // extra step.
    for (size_t i = 0; i < plantilla.size(); ++i) {
        const char c = plantilla[i];
        // A placeholder is a percent sign followed by exactly one digit from 1 to 9. "%0", "%%"
        // and a trailing "%" are copied as they stand, and "%12" means value 1 followed by the
        // character 2.
        if (c == '%' && i + 1 < plantilla.size() && plantilla[i + 1] >= '1' &&
            plantilla[i + 1] <= '9') {
            // Turns the digit into a zero-based index, so %1 selects the first value and %9 the
            // ninth.
            const auto k = static_cast<size_t>(plantilla[i + 1] - '1');
            // With fewer values than the placeholder asks for, such as %3 with two values, control
            // falls through to copy the percent sign. The digit is then copied on the next
            // iteration, so %3 stays in the text.
            if (k < valores.size()) {
                // Reaches the k-th value by advancing from the list's beginning, since
                // initializer_list offers no indexing operator.
                t += *(valores.begin() + k);
                // Skips the digit that was consumed together with the percent sign.
                ++i;
                continue;
            }
        }
        // Every byte that is not part of a substituted placeholder is copied unchanged, including
        // the multi-byte UTF-8 sequences of the translated texts.
        t += c;
    }
    // The returned string owns its bytes, so it stays valid after the template and the
    // string_views in valores go out of scope.
    return t;
}
