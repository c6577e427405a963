// Hostile archives through both extractors and wlxpack's review verbs. Each
// case runs the self-extractor (/P, /P /W and flat) and wlxpack extract into
// destinations that an earlier archive may have prepared, and list and test
// over the archive: nothing may land outside the destination, both
// extractors make the same files or both refuse, list names exactly the
// files an extraction into a clean destination makes, and test fails
// exactly when that extraction refuses an entry or reports damage (list
// decodes nothing, so it names a file whose bytes are damaged).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "archive/host_record.h"
#include "tests/support/bound_archive.h"
#include "tests/support/host_records.h"
#include "tests/support/pack_tools.h"
#include "tests/support/unix_tree.h"

namespace {

using packtest::runExe;
using packtest::wlxpack;
using wlxtest::Bytes;
using wlxtest::fileRecord;
using wlxtest::TempDir;

constexpr int64_t when = 1600000001;

// An entry with its stored path and the records that stand with it: some
// before its stored-path record (`ahead`), some behind it.
struct Item {
    wlxtest::TestEntry entry;
    std::string storedPath;
    std::vector<std::string> ahead;
    std::vector<std::string> records;
};

struct Layout {
    std::vector<Item> items;
    std::vector<std::string> treeRecords;
    std::string behindMarker;  // raw bytes right behind the end marker
};

void appendRecord(Bytes& out, uint16_t fileNumber, const std::string& data) {
    wlxtest::appendExt(out, extKindHost, fileNumber, data);
}

Bytes archiveOf(const Layout& layout) {
    Bytes out;
    for (const Item& item : layout.items) wlxtest::appendEntry(out, item.entry);
    wlxtest::appendEndMarker(out);
    wlxtest::appendRaw(out, layout.behindMarker);
    for (size_t i = 0; i < layout.items.size(); ++i) {
        const Item& item = layout.items[i];
        uint16_t number = static_cast<uint16_t>(i + 1);
        for (const std::string& r : item.ahead) wlxtest::appendRaw(out, r);
        wlxtest::appendExt(out, 2, number, item.storedPath);
        for (const std::string& r : item.records) appendRecord(out, number, r);
    }
    for (const std::string& r : layout.treeRecords) appendRecord(out, 0, r);
    wlxtest::appendChainEnd(out);
    return out;
}

Item recorded(const std::string& dosName, const std::string& contents, const std::string& path,
              const std::string& storedPath = "") {
    return {wlxtest::storedEntry(dosName, contents), storedPath, {}, {fileRecord(path, contents, 0640, when)}};
}

Item plain(const std::string& dosName, const std::string& contents, const std::string& storedPath) {
    return {wlxtest::storedEntry(dosName, contents), storedPath, {}, {}};
}

// A whole extended record of kind 72 with these data, as raw bytes.
std::string rawRecord(uint16_t fileNumber, const std::string& data) {
    Bytes b;
    appendRecord(b, fileNumber, data);
    return std::string(b.begin(), b.end());
}

// One file whose record of ours stands behind `ahead` in the chain.
Bytes oursBehind(const std::string& path, const std::string& ahead) {
    Layout l;
    Item item = recorded("F.TXT", "ours", path);
    item.ahead.push_back(ahead);
    l.items.push_back(item);
    return archiveOf(l);
}

// The first archive of the link cases: it makes L, a link to the folder
// beside the destination.
Bytes linkArchive() {
    Layout first;
    first.items.push_back(recorded("FIRST.TXT", "first", "first.txt"));
    first.treeRecords.push_back(wlxtest::linkRecord("L", "../outside", when));
    return archiveOf(first);
}

struct HostileCase {
    const char* what;
    std::function<Bytes()> archive;
    bool linkFirst;             // the destination holds the first archive's link
    int cleanStatus;            // of an extraction into a clean destination
    std::set<std::string> made; // the files it makes there
    // Files whose bytes fail their check: list, which decodes nothing,
    // names them; test and extraction find the damage.
    std::set<std::string> damaged = {};
    bool recorded = true;  // every entry has a record
};

// A file's path, type, bits and bytes; the time is the archive's and left out.
std::map<std::string, std::string> filesOf(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& [path, node] : wlxtest::snapshotTree(root)) {
        files[path] = std::string(1, node.type) + " " + std::to_string(node.mode) + " " + node.content;
    }
    return files;
}

