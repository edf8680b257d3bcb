#include "replace/unitPictures.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <system_error>

namespace pelmora {
namespace {

constexpr std::size_t kTgaHeaderBytes = 18;
constexpr int kTgaTrueColour = 2;
constexpr int kTgaTrueColourRle = 10;
constexpr int kTgaTopDownBit = 0x20;

std::string SizeText(TPictureSize size) { return std::to_string(size.Width) + "x" + std::to_string(size.Height); }

// The picture's pixels must fit the image library's allocation limit.
void CheckAllocation(const std::string& path, TPictureSize size)
{
    const std::int64_t bytes = std::int64_t(size.Width) * size.Height * 4;
    if (bytes > kMaxPictureBytes)
        throw TUserError(path, "is " + SizeText(size) + ": its pixels would take " + std::to_string(bytes >> 20) +
                                   " MiB, more than the image library may allocate for one picture (" +
                                   std::to_string(kMaxPictureBytes >> 20) + " MiB)");
}

void CheckBounds(const std::string& path, TPictureSize size, const TPictureBounds& bounds)
{
    const TPictureSize any;
    if (bounds.Exact != any && size != bounds.Exact)
        throw TUserError(path, "is " + SizeText(size) + ", but " + SizeText(bounds.Exact) + " is needed");
    if (bounds.MaxSide > 0 && (size.Width > bounds.MaxSide || size.Height > bounds.MaxSide))
        throw TUserError(path, "is " + SizeText(size) + ": sides of more than " + std::to_string(bounds.MaxSide) +
                                   " pixels are not taken");
    CheckAllocation(path, size);
}

// The format Qt names the picture's first bytes by, for the formats whose
// signature is certain; empty for anything else. Told the format, a reader
// goes straight to its handler: left to guess, it first loads every image
// plugin installed to ask each whether it reads the file, even a bitmap.
QByteArray FormatBySignature(const std::string& path)
{
    static const std::pair<QByteArray, const char*> kSignatures[] = {
        {QByteArray("BM"), "bmp"},
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "png"},
        {QByteArray("\xff\xd8\xff", 3), "jpeg"},
    };
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.peek(8);
    for (const auto& [signature, format] : kSignatures)
        if (head.startsWith(signature)) return format;
    return {};
}

// A reader whose allocation limit fits the largest picture we take.
std::unique_ptr<QImageReader> OpenReader(const std::string& path)
{
    const QByteArray format = FormatBySignature(path);
    auto reader = std::make_unique<QImageReader>(QFile::decodeName(QByteArray::fromStdString(path)), format);
    if (!format.isEmpty()) reader->setAutoDetectImageFormat(false);
    reader->setAllocationLimit(int(kMaxPictureBytes >> 20));
    return reader;
}

[[noreturn]] void Unreadable(const std::string& path, const QImageReader& reader)
{
    throw TPelmoraError(path, "cannot read the file as a picture (" + reader.errorString().toStdString() + ")");
}

// For 32-bit pictures (most bitmaps and PNG files): the RGBA buffer,
// sized for `size`, wrapped as the QImage the reader fills when size and
// format match, so that a large picture is neither allocated twice nor
// copied. False, and `image` left alone, for other formats.
bool WrapPixels(const QImageReader& reader, QSize size, TPicture& picture, QImage& image)
{
    const QImage::Format format = reader.imageFormat();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) return false;
    std::vector<std::uint8_t>& pixels = picture.Image.Pixels;
    pixels.resize(std::size_t(size.width()) * 4 * std::size_t(size.height()));
    image = QImage(pixels.data(), size.width(), size.height(), size.width() * 4, format);
    return true;
}

// The wrapped buffer's 0xAARRGGBB words, stored B, G, R, A, reordered to
// R, G, B, A in place. RGB32 promises 0xFF as alpha, which is set here
// rather than trusted.
void TakeWrappedPixels(const QImage& image, TPicture& picture)
{
    const bool opaque = image.format() == QImage::Format_RGB32;
    std::vector<std::uint8_t>& pixels = picture.Image.Pixels;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
        if (opaque) pixels[i + 3] = 255;
    }
    picture.Image.Width = image.width();
    picture.Image.Height = image.height();
    picture.HasAlpha = !opaque;
}

// Some readers (Qt's BMP reader among them) stop at the end of a file cut
// short and report success, leaving the rows they never reached as the
// image held them. So the image is read into is marked first: the first
// and last pixel of every row get a mark, and a row that still has both
// was not written. A picture may hold the mark itself, so such rows are
// read once more under another mark; rows that keep both marks are
// missing. Only the two pixels a row are marked, which costs nothing
// beside the decoding. A reader may invert every pixel after reading (Qt's
// does for some 1-bit pictures), so a mark inverted counts too; the two
// marks differ from each other either way.
constexpr std::uint8_t kRowMarks[] = {0xA5, 0x3C};

int PixelBytes(const QImage& image) { return std::max(1, image.depth() / 8); }

