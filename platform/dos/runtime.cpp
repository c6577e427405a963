// The routines that the compiler and the extractor expect of a C library,
// for the DOS build: block moves with the string instructions over 32-bit
// offsets (ES equals DS, and both have flat limits).
#include <cstdint>
#include <cstring>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    void* d = to;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    if (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) >= count) return memcpy(to, from, count);
    // The target overlaps the source from above: copy from the end.
    void* d = static_cast<char*>(to) + count - 1;
    const void* s = static_cast<const char*>(from) + count - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t count) {
    void* d = to;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return to;
}

const void* memchr(const void* bytes, int value, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (; count != 0; --count, ++p) {
        if (*p == static_cast<unsigned char>(value)) return p;
    }
    return nullptr;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; count != 0; --count, ++p, ++q) {
        if (*p != *q) return *p - *q;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // extern "C"

// 64-bit shifts by a variable count, which the compiler leaves to helpers
// when it optimises for size. Only shifts by constants are used inside them.
extern "C" uint64_t __ashldi3(uint64_t value, int count) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (count >= 32) {
        high = low << (count - 32);
        low = 0;
    } else if (count != 0) {
        high = high << count | low >> (32 - count);
        low <<= count;
    }
    return static_cast<uint64_t>(high) << 32 | low;
}

extern "C" uint64_t __lshrdi3(uint64_t value, int count) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    if (count >= 32) {
        low = high >> (count - 32);
        high = 0;
    } else if (count != 0) {
        low = low >> count | high << (32 - count);
        high >>= count;
    }
    return static_cast<uint64_t>(high) << 32 | low;
}
