// The contact sheet: where thumbnails, captions and headings go for several
// sizes, column counts and groups, how thousands of textures are split into
// pages, and pelmora-cli sheet writing them.

#include "export/unitSheet.h"
#include "testSupport.h"
#include "unitBigFixtures.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <numeric>
#include <set>
#include <stdexcept>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::RunCliCaptured;
using testing::GreyDictionary;
using testing::TTempDir;

// 14 is the caption line height and 18 the heading height, as the exact-place test counts them.
constexpr TSheetMetrics Metrics(int size, int columns) { return {size, columns, 14, 18}; }

int TotalCells(const std::vector<TSheetPage>& pages)
{
    // The cells of every page added together, to check that no texture is lost or repeated across
    // pages.
    return std::accumulate(pages.begin(), pages.end(), 0,
                           [](int sum, const TSheetPage& page) { return sum + int(page.Cells.size()); });
}

// What must hold of every page whatever the sizes: cells in reading order,
// each thumbnail a Size square with its two caption lines right beneath and
// as wide, rows a row pitch apart, every rectangle inside the margins and
// none overlapping another; each heading across the page, just above a cell
// of its group on the same page.
void ExpectSoundPages(const std::vector<TSheetPage>& pages, const TSheetMetrics& m, int columns)
{
    // The gap between cells grows with the thumbnail size: 8 for 64 and 128 for 1024, as worked
    // out in the tests below.
    const int gap = SheetGap(m.Size);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const TSheetPage& page = pages[p];
        // The width depends on the columns actually used, which can be fewer than were asked for.
        EXPECT_EQ(page.Size.width(), SheetWidth(m.Size, columns));
        // What common viewers open, whichever side.
        EXPECT_LE(page.Size.height(), 16000);
        EXPECT_LE(page.Size.width(), 16000);
        // The area bound is checked separately from each side's bound, since two sides within
        // 16000 can still exceed it.
        EXPECT_LE(std::int64_t(page.Size.width()) * page.Size.height(), kMaxSheetPixels);
        const QRect inside(kSheetMargin, kSheetMargin, page.Size.width() - 2 * kSheetMargin,
                           page.Size.height() - 2 * kSheetMargin);
        std::vector<QRect> taken;
        for (const TSheetCell& cell : page.Cells) {
            EXPECT_EQ(cell.Thumbnail.size(), QSize(m.Size, m.Size));
            // The caption starts kCaptionGap below the thumbnail. QRect::bottom() is top + height
            // - 1, hence the + 1.
            EXPECT_EQ(cell.Caption, QRect(cell.Thumbnail.left(), cell.Thumbnail.bottom() + 1 + kCaptionGap, m.Size,
                                          2 * m.LineHeight));
            // Every thumbnail lies on the column grid, one size plus one gap apart.
            EXPECT_EQ((cell.Thumbnail.left() - kSheetMargin) % (m.Size + gap), 0);
            taken.push_back(cell.Thumbnail.united(cell.Caption));
        }
        for (std::size_t i = 1; i < page.Cells.size(); ++i) {
            const TSheetCell &before = page.Cells[i - 1], &cell = page.Cells[i];
            // Within a group, the next cell in a row lies exactly one gap to the right.
            // QRect::topRight's x is left + width - 1, hence 1 + gap. A new row starts back at the
            // margin, at least a gap below the last caption. Cells of different groups are not
            // compared.
            if (cell.Group == before.Group && cell.Index % columns != 0) {
                EXPECT_EQ(cell.Index, before.Index + 1);
                EXPECT_EQ(cell.Thumbnail.topLeft(), before.Thumbnail.topRight() + QPoint(1 + gap, 0));
            } else if (cell.Group == before.Group) {
                EXPECT_EQ(cell.Index, before.Index + 1);
                EXPECT_EQ(cell.Thumbnail.left(), kSheetMargin);
                EXPECT_GE(cell.Thumbnail.top(), before.Caption.bottom() + 1 + gap);
            }
        }
        for (const TSheetHeading& heading : page.Headings) {
            EXPECT_EQ(heading.Area.left(), kSheetMargin);
            EXPECT_EQ(heading.Area.width(), page.Size.width() - 2 * kSheetMargin);
            EXPECT_EQ(heading.Area.height(), m.HeadingHeight);
            // A heading must have a cell of its group on the same page. The first such cell lies
            // below the heading by at most one gap.
            const auto first = std::find_if(page.Cells.begin(), page.Cells.end(),
                                            [&](const TSheetCell& c) { return c.Group == heading.Group; });
            ASSERT_NE(first, page.Cells.end()) << "a heading alone";
            EXPECT_GT(first->Thumbnail.top(), heading.Area.bottom());
            EXPECT_LE(first->Thumbnail.top(), heading.Area.bottom() + gap);
            taken.push_back(heading.Area);
        }
        // Each rectangle is checked against all earlier ones, so no two thumbnails, captions or
        // headings share a pixel.
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_TRUE(inside.contains(taken[i])) << "rectangle " << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(taken[i].intersects(taken[j])) << i << " and " << j;
        }
    }
}

