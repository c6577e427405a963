// The extractor's routines whose rules are finer than a whole run shows.
// Routines that work on process-wide state (the command tail, the memory
// arena, the console) run in a forked child each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/path_rules.h"
#include "extract/crc16.h"
#include "extract/progress_bar.h"
#include "platform/dos.h"
#include "console/console.h"
#include "extract/extraction.h"
#include "run/entry_console.h"
#include "run/extraction_run.h"
#include "run/startup.h"
#include "tests/support/archive_writer.h"
#include "tests/support/process.h"

using namespace wlxtest;

namespace {

// The console's bytes so far, then `result` behind a "|".
void finish(const std::string& result) {
    dosFlushConsole();
    std::printf("|%s", result.c_str());
}

struct CommandCase {
    std::vector<std::string> args;
    std::string expected;  // "WPN" flags as 0/1, then the prefix, then whether it was too long
};

std::string parseInChild(const std::vector<std::string>& args) {
    ProcessResult r = runInChild([&] {
        std::vector<std::string> argStrings{"SFX.EXE"};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        platformStart(static_cast<int>(argStrings.size()), argv.data());
        std::unique_ptr<Extraction> x(new Extraction{});
        CommandLine line;
        parseCommandLine(*x, line);
        std::printf("%d%d%d %s %d", x->options.overwriteAll, x->options.restorePaths, x->options.noPause,
                    x->destPrefix, x->destPrefixTooLong);
        return 0;
    });
    return r.out;
}

TEST(ParseCommandLine, SwitchesAndDestinationTokens) {
    const std::string d78(78, 'D'), d79(79, 'D');
    const std::vector<CommandCase> cases = {
        {{}, "000  0"},
        {{"/w", "/p", "/n"}, "111  0"},
        {{"/W", "/P", "/N"}, "111  0"},
        {{"/W/P/N"}, "100  0"},
        {{"/WP"}, "100  0"},
        {{"/np"}, "001  0"},            // the rest of a switch token is skipped
        {{"/x", "/"}, "000  0"},        // unknown letters and a lone slash
        {{"/", "X"}, "000 X\\ 0"},      // a blank right after the slash ends the switch
        {{"/\xF7"}, "000  0"},          // 0xF7 less 0x20 is not a letter
        {{"/W\tOUT"}, "100  0"},        // a tab does not end a switch token
        {{"/W", "\tOUT"}, "100 OUT\\ 0"},
        {{"C:\\OUT"}, "000 C:\\OUT\\ 0"},
        {{"C:\\OUT\\"}, "000 C:\\OUT\\ 0"},
        {{"B:"}, "000 B: 0"},
        {{"ONE", "TWO"}, "000 TWO\\ 0"},
        // Each of the host's arguments is one word, blanks and all; a tab
        // inside one still parts it as on DOS.
        {{"ONE TWO"}, "000 ONE TWO\\ 0"},
        {{"my dir", "/W"}, "100 my dir\\ 0"},
        {{"/tmp/my dir"}, "000 /tmp/my dir\\ 0"},
        {{"C:\\my dir\\"}, "000 C:\\my dir\\ 0"},
        {{"ONE\tTWO"}, "000 TWO\\ 0"},
        {{"/W\tOUT", "X"}, "100 X\\ 0"},
        {{"OUT/W"}, "000 OUT/W\\ 0"},   // a slash inside a token is part of it
        {{"\x01OUT"}, "000 OUT\\ 0"},   // control characters are skipped
        {{"\xE9\xFF"}, "000 \xE9\xFF\\ 0"},  // bytes above 0x7F are above 0x20
        {{"/p", "DEST", "/N"}, "011 DEST\\ 0"},
        {{d78}, "000 " + d78 + "\\ 0"},
        {{d78 + "\\"}, "000 " + d78 + "\\ 0"},
        {{d78 + ":"}, "000 " + d78 + ": 0"},
        {{d79}, "000 " + d79 + "\\ 0"},  // longer than DOS takes: the host's limit holds
        {{std::string(4095, 'D')}, "000 " + std::string(4095, 'D') + " 1"},  // the backslash no longer fits
        {{d79 + "X", "SHORT"}, "000 SHORT\\ 0"},
        // Unix paths: a word with a further slash is a folder, and so is a
        // single word that names one; switches stay switches.
        {{"/tmp/out"}, "000 /tmp/out\\ 0"},
        {{"/a/b/"}, "000 /a/b/\\ 0"},
        {{"/1/2"}, "000 /1/2\\ 0"},
        {{"/W/p/n/x"}, "000  0"},      // a letter that is no switch: the word is a mistake
        {{"/wpn"}, "100  0"},
        {{"/NW", "/P"}, "011  0"},
        {{"/tmp"}, "000 /tmp\\ 0"},
        {{"/tmp", "/W"}, "100 /tmp\\ 0"},
    };
    for (const CommandCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(parseInChild(c.args), c.expected) << shown;
    }
}

struct ShareCase {
    uint16_t largest;
    uint16_t divisor;
    uint16_t size;
};

TEST(AllocateShare, SizesFromTheLargestFreeBlock) {
    const std::vector<ShareCase> cases = {
        {30000, 2, 65024}, {1000, 2, 1536}, {878, 2, 1024}, {877, 2, 0},     {439, 1, 1024},
        {438, 1, 0},       {0, 2, 0},       {750, 1, 5632}, {4438, 1, 64512}, {4439, 1, 65024},
        {65534, 1, 65024}, {749, 2, 0},     {750, 2, 0},    {751, 2, 0},      {814, 2, 0},
    };
    for (const ShareCase& c : cases) {
        ProcessResult r = runInChild([&] {
            platformConfig().arenaParagraphs = c.largest;
            platformResetMemoryForTests();
            dosResizeProgramBlock(0);  // all of the arena is the largest free block
            uint8_t status = 0;
            Share s = allocateShare(status, c.divisor);
            finish(std::to_string(s.size) + " " + std::to_string(status));
            return 0;
        });
        std::string expected = "Insufficient Memory\r\n|0 2";
        if (c.size != 0) expected = std::string("|").append(std::to_string(c.size)).append(" 0");
        EXPECT_EQ(r.out, expected) << "largest " << c.largest << " divisor " << c.divisor;
    }
}

TEST(AllocateShare, TheOutputBufferSharesWhatTheInputBufferLeft) {
    ProcessResult r = runInChild([] {
        platformConfig().arenaParagraphs = 878;
        platformResetMemoryForTests();
        dosResizeProgramBlock(0);
        uint8_t status = 0;
        Share in = allocateShare(status, 2);
        Share out = allocateShare(status, 1);
        // 814 paragraphs left: (814 - 375) rounded down to 32s is 416.
        finish(std::to_string(in.size) + " " + std::to_string(out.size) + " " +
               std::to_string(out.segment - in.segment));
        return 0;
    });
    EXPECT_EQ(r.out, "|1024 6656 64");
}

struct BarCase {
    uint16_t before;
    uint32_t total;
    uint32_t produced;
    uint16_t after;
};

TEST(UpdateProgressBar, CellsFromTheScaledCounts) {
    const std::vector<BarCase> cases = {
        {0, 65537, 65536, 10},       // both halved once: a full bar, not nine cells
        {0, 100, 10000, 10},         // more produced than the total: wide product, capped
        {0, 1, 0xFFFFFFFFu, 10},     // the total scales to 0
        {0, 0, 0, 10},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 10},
        {0, 3000, 1024, 3},
        {3, 100, 50, 5},
        {7, 100, 50, 5},             // the count may fall; nothing is drawn then
        {0, 200000, 65024, 3},
        {0, 100, 9, 0},
        {10, 100, 1000, 10},
    };
    for (const BarCase& c : cases) {
        ProcessResult r = runInChild([&] {
            // The cells as the run's console draws them behind the pump.
            std::unique_ptr<Extraction> x(new Extraction{});
            ExtractionPolicy console = entryConsole(*x);
            uint16_t cells = progressBarCells(10, c.total, c.produced);
            console.barMoves(console.context, c.before, cells, false);
            finish(std::to_string(cells));
            return 0;
        });
        std::string drawn(c.after > c.before ? c.after - c.before : 0, '\xDB');
        EXPECT_EQ(r.out, drawn + "|" + std::to_string(c.after))
            << c.before << " cells, " << c.produced << " of " << c.total;
    }
}

