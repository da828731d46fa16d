#pragma once
// The STM32 USART bootloader's bytes, with the names of application note AN3155.
// Every command byte goes out followed by its complement.

#include <cstdint>
#include <optional>

namespace stm32 {
constexpr uint8_t SYNC =
    0x7F; // first byte after entry: the bootloader measures the baud rate on it
constexpr uint8_t ACK = 0x79;
constexpr uint8_t NACK = 0x1F;
constexpr uint8_t GET_VERSION = 0x01; // answered ACK, version, two option bytes, ACK
constexpr uint8_t GET_ID = 0x02;      // answered ACK, N, the product ID in N + 1 bytes, ACK
constexpr uint8_t READ_MEMORY = 0x11;
constexpr uint8_t WRITE_MEMORY = 0x31;
constexpr uint8_t ERASE = 0x43;
constexpr uint8_t WRITE_UNPROTECT = 0x73;
constexpr uint8_t GLOBAL_ERASE = 0xFF; // the page count of Erase that erases the whole flash

// The main flash of the parts whose bootloader answers Get ID with this product ID
// (the device IDs of the bootloader's own application note on its parts): the
// largest part of its family, since Get ID does not tell the parts of one family
// apart. Nothing for a product ID this table does not know.
constexpr std::optional<uint32_t> flash_de_producto(uint16_t pid) {
    switch (pid) {
    case 0x412: // low-density
        return 32u << 10;
    case 0x410: // medium-density
    case 0x420: // value line, medium-density
        return 128u << 10;
    case 0x418: // connectivity line
        return 256u << 10;
    case 0x414: // high-density
    case 0x428: // value line, high-density
        return 512u << 10;
    case 0x430: // XL-density
    case 0x411: // the next family up, and its successor
    case 0x413:
        return 1024u << 10;
    case 0x419:
        return 2048u << 10;
    default:
        return std::nullopt;
    }
}

constexpr uint8_t complemento(uint8_t b) {
    return static_cast<uint8_t>(b ^ 0xFF);
}
} // namespace stm32
