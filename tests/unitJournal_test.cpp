#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "replace/unitJournalKey.h"
#include "replace/unitStaging.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <span>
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

// An in-place change of the file `path`.
TFileWrite InPlace(const std::string& path, std::vector<TWriteRange> ranges, std::int64_t newSize = kKeepSize)
{
    TFileWrite write;
    write.Path = path;
    write.Ranges = std::move(ranges);
    write.NewSize = newSize;
    return write;
}

// A whole new content for the file `path`: `content`, written in two parts.
TFileWrite Whole(const std::string& path, const TBytes& content)
{
    TFileWrite write;
    write.Path = path;
    write.WholeSize = std::int64_t(content.size());
    write.WholeContent = [content](TNewFile& out) {
        out.Write(content.data(), content.size() / 2);
        out.Write(content.data() + content.size() / 2, content.size() - content.size() / 2);
    };
    return write;
}

// What a whole write's content function writes.
TBytes ContentOf(const TFileWrite& write)
{
    struct TBuffer final : TNewFile {
        TBytes Bytes;
        void Write(const void* bytes, std::size_t size) override
        {
            Bytes.insert(Bytes.end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
        }
    } buffer;
    write.WholeContent(buffer);
    return buffer.Bytes;
}

// The bytes `range` writes.
TBytes BytesOf(const TWriteRange& range)
{
    TBytes buffer;
    const std::uint8_t* bytes = range.Piece(0, std::size_t(range.Size()), buffer);
    return TBytes(bytes, bytes + range.Size());
}

// One kind of change over one or two files, and the content each file
// starts with.
struct TChangeCase {
    std::string Name;
    std::vector<std::pair<std::string, TBytes>> Before;  // file name, content
    std::vector<TFileWrite> Writes;                      // paths as file names
    // Its bytes taken from a staging file beside each file, as an import
    // stages them (Prepare).
    bool Staged = false;
};

std::vector<TChangeCase> ChangeCases()
{
    std::vector<TChangeCase> cases;
    // Ranges at the start, across a page boundary, over many 64 KiB parts,
    // and at the very end.
    cases.push_back({"in place",
                     {{"t.img", Counting(300000)}},
                     {InPlace("t.img", {{0, TBytes(10, 0xAA)}, {4090, TBytes(20, 0xBB)}, {70000, TBytes(150000, 0xCC)},
                                        {299990, TBytes(10, 0xDD)}})}});
    // An archive entry moved to the end of a grown .img, and its .dir entry.
    cases.push_back({"growth of two files",
                     {{"a.img", Counting(10000)}, {"a.dir", Counting(64, 3)}},
                     {InPlace("a.img", {{3000, TBytes(100, 0)}, {10240, TBytes(5000, 0xEE)}}, 16384),
                      InPlace("a.dir", {{32, TBytes(8, 0x11), /*Pointer=*/true}})}});
    cases.push_back({"shrink", {{"s.txd", Counting(9001)}}, {InPlace("s.txd", {{100, TBytes(50, 0x22)}}, 6000)}});
    cases.push_back({"whole file", {{"w.txd", Counting(7000)}}, {Whole("w.txd", Counting(5000, 13))}});
    // A version 1 archive compacted: the .img whole, its .dir in place.
    cases.push_back({"whole file and a pointer in another",
                     {{"c.img", Counting(20000)}, {"c.dir", Counting(64, 3)}},
                     {Whole("c.img", Counting(8192, 5)), InPlace("c.dir", {{0, TBytes(64, 0x44), /*Pointer=*/true}})}});
    for (std::size_t i = 0, inMemory = cases.size(); i < inMemory; ++i) {
        TChangeCase staged = cases[i];
        staged.Name += ", staged";
        staged.Staged = true;
        cases.push_back(std::move(staged));
    }
    return cases;
}

// `write` with its bytes moved into a staging file beside its file: a
// whole content whole, each range's bytes but its last quarter, which is
// then the zeros staged bytes end in up to their size.
void StageBytes(TFileWrite& write)
{
    const std::shared_ptr<TStagingFile> staging = TStagingFile::Beside(write.Path);
    if (write.WholeContent) {
        const TStagedBytes content = staging->Append(ContentOf(write));
        write.WholeContent = [content](TNewFile& out) { WriteStagedBytes(content, out); };
    }
    for (TWriteRange& range : write.Ranges) {
        const std::size_t size = range.Bytes.size();
        range.Staged = staging->Append(std::span(range.Bytes).first(size - size / 4));
        range.Staged.Size = std::int64_t(size);
        range.Bytes.clear();
    }
}

// The case's files written into `dir`; its writes with their full paths.
std::vector<TFileWrite> Prepare(const TChangeCase& change, const TTempDir& dir)
{
    for (const auto& [name, content] : change.Before) fixtures::WriteFile(dir.File(name), content);
    std::vector<TFileWrite> writes = change.Writes;
    for (TFileWrite& write : writes) {
        write.Path = dir.File(write.Path);
        if (change.Staged) StageBytes(write);
    }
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
            EXPECT_EQ(first, ContentOf(writes[0]));
        } else {
            const TWriteRange& last = writes[0].Ranges.back();
            EXPECT_EQ(TBytes(first.begin() + last.Offset, first.begin() + last.Offset + last.Size()), BytesOf(last));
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

// Changes undone from the last back give the first file back: each whole
// rewrite keeps the old file itself, and its undo puts that back, so the
// in-place changes before it find the very file they wrote into.
TEST(Journal, ChangesAreUndoneFromTheLastBack)
{
    TTempDir dir;
    const std::string path = dir.File("t.txd");
    const TBytes first = Counting(9000);
    fixtures::WriteFile(path, first);
    const std::vector<TFileWrite> changes = {
        InPlace(path, {{100, TBytes(50, 0x22)}}),
        Whole(path, Counting(12000, 5)),
        InPlace(path, {{0, TBytes(8, 0x33)}}, 11000),
        Whole(path, Counting(4000, 11)),
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
        Write({changes[i]}, WithJournal(dir.File(std::to_string(i) + ".undo")));
    for (std::size_t i = changes.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(UndoJournal(dir.File(std::to_string(i) + ".undo")).NothingToRestore());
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

// The case's files by name, as they are in `dir`.
std::map<std::string, TBytes> FilesOf(const TChangeCase& change, const TTempDir& dir)
{
    std::map<std::string, TBytes> files;
    for (const auto& [name, content] : change.Before) files[name] = fixtures::ReadFile(dir.File(name));
    return files;
}

// Killed at every point a crash can come (while the journal is written,
// once it is flushed, between and inside the writes, after a file grows,
// shrinks, is kept or renamed, at the commit), with and without an undo
// journal, each kind of change leaves its files, once the next open has
// rolled back what it finds, either as they were or as the finished write
// leaves them, byte for byte, and no leftover beside them. A committed
// write's undo journal still gives the old files back.
TEST(Journal, AKilledWriteIsRolledBackByTheNextOpen)
{
    for (const TChangeCase& change : ChangeCases()) {
        for (const bool keepUndo : {false, true}) {
            SCOPED_TRACE(change.Name + (keepUndo ? ", with an undo journal" : ""));
            std::map<std::string, TBytes> before, finished;
            {
                TTempDir dir;
                Write(Prepare(change, dir), {});
                before = [&] { std::map<std::string, TBytes> b; for (const auto& [n, c] : change.Before) b[n] = c; return b; }();
                finished = FilesOf(change, dir);
            }
            bool done = false;
            for (int stopAt = 0; !done; ++stopAt) {
                SCOPED_TRACE("killed at step " + std::to_string(stopAt));
                TTempDir dir;
                const std::vector<TFileWrite> writes = Prepare(change, dir);
                const std::string journal = dir.File("j.undo");
                done = testing::RunKilledAt(stopAt, [&](const std::function<void(const char*)>& step) {
                    TWriteOptions options = keepUndo ? WithJournal(journal) : TWriteOptions{};
                    options.Step = step;
                    Write(writes, options);
                });
                for (const auto& [name, content] : change.Before) RecoverUnfinishedWrite(dir.File(name));
                const std::map<std::string, TBytes> now = FilesOf(change, dir);
                ASSERT_TRUE(now == before || now == finished);
                std::set<std::string> expected;
                for (const auto& [name, content] : change.Before) expected.insert(name);
                for (const std::string& name : testing::FilesIn(dir.Path()))
                    if (name.starts_with("j.undo")) expected.insert(name);
                EXPECT_EQ(testing::FilesIn(dir.Path()), expected);
                if (now == finished && keepUndo) {
                    ASSERT_TRUE(FileExists(journal));
                    UndoJournal(journal);
                    EXPECT_EQ(FilesOf(change, dir), before);
                }
            }
        }
    }
}

// An undo killed at any point is finished by the next open.
TEST(Journal, AKilledUndoIsFinishedByTheNextOpen)
{
    for (const TChangeCase& change : ChangeCases()) {
        SCOPED_TRACE(change.Name);
        bool done = false;
        for (int stopAt = 0; !done; ++stopAt) {
            SCOPED_TRACE("killed at step " + std::to_string(stopAt));
            TTempDir dir;
            Write(Prepare(change, dir), WithJournal(dir.File("j.undo")));
            done = testing::RunKilledAt(stopAt, [&](const std::function<void(const char*)>& step) {
                TUndoOptions options;
                options.Step = step;
                UndoJournal(dir.File("j.undo"), options);
            });
            for (const auto& [name, content] : change.Before) RecoverUnfinishedWrite(dir.File(name));
            ExpectAsBefore(change, dir);
        }
    }
}

// A fault after the first byte (a full disk, an I/O error: anything
// thrown) rolls the write back before it returns, at whatever step it
// comes, leaves nothing beside the files and says nothing was changed.
TEST(Journal, AFailingWriteRollsItselfBack)
{
    for (const TChangeCase& change : ChangeCases()) {
        SCOPED_TRACE(change.Name);
        bool done = false;
        for (int failAt = 0; !done; ++failAt) {
            SCOPED_TRACE("failed at step " + std::to_string(failAt));
            TTempDir dir;
            const std::vector<TFileWrite> writes = Prepare(change, dir);
            TWriteOptions options;
            int step = 0;
            bool pastJournal = false;
            options.Step = [&](const char* name) {
                // After the commit the write is final: nothing is left to fail.
                if (std::string_view(name) == "commit") return;
                if (step++ == failAt) throw TPelmoraError(writes[0].Path, "cannot write: No space left on device");
                pastJournal = pastJournal || std::string_view(name) == "journal";
            };
            try {
                Write(writes, options);
                done = true;
                continue;
            } catch (const TPelmoraError& e) {
                if (pastJournal) {
                    EXPECT_NE(std::string(e.what()).find("nothing was changed"), std::string::npos) << e.what();
                }
            }
            ExpectAsBefore(change, dir);
            std::set<std::string> names;
            for (const auto& [name, content] : change.Before) names.insert(name);
            EXPECT_EQ(testing::FilesIn(dir.Path()), names);
        }
    }
}

// The system's own refusal part way through a range (a file size limit,
// which stops the rollback's writes too): the message says the rollback
// failed and what to run; once the cause is gone, the next open rolls the
// write back, a piece half written included.
TEST(Journal, AWriteWhoseRollbackFailsTooIsRolledBackByTheNextOpen)
{
    TTempDir dir;
    const TBytes before = Counting(300000);
    fixtures::WriteFile(dir.File("t.img"), before);
    const std::vector<TFileWrite> writes = {InPlace(dir.File("t.img"), {{200000, TBytes(90000, 0xCC)}})};
    std::string message;
    {
        // Past the journal's size, inside the range.
        const testing::TFileSizeLimit limit(250010);
        ASSERT_TRUE(limit.Applied());
        try {
            Write(writes, {});
        } catch (const TPelmoraError& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find("rolling the write back failed too"), std::string::npos) << message;
    EXPECT_NE(message.find("run pelmora-cli undo '" + dir.File(".t.img.pelmora-journal") + "'"), std::string::npos)
        << message;
    const std::vector<std::string> said = RecoverUnfinishedWrite(dir.File("t.img"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("was rolled back"), std::string::npos) << said[0];
    EXPECT_EQ(fixtures::ReadFile(dir.File("t.img")), before);
    EXPECT_EQ(testing::FilesIn(dir.Path()), (std::set<std::string>{"t.img"}));
    EXPECT_TRUE(RecoverUnfinishedWrite(dir.File("t.img")).empty());  // said once
}

// Refused before the first byte, with nothing left behind: too little
// space (with the figures), a file nobody may write, a file that is no
// longer what the plan read, a whole rewrite of a file of two names.
TEST(Journal, RefusalsBeforeTheFirstByteLeaveNothing)
{
    struct TCase {
        const char* Name;
        std::function<void(const TTempDir&, TFileWrite&, TWriteOptions&)> Set;
        const char* Message;
    };
    const TCase cases[] = {
        {"too little space for the growth",
         [](const TTempDir&, TFileWrite&, TWriteOptions& o) { o.FreeSpace = [](const std::string&) { return 5000; }; },
         "bytes on this file system (10000 for the files"},
        {"mode 0444",
         [](const TTempDir& d, TFileWrite&, TWriteOptions&) { ::chmod(d.File("t.img").c_str(), 0444); },
         "is read-only"},
        {"changed since the plan read it",
         [](const TTempDir& d, TFileWrite& w, TWriteOptions&) {
             w.Expected.push_back(ExpectContent(d.File("t.img"), 0, 16));
             auto bytes = fixtures::ReadFile(d.File("t.img"));
             bytes[3] ^= 1;
             fixtures::WriteFile(d.File("t.img"), bytes);
         },
         "has changed since it was read"},
    };
    for (const TCase& c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (whole ? ", whole" : ", in place"));
            TTempDir dir;
            fixtures::WriteFile(dir.File("t.img"), Counting(10000));
            TFileWrite write = whole ? Whole(dir.File("t.img"), Counting(10000, 3))
                                     : InPlace(dir.File("t.img"), {{9000, TBytes(11000, 1)}});
            TWriteOptions options;
            c.Set(dir, write, options);
            const TBytes before = fixtures::ReadFile(dir.File("t.img"));
            try {
                Write({write}, options);
                ADD_FAILURE() << "written";
            } catch (const TUserError& e) {
                EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
            }
            EXPECT_EQ(fixtures::ReadFile(dir.File("t.img")), before);
            EXPECT_EQ(testing::FilesIn(dir.Path()), (std::set<std::string>{"t.img"}));
        }
    }
    TTempDir dir;
    fixtures::WriteFile(dir.File("t.img"), Counting(100));
    ASSERT_EQ(::link(dir.File("t.img").c_str(), dir.File("other.img").c_str()), 0);
    EXPECT_THROW(Write({Whole(dir.File("t.img"), Counting(50))}, {}), TUserError);
    EXPECT_EQ(fixtures::ReadFile(dir.File("other.img")), Counting(100));
}

// A pointer (a directory entry giving data's new place) reaches the file
// only once the data it points to is there, even lower in the same file.
TEST(Journal, PointersAreWrittenAfterTheirData)
{
    TTempDir dir;
    const std::string path = dir.File("v.img");
    fixtures::WriteFile(path, Counting(4096));
    const TBytes data(70000, 0xEE), pointer(8, 0x55);
    TWriteOptions options;
    int seen = 0;
    options.Step = [&](const char*) {
        const TBytes now = fixtures::ReadFile(path);
        if (!std::equal(pointer.begin(), pointer.end(), now.begin() + 40)) return;
        ++seen;
        ASSERT_GE(now.size(), 4096u + data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), now.begin() + 4096));
    };
    Write({InPlace(path, {{40, pointer, /*Pointer=*/true}, {4096, data}})}, options);
    EXPECT_GT(seen, 0);
}

// Undo writes only into the file its journal was made for: not into a
// copy or another file put in its place (in place), not into a file of two
// names it would replace whole, not through a symbolically linked folder.
TEST(Journal, UndoRefusesAnotherFileInThePlaceOfItsOwn)
{
    struct TCase {
        const char* Name;
        bool Whole;
        std::function<void(const TTempDir&)> Tamper;
        const char* Message;
    };
    const TCase cases[] = {
        {"a copy in the written state", false,
         [](const TTempDir& d) {
             const TBytes written = fixtures::ReadFile(d.File("f/t.txd"));
             ::rename(d.File("f/t.txd").c_str(), d.File("moved.txd").c_str());
             fixtures::WriteFile(d.File("f/t.txd"), written);
         },
         "is not the file the journal was made for"},
        {"a second name", true,
         [](const TTempDir& d) { ::link(d.File("f/t.txd").c_str(), d.File("second.txd").c_str()); },
         "names (hard links)"},
        {"a symbolically linked folder holding a copy", false,
         [](const TTempDir& d) {
             std::filesystem::copy(d.File("f"), d.File("copy"), std::filesystem::copy_options::recursive);
             std::filesystem::rename(d.File("f"), d.File("real"));
             std::filesystem::create_directory_symlink(d.File("copy"), d.File("f"));
         },
         "symbolically linked folder"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        std::filesystem::create_directory(dir.File("f"));
        const std::string path = dir.File("f/t.txd");
        fixtures::WriteFile(path, Counting(9000));
        Write({c.Whole ? Whole(path, Counting(5000, 3)) : InPlace(path, {{100, TBytes(50, 0x22)}})},
              WithJournal(dir.File("j.undo")));
        c.Tamper(dir);
        const std::map<std::string, TBytes> files = [&] {
            std::map<std::string, TBytes> all;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
                if (entry.is_regular_file()) all[entry.path().string()] = fixtures::ReadFile(entry.path().string());
            return all;
        }();
        const std::string refusal = UndoRefusal(dir.File("j.undo"));
        EXPECT_NE(refusal.find(c.Message), std::string::npos) << refusal;
        for (const auto& [name, bytes] : files) EXPECT_EQ(fixtures::ReadFile(name), bytes) << name;
    }
}

} // namespace
} // namespace pelmora
