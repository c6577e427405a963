// Writes the DOS extractor's .EXE: a 32-byte MZ header in front of the flat
// image that objcopy made from the linked program.
//
//     mz_image PROGRAM.elf IMAGE.bin OUTPUT.EXE
//
// The program is linked at offset 0x100 of the segment of its program
// segment prefix, so the header starts it with CS and SS at that segment
// (0xFFF0 relative to the load segment, which lies 0x10 above it), IP at
// _start and SP at __stack_top. The memory DOS must add behind the image
// covers the zeroed data and the stack, up to __program_end; the most it may
// add is all there is, which the program gives back at start-up.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
T at(const std::vector<uint8_t>& b, size_t offset) {
    T v{};
    if (offset + sizeof v <= b.size()) std::memcpy(&v, &b[offset], sizeof v);
    return v;
}

// The values of the global symbols of a 32-bit ELF file.
std::map<std::string, uint32_t> symbolsOf(const std::vector<uint8_t>& elf) {
    std::map<std::string, uint32_t> out;
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF\x01", 5) != 0) return out;
    uint32_t shoff = at<uint32_t>(elf, 32);
    uint16_t shentsize = at<uint16_t>(elf, 46), shnum = at<uint16_t>(elf, 48);
    for (uint16_t i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (at<uint32_t>(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
        uint32_t symOff = at<uint32_t>(elf, sh + 16), symSize = at<uint32_t>(elf, sh + 20);
        uint32_t link = at<uint32_t>(elf, sh + 24);
        size_t strSh = shoff + size_t(link) * shentsize;
        uint32_t strOff = at<uint32_t>(elf, strSh + 16);
        for (uint32_t s = 0; s + 16 <= symSize; s += 16) {
            uint32_t name = at<uint32_t>(elf, symOff + s);
            std::string n;
            for (size_t k = strOff + name; k < elf.size() && elf[k] != 0; ++k) n += char(elf[k]);
            if (!n.empty()) out[n] = at<uint32_t>(elf, symOff + s + 4);
        }
    }
    return out;
}

void put16(std::vector<uint8_t>& h, size_t offset, uint32_t value) {
    h[offset] = uint8_t(value);
    h[offset + 1] = uint8_t(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mz_image PROGRAM.elf IMAGE.bin OUTPUT.EXE\n");
        return 2;
    }
    std::vector<uint8_t> elf = readAll(argv[1]), image = readAll(argv[2]);
    std::map<std::string, uint32_t> sym = symbolsOf(elf);
    for (const char* need : {"_start", "__stack_top", "__program_end"}) {
        if (sym.count(need) == 0) {
            std::fprintf(stderr, "mz_image: %s: no symbol %s\n", argv[1], need);
            return 1;
        }
    }
    const uint32_t base = 0x100, headerSize = 32;
    uint32_t programEnd = sym["__program_end"], stackTop = sym["__stack_top"];
    if (image.empty() || programEnd > 0x10000 || stackTop > 0xFFFE || base + image.size() > programEnd) {
        std::fprintf(stderr, "mz_image: the program does not fit in one 64 KB segment\n");
        return 1;
    }
    uint32_t fileSize = headerSize + uint32_t(image.size());
    uint32_t imageParagraphs = (uint32_t(image.size()) + 15) / 16;
    uint32_t neededParagraphs = (programEnd - base + 15) / 16;
    std::vector<uint8_t> h(headerSize, 0);
    h[0] = 'M';
    h[1] = 'Z';
    put16(h, 2, fileSize % 512);             // bytes in the last page
    put16(h, 4, (fileSize + 511) / 512);     // pages
    put16(h, 6, 0);                          // relocations
    put16(h, 8, headerSize / 16);            // header paragraphs
    put16(h, 10, neededParagraphs > imageParagraphs ? neededParagraphs - imageParagraphs : 0);
    put16(h, 12, 0xFFFF);                    // most memory to add
    put16(h, 14, 0xFFF0);                    // SS: the prefix's segment
    put16(h, 16, stackTop);
    put16(h, 20, sym["_start"]);             // IP
    put16(h, 22, 0xFFF0);                    // CS: the prefix's segment
    put16(h, 24, 0x1C);                      // relocation table offset
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "mz_image: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %u bytes of image; with its data and stack %u bytes from the program segment prefix "
                "(%u paragraphs)\n",
                argv[3], unsigned(image.size()), unsigned(programEnd), unsigned((programEnd + 15) / 16));
    return 0;
}
