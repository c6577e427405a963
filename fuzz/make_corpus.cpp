// Writes the seed corpora of the fuzz targets: small valid streams made by
// the encoders and small archives made the way the packer lays them out.
//   fuzz_make_corpus DIRECTORY   (DIRECTORY/<target>/<seed> are written)
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "encode/encode10.h"
#include "encode/encode11.h"
#include "extract/crc16.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes up to the first NUL, without the NUL itself, so it cannot carry zero bytes.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Low byte first: 0x1421 is written as 21 14. Higher bits are dropped, which put32 avoids by
// splitting the value.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Entry {
    const char* name;
    uint8_t method;
    Bytes data;
};

// Methods 10 and 11 are encoded; with another method number the data goes in as it stands.
Bytes packed(const Entry& e) {
    if (e.method == 10) return encodeMethod10(e.data.data(), e.data.size());
    if (e.method == 11) return encodeMethod11(e.data.data(), e.data.size());
    return e.data;
}

// Writes 29 bytes: marker, method, 13 for the name, packed size, date, time, CRC and original
// size. The CRC and the last size describe the unpacked data, the first size the packed body. The
// CRC's count is 16 bits wide, so an entry's data must stay below 65536 bytes.
void header(Bytes& out, const Entry& e, const Bytes& body) {
    out.push_back(0x1A);
    out.push_back(e.method);
    uint8_t name[13] = {};
    // At most 12 characters are copied into the zeroed field, so the thirteenth byte is always the
    // terminator.
    std::strncpy(reinterpret_cast<char*>(name), e.name, 12);
    out.insert(out.end(), name, name + 13);
    put32(out, static_cast<uint32_t>(body.size()));
    put16(out, 0x1421);  // 1 January 1990
    put16(out, 0x6000);  // 12:00:00
    put16(out, crc16Update(0, static_cast<uint16_t>(e.data.size()), e.data.data()));
    put32(out, static_cast<uint32_t>(e.data.size()));
}

