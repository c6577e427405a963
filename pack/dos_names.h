// Host file names as DOS 8.3 names.
#pragma once
#include <string>

// The 8.3 form of a host file name: upper case, only characters DOS allows,
// base shortened to 8 and extension to 3 characters. `changed` tells whether
// that is not simply the upper-case host name.
struct DosName {
    std::string name;
    bool changed;
};
DosName toDosName(const std::string& hostName);
bool isDosNameChar(unsigned char ch);
