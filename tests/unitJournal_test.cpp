#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "replace/unitJournalKey.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

TBytes Counting(std::size_t size, int step = 7)
{
    TBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * std::size_t(step) + 1);
    return bytes;
}

// One kind of change over one or two files, and the content each file
// starts with.
struct TChangeCase {
    const char* Name;
    std::vector<std::pair<std::string, TBytes>> Before;  // file name, content
    std::vector<TFileWrite> Writes;                      // paths as file names
};

std::vector<TChangeCase> ChangeCases()
{
    std::vector<TChangeCase> cases;
    // Ranges at the start, across a page boundary, over many 64 KiB parts,
    // and at the very end.
    cases.push_back({"in place",
                     {{"t.img", Counting(300000)}},
                     {{"t.img", {{0, TBytes(10, 0xAA)}, {4090, TBytes(20, 0xBB)}, {70000, TBytes(150000, 0xCC)},
                                 {299990, TBytes(10, 0xDD)}},
                       kKeepSize,
                       {}}}});
    // An archive entry moved to the end of a grown .img, and its .dir entry.
    cases.push_back({"growth of two files",
                     {{"a.img", Counting(10000)}, {"a.dir", Counting(64, 3)}},
                     {{"a.img", {{3000, TBytes(100, 0)}, {10240, TBytes(5000, 0xEE)}}, 16384, {}},
                      {"a.dir", {{32, TBytes(8, 0x11)}}, kKeepSize, {}}}});
    TFileWrite shrink{"s.txd", {{100, TBytes(50, 0x22)}}, 6000, {}};
    cases.push_back({"shrink", {{"s.txd", Counting(9001)}}, {shrink}});
    TFileWrite whole;
    whole.Path = "w.txd";
    whole.WholeContent = [](TNewFile& out) {
        const TBytes content = Counting(5000, 13);
        out.Write(content.data(), 3000);
        out.Write(content.data() + 3000, 2000);
    };
    cases.push_back({"whole file", {{"w.txd", Counting(7000)}}, {whole}});
    return cases;
}

// The case's files written into `dir`; its writes with their full paths.
std::vector<TFileWrite> Prepare(const TChangeCase& change, const TTempDir& dir)
{
    for (const auto& [name, content] : change.Before) fixtures::WriteFile(dir.File(name), content);
    std::vector<TFileWrite> writes = change.Writes;
    for (TFileWrite& write : writes) write.Path = dir.File(write.Path);
    return writes;
}

void Write(const std::vector<TFileWrite>& writes, const TWriteOptions& options)
{
    std::vector<std::string> paths;
    for (const TFileWrite& write : writes) paths.push_back(write.Path);
    WriteFiles(TWriteLock(paths), writes, options);
}

TWriteOptions WithJournal(const std::string& path)
{
    TWriteOptions options;
    options.JournalPath = path;
    return options;
}

// Every file of the case holds what it held before.
void ExpectAsBefore(const TChangeCase& change, const TTempDir& dir)
{
    for (const auto& [name, content] : change.Before) EXPECT_EQ(fixtures::ReadFile(dir.File(name)), content) << name;
}

std::string UndoRefusal(const std::string& journal)
{
    try {
        UndoJournal(journal);
    } catch (const TUserError& e) {
        return e.what();
    }
    return "(undo went through)";
}

TEST(Journal, UndoGivesBackEveryByteOfEveryKindOfChange)
{
    for (const TChangeCase& change : ChangeCases()) {
        SCOPED_TRACE(change.Name);
        TTempDir dir;
        const std::vector<TFileWrite> writes = Prepare(change, dir);
        Write(writes, WithJournal(dir.File("j.undo")));

        // What was written is there, lengths included.
        const TBytes first = fixtures::ReadFile(writes[0].Path);
        if (writes[0].WholeContent) {
            EXPECT_EQ(first, Counting(5000, 13));
        } else {
            const TWriteRange& last = writes[0].Ranges.back();
            EXPECT_EQ(TBytes(first.begin() + last.Offset, first.begin() + last.Offset + std::ptrdiff_t(last.Bytes.size())),
                      last.Bytes);
            if (writes[0].NewSize != kKeepSize) {
                EXPECT_EQ(std::int64_t(first.size()), writes[0].NewSize);
            }
        }

        const TUndoResult undone = UndoJournal(dir.File("j.undo"));
        ExpectAsBefore(change, dir);
        EXPECT_FALSE(undone.NothingToRestore());
        // A second undo finds nothing left to restore and changes nothing.
        EXPECT_TRUE(UndoJournal(dir.File("j.undo")).NothingToRestore());
        ExpectAsBefore(change, dir);
        EXPECT_EQ(testing::FilesIn(dir.Path()).count(".w.txd.pelmora-new"), 0u);
    }
}

