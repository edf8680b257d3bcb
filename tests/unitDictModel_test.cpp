/*
 * Checks TDictModel, which reads a texture dictionary as a tree of chunks, writes it back and
 * edits whole texture chunks. The first test round-trips every sample dictionary, whether
 * stand-alone or inside the VER2 archive, and checks each one against its input bytes and against
 * fixtures::DictionaryFault. The second edits a fixture and compares the result with what the
 * fixture writer makes for the same texture list. The third patches one 32-bit field of a good
 * fixture at a time and expects Read to throw a TPelmoraError naming the file and the fault.
 */
#include "containers/unitDictModel.h"

#include "containers/unitArchive.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "testSupport.h"
#include "unitFileChecks.h"
#include "unitFixtureWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmora {
namespace {

using fixtures::TBytes;
using testing::SamplePath;

// Every dictionary of the samples, stand-alone files and the dictionary
// entries of the VER2 archive: read and written with no change, each is
// byte for byte what it was, and the chunk walk agrees with the
// fixed-window reader on every texture.
TEST(TDictModel, EverySampleDictionaryIsWrittenBackByteForByte)
{
    PELMORA_REQUIRE_SAMPLES();
    int dictionaries = 0;
    // Walks the whole sample tree and lower-cases the extension first, so .TXD files count as
    // well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SamplePath(""))) {
        if (LowerAscii(entry.path().extension().string()) != ".txd") continue;
        SCOPED_TRACE(entry.path().string());
        const TBytes file = fixtures::ReadFile(entry.path().string());
        // The path passed to Read is the name that appears in its error messages.
        const TDictModel model = TDictModel::Read(file, entry.path().string());
        TBytes written = model.Write();
        // WriteLength must predict exactly how many bytes Write produces.
        EXPECT_EQ(model.WriteLength(), written.size());
        // Bytes past ReadLength, which the model did not take in, are appended from the file. The
        // whole-file comparison therefore allows trailing data but no change inside the
        // dictionary.
        written.insert(written.end(), file.begin() + std::ptrdiff_t(model.ReadLength()), file.end());
        EXPECT_TRUE(written == file);
        // An empty string from DictionaryFault is the pass condition of the cross-check.
        EXPECT_EQ(fixtures::DictionaryFault(entry.path().string()), "");
        ++dictionaries;
    }
    TDocument doc;
    LoadDict(doc, SamplePath("archives/v2.img"), false);
    const TBytes img = fixtures::ReadFile(SamplePath("archives/v2.img"));
    // Each item's EntryIndex points into Archive.Entries, and the entry's sector offset is turned
    // into bytes with kSectorSize.
    for (const TDictItem& item : doc.DictItems) {
        SCOPED_TRACE(item.Text);
        const std::size_t offset = std::size_t(doc.Archive.Entries[std::size_t(item.EntryIndex)].SectorOffset) * kSectorSize;
        // The model gets everything from the entry to the end of the image and must stop at its
        // own length.
        const TDictModel model = TDictModel::Read(TBytes(img.begin() + std::ptrdiff_t(offset), img.end()), "v2.img");
        const TBytes written = model.Write();
        // The written bytes must match the image in place. The zero check after this runs from
        // their end up to the next sector boundary: with 2048-byte sectors, an entry at 6144 that
        // writes 1000 bytes is checked through byte 8191.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), img.begin() + std::ptrdiff_t(offset)));
        // What follows in the entry's sectors is padding, kept out of the model.
        EXPECT_TRUE(std::all_of(img.begin() + std::ptrdiff_t(offset + written.size()),
                                img.begin() + std::ptrdiff_t((offset + written.size() + kSectorSize - 1) / kSectorSize * kSectorSize),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(fixtures::DictionaryFault(SamplePath("archives/v2.img"), std::int64_t(offset)), "");
        ++dictionaries;
    }
    // 16 is the total of stand-alone files and archive entries in the samples, so it changes
    // whenever a sample dictionary is added or removed.
    EXPECT_EQ(dictionaries, 16);
}

// Three DXT textures where only the second has smaller levels and an extension chunk, so an edit
// that drops or moves chunk bytes shows up.
fixtures::TFixtureDictionary ThreeTextures()
{
    fixtures::TFixtureDictionary dict;
    dict.Version = 0x0C02FFFF;
    dict.Textures.push_back(fixtures::MakeDxtTexture("first", 4, 4, 1, {TBytes(8, 0x11)}));
    dict.Textures.push_back(fixtures::MakeDxtTexture("second", 8, 8, 3, {TBytes(64, 0x22), TBytes(16, 0x23), TBytes(16, 0x24)}));
    dict.Textures.back().Extension = TBytes{1, 2, 3, 4, 5};
    dict.Textures.push_back(fixtures::MakeDxtTexture("third", 4, 4, 1, {TBytes(8, 0x33)}));
    return dict;
}

// Changes touch the chunks they name and the dictionary's size and count,
// nothing else: the other textures keep their bytes, extensions included.
TEST(TDictModel, RemoveAddAndReplaceKeepEveryOtherChunk)
{
    fixtures::TFixtureDictionary fixture = ThreeTextures();
    TDictModel model = TDictModel::Read(fixtures::WriteDictionary(fixture), "three.txd");
    const std::span<const std::uint8_t> second = model.TextureChunk(1);
    // The chunk is copied out before the edits, so the expected bytes do not depend on the model's
    // storage.
    const TBytes secondBytes(second.begin(), second.end());

    // Trace: removing 0 leaves [second, third]. Adding a copy of chunk 0 gives [second, third,
    // second], and the replacement below makes all three the original second texture.
    model.RemoveTexture(0);
    model.AddTexture(TBytes(model.TextureChunk(0).begin(), model.TextureChunk(0).end()));
    model.ReplaceTexture(1, secondBytes); // the third becomes a copy of the second
    EXPECT_EQ(model.TextureCount(), 3);

    // The expected file is built by the fixture writer from three copies of the second texture, so
    // equality also checks the updated dictionary size and count.
    fixture.Textures = {fixture.Textures[1], fixture.Textures[1], fixture.Textures[1]};
    const TBytes expected = fixtures::WriteDictionary(fixture);
    EXPECT_TRUE(model.Write() == expected);
    const TDictModel again = TDictModel::Read(model.Write(), "three.txd");
    // Reading the written model back must find the copy's two smaller levels intact.
    EXPECT_EQ(again.TextureHeader(2).SmallerLevels.size(), 2u);
}

TEST(TDictModel, RefusesTreesWhoseSizesDoNotAddUp)
{
    const TBytes good = fixtures::WriteDictionary(ThreeTextures());
    // Each case gets its own copy of the good bytes with one 32-bit field overwritten at the given
    // offset.
    const auto patched = [&good](std::size_t at, std::uint32_t value) {
        TBytes bytes = good;
        StoreU32(&bytes[at], value);
        return bytes;
    };
    // Offsets of the second and third texture windows in the good file; the patches inside
    // textures are placed relative to them.
    const std::int64_t second = fixtures::TextureWindowOffset(ThreeTextures(), 1);
    const std::int64_t third = fixtures::TextureWindowOffset(ThreeTextures(), 2);
    // fault labels the trace, bytes is the input, and message is a fragment the error text must
    // contain.
    const struct {
        const char* fault;
        TBytes bytes;
        const char* message;
    } cases[] = {
        {"not a dictionary", patched(0, 0x10), "does not begin with a texture dictionary chunk"},
        {"dictionary longer than the file", patched(4, std::uint32_t(good.size())), "says it holds"},
        {"count of 4 for three textures", patched(24, 4), "counts 4 textures but holds 3"},
        {"texture chunk running past its parent", patched(std::size_t(second) + 16, 100000), "says it holds"},
        {"struct smaller than a header", patched(std::size_t(second) + 28, 40), "struct chunk holding its header"},
        // 8 bytes of data and 12 more inside the file, past the struct.
        {"level size past its struct", patched(std::size_t(third) + 124, 20), "runs past the end of its struct"},
        {"chunk between textures", patched(std::size_t(third) + 12, kChunkExtension), "counts 3 textures but holds 2"},
        {"cut inside the last chunk", TBytes(good.begin(), good.end() - 4), "says it holds"},
        {"empty", TBytes{}, "cut short"},
    };
    // Every case must throw, so reaching ADD_FAILURE means Read accepted the broken tree. The
    // message must carry both the name passed to Read and the case's fragment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            TDictModel::Read(c.bytes, "bad.txd");
            ADD_FAILURE() << "read";
        } catch (const TPelmoraError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.txd"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace pelmora
