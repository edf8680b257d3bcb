#include "replace/unitReplace.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitImageProcess.h"
#include "replace/unitJournal.h"
#include "replace/unitLevels.h"
#include "replace/unitPictures.h"
#include "replace/unitWriteLock.h"

#include <optional>
#include <vector>

namespace pelmora {
namespace {

// Why texture `texture` of `format` cannot be replaced in a dictionary that
// takes `formats`, or empty when it can. The basic set replaces DXT1 and
// DXT3 only, as it always has; every format adds what unitLevels can
// write. Other formats would be overwritten with data they cannot be read
// as.
std::string RefusalReason(TTexFormat format, TFormatSet formats)
{
    if (formats == TFormatSet::Basic)
        return format == TTexFormat::DXT1 || format == TTexFormat::DXT3 ? ""
                                                                        : "only DXT1 and DXT3 textures can be replaced";
    if (FindLevelCodec(format)) return "";
    if (format == TTexFormat::Palette8 || format == TTexFormat::Palette4)
        return "palettised textures cannot be replaced, as new pixels would need a new palette";
    return "textures of this format cannot be replaced";
}

// The format a texture can be written in, or a refusal. A data region
// smaller than the format needs would make the write spill into whatever
// follows it. Sizes from the header are trusted only once the file is
// known to hold them: no buffer is sized from a data region that is not
// there.
TTexFormat ReplaceableFormat(const TDictionary& dict, int index)
{
    CheckWritable(dict);
    const TTextureInfo& texture = TextureAt(dict, index);
    const TTexFormat format = TextureFormat(texture);
    const std::string refusal = RefusalReason(format, dict.Formats);
    if (!refusal.empty())
        throw TUserError(dict.FileName, TextureLabel(index, texture) + " is " + CompressionName(texture) + ", " +
                                            DepthLabel(texture.Depth()) + ": " + refusal);
    const std::int64_t needed = TextureDataNeeded(format, texture.Width(), texture.Height());
    if (texture.DataSize() < needed)
        throw TUserError(dict.FileName, TextureLabel(index, texture) + " holds " + std::to_string(texture.DataSize()) +
                                            " bytes of data, but its " + std::to_string(texture.Width()) + " x " +
                                            std::to_string(texture.Height()) + " blocks need " +
                                            std::to_string(needed));
    TFileReader(dict.FileName).Need(texture.DataOffset, texture.DataSize(), TextureLabel(index, texture) + " data");
    return format;
}

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Refuses the bitmaps unless each has the texture's size, as their headers
// give it, before anything is decoded; the refusal names every bitmap
// given with its size. `alphaPath` is empty without an alpha bitmap.
void CheckBitmapSizes(const TDictionary& dict, int index, const std::string& colourPath, const std::string& alphaPath)
{
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    const TPictureSize needed{texture.Width(), texture.Height()};
    const TPictureSize colour = PictureSize(colourPath);
    const TPictureSize alpha = alphaPath.empty() ? needed : PictureSize(alphaPath);
    if (colour == needed && alpha == needed) return;
    std::string detail = "colour bitmap " + colourPath + " is " + SizeText(colour.Width, colour.Height) + "\n";
    if (!alphaPath.empty()) detail += "alpha bitmap " + alphaPath + " is " + SizeText(alpha.Width, alpha.Height) + "\n";
    detail += TextureLabel(index, texture) + " needs " + SizeText(texture.Width(), texture.Height());
    throw TDimensionError(detail);
}

// Refuses when texture `index` no longer reads from the file as `dict` has
// it: another program wrote the file since it was read (the window may
// have read it long ago), and what was planned from the old record could
// land on the wrong bytes.
void CheckStillAsRead(const TDictionary& dict, int index)
{
    TDictionary now = dict;
    now.Textures.clear();
    try {
        ReadDict(now);
    } catch (const TPelmoraError&) {
        // A fault after the texture was read is the one the first read met.
    }
    if (std::size_t(index) < now.Textures.size() && now.Textures[std::size_t(index)] == dict.Textures[std::size_t(index)])
        return;
    throw TUserError(dict.FileName, "has changed since it was read (another program wrote it); open it again; "
                                    "nothing was written");
}

} // namespace

void CheckWritable(const TDictionary& dict)
{
    if (!dict.WriteRefusal.empty()) throw TUserError(dict.FileName, dict.WriteRefusal);
}

void CheckReplaceable(const TDictionary& dict, int index) { ReplaceableFormat(dict, index); }

void ApplyCurrentAlpha(const TDictionary& dict, int index, std::uint8_t* rgba)
{
    ReplaceableFormat(dict, index);
    TRgbaImage current;
    GetTexture(dict, index, current);
    const std::size_t size = current.Pixels.size();
    for (std::size_t i = 3; i < size; i += 4) rgba[i] = current.Pixels[i];
}

TReplaceResult DoReplaceTex(const TDictionary& dict, int index, const std::string& texturePath,
                            const std::string& alphaPath, const TReplaceOptions& options, TLevelCount* levels)
{
    if (!FileExists(texturePath)) return TReplaceResult::NoTextureBitmap;
    if (index == -1) return TReplaceResult::NoTexture;
    const TLevelCodec& codec = *FindLevelCodec(ReplaceableFormat(dict, index));
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    const TWriteLock lock(TWriteLock::DocumentFiles(dict.FileName));
    CheckStillAsRead(dict, index);

    // The colour bitmap's own alpha is not used: alpha comes from the alpha
    // bitmap's brightness, or stays what the texture has.
    const std::string usedAlpha = FileExists(alphaPath) ? alphaPath : std::string();
    CheckBitmapSizes(dict, index, texturePath, usedAlpha);
    const TPictureBounds bounds{{texture.Width(), texture.Height()}, 0};
    TRgbaImage picture = LoadPicture(texturePath, bounds).Image;
    const std::optional<TRgbaImage> alpha =
        usedAlpha.empty() ? std::nullopt : std::optional<TRgbaImage>(LoadPicture(usedAlpha, bounds).Image);
    if (alpha)
        BrightnessToAlpha(*alpha, picture);
    else
        ApplyCurrentAlpha(dict, index, picture.Pixels.data());

    TEncodedTexture encoded = EncodeTexture(codec, texture, picture, options.RebuildMips);
    TFileWrite write;
    write.Path = dict.FileName;
    write.Ranges = std::move(encoded.Ranges);
    TWriteOptions writeOptions;
    writeOptions.JournalPath = options.JournalPath;
    WriteFiles(lock, {write}, writeOptions);
    if (levels) *levels = encoded.Levels;
    return TReplaceResult::Replaced;
}

} // namespace pelmora
