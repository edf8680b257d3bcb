#include "replace/unitReplace.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitTexFormat.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitJournal.h"
#include "replace/unitLevels.h"
#include "replace/unitPictures.h"
#include "replace/unitWriteLock.h"

#include <cstring>
#include <optional>
#include <vector>

namespace pelmora {
namespace {

// Why texture `texture` of `format` cannot be replaced in a dictionary that
// takes `formats`, or empty when it can. The basic set replaces DXT1 and
// DXT3 only, as it always has; every format adds what unitLevels can
// write. Other formats would be overwritten with data they cannot be read
// as.
[[nodiscard]] std::string RefusalReason(TTexFormat format, TFormatSet formats)
{
    if (formats == TFormatSet::Basic)
        return format == TTexFormat::DXT1 || format == TTexFormat::DXT3 ? ""
                                                                        : "only DXT1 and DXT3 textures can be replaced";
    if (FindLevelCodec(format)) return "";
    return "textures of this format cannot be replaced";
}

// Why texture `index` cannot be written with `formats`, as
// CheckReplaceable words it, or empty when it can. A data region smaller
// than the format needs would make the write spill into whatever follows
// it. Sizes from the header are trusted only once the file is known to
// hold them: no buffer is sized from a data region that is not there.
[[nodiscard]] std::string WriteRefusal(const TDictionary& dict, int index, TFormatSet formats)
{
    const auto refusal = [&dict](const std::string& fault) -> std::string {
        return TUserError(dict.FileName, fault).what();
    };
    if (!dict.WriteRefusal.empty()) return refusal(dict.WriteRefusal);
    const TTextureInfo& texture = TextureAt(dict, index);
    const std::string label = TextureLabel(index, texture);
    const TTexFormat format = TextureFormat(texture);
    if (const std::string reason = RefusalReason(format, formats); !reason.empty())
        return refusal(label + " is " + CompressionName(texture) + ", " + DepthLabel(texture.Depth()) + ": " + reason);
    const std::int64_t needed = TextureDataNeeded(format, texture.Width(), texture.Height());
    if (texture.DataSize() < needed)
        return refusal(label + " holds " + std::to_string(texture.DataSize()) + " bytes of data, but its " +
                       std::to_string(texture.Width()) + " x " + std::to_string(texture.Height()) + " blocks need " +
                       std::to_string(needed));
    TFileReader(dict.FileName).Need(texture.DataOffset, texture.DataSize(), label + " data");
    return {};
}

std::string SizeText(TPictureSize size) { return std::to_string(size.Width) + "x" + std::to_string(size.Height); }

// Refuses the bitmaps unless each has the texture's size, as their headers
// give it, before anything is decoded; the refusal names every bitmap
// given with its size. `alphaPath` is empty without an alpha bitmap.
void CheckBitmapSizes(const TDictionary& dict, int index, const std::string& colourPath, const std::string& alphaPath)
{
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    const TPictureSize needed{texture.Width(), texture.Height()};
    const TPictureSize colour = PictureSize(colourPath);
    const std::optional<TPictureSize> alpha =
        alphaPath.empty() ? std::nullopt : std::optional<TPictureSize>(PictureSize(alphaPath));
    if (colour == needed && alpha.value_or(needed) == needed) return;
    std::string detail = "colour bitmap " + colourPath + " is " + SizeText(colour) + "\n";
    if (alpha) detail += "alpha bitmap " + alphaPath + " is " + SizeText(*alpha) + "\n";
    detail += TextureLabel(index, texture) + " needs " + SizeText(needed);
    throw TDimensionError(dict.FileName, detail, needed, colour, alpha);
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
    throw TUserError(dict.FileName, kChangedSinceRead);
}

// Whether some pixel of `picture` is less than opaque.
bool HasTranslucentPixel(const TRgbaImage& picture)
{
    for (std::size_t i = 3; i < picture.Pixels.size(); i += 4)
        if (picture.Pixels[i] != 255) return true;
    return false;
}

} // namespace

TDimensionError::TDimensionError(const std::string& fileName, std::string detail, TPictureSize texture,
                                 TPictureSize colour, std::optional<TPictureSize> alpha)
    : TUserError(fileName, ReplaceAll(detail, "\n", "; ")), detail_(std::move(detail)), texture_(texture),
      colour_(colour), alpha_(alpha)
{
}

void CheckWritable(const TDictionary& dict)
{
    if (!dict.WriteRefusal.empty()) throw TUserError(dict.FileName, dict.WriteRefusal);
}

void CheckReplaceable(const TDictionary& dict, int index, TFormatSet formats)
{
    if (std::string refusal = WriteRefusal(dict, index, formats); !refusal.empty())
        throw TUserError(std::move(refusal));
}

bool TextureIsOpaque(const TTextureInfo& texture)
{
    const TFormatRow* row = FindFormatRow(TextureFormat(texture));
    return (row && !row->CarriesAlpha) || !texture.HasAlpha();
}

TReplaceTarget ReadReplaceTarget(const TDictionary& dict, int index, TFormatSet formats, bool decode)
{
    TReplaceTarget target;
    target.Texture = &TextureAt(dict, index);
    target.Refusal = WriteRefusal(dict, index, formats);
    if (target.Refusal.empty()) target.Codec = FindLevelCodec(TextureFormat(*target.Texture));
    target.Opaque = TextureIsOpaque(*target.Texture);
    if (!decode) return target;
    try {
        target.Shown = GetTexture(dict, index, formats, target.Current);
    } catch (const TPelmoraError&) {
        // A texture that cannot be written is explained by its refusal.
        if (target.Refusal.empty()) throw;
        target.Current = {};
    }
    return target;
}

bool SettleAlpha(const TReplaceTarget& target, bool pictureAlpha, TRgbaImage& picture)
{
    std::vector<std::uint8_t>& pixels = picture.Pixels;
    bool dropped = false;
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        if (target.Opaque) {
            dropped = dropped || (pictureAlpha && pixels[i] != 255);
            pixels[i] = 255;
        } else if (!pictureAlpha) {
            // Pixels the decoder did not reach (outside whole blocks) get 0.
            pixels[i] = i < target.Current.Pixels.size() ? target.Current.Pixels[i] : 0;
        }
    }
    return dropped;
}