std::set<std::string> madeFiles(const std::string& root) {
    std::set<std::string> files;
    for (const auto& [path, node] : wlxtest::snapshotTree(root)) {
        if (node.type != 'd') files.insert(path);
    }
    return files;
}

// The names list gives to what extraction makes: the Unix listing's names,
// or the 8.3 table's stored paths and names; rows that say why they are
// refused are left out.
std::set<std::string> listedNames(const std::string& out) {
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    bool unix = false, table = false;
    size_t pathAt = 13;
    while (std::getline(lines, line)) {
        if (line.rfind("Mode ", 0) == 0) unix = true;
        if (line.rfind("Name ", 0) == 0) {
            table = true;
            pathAt = 13;
            continue;
        }
        if (line.find(")") != std::string::npos && line.find("  (") != std::string::npos) continue;
        if (unix && line.size() > 48 && (line[0] == '-' || line[0] == 'l')) {
            std::string name = line.substr(48);
            if (line[0] == 'l') name = name.substr(0, name.find(" -> "));
            names.insert(name);
        }
        if (table && !line.empty() && line[0] != ' ' && line.find(" entr") == std::string::npos) {
            std::string name = line.substr(0, line.find(' '));
            std::istringstream rest(line.substr(pathAt));
            std::vector<std::string> fields;
            for (std::string f; rest >> f;) fields.push_back(f);
            std::string path = fields.size() == 8 ? fields[0] : "";
            for (char& c : path) c = c == '\\' ? '/' : c;
            // A "./" part of a stored path names the folder it stands in.
            for (size_t at; (at = path.find("./")) == 0 || (at != std::string::npos && path[at - 1] == '/');) {
                path.erase(at, 2);
            }
            names.insert(path + name);
        }
    }
    return names;
}

class EngineHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(EngineHostile, BothExtractorsAgreeAndKeepToTheDestination) {
    const HostileCase& c = GetParam();
    TempDir tmp("hostile");
    wlxtest::makeDirectories(tmp / "outside");
    Bytes bytes = c.archive();
    std::string archive = tmp / "a.wlx";
    wlxtest::writeFile(archive, std::string(bytes.begin(), bytes.end()));
    wlxtest::BoundArchive bound = wlxtest::bindArchive(bytes, tmp.path, "SFX.EXE");
    ASSERT_FALSE(bound.exe.empty()) << bound.error;
    std::string first;
    if (c.linkFirst) {
        wlxtest::makeDirectories(tmp / "first");
        first = wlxtest::bindArchive(linkArchive(), tmp / "first", "FIRST.EXE").exe;
        ASSERT_FALSE(first.empty());
    }
    // A destination as the first archive left it, or a clean one.
    auto destination = [&](const std::string& name, bool prepared) {
        std::string dir = tmp / name;
        wlxtest::makeDirectories(dir);
        if (prepared) {
            auto r = runExe(first, {"/P", "/N"}, dir);
            EXPECT_EQ(r.exitStatus, 0) << r.out;
        }
        return dir;
    };
    auto withoutFirst = [&](std::map<std::string, std::string> files) {
        if (c.linkFirst) {
            files.erase("L");
            files.erase("first.txt");
        }
        return files;
    };

    // Into a clean destination: the archive's own verdict.
    std::string cleanSfx = destination("clean-sfx", false), cleanPack = destination("clean-pack", false);
    auto sfx = runExe(bound.exe, {"/P", "/N"}, cleanSfx);
    auto pack = wlxpack({"extract", archive, "-d", cleanPack, "-q"});
    EXPECT_EQ(sfx.exitStatus, c.cleanStatus) << sfx.out;
    EXPECT_EQ(pack.exitStatus, c.cleanStatus) << pack.err;
    EXPECT_EQ(filesOf(cleanSfx), filesOf(cleanPack)) << sfx.out << pack.err;
    EXPECT_EQ(madeFiles(cleanPack), c.made) << pack.err;
    auto listed = wlxpack({"list", archive});
    std::set<std::string> named = madeFiles(cleanPack);
    named.insert(c.damaged.begin(), c.damaged.end());
    EXPECT_EQ(listedNames(listed.out), named) << listed.out;
    // list fails where it shows a file refused; it decodes no bytes.
    EXPECT_EQ(listed.exitStatus != 0, c.cleanStatus != 0 && c.damaged.empty()) << listed.out << listed.err;
    auto tested = wlxpack({"test", archive});
    EXPECT_EQ(tested.exitStatus != 0, c.cleanStatus != 0) << tested.out;

