// The bound self-extractor, run as a real process in a temporary directory:
// its exact output bytes, its exit status and the files it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/bound_archive.h"
#include "tests/support/dos_session.h"
#include "tests/support/process.h"
#include "tests/support/unix_tree.h"

using namespace wlxtest;

namespace {

using Files = std::map<std::string, std::string>;
const std::string dir = "<dir>";

std::string repeat(char ch, size_t n) { return std::string(n, ch); }

// " ", ten empty cells, back to the first cell, then `cells` full ones.
std::string bar(size_t cells) {
    std::string s(1, ' ');
    return s.append(10, '\xB0').append(10, '\b').append(cells, '\xDB');
}
std::string ok(const std::string& name, size_t cells = 10) {
    return "Expanding " + name + bar(cells) + repeat('\b', cells) + "Finished. \r\n";
}
std::string damaged(const std::string& name) {
    return "Expanding " + name + bar(10) + repeat('\b', 10) + "CRC mismatch, file damaged.\r\n";
}
const std::string warning = "Warning!  Encountered bad archive header!\r\n";
std::string skipped(int n) { return "Skipped " + std::to_string(n) + " bytes.\r\n"; }
std::string question(const std::string& name, const std::string& keys) {
    return name + " exists.  Overwrite it? [Y/N]:" + keys + "\r\n";
}
std::string proceed(const std::string& keys) { return "Continue? [Y/N]:" + keys + "\r\n"; }
std::string unsafe(const std::string& path) { return path + " has an unsafe path, not extracted.\r\n"; }

std::string numbered(int i) {
    std::string s(1, 'F');
    return s.append(std::to_string(i)).append(".TXT");
}

TestEntry entry(const std::string& name, const std::string& contents) { return storedEntry(name, contents); }
const TestEntry A = entry("A.TXT", "abc");
const TestEntry B = entry("B.TXT", "bravo\r\n");
const TestEntry C = entry("C.TXT", "charlie");

template <typename F>
TestEntry with(TestEntry e, F change) {
    change(e);
    return e;
}

// Text with repeats and runs, then bytes that do not repeat: both coders'
// main paths and a stream longer than every buffer.
std::string mixed(size_t n) {
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        s += "The quick brown fox jumps over the lazy dog. ";
        s += std::string(1 + s.size() % 300, static_cast<char>('A' + s.size() % 26));
        for (int i = 0; i < 200; ++i) s += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    }
    s.resize(n);
    return s;
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

struct Scenario {
    const char* title;
    std::function<Bytes()> archive;
    std::vector<std::string> args;
    std::string keys;
    std::string out;  // "@W@" stands for the working directory in DOS form
    int status;
    Files files;      // the whole working directory afterwards
    std::function<void(const std::string& work)> before = nullptr;
    std::vector<std::string> env = {};
    long long fileSizeLimit = -1;
};

// Longer than the entry, so that a rewrite that does not truncate shows.
const std::string old = "old and longer";
void existing(const std::string& work) { writeFile(work + "/A.TXT", old); }

// The worked example of the container format, byte for byte.
Bytes workedExample() {
    const uint8_t bytes[] = {0x1A, 0x02, 0x41, 0x2E, 0x54, 0x58, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x03, 0x00, 0x00, 0x00, 0x21, 0x14, 0x00, 0x60, 0x38, 0x97, 0x03, 0x00, 0x00, 0x00,
                             0x61, 0x62, 0x63, 0x1A, 0x00, 0xFE, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00};
    return Bytes(bytes, bytes + sizeof bytes);
}

const std::string longPath79 = repeat('P', 78) + "\\";

const std::vector<Scenario> scenarios = {
    // Main paths.
    {"worked_example", workedExample, {}, "", ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"archive_beginning_with_end_marker", [] { return archiveOf({}); }, {}, "", "", 0, {}},
    {"two_entries", [] { return archiveOf({A, B}); }, {}, "", ok("A.TXT") + ok("B.TXT"), 0,
     {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}},
    {"stored_entry_larger_than_the_input_buffer", [] { return archiveOf({entry("BIG.BIN", pattern(200000))}); }, {},
     "", ok("BIG.BIN"), 0, {{"BIG.BIN", pattern(200000)}}},
    {"empty_entry_with_crc_zero", [] { return archiveOf({entry("E.TXT", "")}); }, {}, "", ok("E.TXT"), 0,
     {{"E.TXT", ""}}},
    {"data_behind_an_unpacked_size_of_zero_are_damage",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.unpackedSize = 0; })}); }, {}, "", "Expanding A.TXT" + bar(0) + "CRC mismatch, file damaged.\r\n", 1, {}},
    {"fewer_bytes_than_unpacked_size_still_finish",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.unpackedSize = 6; })}); }, {}, "", ok("A.TXT", 5), 0,
     {{"A.TXT", "abc"}}},
    {"more_bytes_than_the_unpacked_size_are_damage_before_one_is_written",
     [] { return archiveOf({with(entry("BIG.BIN", pattern(10000)), [](TestEntry& e) { e.unpackedSize = 100; })}); },
     {}, "", "Expanding BIG.BIN" + bar(0) + "CRC mismatch, file damaged.\r\n", 1, {}},
    {"largest_valid_unpacked_size",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.unpackedSize = 30081023; })}); }, {}, "", ok("A.TXT", 0),
     0, {{"A.TXT", "abc"}}},
    {"name_without_nul_ends_after_twelve_characters",
     [] { return archiveOf({with(A, [](TestEntry& e) { setName(e, "ABCDEFGH.TXTZ"); })}); }, {}, "",
     ok("ABCDEFGH.TXT"), 0, {{"ABCDEFGH.TXT", "abc"}}},

    // CRC and methods.
    {"crc_mismatch_removes_the_file_and_goes_on",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.crc ^= 1; }), B}); }, {}, "",
     damaged("A.TXT") + ok("B.TXT"), 1, {{"B.TXT", "bravo\r\n"}}},
    {"second_crc_mismatch_keeps_status_one",
     [] {
         return archiveOf({with(A, [](TestEntry& e) { e.crc ^= 1; }), with(B, [](TestEntry& e) { e.crc ^= 1; }), C});
     },
     {}, "", damaged("A.TXT") + damaged("B.TXT") + ok("C.TXT"), 1, {{"C.TXT", "charlie"}}},
    {"unsupported_methods_are_skipped_by_their_packed_size",
     [] {
         return archiveOf({with(A, [](TestEntry& e) { e.method = 1; }), with(C, [](TestEntry& e) { e.method = 9; }),
                           B});
     },
     {}, "", "compression type 1 not supported.\r\ncompression type 9 not supported.\r\n" + ok("B.TXT"), 1,
     {{"B.TXT", "bravo\r\n"}}},
    {"archive_cut_inside_packed_data",
     [] {
         Bytes a;
         appendEntry(a, with(entry("A.TXT", "abcd"), [](TestEntry& e) { e.packedSize = e.unpackedSize = 10; }));
         return a;
     },
     {}, "", ok("A.TXT", 4) + warning, 1, {{"A.TXT", "abcd"}}},

    // Existing files and the question.
    {"existing_file_yes", [] { return archiveOf({A}); }, {}, "y", question("A.TXT", "y") + ok("A.TXT"), 0,
     {{"A.TXT", "abc"}}, existing},
    {"existing_file_no_keeps_it_and_goes_on", [] { return archiveOf({A, B}); }, {}, "n",
     question("A.TXT", "n") + ok("B.TXT"), 0, {{"A.TXT", old}, {"B.TXT", "bravo\r\n"}}, existing},
    {"existing_file_other_keys_are_echoed_and_ignored", [] { return archiveOf({A}); }, {}, "xqY",
     question("A.TXT", "xqY") + ok("A.TXT"), 0, {{"A.TXT", "abc"}}, existing},
    {"existing_file_end_of_input_answers_no", [] { return archiveOf({A}); }, {}, "", question("A.TXT", ""), 1,
     {{"A.TXT", old}}, existing},
    {"second_entry_of_the_same_name_meets_the_first",
     [] { return archiveOf({A, entry("A.TXT", "second")}); }, {}, "y", ok("A.TXT") + question("A.TXT", "y") + ok("A.TXT"),
     0, {{"A.TXT", "second"}}},
    {"question_names_the_whole_output_path",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, "SUB\\"); }); }, {"/P", "OUT"},
     "n", question("OUT\\SUB\\A.TXT", "n"), 0, {{"OUT/", dir}, {"OUT/SUB/", dir}, {"OUT/SUB/A.TXT", old}},
     [](const std::string& work) {
         makeDirectories(work + "/OUT/SUB");
         writeFile(work + "/OUT/SUB/A.TXT", old);
     }},
    {"existing_file_overwrite_all", [] { return archiveOf({A}); }, {"/W"}, "", ok("A.TXT"), 0, {{"A.TXT", "abc"}},
     existing},
    {"existing_file_overwrite_all_lower_case", [] { return archiveOf({A}); }, {"/w"}, "", ok("A.TXT"), 0,
     {{"A.TXT", "abc"}}, existing},
    {"crc_mismatch_over_existing_file_keeps_the_old_one",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.crc ^= 1; })}); }, {"/W"}, "", damaged("A.TXT"), 1,
     {{"A.TXT", old}}, existing},
    // Where the host has no unnamed files, outputs carry a temporary name
    // from the start: the same results, and no temporary left.
    {"named_temporaries_replace_and_keep_as_unnamed_files_do",
     [] { return archiveOf({A, with(B, [](TestEntry& e) { e.crc ^= 1; }), C}); }, {"/W"}, "",
     ok("A.TXT") + damaged("B.TXT") + ok("C.TXT"), 1, {{"A.TXT", "abc"}, {"C.TXT", "charlie"}}, existing,
     {"WLX_TEST_NAMED_TEMPORARIES=1"}},
    {"read_only_existing_file_cannot_be_opened", [] { return archiveOf({A, B}); }, {}, "y",
     question("A.TXT", "y") + "Could not open A.TXT\r\n" + ok("B.TXT"), 1,
     {{"A.TXT", old}, {"B.TXT", "bravo\r\n"}},
     [](const std::string& work) {
         existing(work);
         chmod((work + "/A.TXT").c_str(), 0444);
     }},
    {"directory_with_the_entry_name", [] { return archiveOf({A, B}); }, {}, "y",
     question("A.TXT", "y") + "Could not open A.TXT\r\n" + ok("B.TXT"), 1, {{"A.TXT/", dir}, {"B.TXT", "bravo\r\n"}},
     [](const std::string& work) { makeDirectories(work + "/A.TXT"); }},

    // The command line.
    {"destination_directory_is_made", [] { return archiveOf({A}); }, {"OUT"}, "", ok("OUT\\A.TXT"), 0,
     {{"OUT/", dir}, {"OUT/A.TXT", "abc"}}},
    {"destination_with_backslash", [] { return archiveOf({A}); }, {"OUT\\"}, "", ok("OUT\\A.TXT"), 0,
     {{"OUT/", dir}, {"OUT/A.TXT", "abc"}}},
    {"last_destination_wins", [] { return archiveOf({A}); }, {"ONE", "TWO"}, "", ok("TWO\\A.TXT"), 0,
     {{"TWO/", dir}, {"TWO/A.TXT", "abc"}}},
    {"drive_relative_destination", [] { return archiveOf({A}); }, {"C:OUT"}, "", ok("C:OUT\\A.TXT"), 0,
     {{"OUT/", dir}, {"OUT/A.TXT", "abc"}}},
    {"drive_absolute_destination", [] { return archiveOf({A}); }, {"C:@W@\\DEST"}, "", ok("C:@W@\\DEST\\A.TXT"), 0,
     {{"DEST/", dir}, {"DEST/A.TXT", "abc"}}},
    {"destination_with_bytes_above_0x7f", [] { return archiveOf({A}); }, {"OUT\xE9"}, "", ok("OUT\xE9\\A.TXT"), 0,
     {{"OUT\xE9/", dir}, {"OUT\xE9/A.TXT", "abc"}}},
    {"only_the_first_switch_letter_counts",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, "SUB\\"); }); }, {"/WP"}, "",
     ok("A.TXT"), 0, {{"A.TXT", "abc"}}, existing},
    {"a_tab_does_not_end_a_switch", [] { return archiveOf({A}); }, {"/W\tOUT"}, "", ok("A.TXT"), 0,
     {{"A.TXT", "abc"}}, existing},

    // Stored paths.
    {"stored_path_with_p_and_destination",
     [] {
         return archiveWithChain({entry("READ.ME", "r")}, [](Bytes& c) { appendExt(c, 2, 1, "DOCS\\"); });
     },
     {"OUT", "/P"}, "", ok("OUT\\DOCS\\READ.ME"), 0, {{"OUT/", dir}, {"OUT/DOCS/", dir}, {"OUT/DOCS/READ.ME", "r"}}},
    {"stored_path_is_used_verbatim",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, "DOCS"); }); }, {"/P"}, "",
     ok("DOCSA.TXT"), 0, {{"DOCSA.TXT", "abc"}}},
    {"stored_path_ignored_without_p",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, "DOCS\\"); }); }, {}, "",
     ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"p_without_stored_path_record",
     [] { return archiveWithChain({A, B}, [](Bytes& c) { appendExt(c, 2, 2, "SUB\\"); }); }, {"/p"}, "",
     ok("A.TXT") + ok("SUB\\B.TXT"), 0, {{"A.TXT", "abc"}, {"SUB/", dir}, {"SUB/B.TXT", "bravo\r\n"}}},
    {"nested_stored_path_with_slashes_and_the_last_record_counting",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, 2, 1, "FIRST\\");
             appendExt(c, 2, 1, "X/Y\\Z/");
         });
     },
     {"/P"}, "", ok("X/Y\\Z/A.TXT"), 0, {{"X/", dir}, {"X/Y/", dir}, {"X/Y/Z/", dir}, {"X/Y/Z/A.TXT", "abc"}}},
    {"stored_path_of_79_bytes_is_taken_whole",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, longPath79); }); }, {"/P"}, "",
     ok(longPath79 + "A.TXT"), 0, {{repeat('P', 78) + "/", dir}, {repeat('P', 78) + "/A.TXT", "abc"}}},
    {"stored_path_over_79_bytes_keeps_its_first_79_and_the_chain",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, 2, 1, longPath79 + repeat('X', 21));
             appendExt(c, 1, 1, "after");
         });
     },
     {"/P"}, "", "after\r\n" + ok(longPath79 + "A.TXT"), 0,
     {{repeat('P', 78) + "/", dir}, {repeat('P', 78) + "/A.TXT", "abc"}}},
    {"directory_walk_longer_than_79",
     [] {
         return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, repeat('E', 50) + "\\"); });
     },
     {repeat('D', 40), "/P"}, "", ok(repeat('D', 40) + "\\" + repeat('E', 50) + "\\A.TXT"), 0,
     {{repeat('D', 40) + "/", dir},
      {repeat('D', 40) + "/" + repeat('E', 50) + "/", dir},
      {repeat('D', 40) + "/" + repeat('E', 50) + "/A.TXT", "abc"}}},
    {"output_name_over_159_characters_is_made_on_the_host",
     [] { return archiveWithChain({A, B}, [](Bytes& c) { appendExt(c, 2, 1, longPath79); }); },
     {repeat('D', 77), "/P"}, "",
     ok(repeat('D', 77) + "\\" + longPath79 + "A.TXT") + ok(repeat('D', 77) + "\\B.TXT"), 0,
     {{repeat('D', 77) + "/", dir},
      {repeat('D', 77) + "/" + repeat('P', 78) + "/", dir},
      {repeat('D', 77) + "/" + repeat('P', 78) + "/A.TXT", "abc"},
      {repeat('D', 77) + "/B.TXT", "bravo\r\n"}}},
    {"destination_of_79_bytes_is_taken", [] { return archiveOf({A}); }, {repeat('D', 78)}, "",
     ok(repeat('D', 78) + "\\A.TXT"), 0, {{repeat('D', 78) + "/", dir}, {repeat('D', 78) + "/A.TXT", "abc"}}},
    {"destination_over_79_bytes_is_taken_on_the_host", [] { return archiveOf({A, B}); }, {repeat('D', 79)}, "",
     ok(repeat('D', 79) + "\\A.TXT") + ok(repeat('D', 79) + "\\B.TXT"), 0,
     {{repeat('D', 79) + "/", dir}, {repeat('D', 79) + "/A.TXT", "abc"}, {repeat('D', 79) + "/B.TXT", "bravo\r\n"}}},

    // Unsafe names and stored paths.
    {"name_with_parent_component",
     [] { return archiveOf({with(A, [](TestEntry& e) { setName(e, "..\\EVIL.TXT"); }), B}); }, {}, "",
     unsafe("..\\EVIL.TXT") + ok("B.TXT"), 1, {{"B.TXT", "bravo\r\n"}}},
    {"name_with_drive_or_root",
     [] {
         return archiveOf({with(A, [](TestEntry& e) { setName(e, "C:A.TXT"); }),
                           with(B, [](TestEntry& e) { setName(e, "/B.TXT"); }), C});
     },
     {}, "", unsafe("C:A.TXT") + unsafe("/B.TXT") + ok("C.TXT"), 1, {{"C.TXT", "charlie"}}},
    {"unsafe_stored_paths_with_p",
     [] {
         return archiveWithChain({A, B, C}, [](Bytes& c) {
             appendExt(c, 2, 1, "..\\");
             appendExt(c, 2, 2, "\\ROOT\\");
             appendExt(c, 2, 3, "SUB\\..\\..\\");
         });
     },
     {"/P"}, "", unsafe("..\\A.TXT") + unsafe("\\ROOT\\B.TXT") + unsafe("SUB\\..\\..\\C.TXT"), 1, {}},
    {"names_with_control_bytes_or_pattern_characters_are_unsafe",
     [] {
         return archiveWithChain({with(A, [](TestEntry& e) { setName(e, "\x1b[2J.TXT"); }),
                           with(B, [](TestEntry& e) { setName(e, "B*.TXT"); }), C, entry("D.TXT", "d")},
                          [](Bytes& c) {
                              appendExt(c, 2, 3, "SUB\x7f\\");
                              appendExt(c, 2, 4, "A|B\\");
                          });
     },
     {"/P"}, "",
     unsafe("\x1b[2J.TXT") + unsafe("B*.TXT") + unsafe("SUB\x7f\\C.TXT") + unsafe("A|B\\D.TXT"), 1, {}},
    {"code_page_437_names_become_utf8_on_the_host",
     [] {
         return archiveWithChain({with(A, [](TestEntry& e) { setName(e, "CAF\x90.TXT"); })}, [](Bytes& c) {
             appendExt(c, 2, 1, "\x9a\xdb\\");
         });
     },
     {"/P"}, "", ok("\x9a\xdb\\CAF\x90.TXT"), 0,
     {{"\xc3\x9c\xe2\x96\x88/", dir}, {"\xc3\x9c\xe2\x96\x88/CAF\xc3\x89.TXT", "abc"}}},
    {"unsafe_stored_path_ignored_without_p",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 2, 1, "C:\\"); }); }, {}, "",
     ok("A.TXT"), 0, {{"A.TXT", "abc"}}},

    // Comments.
    {"archive_comment_yes",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, "Hello\r\nWorld"); }); }, {},
     "y", "Hello\r\nWorld\r\n" + proceed("y") + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"archive_comment_no_ends_before_any_file",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, "Hello"); }); }, {}, "N",
     "Hello\r\n" + proceed("N"), 0, {}},
    {"archive_comment_end_of_input_answers_no",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, "Hello"); }); }, {}, "",
     "Hello\r\n" + proceed(""), 1, {}},
    {"archive_comment_with_n_switch",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, "Hello"); }); }, {"/n"}, "",
     "Hello\r\n" + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"empty_archive_comment",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, ""); }); }, {}, "y",
     "\r\n" + proceed("y") + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"two_archive_comments_ask_twice",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, 1, 0, "one");
             appendExt(c, 1, 0, "two");
         });
     },
     {}, "qyY", "one\r\n" + proceed("qy") + "two\r\n" + proceed("Y") + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"nul_in_a_comment_hides_the_rest",
     [] {
         return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 0, std::string("vis\0hidden", 10)); });
     },
     {"/N"}, "", "vis\r\n" + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"entry_comment_before_its_entry_without_question",
     [] {
         return archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 2, 1, "");
             appendExt(c, 1, 2, "about B");
             appendExt(c, 2, 2, "");
         });
     },
     {}, "", ok("A.TXT") + "about B\r\n" + ok("B.TXT"), 0, {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}},
    {"records_of_entry_three_only_and_other_kinds_skipped",
     [] {
         return archiveWithChain({A, B, C}, [](Bytes& c) {
             appendExt(c, 7, 9, "skipped data");
             appendExt(c, 1, 3, "c3");
             appendExt(c, 200, 1, "");
             appendExt(c, 1, 3, "again");
         });
     },
     {}, "", ok("A.TXT") + ok("B.TXT") + "c3\r\nagain\r\n" + ok("C.TXT"), 0,
     {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}, {"C.TXT", "charlie"}}},
    {"full_kind_zero_record_ends_the_chain",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExtHeader(c, 0, 0, 0);
             appendExt(c, 1, 1, "never");
         });
     },
     {}, "", ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"record_for_an_earlier_file_blocks_the_rest",
     [] {
         return archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 1, 2, "two");
             appendExt(c, 1, 1, "blocked");
             appendExt(c, 1, 2, "blocked too");
         });
     },
     {}, "", ok("A.TXT") + "two\r\n" + ok("B.TXT"), 0, {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}},
    {"comment_cut_by_the_end_of_the_file",
     [] {
         Bytes a;  // no closing record: the file ends inside the comment
         appendEntry(a, A);
         appendEndMarker(a);
         appendExtHeader(a, 1, 1, 100);
         appendRaw(a, "short");
         return a;
     },
     {}, "", "short\r\n" + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"comment_longer_than_the_input_buffer_is_printed_in_chunks",
     [] {
         std::string text = pattern(3000);
         text[10] = 0;  // hides the rest of the first chunk only
         return archiveWithChain({A}, [text](Bytes& c) { appendExt(c, 1, 0, text); });
     },
     {"/N"}, "", pattern(10) + pattern(3000).substr(1023) + "\r\n" + ok("A.TXT"), 0, {{"A.TXT", "abc"}}, nullptr,
     {"WLX_TEST_ARENA=4416"}},

    // Damaged entry headers.
    {"bad_header_100_bytes_before_a_good_one",
     [] {
         Bytes a = bytesOf(repeat('x', 100));
         appendRaw(a, archiveOf({A}));
         return a;
     },
     {}, "", warning + skipped(100) + ok("A.TXT"), 1, {{"A.TXT", "abc"}}},
    {"rejected_candidate_resumes_right_after_its_marker",
     [] {
         Bytes a = bytesOf(std::string("\x1A\xFF", 2) + "0123456789");
         appendRaw(a, archiveOf({A}));
         return a;
     },
     {}, "", warning + skipped(12) + ok("A.TXT"), 1, {{"A.TXT", "abc"}}},
    {"invalid_method_is_skipped_up_to_the_next_header",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.method = 12; }), B}); }, {}, "",
     warning + skipped(32) + ok("B.TXT"), 1, {{"B.TXT", "bravo\r\n"}}},
    {"unpacked_size_beyond_the_limit_is_invalid",
     [] { return archiveOf({with(A, [](TestEntry& e) { e.unpackedSize = 30081024; }), B}); }, {}, "",
     warning + skipped(32) + ok("B.TXT"), 1, {{"B.TXT", "bravo\r\n"}}},
    {"damage_up_to_the_end_of_the_file",
     [] {
         Bytes a;
         appendEntry(a, A);
         appendRaw(a, "junk!");
         return a;
     },
     {}, "", ok("A.TXT") + warning, 1, {{"A.TXT", "abc"}}},
    {"scan_meets_the_end_marker",
     [] {
         Bytes a;
         appendEntry(a, A);
         appendRaw(a, "zz");
         appendEndMarker(a);
         appendExt(a, 1, 2, "never reached");
         appendChainEnd(a);
         return a;
     },
     {}, "", ok("A.TXT") + warning + skipped(2), 1, {{"A.TXT", "abc"}}},
    {"header_cut_short_by_the_end_of_the_file",
     [] {
         Bytes a;
         appendEntry(a, A);
         Bytes h = headerBytes(B);
         appendRaw(a, Bytes(h.begin(), h.begin() + 10));
         return a;
     },
     // The chain starts behind the cut header and meets its bytes first.
     {}, "", warning + ok("A.TXT") + warning, 1, {{"A.TXT", "abc"}}},

    {"empty_name_cannot_be_opened",
     [] { return archiveOf({with(A, [](TestEntry& e) { setName(e, ""); }), B}); }, {}, "",
     "Could not open \r\n" + ok("B.TXT"), 1, {{"B.TXT", "bravo\r\n"}}},
    {"stored_path_through_an_existing_file",
     [] { return archiveWithChain({B}, [](Bytes& c) { appendExt(c, 2, 1, "A.TXT\\"); }); }, {"/P"}, "",
     "Could not open A.TXT\\B.TXT\r\n", 1, {{"A.TXT", old}}, existing},
    {"many_entries_use_no_handle_for_long",
     [] {
         std::vector<TestEntry> many;
         for (int i = 0; i < 40; ++i) many.push_back(entry(numbered(i), std::to_string(i)));
         return archiveOf(many);
     },
     {}, "",
     [] {
         std::string out;
         for (int i = 0; i < 40; ++i) out += ok(numbered(i));
         return out;
     }(),
     0,
     [] {
         Files files;
         for (int i = 0; i < 40; ++i) files[numbered(i)] = std::to_string(i);
         return files;
     }()},
    {"comment_of_65536_bytes_or_more",
     [] { return archiveWithChain({A}, [](Bytes& c) { appendExt(c, 1, 1, pattern(70000)); }); }, {}, "",
     pattern(70000) + "\r\n" + ok("A.TXT"), 0, {{"A.TXT", "abc"}}},

    // Damaged extended records.
    {"resynchronisation_rejects_records_of_earlier_files",
     [] {
         return archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 2, 1, "");
             appendRaw(c, "q");
             appendExt(c, 1, 0, "old");
             appendExt(c, 1, 2, "two");
         });
     },
     {}, "", warning + skipped(12) + ok("A.TXT") + "two\r\n" + ok("B.TXT"), 1,
     {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}},
    {"resynchronisation_rejects_an_overlong_stored_path",
     [] {
         return archiveWithChain({A, B}, [](Bytes& c) {
             appendExt(c, 2, 1, "");
             appendRaw(c, "q");
             appendExt(c, 2, 2, repeat('x', 100));
             appendExt(c, 1, 2, "two");
         });
     },
     {"/P"}, "", warning + skipped(109) + ok("A.TXT") + "two\r\n" + ok("B.TXT"), 1,
     {{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}},
    {"bad_record_header_resynchronises",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendRaw(c, "xyz");
             appendExt(c, 1, 0, "hi");
         });
     },
     {"/N"}, "", warning + skipped(3) + "hi\r\n" + ok("A.TXT"), 1, {{"A.TXT", "abc"}}},
    {"no_to_continue_after_a_damaged_record_keeps_its_status",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendRaw(c, "xyz");
             appendExt(c, 1, 0, "hi");
         });
     },
     {}, "n", warning + skipped(3) + "hi\r\n" + proceed("n"), 1, {}},
    {"resynchronisation_rejects_a_record_that_does_not_fit",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendRaw(c, "ab");
             appendExtHeader(c, 1, 0, 0xFFFF);
             appendExt(c, 1, 0, "hi");
         });
     },
     {"/N"}, "", warning + skipped(10) + "hi\r\n" + ok("A.TXT"), 1, {{"A.TXT", "abc"}}},
    {"record_length_pointing_backwards_ends_the_chain",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExtHeader(c, 3, 0, 0xFFFFFFF8u);
             appendExt(c, 1, 1, "never");
         });
     },
     {}, "", ok("A.TXT"), 0, {{"A.TXT", "abc"}}},
    {"record_length_of_two_to_the_31_ends_the_chain",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExtHeader(c, 9, 1, 0x80000000u);
             appendExt(c, 1, 1, "never");
         });
     },
     {}, "", ok("A.TXT"), 0, {{"A.TXT", "abc"}}},

    // Memory: the program keeps 1,024 paragraphs, the work area takes 2,514,
    // and the input buffer needs a largest free block of 878.
    {"work_area_refused", [] { return archiveOf({A}); }, {}, "", "Insufficient Memory\r\n", 2, {}, nullptr,
     {"WLX_TEST_ARENA=3537"}},
    {"input_buffer_refused_at_877_free", [] { return archiveOf({A}); }, {}, "", "Insufficient Memory\r\n", 2, {},
     nullptr, {"WLX_TEST_ARENA=4415"}},
    {"smallest_buffers_at_878_free",
     [] { return archiveOf({with(entry("BIG.BIN", pattern(3000)), [](TestEntry& e) { e.unpackedSize = 6000; })}); },
     {}, "", ok("BIG.BIN", 5), 0, {{"BIG.BIN", pattern(3000)}}, nullptr, {"WLX_TEST_ARENA=4416"}},

    // Packed entries through the decoders, with the largest and the smallest buffers.
    {"method_10_and_11_entries",
     [] {
         return archiveOf({encodedEntry("M10.BIN", 10, mixed(150000)), encodedEntry("M11.BIN", 11, mixed(150000)), B});
     },
     {}, "", ok("M10.BIN") + ok("M11.BIN") + ok("B.TXT"), 0,
     {{"M10.BIN", mixed(150000)}, {"M11.BIN", mixed(150000)}, {"B.TXT", "bravo\r\n"}}},
    {"method_10_and_11_entries_with_the_smallest_buffers",
     [] { return archiveOf({encodedEntry("M10.BIN", 10, mixed(70000)), encodedEntry("M11.BIN", 11, mixed(70000))}); },
     {}, "", ok("M10.BIN") + ok("M11.BIN"), 0, {{"M10.BIN", mixed(70000)}, {"M11.BIN", mixed(70000)}}, nullptr,
     {"WLX_TEST_ARENA=4416"}},
    // A few bytes of archive must not fill a disk: the first step beyond the
    // unpacked size ends the entry, and the file it would replace stays.
    {"decoder_output_beyond_the_unpacked_size_is_damage",
     [] {
         return archiveOf({with(encodedEntry("A.TXT", 10, pattern(16940)), [](TestEntry& e) { e.unpackedSize = 1; }),
                           C});
     },
     {"/W"}, "", "Expanding A.TXT" + bar(0) + "CRC mismatch, file damaged.\r\n" + ok("C.TXT"),
     1, {{"A.TXT", old}, {"C.TXT", "charlie"}}, existing},
    {"empty_method_10_and_11_entries",
     [] { return archiveOf({encodedEntry("M10.BIN", 10, ""), encodedEntry("M11.BIN", 11, "")}); }, {}, "",
     ok("M10.BIN") + ok("M11.BIN"), 0, {{"M10.BIN", ""}, {"M11.BIN", ""}}},

    // Write faults: a file-size limit stands for a full disk.
    {"disk_full_stops_the_run", [] { return archiveOf({A, entry("BIG.BIN", pattern(5000)), C}); }, {}, "",
     ok("A.TXT") + "Expanding BIG.BIN" + bar(0) + "Disk full or write error\r\n", 7, {{"A.TXT", "abc"}}, nullptr,
     {}, 1000},
    {"disk_full_in_a_packed_entry",
     [] { return archiveOf({encodedEntry("M11.BIN", 11, mixed(20000)), C}); }, {}, "",
     "Expanding M11.BIN" + bar(10) + repeat('\b', 10) + "Disk full or write error\r\n", 7, {}, nullptr, {}, 1000},
    {"read_only_existing_file_with_overwrite_all", [] { return archiveOf({A, B}); }, {"/W"}, "",
     "Could not open A.TXT\r\n" + ok("B.TXT"), 1, {{"A.TXT", old}, {"B.TXT", "bravo\r\n"}},
     [](const std::string& work) {
         existing(work);
         chmod((work + "/A.TXT").c_str(), 0444);
     }},

    // Read faults.
    {"read_fault_in_the_archive_comment_still_extracts_the_first_entry",
     [] {
         return archiveWithChain({A}, [](Bytes& c) {
             appendExt(c, 1, 0, pattern(100));
             appendExt(c, 2, 1, "");
         });
     },
     // 29 + 29 header bytes and an 8-byte record header are read before the
     // comment; on a host the chain's three record headers once more first,
     // as it looks for host records.
     {}, "", "Disk read error\r\n" + ok("A.TXT"), 7, {{"A.TXT", "abc"}}, nullptr, {"WLX_TEST_READ_FAULT=124"}},
    {"read_fault_inside_an_entry",
     [] { return archiveOf({entry("A.BIN", pattern(100)), entry("B.BIN", pattern(200000)), C}); }, {}, "",
     ok("A.BIN") + "Expanding B.BIN" + bar(3) + "Disk read error\r\n", 7, {{"A.BIN", pattern(100)}}, nullptr,
     {"WLX_TEST_READ_FAULT=100000"}},
    {"read_fault_from_the_first_byte", [] { return archiveOf({A}); }, {}, "",
     "Disk read error\r\nDisk read error\r\nDisk read error\r\n", 7, {}, nullptr, {"WLX_TEST_READ_FAULT=0"}},
};

