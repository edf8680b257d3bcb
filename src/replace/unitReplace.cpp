#include "replace/unitReplace.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitImageProcess.h"
#include "replace/unitFileRanges.h"

#include <QFile>
#include <QImage>

#include <optional>
#include <vector>

namespace pelmora {
namespace {

// The block format a texture can take, or a refusal: other formats (DXT2,
// DXT4, DXT5, uncompressed, palettised) would be overwritten with blocks
// they cannot be read as, and a data region smaller than the blocks would
// make the write spill into whatever follows it. Sizes from the header are
// trusted only once the file is known to hold them: no buffer is sized from
// a data region that is not there.
TTexFormat ReplaceableFormat(const TDictionary& dict, int index)
{
    const TTextureInfo& texture = TextureAt(dict, index);
    const TTexFormat format = TextureFormat(texture);
    if (format != TTexFormat::DXT1 && format != TTexFormat::DXT3)
        throw TUserError(dict.FileName, TextureLabel(index, texture) + " is " + CompressionName(texture) +
                                            ", " + DepthLabel(texture.Depth()) +
                                            ": only DXT1 and DXT3 textures can be replaced");
    const std::int64_t needed = TextureDataNeeded(format, texture.Width(), texture.Height());
    if (texture.DataSize() < needed)
        throw TUserError(dict.FileName, TextureLabel(index, texture) + " holds " + std::to_string(texture.DataSize()) +
                                            " bytes of data, but its " + std::to_string(texture.Width()) + " x " +
                                            std::to_string(texture.Height()) + " blocks need " +
                                            std::to_string(needed));
    TFileReader(dict.FileName).Need(texture.DataOffset, texture.DataSize(), TextureLabel(index, texture) + " data");
    return format;
}

QImage LoadBitmap(const std::string& path)
{
    QImage bitmap;
    if (!bitmap.load(QFile::decodeName(QByteArray::fromStdString(path))))
        throw TPelmoraError(path, "cannot read the file as a bitmap");
    return bitmap.convertToFormat(QImage::Format_RGB888);
}

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Refuses the bitmaps unless each has the texture's size; the refusal names
// every bitmap given with its size. `alpha` is null without an alpha bitmap.
void CheckBitmapSizes(const TDictionary& dict, int index, const std::string& colourPath, const QImage& colour,
                      const std::string& alphaPath, const QImage* alpha)
{
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    const auto fits = [&texture](const QImage& bitmap) {
        return bitmap.width() == texture.Width() && bitmap.height() == texture.Height();
    };
    if (fits(colour) && (!alpha || fits(*alpha))) return;
    std::string detail = "colour bitmap " + colourPath + " is " + SizeText(colour.width(), colour.height()) + "\n";
    if (alpha) detail += "alpha bitmap " + alphaPath + " is " + SizeText(alpha->width(), alpha->height()) + "\n";
    detail += TextureLabel(index, texture) + " needs " + SizeText(texture.Width(), texture.Height());
    throw TDimensionError(detail);
}

void CopyColour(const QImage& bitmap, std::vector<std::uint8_t>& rgba)
{
    std::uint8_t* dest = rgba.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* source = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, source += 3, dest += 4) {
            dest[0] = source[0];
            dest[1] = source[1];
            dest[2] = source[2];
        }
    }
}

// Alpha is the brightness of the alpha bitmap: (R + G + B) div 3.
void CopyBrightnessToAlpha(const QImage& bitmap, std::vector<std::uint8_t>& rgba)
{
    std::uint8_t* dest = rgba.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* source = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, source += 3, dest += 4)
            dest[3] = std::uint8_t((source[0] + source[1] + source[2]) / 3);
    }
}

} // namespace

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
                            const std::string& alphaPath)
{
    if (!FileExists(texturePath)) return TReplaceResult::NoTextureBitmap;
    if (index == -1) return TReplaceResult::NoTexture;
    const TTexFormat format = ReplaceableFormat(dict, index);
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];

    const QImage colour = LoadBitmap(texturePath);
    const std::optional<QImage> alpha =
        FileExists(alphaPath) ? std::optional<QImage>(LoadBitmap(alphaPath)) : std::nullopt;
    CheckBitmapSizes(dict, index, texturePath, colour, alphaPath, alpha ? &*alpha : nullptr);

    std::vector<std::uint8_t> rgba(std::size_t(colour.width()) * std::size_t(colour.height()) * 4, 0);
    CopyColour(colour, rgba);
    if (alpha)
        CopyBrightnessToAlpha(*alpha, rgba);
    else
        ApplyCurrentAlpha(dict, index, rgba.data());

    // Blocks fill the first TextureDataNeeded bytes; the rest of the data
    // region (partial edge blocks) is written as zeros.
    std::vector<std::uint8_t> blocks(std::size_t(texture.DataSize()), 0);
    CompressToDXT(rgba.data(), colour.width(), colour.height(), format, blocks.data());
    OverwriteFileRange(dict.FileName, texture.DataOffset, blocks.data(), blocks.size(),
                       TextureLabel(index, texture) + " data");
    return TReplaceResult::Replaced;
}

} // namespace pelmora
