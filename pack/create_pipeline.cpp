#include "pack/create_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/records.h"
#include "pack/work_pool.h"

namespace {

constexpr size_t copyChunk = 1 << 18;
// How far the threads may run ahead of the writing: as many entries as the
// memory budget holds, at most this many per thread (small files keep every
// thread busy), and always the entry next in line.
constexpr unsigned entriesAheadPerThread = 64;
// A thread takes up to this many entries at once while they are this small.
constexpr size_t batchLimit = 16;
constexpr uint64_t batchBytesLimit = 64u << 10;
// A stored entry up to this size is read by a worker, so that the writer
// only writes; a larger one is copied from its file by the writer in pieces.
constexpr uint64_t streamedAbove = 1u << 20;
// File positions in the archive are 32 bits wide.
constexpr uint64_t archiveSizeLimit = 0xFFFFFFFFull;

struct Slot {
    bool ready = false;
    bool stream = false;  // stored: the writer copies it from the file
    uint8_t method = methodStored;
    uint16_t crc = 0;
    uint64_t unpacked = 0;
    std::vector<uint8_t> data;    // stored from memory
    std::vector<uint8_t> packed;  // packed
    std::string skip;             // why it is left out
    std::string warning;
    std::string fatal;
};

// An input opened for reading: never a FIFO or a device, whatever the walk
// saw at this name.
struct OpenInput {
    int fd = -1;
    std::string error;
    bool changed = false;  // its size is not the one the walk found
};

OpenInput openInput(const PackItem& item) {
    OpenInput in;
    in.fd = open(item.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in.fd < 0) {
        in.error = std::strerror(errno);
        return in;
    }
    struct stat st;
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        in.error = "not a regular file";
        close(in.fd);
        in.fd = -1;
        return in;
    }
    in.changed = static_cast<uint64_t>(st.st_size) != item.fileSize;
    return in;
}

// Up to `count` bytes at `at`; fewer at the end of the file. -1 on error.
ssize_t readAt(int fd, uint8_t* into, size_t count, uint64_t at) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, into + got, count - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

struct Writer {
    OutputSink& sink;
    PipelineOutcome& outcome;
    const PipelineSettings& settings;
    PipelineProgress progress{};

    EntryHeaderFields fields(const PackItem& item, uint8_t method, uint16_t crc, uint64_t packed, uint64_t unpacked) {
        return {item.dosName, method, dosStampFromHost(item.mtime), crc, static_cast<uint32_t>(packed),
                static_cast<uint32_t>(unpacked)};
    }

    bool fits(const PackItem& item, uint64_t packedSize) {
        if (sink.position + sizeof(EntryHeader) + packedSize + 2 <= archiveSizeLimit) return true;
        outcome.fatal = item.hostPath + ": the archive would grow beyond 4 GiB, which DOS file positions cannot reach";
        return false;
    }

    void put(const std::vector<uint8_t>& bytes) { sinkWrite(sink, bytes.data(), bytes.size()); }

    // Writes a packed entry, or a stored one from memory. False: not written.
    bool writeHeld(PackItem& item, Slot& slot) {
        const std::vector<uint8_t>& body = slot.method == methodStored ? slot.data : slot.packed;
        if (!fits(item, body.size())) return false;
        put(entryHeaderBytes(fields(item, slot.method, slot.crc, body.size(), slot.unpacked)));
        put(body);
        return true;
    }

    // Copies a stored entry from its file; the header is patched once the
    // bytes are counted. False: not written (skipped or fatal).
    bool writeStreamed(PackItem& item, Slot& slot, std::vector<uint8_t>& buffer) {
        OpenInput in = openInput(item);
        if (in.fd < 0) {
            slot.skip = in.error;
            return false;
        }
        if (!fits(item, item.length)) {
            close(in.fd);
            return false;
        }
        uint64_t start = sink.position;
        put(entryHeaderBytes(fields(item, methodStored, 0, item.length, item.length)));
        uint64_t done = 0;
        uint16_t crc = 0;
        while (done < item.length) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), item.length - done));
            ssize_t got = readAt(in.fd, buffer.data(), want, item.offset + done);
            if (got < 0) {
                slot.skip = std::strerror(errno);
                close(in.fd);
                sinkCutBack(sink, start);
                return false;
            }
            if (got == 0) break;
            crc = crcOf(buffer.data(), static_cast<size_t>(got), crc);
            if (settings.observe) settings.observe(item, buffer.data(), static_cast<size_t>(got));
            sinkWrite(sink, buffer.data(), static_cast<size_t>(got));
            done += static_cast<uint64_t>(got);
            progress.bytesDone += static_cast<uint64_t>(got);
            if (settings.progress) settings.progress(progress);
        }
        close(in.fd);
        progress.bytesDone -= done;  // counted again with the entry
        if (done < item.length || in.changed) slot.warning = "changed as it was read";
        std::vector<uint8_t> header = entryHeaderBytes(fields(item, methodStored, crc, done, done));
        sinkPatch(sink, start, header.data(), header.size());
        return true;
    }
};

