#include "pack/dos_names.h"

#include <cstring>

bool isDosNameChar(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return true;
    if (ch >= '0' && ch <= '9') return true;
    return ch != 0 && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr;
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
    std::string name = b;
    if (!e.empty()) {
        name += '.';
        name += e;
    }
    std::string upper;
    for (unsigned char ch : hostName) upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    return {name, name != upper};
}