bool ShowsAlready(const TReplaceTarget& target, const TRgbaImage& picture)
{
    const std::vector<std::uint8_t>& current = target.Current.Pixels;
    const std::vector<std::uint8_t>& wanted = picture.Pixels;
    if (!target.Shown || current.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < current.size(); i += 4) {
        // What an opaque texture stores as alpha is not shown.
        const bool visible = target.Opaque || wanted[i + 3] != 0;
        if (!target.Opaque && current[i + 3] != wanted[i + 3]) return false;
        if (visible && std::memcmp(&current[i], &wanted[i], 3) != 0) return false;
    }
    return true;
}

void ReplaceTextureInPlace(const TDictionary& dict, int index, TFormatSet formats, const std::string& texturePath,
                           const std::string& alphaPath, const TReplaceOptions& options, TReplaceReport* report)
{
    if (!FileExists(texturePath)) throw TPelmoraError(texturePath, "no such file");
    CheckReplaceable(dict, index, formats);
    // A dry run only reads.
    std::optional<TWriteLock> lock;
    if (!options.DryRun) {
        std::vector<std::string> recovered;  // said when the file was opened
        lock.emplace(LockForWriting(dict.FileName, recovered));
    }
    CheckStillAsRead(dict, index);
    // The colour bitmap's own alpha is not used: alpha comes from the alpha
    // bitmap's brightness, or stays what the texture has, the one thing
    // the texture's present pixels are needed for.
    const std::string usedAlpha = FileExists(alphaPath) ? alphaPath : std::string();
    const bool keepsAlpha = usedAlpha.empty() && !TextureIsOpaque(TextureAt(dict, index));
    const TReplaceTarget target = ReadReplaceTarget(dict, index, formats, keepsAlpha);

    CheckBitmapSizes(dict, index, texturePath, usedAlpha);
    const TPictureBounds bounds{{target.Texture->Width(), target.Texture->Height()}, 0};
    TPicturePair pictures = LoadPicturePair(texturePath, usedAlpha, bounds);
    TRgbaImage& picture = pictures.Colour.Image;
    if (pictures.Alpha) BrightnessToAlpha(pictures.Alpha->Image, picture);
    // The picture's own alpha goes unused either way; into a texture that
    // has none, that is worth saying, as import says it.
    const bool ownAlphaUnused = !pictures.Alpha && target.Opaque && pictures.Colour.HasAlpha &&
                                HasTranslucentPixel(picture);
    const bool alphaIgnored = SettleAlpha(target, pictures.Alpha.has_value(), picture) || ownAlphaUnused;

    TEncodedTexture encoded = EncodeTexture(*target.Codec, *target.Texture, picture, options.RebuildMips, options.Dither);
    const TLevelCount levels = encoded.Levels;
    // Built in place: a list written out as {write} would copy the data twice.
    std::vector<TFileWrite> writes(1);
    writes[0].Path = dict.FileName;
    writes[0].Ranges = std::move(encoded.Ranges);
    if (report) *report = {levels, alphaIgnored};
    if (!lock) return;
    writes[0].Expected = dict.ReadFrom;
    TWriteOptions writeOptions;
    writeOptions.JournalPath = options.JournalPath;
    WriteFiles(*lock, writes, writeOptions);
}

} // namespace pelmora
