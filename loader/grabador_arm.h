#pragma once
// The ARM controller's writer: its UART bootloader (AN3155) entered by DTR, at
// 115200 8-E-1, then Write Unprotect, global erase, Write Memory blocks laid out by
// the image's own addresses, a read-back of every block, and the final DTR reset.

#include "common/intel_hex.h"
#include "common/memoria_controladores.h"
#include "loader/procedimiento.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the ARM controller's flash starts: every byte of its image lies at or above.
constexpr uint32_t INICIO_FLASH_ARM = FLASH_ARM.desde;

// One Write Memory block: its start and length are multiples of 4 (AN3155), at most
// 256 bytes; the bytes the image leaves empty inside it are 0xFF, the erased value.
struct BloqueStm {
    uint32_t direccion = 0;
    std::vector<uint8_t> datos;
    size_t bytes_imagen = 0; // bytes of the image in it (the rest is padding)
};

// The blocks that write `imagen`, in address order, no address in two of them. A
// gap that would leave a block more than half padding starts a new block instead.
std::vector<BloqueStm> bloques_stm(const intel_hex::Imagen& imagen);

class GrabadorArm {
public:
    explicit GrabadorArm(const Contexto& contexto) : ctx_(contexto) {}

    // The whole procedure on `imagen` (the Intel HEX text); `total` is the size the
    // progress is measured against. An image that is not valid, holds no data or
    // places data outside the flash fails with ErrorFichero before the line is
    // touched; otherwise the controller is reset at the end whatever the outcome.
    Resultado grabar_micro_STM(const std::string& imagen, int32_t total);

    void boot_sqn_STM(); // DTR entry into the bootloader
    void HW_reset_STM(); // DTR reset out of it, into the application
    // 115200 8-E-1 on the worker's line, then the synchronisation byte until ACK.
    Resultado Init_COM_STM();
    // Get Version, once synchronised: Ok when its five bytes came as the bootloader
    // sends them, ACK first and last. One ACK byte alone proves little on a line
    // that carries noise; this answer does.
    Resultado GV_STM();
    // Get ID, once synchronised: the part's product ID. A NACK or a silence leaves
    // `pid` empty (the part is then unknown); only a closed port fails it.
    Resultado GID_STM(std::optional<uint16_t>& pid);
    Resultado WPUN_STM(); // Write Unprotect: the controller restarts afterwards
    Resultado ER_STM();   // global erase
    // Writes the image's blocks, then reads every one back and compares: a
    // difference fails with NoVerificado and the trace names its first address.
    // Right after a global erase (ER_STM), a block of nothing but 0xFF is not
    // written (the erase should have left those bytes so; the trace says how many
    // were skipped) but read back like the others: a byte that is not 0xFF there
    // fails the same way. `caracteres` (of the image text) and `total` set the
    // progress.
    Resultado WM_STM(const intel_hex::Imagen& imagen, int32_t caracteres, int32_t total);
    // Sends the byte and waits for ACK, up to max_intentos times.
    Resultado enviar_char_STM(uint8_t byte, int32_t max_intentos);

    // Looking without writing: the bootloader entered as a load enters it (without
    // the write unprotect, which restarts the controller for nothing here), the
    // flash read with Read Memory, and the controller reset into its application
    // at the end whatever the outcome. Nothing is erased or written.
    //
    // Compares every byte of `imagen` with the flash. Ok when all are equal;
    // NoVerificado at the first difference (its address in `diferencia`, the
    // reason told with both bytes); a silence or a NACK (read protection) as such.
    Resultado comparar_micro_STM(const intel_hex::Imagen& imagen,
                                 std::optional<uint32_t>& diferencia);
    // Reads `n` bytes of flash from `direccion` into `datos`.
    Resultado leer_micro_STM(uint32_t direccion, size_t n, std::vector<uint8_t>& datos);

    // Synchronises as many times as a load does before giving up; the reason is told.
    Resultado sincronizar();
    // One Read Memory command: `n` (1..256) bytes from `direccion` into `leidos`. A
    // silence or a NACK tells its reason with the address.
    Resultado leer_memoria(uint32_t direccion, size_t n, std::vector<uint8_t>& leidos);
    // [direccion, direccion + n) in commands of at most 256 bytes, appended to
    // `datos`; stops between two commands on a stop request.
    Resultado leer_flash(uint32_t direccion, size_t n, std::vector<uint8_t>& datos);

    // Characters of the image lines gone through by WM_STM (line ends not counted).
    int32_t caracteres_leidos() const { return caracteres_leidos_; }
    // Why grabar_micro_STM refused the image (ErrorFichero before the line was touched).
    const intel_hex::Fallo& fallo_imagen() const { return fallo_; }

private:
    void enviar_byte(uint8_t b);
    void enviar(const std::vector<uint8_t>& bytes); // one command's bytes, in one send
    // The bytes sent since the last answer was awaited: one TX line when it is.
    void trazar_enviados();
    std::string enviados_;
    void enviar_con_xor(std::vector<uint8_t> bytes); // the bytes, then their XOR
    Resultado esperar_ack();
    Resultado escribir_bloque(const BloqueStm& b);
    // Whether the image fits the flash of the part that answered Get ID; Rechazado,
    // with both sizes in the reason, when it does not. A part the table does not know
    // is said in a note, and the image is written as before.
    Resultado comprobar_cabida(const intel_hex::Imagen& imagen);
    // Reads the block back; `escrito`: it was written, else left to the erase.
    Resultado verificar_bloque(const BloqueStm& b, bool escrito);
    void estado(const std::string& texto) { ctx_.informador.estado(texto); }
    // Enters the bootloader, runs `leer` and resets the controller into its application.
    template <class F> Resultado sin_escribir(F leer);

    Contexto ctx_;
    int32_t caracteres_leidos_ = 0;
    intel_hex::Fallo fallo_;
    // A global erase was acknowledged and nothing has been written since.
    bool flash_borrada_ = false;
};
