#include "export/unitExport.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitFileWriter.h"
#include "imaging/unitImageProcess.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace pelmora {
namespace {

// TGA: uncompressed true-colour (type 2), 32 bits per pixel, 8 alpha bits
// and the top-left origin (bit 5) in the descriptor byte. Byte 7, the
// colour map entry size, is 32 although there is no colour map: files made
// by earlier releases carry it, and readers ignore it without a map.
constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::uint8_t kTgaTrueColour = 2;
constexpr std::uint8_t kTgaBitsPerPixel = 32;
constexpr std::uint8_t kTgaDescriptor = 0x28;

// 96 dots per inch, the resolution Windows writes into its bitmaps.
constexpr int kBmpPixelsPerMetre = 3780;

// The number of pixels of `image`, after checking that its buffer holds them.
std::size_t PixelCount(const TRgbaImage& image)
{
    const std::size_t count = std::size_t(std::max(image.Width, 0)) * std::size_t(std::max(image.Height, 0));
    if (image.Width < 0 || image.Height < 0 || image.Pixels.size() < count * 4)
        throw std::invalid_argument("RGBA buffer smaller than its width and height");
    return count;
}

// The start every writer shares: nothing for index -1, the overwrite
// question for an existing file, then the decode. Returns the result when
// the export stops there; otherwise `image` holds the texture.
std::optional<TExportResult> StartExport(const TDictionary& dict, int index, const std::string& path,
                                         const TAskOverwrite& askOverwrite, TRgbaImage& image)
{
    if (index == -1) return TExportResult::Skipped;
    TextureAt(dict, index);
    if (FileExists(path) && askOverwrite && !askOverwrite(path)) return TExportResult::Skipped;
    if (!GetTexture(dict, index, image)) return TExportResult::Unsupported;
    return std::nullopt;
}

void WriteEncoded(const QImage& picture, const char* format, const std::string& path)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(picture.sizeInBytes()) + 1024); // the file is about the picture's size
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format))
        throw TPelmoraError(path, "cannot encode a " + std::to_string(picture.width()) + " x " +
                                      std::to_string(picture.height()) + " picture as " + format);
    WriteWholeFile(path, bytes.constData(), std::size_t(bytes.size()));
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

TExportResult ExportOne(const TDictionary& dict, int index, TExportKind kind, const std::string& path,
                        const TAskOverwrite& askOverwrite)
{
    switch (kind) {
    case TExportKind::Texture: return ExportTex(dict, index, false, path, askOverwrite);
    case TExportKind::Alpha: return ExportTex(dict, index, true, path, askOverwrite);
    case TExportKind::Tga: return ExportTexTGA(dict, index, path, false, askOverwrite);
    case TExportKind::TgaRotated: return ExportTexTGA(dict, index, path, true, askOverwrite);
    case TExportKind::Png: return ExportTexPNG(dict, index, path, askOverwrite);
    }
    throw std::invalid_argument("unknown export kind");
}

} // namespace

std::vector<unsigned char> BuildTga(const TRgbaImage& image, bool rotated)
{
    const std::size_t count = PixelCount(image);
    std::vector<unsigned char> tga(kTgaHeaderSize + count * 4, 0);
    tga[2] = kTgaTrueColour;
    tga[7] = kTgaBitsPerPixel;
    StoreU16(&tga[12], std::uint16_t(image.Width));
    StoreU16(&tga[14], std::uint16_t(image.Height));
    tga[16] = kTgaBitsPerPixel;
    tga[17] = kTgaDescriptor;

    const std::uint8_t* source = image.Pixels.data();
    unsigned char* dest = tga.data() + kTgaHeaderSize;
    for (std::size_t n = 0; n < count; ++n, dest += 4) {
        // Reversing the whole pixel sequence turns the picture by 180 degrees.
        const std::uint8_t* pixel = source + 4 * (rotated ? count - 1 - n : n);
        dest[0] = pixel[2];
        dest[1] = pixel[1];
        dest[2] = pixel[0];
        dest[3] = pixel[3];
    }
    return tga;
}

