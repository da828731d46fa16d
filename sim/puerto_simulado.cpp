/*
 * Turns "sim:" port names into simulated ports and models the USB adapter a simulated unit hangs
 * on. A name is looked up first among the units and lines tests wired to it; otherwise it is
 * parsed, its unit is created once per unit name and kept in g_por_nombre, the name's fault is put
 * on it, and a PuertoSimulado is built on the unit's line and adapter. The adapter counts the
 * bytes written through its current plug-in and, once they reach the set limit, every port opened
 * on that plug-in stops being usable. Both maps share g_m; each adapter has its own mutex.
 */
#include "sim/puerto_simulado.h"

#include "comms/registro_puertos.h"
#include "sim/fallos.h"
#include "sim/linea_simulada.h"
#include "sim/unidad_simulada.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
constexpr const char* PREFIJO_SIMULADO = "sim:";

struct Cableado {
    std::shared_ptr<SimUnit> unidad;
    std::shared_ptr<SimLine> linea;
};

std::mutex g_m;
// What tests wired to names of their own.
std::map<std::string, Cableado> g_cableado; // guarded by g_m
// The units opened by name, kept for the life of the program: "sim:arm#2" finds the
// same unit whichever session opens it next, and never another name's.
std::map<std::string, std::shared_ptr<SimUnit>> g_por_nombre; // guarded by g_m

// The unit's line, sharing the unit's lifetime.
std::shared_ptr<SimLine> linea_de(const std::shared_ptr<SimUnit>& unit) {
    // Aliasing constructor: the pointer owns the whole unit but points at its line, so a port
    // holding the line keeps the unit alive.
    return std::shared_ptr<SimLine>(unit, &unit->line());
}

std::shared_ptr<AdaptadorSimulado> adaptador_de(const std::shared_ptr<SimUnit>& unit) {
    return std::shared_ptr<AdaptadorSimulado>(unit, &unit->adapter());
}

// The name is taken to begin with "sim:": the prefix's characters are dropped later without being
// checked.
std::unique_ptr<TMyCOM> puerto_por_nombre(const std::string& name) {
    std::shared_ptr<SimUnit> unit;
    {
        // A name a test wired: its unit first, else its line.
        std::lock_guard<std::mutex> lock(g_m);
        // A wired unit wins over a wired line of the same name; an entry with neither falls
        // through to parsing.
        if (const auto it = g_cableado.find(name); it != g_cableado.end()) {
            if (it->second.unidad)
                return std::make_unique<PuertoSimulado>(linea_de(it->second.unidad), name,
                                                        adaptador_de(it->second.unidad));
            if (it->second.linea)
                return std::make_unique<PuertoSimulado>(it->second.linea, name);
        }
    }
    std::string error;
    const auto spec =
        leer_puerto_simulado(name.substr(std::char_traits<char>::length(PREFIJO_SIMULADO)), error);
    if (!spec)
        return nullptr; // an unknown kind or fault: the name is left to the real port, which fails
    {
        std::lock_guard<std::mutex> lock(g_m);
        // Keyed by the unit alone, so "sim:arm#2" and "sim:arm#2,fault=noise" open the same unit;
        // operator[] leaves an empty entry for a new key.
        auto& guardada = g_por_nombre[spec->unit];
        if (!guardada)
            guardada = crear_unidad_simulada(spec->kind);
        unit = guardada;
    }
    // When creation fails, the empty entry stays and the next open of that name tries to create
    // the unit again.
    if (!unit)
        return nullptr;
    // Runs on every open, and aplicar_fallo clears the old fault first, so reopening without
    // ",fault=" removes a fault an earlier name set.
    aplicar_fallo(*unit, spec->fault);
    return std::make_unique<PuertoSimulado>(linea_de(unit), name, adaptador_de(unit));
}
} // namespace

void registrar_puertos_simulados() {
    registrar_backend_puerto(PREFIJO_SIMULADO, &puerto_por_nombre);
}

void fijar_unidad_simulada(const std::string& nombre, std::shared_ptr<SimUnit> unit) {
    std::lock_guard<std::mutex> lock(g_m);
    auto& c = g_cableado[nombre];
    c.unidad = std::move(unit);
    // The entry goes only when both are empty, so clearing the unit leaves a line wired to the
    // same name in place.
    if (!c.unidad && !c.linea)
        g_cableado.erase(nombre);
}

std::shared_ptr<SimUnit> unidad_simulada_por_nombre(const std::string& unit) {
    std::lock_guard<std::mutex> lock(g_m);
    const auto it = g_por_nombre.find(unit);
    return it == g_por_nombre.end() ? nullptr : it->second;
}

void olvidar_unidades_por_nombre() {
    std::lock_guard<std::mutex> lock(g_m);
    g_por_nombre.clear();
}

std::shared_ptr<SimUnit> unidad_simulada(const std::string& nombre) {
    std::lock_guard<std::mutex> lock(g_m);
    const auto it = g_cableado.find(nombre);
    return it == g_cableado.end() ? nullptr : it->second.unidad;
}

void fijar_linea_simulada(const std::string& nombre, std::shared_ptr<SimLine> line) {
    std::lock_guard<std::mutex> lock(g_m);
    auto& c = g_cableado[nombre];
    c.linea = std::move(line);
    if (!c.unidad && !c.linea)
        g_cableado.erase(nombre);
}

