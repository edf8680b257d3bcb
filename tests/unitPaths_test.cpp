/*
 * Checks the path helpers against a table in which only '/' separates folders. A dot in a folder
 * name does not count as an extension, "dir/" has an empty name, and a backslash path is treated
 * as one name. The last two lines check that LowerAscii leaves byte 0xC9 alone and that
 * Latin1ToUtf8 turns one Latin-1 byte into two UTF-8 bytes.
 */
#include "containers/unitPaths.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Paths, FollowTheSlashSeparator)
{
    struct {
        const char* Path;
        const char* Name;
        const char* Ext;
        const char* DirPath;
    } const cases[] = {
        {"/a/b/cars.img", "cars.img", ".img", "/a/b/cars.dir"},
        {"/a/b.c/cars", "cars", "", "/a/b.c/cars.dir"},
        {"x.IMG", "x.IMG", ".IMG", "x.dir"},
        {"archive.tar.img", "archive.tar.img", ".img", "archive.tar.dir"},
        {"dir/", "", "", "dir/.dir"},
        {"C:\\games\\gta3.img", "C:\\games\\gta3.img", ".img", "C:\\games\\gta3.dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FileNamePart(c.Path), c.Name);
        EXPECT_EQ(ExtractExt(c.Path), c.Ext);
        EXPECT_EQ(ChangeExt(c.Path, ".dir"), c.DirPath);
    }
    EXPECT_EQ(LowerAscii("ROAD.TXD\xC9"), "road.txd\xC9");
    EXPECT_EQ(Latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
}

} // namespace
} // namespace pelmora
