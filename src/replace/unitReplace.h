#pragma once
// Replacing a texture's pixels in place with data of its own format (see
// unitLevels) made from a colour bitmap and an optional alpha bitmap.

#include "containers/unitError.h"
#include "containers/unitTexFormat.h"
#include "imaging/unitRgbaImage.h"
#include "replace/unitLevels.h"
#include "replace/unitPictures.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

struct TDictionary;

// A bitmap whose size is not the texture's, with the sizes of each: the
// texture's, the colour bitmap's and the alpha bitmap's when one was
// given. Detail() names each bitmap given, colour and alpha told apart,
// with its size, and the size the texture needs, one per line; what() says
// the same on one line after the dictionary's file name.
class TDimensionError : public TUserError {
public:
    TDimensionError(const std::string& fileName, std::string detail, TPictureSize texture, TPictureSize colour,
                    std::optional<TPictureSize> alpha);
    const std::string& Detail() const { return detail_; }
    TPictureSize Texture() const { return texture_; }
    TPictureSize Colour() const { return colour_; }
    const std::optional<TPictureSize>& Alpha() const { return alpha_; }

private:
    std::string detail_;
    TPictureSize texture_, colour_;
    std::optional<TPictureSize> alpha_;
};

// Throws TUserError when nothing may be written into `dict`: an archive
// entry whose bytes another entry shares (TDictionary::WriteRefusal).
// Every writer into a dictionary checks it: CheckReplaceable does, and so
// must a writer that rewrites a dictionary.
void CheckWritable(const TDictionary& dict);

// Throws TUserError unless `dict` may be written (CheckWritable) and
// texture `index` of `dict` can take replacement data: its format is DXT1
// or DXT3, or with `formats` All any format unitLevels writes (palettised
// ones included); its DataSize holds the format's data, and the file holds
// that region. Callers check this before asking for bitmaps;
// ReplaceTextureInPlace checks it again.
void CheckReplaceable(const TDictionary& dict, int index, TFormatSet formats);

// True when texture `texture` shows no alpha in the game: its header says
// it has none (the alpha flag, see TTextureInfo::HasAlpha), or its format
// stores none (X8R8G8B8, R5G6B5, X1R5G5B5, luminance). A replacement writes
// such a texture opaque whatever alpha the picture has.
[[nodiscard]] bool TextureIsOpaque(const TTextureInfo& texture);

// What a report says of a texture that stayed opaque although its picture
// had alpha.
inline constexpr const char* kAlphaIgnored = "the picture's alpha is ignored: the texture has none";

// A texture about to take a new picture, its data read and decoded once:
// what the refusal, the alpha it keeps and the comparison with the new
// picture all work from.
struct TReplaceTarget {
    const TTextureInfo* Texture = nullptr;
    const TFormatRow* Codec = nullptr;   // how it is written; null when it cannot be
    std::string Refusal;                 // CheckReplaceable's message when it cannot be written, else empty
    bool Opaque = false;                 // TextureIsOpaque
    bool Shown = false;                  // its format decodes: Current is what it shows now
    TRgbaImage Current;
};

// Reads and decodes texture `index` of `dict` (every format of `formats`,
// also those that cannot be written, so that a picture can be found to
// show what such a texture shows already); Refusal is CheckReplaceable's
// for `formats`. Throws TPelmoraError when the file cannot be read there,
// or a texture that can be written cannot be decoded. With `decode` false
// the texture is not decoded (Shown stays false, Current empty), for a
// caller that needs neither ShowsAlready nor the alpha the texture has: a
// large texture's decode costs as much as reading the new picture.
[[nodiscard]] TReplaceTarget ReadReplaceTarget(const TDictionary& dict, int index, TFormatSet formats,
                                               bool decode = true);

// Gives `picture` (the texture's size, RGBA buffer layout) the alpha
// `target` is to store: 255 everywhere for an opaque target; else the
// picture's own when `pictureAlpha` (its alpha channel, or an alpha
// bitmap's brightness put there), else the alpha the texture has now (DXT3
// gives back its 4-bit values, n x 17, so compressing again stores the
// same ones). Returns true when alpha the picture brought was dropped:
// the target is opaque and some of it was below 255.
[[nodiscard]] bool SettleAlpha(const TReplaceTarget& target, bool pictureAlpha, TRgbaImage& picture);

// True when `target` shows `picture` (settled by SettleAlpha) already: the
// same alpha everywhere and the same colour wherever it is visible.
[[nodiscard]] bool ShowsAlready(const TReplaceTarget& target, const TRgbaImage& picture);

// What a replacement does beyond the full-size level.
struct TReplaceOptions {
    bool RebuildMips = false;  // also rebuild the smaller levels (EncodeTexture)
    std::string JournalPath;   // write an undo journal there first (WriteFiles)
    bool DryRun = false;       // read, check and compress, then stop: no lock, nothing written
    bool Dither = false;       // palettised textures: dither the picture to their new palette
};

// What a replacement did besides writing the full-size level.
struct TReplaceReport {
    TLevelCount Levels;         // how the smaller levels fared
    // The alpha the pictures brought (the alpha bitmap's, or the colour
    // picture's own channel) was dropped: the texture has none.
    bool AlphaIgnored = false;
};

// Compresses the bitmap(s) into texture `index`'s own format (one that
// CheckReplaceable lets `formats` replace) and writes them over the first
// DataSize bytes of its data region, and with options.RebuildMips over its
// smaller levels, after everything else has succeeded; it either writes or
// throws. The write lock of the file (and
// of an archive's .dir) is held from before the bitmaps are read until the
// write is done; a texture whose record the file no longer holds (another
// program wrote the file since `dict` was read) is refused. Refusals throw
// with the file left untouched: TDimensionError for a bitmap of the wrong
// size, TUserError from CheckReplaceable, TPelmoraError when `texturePath`
// names no file or `index` no texture (TextureAt). Read and write faults
// throw TPelmoraError. `alphaPath` may be empty or name no file: the
// texture then keeps the alpha it has. An opaque texture (TextureIsOpaque)
// stays opaque. `report`, when given, is told how the smaller levels and
// the alpha fared.
void ReplaceTextureInPlace(const TDictionary& dict, int index, TFormatSet formats, const std::string& texturePath,
                           const std::string& alphaPath, const TReplaceOptions& options = {},
                           TReplaceReport* report = nullptr);

} // namespace pelmora
