#include "containers/unitFile.h"

#include "containers/unitError.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

// A reader with a read-ahead window gives the bytes a plain reader gives,
// wherever a read falls against the window (inside, across its edge, at
// the file's end, larger than the window's small reads), and the same
// refusals; a file cut short after opening is a read fault, not bytes
// from a stale window.
TEST(FileReader, AReadAheadWindowGivesTheSameBytesAndFaults)
{
    testing::TTempDir dir;
    const std::string path = dir.File("f.bin");
    TBytes bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    fixtures::WriteFile(path, bytes);

    const TFileReader plain(path);
    const TFileReader windowed(path, TReadAhead::Window);
    const struct {
        std::int64_t Pos;
        std::size_t Count;
    } reads[] = {{0, 16}, {24, 4}, {16380, 8}, {16384, 128}, {40000, 4096}, {5, 20000}, {99996, 4}, {99999, 1}, {3, 4}};
    for (const auto& r : reads) {
        SCOPED_TRACE(std::to_string(r.Count) + " bytes at " + std::to_string(r.Pos));
        const TBytes expected(bytes.begin() + r.Pos, bytes.begin() + r.Pos + std::int64_t(r.Count));
        EXPECT_EQ(windowed.BytesAt(r.Pos, r.Count, "x"), expected);
        EXPECT_EQ(plain.BytesAt(r.Pos, r.Count, "x"), expected);
    }
    EXPECT_THROW(windowed.BytesAt(99998, 4, "x"), TPelmoraError);
    EXPECT_THROW(windowed.BytesAt(-1, 4, "x"), TPelmoraError);

    const TFileReader cut(path, TReadAhead::Window);
    std::filesystem::resize_file(path, 50000);
    EXPECT_EQ(cut.BytesAt(10, 4, "x"), TBytes(bytes.begin() + 10, bytes.begin() + 14));
    EXPECT_THROW(cut.BytesAt(60000, 4, "x"), TPelmoraError);
}

// The stamp tells a write apart even when the length stays: times set
// back, a file of the same bytes and times renamed over it. Looking again
// at an untouched file, by path or from lstat(), tells no change; a folder
// is there but is not a regular file.
TEST(FileStampOf, ChangesWithEachWriteAndOnlyThen)
{
    namespace fs = std::filesystem;
    testing::TTempDir dir;
    const std::string path = dir.File("f.bin");
    EXPECT_FALSE(FileStampOf(path).Exists);
    fixtures::WriteFile(path, TBytes(10, 1));
    const TFileStamp first = FileStampOf(path);
    EXPECT_TRUE(first.Exists && first.Regular);
    EXPECT_EQ(first.Size, 10);
    EXPECT_EQ(FileStampOf(path), first);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(FileStampOf(info), first);

    const auto earlier = fs::last_write_time(path) - std::chrono::seconds(5);
    fs::last_write_time(path, earlier);
    const TFileStamp touched = FileStampOf(path);
    EXPECT_NE(touched.Modified, first.Modified);
    EXPECT_NE(touched, first);

    fixtures::WriteFile(dir.File("new.bin"), TBytes(10, 1));
    fs::last_write_time(dir.File("new.bin"), earlier);
    fs::rename(dir.File("new.bin"), path);
    const TFileStamp renamed = FileStampOf(path);
    EXPECT_EQ(renamed.Modified, touched.Modified);
    EXPECT_NE(renamed.Inode, touched.Inode);

    const TFileStamp folder = FileStampOf(dir.File(""));
    EXPECT_TRUE(folder.Exists);
    EXPECT_FALSE(folder.Regular);
    EXPECT_FALSE(FileExists(dir.File("")));
}

} // namespace
} // namespace pelmora
