#include "extract/output_file.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/path_rules.h"
#include "extract/decode_driver.h"
#include "extract/extraction.h"
#include "extract/pump.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/target.h"

#if !defined(WLX_DOS)
#include "extract/host_entries.h"
#include "extract/run_ahead.h"
#endif

namespace {

#if defined(WLX_DOS)
bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }
#endif

// Appends text to the name being built; false when it does not fit.
bool appendName(char* name, uint32_t& length, const char* text, uint32_t limit) {
    for (uint32_t i = 0; i < limit && text[i] != 0; ++i) {
        if (length + 1 >= outputNameSize) {
            name[length] = 0;  // the name as far as it was built
            return false;
        }
        name[length++] = text[i];
    }
    name[length] = 0;
    return true;
}

}  // namespace

DosResult createOutputFile(Extraction& x, const char* path, uint32_t destinationLength, DosOutputMode mode) {
    // The host's writer resolves the path beneath the destination and makes
    // the folders on the way itself, following no link among them.
#if !defined(WLX_DOS)
    // The entry's file, where it was decoded ahead, is offered to the
    // output; afterwards the run learns whether the output took it.
    runAheadBeforeCreate(x);
    DosResult made = hostCreateOutput(x.outputs, path, destinationLength, mode);
    runAheadAfterCreate(x);
    return made;
#else
    (void)x;
    (void)destinationLength;
    DosResult made = dosCreateOutput(path, mode);
    if (made.ok || made.value != dosErrPathNotFound) return made;

    // Make each missing directory on the way, in a buffer as large as the
    // path itself, so that no path can outgrow the walk.
    char walk[outputNameSize];
    uint32_t i = 0;
    for (;; ++i) {
        walk[i] = path[i];
        if (path[i] == 0 || i + 1 >= outputNameSize) break;
        if (isSeparator(path[i])) {
            walk[i] = 0;
            dosMakeDirectory(walk);
            walk[i] = path[i];
        }
    }
    return dosCreateOutput(path, mode);
#endif
}

EntryReport extractEntry(Extraction& x) {
    constexpr EntryReport done = {entryDone, 0, nullptr, 0, 0};
#if !defined(WLX_DOS)
    EntryReport recorded;
    if (x.usesHostRecords && hostEntriesExtract(x, recorded)) return recorded;
#endif
    const EntryHeader& entryHeader = x.reader.header;
    uint8_t method = entryHeader.method;
    if (!methodSupported(method)) return {entryUnsupported, method, nullptr, 0, 0};

    // The name up to its NUL (entryNameLength), copied whole for its size.
    char name[entryNameLimit + 1];
    std::memcpy(name, entryHeader.name, entryNameLimit);
    name[entryNameLimit] = 0;

    char* relative = x.relativeName;
    uint32_t relativeLength = 0;
    relative[0] = 0;
    bool fits = true;
    if (x.options.restorePaths) fits = appendName(relative, relativeLength, x.reader.storedPath, sizeof x.reader.storedPath);
    fits = fits && appendName(relative, relativeLength, name, sizeof name);
    // The archive may not place a file outside the destination, nor name it
    // with bytes that no file name should hold.
    if (fits && !isContainedPath(relative)) return {entryUnsafe, 0, relative, 0, relativeLength};

    // outputName is what the messages show: the destination as typed, then
    // the archive's own bytes. The file itself is made under the name the
    // host gives them.
    char* outputName = x.outputName;
    uint32_t length = 0;
    outputName[0] = 0;
    // A destination token that did not fit shows as far as it was kept.
    fits = fits && appendName(outputName, length, x.destPrefix, outputNameSize) && !x.destPrefixTooLong;
    uint32_t prefixLength = length;
    fits = fits && appendName(outputName, length, relative, outputNameSize);
    char hostNameBuffer[hostTakesUnixPaths ? outputNameSize : 1];
    const char* fileName = outputName;
    if (fits && hostTakesUnixPaths) {
        std::memcpy(hostNameBuffer, outputName, prefixLength);
        fits = dosArchiveName(relative, hostNameBuffer + prefixLength, outputNameSize - prefixLength);
        // The stored path's separators, as the host writes them.
        for (char* c = hostNameBuffer + prefixLength; fits && *c != 0; ++c) {
            if (*c == '\\') *c = '/';
        }
        fileName = hostNameBuffer;
    }
    // Longer than a path can be: the file cannot be made.
    if (!fits) return {entryNotOpened, dosErrPathNotFound, outputName, prefixLength, 0};

    // One create answers whether something is at the name. An existing file
    // keeps its contents until the new one has passed its CRC check.
    DosResult made = createOutputFile(x, fileName, prefixLength, x.options.overwriteAll ? dosOutputReplace : dosOutputNew);
    if (!made.ok && made.value == dosErrFileExists) {
        if (!policyMayReplace(x, outputName, prefixLength)) return done;
        made = createOutputFile(x, fileName, prefixLength, dosOutputReplace);
    }
#if !defined(WLX_DOS)
    // A link on the way (one an earlier archive made, or one put there by
    // anyone) would take the file outside the destination.
    if (!made.ok && hostOutputMetLink(x.outputs)) return {entryUnsafe, 0, relative, 0, relativeLength};
#endif
    if (!made.ok) return {entryNotOpened, made.value, outputName, prefixLength, 0};
    x.outputHandle = made.value;
    policyEntryBegins(x, outputName, prefixLength);
    uint16_t pumped = pumpEntryData(x);
    dosSetFileTime(x.outputHandle, entryHeader.time, entryHeader.date);
    if (pumped == 0) {
        dosDropOutput(x.outputHandle);
        return done;
    }
    DosResult kept = dosKeepOutput(x.outputHandle);
    if (!kept.ok) return {entryNotOpened, kept.value, outputName, prefixLength, 0};
    return done;
}
