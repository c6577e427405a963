// Comment texts as the extractor prints them.
#pragma once
#include <string>

// Host line ends (LF) become DOS line ends (CR LF); CR LF stays as it is.
std::string dosLineEnds(const std::string& text);
// A file's text as a comment: DOS line ends, without the one line end that
// closes the file's last line, since the extractor ends a comment with its
// own.
std::string commentFromFile(const std::string& text);

// UTF-8 text (what a terminal or an editor gives) as the code page 437
// bytes the extractor prints. Empty `error` on success; else the first
// character that code page 437 lacks, or the first byte that is not UTF-8,
// with its line and column ("line 1, column 6: '✓' (U+2713) is not in code
// page 437"), and the result is empty.
std::string commentAsCp437(const std::string& utf8, std::string& error);