TEST(LayOutSheet, ThumbnailsCaptionsAndHeadingsGoWhereTheyShould)
{
    // ExpectedColumns is the lesser of Columns and the largest group's count: 20 of 8 gives 8, 3
    // of 8 gives 3, and 9 of 4 gives 4.
    struct TCase {
        const char* Name;
        int Size, Columns;
        std::vector<TSheetGroup> Groups;
        int ExpectedColumns;
    };
    const TCase cases[] = {
        {"a dictionary, 8 columns of 128", 128, 8, {{false, 20}}, 8},
        {"a dictionary fewer than the columns", 128, 8, {{false, 3}}, 3},
        {"one texture", 32, 64, {{false, 1}}, 1},
        {"one column", 64, 1, {{false, 5}}, 1},
        {"an archive, 3 columns of 64", 64, 3, {{true, 2}, {true, 5}, {true, 0}, {true, 3}}, 3},
        {"an archive, large thumbnails", 512, 4, {{true, 9}, {true, 1}}, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSheetMetrics metrics = Metrics(c.Size, c.Columns);
        const std::vector<TSheetPage> pages = LayOutSheet(c.Groups, metrics);
        // Each case is small enough to fit on one page.
        ASSERT_EQ(pages.size(), 1u);
        int textures = 0, headed = 0;
        for (const TSheetGroup& group : c.Groups) {
            textures += group.Count;
            headed += group.Headed && group.Count > 0;
        }
        EXPECT_EQ(TotalCells(pages), textures);
        // An empty group gets no heading and takes no room.
        EXPECT_EQ(int(pages[0].Headings.size()), headed); // an empty group takes no room
        ExpectSoundPages(pages, metrics, c.ExpectedColumns);
        // The page ends a margin below the last caption.
        EXPECT_EQ(pages[0].Size.height(), pages[0].Cells.back().Caption.bottom() + 1 + kSheetMargin);
    }
}

TEST(LayOutSheet, ExactPlacesOfTheFirstCells)
{
    // Size 64: gaps of 8; a row is 64 + 4 + 2 * 14 = 96 high.
    const std::vector<TSheetPage> pages = LayOutSheet({{true, 2}, {true, 4}}, Metrics(64, 3));
    // Width: 16 + 3 * 64 + 2 * 8 + 16 = 240. Height: 16 + 126 + 226 + 16 = 384, the second group
    // having a heading and two rows.
    ASSERT_EQ(pages.size(), 1u);
    const TSheetPage& page = pages[0];
    EXPECT_EQ(page.Size, QSize(16 + 3 * 64 + 2 * 8 + 16, 16 + (18 + 4 + 96 + 8) + (4 + 18 + 4 + 96 + 8 + 96) + 16));
    // The heading spans 240 - 2 * 16 = 208.
    EXPECT_EQ(page.Headings[0].Area, QRect(16, 16, 208, 18));
    // The first cell sits 4 below the heading: 16 + 18 + 4 = 38.
    EXPECT_EQ(page.Cells[0].Thumbnail, QRect(16, 38, 64, 64));
    // The next column starts at 16 + 64 + 8 = 88.
    EXPECT_EQ(page.Cells[1].Thumbnail, QRect(88, 38, 64, 64));
    // The caption starts at 38 + 64 + 4 = 106 and is 2 * 14 = 28 high.
    EXPECT_EQ(page.Cells[0].Caption, QRect(16, 106, 64, 28));
    // The first row's caption ends at 133. After the 8 gap and 4 more, the second heading starts
    // at 146.
    EXPECT_EQ(page.Headings[1].Area, QRect(16, 146, 208, 18));
    // 146 + 18 + 4 = 168, directly under the second heading.
    EXPECT_EQ(page.Cells[2].Thumbnail, QRect(16, 168, 64, 64));
    EXPECT_EQ(page.Cells[5].Thumbnail, QRect(16, 272, 64, 64)); // the second group's second row
}

TEST(LayOutSheet, ThousandsOfTexturesGoOnPagesOfBoundedSize)
{
    // 7,000 textures: 700 archive entries of 10, and one dictionary of 7,000.
    for (const bool headed : {true, false}) {
        // The archive case has 700 headed groups of 10; the dictionary case is one unheaded group
        // of 7000.
        SCOPED_TRACE(headed ? "archive" : "dictionary");
        const std::vector<TSheetGroup> groups =
            headed ? std::vector<TSheetGroup>(700, {true, 10}) : std::vector<TSheetGroup>{{false, 7000}};
        const TSheetMetrics metrics = Metrics(128, 8);
        const std::vector<TSheetPage> pages = LayOutSheet(groups, metrics);
        // 7000 textures at 128 need more than five pages, which shows the layout splits them.
        EXPECT_GT(pages.size(), 5u);
        EXPECT_EQ(TotalCells(pages), 7000);
        ExpectSoundPages(pages, metrics, 8);
        // Every texture once, in order, across the pages.
        int group = 0, index = 0;
        // A change of group restarts the expected index at 0 (the comma operator does both
        // assignments), so any skipped or repeated cell breaks the count.
        for (const TSheetPage& page : pages)
            for (const TSheetCell& cell : page.Cells) {
                if (cell.Group != group) group = cell.Group, index = 0;
                ASSERT_EQ(cell.Index, index++);
            }
        // A page that begins in the middle of a group repeats its heading as continued.
        for (std::size_t p = 1; headed && p < pages.size(); ++p) {
            // Only headed groups are checked here. A page's first heading belongs to its first
            // cell and is marked Continued exactly when that cell is not the group's first.
            const TSheetCell& first = pages[p].Cells.front();
            ASSERT_FALSE(pages[p].Headings.empty());
            EXPECT_EQ(pages[p].Headings.front().Group, first.Group);
            EXPECT_EQ(pages[p].Headings.front().Continued, first.Index != 0);
        }
    }
}

TEST(LayOutSheet, RowWiderThanAPageIsRefused)
{
    // SheetGap(1024) is 128. With 14 columns the width is 32 + 14 * 1024 + 13 * 128 = 16032, over
    // 16000. With 13 columns it is 32 + 13312 + 1536 = 14880, under it.
    EXPECT_THROW(LayOutSheet({{false, 64}}, Metrics(1024, 64)), std::invalid_argument);
    EXPECT_THROW(LayOutSheet({{false, 14}}, Metrics(1024, 14)), std::invalid_argument); // 16032 pixels wide
    EXPECT_NO_THROW(LayOutSheet({{false, 13}}, Metrics(1024, 13)));                       // 14880 pixels wide
}

TEST(SheetPagePath, FirstPageKeepsTheNameOthersAreNumbered)
{
    // The page index starts at 0. Page n > 0 gets "-(n+1)" before the extension, or at the end
    // when there is none. The dot in "out.d" is in the folder name, so it is not taken as an
    // extension.
    EXPECT_EQ(SheetPagePath("out/sheet.png", 0), "out/sheet.png");
    EXPECT_EQ(SheetPagePath("out/sheet.png", 1), "out/sheet-2.png");
    EXPECT_EQ(SheetPagePath("out.d/sheet", 2), "out.d/sheet-3");
}

TEST(SheetFormatCaption, SizeThenCompressionOrDepth)
{
    TTempDir dir;
    fixtures::TFixtureDictionary fixture;
    // The data sizes fit the shapes: 128x64 DXT1 is 32 * 16 blocks of 8 bytes, which is 4096; 4x2
    // at 4 bytes per pixel is 32; and 2x2 palettised needs 4 index bytes.
    fixture.Textures = {fixtures::MakeDxtTexture("a", 128, 64, 1, {TBytes(4096)}),
                        fixtures::MakeRaw32Texture("b", 4, 2, TBytes(32)),
                        fixtures::MakePalette8Texture("c", 2, 2, TBytes(1024), TBytes(4))};
    // The fixture is written to disk and read back, so the captions come from parsed textures.
    const TDictionary dict = testing::WrittenDictionary(fixture, dir.File("three.txd"));
    EXPECT_EQ(SheetFormatCaption(dict.Textures[0]), "128x64 DXT1");
    EXPECT_EQ(SheetFormatCaption(dict.Textures[1]), "4x2 32bit");
    EXPECT_EQ(SheetFormatCaption(dict.Textures[2]), "2x2 8bit");
}


TEST(SheetCommand, DrawsEachTextureInItsCellAndKeepsAnExistingFile)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("greys.txd"), fixtures::WriteDictionary(GreyDictionary(5)));
    const std::string out = dir.File("sheet.png");
    // --size 32 --columns 4: with five textures, four fill the first row and the fifth starts a
    // second.
    const auto run = RunCliCaptured({"sheet", dir.File("greys.txd"), "--out", out, "--size", "32", "--columns", "4"});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(run.Out, out + "\n5 textures (0 not shown) on 1 page\n");
    const QImage sheet(QString::fromStdString(out), "PNG");
    ASSERT_EQ(sheet.width(), SheetWidth(32, 4));
    // The first row, grown from 8 to 32 pixels: each cell's centre is its grey.
    for (int i = 0; i < 4; ++i) {
        // The sample is taken at each cell's centre, 16 pixels in, away from any edge of the
        // scaled picture. A dictionary has no heading, so row one starts at the margin.
        SCOPED_TRACE("texture " + std::to_string(i));
        EXPECT_EQ(sheet.pixel(kSheetMargin + i * (32 + SheetGap(32)) + 16, kSheetMargin + 16),
                  qRgb(20 * i + 20, 20 * i + 20, 20 * i + 20));
    }

    const TBytes before = fixtures::ReadFile(out);
    const auto kept = RunCliCaptured({"sheet", dir.File("greys.txd"), "--out", out});
    // Without --force, an existing output file is refused and its bytes stay untouched.
    EXPECT_EQ(kept.Status, kExitFailed);
    EXPECT_NE(kept.Err.find(out + ": file exists, kept (--force overwrites)"), std::string::npos) << kept.Err;
    EXPECT_EQ(fixtures::ReadFile(out), before);
    EXPECT_EQ(RunCliCaptured({"sheet", dir.File("greys.txd"), "--out", out, "--force"}).Status, kExitOk);
    // The forced run uses the default size and columns, so the picture differs from the 32-pixel,
    // 4-column one.
    EXPECT_NE(fixtures::ReadFile(out), before); // 8 columns now
}

