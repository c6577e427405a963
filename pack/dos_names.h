// Host file names as DOS 8.3 names.
#pragma once
#include <unordered_set>
#include <string>

// The 8.3 form of a host file name: upper case, only characters DOS allows,
// base shortened to 8 and extension to 3 characters, never a device name.
// `changed` tells whether that is not simply the upper-case host name.
struct DosName {
    std::string name;
    bool changed;
};
DosName toDosName(const std::string& hostName);
bool isDosNameChar(unsigned char ch);
// A name DOS can create as a file or directory: a base of 1 to 8 allowed
// characters, an optional extension of 1 to 3, and no device name as base.
bool isValidDosName(const std::string& name);

// The names already given out in one directory of the archive. Files and
// directories share it, as they do on DOS.
struct DosNameSpace {
    std::unordered_set<std::string> used;
};
// The 8.3 form of `hostName` that is still free in `space`, taken there.
// A taken form gets a numeric tail (LONGNA~1.TXT, LONGN~10.TXT) until it is
// free; `changed` is then set.
DosName claimDosName(DosNameSpace& space, const std::string& hostName);
// The same for a name already in 8.3 form (toDosName's result).
DosName claimDosName(DosNameSpace& space, const DosName& form);
