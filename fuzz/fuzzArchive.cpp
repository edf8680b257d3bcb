// Fuzz target: an .img archive and its .dir directory of arbitrary bytes.
// The input is a 16-bit length, the .dir bytes, then the .img bytes; an
// .img that starts with "VER2" carries its own directory and the .dir is
// not read. The archive is opened, every listed entry is picked, and every
// texture of each entry is decoded (every format switched on) and described.

#include "unitFuzzSupport.h"

#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "imaging/unitTextureReads.h"

namespace {

using namespace pelmora;

void DecodeEveryTexture(const TDictionary& dict)
{
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        InfoText(dict.Textures[i]);
        TRgbaImage image;
        try {
            GetTexture(dict, int(i), TFormatSet::All, image); // every decoder the program has
        } catch (const TPelmoraError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInputSplitter input(data, size);
    const std::string img = fuzz::ScratchPath("fuzz.img");
    fixtures::WriteFile(fuzz::ScratchPath("fuzz.dir"), input.LengthPrefixed());
    fixtures::WriteFile(img, input.Rest());

    TDocument doc;
    try {
        LoadDict(doc, img, /*openFirstEntry=*/false);
    } catch (const TPelmoraError&) {
        return 0;
    }
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const TDictItem& listed = doc.DictItems[item];
        if (listed.EntryIndex < 0 || std::size_t(listed.EntryIndex) >= doc.Archive.Entries.size())
            fuzz::Fail("item " + std::to_string(item) + " points at no directory entry");
        if (FindDictItem(doc, doc.Archive.Entries[std::size_t(listed.EntryIndex)].Name()) < 0)
            fuzz::Fail("item " + std::to_string(item) + " cannot be found by its entry name");
        try {
            OpenDictItem(doc, int(item));
        } catch (const TPelmoraError&) {
        }
        DecodeEveryTexture(doc.Dict);
    }
    return 0;
}