struct Run {
    std::vector<PackItem>& items;
    const PipelineSettings& settings;
    Writer& writer;
    WorkPool pool;
    std::vector<Slot> slots;
    std::vector<uint8_t> buffer;  // the writer's, for copying stored entries
    size_t nextItem = 0;   // the next item a worker takes
    size_t written = 0;    // items written (or left out)
    uint64_t costAhead = 0;  // the memory planned for the items taken and not yet written
    bool writing = false;  // a thread is writing: the others leave it to it
    bool abort = false;    // a fatal error: no more items are taken
    unsigned waiting = 0;  // workers asleep until an item may start
    std::condition_variable finished;
    size_t window;
    ParallelFor parallel;

    Run(std::vector<PackItem>& i, const PipelineSettings& s, Writer& w)
        : items(i), settings(s), writer(w), slots(i.size()) {
        window = std::max(1u, s.threads) * entriesAheadPerThread;
        parallel = [this](size_t count, const std::function<void(size_t)>& body) {
            poolParallelFor(pool, count, body);
        };
    }

    void observe(PackItem& item, const uint8_t* bytes, size_t n) {
        if (settings.observe && n > 0) settings.observe(item, bytes, n);
    }

    // Reads and packs one item; the slot is the worker's until it is ready.
    void encode(size_t index) {
        PackItem& item = items[index];
        Slot& slot = slots[index];
        const CodingSettings& coding = settings.coding;
        std::vector<uint8_t> data;
        if (item.fromBytes) {
            data.assign(item.bytes.begin(), item.bytes.end());
        } else {
            if (coding.method == MethodChoice::stored && item.length > streamedAbove) {
                slot.stream = true;
                return;
            }
            OpenInput in = openInput(item);
            if (in.fd < 0) {
                slot.skip = in.error;
                return;
            }
            size_t want = static_cast<size_t>(item.length);
            // Below level 9 auto judges by the start of the file whether
            // packing pays; a file that does not is copied as it is.
            size_t first = want;
            if (coding.method == MethodChoice::automatic && coding.level < 9 && want > packingSampleSize) {
                first = packingSampleSize;
            }
            data.resize(first);
            ssize_t got = readAt(in.fd, data.data(), first, item.offset);
            if (got >= 0 && static_cast<size_t>(got) == first && first < want) {
                if (!packingPays(data.data(), first)) {
                    close(in.fd);
                    slot.stream = true;
                    return;
                }
                data.resize(want);
                ssize_t rest = readAt(in.fd, data.data() + first, want - first, item.offset + first);
                got = rest < 0 ? rest : got + rest;
            }
            int readError = errno;
            close(in.fd);
            if (got < 0) {
                slot.skip = std::strerror(readError);
                return;
            }
            if (static_cast<size_t>(got) < want || in.changed) slot.warning = "changed as it was read";
            data.resize(static_cast<size_t>(got));
        }
        observe(item, data.data(), data.size());
        slot.crc = crcOf(data.data(), data.size());
        slot.unpacked = data.size();
        EntryCoding result = codeEntry(data.data(), data.size(), slot.crc, coding, parallel);
        if (!result.error.empty()) {
            slot.fatal = result.error;
            return;
        }
        slot.method = result.method;
        if (result.method == methodStored) {
            slot.data = std::move(data);
        } else {
            slot.packed = std::move(result.packed);
        }
    }

    // Writes item `i`, ready, in its turn; then nothing of it stays behind.
    void write(size_t i) {
        Slot& slot = slots[i];
        PackItem& item = items[i];
        PipelineOutcome& outcome = writer.outcome;
        bool wrote = false;
        if (!slot.fatal.empty()) {
            outcome.fatal = item.hostPath + ": " + slot.fatal;
        } else if (slot.skip.empty()) {
            if (slot.stream) {
                if (buffer.empty()) buffer.resize(copyChunk);
                wrote = writer.writeStreamed(item, slot, buffer);
            } else {
                wrote = writer.writeHeld(item, slot);
            }
        }
        if (wrote) outcome.written.push_back(i);
        if (!slot.skip.empty()) outcome.warnings.push_back(item.hostPath + ": " + slot.skip + "; skipped");
        if (wrote && !slot.warning.empty()) outcome.warnings.push_back(item.hostPath + ": " + slot.warning);
        std::vector<uint8_t>().swap(slot.data);
        std::vector<uint8_t>().swap(slot.packed);
        std::string().swap(item.bytes);
        writer.progress.entriesDone = i + 1;
        writer.progress.bytesDone += item.fromBytes ? 0 : item.length;
        if (settings.progress) settings.progress(writer.progress);
    }

