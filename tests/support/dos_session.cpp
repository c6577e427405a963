/*
 * Collects DOS programs as numbered cases, writes one batch file that runs them in order, and
 * starts the emulator once for the lot. The case number ties together the program, keys, output
 * and status files, so results are read back from disk after the emulator has gone. Call addCase
 * first, fill the work folders, then run, then result.
 */
#include "tests/support/dos_session.h"

#include <cstdint>
#include <unistd.h>

#include "tests/support/process.h"

namespace wlxtest {

namespace {

// Pads to at least two digits: 7 gives "07", while 100 stays "100" and still makes a distinct
// name.
std::string twoDigits(size_t i) {
    std::string digits = std::to_string(i);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
}

// Fast and quiet: no sound, no memory manager (the extractor needs real
// mode), the fastest processor the emulator offers.
const char* const configuration =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
    "[dos]\nxms=true\nems=false\numb=false\nkeyboardlayout=none\n"
    "[autoexec]\n";

}  // namespace

// The first executable match wins, in the order the folders are listed.
std::string dosEmulator() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/usr/games/"}) {
        std::string p = std::string(dir) + "dosbox";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

int dosProgramParagraphs(const std::string& exePath) {
    std::string h = readFile(exePath);
    // Also turns away a file that can't be read, since readFile's "<missing>" is shorter than 28
    // bytes.
    if (h.size() < 28 || h[0] != 'M' || h[1] != 'Z') return -1;
    // The casts stop bytes of 0x80 and above from being sign-extended into the other half of the
    // word.
    auto word = [&h](size_t at) { return static_cast<uint8_t>(h[at]) | static_cast<uint8_t>(h[at + 1]) << 8; };
    int lastPage = word(2), pages = word(4), header = word(8) * 16, minimum = word(10);
    // A last-page count of 0 means the last page is full. With 3 pages, 100 bytes in the last, a
    // 32-byte header and a minimum of 10, the file is 1536 - 412 = 1124 bytes, the image rounds up
    // to 69 paragraphs, and the result is 16 + 69 + 10 = 95. The 16 is the 256-byte program
    // segment prefix.
    int fileSize = pages * 512 - (lastPage != 0 ? 512 - lastPage : 0);
    return 16 + (fileSize - header + 15) / 16 + minimum;
}

DosSession::DosSession() : root("wlx-dos") { makeDirectories(root.path + "/X"); }

// The program is copied now, so later changes to `exePath` don't reach the case. The keys file is
// written even when empty, because the batch line always redirects input from it. The returned
// index is what the folder and result methods take.
size_t DosSession::addCase(const std::string& exePath, const DosCase& c) {
    size_t i = cases.size();
    cases.push_back(c);
    std::string base = root.path + "/X/C" + twoDigits(i);
    writeFile(base + ".EXE", readFile(exePath));
    writeFile(base + ".KEY", c.keys);
    makeDirectories(workFolder(i));
    return i;
}

std::string DosSession::workFolder(size_t index) const { return root.path + "/W" + twoDigits(index); }
std::string DosSession::dosWorkFolder(size_t index) const { return "\\W" + twoDigits(index); }
std::string DosSession::dosProgram(size_t index) const { return "C:\\X\\C" + twoDigits(index) + ".EXE"; }

bool DosSession::run(std::string& error, int timeoutSeconds) {
    std::string batch = "@echo off\r\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const DosCase& c = cases[i];
        std::string x = "C:\\X\\C" + twoDigits(i);
        batch += "cd " + dosWorkFolder(i) + "\r\n";
        // Version and memory changes outlive a program, so each is undone after the status has
        // been taken; otherwise the next case would inherit them.
        if (c.dosVersion != 0) batch += "ver set " + std::to_string(c.dosVersion) + " 0\r\n";
        if (c.takeKilobytes != 0) batch += "loadfix -" + std::to_string(c.takeKilobytes) + " >NUL\r\n";
        std::string program = c.program.empty() ? dosProgram(i) : c.program;
        // Case 0 with the tail "/W OUT" becomes `C:\X\C00.EXE /W OUT <C:\X\C00.KEY >C:\X\C00.OUT`.
        batch += program + (c.tail.empty() ? "" : " " + c.tail) + " <" + x + ".KEY >" + x + ".OUT\r\n";
        // ERRORLEVEL n holds for every status of n and more: each line that
        // holds adds its number, and the last number is the status. (The
        // emulator opens a line's output file even when its IF fails, so
        // the lines append.)
        batch += "echo 0 >" + x + ".ST\r\n";
        for (int level = 1; level <= 9; ++level) {
            batch += "if errorlevel " + std::to_string(level) + " echo " + std::to_string(level) + " >>" + x + ".ST\r\n";
        }
        if (c.takeKilobytes != 0) batch += "loadfix -f >NUL\r\n";
        if (c.dosVersion != 0) batch += "ver set 5 0\r\n";
    }
    // Written last, so the file's presence shows that the batch got through every case.
    batch += "cd \\\r\necho done >C:\\X\\DONE\r\n";
    writeFile(root.path + "/RUN.BAT", batch);
    writeFile(root.path + "/dosbox.conf", configuration);

    ProcessLaunch launch;
    launch.program = dosEmulator();
    launch.args = {"-conf", root.path + "/dosbox.conf", "-noconsole", "-c", "mount c \"" + root.path + "\"",
                   "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"};
    launch.cwd = root.path;
    // Headless, and no settings of the user's.
    launch.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + root.path};
    launch.timeoutSeconds = timeoutSeconds;
    ProcessResult r = runProcess(launch);
    if (r.timedOut) {
        error = "the emulator did not finish in " + std::to_string(timeoutSeconds) + " s";
        return false;
    }
    // The marker decides success, not the emulator's exit status, which is only quoted in the
    // message.
    if (readFile(root.path + "/X/DONE") == "<missing>") {
        error = "the batch file did not finish (status " + std::to_string(r.exitStatus) + "): " + r.out + r.err;
        return false;
    }
    return true;
}

DosRun DosSession::result(size_t index) const {
    DosRun r;
    std::string base = root.path + "/X/C" + twoDigits(index);
    std::string status = readFile(base + ".ST");
    // Without a status file the case was never reached, and the defaults stand: `ran` false and
    // status -1.
    if (status == "<missing>") return r;
    r.ran = true;
    r.out = readFile(base + ".OUT");
    // Searching from the back skips the line ending and finds the highest level that held.
    size_t last = status.find_last_of("0123456789");
    if (last != std::string::npos) r.status = status[last] - '0';
    return r;
}

}  // namespace wlxtest