std::string dosForm(const std::string& hostPath) {
    std::string s = hostPath;
    for (char& ch : s) {
        if (ch == '/') ch = '\\';
    }
    return s;
}

std::string substitute(std::string text, const std::string& work) {
    for (size_t at; (at = text.find("@W@")) != std::string::npos;) text.replace(at, 3, dosForm(work));
    return text;
}

// Control bytes shown, so that a mismatch can be read.
std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
        if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n\n";
        else if (ch == '\b') out += "<";
        else if (ch == 0xB0) out += "_";
        else if (ch == 0xDB) out += "#";
        else if (ch < 0x20 || ch >= 0x7F) out += "\\x" + std::to_string(ch);
        else out += static_cast<char>(ch);
    }
    return out;
}

// Every scenario with the entries decoded ahead by several workers, and by
// none (the sequential pump): the same bytes, status and files.
class Extractor : public ::testing::TestWithParam<std::tuple<Scenario, const char*>> {};

TEST_P(Extractor, OutputStatusAndFiles) {
    const Scenario& s = std::get<0>(GetParam());
    TempDir tmp("wlx-e2e");
    ASSERT_FALSE(tmp.path.empty());
    BoundArchive bound = bindArchive(s.archive(), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    ASSERT_TRUE(makeDirectories(work));
    if (s.before) s.before(work);

    ProcessLaunch launch;
    launch.program = bound.exe;
    for (const std::string& a : s.args) launch.args.push_back(substitute(a, work));
    launch.cwd = work;
    launch.input = s.keys;
    launch.env = s.env;
    launch.env.push_back(std::string("WLX_TEST_WORKERS=") + std::get<1>(GetParam()));
    launch.fileSizeLimit = s.fileSizeLimit;
    ProcessResult r = runProcess(launch);
    ASSERT_FALSE(r.timedOut) << "the extractor hung";
    EXPECT_EQ(visible(r.out), visible(substitute(s.out, work)));
    EXPECT_EQ(r.exitStatus, s.status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listTree(work), s.files);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Extractor, ::testing::Combine(::testing::ValuesIn(scenarios), ::testing::Values("1", "4")),
                         [](const ::testing::TestParamInfo<std::tuple<Scenario, const char*>>& info) {
                             return std::string(std::get<0>(info.param).title) + "_workers_" + std::get<1>(info.param);
                         });

// Runs a bound archive with the working directory `work`; no keys.
ProcessResult runIn(const std::string& exe, const std::string& work, std::vector<std::string> env = {},
                    std::vector<std::string> args = {}) {
    ProcessLaunch launch;
    launch.program = exe;
    launch.cwd = work;
    launch.env = std::move(env);
    launch.args = std::move(args);
    return runProcess(launch);
}

TEST(ExtractorFiles, DatesAreTheEntriesLocalDateAndTime) {
    TempDir tmp("wlx-e2e");
    std::vector<TestEntry> entries = {
        with(A, [](TestEntry& e) { e.date = dosDate(1990, 1, 1), e.time = dosTime(12, 0, 0); }),
        with(B, [](TestEntry& e) { e.date = dosDate(2007, 7, 15), e.time = dosTime(23, 59, 58); }),
        with(C, [](TestEntry& e) { e.date = dosDate(1980, 1, 1), e.time = dosTime(0, 0, 0); }),
    };
    BoundArchive bound = bindArchive(archiveOf(entries), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    // Five hours behind UTC, four in summer: the stamps are local time.
    ProcessResult r = runIn(bound.exe, work, {"TZ=EST5EDT,M3.2.0,M11.1.0"});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(modifiedTime(work + "/A.TXT"), utcTimeAt(1990, 1, 1, 17, 0, 0));
    EXPECT_EQ(modifiedTime(work + "/B.TXT"), utcTimeAt(2007, 7, 16, 3, 59, 58));
    EXPECT_EQ(modifiedTime(work + "/C.TXT"), utcTimeAt(1980, 1, 1, 5, 0, 0));
}

TEST(ExtractorFiles, OverwrittenFileTakesTheEntryDateAndKeepsNoTemporary) {
    TempDir tmp("wlx-e2e");
    BoundArchive bound = bindArchive(archiveOf({A}), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    existing(work);
    ProcessResult r = runIn(bound.exe, work, {"TZ=UTC0"}, {"/W"});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(listTree(work), (Files{{"A.TXT", "abc"}}));
    EXPECT_EQ(modifiedTime(work + "/A.TXT"), utcTimeAt(1990, 1, 1, 12, 0, 0));
}

// Under DOS 2 the program opens itself by the name in its locator, in the
// current directory.
TEST(ExtractorOwnFile, DosTwoFindsItselfOnlyInTheCurrentDirectory) {
    TempDir tmp("wlx-e2e");
    BoundArchive bound = bindArchive(archiveOf({A}), tmp.path, "SELF.EXE");
    ASSERT_FALSE(bound.exe.empty()) << bound.error;

    ProcessResult here = runIn(bound.exe, tmp.path, {"WLX_TEST_DOS=2"});
    EXPECT_EQ(visible(here.out), visible(ok("A.TXT")));
    EXPECT_EQ(here.exitStatus, 0);
    EXPECT_EQ(readFile(tmp / "A.TXT"), "abc");

    std::string elsewhere = tmp / "elsewhere";
    makeDirectories(elsewhere);
    ProcessResult away = runIn(bound.exe, elsewhere, {"WLX_TEST_DOS=2"});
    EXPECT_EQ(away.out, "Could not open SELF.EXE\r\n");
    EXPECT_EQ(away.exitStatus, 1);
    EXPECT_TRUE(listTree(elsewhere).empty());

    // From DOS 3 on it finds itself wherever it is started.
    ProcessResult three = runIn(bound.exe, elsewhere, {"WLX_TEST_DOS=3"});
    EXPECT_EQ(visible(three.out), visible(ok("A.TXT")));
    EXPECT_EQ(readFile(elsewhere + "/A.TXT"), "abc");
}

TEST(ExtractorOwnFile, AnOverlongNameIsShortenedIntoTheLocator) {
    TempDir tmp("wlx-e2e");
    BoundArchive bound = bindArchive(archiveOf({A}), tmp.path, "selfextract.exe");
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    // The shortened name is not the file's name, so under DOS 2 the program
    // cannot find itself; the name it tried is an upper-case 8.3 form.
    ProcessResult r = runIn(bound.exe, tmp.path, {"WLX_TEST_DOS=2"});
    const std::string prefix = "Could not open ";
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    std::string name = r.out.substr(prefix.size());
    ASSERT_GE(name.size(), 2u);
    EXPECT_EQ(name.substr(name.size() - 2), "\r\n");
    name.resize(name.size() - 2);
    EXPECT_LE(name.size(), 12u) << name;
    EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".EXE") << name;
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(ExtractorConsole, AClosedOutputPipeCostsNoEntry) {
    TempDir tmp("wlx-e2e");
    BoundArchive bound = bindArchive(archiveOf({A, entry("BIG.BIN", pattern(300000)), C}), tmp.path);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    ProcessLaunch launch;
    launch.program = bound.exe;
    launch.cwd = work;
    launch.closeOutput = true;
    ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(listTree(work), (Files{{"A.TXT", "abc"}, {"BIG.BIN", pattern(300000)}, {"C.TXT", "charlie"}}));
}

// Damaged packed data: the decoder's output is whatever it is, the CRC
// check refuses it, the file goes and the next entry comes out.
TEST(ExtractorPacked, DamagedStreamsFailTheirCrcCheck) {
    for (uint8_t method : {10, 11}) {
        for (size_t cut : {0, 1, 2}) {
            TempDir tmp("wlx-e2e");
            TestEntry e = encodedEntry("P.BIN", method, mixed(30000));
            if (cut == 0) e.packed[e.packed.size() / 2] ^= 0x5A;      // a flipped byte
            if (cut == 1) e.packed.resize(e.packed.size() / 3);       // the archive ends early
            if (cut == 2) e.packed.assign(e.packed.size(), 0xFF);     // nothing but garbage
            Bytes a;
            appendEntry(a, e);
            if (cut != 1) {
                appendEntry(a, B);
                appendEndMarker(a);
                appendChainEnd(a);
            }
            BoundArchive bound = bindArchive(a, tmp.path);
            ASSERT_FALSE(bound.exe.empty()) << bound.error;
            std::string work = tmp / "work";
            makeDirectories(work);
            ProcessResult r = runIn(bound.exe, work);
            std::string what = "method " + std::to_string(method) + " damage " + std::to_string(cut);
            ASSERT_FALSE(r.timedOut) << what;
            EXPECT_EQ(r.exitStatus, 1) << what;
            std::string tail = "CRC mismatch, file damaged.\r\n" + (cut == 1 ? warning : ok("B.TXT"));
            EXPECT_EQ(r.out.rfind("Expanding P.BIN " + repeat('\xB0', 10), 0), 0u) << what << visible(r.out);
            ASSERT_GE(r.out.size(), tail.size()) << what;
            EXPECT_EQ(visible(r.out.substr(r.out.size() - tail.size())), visible(tail)) << what;
            EXPECT_EQ(listTree(work), cut == 1 ? Files{} : (Files{{"B.TXT", "bravo\r\n"}})) << what;
        }
    }
}

// The shipped program (not the test build) runs the same way.
TEST(ExtractorShipped, TheProgramItselfExtracts) {
    TempDir tmp("wlx-e2e");
    BoundArchive bound = bindArchive(archiveOf({A, B}), tmp.path, "SFX.EXE", WLX_BIN);
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string work = tmp / "work";
    makeDirectories(work);
    ProcessResult r = runIn(bound.exe, work, {"WLX_TEST_ARENA=1"});  // no effect outside the test build
    EXPECT_EQ(visible(r.out), visible(ok("A.TXT") + ok("B.TXT")));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(listTree(work), (Files{{"A.TXT", "abc"}, {"B.TXT", "bravo\r\n"}}));
}


// The DOS extractor under the DOS emulator, over the same table in one
// emulator session: its output, exit status and files must be those the
// host build gives. Where the emulator cannot show a DOS behaviour the case
// is compared around it or left out, with the reason:
// - it does not echo a key that DOS reads from a redirected file, so the
//   questions show no keys;
// - it does not keep a file's date and time (the DOS call succeeds and
//   changes nothing), so dates are not compared;
// - it checks no segment limit in real mode, so the flat limits that the
//   start-up sets are not shown to be in place (the far buffers would be
//   reached without them too);
// - it passes no Ctrl-C to a running program.
struct DosAdaptation {
    const char* title;
    int leaveParagraphs;  // memory left free beside the program's own; 0: all of it
    const char* leftOut;  // why the case cannot run under the emulator; nullptr: it runs
};
const char* const noReadFaults = "the emulator cannot fail a read";
const char* const noFullDisk = "the emulator's drive cannot be filled";
const char* const noLongNames =
    "the emulator refuses a path with a name longer than 8.3, where DOS shortens the name";
const char* const noHostPaths = "DOS keeps its 80-byte destination and 160-byte output name";
const DosAdaptation dosAdaptations[] = {
    // The host's memory hook sets the arena to the paragraph; the emulator
    // takes memory away in kilobytes: enough to refuse the work area (2,514
    // paragraphs), or the input buffer (877 free after the work area), but
    // not to give the buffers their smallest size exactly.
    {"work_area_refused", 1000, nullptr},
    {"input_buffer_refused_at_877_free", 2514 + 1 + 400, nullptr},
    // Buffers of 1 to 2 KB, near the smallest.
    {"smallest_buffers_at_878_free", 2514 + 1 + 900, nullptr},
    {"method_10_and_11_entries_with_the_smallest_buffers", 2514 + 1 + 900, nullptr},
    {"comment_longer_than_the_input_buffer_is_printed_in_chunks", 0,
     "its chunks need an input buffer of exactly 1,024 bytes"},
    {"read_fault_in_the_archive_comment_still_extracts_the_first_entry", 0, noReadFaults},
    {"read_fault_inside_an_entry", 0, noReadFaults},
    {"read_fault_from_the_first_byte", 0, noReadFaults},
    {"disk_full_stops_the_run", 0, noFullDisk},
    {"disk_full_in_a_packed_entry", 0, noFullDisk},
    {"read_only_existing_file_cannot_be_opened", 0, "the emulator lets a root process write a read-only host file"},
    {"read_only_existing_file_with_overwrite_all", 0, "the emulator lets a root process write a read-only host file"},
    {"destination_with_bytes_above_0x7f", 0, "the emulator refuses names with bytes above 0x7F"},
    {"code_page_437_names_become_utf8_on_the_host", 0, "the emulator refuses names with bytes above 0x7F"},
    {"stored_path_of_79_bytes_is_taken_whole", 0, noLongNames},
    {"stored_path_over_79_bytes_keeps_its_first_79_and_the_chain", 0, noLongNames},
    {"directory_walk_longer_than_79", 0, noLongNames},
    {"output_name_over_159_characters_is_made_on_the_host", 0, noHostPaths},
    {"destination_over_79_bytes_is_taken_on_the_host", 0, noHostPaths},
    {"destination_of_79_bytes_is_taken", 0, noLongNames},
};

const DosAdaptation* dosAdaptationOf(const std::string& title) {
    for (const DosAdaptation& a : dosAdaptations) {
        if (title == a.title) return &a;
    }
    return nullptr;
}

std::string withoutEcho(std::string out) {
    const std::string prompt = "[Y/N]:";
    for (size_t at = 0; (at = out.find(prompt, at)) != std::string::npos;) {
        at += prompt.size();
        size_t end = out.find("\r\n", at);
        if (end == std::string::npos) break;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

TEST(ExtractorUnderDos, TheTableInOneEmulatorSession) {
    if (std::string(WLX_DOS_BIN).empty()) GTEST_SKIP() << "no DOS extractor in this build (clang and lld needed)";
    if (dosEmulator().empty()) GTEST_SKIP() << "no DOS emulator (dosbox) installed";
    DosSession session;
    TempDir tmp("wlx-dos-bind");
    struct Expected {
        std::string title, out;  // out "*": not compared; ending in "*": its start
        int status;
        Files files;
        size_t index;
    };
    std::vector<Expected> expected;
    for (const Scenario& s : scenarios) {
        const DosAdaptation* a = dosAdaptationOf(s.title);
        if (a != nullptr && a->leftOut != nullptr) continue;
        BoundArchive bound = bindArchive(s.archive(), tmp.path, "SFX.EXE", WLX_DOS_BIN);
        ASSERT_FALSE(bound.exe.empty()) << s.title << ": " << bound.error;
        DosCase c;
        std::string work = session.dosWorkFolder(session.size());
        for (const std::string& arg : s.args) {
            if (!c.tail.empty()) c.tail += ' ';
            c.tail += substitute(arg, work);
        }
        c.keys = s.keys;
        if (a != nullptr && a->leaveParagraphs != 0) {
            c.takeKilobytes = (dosFreeParagraphs - dosProgramParagraphs(WLX_DOS_BIN) - a->leaveParagraphs) / 64;
        }
        size_t index = session.addCase(bound.exe, c);
        if (s.before) s.before(session.workFolder(index));
        expected.push_back({s.title, withoutEcho(substitute(s.out, work)), s.status, s.files, index});
    }

    // Under DOS 2 the program opens itself by its own name, in the current
    // directory: started there it extracts, started from elsewhere it
    // cannot open itself.
    BoundArchive self = bindArchive(archiveOf({A}), tmp.path, "SELF.EXE", WLX_DOS_BIN);
    ASSERT_FALSE(self.exe.empty()) << self.error;
    DosCase here;
    here.dosVersion = 2;
    here.program = "SELF.EXE";
    size_t hereIndex = session.addCase(self.exe, here);
    ASSERT_TRUE(writeFile(session.workFolder(hereIndex) + "/SELF.EXE", readFile(self.exe)));
    expected.push_back({"dos_two_in_its_own_directory", ok("A.TXT"), 0,
                        {{"SELF.EXE", readFile(self.exe)}, {"A.TXT", "abc"}}, hereIndex});
    // A replacement under DOS 2, which has no create-new call: the free
    // temporary name is found by find-first.
    DosCase replace;
    replace.dosVersion = 2;
    replace.tail = "/W";
    replace.program = "SELF.EXE";
    size_t replaceIndex = session.addCase(self.exe, replace);
    ASSERT_TRUE(writeFile(session.workFolder(replaceIndex) + "/SELF.EXE", readFile(self.exe)));
    existing(session.workFolder(replaceIndex));
    expected.push_back({"dos_two_replaces_a_file", ok("A.TXT"), 0,
                        {{"SELF.EXE", readFile(self.exe)}, {"A.TXT", "abc"}}, replaceIndex});
    DosCase away;
    away.dosVersion = 2;
    expected.push_back({"dos_two_started_from_elsewhere", "Could not open SELF.EXE\r\n", 1, {},
                        session.addCase(self.exe, away)});

    // DOS device names, as a name or a directory, are refused.
    Bytes withDevices = archiveWithChain({with(A, [](TestEntry& e) { setName(e, "CON"); }),
                                   with(A, [](TestEntry& e) { setName(e, "lpt1.txt"); }), A,
                                   with(A, [](TestEntry& e) { setName(e, "COM4."); }),
                                   with(A, [](TestEntry& e) { setName(e, "clock$"); }),
                                   with(A, [](TestEntry& e) { setName(e, "COM9.TXT"); }), B},
                                  [](Bytes& c) {
                                      appendExt(c, 2, 3, "NUL\\");
                                  });
    BoundArchive devicesExe = bindArchive(withDevices, tmp.path, "DEV.EXE", WLX_DOS_BIN);
    ASSERT_FALSE(devicesExe.exe.empty()) << devicesExe.error;
    DosCase devices;
    devices.tail = "/P";
    expected.push_back({"dos_device_names_are_unsafe",
                        unsafe("CON") + unsafe("lpt1.txt") + unsafe("NUL\\A.TXT") + unsafe("COM4.") + unsafe("clock$") +
                            unsafe("COM9.TXT") + ok("B.TXT"), 1,
                        {{"B.TXT", "bravo\r\n"}}, session.addCase(devicesExe.exe, devices)});

    // DOS ignores a switch it does not know (the host refuses it).
    BoundArchive one = bindArchive(archiveOf({A}), tmp.path, "ONE.EXE", WLX_DOS_BIN);
    ASSERT_FALSE(one.exe.empty()) << one.error;
    DosCase unknownSwitches;
    unknownSwitches.tail = "/ /x";
    expected.push_back({"unknown_switches_are_ignored", ok("A.TXT"), 0, {{"A.TXT", "abc"}},
                        session.addCase(one.exe, unknownSwitches)});

    // A destination keeps to DOS's 80 bytes: one of 79 characters and its
    // backslash does not fit, and nothing is made.
    BoundArchive two = bindArchive(archiveOf({A, B}), tmp.path, "TWO.EXE", WLX_DOS_BIN);
    ASSERT_FALSE(two.exe.empty()) << two.error;
    DosCase longDestination;
    longDestination.tail = repeat('D', 79);
    expected.push_back({"destination_over_79_bytes_opens_nothing",
                        "Could not open " + repeat('D', 79) + "\r\nCould not open " + repeat('D', 79) + "\r\n", 1, {},
                        session.addCase(two.exe, longDestination)});

    // wlxpack's --dos finds the DOS extractor built beside it.
    std::string byDos = tmp / "BYDOS.EXE";
    Bytes plain = archiveOf({A});
    ASSERT_TRUE(writeFile(byDos + ".archive", std::string(plain.begin(), plain.end())));
    ProcessLaunch bind;
    bind.program = WLXPACK_BIN;
    bind.args = {"bind", byDos + ".archive", byDos, "--dos"};
    ProcessResult bound = runProcess(bind);
    ASSERT_EQ(bound.exitStatus, 0) << bound.err;
    expected.push_back({"bound_with_dos_option", ok("A.TXT"), 0, {{"A.TXT", "abc"}}, session.addCase(byDos, DosCase{})});

    // The DOS deliverables.
    std::string dosDir = std::string(WLX_DOS_BIN).substr(0, std::string(WLX_DOS_BIN).find_last_of('/') + 1);
    const std::string source = WLX_SOURCE_DIR;
    DosCase help;
    help.tail = "/?";
    expected.push_back({"usage", "Usage: WLX_DOC.EXE [/W] [/P] [/N] [DESTINATION]\r\n*", 0, {},
                        session.addCase(dosDir + "WLX_DOC.EXE", help)});
    DosCase noPause;
    noPause.tail = "/N";
    expected.push_back({"shipped_documentation", "*", 0,
                        {{"GUIDE.MD", readFile(source + "/docs/GUIDE.md")}, {"FORMAT.MD", readFile(source + "/docs/FORMAT.md")}},
                        session.addCase(dosDir + "WLX_DOC.EXE", noPause)});
    expected.push_back({"shipped_toolkit", "*", 0,
                        {{"WLX", readFile(WLX_BIN)},
                         {"WLXPACK", readFile(WLXPACK_BIN)},
                         {"README.MD", readFile(source + "/README.md")},
                         {"LICENSE", readFile(source + "/LICENSE")}},
                        session.addCase(dosDir + "WLX_PRG.EXE", noPause)});

    std::string error;
    ASSERT_TRUE(session.run(error)) << error;
    for (const Expected& e : expected) {
        DosRun r = session.result(e.index);
        ASSERT_TRUE(r.ran) << e.title;
        if (!e.out.empty() && e.out.back() == '*') {
            std::string start = e.out.substr(0, e.out.size() - 1);
            EXPECT_EQ(visible(r.out.substr(0, start.size())), visible(start)) << e.title;
        } else {
            EXPECT_EQ(visible(r.out), visible(e.out)) << e.title;
        }
        EXPECT_EQ(r.status, e.status) << e.title;
        EXPECT_EQ(listTree(session.workFolder(e.index)), e.files) << e.title;
    }
}

}  // namespace
