#pragma once
// Text that comes from a file (its identification line, module and version, its
// name) as a terminal or the window shows it.

#include <string>
#include <string_view>

// Every control character written as \xHH (two upper-case hex digits): the C0 codes
// (ESC, BEL, CR, LF, TAB ...), DEL, and the C1 codes U+0080..U+009F (CSI, OSC ...) that
// some terminals act on too. A file cannot then retitle the terminal, move the
// cursor, clear the screen or hide a part of the line behind a carriage return. Every
// other byte is kept, so that a name in any script is shown as it is. One form on the
// terminal and in the window; the JSON report escapes these characters its own way.
std::string texto_visible(std::string_view texto);