// Whatever differs from what the write left, undo refuses, naming what,
// and changes no file.
TEST(Journal, UndoRefusesAFileThatIsNotAsTheWriteLeftIt)
{
    struct TTamper {
        const char* Name;
        void (*Apply)(const TTempDir& dir);
        const char* Message;
    };
    const TTamper tampers[] = {
        {"a written byte", [](const TTempDir& d) { fixtures::WriteFile(d.File("t.img"), [&] { auto b = fixtures::ReadFile(d.File("t.img")); b[4095] ^= 1; return b; }()); },
         "are neither what the write put there nor what was there before"},
        {"a byte outside the ranges", [](const TTempDir& d) { fixtures::WriteFile(d.File("t.img"), [&] { auto b = fixtures::ReadFile(d.File("t.img")); b[50000] ^= 1; return b; }()); },
         "bytes outside those the write changed"},
        {"the length", [](const TTempDir& d) { ::truncate(d.File("t.img").c_str(), 299999); }, "bytes long, but the write left it"},
        {"a link to another file", [](const TTempDir& d) {
             ::rename(d.File("t.img").c_str(), d.File("moved.img").c_str());
             ::symlink(d.File("other.img").c_str(), d.File("t.img").c_str());
         }, "is a symbolic link now"},
        {"a copy of a write cut short in its place", [](const TTempDir& d) {
             // The first range still holds its old bytes, the others the new.
             TBytes partly = fixtures::ReadFile(d.File("t.img"));
             const TBytes old = Counting(300000);
             std::copy(old.begin(), old.begin() + 10, partly.begin());
             ::rename(d.File("t.img").c_str(), d.File("moved.img").c_str());
             fixtures::WriteFile(d.File("t.img"), partly);
         }, "is not the file the journal was made for"},
        {"a FIFO in its place", [](const TTempDir& d) {
             ::rename(d.File("t.img").c_str(), d.File("moved.img").c_str());
             ::mkfifo(d.File("t.img").c_str(), 0600);
         }, "is not a regular file"},
    };
    for (const TTamper& tamper : tampers) {
        SCOPED_TRACE(tamper.Name);
        TTempDir dir;
        const TChangeCase change = ChangeCases()[0];
        Write(Prepare(change, dir), WithJournal(dir.File("j.undo")));
        fixtures::WriteFile(dir.File("other.img"), Counting(300000));
        tamper.Apply(dir);
        std::map<std::string, TBytes> files;
        for (const std::string& name : testing::FilesIn(dir.Path()))
            if (FileExists(dir.File(name))) files[name] = fixtures::ReadFile(dir.File(name));
        const std::string refusal = UndoRefusal(dir.File("j.undo"));
        EXPECT_NE(refusal.find(tamper.Message), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("nothing was undone"), std::string::npos) << refusal;
        for (const auto& [name, bytes] : files) EXPECT_EQ(fixtures::ReadFile(dir.File(name)), bytes) << name;
    }
}

