#include "extract/output_file.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/options.h"
#include "archive/path_rules.h"
#include "console/console.h"
#include "extract/decode_driver.h"
#include "extract/entry_seam.h"
#include "extract/pump.h"
#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/target.h"

uint16_t outputHandle;
uint8_t destPrefixTooLong;
EntrySeam entrySeam;

namespace {

// The destination prefix and the stored path with the name behind it: 160
// bytes on DOS, and as long as the host's paths may be elsewhere.
constexpr uint32_t outputNameSize = dosPathCapacity + 80;

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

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

// An output name that cannot be made: reported as a create that failed.
void reportUnmadeName(const char* shown, uint32_t typed) {
    checkOpenResult({false, dosErrPathNotFound}, shown, typed);
}

}  // namespace

DosResult createOutputFile(const char* path, uint32_t destinationLength, DosOutputMode mode) {
    // The host's writer resolves the path beneath the destination and makes
    // the folders on the way itself, following no link among them.
    if constexpr (!targetIsDos) {
        // The entry's file, where it was decoded ahead, is offered to the
        // output; afterwards the run learns whether the output took it.
        if (aheadSeam.beforeCreate != nullptr) aheadSeam.beforeCreate();
        DosResult made = hostCreateOutput(path, destinationLength, mode);
        if (aheadSeam.afterCreate != nullptr) aheadSeam.afterCreate();
        return made;
    }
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
}

bool refuseUnsupportedMethod(uint8_t method) {
    if (methodSupported(method)) return false;
    printText("compression type ");
    printDecimal(method);
    printLine(" not supported.");
    raiseExitCode(1);
    return true;
}

void extractEntry(ArchiveReader& reader, const char* destPrefix) {
    if (entrySeam.extract != nullptr && entrySeam.extract(reader, destPrefix)) return;
    const EntryHeader& entryHeader = reader.header;
    if (refuseUnsupportedMethod(entryHeader.method)) return;

    // A name with no NUL in its field ends after 12 characters, the longest
    // an 8.3 name can be.
    char name[13];
    std::memcpy(name, entryHeader.name, 12);
    name[12] = 0;

    char relative[outputNameSize];
    uint32_t relativeLength = 0;
    relative[0] = 0;
    bool fits = true;
    if (options.restorePaths) fits = appendName(relative, relativeLength, reader.storedPath, sizeof reader.storedPath);
    fits = fits && appendName(relative, relativeLength, name, sizeof name);
    if (fits && !isContainedPath(relative)) {
        // The archive may not place a file outside the destination, nor name
        // it with bytes that no file name should hold.
        printText(relative);
        printLine(" has an unsafe path, not extracted.");
        raiseExitCode(1);
        return;
    }

    // outputName is what the messages show: the destination as typed, then
    // the archive's own bytes. The file itself is made under the name the
    // host gives them.
    char outputName[outputNameSize];
    uint32_t length = 0;
    outputName[0] = 0;
    // A destination token that did not fit shows as far as it was kept.
    fits = fits && appendName(outputName, length, destPrefix, outputNameSize) && !destPrefixTooLong;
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
    if (!fits) {
        // Longer than a path can be: the file cannot be made.
        reportUnmadeName(outputName, prefixLength);
        return;
    }

    // One create answers whether something is at the name. An existing file
    // keeps its contents until the new one has passed its CRC check.
    DosResult made = createOutputFile(fileName, prefixLength, options.overwriteAll ? dosOutputReplace : dosOutputNew);
    if (!made.ok && made.value == dosErrFileExists) {
        printPath(outputName, prefixLength);
        printText(" exists.  Overwrite it?");
        if (!askYesNo()) return;
        made = createOutputFile(fileName, prefixLength, dosOutputReplace);
    }
    if constexpr (!targetIsDos) {
        if (!made.ok && hostOutputMetLink()) {
            // A link on the way (one an earlier archive made, or one put
            // there by anyone) would take the file outside the destination.
            printText(relative);
            printLine(" has an unsafe path, not extracted.");
            raiseExitCode(1);
            return;
        }
    }
    if (checkOpenResult(made, outputName, prefixLength) == noHandle) return;
    outputHandle = made.value;
    printText("Expanding ");
    printPath(outputName, prefixLength);
    uint16_t pumped = pumpEntryData(reader);
    dosSetFileTime(outputHandle, entryHeader.time, entryHeader.date);
    if (pumped == 0) {
        dosDropOutput(outputHandle);
        return;
    }
    checkOpenResult(dosKeepOutput(outputHandle), outputName, prefixLength);
}
