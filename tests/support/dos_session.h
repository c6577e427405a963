// Running DOS programs in the DOS emulator, many in one emulator session.
//
// Each case has a working folder Wnn on the emulator's drive C and the
// program, its keys, its output and its exit status in C:\X. One generated
// batch file runs every case in turn: it changes into the case's folder,
// runs the program with standard input from the keys file and standard
// output into a file, and writes the exit status (taken with IF ERRORLEVEL)
// into another. The emulator runs headless, with a configuration of our own.
//
//     wlxtest::DosSession s;            // a fresh drive C in a temporary folder
//     size_t i = s.addCase(exePath, wlxtest::DosCase{"/W OUT", "y"});
//     std::string work = s.workFolder(i);  // prepare files there
//     std::string error;
//     s.run(error);
//     s.result(i).out; s.result(i).status;
#pragma once
#include <string>
#include <vector>

#include "tests/support/bound_archive.h"

namespace wlxtest {

// The emulator, or empty when it is not installed.
std::string dosEmulator();

// Conventional memory free to a program in the session's emulator, as its
// MEM command reports it (632 KB), in paragraphs.
constexpr int dosFreeParagraphs = 632 * 64;
// The memory a DOS program keeps for itself, from its program segment
// prefix to the end of its data and stack, by its MZ header; -1 when the
// file is no MZ program.
int dosProgramParagraphs(const std::string& exePath);

struct DosCase {
    std::string tail;        // the command tail, as typed after the program's name
    std::string keys;        // standard input
    int dosVersion = 0;      // 0: the emulator's own; 2: DOS 2.00 (no own path)
    int takeKilobytes = 0;   // conventional memory taken away first (LOADFIX)
    std::string program;     // the program as the batch file names it (default C:\X\Cnn.EXE)
};

struct DosRun {
    bool ran = false;    // the batch file reached this case
    std::string out;     // standard output, byte for byte
    int status = -1;     // the exit status; 9 stands for 9 or more
};

class DosSession {
public:
    DosSession();
    // The drive's folder on the host, and the case's working folder in it.
    const std::string& drive() const { return root.path; }
    size_t addCase(const std::string& exePath, const DosCase& c);
    size_t size() const { return cases.size(); }
    std::string workFolder(size_t index) const;     // on the host
    std::string dosWorkFolder(size_t index) const;  // as DOS names it: \Wnn
    std::string dosProgram(size_t index) const;     // C:\X\Cnn.EXE
    // Runs every case; false when the emulator failed or timed out (`error`).
    bool run(std::string& error, int timeoutSeconds = 600);
    DosRun result(size_t index) const;

private:
    TempDir root;
    std::vector<DosCase> cases;
};

}  // namespace wlxtest