TExportResult ExportTex(const TDictionary& dict, int index, bool alphaOnly, const std::string& path,
                        const TAskOverwrite& askOverwrite)
{
    TRgbaImage image;
    if (const auto stopped = StartExport(dict, index, path, askOverwrite, image)) return *stopped;
    QImage bitmap = RgbaToBitmap(image, alphaOnly);
    // A new QImage takes its resolution from the screen, or 100 dpi without
    // one, and the BMP header stores it: fixed, the window and the command
    // line write the same bytes.
    bitmap.setDotsPerMeterX(kBmpPixelsPerMetre);
    bitmap.setDotsPerMeterY(kBmpPixelsPerMetre);
    WriteEncoded(bitmap, "BMP", path);
    return TExportResult::Written;
}

TExportResult ExportTexTGA(const TDictionary& dict, int index, const std::string& path, bool rotated,
                           const TAskOverwrite& askOverwrite)
{
    TRgbaImage image;
    if (const auto stopped = StartExport(dict, index, path, askOverwrite, image)) return *stopped;
    const std::vector<unsigned char> tga = BuildTga(image, rotated);
    WriteWholeFile(path, tga.data(), tga.size());
    return TExportResult::Written;
}

TExportResult ExportTexPNG(const TDictionary& dict, int index, const std::string& path,
                           const TAskOverwrite& askOverwrite)
{
    TRgbaImage image;
    if (const auto stopped = StartExport(dict, index, path, askOverwrite, image)) return *stopped;
    PixelCount(image);
    const QImage picture(image.Pixels.data(), image.Width, image.Height, qsizetype(image.Width) * 4,
                         QImage::Format_RGBA8888);
    WriteEncoded(picture, "PNG", path);
    return TExportResult::Written;
}

std::string SafeFileName(const std::string& name)
{
    if (name == ".") return "_";
    if (name == "..") return "__";
    std::string safe(name);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    return safe;
}

std::string ExportFileName(const TTextureInfo& texture, TExportKind kind)
{
    const std::string name = TextureName(texture);
    switch (kind) {
    case TExportKind::Texture: return SafeFileName(name + ".bmp");
    case TExportKind::Alpha: {
        const std::string alphaName = AlphaName(texture);
        return SafeFileName(alphaName.empty() ? name + "_a.bmp" : alphaName + ".bmp");
    }
    case TExportKind::Tga:
    case TExportKind::TgaRotated: return SafeFileName(name + ".tga");
    case TExportKind::Png: return SafeFileName(name + ".png");
    }
    throw std::invalid_argument("unknown export kind");
}

std::string EntryFolderName(const std::string& entryName)
{
    const std::string name = SafeFileName(ChangeExt(entryName, ""));
    return name.empty() ? "_" : name;
}

std::string TExportNames::FileName(const std::string& folder, const std::string& fileName, int index)
{
    const std::size_t dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    std::string name = fileName;
    for (std::string stem = fileName.substr(0, fileName.size() - extension.size());
         !files_.insert(folder + "/" + name).second; name = stem + extension)
        stem += "~" + std::to_string(index);
    return name;
}

std::string TExportNames::FolderName(const std::string& parent, const std::string& folderName, int position)
{
    std::string name = folderName;
    while (!folders_.insert(parent + "/" + LowerAscii(name)).second) name += "~" + std::to_string(position);
    return name;
}

TExportSummary ExportSelected(const TDictionary& dict, const std::vector<int>& indices, const std::string& folder,
                              TExportKind kind, const TAskOverwrite& askOverwrite, const TExportProgress& progress,
                              TExportNames* names)
{
    // A selection is a set handled in list order; -1 stands for no texture.
    std::vector<int> order(indices);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    order.erase(std::remove(order.begin(), order.end(), -1), order.end());

    TExportSummary summary;
    TExportStep step;
    step.Total = int(order.size());
    for (const int index : order) {
        step.Index = index;
        const std::string own = ExportFileName(TextureAt(dict, index), kind);
        const std::string name = names ? names->FileName(folder, own, index) : own;
        step.Renamed = name != own;
        step.Path = JoinPath(folder, Latin1ToUtf8(name));
        step.Result = ExportOne(dict, index, kind, step.Path, askOverwrite);
        switch (step.Result) {
        case TExportResult::Written: ++summary.Written; break;
        case TExportResult::Skipped: ++summary.Skipped; break;
        case TExportResult::Unsupported: ++summary.Unsupported; break;
        }
        ++step.Done;
        if (progress) progress(step);
    }
    return summary;
}

} // namespace pelmora
