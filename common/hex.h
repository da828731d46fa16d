#pragma once
// Hexadecimal digits as Intel HEX images write them: both the writer reading an image
// and the simulated unit reading the records it is sent need the same rule. And a value
// as the operator's texts and the trace show it.

#include <cstdint>
#include <cstdio>
#include <string>

// The value of one hex digit (either case), or -1 when c is not one.
inline int valor_hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// v in `digitos` upper-case hexadecimal digits (2 for a byte, 8 for an address or a
// CRC-32), without a prefix: "FF", "08001F00".
inline std::string texto_hex(uint32_t v, int digitos) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digitos, static_cast<unsigned>(v));
    return b;
}
