#include "replace/unitReplace.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "export/unitFileWriter.h"
#include "imaging/unitImageProcess.h"

#include <QFile>
#include <QImage>

#include <vector>

namespace pelmora {
namespace {

// The block format a texture can take, or a refusal: other formats (DXT2,
// DXT4, DXT5, uncompressed, palettised) would be overwritten with blocks
// they cannot be read as, and a data region smaller than the blocks would
// make the write spill into whatever follows it.
TTexFormat CheckReplaceable(const TDictionary& dict, const TTextureInfo& texture, int index)
{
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
    return format;
}

// The bitmap at `path` as 24-bit pixels, refused unless it has the
// texture's size.
QImage LoadBitmap(const std::string& path, const TTextureInfo& texture)
{
    QImage bitmap;
    if (!bitmap.load(QFile::decodeName(QByteArray::fromStdString(path))))
        throw TPelmoraError(path, "cannot read the file as a bitmap");
    if (bitmap.width() != texture.Width() || bitmap.height() != texture.Height())
        throw TUserError("Invalid texture dimentions!");
    return bitmap.convertToFormat(QImage::Format_RGB888);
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

void FillAlpha(std::vector<std::uint8_t>& rgba, std::uint8_t alpha)
{
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
}

} // namespace

TReplaceResult DoReplaceTex(const TDictionary& dict, int index, const std::string& texturePath,
                            const std::string& alphaPath)
{
    if (!FileExists(texturePath)) return TReplaceResult::NoTextureBitmap;
    if (index == -1) return TReplaceResult::NoTexture;
    const TTextureInfo& texture = TextureAt(dict, index);
    const TTexFormat format = CheckReplaceable(dict, texture, index);
    const std::string what = TextureLabel(index, texture) + " data";
    // Sizes from the header are trusted only once the file is known to hold
    // them: no buffer is sized from a data region that is not there.
    TFileReader(dict.FileName).Need(texture.DataOffset, texture.DataSize(), what);

    const QImage colour = LoadBitmap(texturePath, texture);
    std::vector<std::uint8_t> rgba(std::size_t(colour.width()) * std::size_t(colour.height()) * 4, 0);
    CopyColour(colour, rgba);
    if (FileExists(alphaPath)) {
        CopyBrightnessToAlpha(LoadBitmap(alphaPath, texture), rgba);
    } else if (format == TTexFormat::DXT1) {
        // DXT1 turns alpha below 128 into the transparent index; without an
        // alpha bitmap the texture must stay opaque.
        FillAlpha(rgba, 255);
    }

    // Blocks fill the first TextureDataNeeded bytes; the rest of the data
    // region (partial edge blocks) is written as zeros.
    std::vector<std::uint8_t> blocks(std::size_t(texture.DataSize()), 0);
    CompressToDXT(rgba.data(), colour.width(), colour.height(), format, blocks.data());
    OverwriteFileRange(dict.FileName, texture.DataOffset, blocks.data(), blocks.size(), what);
    return TReplaceResult::Replaced;
}

} // namespace pelmora