// Glyphs that reach below the font's descent are drawn whole: a name of
// underscores does not look like a name of spaces.
TEST(SheetCommand, UnderscoresOfANameAreDrawn)
{
    // Only the name differs between the two runs, so any difference between the two sheets comes
    // from the caption.
    TTempDir dir;
    std::vector<QImage> sheets;
    for (const char* name : {"________", "        "}) {
        fixtures::TFixtureDictionary dict = GreyDictionary(1);
        dict.Textures[0].Name = name;
        fixtures::WriteFile(dir.File("one.txd"), fixtures::WriteDictionary(dict));
        const std::string out = dir.File("sheet.png");
        ASSERT_EQ(RunCliCaptured({"sheet", dir.File("one.txd"), "--out", out, "--force"}).Status, kExitOk);
        sheets.emplace_back(QString::fromStdString(out), "PNG");
    }
    EXPECT_NE(sheets[0], sheets[1]);
}

TEST(SheetCommand, ArchivesGetAPageWithAGroupPerEntry)
{
    TTempDir dir;
    const fixtures::TFixtureArchive archive = fixtures::WriteArchive({
        {"a.txd", fixtures::WriteDictionary(GreyDictionary(2))},
        {"model.dff", TBytes(100, 'x')},
        {"b.txd", fixtures::WriteDictionary(GreyDictionary(3))},
    });
    fixtures::WriteFile(dir.File("game.img"), archive.Img);
    fixtures::WriteFile(dir.File("game.dir"), archive.Dir);
    const auto run = RunCliCaptured({"sheet", dir.File("game.img"), "--out", dir.File("game.png")});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(run.Out, dir.File("game.png") + "\n5 textures (0 not shown) on 1 page\n");
    // With the default size of 128, the sheet is only as wide as the largest group, 3 columns.
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("game.png"))).width(), SheetWidth(128, 3));
}

