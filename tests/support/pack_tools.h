// Running the packer and the self-extractors it makes, for the pack tests.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace packtest {

// wlxpack with these arguments, in `cwd` (empty: the test's own), with
// `input` on its standard input.
wlxtest::ProcessResult wlxpack(const std::vector<std::string>& args, const std::string& cwd = "",
                               const std::string& input = "");
// wlxpack with its standard streams on a pseudo-terminal: what it showed
// there (`out`), and its exit status.
wlxtest::ProcessResult wlxpackOnTerminal(const std::vector<std::string>& args);
// One wlxpack run with these arguments, its output thrown away: its peak
// resident memory (`peakKiB`) and its exit status.
wlxtest::ProcessResult measuredRun(const std::vector<std::string>& args);

// A self-extractor run in `cwd` with its keys on standard input.
wlxtest::ProcessResult runExe(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& keys = "");
// Writes the file, making its directories, and sets its modification time.
void putFile(const std::string& path, const std::string& contents, time_t mtime);
// The directory the build writes the shipped self-extractors to.
std::string buildRoot();
// The names of the entries in the order `list` shows them, with their
// fields as text: NAME, PATH, METHOD, PACKED, UNPACKED, DATE, TIME, CRC.
std::vector<std::vector<std::string>> listedEntries(const std::string& listOutput);

}  // namespace packtest