// Changes undone from the last back give the first file back, though each
// whole rewrite, and each undo of one, leaves the file a new inode; so is a
// copy that holds exactly what its write left.
TEST(Journal, ChangesAreUndoneFromTheLastBack)
{
    TTempDir dir;
    const std::string path = dir.File("t.txd");
    const TBytes first = Counting(9000);
    fixtures::WriteFile(path, first);
    const auto whole = [&path](std::size_t size, int step) {
        TFileWrite write;
        write.Path = path;
        write.WholeContent = [size, step](TNewFile& out) {
            const TBytes content = Counting(size, step);
            out.Write(content.data(), content.size());
        };
        return write;
    };
    const std::vector<TFileWrite> changes = {
        {path, {{100, TBytes(50, 0x22)}}, kKeepSize, {}},
        whole(12000, 5),
        {path, {{0, TBytes(8, 0x33)}}, 11000, {}},
        whole(4000, 11),
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
        Write({changes[i]}, WithJournal(dir.File("j" + std::to_string(i))));
    const TBytes last = fixtures::ReadFile(path);
    ::rename(path.c_str(), dir.File("moved.txd").c_str());
    fixtures::WriteFile(path, last);
    for (std::size_t i = changes.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(UndoJournal(dir.File("j" + std::to_string(i))).NothingToRestore());
    }
    EXPECT_EQ(fixtures::ReadFile(path), first);
}

// A file made new: its undo removes it while it holds what was written,
// finds nothing to do once it is gone, and refuses when it was changed.
// A name that is taken is refused, leaving no journal and no new file.
TEST(Journal, ANewFileIsRemovedByItsUndoOnlyWhileItHoldsWhatWasWritten)
{
    TTempDir dir;
    const std::string path = dir.File("new.txd");
    const TBytes content = Counting(5000);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed since" : "as written");
        std::filesystem::remove(dir.File("j.undo"));
        WriteNewFile(path, content, WithJournal(dir.File("j.undo")));
        EXPECT_EQ(fixtures::ReadFile(path), content);
        if (changed) {
            fixtures::WriteFile(path, Counting(5000, 3));
            EXPECT_NE(UndoRefusal(dir.File("j.undo")).find("has changed since"), std::string::npos);
            EXPECT_EQ(fixtures::ReadFile(path), Counting(5000, 3));
            std::filesystem::remove(path);
            continue;
        }
        const TUndoResult undone = UndoJournal(dir.File("j.undo"));
        ASSERT_EQ(undone.Files.size(), 1u);
        EXPECT_TRUE(undone.Files[0].Removed);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(UndoJournal(dir.File("j.undo")).NothingToRestore());
    }
    fixtures::WriteFile(path, content);
    std::filesystem::remove(dir.File("j.undo"));
    EXPECT_THROW(WriteNewFile(path, Counting(10), WithJournal(dir.File("j.undo"))), TUserError);
    EXPECT_EQ(fixtures::ReadFile(path), content);
    EXPECT_EQ(testing::FilesIn(dir.Path()), (std::set<std::string>{"new.txd"}));
}

