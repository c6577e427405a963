// A place for one run of a bound self-extractor: the program beside a parent
// directory, and the destination inside that parent, so that a test sees
// anything written outside the destination.
//   root/SFX.EXE  root/parent/  root/parent/dest/
#pragma once
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/process.h"

struct Sandbox {
    std::string root;
    std::string parent;  // the working directory of the run
    std::string dest;    // named "dest" on the command line
    std::string exe;
};
Sandbox makeSandbox();
void removeSandbox(const Sandbox& box);

// Binds the archive and runs it in `parent` with these arguments.
wlxtest::ProcessResult runBound(const Sandbox& box, const wlxtest::Bytes& archive, const std::vector<std::string>& args,
                                const std::string& keys = "");
wlxtest::ProcessLaunch boundLaunch(const Sandbox& box, const std::vector<std::string>& args);
// Everything in root and parent that is neither the program, the parent, nor
// inside the destination.
std::vector<std::string> outsideDestination(const Sandbox& box);
