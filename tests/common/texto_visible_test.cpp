// Text from a file as a terminal or the window shows it: no control character gets
// through to act on the terminal.
#include "common/texto_visible.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextoVisible, ControlCharactersAreShownAsTheirCodes) {
    const struct {
        std::string dado;
        std::string visto;
    } cases[] = {
        {"FIRMVTR-900_0412", "FIRMVTR-900_0412"},
        // A terminal's title set by the file (OSC 0 ... BEL).
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        // A carriage return that would let the rest of the line overwrite its start.
        {"4.12\rOK ", "4.12\\x0DOK "},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\n\x7F", "\\x09\\x0A\\x7F"},
        // The C1 codes in UTF-8 (CSI U+009B, the last one U+009F); U+00A0 is text.
        {"\xC2\x9B"
         "2J\xC2\x9F\xC2\xA0",
         "\\x9B2J\\x9F\xC2\xA0"},
        // Text in any script is kept, and so is a byte that is no UTF-8.
        {"Módulo ÜBER 版本", "Módulo ÜBER 版本"},
        {"\xC2", "\xC2"},
        {"\\x1B", "\\x1B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visto);
        EXPECT_EQ(texto_visible(c.dado), c.visto);
    }
}

} // namespace
