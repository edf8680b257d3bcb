/*
 * Decodes a dictionary's texture data into the RGBA buffer. DecodeTexture checks that the format
 * has a decoder, handles zero-sized textures, checks that the data is long enough, then hands the
 * bytes to the format's pixel decoder. GetTexture first rejects formats outside the wanted set,
 * then reads the texture's bytes and calls DecodeTexture. It reads through a TTextureReads, which
 * keeps the open file and the data buffer from one call to the next. The image's memory is reused
 * between textures, and every failure path leaves it empty.
 */
#include "imaging/unitTextureReads.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "imaging/unitBlockCodec.h"
#include "imaging/unitCodecs.h"

#include <algorithm>

namespace pelmora {
namespace {

// Empties `image` but keeps its memory for the next texture decoded into it.
void ClearImage(TRgbaImage& image)
{
    image.Width = image.Height = 0;
    image.Pixels.clear();
}

} // namespace

bool DecodeTexture(const TTextureInfo& texture, const std::vector<std::uint8_t>& data, const std::string& fileName,
                   TRgbaImage& image)
{
    const TTexFormat format = TextureFormat(texture);
    const TFormatRow* row = FindFormatRow(format);
    const int width = texture.Width();
    const int height = texture.Height();
    const TPixelDecoder decode = CodecOf(format).Decode;
    // A format with no table row or no decoder is rejected before any size or data check, so such
    // a texture returns false even when its data is short.
    if (!row || !decode) {
        ClearImage(image);
        return false;
    }
    // A 0-width or 0-height texture reports its sizes with no pixels, and its data length is never
    // checked.
    if (width == 0 || height == 0) { // no pixels to decode
        ClearImage(image);
        image.Width = width;
        image.Height = height;
        return true;
    }

    const std::int64_t needed = TextureDataNeeded(format, width, height);
    if (std::int64_t(data.size()) < needed) {
        // The image is emptied before the throw, so a caller that catches the error never sees a
        // stale picture labelled with the new sizes.
        ClearImage(image);
        throw TPelmoraError(fileName, "texture '" + Latin1ToUtf8(TextureName(texture)) + "' holds "
                                          + std::to_string(data.size()) + " data bytes but a " + std::to_string(width)
                                          + "x" + std::to_string(height) + " " + FindFormatRow(format)->Label
                                          + " texture needs " + std::to_string(needed));
    }
    // Every decoder writes every pixel, but the block decoders only whole
    // blocks: pixels past them must be zero. A buffer of the same size is
    // kept as it is, not zero-filled first.
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height) * kPixelBytes);
    // A resize to the same byte count keeps the previous texture's bytes, so only sizes off the
    // block grid are zeroed.
    if (width % kBlockSide != 0 || height % kBlockSide != 0) std::fill(image.Pixels.begin(), image.Pixels.end(), 0);
    decode(data.data(), image.Pixels.data(), width, height);
    return true;
}

bool GetTexture(const TDictionary& dict, int index, TFormatSet formats, TRgbaImage& image)
{
    // A fresh TTextureReads for each call opens the file and allocates the buffer every time.
    TTextureReads reads;
    return GetTexture(dict, index, formats, image, reads);
}

bool GetTexture(const TDictionary& dict, int index, TFormatSet formats, TRgbaImage& image, TTextureReads& reads)
{
    // Returns before TextureAt, so -1 is never looked up and the image stays as it was.
    if (index == -1) return true;
    const TTextureInfo& texture = TextureAt(dict, index);
    if (!InFormatSet(TextureFormat(texture), formats)) {
        ClearImage(image);
        return false;
    }
    // The file is reopened only when the dictionary's file name differs from the one held, so a
    // run over one dictionary opens it once.
    if (!reads.File || reads.File->Path() != dict.FileName) reads.File.emplace(dict.FileName);
    ReadTextureData(dict, index, *reads.File, reads.Data);
    return DecodeTexture(texture, reads.Data, dict.FileName, image);
}

} // namespace pelmora