// An 8-byte head and then the data: a record holding "DOCS\" has the size 5 and takes 13 bytes.
void record(Bytes& out, uint8_t kind, uint16_t file, const Bytes& data) {
    out.push_back(0xFE);
    out.push_back(kind);
    put16(out, file);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// The entries stand back to back, closed by 1A 00. The chain follows unchanged, so it must bring
// its own end mark.
Bytes archive(const std::vector<Entry>& entries, const Bytes& chain) {
    Bytes out;
    for (const Entry& e : entries) {
        Bytes body = packed(e);
        header(out, e, body);
        out.insert(out.end(), body.begin(), body.end());
    }
    out.push_back(0x1A);
    out.push_back(0x00);
    out.insert(out.end(), chain.begin(), chain.end());
    return out;
}

std::string root;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string dir = root + "/" + target;
    // The results are ignored because the directories usually exist from an earlier seed.
    // Directories above the root are not made, so they must exist.
    mkdir(root.c_str(), 0777);
    mkdir(dir.c_str(), 0777);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Puts the seed in front as eight bytes, lowest first: 99 gives 63 and seven zeros, and the stream
// starts at offset 8.
Bytes withSeed(uint64_t seed, const Bytes& stream) {
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(seed >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus DIRECTORY\n");
        return 2;
    }
    root = argv[1];

    Bytes prose = text("A self-extractor is run on files that arrive from anywhere. Every loop over the "
                       "archive ends, and every entry is checked against its CRC before it is kept. "
                       "A self-extractor is run on files that arrive from anywhere.\r\n");
    Bytes runs;
    for (int i = 0; i < 300; ++i) runs.push_back(i < 150 ? 'x' : 0x90);
    // The products wrap at 256: i = 36 gives 252 and i = 37 gives 3.
    for (int i = 0; i < 40; ++i) runs.push_back(static_cast<uint8_t>(i * 7));
    Bytes binary;
    uint32_t r = 12345;
    for (int i = 0; i < 600; ++i) {
        // A fixed start and wrapping unsigned arithmetic give the same bytes on every run. The
        // remainder limits them to 23 values, 0 to 22. `r` runs on into `scattered` below, so a
        // change to this loop alters that seed too.
        r = r * 1103515245 + 12345;
        binary.push_back(static_cast<uint8_t>((r >> 16) % 23));
    }
    Bytes longRepeat;
    // A six-byte pattern repeated 2000 times, whose halves differ only in their last letter.
    for (int i = 0; i < 12000; ++i) longRepeat.push_back(static_cast<uint8_t>("abcabd"[i % 6]));
    const Bytes samples[] = {Bytes{}, text("a"), prose, runs, binary, longRepeat};
    // Runs parallel to `samples`, whose size bounds the loop: a new sample needs its name at the
    // same place.
    const char* sampleNames[] = {"empty", "one", "prose", "runs", "binary", "repeat"};

    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        // The round trip takes the plain bytes, the two split targets a seed and an encoded
        // stream. The empty sample is encoded as well.
        write("round_trip", sampleNames[i], samples[i]);
        write("method10_splits", sampleNames[i], withSeed(0x1234567 + i, encodeMethod10(samples[i].data(), samples[i].size())));
        write("method11_splits", sampleNames[i], withSeed(0x7654321 + i, encodeMethod11(samples[i].data(), samples[i].size())));
    }
    // Enough codes to fill the dictionary, so that slots are reused.
    Bytes scattered;
    for (int i = 0; i < 20000; ++i) {
        r = r * 1103515245 + 12345;
        // Keeps all eight bits, unlike `binary`, so repeats are rare and the encoder gets far more
        // distinct pairs.
        scattered.push_back(static_cast<uint8_t>(r >> 16));
    }
    write("method10_splits", "reuse", withSeed(0xABCDEF, encodeMethod10(scattered.data(), scattered.size())));
    // The worked examples of both formats.
    write("method10_splits", "abab", withSeed(99, Bytes{0x82, 0x08, 0x1D}));
    write("method11_splits", "abab",
          withSeed(99, Bytes{0x08, 0x00, 0x09, 0x49, 0x94, 0x20, 0x24, 0x90, 0x90, 0x21, 0x00, 0x01, 0x0B, 0x78, 0x0C}));

    // One entry for each way packed() can go: stored, method 10 and method 11.
    std::vector<Entry> three = {{"A.TXT", 2, text("abc")}, {"PROSE.TXT", 10, prose}, {"RUNS.BIN", 11, runs}};
    Bytes paths;
    // Files are numbered from 1. The first has an empty path record, and the third has a text
    // record as well as a path.
    record(paths, 2, 1, Bytes{});
    record(paths, 2, 2, text("DOCS\\"));
    record(paths, 1, 3, text("The third entry.\r\n"));
    record(paths, 2, 3, text("DOCS\\DEEP\\"));
    // This chain ends with the bare two bytes FE 00, while `commented` ends with a full eight-byte
    // record of kind 0, so the seeds hold both forms.
    paths.push_back(0xFE);
    paths.push_back(0x00);
    Bytes commented;
    // Number 0 belongs to the archive as a whole, not to an entry.
    record(commented, 1, 0, text("An archive comment.\r\nSecond line."));
    record(commented, 7, 2, text("skipped record"));
    record(commented, 1, 1, text("First entry."));
    record(commented, 0, 0, Bytes{});

    Bytes plain = archive(three, paths);
    Bytes withComments = archive({{"A.TXT", 2, text("abc")}, {"B.TXT", 11, prose}}, commented);
    // A damaged stretch in front of a sound header, and a header cut short.
    Bytes damaged = text("\x1A\x0Cjunk\x1A\x02");
    Bytes tail = archive({{"C.TXT", 2, text("cc")}}, Bytes{0xFE, 0x00});
    damaged.insert(damaged.end(), tail.begin(), tail.end());
    // The first entry takes 29 bytes of header and 3 of data, so 40 bytes leave 8 of the second
    // header.
    Bytes cut(plain.begin(), plain.begin() + 40);

    write("header_reader", "three", plain);
    write("header_reader", "damaged", damaged);
    write("header_reader", "cut", cut);
    write("ext_records", "paths", paths);
    write("ext_records", "comments", commented);
    // Three bytes that do not start with 0xFE stand before a well-formed record and end mark.
    Bytes badMarker = {0x00, 0x01, 0x02};
    record(badMarker, 2, 1, text("DIR\\"));
    badMarker.push_back(0xFE);
    badMarker.push_back(0x00);
    write("ext_records", "bad_marker", badMarker);

    // Inputs of this target start with a flags byte, then the archive. Each of the four values is
    // paired with both archives, giving names such as flags1a_three.
    for (uint8_t flags : {0x00, 0x03, 0x21, 0x1A}) {
        char name[32];
        std::snprintf(name, sizeof name, "flags%02x_", flags);
        Bytes a = {flags};
        a.insert(a.end(), plain.begin(), plain.end());
        write("whole_run", std::string(name) + "three", a);
        Bytes b = {flags};
        b.insert(b.end(), withComments.begin(), withComments.end());
        write("whole_run", std::string(name) + "comments", b);
    }
    Bytes d = {0x02};
    d.insert(d.end(), damaged.begin(), damaged.end());
    write("whole_run", "damaged", d);
    return 0;
}
