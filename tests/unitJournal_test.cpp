#include "replace/unitJournal.h"

#include "containers/unitError.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/wait.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

TBytes Counting(std::size_t size)
{
    TBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7);
    return bytes;
}

// Ranges across a page boundary, at the start and at the end of a file.
std::vector<TWriteRange> SomeRanges()
{
    return {{0, TBytes(10, 0xAA)}, {4090, TBytes(20, 0xBB)}, {9990, TBytes(10, 0xCC)}};
}

TEST(Journal, UndoPutsBackEveryByteAndRefusesAChangedFile)
{
    TTempDir dir;
    const std::string target = dir.File("t.img"), journal = dir.File("t.undo");
    const TBytes before = Counting(10000);
    fixtures::WriteFile(target, before);
    WriteRangesJournalled(TWriteLock({target}), target, SomeRanges(), journal);
    TBytes written = fixtures::ReadFile(target);
    EXPECT_EQ(written[4095], 0xBB);
    EXPECT_EQ(written[20], before[20]);

    // Someone changed a written byte since: refused, nothing changes.
    TBytes changed = written;
    changed[4100] ^= 1;
    fixtures::WriteFile(target, changed);
    EXPECT_THROW(UndoJournal(journal), TUserError);
    EXPECT_EQ(fixtures::ReadFile(target), changed);

    fixtures::WriteFile(target, written);
    const TUndoResult result = UndoJournal(journal);
    EXPECT_EQ(fixtures::ReadFile(target), before);
    EXPECT_EQ(result.Ranges, 3);
    EXPECT_EQ(result.AlreadyOld, 0);
    EXPECT_EQ(UndoJournal(journal).AlreadyOld, 3);  // a second undo finds the old bytes and keeps them
    EXPECT_EQ(fixtures::ReadFile(target), before);
}

TEST(Journal, HalfDoneWritesAreUndoneAndBadJournalsRefused)
{
    TTempDir dir;
    const std::string target = dir.File("t.img"), journal = dir.File("t.undo");
    const TBytes before = Counting(10000);
    fixtures::WriteFile(target, before);
    WriteRangesJournalled(TWriteLock({target}), target, SomeRanges(), journal);
    // A write that stopped in the middle of the range across the page
    // boundary: its first page's part is new, the second's still old.
    TBytes half = before;
    std::fill(half.begin(), half.begin() + 10, 0xAA);
    std::fill(half.begin() + 4090, half.begin() + 4096, 0xBB);
    fixtures::WriteFile(target, half);
    EXPECT_EQ(UndoJournal(journal).AlreadyOld, 1);
    EXPECT_EQ(fixtures::ReadFile(target), before);

    // A journal cut short (the process died while writing it) or of another
    // size of target is refused; an existing journal is never overwritten.
    TBytes cut = fixtures::ReadFile(journal);
    cut.resize(cut.size() - 3);
    fixtures::WriteFile(dir.File("cut.undo"), cut);
    EXPECT_THROW(UndoJournal(dir.File("cut.undo")), TUserError);
    fixtures::WriteFile(target, Counting(10001));
    EXPECT_THROW(UndoJournal(journal), TUserError);
    fixtures::WriteFile(target, before);
    EXPECT_THROW(WriteRangesJournalled(TWriteLock({target}), target, SomeRanges(), journal), TPelmoraError);
    EXPECT_EQ(fixtures::ReadFile(target), before);
}

// The real program, killed after the journal and after the second of three
// ranges, leaves a file that undo puts back byte for byte.
TEST(Journal, KilledWritesAreRecoverable)
{
    TTempDir dir;
    fixtures::TFixtureDictionary dict;
    for (const char* name : {"a", "b", "c"}) dict.Textures.push_back(fixtures::MakeDxtTexture(name, 4, 4, 1, {TBytes(8, 0x55)}));
    const std::string txd = dir.File("k.txd");
    const TBytes before = fixtures::WriteDictionary(dict);
    for (const char* stop : {"journal", "range-1"}) {
        SCOPED_TRACE(stop);
        fixtures::WriteFile(txd, before);
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            QImage picture(4, 4, QImage::Format_RGB888);
            picture.fill(qRgb(200, 10, 10));
            picture.save(QString::fromStdString(dir.File(name)));
        }
        const std::string journal = dir.File(std::string(stop) + ".undo");
        const std::string command = "PELMORA_TEST_STOP=" + std::string(stop) + " " + PELMORA_CLI + " import " + txd +
                                    " --from " + dir.Path() + " --undo " + journal + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
        if (std::string(stop) == "range-1") {
            EXPECT_NE(fixtures::ReadFile(txd), before);
        }
        const testing::TCliRun undo = testing::RunCliCaptured({"undo", journal});
        EXPECT_EQ(undo.Status, kExitOk) << undo.Err;
        EXPECT_EQ(fixtures::ReadFile(txd), before);
    }
}

} // namespace
} // namespace pelmora