// Where a row's last pixel (its last byte for pixels smaller than one) starts.
std::size_t LastPixel(const QImage& image)
{
    const std::size_t used = (std::size_t(image.width()) * std::size_t(image.depth()) + 7) / 8;
    return used - std::size_t(PixelBytes(image));
}

void MarkRows(QImage& image, std::uint8_t mark)
{
    const int pixel = PixelBytes(image);
    const std::size_t last = LastPixel(image);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        std::memset(row, mark, std::size_t(pixel));
        std::memset(row + last, mark, std::size_t(pixel));
    }
}

// The rows of `image` that still have `mark` (or its inverse) at both ends.
std::vector<int> MarkedRows(const QImage& image, std::uint8_t mark)
{
    const int pixel = PixelBytes(image);
    const std::size_t last = LastPixel(image);
    const auto marked = [&](const uchar* bytes) {
        return std::all_of(bytes, bytes + pixel, [mark](uchar b) { return b == mark; }) ||
               std::all_of(bytes, bytes + pixel, [mark](uchar b) { return b == uchar(~mark); });
    };
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (marked(image.constScanLine(y)) && marked(image.constScanLine(y) + last)) rows.push_back(y);
    return rows;
}

// Reads the picture into `image` (allocated for it already, so that the
// reader fills it rather than making its own) and refuses it when the
// reader left rows out: the file was cut short.
void ReadAllRows(const std::string& path, QImageReader& reader, QImage& image)
{
    const uchar* bits = image.constBits();
    MarkRows(image, kRowMarks[0]);
    if (!reader.read(&image)) Unreadable(path, reader);
    // A reader that made an image of its own wrote every pixel of it.
    if (image.constBits() != bits) return;
    std::vector<int> missing = MarkedRows(image, kRowMarks[0]);
    if (missing.empty()) return;
    const std::unique_ptr<QImageReader> again = OpenReader(path);
    MarkRows(image, kRowMarks[1]);
    if (!again->read(&image) || image.constBits() != bits) Unreadable(path, *again);
    const std::vector<int> markedAgain = MarkedRows(image, kRowMarks[1]);
    std::erase_if(missing, [&](int y) { return !std::binary_search(markedAgain.begin(), markedAgain.end(), y); });
    if (!missing.empty())
        throw TPelmoraError(path, "the pixel data is cut short: " + std::to_string(missing.size()) + " of its " +
                                      std::to_string(image.height()) + " rows are not in the file");
}

TPicture LoadThroughQt(const std::string& path, const TPictureBounds& bounds)
{
    const std::unique_ptr<QImageReader> reader = OpenReader(path);
    const QSize size = reader->size();
    if (!size.isValid()) Unreadable(path, *reader);
    CheckBounds(path, {size.width(), size.height()}, bounds);
    TPicture picture;
    QImage image;
    const bool wrapped = WrapPixels(*reader, size, picture, image);
    if (!wrapped && reader->imageFormat() != QImage::Format_Invalid) image = QImage(size, reader->imageFormat());
    if (image.isNull()) {
        if (!reader->read(&image)) Unreadable(path, *reader);
    } else {
        ReadAllRows(path, *reader, image);
    }
    if (wrapped && image.constBits() == picture.Image.Pixels.data()) {
        TakeWrappedPixels(image, picture);
        return picture;
    }
    // A header that lied about the size: what was decoded is checked again.
    CheckBounds(path, {image.width(), image.height()}, bounds);
    picture.HasAlpha = image.hasAlphaChannel();
    // In place where the formats have the same depth: a large picture is
    // not copied once more.
    image.convertTo(QImage::Format_RGBA8888);
    picture.Image.Width = image.width();
    picture.Image.Height = image.height();
    // Rows of 4-byte pixels need no padding, so the pixels are one run.
    const std::uint8_t* pixels = image.constBits();
    picture.Image.Pixels.assign(pixels, pixels + std::size_t(image.width()) * 4 * std::size_t(image.height()));
    return picture;
}

bool IsTga(const std::string& path) { return LowerAscii(ExtractExt(path)) == ".tga"; }

TPictureSize TgaSize(const TFileReader& file)
{
    std::uint8_t header[kTgaHeaderBytes];
    if (file.Size() < std::int64_t(kTgaHeaderBytes)) throw TPelmoraError(file.Path(), "too short for a TGA file");
    file.ReadAt(0, header, sizeof header, "TGA header");
    return {LoadU16(&header[12]), LoadU16(&header[14])};
}

} // namespace

