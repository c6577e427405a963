// The extractor as the tests run it: the same program, with the host layer
// set up from test-only environment variables before it starts.
//   WLX_TEST_ARENA     conventional memory in paragraphs
//   WLX_TEST_DOS       DOS major version
//   WLX_TEST_READ_FAULT fail file reads after this many bytes
//   WLX_TEST_READ_PAUSE once this many bytes were read, reads wait until the
//                       file WLX_TEST_PAUSE_UNTIL exists
//   WLX_TEST_NAMED_TEMPORARIES outputs get a temporary name from the start
//   WLX_TEST_WORKERS   threads that decode entries ahead (1: none; unset: one per core)
#include <cstdlib>

#include "platform/dos.h"
#include "run/startup.h"

int main(int argc, char** argv) {
    if (const char* v = std::getenv("WLX_TEST_ARENA")) platformConfig().arenaParagraphs = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    if (const char* v = std::getenv("WLX_TEST_DOS")) platformConfig().dosMajorVersion = static_cast<uint8_t>(std::atoi(v));
    if (const char* v = std::getenv("WLX_TEST_READ_FAULT")) platformConfig().readFaultAfter = std::strtoll(v, nullptr, 0);
    if (const char* v = std::getenv("WLX_TEST_READ_PAUSE")) platformConfig().readPauseAfter = std::strtoll(v, nullptr, 0);
    platformConfig().readPauseUntil = std::getenv("WLX_TEST_PAUSE_UNTIL");
    if (std::getenv("WLX_TEST_NAMED_TEMPORARIES") != nullptr) platformConfig().namedTemporaries = 1;
    platformStart(argc, argv);
    const char* workers = std::getenv("WLX_TEST_WORKERS");
    programEntry(workers != nullptr ? static_cast<uint32_t>(std::strtoul(workers, nullptr, 0)) : 0);
}