    // The self-extractor looks inside itself as wlxpack does, and writes
    // nothing: its --list is wlxpack list's, notes and all; its --test
    // wlxpack test's but for the files that pass.
    std::string looked = destination("looked", false);
    auto ownList = runExe(bound.exe, {"--list"}, looked);
    auto packList = wlxpack({"list", bound.exe});
    EXPECT_EQ(ownList.exitStatus, packList.exitStatus) << ownList.out << ownList.err;
    EXPECT_EQ(ownList.out, packList.out);
    std::string ownNotes;
    std::istringstream noteLines(ownList.err);
    for (std::string line; std::getline(noteLines, line);) ownNotes += "wlxpack" + line.substr(line.find(':')) + "\n";
    EXPECT_EQ(ownNotes, packList.err);
    auto ownTest = runExe(bound.exe, {"--test"}, looked);
    auto packTest = wlxpack({"test", bound.exe});
    std::string failures;
    std::istringstream lines(packTest.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("OK      ", 0) != 0) failures += line + "\n";
    }
    EXPECT_EQ(ownTest.exitStatus, packTest.exitStatus) << ownTest.out;
    EXPECT_EQ(ownTest.out, failures);
    EXPECT_TRUE(wlxtest::listTree(looked).empty());

    // Into destinations the first archive prepared, with every switch.
    std::string p = destination("p", c.linkFirst), pw = destination("pw", c.linkFirst);
    std::string flat = destination("flat", c.linkFirst), packed = destination("pack", c.linkFirst);
    auto byP = runExe(bound.exe, {"/P", "/N"}, p);
    auto byPW = runExe(bound.exe, {"/P", "/W", "/N"}, pw);
    auto byFlat = runExe(bound.exe, {"/N"}, flat);
    auto byPack = wlxpack({"extract", archive, "-d", packed, "-q", "-o"});
    EXPECT_EQ(byP.exitStatus != 0, byPack.exitStatus != 0) << byP.out << byPack.err;
    EXPECT_EQ(byPW.exitStatus, byP.exitStatus) << byPW.out;
    EXPECT_EQ(withoutFirst(filesOf(p)), withoutFirst(filesOf(packed))) << byP.out << byPack.err;
    EXPECT_EQ(filesOf(pw), filesOf(p)) << byPW.out;
    EXPECT_LE(byFlat.exitStatus, 1) << byFlat.out;
    // A file that a record describes goes where the record says, flat or not.
    if (c.recorded) {
        EXPECT_EQ(filesOf(flat), filesOf(p)) << byFlat.out;
    }
    EXPECT_TRUE(wlxtest::snapshotTree(tmp / "outside").empty()) << wlxtest::describe(wlxtest::snapshotTree(tmp / "outside"));
}

