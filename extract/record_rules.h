// The rules by which host records speak for entries, the same for the
// self-extractor and for wlxpack's list, test and extract:
// - a record of ours (its signature, a version this reader knows) for file
//   n counts when the chain reader meets it while file n's records are
//   handled, or file n-1's (it stands before file n's own); met anywhere
//   else it speaks for nothing;
// - of several records for one file the first of ours counts; a foreign
//   record, or one of a newer version, speaks for nothing and takes no
//   file's place; a record for an entry inside a file that an earlier record
//   holds speaks for nothing;
// - a damaged record (or one larger than any of ours can be) refuses the
//   entries it claims, as far as its count can be read and no more than a
//   file can need;
// - a record whose size is not the sum of its entries' unpacked sizes is
//   damaged;
// - a record's path is taken as the host's names: every byte but NUL and '/'
//   belongs to a name, so "a:b" and "back\slash" are names; a path with an
//   empty, "." or ".." component, or a leading '/', is unsafe.
// Entries that no record speaks for keep the format's 8.3 rules (a
// backslash parts a stored path, a drive or ".." is unsafe).
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/host_record.h"

// A record met for a file still to be extracted, with a copy of its data.
struct PendingRecord {
    bool present;
    uint16_t fileNumber;
    HostRecordVerdict verdict;
    bool oversized;
    HostRecord record;  // fields point into `bytes`
    uint32_t claimed;   // entries it speaks for, as far as that can be read
    uint8_t bytes[hostRecordDataLimit];
};

// The records of the file at hand and of the next one.
struct RecordSlots {
    PendingRecord pending[2];
};

void clearRecordSlots(RecordSlots& slots);
// A host record met while the records of file `fileAtHand` are handled;
// false when it speaks for nothing (foreign ones included).
bool noteRecordMet(RecordSlots& slots, uint16_t fileAtHand, const RecordEvent& event);
// The record that speaks for file `fileNumber`, taken out of its slot; null
// when none does.
const PendingRecord* takeRecord(RecordSlots& slots, uint16_t fileNumber);

// Whether the chain holds a host record of ours, found by walking it as the
// interleaved walk does (resynchronisation included) with a copy of
// `reader`; the chain handle goes back where it stood.
bool chainCarriesHostRecords(const ArchiveReader& reader);

// What a file's entries make of its record's size: false when the sizes so
// far already pass it, or when the last entry leaves them short of it.
bool recordSizeHolds(uint64_t recordSize, uint64_t sizesSoFar, bool last);
