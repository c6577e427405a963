// The extractor as the tests run it: the same program, with the host layer
// set up from test-only environment variables before it starts.
//   WLX_TEST_ARENA     conventional memory in paragraphs
//   WLX_TEST_DOS       DOS major version
//   WLX_TEST_READ_FAULT fail file reads after this many bytes
#include <cstdlib>

#include "platform/dos.h"
#include "run/startup.h"

int main(int argc, char** argv) {
    if (const char* v = std::getenv("WLX_TEST_ARENA")) platformConfig.arenaParagraphs = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    if (const char* v = std::getenv("WLX_TEST_DOS")) platformConfig.dosMajorVersion = static_cast<uint8_t>(std::atoi(v));
    if (const char* v = std::getenv("WLX_TEST_READ_FAULT")) platformConfig.readFaultAfter = std::strtoll(v, nullptr, 0);
    platformStart(argc, argv);
    programEntry();
}
