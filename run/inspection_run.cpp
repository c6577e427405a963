#include "run/inspection_run.h"

#if !defined(WLX_DOS)

#include <cstdint>
#include <cstdlib>

#include "archive/self_locator.h"
#include "console/console.h"
#include "decode/methods.h"
#include "extract/inspection.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "run/extraction_run.h"

namespace {

// What a look inside takes: large (two host records and the one at hand),
// so kept where no stack is.
struct Inspection {
    ReviewWalk walk;
    uint8_t commentChunk[16384];
    uint8_t packedBuffer[32768];
    uint8_t decodedBuffer[32768];
    uint8_t workArea[decoderWorkAreaSize];
};

// The lines through the console, which shows them as the rest of the run's
// output: its own line ends, and UTF-8 kept valid.
void toConsole(void*, const char* text, size_t length, bool) {
    size_t from = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n') continue;
        hostPrintName(text + from, static_cast<uint32_t>(i - from));
        printText("\n");
        from = i + 1;
    }
    hostPrintName(text + from, static_cast<uint32_t>(length - from));
}

// Notes on damage go to standard error, as wlxpack's do.
void toErrors(void* name, const char* text) {
    dosErrorText("wlx: ");
    dosErrorText(static_cast<const char*>(name));
    dosErrorText(": ");
    dosErrorText(text);
    dosErrorLineEnd();
}

uint16_t openOwnFile(uint8_t& status, const char* path) { return checkOpenResult(status, dosOpenReadOnly(path), path); }

}  // namespace

int inspectArchive(bool list) {
    // Text as Unix tools read it, wherever it goes.
    hostConsoleAsText();
    uint8_t failed = 0;
    Inspection* in = static_cast<Inspection*>(std::calloc(1, sizeof(Inspection)));
    if (in == nullptr) {
        reportNoMemory(failed);
        return failed;
    }
    ReviewWalk& walk = in->walk;
    const char* ownPath = findOwnPath();
    walk.reader.chainHandle = openOwnFile(failed, ownPath);
    if (walk.reader.chainHandle == noHandle) return failed;
    walk.reader.entryHandle = openOwnFile(failed, ownPath);
    if (walk.reader.entryHandle == noHandle) return failed;
    walk.reader.buffer = in->commentChunk;
    walk.reader.bufferSize = sizeof in->commentChunk;
    if (!startReview(walk, selfLocator.archiveOffset)) {
        reportDosError(failed, walk.dosError);
        return failed;
    }
    // The program is named as it was started, as wlxpack names the file it
    // was given.
    const char* shownAs = hostInvokedAs()[0] != 0 ? hostInvokedAs() : ownPath;
    InspectSink sink{const_cast<char*>(shownAs), toConsole, toErrors};
    int status;
    if (list) {
        ListOptions options{};
        options.shownAs = shownAs;
        options.selfExtractor = true;
        ListResult r = inspectList(walk, options, sink);
        status = r.readFailed ? 7 : (r.failed ? 1 : 0);
    } else {
        // Only the failures: whoever runs it wants to know whether to trust it.
        TestOptions options{
            true, {in->packedBuffer, sizeof in->packedBuffer, in->decodedBuffer, sizeof in->decodedBuffer, in->workArea}};
        TestResult r = inspectTest(walk, options, sink);
        char summary[96];
        testSummary(r, summary, sizeof summary);
        printText(summary);
        printText("\n");
        status = testPassed(r) ? 0 : 1;
    }
    dosFlushConsole();
    return status;
}

#endif
