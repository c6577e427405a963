// SHA-256 (the secure hash of FIPS 180-4), for the checksums of the host
// records. Fed in pieces of any size; the digest is the 32 bytes of the
// standard, most significant byte first.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256 {
    uint32_t state[8];
    uint64_t length;    // bytes fed so far
    uint8_t block[64];  // the bytes of the block not yet complete
    uint32_t fill;
};

// Where the processor has SHA instructions whole blocks go through them
// (extract/processor_forms chooses); after sha256UsePortableOnly(true),
// never (for the tests, which compare the two). Host only.
bool sha256ProcessorHasSha();
void sha256UsePortableOnly(bool portable);

void sha256Start(Sha256& hash);
void sha256Update(Sha256& hash, const uint8_t* bytes, size_t count);
void sha256Finish(Sha256& hash, uint8_t digest[32]);