TEST(FormatDecimal, DigitsWithoutFill) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "0"}, {7, "7"}, {10, "10"}, {100, "100"}, {65536, "65536"}, {999999999, "999999999"},
        {1000000000, "1000000000"}, {4294967295u, "4294967295"},
    };
    for (const auto& [value, text] : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        formatDecimal(value, buffer);
        EXPECT_EQ(std::string(buffer), text);
        EXPECT_EQ(buffer[text.size()], 0);
    }
}

TEST(Crc16Update, CheckValueAndBlocks) {
    const std::string digits = "123456789";
    const uint8_t* d = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(crc16Update(0, 9, d), 0xBB3D);
    EXPECT_EQ(crc16Update(0x1234, 0, d), 0x1234);
    EXPECT_EQ(crc16Update(crc16Update(0, 4, d), 5, d + 4), 0xBB3D);
    EXPECT_EQ(crc16Update(0, 3, reinterpret_cast<const uint8_t*>("abc")), 0x9738);
    // Long blocks, odd lengths and offsets, against the bitwise definition.
    std::vector<uint8_t> data(70001);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t n : {1, 8, 15, 4096, 65535}) {
            EXPECT_EQ(crc16Update(0, static_cast<uint16_t>(n), data.data() + start), crc16Of(data.data() + start, n))
                << start << "+" << n;
        }
    }
}

