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
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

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

// PNG compression: QImage's quality 70, which is zlib level 2. Measured on
// textures cut from photographs and game textures (PngQuality in
// bench/export_bench.cpp): against QImage's default (level 6) it encodes
// 2.6 to 2.9 times as fast for files 7.6% larger; level 3 saves 2% more
// bytes at a fifth more time, level 1 costs 10.5% in size.
constexpr int kPngQuality = 70;

QByteArray Encoded(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(picture.sizeInBytes()) + 1024); // the file is about the picture's size
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format, quality))
        throw std::runtime_error("cannot encode a " + std::to_string(picture.width()) + " x " +
                                 std::to_string(picture.height()) + " picture as " + format);
    return bytes;
}

// A new QImage takes its resolution from the screen, or 100 dpi without
// one, and the BMP header stores it: fixed, the window and the command line
// write the same bytes.
QByteArray EncodedBmp(QImage bitmap)
{
    bitmap.setDotsPerMeterX(kBmpPixelsPerMetre);
    bitmap.setDotsPerMeterY(kBmpPixelsPerMetre);
    return Encoded(bitmap, "BMP");
}

// The bytes of texture `index`'s file in `kind`, or nothing for a format
// that cannot be decoded. Throws what reading the texture throws.
std::optional<QByteArray> BuildExportFile(const TDictionary& dict, int index, TExportKind kind)
{
    TRgbaImage image;
    if (!GetTexture(dict, index, image)) return std::nullopt;
    switch (kind) {
    case TExportKind::Texture:
    case TExportKind::Alpha: return EncodedBmp(RgbaToBitmap(image, kind == TExportKind::Alpha));
    case TExportKind::Tga:
    case TExportKind::TgaRotated: {
        const std::vector<unsigned char> tga = BuildTga(image, kind == TExportKind::TgaRotated);
        return QByteArray(reinterpret_cast<const char*>(tga.data()), qsizetype(tga.size()));
    }
    case TExportKind::Png:
        PixelCount(image);
        return Encoded(QImage(image.Pixels.data(), image.Width, image.Height, qsizetype(image.Width) * 4,
                              QImage::Format_RGBA8888),
                       "PNG", kPngQuality);
    }
    throw std::invalid_argument("unknown export kind");
}

// What every export does with a built file (or a failure to build it) for
// `path`: the overwrite question for an existing file first, as if nothing
// had been read yet, then the fault, the unsupported format or the write.
TExportResult FinishExport(const std::function<std::optional<QByteArray>()>& build, const std::string& path,
                           const TAskOverwrite& askOverwrite)
{
    if (FileExists(path) && askOverwrite && !askOverwrite(path)) return TExportResult::Skipped;
    std::optional<QByteArray> bytes;
    try {
        bytes = build();
    } catch (const std::runtime_error& encodeFault) {
        if (dynamic_cast<const TPelmoraError*>(&encodeFault)) throw;
        throw TPelmoraError(path, encodeFault.what());
    }
    if (!bytes) return TExportResult::Unsupported;
    WriteWholeFile(path, bytes->constData(), std::size_t(bytes->size()));
    return TExportResult::Written;
}

TExportResult ExportFile(const TDictionary& dict, int index, TExportKind kind, const std::string& path,
                         const TAskOverwrite& askOverwrite)
{
    if (index == -1) return TExportResult::Skipped;
    TextureAt(dict, index);
    return FinishExport([&] { return BuildExportFile(dict, index, kind); }, path, askOverwrite);
}

// Builds the files of a selection on worker threads, a few ahead of the one
// the caller takes, so that the caller handles them in order: questions,
// progress and writes stay on its thread, and a fault ends the run at the
// same texture as a one-by-one loop would.
class TFileBuilder {
public:
    TFileBuilder(const TDictionary& dict, const std::vector<int>& order, TExportKind kind)
        : dict_(dict), order_(order), kind_(kind), built_(order.size())
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        window_ = 2 * std::size_t(cores);
        if (order.size() < 2) return; // nothing to overlap
        try {
            for (unsigned t = 0; t < cores; ++t) workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer workers; Take builds what none of them took.
        }
    }
    ~TFileBuilder()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    TFileBuilder(const TFileBuilder&) = delete;
    TFileBuilder& operator=(const TFileBuilder&) = delete;

    // The file at `position` of the order (positions taken in ascending
    // order): returns it, or throws what building it threw.
    std::optional<QByteArray> Take(std::size_t position)
    {
        std::unique_lock lock(mutex_);
        taken_ = position + 1;
        room_.notify_all();
        if (next_ <= position) { // no worker has started it: build it here
            next_ = position + 1;
            lock.unlock();
            return BuildExportFile(dict_, order_[position], kind_);
        }
        ready_.wait(lock, [&] { return built_[position].Done; });
        TBuilt built = std::move(built_[position]);
        lock.unlock();
        if (built.Fault) std::rethrow_exception(built.Fault);
        return std::move(built.Bytes);
    }

private:
    struct TBuilt {
        bool Done = false;
        std::optional<QByteArray> Bytes;
        std::exception_ptr Fault;
    };

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            room_.wait(lock, [&] { return stop_ || next_ >= order_.size() || next_ < taken_ + window_; });
            if (stop_ || next_ >= order_.size()) return;
            const std::size_t position = next_++;
            lock.unlock();
            TBuilt built;
            try {
                built.Bytes = BuildExportFile(dict_, order_[position], kind_);
            } catch (...) {
                built.Fault = std::current_exception();
            }
            built.Done = true;
            lock.lock();
            built_[position] = std::move(built);
            ready_.notify_all();
        }
    }

    const TDictionary& dict_;
    const std::vector<int>& order_;
    const TExportKind kind_;
    std::size_t window_ = 1;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::vector<TBuilt> built_;
    std::size_t next_ = 0;  // the next position a worker starts
    std::size_t taken_ = 0; // positions below this are the caller's
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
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
    return ExportFile(dict, index, alphaOnly ? TExportKind::Alpha : TExportKind::Texture, path, askOverwrite);
}

TExportResult ExportTexTGA(const TDictionary& dict, int index, const std::string& path, bool rotated,
                           const TAskOverwrite& askOverwrite)
{
    return ExportFile(dict, index, rotated ? TExportKind::TgaRotated : TExportKind::Tga, path, askOverwrite);
}

TExportResult ExportTexPNG(const TDictionary& dict, int index, const std::string& path,
                           const TAskOverwrite& askOverwrite)
{
    return ExportFile(dict, index, TExportKind::Png, path, askOverwrite);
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
        stem.append("~").append(std::to_string(index));
    return name;
}

std::string TExportNames::FolderName(const std::string& parent, const std::string& folderName, int position)
{
    std::string name = folderName;
    while (!folders_.insert(parent + "/" + LowerAscii(name)).second)
        name.append("~").append(std::to_string(position));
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
    TFileBuilder builder(dict, order, kind);
    for (std::size_t position = 0; position < order.size(); ++position) {
        const int index = order[position];
        step.Index = index;
        const std::string own = ExportFileName(TextureAt(dict, index), kind);
        const std::string name = names ? names->FileName(folder, own, index) : own;
        step.Renamed = name != own;
        step.Path = JoinPath(folder, Latin1ToUtf8(name));
        TextureAt(dict, index);
        step.Result = FinishExport([&] { return builder.Take(position); }, step.Path, askOverwrite);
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
