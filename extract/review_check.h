// What wlxpack test and the self-extractor's --test say of the items and
// entries a review walk hands over: why an item is refused, whether an entry
// decodes to what its header and its host record say, and what the walk met
// beside the items. Each writes its text and a NUL into the caller's buffer
// (empty when all is well); nothing is printed. Host only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extract/decode_driver.h"
#include "extract/review_walk.h"

// Why an item is refused or broken, in the tools' words.
void reviewRefusalText(const ReviewItem& item, ReviewRefusal refusal, char* out, size_t size);

// An entry that no host record speaks for whose packed data the file does
// not hold whole: why (else empty), before it is decoded.
void reviewCutShortFault(const ReviewWalk& walk, const ReviewEvent& entry, char* fault, size_t size);
// Why the entry of a reviewEntry event, decoded to `outcome`, is not what it
// should be, or empty: `plain` in wlxpack test's words for an entry that no
// host record speaks for (its CRC-16 and size), else as a file's part (its
// CRC-16, and its SHA-256 `digest` where its record gives one; `digest`
// null for an entry without a record).
void reviewDecodeFault(const ReviewEvent& entry, const DecodeOutcome& outcome, const uint8_t* digest, bool plain,
                       char* fault, size_t size);

// The entry of a reviewEntry event decoded in the caller's buffers, every
// byte checked and none kept, as wlxpack test checks it. Empty when all is
// well, else why not.
void reviewCheckEntry(const ReviewWalk& walk, const ReviewEvent& entry, const DecodeBuffers& buffers, char* fault,
                      size_t size);

// A read of the archive that failed, in the tools' words: the format of
// its text, for the DOS error code.
inline constexpr char reviewReadErrorFormat[] = "read error (DOS error %u)";

// What the walk met beside the items once it has ended (a missing end
// marker, damaged or blocked records, a read error): one call of `note`
// each.
void reviewEndNotes(const ReviewWalk& walk, void (*note)(void* context, const char* text), void* context);