TPicture DecodeTga(const std::vector<std::uint8_t>& bytes, const std::string& path)
{
    const auto fault = [&path](const std::string& what) { return TPelmoraError(path, what); };
    if (bytes.size() < kTgaHeaderBytes) throw fault("too short for a TGA file");
    const int type = bytes[2];
    const int width = LoadU16(&bytes[12]), height = LoadU16(&bytes[14]);
    const int bits = bytes[16];
    if ((type != kTgaTrueColour && type != kTgaTrueColourRle) || (bits != 24 && bits != 32) || bytes[1] != 0)
        throw fault("only true-colour TGA files of 24 or 32 bits can be read");
    const std::size_t pixelBytes = std::size_t(bits) / 8;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::size_t at = kTgaHeaderBytes + bytes[0];  // the ID field follows the header
    // A run packs at most 128 pixels into 1 + pixelBytes bytes: a size the
    // file cannot hold is refused before anything is sized from it.
    constexpr std::size_t kMaxRun = 128;
    if (count * pixelBytes > (bytes.size() - kTgaHeaderBytes) * (type == kTgaTrueColourRle ? kMaxRun : 1))
        throw fault("the pixel data is cut short");

    // B, G, R(, A) per pixel in file order, expanded from runs when packed.
    std::vector<std::uint8_t> stored;
    stored.reserve(count * pixelBytes);
    const auto need = [&](std::size_t n) {
        if (n > bytes.size() || at > bytes.size() - n) throw fault("the pixel data is cut short");
    };
    while (stored.size() < count * pixelBytes) {
        std::size_t run = 1;
        bool repeat = false;
        if (type == kTgaTrueColourRle) {
            need(1);
            repeat = (bytes[at] & 0x80) != 0;
            run = std::min<std::size_t>((bytes[at++] & 0x7F) + 1u, count - stored.size() / pixelBytes);
        }
        need(repeat ? pixelBytes : run * pixelBytes);
        for (std::size_t i = 0; i < run; ++i)
            stored.insert(stored.end(), &bytes[at + (repeat ? 0 : i * pixelBytes)],
                          &bytes[at + (repeat ? 0 : i * pixelBytes) + pixelBytes]);
        at += repeat ? pixelBytes : run * pixelBytes;
    }

    TPicture picture;
    picture.HasAlpha = bits == 32;
    picture.Image.Width = width;
    picture.Image.Height = height;
    picture.Image.Pixels.resize(count * 4);
    const bool topDown = (bytes[17] & kTgaTopDownBit) != 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = &stored[std::size_t(topDown ? y : height - 1 - y) * std::size_t(width) * pixelBytes];
        std::uint8_t* dest = &picture.Image.Pixels[std::size_t(y) * std::size_t(width) * 4];
        for (int x = 0; x < width; ++x, source += pixelBytes, dest += 4) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
            dest[3] = bits == 32 ? source[3] : 255;
        }
    }
    return picture;
}

bool IsPictureExtension(const std::string& extension)
{
    static const std::set<std::string> kExtensions = [] {
        std::set<std::string> all{".tga"};
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            all.insert(LowerAscii(QByteArray("." + format).toStdString()));
        return all;
    }();
    return kExtensions.count(extension) != 0;
}

TPictureSize PictureSize(const std::string& path)
{
    TPictureSize size;
    if (IsTga(path)) {
        size = TgaSize(TFileReader(path));
    } else {
        const std::unique_ptr<QImageReader> reader = OpenReader(path);
        const QSize read = reader->size();
        if (!read.isValid()) Unreadable(path, *reader);
        size = {read.width(), read.height()};
    }
    CheckAllocation(path, size);
    return size;
}

TPicture LoadPicture(const std::string& path, const TPictureBounds& bounds)
{
    if (!IsTga(path)) return LoadThroughQt(path, bounds);
    const TFileReader file(path);
    const TPictureSize size = TgaSize(file);
    CheckBounds(path, size, bounds);
    // The header, an ID field, and the pixels at their most spread out (a
    // run of one 4-byte pixel each): what follows them is never read.
    const std::int64_t most = std::int64_t(kTgaHeaderBytes) + 255 + std::int64_t(size.Width) * size.Height * 5;
    return DecodeTga(file.BytesAt(0, std::size_t(std::min(file.Size(), most)), "TGA file"), path);
}

TPicturePair LoadPicturePair(const std::string& colourPath, const std::string& alphaPath,
                             const TPictureBounds& bounds)
{
    TPicturePair pair;
    if (alphaPath.empty()) {
        pair.Colour = LoadPicture(colourPath, bounds);
        return pair;
    }
    std::future<TPicture> alpha;
    try {
        alpha = std::async(std::launch::async, [&] { return LoadPicture(alphaPath, bounds); });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
    }
    pair.Colour = LoadPicture(colourPath, bounds);  // a fault waits for the alpha's thread as `alpha` ends
    pair.Alpha = alpha.valid() ? alpha.get() : LoadPicture(alphaPath, bounds);
    return pair;
}

void BrightnessToAlpha(const TRgbaImage& image, TRgbaImage& rgba)
{
    const std::size_t size = std::min(image.Pixels.size(), rgba.Pixels.size());
    for (std::size_t i = 0; i < size; i += 4)
        rgba.Pixels[i + 3] = std::uint8_t((image.Pixels[i] + image.Pixels[i + 1] + image.Pixels[i + 2]) / 3);
}

} // namespace pelmora
