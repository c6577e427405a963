// One fuzz target: WLX_FUZZ_TARGET names the check that every input runs
// through. A broken rule is reported and aborts, so that libFuzzer keeps the
// input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/hardening_targets.h"

namespace {
HardeningCheck check = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (size_t i = 0; i < hardeningTargetCount; ++i) {
        if (std::strcmp(hardeningTargets[i].name, WLX_FUZZ_TARGET) == 0) check = hardeningTargets[i].check;
    }
    if (check == nullptr) std::abort();
    // A question never waits: input that has ended answers No.
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = check(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", WLX_FUZZ_TARGET, fault.c_str());
        std::abort();
    }
    return 0;
}