struct HeaderCase {
    const char* what;
    std::function<void(TestEntry&)> change;
    bool valid;
};

TEST(ValidateEntryHeader, TheValidityRule) {
    const std::vector<HeaderCase> cases = {
        {"stored", [](TestEntry&) {}, true},
        {"method 1", [](TestEntry& e) { e.method = 1; }, true},
        {"method 11", [](TestEntry& e) { e.method = 11; }, true},
        {"method 12", [](TestEntry& e) { e.method = 12; }, false},
        {"method 0x80", [](TestEntry& e) { e.method = 0x80; }, false},
        {"marker 0x1B", [](TestEntry& e) { e.marker = 0x1B; }, false},
        {"end marker with anything behind",
         [](TestEntry& e) {
             e.method = 0;
             e.packedSize = 0xFFFFFFFFu;
             e.unpackedSize = 0xFFFFFFFFu;
         },
         true},
        {"unpacked 30081023", [](TestEntry& e) { e.unpackedSize = 30081023; }, true},
        {"unpacked 30081024", [](TestEntry& e) { e.unpackedSize = 30081024; }, false},
        {"packed 2^31 - 1", [](TestEntry& e) { e.packedSize = 0x7FFFFFFFu; }, true},
        {"packed 2^31", [](TestEntry& e) { e.packedSize = 0x80000000u; }, false},
        {"packed 2^31 with method 0", [](TestEntry& e) { e.packedSize = 0x80000000u, e.method = 0; }, true},
    };
    for (const HeaderCase& c : cases) {
        TestEntry e = storedEntry("A.TXT", "abc");
        c.change(e);
        Bytes h = headerBytes(e);
        EntryHeader header;
        std::memcpy(&header, h.data(), sizeof header);
        EXPECT_EQ(validateEntryHeader(header), c.valid) << c.what;
    }
}

TEST(ValidateEntryHeader, ShortReadsOverTheFillPattern) {
    Bytes h = headerBytes(storedEntry("A.TXT", "abc"));
    EntryHeader header;
    for (size_t delivered = 0; delivered <= 29; ++delivered) {
        prefillEntryHeader(header);
        std::memcpy(&header, h.data(), delivered);
        EXPECT_EQ(validateEntryHeader(header), delivered == 29) << delivered << " bytes delivered";
        // The same header for the finders that judge bytes in memory.
        EntryHeader fromBytes = entryHeaderFrom(h.data(), delivered);
        EXPECT_EQ(std::memcmp(&header, &fromBytes, sizeof header), 0) << delivered;
    }
    prefillEntryHeader(header);
    const uint8_t endMarker[] = {0x1A, 0x00};
    std::memcpy(&header, endMarker, 2);
    EXPECT_TRUE(validateEntryHeader(header));
    EXPECT_TRUE(validateEntryHeader(entryHeaderFrom(endMarker, 2)));
    EXPECT_FALSE(headerStartsEntry(entryHeaderFrom(endMarker, 2)));
}

