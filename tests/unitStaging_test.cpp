#include "replace/unitStaging.h"

#include "containers/unitError.h"
#include "replace/unitJournal.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <numeric>

#include <sys/resource.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

TBytes ReadBack(const TStagedBytes& staged)
{
    TBytes bytes(std::size_t(staged.Size), 0xFF);
    staged.Read(0, bytes.data(), bytes.size());
    return bytes;
}

// Nameless or under a name unlinked at once, a staging file shows nothing
// in its folder, and gives back each region as appended, the zeros after
// what is stored included, also read part way; the bytes of a region
// without a file cannot be read.
TEST(TStagingFile, GivesBackWhatWasAppendedAndShowsNothing)
{
    using TMake = std::shared_ptr<TStagingFile> (*)(const std::string&);
    for (const auto& [name, make] : {std::pair<const char*, TMake>{"nameless", &TStagingFile::Beside},
                                     std::pair<const char*, TMake>{"named", &TStagingFile::Named}}) {
        SCOPED_TRACE(name);
        TTempDir dir;
        const std::string target = dir.File("a.img");
        fixtures::WriteFile(target, {1, 2, 3});
        const std::shared_ptr<TStagingFile> staging = make(target);
        TBytes first(100000), second(7, 9);
        std::iota(first.begin(), first.end(), std::uint8_t(0));
        const TStagedBytes a = staging->Append(first);
        TStagedBytes b = staging->Append(second);
        EXPECT_EQ(staging->Size(), 100007);
        EXPECT_EQ(testing::FilesIn(dir.Path()), std::set<std::string>{"a.img"});
        EXPECT_EQ(ReadBack(a), first);
        b.Size = 10;
        EXPECT_EQ(ReadBack(b), (TBytes{9, 9, 9, 9, 9, 9, 9, 0, 0, 0}));
        std::uint8_t middle[3] = {};
        b.Read(5, middle, 3);
        EXPECT_EQ(TBytes(middle, middle + 3), (TBytes{9, 9, 0}));
        TStagedBytes sizeOnly = a;
        sizeOnly.Source = nullptr;
        EXPECT_THROW(ReadBack(sizeOnly), std::logic_error);
    }
}

// A file system that cannot take the staged bytes (here a file size limit,
// as a full disk) is a refusal saying that nothing was written.
TEST(TStagingFile, BytesThatDoNotFitAreARefusalThatWroteNothing)
{
    TTempDir dir;
    const std::string target = dir.File("a.img");
    fixtures::WriteFile(target, {1, 2, 3});
    const std::shared_ptr<TStagingFile> staging = TStagingFile::Beside(target);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        staging->Append(TBytes(10000, 7));
        ADD_FAILURE() << "staged";
    } catch (const TUserError& e) {
        EXPECT_NE(std::string(e.what()).find("Nothing was written"), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(fixtures::ReadFile(target) == (TBytes{1, 2, 3}));
}

// A staged name left by a run killed between making it and unlinking it
// is removed by the next open.
TEST(TStagingFile, AStagedNameLeftBehindGoesWithTheNextOpen)
{
    TTempDir dir;
    const std::string target = dir.File("a.txd");
    fixtures::WriteFile(target, {1, 2, 3});
    const std::string left = StagedNamePrefix(target) + "abc123";
    fixtures::WriteFile(left, {4, 5});
    RecoverUnfinishedWrite(target);
    EXPECT_EQ(testing::FilesIn(dir.Path()), std::set<std::string>{"a.txd"});
}

} // namespace
} // namespace pelmora