TEST(SheetCommand, UsageAndFileErrors)
{
    TTempDir dir;
    fixtures::WriteFile(dir.File("greys.txd"), fixtures::WriteDictionary(GreyDictionary(1)));
    fixtures::WriteFile(dir.File("empty.txd"), fixtures::WriteDictionary({}));
    const std::string txd = dir.File("greys.txd"), out = dir.File("x.png");
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    // The cases cover usage errors first, then files that are empty or missing.
    const TCase cases[] = {
        {{"sheet", txd}, kExitUsage, "sheet needs --out FILE.png"},
        {{"sheet", txd, "--out", out, "--size", "16"}, kExitUsage, "--size needs a number from 32 to 1024, not '16'"},
        {{"sheet", txd, "--out", out, "--columns", "0"}, kExitUsage, "--columns needs a number from 1 to 64"},
        {{"sheet", txd, "--out", out, "--size", "1024", "--columns", "64"}, kExitUsage, "pixels wide; at most 16000"},
        {{"sheet", dir.File("empty.txd"), "--out", out}, kExitFailed, "empty.txd: no texture to draw"},
        {{"sheet", dir.File("none.txd"), "--out", out}, kExitFailed, "none.txd: no such file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        const auto run = RunCliCaptured(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    }
    // No failing case leaves an output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(SheetCommand, ArchiveOfMoreTexturesThanASheetDrawsIsRefused)
{
    // 101 entries naming the same dictionary of 1,000 textures.
    TTempDir dir;
    // 101 entries of 1000 textures each is 101000, past the 100000 a sheet draws.
    const fixtures::TFixtureArchive archive =
        fixtures::BigArchive(fixtures::WriteDictionary(fixtures::BigDictionary(1000, 4)), 4 * 101);
    fixtures::WriteFile(dir.File("many.img"), archive.Img);
    fixtures::WriteFile(dir.File("many.dir"), archive.Dir);
    const auto run = RunCliCaptured({"sheet", dir.File("many.img"), "--out", dir.File("many.png")});
    EXPECT_EQ(run.Status, kExitFailed);
    EXPECT_NE(run.Err.find("many.img: holds more than 100000 textures"), std::string::npos) << run.Err;
    // The refusal writes nothing: only the archive's two files remain in the folder.
    EXPECT_TRUE(testing::FilesIn(dir.Path()) == std::set<std::string>({"many.img", "many.dir"}));
}

} // namespace
} // namespace pelmora
