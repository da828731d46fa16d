#pragma once
// Where the two banks of a unit image lie, for each controller. Bank 1 is written by
// the controller's own loader into its program memory; bank 2 goes through the
// framed protocol to the unit's running software. A record is routed to its bank by
// the address its bytes land at, so these ranges are the whole rule: a byte in
// neither range belongs to no bank and the image is refused.

#include <cstdint>

struct RangoMemoria {
    uint32_t desde = 0;
    uint32_t hasta = 0; // the last address, included
    constexpr bool contiene(uint64_t d) const { return d >= desde && d <= hasta; }
};

// The ARM controller's main flash from 0x08000000, up to the largest main flash its
// UART bootloader serves (2 MiB).
constexpr RangoMemoria FLASH_ARM{0x08000000u, 0x081FFFFFu};
// Bank 2 of an ARM image: the upper addresses 0x6401 to 0x640F.
constexpr RangoMemoria BANCO2_ARM{0x64010000u, 0x640FFFFFu};
// The XA controller's 64 KiB of code memory.
constexpr RangoMemoria MEMORIA_XA{0x00000000u, 0x0000FFFFu};
// Bank 2 of an XA image: the upper addresses 0x0001 to 0x000F.
constexpr RangoMemoria BANCO2_XA{0x00010000u, 0x000FFFFFu};

inline constexpr RangoMemoria banco1_de(bool arm) {
    return arm ? FLASH_ARM : MEMORIA_XA;
}
inline constexpr RangoMemoria banco2_de(bool arm) {
    return arm ? BANCO2_ARM : BANCO2_XA;
}
