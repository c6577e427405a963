/*
 * Judges names and paths by their text alone, without touching the file system. Two checks take
 * NUL-terminated paths and accept either slash as separator, the stricter building on the looser;
 * the one for host records takes a counted path and splits at '/' only.
 */
#include "archive/path_rules.h"

#include <cstring>

#include "platform/target.h"

namespace {

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Control bytes and the characters that no DOS name may hold (and that a
// shell or another tool would read as patterns or redirections).
bool isUnsafeByte(uint8_t ch) {
    return ch < 0x20 || ch == 0x7F || ch == '*' || ch == '?' || ch == '<' || ch == '>' || ch == '|' || ch == '"';
}

}  // namespace

// Compares only what stands before the first dot, in upper case: "com1.txt" matches COM#, while
// "COM0" and "COM10" do not.
bool isDosDeviceName(const char* name, uint32_t length) {
    // '#' stands for a digit 1 to 9.
    static const char devices[] = "CON\0PRN\0AUX\0NUL\0CLOCK$\0COM#\0LPT#\0";
    uint32_t base = 0;
    while (base < length && name[base] != '.') ++base;
    // The empty string behind the last name ends the list.
    for (const char* device = devices; *device != 0; device += std::strlen(device) + 1) {
        uint32_t i = 0;
        for (; i < base && device[i] != 0; ++i) {
            char ch = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 0x20) : name[i];
            // A name shorter than the device's leaves the loop by its length, so both ends are
            // tested below.
            if (device[i] == '#' ? ch < '1' || ch > '9' : ch != device[i]) break;
        }
        if (i == base && device[i] == 0) return true;
    }
    return false;
}

bool isContainedPath(const char* path) {
    if (isSeparator(path[0])) return false;
    const char* component = path;
    for (const char* p = path;; ++p) {
        if (*p == ':') return false;  // a drive, here or after a separator
        // Without the cast, bytes from 0x80 up would count as control bytes where char is signed.
        if (*p != 0 && isUnsafeByte(static_cast<uint8_t>(*p))) return false;
        // The closing NUL ends a component as a separator does, so the last one is tested too.
        if (*p == 0 || isSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (targetIsDos && isDosDeviceName(component, static_cast<uint32_t>(p - component))) return false;
            if (*p == 0) return true;
            component = p + 1;
        }
    }
}

// Beyond containment, refuses empty components and a final ".": "a//b", "a/" and "a/." fail, while
// "./a" passes.
bool plainPathSafe(const char* path) {
    if (!isContainedPath(path)) return false;
    const char* component = path;
    for (const char* p = path;; ++p) {
        if (*p != 0 && !isSeparator(*p)) continue;
        uint32_t size = static_cast<uint32_t>(p - component);
        if (size == 0 || (*p == 0 && size == 1 && component[0] == '.')) return false;
        if (*p == 0) return true;
        component = p + 1;
    }
}

bool isSafeRecordPath(const char* path, uint32_t length) {
    if (length == 0 || path[0] == '/') return false;
    uint32_t start = 0;
    // Runs one step past the last byte so that the end closes the final component: "a/" fails
    // there with size 0.
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && path[i] == 0) return false;
        if (i < length && path[i] != '/') continue;
        uint32_t size = i - start;
        // Must precede the look at path[start], which for an empty last component would lie beyond
        // the counted bytes.
        if (size == 0) return false;
        if (path[start] == '.' && (size == 1 || (size == 2 && path[start + 1] == '.'))) return false;
        start = i + 1;
    }
    return true;
}
