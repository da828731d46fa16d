#pragma once
// Every text the operator reads, in one table: one row per key, one column per
// language (the columns of tabla_idiomas: French, Spanish, English, Italian). A text
// with run-time parts holds %1, %2, ... where they go, and rellenar() puts them in.
// A fifth language is one more text in every row; the build refuses a row with a
// text missing or out of place.

#include "common/idiomas.h"
#include "common/mensajes.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum class Texto : int {
    // The message table's entries, numbered as Mensaje: the number is what the
    // operator sees in a report and what the tests name.
    ErrorFichero = 0,
    SinFichero,
    FicheroNoEncontrado,
    Actualizando,
    ProgramandoBloque1,
    Detectando,
    ErrorPuerto,
    Encontrado,
    NoEncontrado,
    Espere,
    ErrorCarga,
    CargaOk,
    Crc,
    ErrorChecksum,
    ErrorTimeout,
    ProgramandoBloque1Xa,
    Bloque1Ok,
    ProgramandoBloque2,
    Programando,
    BorrandoBloque1,
    SinEspacio,
    SeleccioneVersion,
    Bytes,
    De,
    TamanoAProgramar,
    MemoriaCompleta,
    Grabados,
    ErrorMemoria,

    // Why an Intel HEX image is refused (intel_hex::describir).
    HexEnLinea,          // %1 line number, %2 the reason
    HexNoEsRegistro,     //
    HexDigitoNoHex,      // %1 the character, quoted or as <hex>
    HexCorto,            //
    HexCuentaNoCoincide, // %1 the byte count
    HexChecksum,         // %1 found, %2 expected
    HexTipoDesconocido,  // %1 the type
    HexLongitudTipo,     // %1 the type
    HexTrasFin,          //
    HexSinFin,           //
    HexSolapa,           // %1 the address, %2 the other line
    HexFueraDeMemoria,   // %1 the address
    HexSinDatos,         //

    // Why a serial port could not be opened, and what to do about it.
    PuertoNoExiste,
    PuertoSinPermiso,
    PuertoOcupado,
    PuertoProceso, // "process", before the holder's number
    PuertoNombreLargo,
    PuertoOtro,
    ConsejoNoExiste,
    ConsejoPermiso,
    ConsejoNombreLargo,
    ConsejoOcupado,
    PuertoDireccionInvalida, // a remote port (rfc2217://HOST:PORT) and its advice
    PuertoNombreNoResuelto,
    PuertoConexionRechazada,
    PuertoSinRespuesta,
    PuertoSinRfc2217,
    PuertoSinTls, // a remote port over TLS (rfc2217+tls://HOST:PORT) and its advice
    PuertoTlsNoVerificado,
    PuertoTlsOtroHost,
    PuertoCaNoLegible,
    ConsejoDireccion,
    ConsejoServidor,
    ConsejoRfc2217,
    ConsejoTls,
    ConsejoCa,
    ConsejoTlsHost,

    // The load.
    VersionesDistintas, // %1 the unit's version, %2 the file's
    NoDetectadoArm,     // a fixed text, the same in every language
    ErrorInterno,       // %1 what went wrong inside the program
    ExcepcionDesconocida,

    // Why a load failed (the step is told beside it).
    MotivoSinRespuesta,
    MotivoNack,
    MotivoNoVerificado,
    MotivoFichero,
    MotivoPuertoCerrado,
    MotivoSinEspacio,
    MotivoInterrumpido,
    MotivoArmSincroSinRespuesta,
    MotivoArmSincroNack,
    MotivoArmDesprotegerSinRespuesta,
    MotivoArmDesprotegerNack,
    MotivoArmBorradoSinRespuesta,
    MotivoArmBorradoNack,
    MotivoArmEscrituraSinRespuesta,
    MotivoArmEscrituraNack,
    MotivoArmLecturaSinRespuesta,
    MotivoArmLecturaNack,
    MotivoArmDifiere,
    MotivoArmNoCabe, // %1 KiB the image needs, %2 its last address, %3 KiB of flash, %4 the product
                     // ID
    MotivoXaSincro,
    MotivoXaBorrado,
    MotivoXaLinea,
    MotivoXaCierre,
    MotivoEstadoSinRespuesta,
    MotivoModoSinRespuesta,
    MotivoIdentificacionSinRespuesta,
    MotivoInicioSinRespuesta,
    MotivoPaqueteSinRespuesta,
    MotivoFinSinRespuesta,
    NotaArmProductoDesconocido, // %1 the product ID

    // The file check.
    FicheroNoAbre,          // "cannot open"
    FicheroNoLee,           // "cannot read"
    FicheroNoFirmware,      // "not a firmware file:"
    FicheroLineaNoFirmware, // "not a firmware line in"
    FicheroLineaLarga,      // "line too long"
    FicheroDemasiadoGrande, // %1 bytes, %2 the limit in MiB
    FicheroIdNoReconocida,  // "identification line not recognised"
    JointSinSecciones,      //
    JointIdDistintas,       // %1 marker, %2 first id, %3 its line, %4 second id, %5 its line
    FicheroIdFormato,       // the identification line is not FIRM, name, 4-digit version
    FicheroVersionIlegible, // the version field is not four digits
    JointOtraCabecera,      // %1 the line of a second joint header
    JointLineaNoImagen,     // %1 a line naming firmware that is no image of a joint file

    // The headless front end.
    ControladorEquivocado, // %1 the file's controller, %2 the unit's
    Interrumpido,          // %1 the phase
    SinPantalla,           //
    FicheroNoExiste,       // "no such file"
    FicheroEsCarpeta,      // "is a directory"
    FicheroNoNormal,       // "not a plain file (a device or a pipe)"
    FicheroVacio,          // "empty file"
    TrazaPerdidas,         // %1 lines lost from the trace queue
    LineaVersion,          // the window's caption that heads the version line
    LineaProgreso,         // the window's caption that heads a progress line
    LineaQueda,            // %1 the time left in a phase
    LineaDuracion,         // %1 seconds a phase took
    TrazaNoEscribe,        // %1 the trace file, %2 the system's reason
    ColumnaPuerto,         // the summary table's headers
    ColumnaUnidad,
    ColumnaVersion,
    ColumnaResultado,
    ColumnaTiempo,
    ErrorPuertoDispositivo, // %1 a port given by its device: entry 6 with the device for COMn

    // The window.
    EsperaEntrada, // what the unit is doing while the progress bar waits (Espera)
    EsperaBorrado,
    EsperaPausa,
    EsperaReinicio,
    EsperaComprobacion,
    TrazasDescartadas, // %1 the port's number, %2 lines dropped
    EnlaceReadme,      // the link to the operator's documentation
    FiltroFirmware,    // the file dialog's filters (the patterns kept in every language)
    FiltroTodos,
    PreguntaCierre,   // closing the window while a load runs
    BandaDuracion,    // %1 the time a load took, under the result of a completed one
    DispositivoSerie, // %1 an adapter's own serial number
    TodosLosPuertos,  // the Monitor page's filter: every port's lines
    GuardarTraza,     // the title of the dialog that saves the trace
    FiltroTexto,      // its filter (the pattern kept in every language)
    TrazaNoGuardada,  // %1 the file the trace could not be saved to

    // The headless front end's usage errors (the program's name goes before them).
    UsoPuertoSinValor,
    UsoArgumentoInesperado, // %1 the argument
    UsoListaConOtras,
    UsoPuertoObligatorio,
    UsoFicheroOEstado,
    UsoImagen,
    UsoIdioma,
    UsoSinAdaptadores,
    UsoPuertoDosVeces,    // %1 the port
    UsoMismoDispositivo,  // %1, %2 the two names, %3 the device
    UsoDescriptores,      // %1 ports, %2 descriptors they need, %3 available, %4 the limit
    UsoDemasiadosPuertos, // %1 ports besides COM1..COM4, %2 in all
    UsoTrazaEsFirmware,   // %1 the trace file, %2 the firmware file
    UsoTrazaEsPuerto,     // %1 the trace file, %2 the port
    UsoInfoConOtras,
    UsoEnsayoSinFichero,
    UsoSilencioYDetalle,
    LineaEnsayo, // %1 the identification line of the image, %2 the unit's controller
    UsoVerificarConOtras,
    UsoLeerConOtras,
    UsoRangoSinLeer,
    UsoRango,           // %1 the value given
    UsoRangoFuera,      // %1 the value given, %2 and %3 the flash's first and last address
    UsoLeerEsPuerto,    // %1 the output file, %2 the port
    UsoLeerEsTraza,     // %1 the output file
    LecturaNoXa,        // --verify or --read on an XA unit or with an XA file
    VerificarSinBanco1, // %1 the file: module firmware, nothing a controller's loader holds
    LineaVerificada,    // %1 the file, %2 bytes, %3 the address ranges
    LineaDifiere,       // %1 the file, %2 the reason (the address and both bytes)
    LineaLeida,         // %1 bytes, %2 the first address, %3 the last, %4 the output file
    LecturaNoEscribe,   // %1 the output file, %2 why
    LineaVerificando,   // the status while --verify reads
    LineaLeyendo,       // the status while --read reads

    // What --info says of a file.
    InfoFichero, // %1 the file, %2 its size in bytes, %3 its SHA-256
    InfoTipo,    // %1 one of the InfoTipo* kinds
    InfoTipoArm,
    InfoTipoXa,
    InfoTipoModuloHex,
    InfoTipoModuloBin,
    InfoTipoJoint,
    InfoIdentificacion, // %1 the identification line
    InfoModulo,         // %1 the module, %2 its version
    InfoImagen,         // %1 the image (ARM, XA CLASS A, XA USB-I2C), %2 version, %3 its id
    InfoBanco,          // %1 the bank (1, 2), %2 bytes, %3 the address ranges
    InfoDatos,          // %1 bytes (a binary module: no addresses)
    InfoCrc,            // %1 the CRC-32 the framed transfer's end message carries

    // The rest of the headless front end: what surrounds a usage error, --port auto's
    // failure, the signal's notices, and the summary table's result column (a text
    // per result word: the word itself stays the same in every language for --json).
    UsoProbarAyuda,       // after a usage error
    UsoOpcionDesconocida, // %1 the option as given
    UsoFaltaValor,        // %1 the option
    UsoValorInesperado,   // %1 the option
    AutoNingunoNiOtros,   // --port auto: no adapter, no other port
    AutoNingunoOtros,     // no adapter; the other ports follow
    AutoEnchufar,         //
    AutoVarios,           // %1 the adapters found; they follow
    AutoNombrar,          //
    SenalParando,         // the first Ctrl+C (or signal): a safe stop under way
    SenalFin,             // the second: ended at once
    ResultadoOk,
    ResultadoEncontrada,
    ResultadoSinUnidad,
    ResultadoErrorPuerto,
    ResultadoInterrumpida,
    ResultadoFallida,
    ResultadoNoLegible,
    ResultadoOtroControlador,
    ResultadoErrorFichero,
    ResultadoEnsayo,
    ResultadoSinEspacio,
    ResultadoDifiere,
    ResultadoVerificada,
    ResultadoErrorEscritura,
    ResultadoLeida,

    // The window's Units page.
    UnidadesPestana, // the Units page's tab
    UnidadesPuertos,
    UnidadesRemoto,
    UnidadesAnadir,
    UnidadesFichero,
    UnidadesExaminar,
    UnidadesImagenXa,
    UnidadesCargarTodas,
    UnidadesDetener,
    UnidadesGuardar,
    UnidadesTabla,     // the table's accessible name
    UnidadesColPuerto, // the table's headers
    UnidadesColUnidad,
    UnidadesColFase,
    UnidadesColProgreso,
    UnidadesColVersion,
    UnidadesColResultado,
    UnidadesProgresoDe,    // %1 the row's port
    UnidadesResumen,       // %1 units loaded, %2 failed, %3 the time
    UnidadesEnUso,         // a port the Update page is loading through
    UnidadesGuardado,      // %1, %2 the files written
    UnidadesNoGuardado,    // %1 the file, %2 why
    UnidadesFiltroInforme, // the report dialog's filter

    // The production log (--log FILE).
    RegistroNoEscribe,     // %1 the log file, %2 the system's reason
    UsoRegistroEsFirmware, // %1 the log file, %2 the firmware file
    UsoRegistroEsPuerto,   // %1 the log file, %2 the port
    UsoRegistroEsTraza,    // %1 the log file
    UsoRegistroEsLectura,  // %1 the log file
    UsoRegistroConInfo,    //

    // Output files and options the command line refuses.
    UsoLeerNoNormal,     // %1 the output file: a device, FIFO, socket or folder
    SalidaFifoSinLector, // the reason for an output FIFO that no program reads
    UsoOpcionDosVeces,   // %1 the option given more than once
    ConsejoCaPem,        // the advice for a --ca file that holds no PEM certificate

    Fin_ // not a text: the number of keys
};

constexpr int NUM_TEXTOS = static_cast<int>(Texto::Fin_);

constexpr Texto texto_de(Mensaje m) {
    return static_cast<Texto>(static_cast<int>(m));
}

struct FilaTexto {
    Texto clave;
    std::array<const char*, NUM_IDIOMAS> textos;
};
extern const std::array<FilaTexto, NUM_TEXTOS> tabla_textos;

// The text of a key in a language column; a column outside the table gives English.
const char* texto(Texto clave, int idioma);

// The template with %1..%9 replaced by the values in order, in one pass: a value that
// itself holds "%2" is kept as it is. A placeholder without a value is left in place.
std::string rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores);

std::string rellenar(std::string_view plantilla, const std::vector<std::string>& valores);

// texto() and rellenar() at once.
inline std::string texto(Texto clave, int idioma, std::initializer_list<std::string_view> valores) {
    return rellenar(texto(clave, idioma), valores);
}
