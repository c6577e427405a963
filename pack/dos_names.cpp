#include "pack/dos_names.h"

#include <cstdio>
#include <cstring>

namespace {

std::string upperCase(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) out += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    return out;
}

// Names that DOS opens as devices whatever their extension: a file of that
// name cannot be written.
bool isDeviceName(const std::string& base) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                          "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (const char* d : devices) {
        if (base == d) return true;
    }
    return false;
}

void splitName(const std::string& name, std::string& base, std::string& ext) {
    size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

bool isDosNameChar(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return true;
    if (ch >= '0' && ch <= '9') return true;
    return ch != 0 && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr;
}

bool isValidDosName(const std::string& name) {
    std::string base, ext;
    splitName(name, base, ext);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (name.find('.') != std::string::npos && ext.empty()) return false;
    for (unsigned char ch : base + ext) {
        if (!isDosNameChar(ch)) return false;
    }
    return !isDeviceName(base);
}

DosName toDosName(const std::string& hostName) {
    // The extension is what follows the last dot; leading dots are not one.
    std::string base = hostName, ext;
    size_t dot = hostName.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        base = hostName.substr(0, dot);
        ext = hostName.substr(dot + 1);
    }
    auto clean = [](const std::string& part, size_t limit) {
        std::string out;
        for (unsigned char ch : part) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 0x20);
            if (ch == ' ' || ch == '.') continue;
            if (!isDosNameChar(ch)) ch = '_';
            if (out.size() < limit) out += static_cast<char>(ch);
        }
        return out;
    };
    std::string b = clean(base, 8), e = clean(ext, 3);
    if (b.empty()) b.push_back('_');
    if (isDeviceName(b)) b.push_back('_');
    std::string name = b;
    if (!e.empty()) {
        name += '.';
        name += e;
    }
    return {name, name != upperCase(hostName)};
}

DosName claimDosName(DosNameSpace& space, const std::string& hostName) {
    DosName form = toDosName(hostName);
    if (space.used.insert(form.name).second) return form;
    std::string base, ext;
    splitName(form.name, base, ext);
    for (unsigned n = 1;; ++n) {
        char tail[16];
        int tailSize = std::snprintf(tail, sizeof tail, "~%u", n);
        std::string candidate = base.substr(0, 8 - static_cast<size_t>(tailSize));
        candidate.append(tail);
        if (!ext.empty()) {
            candidate.push_back('.');
            candidate.append(ext);
        }
        if (space.used.insert(candidate).second) return {candidate, true};
    }
}
