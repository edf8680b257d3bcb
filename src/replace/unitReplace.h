#pragma once
// Replacing a texture's pixels in place with data of its own format (see
// unitLevels) made from a colour bitmap and an optional alpha bitmap.

#include "containers/unitError.h"
#include "replace/unitLevels.h"

#include <cstdint>
#include <string>

namespace pelmora {

struct TDictionary;

enum class TReplaceResult {
    Replaced,          // DataSize bytes written at the texture's DataOffset
    NoTextureBitmap,   // texturePath names no file: nothing done
    NoTexture,         // index -1 (no texture): nothing done
};

// A bitmap whose size is not the texture's. what() is the window's text,
// "Invalid texture dimentions!"; Detail() names each bitmap given, colour
// and alpha told apart, with its size, and the size the texture needs, one
// per line, for the command line.
class TDimensionError : public TUserError {
public:
    explicit TDimensionError(std::string detail)
        : TUserError("Invalid texture dimentions!"), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// Throws TUserError when nothing may be written into `dict`: an archive
// entry whose bytes another entry shares (TDictionary::WriteRefusal).
// Every writer into a dictionary checks it: CheckReplaceable does, and so
// must a writer that rewrites a dictionary.
void CheckWritable(const TDictionary& dict);

// Throws TUserError unless `dict` may be written (CheckWritable) and
// texture `index` of `dict` can take replacement data: its format is DXT1
// or DXT3, or with dict.Formats All any format unitLevels writes
// (palettised textures are refused, naming why); its
// DataSize holds the format's data, and the file holds that region.
// Callers check this before asking for bitmaps; DoReplaceTex checks it
// again.
void CheckReplaceable(const TDictionary& dict, int index);

// Sets the alpha of every pixel of `rgba` (the RGBA buffer layout, the
// texture's width x height) to the alpha texture `index` holds now, decoded
// from its data in the file; R, G and B are kept. DXT3 gives back its 4-bit
// values (n x 17), so compressing the buffer again stores the same ones;
// DXT1 gives 0 for its transparent pixels and 255 for all others. Pixels
// outside whole blocks get 0. Throws TUserError for a texture that
// CheckReplaceable refuses and TPelmoraError for read faults.
void ApplyCurrentAlpha(const TDictionary& dict, int index, std::uint8_t* rgba);

// What a replacement does beyond the full-size level.
struct TReplaceOptions {
    bool RebuildMips = false;  // also rebuild the smaller levels (EncodeTexture)
    std::string JournalPath;   // write an undo journal there first (WriteFiles)
};

// Compresses the bitmap(s) into texture `index`'s block format and writes
// them over the first DataSize bytes of its data region, and with
// options.RebuildMips over its smaller levels, after everything else has
// succeeded. The write lock of the file (and of an archive's .dir) is held
// from before the bitmaps are read until the write is done; a texture
// whose record the file no longer holds (another program wrote the file
// since `dict` was read) is refused. Refusals throw with the file left untouched: TDimensionError
// for a bitmap of the wrong size, TUserError from CheckReplaceable. Read
// and write faults throw TPelmoraError. `alphaPath` may be empty or name no
// file: the texture then keeps the alpha it has (ApplyCurrentAlpha).
// `levels`, when given, is told how the smaller levels fared.
TReplaceResult DoReplaceTex(const TDictionary& dict, int index, const std::string& texturePath,
                            const std::string& alphaPath, const TReplaceOptions& options = {},
                            TLevelCount* levels = nullptr);

} // namespace pelmora
