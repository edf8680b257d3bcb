// Fuzz target: replacement with arbitrary bytes as the colour and alpha
// bitmaps, against a small valid dictionary. The input is a selector byte
// (low 3 bits: texture index, 7 meaning no texture; bit 3: an alpha bitmap
// is given), a 16-bit length, the colour bitmap's bytes, then the alpha
// bitmap's bytes. Afterwards no byte outside the texture's data region may
// have changed, and nothing at all when the replace did not happen.

#include "unitFuzzSupport.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "replace/unitReplace.h"
#include "unitFileChecks.h"

#include <string>

namespace {

using namespace pelmora;

constexpr std::uint8_t kIndexBits = 0x07;
constexpr std::uint8_t kNoTexture = 0x07;
constexpr std::uint8_t kWithAlpha = 0x08;

struct TReplaceSetup {
    fuzz::TBytes Original;
    TDictionary Dict;
};

// The dictionary's bytes and its records, read once through the core.
const TReplaceSetup& Setup()
{
    static const TReplaceSetup setup = [] {
        TReplaceSetup made;
        made.Original = fixtures::WriteDictionary(fuzz::ReplaceDictionary());
        made.Dict.FileName = fuzz::ScratchPath("replace.txd");
        fixtures::WriteFile(made.Dict.FileName, made.Original);
        ReadDict(made.Dict);
        if (made.Dict.Textures.size() != std::size_t(fuzz::kReplaceTextureCount))
            fuzz::Fail("the replace dictionary does not read back as written");
        return made;
    }();
    return setup;
}

// Compares the file after a replace with the original: only the texture's
// DataSize bytes at DataOffset may differ, and only when it was replaced.
void CheckOnlyTheDataRegionChanged(const TReplaceSetup& setup, int index, bool replaced)
{
    const fuzz::TBytes after = fixtures::ReadFile(setup.Dict.FileName);
    std::size_t from = 0, to = 0;
    if (replaced) {
        const TTextureInfo& texture = setup.Dict.Textures[std::size_t(index)];
        from = std::size_t(texture.DataOffset);
        to = from + std::size_t(texture.DataSize());
    }
    const std::string change = fixtures::ChangeOutside(setup.Original, after, from, to);
    if (!change.empty())
        fuzz::Fail("texture " + std::to_string(index) + ": " + change + (replaced ? "" : " (the replace did not happen)"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TReplaceSetup& setup = Setup();
    fuzz::TInputSplitter input(data, size);
    const std::uint8_t selector = input.Byte();
    const int index = (selector & kIndexBits) == kNoTexture ? -1 : selector & kIndexBits;
    const std::string colourPath = fuzz::ScratchPath("colour.bmp");
    const std::string alphaPath = fuzz::ScratchPath("alpha.bmp");
    fixtures::WriteFile(colourPath, input.LengthPrefixed());
    fixtures::WriteFile(alphaPath, input.Rest());
    fixtures::WriteFile(setup.Dict.FileName, setup.Original);

    bool replaced = false;
    try {
        // The basic formats, the window's first choice.
        ReplaceTextureInPlace(setup.Dict, index, TFormatSet::Basic, colourPath, (selector & kWithAlpha) ? alphaPath : "");
        replaced = true;
    } catch (const TPelmoraError&) {
    }
    CheckOnlyTheDataRegionChanged(setup, index, replaced);
    return 0;
}
