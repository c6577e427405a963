// Binding an archive to the extractor: the self-extractor is the extractor's
// file, the archive behind it, and the extractor's SelfLocator filled in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the SelfLocator record lies in a built extractor, or an error.
struct LocatorSearch {
    bool found;
    size_t offset;      // of the record (behind its signature)
    std::string error;
};
LocatorSearch findSelfLocator(const std::vector<uint8_t>& program);

// Fills the stub's SelfLocator for a self-extractor written as outputPath:
// the archive follows the stub, and the own name is outputPath's 8.3 form.
// A DOS stub's MZ header is left as it is, so that DOS loads the program
// alone: its load image must be the whole stub.
// Empty string on success, else the reason; `warning` as below.
std::string patchStub(std::vector<uint8_t>& stub, const std::string& outputPath, std::string& warning);

// The extractor that this packer was built with, beside it.
std::string defaultStubPath();
// The DOS extractor installed with this packer (--dos).
std::string defaultDosStubPath();