TEST(Journal, OnlyWholeJournalsOfThisAccountAreTrusted)
{
    TTempDir dir;
    const TChangeCase change = ChangeCases()[0];
    Write(Prepare(change, dir), WithJournal(dir.File("j.undo")));
    const TBytes written = fixtures::ReadFile(dir.File("t.img"));
    const TBytes journal = fixtures::ReadFile(dir.File("j.undo"));

    // The key is the user's own, private, in the data folder.
    struct stat key {};
    ASSERT_EQ(::stat(JournalKeyPath().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    // Forged: the journal names another file, as anyone could once write.
    fixtures::WriteFile(dir.File("o.img"), written);
    TBytes forged = journal;
    const std::string target = dir.File("t.img"), other = dir.File("o.img");
    const auto at = std::search(forged.begin(), forged.end(), target.begin(), target.end());
    ASSERT_NE(at, forged.end());
    std::copy(other.begin(), other.end(), at);  // the same length
    fixtures::WriteFile(dir.File("forged.undo"), forged);
    EXPECT_NE(UndoRefusal(dir.File("forged.undo")).find("made by someone else"), std::string::npos);

    // Cut short: its run was stopped while writing it, before any write.
    fixtures::WriteFile(dir.File("cut.undo"), TBytes(journal.begin(), journal.begin() + 65536));
    EXPECT_NE(UndoRefusal(dir.File("cut.undo")).find("before it changed any file"), std::string::npos);

    // Another account's or machine's key.
    const TTempDir elsewhere;
    const std::string home = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", elsewhere.Path().c_str(), 1);
    EXPECT_NE(UndoRefusal(dir.File("j.undo")).find("on another machine or account"), std::string::npos);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);

    // A FIFO named as the journal is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.File("fifo.undo").c_str(), 0600), 0);
    EXPECT_THROW(UndoJournal(dir.File("fifo.undo")), TPelmoraError);

    EXPECT_EQ(fixtures::ReadFile(dir.File("t.img")), written);
    EXPECT_EQ(fixtures::ReadFile(dir.File("o.img")), written);

    // A journal name that exists is refused before anything is written,
    // saying what to do.
    try {
        Write(Prepare(change, dir), WithJournal(dir.File("j.undo")));
        ADD_FAILURE() << "an existing journal was overwritten";
    } catch (const TUserError& e) {
        EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
    }
    ExpectAsBefore(change, dir);
}

// The bytes of a journal whose header claims `total` bytes and one whole
// file of `oldSize` bytes, the file itself made that long without data.
void WriteSparseJournal(const std::string& path, std::uint64_t total, std::int64_t oldSize, std::int64_t length)
{
    const std::string name = "/tmp/x";
    TBytes head(20 + 4 + name.size() + 1 + 16 + 16 + 64);
    std::memcpy(head.data(), "PELMUND2", 8);
    for (int i = 0; i < 8; ++i) head[8 + std::size_t(i)] = std::uint8_t(total >> (8 * i));
    head[16] = 1;  // one file
    head[20] = std::uint8_t(name.size());
    std::copy(name.begin(), name.end(), head.begin() + 24);
    head[24 + name.size()] = 1;  // whole
    for (int i = 0; i < 8; ++i) head[24 + name.size() + 17 + std::size_t(i)] = std::uint8_t(std::uint64_t(oldSize) >> (8 * i));
    fixtures::WriteFile(path, head);
    ASSERT_EQ(::truncate(path.c_str(), length), 0);
}

// A huge journal costs a bounded amount of memory, however it lies about
// itself: undo runs with at most 48 MiB beyond what the process has.
TEST(Journal, AHugeJournalIsReadAsAStream)
{
    TTempDir dir;
    JournalKey(/*create=*/true);  // so that the last case is read to its end
    const std::int64_t big = INT64_C(1900) << 20, whole = INT64_C(96) << 20;
    const std::int64_t record = 4 + 6 + 1 + 32 + 64;
    struct TCase {
        const char* Name;
        std::uint64_t Total;
        std::int64_t OldSize, Length;
    } cases[] = {
        {"longer than it says", 4096, 100, big},
        {"as long as it says, its records not", std::uint64_t(big), 100, big},
        {"whole and consistent, with a wrong tag", std::uint64_t(20 + record + whole + 32), whole, 20 + record + whole + 32},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string journal = dir.File("huge.undo");
        ::unlink(journal.c_str());
        WriteSparseJournal(journal, c.Total, c.OldSize, c.Length);
        const int status = testing::RunWithMemoryBound(std::size_t(48) << 20, [&] {
            try {
                UndoJournal(journal);
            } catch (const TUserError&) {
                return 0;  // refused, as it should be
            }
            return 1;
        });
        EXPECT_EQ(status, 0);
    }
}

// Killed at every point a crash can come (while the journal is written,
// once it is flushed, between and inside the writes, after a file grows,
// shrinks or is renamed), each kind of change leaves every file either as
// it was or as undo puts it back byte for byte.
TEST(Journal, KilledWritesAreRecoverable)
{
    for (const TChangeCase& change : ChangeCases()) {
        SCOPED_TRACE(change.Name);
        bool finished = false;
        for (int stopAt = 0; !finished; ++stopAt) {
            SCOPED_TRACE("killed at step " + std::to_string(stopAt));
            TTempDir dir;
            const std::vector<TFileWrite> writes = Prepare(change, dir);
            const std::string journal = dir.File("j.undo");
            const pid_t child = ::fork();
            if (child == 0) {
                int step = 0;
                TWriteOptions options = WithJournal(journal);
                options.Step = [&](const char*) {
                    if (step++ == stopAt) std::raise(SIGKILL);
                };
                try {
                    Write(writes, options);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            finished = WIFEXITED(status);
            ASSERT_TRUE(finished ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << status;
            if (!FileExists(journal)) {
                ExpectAsBefore(change, dir);
                continue;
            }
            const std::string refusal = UndoRefusal(journal);
            if (refusal.find("cut short") != std::string::npos) {
                ExpectAsBefore(change, dir);
                continue;
            }
            ASSERT_EQ(refusal, "(undo went through)");
            ExpectAsBefore(change, dir);
            EXPECT_TRUE(UndoJournal(journal).NothingToRestore());
        }
    }
}

} // namespace
} // namespace pelmora