TEST(PathRules, DosDeviceNamesWithAnyExtensionInEitherCase) {
    for (const char* device : {"CON", "prn", "Aux.txt", "NUL.", "CLOCK$", "clock$.x", "COM1", "com9.bas", "LPT1", "LPT9.TXT"}) {
        EXPECT_TRUE(isDosDeviceName(device, static_cast<uint32_t>(std::strlen(device)))) << device;
    }
    for (const char* name : {"", "CO", "CONS", "CON$", "COM", "COM0", "COM10", "LPT#", "COMA", "CLOCK", "A.CON", ".CON"}) {
        EXPECT_FALSE(isDosDeviceName(name, static_cast<uint32_t>(std::strlen(name)))) << name;
    }
    // Only the given length counts: a component of a longer path.
    EXPECT_TRUE(isDosDeviceName("NUL\\A.TXT", 3));
    EXPECT_FALSE(isDosDeviceName("NULL", 4));
}

TEST(PrintDecimal, AllTenDigits) {
    ProcessResult r = runInChild([] {
        for (uint32_t v : {0u, 100u, 999999999u, 4294967295u}) {
            printDecimal(v);
            printText(" ");
        }
        finish("");
        return 0;
    });
    EXPECT_EQ(r.out, "0 100 999999999 4294967295 |");
}

struct ReportCase {
    uint16_t code;
    uint8_t before;
    std::string text;
};

TEST(Reporting, DosErrorTextsAndExitCode) {
    const std::vector<ReportCase> cases = {
        {15, 0, "Invalid drive"},  {100, 1, "Disk read error"}, {101, 2, "Disk full or write error"},
        {5, 0, "Disk Error"},      {6, 7, "Disk Error"},        {271, 2, "Invalid drive"},
        {0, 0, "Disk Error"},      {0x164, 1, "Disk read error"},
    };
    for (const ReportCase& c : cases) {
        ProcessResult r = runInChild([&] {
            uint8_t status = c.before;
            reportDosError(status, c.code);
            finish(std::to_string(status));
            return 0;
        });
        EXPECT_EQ(r.out, c.text + "\r\n|7") << "code " << c.code;
    }
}

TEST(Reporting, NoMemoryRaisesToTwoAtLeast) {
    for (auto [from, to] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{2, 2}, std::pair{7, 7}}) {
        // Plain copies: a structured binding cannot be captured under every compiler.
        int before = from, after = to;
        ProcessResult r = runInChild([&] {
            uint8_t status = static_cast<uint8_t>(before);
            reportNoMemory(status);
            finish(std::to_string(status));
            return 0;
        });
        EXPECT_EQ(r.out, "Insufficient Memory\r\n|" + std::to_string(after)) << before;
    }
}

TEST(Reporting, OpenResults) {
    struct OpenCase {
        DosResult outcome;
        std::string expected;
    };
    const std::vector<OpenCase> cases = {
        {{true, 9}, "|9 1"},
        {{false, 2}, "Could not open X\\Y.TXT\r\n|65535 1"},
        {{false, 5}, "Could not open X\\Y.TXT\r\n|65535 1"},
        {{false, 1}, "Could not open X\\Y.TXT\r\n|65535 1"},
        {{false, 6}, "Disk Error\r\n|65535 7"},
        {{false, 12}, "Disk Error\r\n|65535 7"},
    };
    for (const OpenCase& c : cases) {
        ProcessResult r = runInChild([&] {
            uint8_t status = 1;
            uint16_t handle = checkOpenResult(status, c.outcome, "X\\Y.TXT");
            finish(std::to_string(handle) + " " + std::to_string(status));
            return 0;
        });
        EXPECT_EQ(r.out, c.expected) << "code " << c.outcome.value;
    }
}

TEST(Reporting, AskYesNoTakesOnlyTheFourKeys) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xqY", " [Y/N]:xqY\r\n|1"}, {"y", " [Y/N]:y\r\n|1"}, {"N", " [Y/N]:N\r\n|0"},
        {"\r\nn", " [Y/N]:\r\nn\r\n|0"}, {"", " [Y/N]:\r\n|0"}, {"abc", " [Y/N]:abc\r\n|0"},
        {"ny", " [Y/N]:n\r\n|0 y"},  // one answer takes one key; the rest stays unread
    };
    for (const auto& [keys, expected] : cases) {
        ProcessResult r = runInChild(
            [] {
                uint8_t status = 0;
                uint16_t answer = askYesNo(status);
                std::string rest;
                char ch;
                while (read(0, &ch, 1) == 1) rest += ch;
                finish(std::to_string(answer) + (rest.empty() ? "" : " " + rest));
                return 0;
            },
            keys);
        EXPECT_EQ(r.out, expected) << keys;
    }
}

}  // namespace
