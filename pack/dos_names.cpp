#include "pack/dos_names.h"

#include <cstdio>
#include <cstring>

#include "archive/path_rules.h"
#include "pack/cp437.h"

namespace {

void splitName(const std::string& name, std::string& base, std::string& ext) {
    size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

bool isDosNameChar(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return true;
    if (ch >= '0' && ch <= '9') return true;
    // The capital letters of code page 437 beyond ASCII: Ç Ä Å É Æ Ö Ü Ñ Γ Σ Φ Θ Ω.
    if (ch >= 0x80) return std::strchr("\x80\x8E\x8F\x90\x92\x99\x9A\xA5\xE2\xE4\xE8\xE9\xEA", ch) != nullptr;
    // strchr also finds the terminating NUL, so 0 has to be ruled out first.
    return ch != 0 && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr;
}

bool isValidDosName(const std::string& name) {
    std::string base, ext;
    splitName(name, base, ext);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // "NAME." splits just like "NAME"; only the dot itself tells them apart.
    if (name.find('.') != std::string::npos && ext.empty()) return false;
    for (unsigned char ch : base + ext) {
        if (!isDosNameChar(ch)) return false;
    }
    return !isDosDeviceName(base.data(), static_cast<uint32_t>(base.size()));
}

DosName toDosName(const std::string& hostName) {
    // The extension is what follows the last dot; leading dots are not one.
    std::string base = hostName, ext;
    size_t dot = hostName.find_last_of('.');
    // A dot at position 0 starts no extension: .profile becomes PROFILE.
    if (dot != std::string::npos && dot > 0) {
        base = hostName.substr(0, dot);
        ext = hostName.substr(dot + 1);
    }
    // Character by character of the UTF-8 name: a letter takes its capital
    // where code page 437 has it, else its unaccented capital; anything else
    // DOS does not allow becomes '_'.
    auto clean = [](const std::string& part, size_t limit) {
        std::string out;
        for (size_t i = 0; i < part.size();) {
            uint32_t c = nextUtf8(part, i);
            // Spaces and dots vanish instead of becoming '_': "my file.v2.txt" gives MYFILEV2.TXT.
            if (c == ' ' || c == '.') continue;
            unsigned char ch = '_';
            if (c < 0x80) {
                ch = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
                if (!isDosNameChar(ch)) ch = '_';
            } else if (c != invalidCharacter) {
                int b = cp437Byte(upperCaseOf(c));
                ch = b >= 0x80 && isDosNameChar(static_cast<unsigned char>(b)) ? static_cast<unsigned char>(b)
                                                                                : static_cast<unsigned char>(baseLetterOf(c));
            }
            if (out.size() < limit) out += static_cast<char>(ch);
        }
        return out;
    };
    std::string b = clean(base, 8), e = clean(ext, 3);
    // A name of nothing but dots and spaces leaves no base, and an 8.3 name must have one.
    if (b.empty()) b.push_back('_');
    if (isDosDeviceName(b.data(), static_cast<uint32_t>(b.size()))) b.push_back('_');
    std::string name = b;
    if (!e.empty()) {
        name += '.';
        name += e;
    }
    // Unchanged when it reads as the host name in capitals.
    bool ascii = true;
    for (unsigned char ch : hostName) ascii = ascii && ch < 0x80;
    if (ascii) {
        bool same = name.size() == hostName.size();
        for (size_t i = 0; same && i < name.size(); ++i) {
            char up = hostName[i] >= 'a' && hostName[i] <= 'z' ? static_cast<char>(hostName[i] - 0x20) : hostName[i];
            same = name[i] == up;
        }
        // Only a change of case counts as unchanged: Readme.txt gives README.TXT with `changed`
        // false, while a dropped space or a cut base sets it.
        return {name, !same};
    }
    std::string capitals;
    for (size_t i = 0; i < hostName.size();) {
        uint32_t c = nextUtf8(hostName, i);
        if (c == invalidCharacter) {
            // '?' is no DOS name character, so a name with invalid UTF-8 compares as changed.
            capitals += '?';
            continue;
        }
        appendUtf8(capitals, upperCaseOf(c));
    }
    return {name, dosTextAsUtf8(name) != capitals};
}

DosName claimDosName(DosNameSpace& space, const std::string& hostName) { return claimDosName(space, toDosName(hostName)); }

DosName claimDosName(DosNameSpace& space, const DosName& form) {
    // The insert both tests the name and takes it, so a form that is free needs no second step.
    if (space.used.insert(form.name).second) return form;
    std::string base, ext;
    splitName(form.name, base, ext);
    for (unsigned n = 1;; ++n) {
        char tail[16];
        int tailSize = std::snprintf(tail, sizeof tail, "~%u", n);
        // The base gives way as the tail grows: REPORTS1 becomes REPORT~1, and at n = 10 REPOR~10.
        // A short base stays whole, as in AB~1. Each character is one byte here, so the cut splits
        // none.
        std::string candidate = base.substr(0, 8 - static_cast<size_t>(tailSize));
        candidate.append(tail);
        if (!ext.empty()) {
            candidate.push_back('.');
            candidate.append(ext);
        }
        if (space.used.insert(candidate).second) return {candidate, true};
    }
}
