// Reading an archive or a self-extractor for list and test, through the
// extractor's own header and chain readers on the host layer's handles.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/records.h"

struct ReadEntry {
    EntryHeader header;
    uint32_t dataPos;        // file position of the first packed byte
    uint32_t skippedBefore;  // bytes of damage skipped to reach this header
    std::string storedPath;  // the last stored-path record, if any
    bool hasPath;
    std::vector<std::string> comments;
};

struct ReadArchive {
    std::string error;       // the file could not be read as an archive
    bool selfExtractor;
    uint32_t archiveOffset;
    uint32_t fileSize;
    std::vector<std::string> archiveComments;
    std::vector<ReadEntry> entries;
    bool endMarker;          // the list of entries ended at the end marker
    uint32_t skippedAtEnd;   // damage skipped in front of the end marker, or to the end of the file
    bool chainDamaged;       // a bad extended-record header was met and skipped
    bool chainBlocked;       // records left unread: out of order or for no entry
    uint16_t handle;         // open on the file, for reading packed data
};

// Where the archive starts: 0 for a bare archive, else the offset bound into
// the self-extractor. Empty error on success.
// Only regular files are opened, and only the start of a file is searched,
// so any input is judged in bounded time and memory.
std::string locateArchive(const std::string& path, uint32_t& offset, bool& selfExtractor);
// A bare archive or a self-extractor of ours.
bool isArchiveFile(const std::string& path);
// Why an OUTPUT that is there may not be replaced: a directory, not a
// regular file, or (unless `force`) not an archive or self-extractor. Empty
// when it may, or is not there.
std::string outputRefusal(const std::string& output, bool force);
// `onHost`, when given, receives every host record the chain reader meets.
ReadArchive readArchive(const std::string& path, const std::function<void(const RecordEvent&)>& onHost = {});
// The walk of readArchive, for an archive at `offset` of the file.
ReadArchive walkArchive(const std::string& path, uint32_t offset, bool selfExtractor,
                        const std::function<void(const RecordEvent&)>& onHost);
// For bind: as locateArchive, and also a bare archive damaged at its start.
std::string locateBindable(const std::string& path, uint32_t& offset);
// Up to `count` bytes at `pos`; fewer when the file ends first.
std::vector<uint8_t> readPacked(uint16_t handle, uint32_t pos, uint32_t count);

// The entry's name up to its NUL, within the 13 bytes of the field.
std::string headerName(const EntryHeader& header);
// What the packer says when the walk met damage; empty when none.
std::vector<std::string> damageNotes(const ReadArchive& archive);
