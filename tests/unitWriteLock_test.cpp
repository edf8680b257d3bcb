/*
 * Checks that a write lock on a file turns away every other writer of it, even one that reaches it
 * through a symbolic link or through the companion file of a two-file archive, and that the
 * refusal is a user error naming the path as given. Special and missing files are refused
 * outright. The last test forks a child that holds the lock and signals through one pipe, waits on
 * another, and then runs the real program, which must exit with failure and leave no change.
 */
#include "replace/unitWriteLock.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "testSupport.h"
#include "unitFixtureWriter.h"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::TTempDir;

// The message a refused second writer gets: the file and who holds it.
void ExpectRefusedAsBusy(const std::function<void()>& write, const std::string& file)
{
    // Only TUserError is caught, so a refusal of any other exception type escapes and fails the
    // test.
    try {
        write();
        ADD_FAILURE() << "a second writer was let in";
    } catch (const TUserError& e) {
        EXPECT_NE(std::string(e.what()).find(file + ": another Pelmora is writing this file"), std::string::npos)
            << e.what();
    }
}

TEST(WriteLock, ASecondLockOnTheSameFileIsRefusedUntilTheFirstIsGone)
{
    TTempDir dir;
    const std::string img = dir.File("a.img"), dirFile = dir.File("a.dir");
    fixtures::WriteFile(img, TBytes(2048, 0));
    fixtures::WriteFile(dirFile, TBytes(32, 0));
    // A version-1 archive is two files; a link to it is the same file.
    ASSERT_EQ(TWriteLock::DocumentFiles(img), (std::vector<std::string>{img, dirFile}));
    ASSERT_EQ(::symlink(img.c_str(), dir.File("link.img").c_str()), 0);
    {
        const TWriteLock first(TWriteLock::DocumentFiles(img));
        EXPECT_NE(first.Find(dir.File("link.img")), nullptr);
        // The message names the path as passed, here the link, not the file it points to.
        ExpectRefusedAsBusy([&] { TWriteLock second({dir.File("link.img")}); }, dir.File("link.img"));
        ExpectRefusedAsBusy([&] { TWriteLock second({dirFile}); }, dirFile);
        // A reader opens and closes the file freely; the lock stays.
        { TFileReader reader(img); }
        ExpectRefusedAsBusy([&] { TWriteLock second({img}); }, img);
    }
    // The first lock was destroyed at the end of the block above, so both files can be locked
    // again.
    EXPECT_NO_THROW(TWriteLock({img, dirFile}));
}

TEST(WriteLock, SpecialFilesAreRefusedWithoutWaiting)
{
    TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // A FIFO, a directory and a missing path each throw TPelmoraError.
    EXPECT_THROW(TWriteLock({dir.File("fifo")}), TPelmoraError);
    EXPECT_THROW(TWriteLock({dir.Path()}), TPelmoraError);
    EXPECT_THROW(TWriteLock({dir.File("missing")}), TPelmoraError);
}

// The real program, as a second writer beside a lock another process
// holds: refused at once with exit 1, the file untouched, no journal.
TEST(WriteLock, TheProgramRefusesToWriteAFileAnotherHolds)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    fixture.Textures.push_back(fixtures::MakeDxtTexture("a", 4, 4, 1, {TBytes(8, 0x55)}));
    const std::string txd = dir.File("k.txd");
    const TBytes before = fixtures::WriteDictionary(fixture);
    fixtures::WriteFile(txd, before);
    QImage picture(4, 4, QImage::Format_RGB888);
    picture.fill(qRgb(200, 10, 10));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("a.bmp"))));

    // The child writes to ready once it holds the lock and waits for a byte on done before
    // exiting, so the commands below always run while the lock is held.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const TWriteLock lock({txd});
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(done[0], &byte, 1);  // holds the lock until told
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string cli = PELMORA_CLI;
    for (const std::string& command :
         {cli + " import " + txd + " --from " + dir.Path() + " --undo " + dir.File("i.undo"),
          cli + " replace " + txd + " --index 0 --color " + dir.File("a.bmp") + " --undo " + dir.File("r.undo")}) {
        SCOPED_TRACE(command);
        const std::string err = dir.File("err.txt");
        // std::system returns a wait status, which is decoded below; stderr goes to err.txt.
        const int status = std::system((command + " >/dev/null 2>" + err).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
        const TBytes message = fixtures::ReadFile(err);
        EXPECT_NE(std::string(message.begin(), message.end()).find("another Pelmora is writing this file"),
                  std::string::npos);
        // Each refused command leaves the dictionary byte for byte as it was.
        EXPECT_EQ(fixtures::ReadFile(txd), before);
    }
    EXPECT_FALSE(FileExists(dir.File("i.undo")));
    EXPECT_FALSE(FileExists(dir.File("r.undo")));
    (void)!::write(done[1], &byte, 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // Once the child has exited and its lock is gone, the same import succeeds and changes the
    // file, so the earlier refusals came from the lock.
    EXPECT_EQ(testing::RunCliCaptured({"import", txd, "--from", dir.Path()}).Status, kExitOk);
    EXPECT_NE(fixtures::ReadFile(txd), before);
}

} // namespace
} // namespace pelmora
