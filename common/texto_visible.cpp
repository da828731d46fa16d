/*
 * Escapes control characters in one pass: texto_visible sends each C0 byte, DEL or two-byte UTF-8
 * C1 sequence to escapar, which appends \xHH, and copies every other byte.
 */
#include "common/texto_visible.h"

namespace {

void escapar(std::string& r, unsigned v) {
    static const char* const HEX = "0123456789ABCDEF";
    r += "\\x";
    r += HEX[(v >> 4) & 0x0F];
    r += HEX[v & 0x0F];
}

} // namespace

std::string texto_visible(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        // A C1 pair such as C2 9B becomes \x9B alone, without the lead byte; a C2 at the very end
        // of the text is copied unchanged.
        if (c < 0x20 || c == 0x7F) {
            escapar(r, c);
        } else if (c == 0xC2 && i + 1 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(texto[i + 1]) <= 0x9F) {
            // A C1 code in UTF-8: shown by its code point.
            escapar(r, static_cast<unsigned char>(texto[++i]));
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}
