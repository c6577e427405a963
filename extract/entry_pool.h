// Worker threads that decode entries ahead of the run, each into a file of
// its own, while the run takes the results one after another in the order
// the entries were handed in: the order of the archive, whatever order the
// workers finish in.
//
// A plain record with small functions on it; the run holds one. The queue is
// bounded (a hand-in is refused while it is full), every worker has one
// fixed block of memory of its own, and nothing here prints or ends the
// process. The platform's threads (C library ones: the stub links no C++
// library).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/host_threads.h"

// One entry to decode: where its packed data lie and what its header says.
struct EntryJob {
    uint64_t dataOffset;  // the first packed byte, in the file being read
    uint32_t packedSize;
    uint32_t unpackedSize;
    uint16_t crc;
    uint8_t method;
};

enum EntryOutcome : uint8_t {
    entryIntact,        // every byte written, the CRC matched
    entryDamaged,       // the CRC differed, or more bytes came than the header says
    entryOversized,     // more bytes came than the header says (the check ends there)
    entryReadFailed,    // `code` is the DOS error
    entryWriteFailed,   // `code`; the bytes up to `produced` were taken first
    entryFinalWriteFailed,  // the CRC matched, the last write failed with `code`
    entryCancelled,     // not decoded: the pool was cancelled first
};

// What a worker made of a job. `fd` is an unnamed file holding the bytes
// written (or -1); whoever takes the result owns it.
struct EntryResult {
    int fd;
    EntryOutcome outcome;
    uint16_t code;
    uint64_t size;      // bytes in the file
    uint32_t produced;  // bytes produced, as far as the bar counts them
    bool drawn;         // a step was counted in
    bool cutShort;      // the archive ended inside the packed data
    uint16_t crc;       // the CRC-16 of the bytes produced
    int writeErrno;     // why a write failed
    uint8_t digest[32]; // SHA-256 of those bytes
};

struct EntryPool;
// The work of one job: fills `result`, using `memory` (the worker's own
// block of `workerMemory` bytes). Called on a worker thread; looks at
// entryPoolCancelled to stop early.
using EntryWorkFn = void (*)(void* context, const EntryJob& job, uint8_t* memory, EntryResult& result);

struct EntrySlot {
    EntryJob job;
    EntryResult result;
    uint8_t state;  // free, queued, running, done; read and written atomically
};

struct EntryPool {
    HostMutex lock;
    HostCondition wake;      // workers: a job was handed in, or the pool stops
    HostCondition finished;  // the run: a job is done
    HostThread* threads;
    uint32_t workers;
    uint8_t* memory;          // workers × workerMemory bytes
    size_t workerMemory;
    EntrySlot* slots;         // a ring of `capacity` jobs
    uint32_t capacity;
    uint64_t handedIn;        // tickets given so far
    uint64_t taken;           // tickets whose result was taken
    uint64_t nextToRun;       // the oldest queued ticket not yet started
    uint32_t idle;            // workers waiting for a job
    bool runWaiting;          // the run waits for ticket `taken`
    bool stopping;
    bool cancelled;  // read and written atomically
    EntryWorkFn work;
    void* context;
};

// The number of workers for the cores this process may run on, at most
// `limit`; 0 or 1 means the run stays sequential.
uint32_t entryPoolWorkersFor(uint32_t limit);
// Starts `workers` threads with a queue of `capacity` jobs; false (nothing
// started) when memory or threads are short.
bool entryPoolStart(EntryPool& pool, uint32_t workers, uint32_t capacity, size_t workerMemory, EntryWorkFn work,
                    void* context);
// Hands a job in; false while the queue is full. The workers learn of it
// at the next entryPoolWake, or when the run waits for a result.
bool entryPoolHandIn(EntryPool& pool, const EntryJob& job);
// Wakes the idle workers for the jobs handed in.
void entryPoolWake(EntryPool& pool);
// Jobs handed in whose results have not been taken.
uint32_t entryPoolOutstanding(const EntryPool& pool);
// The oldest job not yet taken, without waiting for it (null when none).
const EntryJob* entryPoolOldest(const EntryPool& pool);
// Whether the oldest job not yet taken is done (taking it would not wait).
bool entryPoolOldestDone(const EntryPool& pool);
// Waits for the oldest job not yet taken and moves its result out; false
// when there is none.
bool entryPoolTake(EntryPool& pool, EntryResult& result);
// Queued jobs are not started, running ones are asked to stop; their
// results come back cancelled.
void entryPoolCancel(EntryPool& pool);
bool entryPoolCancelled(const EntryPool& pool);
// Cancels what is left, joins the workers, closes the files of results not
// taken and gives the memory back.
void entryPoolStop(EntryPool& pool);