std::shared_ptr<SimLine> linea_simulada(const std::string& nombre) {
    std::lock_guard<std::mutex> lock(g_m);
    const auto it = g_cableado.find(nombre);
    return it == g_cableado.end() ? nullptr : it->second.linea;
}

// If the adapter was out, enchufe_ is bumped so that ports opened on the earlier plug-in stay
// dead. Example: enchufe_ 1, pulled out after 5 bytes; desenchufar_tras(0) makes it 2, and a port
// holding conexion 1 fails conectado().
void AdaptadorSimulado::desenchufar_tras(long bytes) {
    std::lock_guard<std::mutex> lock(m_);
    if (fuera_)
        ++enchufe_;
    fuera_ = false;
    // A negative count means never, as 0 does.
    tras_ = bytes > 0 ? bytes : 0;
    enviados_ = 0;
}

void AdaptadorSimulado::enchufar() {
    desenchufar_tras(0);
}

uint64_t AdaptadorSimulado::conectar() const {
    std::lock_guard<std::mutex> lock(m_);
    // enchufe_ starts at 1 and only grows, so 0 is never a real plug-in and ComInit reads it as
    // the adapter being out.
    return fuera_ ? 0 : enchufe_;
}

bool AdaptadorSimulado::conectado(uint64_t conexion) const {
    std::lock_guard<std::mutex> lock(m_);
    return !fuera_ && conexion == enchufe_;
}

void AdaptadorSimulado::byte_enviado(uint64_t conexion) {
    std::lock_guard<std::mutex> lock(m_);
    if (fuera_ || conexion != enchufe_)
        return;
    // The byte itself is already on the wire: the unit gets it, and nothing after it.
    if (tras_ > 0 && ++enviados_ >= tras_)
        fuera_ = true;
}

namespace {
// Ports constructed minus ports destroyed.
std::atomic<int> g_vivos{0};
} // namespace

int puertos_simulados_vivos() {
    return g_vivos.load();
}

PuertoSimulado::PuertoSimulado(std::shared_ptr<SimLine> line, std::string name,
                               std::shared_ptr<AdaptadorSimulado> adapter)
    : line_(std::move(line)), name_(std::move(name)), adapter_(std::move(adapter)) {
    ++g_vivos;
}

PuertoSimulado::~PuertoSimulado() {
    ComReset();
    --g_vivos;
}

void PuertoSimulado::ComInit(uint8_t) {
    // A unit's line comes with its adapter; a bare line has none and never fails.
    conexion_ = adapter_ ? adapter_->conectar() : 0;
    // An adapter that is out is a device that is not there.
    open_ = line_ && (!adapter_ || conexion_ != 0) && line_->hostOpen();
    result_ = open_ ? scOk : scError;
}

bool PuertoSimulado::usable() const {
    return open_ && (!adapter_ || adapter_->conectado(conexion_));
}

void PuertoSimulado::ComSetState(int32_t NewBaud, uint8_t NewDataBits, uint8_t NewStopBits,
                                 char NewParity, uint8_t) {
    if (usable())
        line_->hostSetFormat(LineFormat{NewBaud, NewDataBits, NewStopBits, NewParity});
}

void PuertoSimulado::ComSetBufSize(int32_t RxBufferSize, int32_t TxBufferSize) {
    if (usable())
        line_->hostSetBufferSizes(RxBufferSize, TxBufferSize);
}

void PuertoSimulado::ComRTSOff() {
    if (usable())
        line_->hostSetRts(false);
}

bool PuertoSimulado::ComValid() {
    return usable() && !line_->hostFailed();
}

// hostClose is called only when ComInit opened the port, so the destructor's call on a port never
// opened does nothing.
void PuertoSimulado::ComReset() {
    // The system lets go of a handle whose device is gone all the same.
    if (open_)
        line_->hostClose();
    open_ = false;
}

void PuertoSimulado::ComBufClear(uint8_t BufDir) {
    if (!usable())
        return;
    if (BufDir == Dir_Inc)
        line_->hostClearRx();
    else
        line_->hostClearTx();
}

uint8_t PuertoSimulado::RS_LineState() {
    return usable() && line_->hostTxReady() ? TX_READY : 0;
}

bool PuertoSimulado::ComWrite(uint8_t SCh) {
    if (!usable() || !line_->hostWrite(SCh))
        return false;
    if (adapter_)
        adapter_->byte_enviado(conexion_);
    return true;
}

bool PuertoSimulado::ComRead(uint8_t& RCh) {
    return usable() && line_->hostRead(RCh);
}

void PuertoSimulado::ComDTROn() {
    if (usable())
        line_->hostSetDtr(true);
}

void PuertoSimulado::ComDTROff() {
    if (usable())
        line_->hostSetDtr(false);
}

// An unusable port still sleeps the full time-out, so a wait on a dead port takes as long as one
// that timed out.
bool PuertoSimulado::ComWaitRx(Tiempo max) {
    if (!usable()) {
        reloj().sleepFor(max);
        return false;
    }
    return line_->hostWaitRx(max);
}

bool PuertoSimulado::ComWaitTxReady(Tiempo max) {
    if (!usable()) {
        reloj().sleepFor(max);
        return false;
    }
    return line_->hostWaitTxReady(max);
}

bool PuertoSimulado::ComDrain(Tiempo max) {
    return usable() && line_->hostDrain(max);
}

// A port that never opened reports no failure; only an opened port whose adapter went or whose
// line failed does.
bool PuertoSimulado::ComFailed() const {
    return open_ && (!usable() || line_->hostFailed());
}
