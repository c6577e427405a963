// Comment texts as the extractor prints them.
#pragma once
#include <string>

// Host line ends (LF) become DOS line ends (CR LF); CR LF stays as it is.
std::string dosLineEnds(const std::string& text);
// A file's text as a comment: DOS line ends, without the one line end that
// closes the file's last line, since the extractor ends a comment with its
// own.
std::string commentFromFile(const std::string& text);