std::vector<HostileCase> hostileCases() {
    return {
        {"a_link_left_by_a_first_archive_then_one_with_records",
         [] {
             Layout l;
             l.items.push_back(recorded("EVIL.TXT", "evil", "L/evil.txt", "L\\"));
             return archiveOf(l);
         },
         true, 0, {"L/evil.txt"}},
        {"a_link_left_by_a_first_archive_then_one_without_records",
         [] {
             Layout l;
             l.items.push_back(plain("EVIL.TXT", "evil", "L\\"));
             return archiveOf(l);
         },
         true, 0, {"L/EVIL.TXT"}, {}, false},
        {"a_link_left_by_a_first_archive_then_one_with_a_damaged_chain",
         [] {
             Layout l;
             l.items.push_back(recorded("EVIL.TXT", "evil", "L/evil.txt", "L\\"));
             l.behindMarker = "x";
             return archiveOf(l);
         },
         true, 1, {"L/evil.txt"}},
        {"record_names_the_host_takes_are_made_as_they_stand",
         [] {
             Layout l;
             l.items.push_back(recorded("A.TXT", "a", "sub\\f"));
             l.items.push_back(recorded("B.TXT", "b", "C:x"));
             l.items.push_back(recorded("C.TXT", "c", "a:b"));
             l.items.push_back(recorded("D.TXT", "d", "back\\slash"));
             return archiveOf(l);
         },
         false, 0, {"sub\\f", "C:x", "a:b", "back\\slash"}},
        {"stored_paths_keep_the_format_s_rules",
         [] {
             Layout l;
             l.items.push_back(plain("F", "f", "SUB\\"));
             l.items.push_back(plain("X", "x", "C:"));
             return archiveOf(l);
         },
         false, 1, {"SUB/F"}, {}, false},
        {"stored_paths_with_an_empty_or_a_dot_part",
         [] {
             Layout l;
             l.items.push_back(plain("E", "e", "SUB\\\\"));
             l.items.push_back(plain("D", "d", ".\\SUB\\"));
             l.items.push_back(plain("G", "g", "OK\\"));
             return archiveOf(l);
         },
         false, 1, {"OK/G", "SUB/D"}, {}, false},
        {"a_record_whose_size_disagrees_with_its_entry",
         [] {
             std::string r = fileRecord("f.txt", "abc", 0640, when);
             r[24] = 5;  // the file's size
             Layout l;
             l.items.push_back({wlxtest::storedEntry("F.TXT", "abc"), "", {}, {r}});
             l.items.push_back(recorded("G.TXT", "g", "g.txt"));
             return archiveOf(l);
         },
         false, 1, {"g.txt"}},
        {"paths_too_deep_or_too_long_for_the_host",
         [] {
             std::string deep;
             for (int i = 0; i < 16383; ++i) deep += "a/";
             Layout l;
             l.items.push_back(recorded("DEEP.TXT", "deep", deep + "f"));
             l.items.push_back(recorded("LONG.TXT", "long", "d/" + std::string(256, 'n')));
             l.items.push_back(recorded("OK.TXT", "ok", "ok"));
             l.treeRecords.push_back(wlxtest::linkRecord(std::string(256, 'l'), "ok", when));
             return archiveOf(l);
         },
         false, 1, {"ok"}},
        {"a_foreign_record_ahead_of_ours", [] { return oursBehind("ours.txt", rawRecord(1, "ZZZZ another writer's record")); },
         false, 0, {"ours.txt"}},
        {"a_newer_record_ahead_of_ours",
         [] {
             std::string newer = fileRecord("newer.txt", "ours", 0640, when);
             newer[4] = 2;  // the version
             return oursBehind("ours.txt", rawRecord(1, newer));
         },
         false, 0, {"ours.txt"}},
        {"a_record_behind_20_MB_of_empty_records",
         [] {
             Bytes empty;
             wlxtest::appendExtHeader(empty, extKindHost, 1, 0);
             std::string one(empty.begin(), empty.end()), many;
             many.reserve(20u << 20);
             while (many.size() < (20u << 20)) many += one;
             return oursBehind(".ssh/authorized_keys", many);
         },
         false, 0, {".ssh/authorized_keys"}},
        {"a_wrong_sha_256",
         [] {
             Layout l;
             l.items.push_back({wlxtest::storedEntry("F.TXT", "evil"), "", {}, {fileRecord("f.txt", "good", 0640, when)}});
             l.items.push_back(recorded("G.TXT", "g", "g.txt"));
             return archiveOf(l);
         },
         false, 1, {"g.txt"}, {"f.txt"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, EngineHostile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.what); });

// list and test walk an archive a file at a time: 100 MB of empty entries
// take what one entry takes.
TEST(EngineMemory, ListAndTestOfManyEmptyEntriesStaySmall) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own bookkeeping dominates the resident set";
#endif
    TempDir tmp("hostile");
    {
        // Gone before the runs are measured: a child forked while this test
        // holds it would count it.
        Bytes one = wlxtest::headerBytes(wlxtest::storedEntry("E.TXT", ""));
        std::string entries(one.begin(), one.end()), archive;
        archive.reserve(100u << 20);
        while (archive.size() < (100u << 20)) archive += entries;
        archive += std::string("\x1A\x00\xFE\x00", 4);
        wlxtest::writeFile(tmp / "many.wlx", archive);
    }
    for (const char* verb : {"list", "test"}) {
        wlxtest::ProcessResult run = packtest::measuredRun({verb, tmp / "many.wlx"});
        EXPECT_EQ(run.exitStatus, 0) << verb;
        EXPECT_LT(run.peakKiB, 64 * 1024) << verb;
    }
}

}  // namespace
