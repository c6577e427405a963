#include "extract/output_file.h"

#include <cstring>

#include "archive/ext_records.h"
#include "archive/header_reader.h"
#include "archive/options.h"
#include "console/console.h"
#include "extract/pump.h"
#include "platform/dos.h"
#include "platform/target.h"

uint16_t outputHandle;
uint8_t destPrefixTooLong;

namespace {

constexpr uint32_t outputNameSize = 160;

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

// Creates a new file named after `path` in the same directory, one that did
// not exist before, and leaves its name in `tempName`. DOS names are 8.3:
// there the suffix takes the place of the extension (A.TXT becomes A.~0).
uint16_t createTemporaryBeside(const char* path, char* tempName) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (targetIsDos) {
        for (uint32_t i = length; i > 0 && !isSeparator(path[i - 1]) && path[i - 1] != ':'; --i) {
            if (path[i - 1] == '.') {
                length = i - 1;
                break;
            }
        }
    }
    const uint16_t attempts = targetIsDos ? 100 : 1000;
    for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
        std::memcpy(tempName, path, length);
        char suffix[12] = {'.', '~', 'w', 'l', 'x'};
        formatDecimal(attempt, suffix + (targetIsDos ? 2 : 5));
        std::memcpy(tempName + length, suffix, std::strlen(suffix) + 1);
        DosResult made = dosCreateNew(tempName);
        if (made.ok) return made.value;
        if (made.value != dosErrFileExists) return checkOpenResult(made, path);
    }
    return checkOpenResult(DosResult{false, dosErrAccessDenied}, path);
}

}  // namespace

namespace {

// DOS opens a device wherever its name stands as a file or directory name,
// with any extension: an entry of such a name would go to the printer, a
// serial line or the console.
bool isDeviceName(const char* name, uint32_t length) {
    static const char devices[] = "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0LPT1\0LPT2\0LPT3\0";
    uint32_t base = 0;
    while (base < length && name[base] != '.') ++base;
    for (const char* device = devices; *device != 0; device += std::strlen(device) + 1) {
        uint32_t i = 0;
        while (i < base && device[i] != 0 && (name[i] >= 'a' && name[i] <= 'z' ? name[i] - 0x20 : name[i]) == device[i]) ++i;
        if (i == base && device[i] == 0) return true;
    }
    return false;
}

}  // namespace

bool isContainedPath(const char* path) {
    if (isSeparator(path[0])) return false;
    const char* component = path;
    for (const char* p = path;; ++p) {
        if (*p == ':') return false;  // a drive, here or after a separator
        if (*p == 0 || isSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (targetIsDos && isDeviceName(component, static_cast<uint32_t>(p - component))) return false;
            if (*p == 0) return true;
            component = p + 1;
        }
    }
}

uint16_t createOutputFile(const char* path) {
    DosResult made = dosCreate(path);
    if (made.ok) return made.value;
    if (made.value != dosErrPathNotFound) return checkOpenResult(made, path);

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
    return checkOpenResult(dosCreate(path), path);
}

void extractEntry(const char* destPrefix) {
    uint8_t method = entryHeader.method;
    if (method != 2 && method != 10 && method != 11) {
        printText("compression type ");
        printDecimal(method);
        printLine(" not supported.");
        return;
    }

    // A name with no NUL in its field ends after 12 characters, the longest
    // an 8.3 name can be.
    char name[13];
    std::memcpy(name, entryHeader.name, 12);
    name[12] = 0;

    char relative[outputNameSize];
    uint32_t relativeLength = 0;
    relative[0] = 0;
    bool fits = true;
    if (options.restorePaths) fits = appendName(relative, relativeLength, extPath, sizeof extPath);
    fits = fits && appendName(relative, relativeLength, name, sizeof name);
    if (fits && !isContainedPath(relative)) {
        // The archive may not place a file outside the destination.
        printText(relative);
        printLine(" has an unsafe path, not extracted.");
        return;
    }

    char outputName[outputNameSize];
    uint32_t length = 0;
    outputName[0] = 0;
    // A destination token that did not fit shows as far as it was kept.
    fits = fits && appendName(outputName, length, destPrefix, outputNameSize) && !destPrefixTooLong;
    fits = fits && appendName(outputName, length, relative, outputNameSize);
    if (!fits) {
        // Longer than a DOS path can be: the file cannot be made.
        printText("Could not open ");
        printLine(outputName);
        return;
    }

    bool exists = dosFindFirst(outputName);
    if (!options.overwriteAll && exists) {
        printText(outputName);
        printText(" exists.  Overwrite it?");
        if (!askYesNo()) return;
    }

    // An existing file keeps its contents until the new one has passed its
    // CRC check: the entry goes to a temporary file beside it, which then
    // takes its place. A read-only file is refused as a create would be.
    char tempName[outputNameSize + 16];
    const char* writeName = outputName;
    uint16_t handle;
    if (exists) {
        DosResult access = dosOpenWriteOnly(outputName);
        if (!access.ok) {
            checkOpenResult(access, outputName);
            return;
        }
        dosClose(access.value);
        handle = createTemporaryBeside(outputName, tempName);
        if (handle == noHandle) return;
        writeName = tempName;
    } else {
        handle = createOutputFile(outputName);
        if (handle == noHandle) return;
    }
    outputHandle = handle;  // the create made it the interrupt's cleanup
    printText("Expanding ");
    printText(outputName);
    uint16_t pumped = pumpEntryData();
    // A new file that passed its check is finished: an interrupt from here on
    // leaves it in place.
    if (pumped != 0 && !exists) dosSetInterruptCleanup(nullptr);
    dosSetFileTime(outputHandle, entryHeader.time, entryHeader.date);
    dosClose(outputHandle);
    if (pumped == 0) {
        dosDelete(writeName);
    } else if (exists) {
        DosResult replaced = dosReplaceFile(tempName, outputName);
        if (!replaced.ok) {
            dosDelete(tempName);
            reportDosError(replaced.value);
        }
    }
    dosSetInterruptCleanup(nullptr);
}
