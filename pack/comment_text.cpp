/*
 * Turns host text into comment bytes for DOS, in two independent steps: line ends, and UTF-8 to
 * code page 437. Line and column in an error count the text as passed in. An empty result can be a
 * valid empty comment, so callers must test `error`.
 */
#include "pack/comment_text.h"

#include <cstdio>

#include "pack/cp437.h"

std::string dosLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks back in the input, not the output: "a\n\n" becomes "a\r\n\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string commentFromFile(const std::string& text) {
    std::string out = dosLineEnds(text);
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

std::string commentAsCp437(const std::string& utf8, std::string& error) {
    std::string out;
    out.reserve(utf8.size());
    size_t line = 1, column = 1;
    // Columns count characters, not bytes. After a line feed column is set to 0, and this
    // increment makes it 1.
    for (size_t i = 0; i < utf8.size(); ++column) {
        const size_t start = i;
        const uint32_t c = nextUtf8(utf8, i);
        const int byte = c == invalidCharacter ? -1 : cp437TextByte(c);
        if (byte < 0) {
            char what[96];
            if (c == invalidCharacter) {
                std::snprintf(what, sizeof what, "byte 0x%02X is not UTF-8", static_cast<unsigned char>(utf8[start]));
            } else {
                std::snprintf(what, sizeof what, "'%s' (U+%04X) is not in code page 437",
                              utf8.substr(start, i - start).c_str(), static_cast<unsigned>(c));
            }
            error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
            return "";
        }
        out += static_cast<char>(byte);
        if (c == '\n') {
            ++line;
            column = 0;
        }
    }
    error.clear();
    return out;
}
