// The one reader of an archive: the walk over its entry headers, with
// resynchronisation after a bad one, and the walk over the extended-record
// chain behind the end marker, interleaved with it file by file. It owns its
// cursors and what it has read; its user owns the handles and the buffer it
// lends, and turns what the reader reports into messages, questions and
// files. The reader itself prints nothing, asks nothing and never ends the
// process.
#pragma once
#include <cstdint>

#include "archive/entry_header.h"
#include "archive/host_record.h"
#include "archive/records.h"

// Where a host record's data are read, for a reader that takes host records
// (a Unix host's); a reader without one skips them as records of any other
// kind.
struct HostRecordSpace {
    uint8_t bytes[hostRecordDataLimit];
};

enum ChainState : uint8_t {
    chainReadAhead,  // the next record header is still to be read
    chainExamine,    // `ahead` was just read: its kind decides what follows
    chainAhead,      // `ahead` holds the next record not yet handled
    chainComment,    // `ahead` is a comment whose text is being delivered
    chainSkipData,   // the data of the record reported last are to be passed
    chainFailed,     // a read failed: the file at hand is over
};

struct ArchiveReader {
    // Lent by the user.
    uint16_t entryHandle;  // walks the entry headers and the packed data
    uint16_t chainHandle;  // walks the extended records
    uint8_t* buffer;       // comment text arrives here, a chunk at a time
    uint16_t bufferSize;
    HostRecordSpace* hostSpace;  // empty: host records are skipped

    // The entry walk.
    EntryHeader header;    // the header read last
    uint32_t afterMarker;  // just past the marker byte of the header read last

    // The chain.
    uint32_t chainStart;       // just past the end marker, where the chain begins
    uint32_t chainAfterMarker; // just past the marker byte of the record header read last
    ExtHeader ahead;           // fileNumber chainEnd once the chain has ended
    ChainState chainState;
    bool tail;                 // past the last file: every record is passed by its length
    bool passText;             // comments are passed by their length, unread
    uint16_t fileNumber;       // the file whose records come next
    char storedPath[storedPathLimit + 1];  // the current entry's stored path
    uint32_t skipFrom;         // chainSkipData: where the reported record's data begin
    uint32_t entries;          // the entry headers findChain met
    uint32_t fileSize;         // of the file, as findChain found it
    uint32_t filesDone;        // the files whose records the walk has passed
};

// ---- The entry headers

enum HeaderOutcome : uint8_t {
    headerEntry,  // `header` holds an entry; the entry handle stands on its first packed byte
    headerEnd,    // the end marker
    headerNone,   // no further header: the end of the file while scanning, or a failed read
};
struct HeaderRead {
    HeaderOutcome outcome;
    bool damaged;         // the bytes there were no valid header
    bool resynchronised;  // ... and a valid one was found behind them
    uint32_t skipped;     // from the bad header's start to the one found
    uint16_t dosError;    // 0, or the code of a read that failed
};
// The header at the entry handle's position.
HeaderRead readEntryHeader(ArchiveReader& reader);

// The walk that finds the chain: every entry header from `archiveOffset`
// on, through the chain handle, to the end marker (or as far as headers can
// be read), then the chain started just past it for the archive's own
// records (file number 0).
struct ChainFound {
    uint32_t entries;   // the entry headers met on the way
    uint16_t dosError;  // 0, or the code of the read that ended the walk
};
ChainFound findChain(ArchiveReader& reader, uint32_t archiveOffset);

// ---- The extended records of one file after another

enum RecordEventKind : uint8_t {
    recordFileDone,     // the file at hand has no more records; fileNumber moved on
    recordDamaged,      // a bad record header
    recordReadFailed,   // a read failed (dosError); the file at hand is over
    recordCommentText,  // a chunk of comment text, NUL behind it
    recordCommentEnd,   // a comment of fileNumber is complete
    recordStoredPath,   // storedPath holds the file's stored path (the last one counts)
    recordHost,         // a host record, met where the chain stands
};
struct RecordEvent {
    RecordEventKind kind;
    // recordDamaged: whether a record was found again behind the damage and
    // how many bytes lay between; a read that failed during the search.
    bool resynchronised;
    uint32_t skipped;
    uint16_t dosError;
    uint16_t fileNumber;  // recordCommentEnd, recordHost
    // recordCommentText: the chunk in the lent buffer.
    const char* text;
    uint16_t length;
    // recordHost: what the record says and whether it holds together; the
    // record's fields point into the host record space until the next call.
    HostRecordVerdict verdict;
    bool oversized;  // larger than any record of ours can be (and so damaged)
    HostRecord host;
    uint32_t claimed;  // the entries it speaks for, as far as that can be read
};
// The next thing the chain holds for the file at hand. Records of the file
// stand in the chain in ascending order of file number; a record for a
// lower number than the file at hand blocks every record behind it, and
// records of kinds beyond comments and stored paths may stand anywhere.
RecordEvent nextRecord(ArchiveReader& reader);

// Back to the start of the chain, before the archive's own records, for a
// further walk of the same chain (the same resynchronisation, the same
// order).
void restartChain(ArchiveReader& reader);
// From now on every record is passed by its length, comments and stored
// paths too, up to the chain's end: the walk over what stands behind the
// last file's records.
void enterChainTail(ArchiveReader& reader);
// The next host record of the whole chain (or damage on the way), walked
// afresh after restartChain as the interleaved walk over `entries` entries
// meets it and then on through what stands behind the last file's records;
// recordFileDone once the chain has ended. Comments are passed unread and
// stored paths are not reported. The reader may be a copy of the one the
// run holds, for a look at the whole chain in the middle of the run: the
// chain handle's position is then the caller's to put back.
RecordEvent nextChainRecord(ArchiveReader& reader);
inline bool chainEnded(const ArchiveReader& reader) {
    return reader.chainState == chainAhead && reader.ahead.fileNumber == chainEnd;
}

// ---- What the walks share

uint32_t tellPosition(uint16_t handle);