    // The thread that finishes the item next in line writes it, and every
    // ready one behind it, taking the lock once per run of ready items: no
    // thread waits to hand an entry over, and the sleeping workers are woken
    // once per run, not once per entry.
    void writeReady(std::unique_lock<std::mutex>& held) {
        if (writing) return;
        writing = true;
        while (!abort && written < items.size() && slots[written].ready) {
            size_t end = written;
            while (end < items.size() && slots[end].ready) ++end;
            held.unlock();
            uint64_t freed = 0;
            size_t done = written;
            for (; done < end; ++done) {
                write(done);
                freed += costOf(items[done]);
                if (!writer.outcome.fatal.empty()) {
                    ++done;
                    break;
                }
            }
            held.lock();
            written = done;
            costAhead -= freed;
            if (!writer.outcome.fatal.empty()) abort = true;
            if (waiting > 0 && mayStart()) pool.workers.notify_all();
        }
        writing = false;
        if (abort || written == items.size()) {
            finished.notify_all();
            pool.workers.notify_all();
        }
    }

    static uint64_t sizeOf(const PackItem& item) { return item.fromBytes ? item.bytes.size() : item.length; }

    // What an item is planned to take while it is read, packed and held:
    // its bytes and half as much again for its parse and its packed form
    // (measured: a 30 MB entry of text peaks at 45 MB), and as much again at
    // level 9, where the weighed parse keeps more and both methods are tried.
    uint64_t costOf(const PackItem& item) const {
        uint64_t size = sizeOf(item);
        if (settings.coding.method == MethodChoice::stored) size = std::min(size, streamedAbove);
        return (settings.coding.level >= 9 ? 2 * size : size + size / 2) + 4096;
    }

    bool mayStart() const {
        if (nextItem >= items.size() || nextItem >= written + window) return false;
        return costAhead == 0 || costAhead + costOf(items[nextItem]) <= settings.memoryBudget;
    }

    void work() {
        std::unique_lock<std::mutex> held(pool.lock);
        for (;;) {
            if (poolHelpOnce(pool, held)) continue;
            if (abort || written == items.size()) return;
            if (mayStart()) {
                // Small entries are taken a few at a time: fewer turns of
                // the lock per entry.
                size_t first = nextItem;
                uint64_t batchBytes = 0;
                do {
                    batchBytes += sizeOf(items[nextItem]);
                    costAhead += costOf(items[nextItem]);
                    ++nextItem;
                } while (nextItem - first < batchLimit && batchBytes < batchBytesLimit && mayStart() &&
                         sizeOf(items[nextItem]) < batchBytesLimit);
                size_t end = nextItem;
                held.unlock();
                for (size_t index = first; index < end; ++index) encode(index);
                held.lock();
                for (size_t index = first; index < end; ++index) slots[index].ready = true;
                writeReady(held);
                continue;
            }
            ++waiting;
            pool.workers.wait(held);
            --waiting;
        }
    }
};


}  // namespace

PipelineOutcome packItems(std::vector<PackItem>& items, const PipelineSettings& settings, OutputSink& sink) {
    PipelineOutcome outcome;
    Writer writer{sink, outcome, settings, {0, items.size(), 0, 0}};
    for (const PackItem& item : items) writer.progress.bytesTotal += item.fromBytes ? item.bytes.size() : item.length;
    Run run(items, settings, writer);
    if (settings.threads <= 1) {
        // On one thread each entry is packed where it is written.
        for (size_t i = 0; i < items.size() && outcome.fatal.empty(); ++i) {
            run.encode(i);
            run.write(i);
        }
        return outcome;
    }
    // This thread is one of the N.
    for (unsigned t = 1; t < settings.threads; ++t) run.pool.threads.emplace_back([&run] { run.work(); });
    run.work();
    {
        std::unique_lock<std::mutex> held(run.pool.lock);
        run.finished.wait(held, [&] { return !run.writing && (run.abort || run.written == items.size()); });
        run.abort = true;
        run.pool.workers.notify_all();
    }
    for (std::thread& t : run.pool.threads) t.join();
    return outcome;
}
