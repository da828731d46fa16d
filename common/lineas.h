#pragma once
// The one reading of line ends for every text the loader takes in: firmware files
// come from many editors and tools, so a line ends at LF, at CR LF or at a lone CR.
// The file check, the bank split and every writer cut lines here, so that what
// was checked line by line is what goes out line by line.

#include <string>
#include <string_view>
#include <vector>

// Walks the lines of a text held in memory, without their line ends. A last line
// without a line end counts; an empty text has no line.
class CursorLineas {
public:
    explicit CursorLineas(std::string_view texto) : texto_(texto) {}

    // The next line, or false at the end of the text.
    bool siguiente(std::string_view& linea) {
        if (pos_ >= texto_.size())
            return false;
        size_t corte = texto_.find_first_of("\r\n", pos_);
        if (corte == std::string_view::npos)
            corte = texto_.size();
        linea = texto_.substr(pos_, corte - pos_);
        pos_ = corte;
        // CR LF is one line end; a lone CR or LF is one too.
        if (pos_ < texto_.size() && texto_[pos_] == '\r')
            ++pos_;
        if (pos_ < texto_.size() && texto_[pos_] == '\n')
            ++pos_;
        return true;
    }
    // Bytes consumed so far, line ends included: where the next line starts.
    size_t posicion() const { return pos_; }

private:
    std::string_view texto_;
    size_t pos_ = 0;
};

inline std::vector<std::string> partir_lineas(std::string_view texto) {
    std::vector<std::string> lineas;
    CursorLineas cursor(texto);
    for (std::string_view l; cursor.siguiente(l);)
        lineas.emplace_back(l);
    return lineas;
}
