#include "export/unitExport.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitFileWriter.h"
#include "export/unitPngWriter.h"
#include "imaging/unitBitmap.h"
#include "imaging/unitTextureReads.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <bit>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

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

// `picture` in `format` into `file`.
void Encode(const QImage& picture, const char* format, int quality, std::vector<std::uint8_t>& file)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(picture.sizeInBytes()) + 1024); // the file is about the picture's size
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format, quality))
        throw std::runtime_error("cannot encode a " + std::to_string(picture.width()) + " x " +
                                 std::to_string(picture.height()) + " picture as " + format);
    file.assign(bytes.cbegin(), bytes.cend());
}

// A new QImage takes its resolution from the screen, or 100 dpi without
// one, and the BMP header stores it: fixed, the window and the command line
// write the same bytes.
void EncodeBmp(QImage bitmap, std::vector<std::uint8_t>& file)
{
    bitmap.setDotsPerMeterX(kBmpPixelsPerMetre);
    bitmap.setDotsPerMeterY(kBmpPixelsPerMetre);
    Encode(bitmap, "BMP", -1, file);
}

void BuildTgaInto(const TRgbaImage& image, bool rotated, std::vector<std::uint8_t>& tga)
{
    const std::size_t count = PixelCount(image);
    tga.resize(kTgaHeaderSize + count * 4);
    std::fill_n(tga.begin(), kTgaHeaderSize, 0);
    tga[2] = kTgaTrueColour;
    tga[7] = kTgaBitsPerPixel;
    StoreU16(&tga[12], std::uint16_t(image.Width));
    StoreU16(&tga[14], std::uint16_t(image.Height));
    tga[16] = kTgaBitsPerPixel;
    tga[17] = kTgaDescriptor;

    // R, G, B, A to B, G, R, A within a little-endian word; reversing the
    // whole pixel sequence turns the picture by 180 degrees.
    static_assert(std::endian::native == std::endian::little, "pixels are handled as little-endian words");
    const std::uint8_t* source = image.Pixels.data();
    std::uint8_t* dest = tga.data() + kTgaHeaderSize;
    for (std::size_t n = 0; n < count; ++n) {
        std::uint32_t rgba;
        std::memcpy(&rgba, source + 4 * (rotated ? count - 1 - n : n), 4);
        const std::uint32_t bgra = (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0xFFu) | ((rgba & 0xFFu) << 16);
        std::memcpy(dest + 4 * n, &bgra, 4);
    }
}

// What a thread keeps from one file it builds to the next, so that a run of
// exports does not ask the system for fresh memory for every file.
struct TBuildBuffers {
    TTextureReads Reads;
    TRgbaImage Image;
    std::vector<std::uint8_t> File;
    std::optional<TPngWriter> Png; // made for the first PNG
};

// Builds texture `index`'s file in `kind` into buffers.File; false for a
// format outside `formats` or that cannot be decoded. Throws what reading
// the texture throws.
bool BuildExportFile(const TDictionary& dict, int index, TFormatSet formats, TExportKind kind, TBuildBuffers& buffers)
{
    TRgbaImage& image = buffers.Image;
    std::vector<std::uint8_t>& file = buffers.File;
    if (!GetTexture(dict, index, formats, image, buffers.Reads)) return false;
    switch (kind) {
    case TExportKind::Texture:
    case TExportKind::Alpha: EncodeBmp(RgbaToBitmap(image, kind == TExportKind::Alpha), file); return true;
    case TExportKind::Tga:
    case TExportKind::TgaRotated: BuildTgaInto(image, kind == TExportKind::TgaRotated, file); return true;
    case TExportKind::Png:
        if (!buffers.Png) buffers.Png.emplace();
        buffers.Png->Write(image, file);
        return true;
    }
    throw std::invalid_argument("unknown export kind");
}

// A file staged beside its target, or none for a format that cannot be
// decoded.
using TStaged = std::optional<TStagedFile>;

// Builds texture `index`'s file in `kind` and writes it beside `path`.
TStaged StageExportFile(const TDictionary& dict, int index, TFormatSet formats, TExportKind kind,
                        const std::string& path, TBuildBuffers& buffers)
{
    if (!BuildExportFile(dict, index, formats, kind, buffers)) return std::nullopt;
    return TStagedFile(path, buffers.File.data(), buffers.File.size());
}

// What every export does with a staged file (or a failure to build it) for
// `path`: the overwrite question for an existing file first, as if nothing
// had been read yet, then the fault, the unsupported format or the commit.
TExportResult FinishExport(const std::function<TStaged()>& stage, const std::string& path,
                           const TAskOverwrite& askOverwrite)
{
    if (askOverwrite && FileExists(path) && !askOverwrite(path)) return TExportResult::Skipped;
    TStaged file;
    try {
        file = stage();
    } catch (const std::runtime_error& encodeFault) {
        if (dynamic_cast<const TPelmoraError*>(&encodeFault)) throw;
        throw TPelmoraError(path, encodeFault.what());
    }
    if (!file) return TExportResult::Unsupported;
    file->Commit();
    return TExportResult::Written;
}

TExportResult ExportFile(const TDictionary& dict, int index, TFormatSet formats, TExportKind kind,
                         const std::string& path, const TAskOverwrite& askOverwrite)
{
    if (index == -1) return TExportResult::Skipped;
    TextureAt(dict, index);
    TBuildBuffers buffers;
    return FinishExport([&] { return StageExportFile(dict, index, formats, kind, path, buffers); }, path,
                        askOverwrite);
}

// Builds and writes the files of a selection on the threads of a pool, a
// few ahead of the one the caller takes, each beside its target: the
// caller then commits them in order, so that questions, progress and the
// files' appearance keep the order of a one-by-one loop, and a fault ends
// the run at the same texture. A file the caller skips is removed again.
//
// Workers hand over a name, not bytes, and keep their buffers from file to
// file: handing large buffers between threads made the system give their
// memory back and fault it in again for every file.
class TFileBuilder {
public:
    // `paths`: the targets of the first paths.size() positions of `order`,
    // which workers may build. Without `pool`, or with one of no threads,
    // the caller builds each file as it takes it.
    TFileBuilder(const TDictionary& dict, TFormatSet formats, const std::vector<int>& order,
                 const std::vector<std::string>& paths, TExportKind kind, TBuildPool* pool)
        : dict_(dict), formats_(formats), order_(order), paths_(paths), kind_(kind)
    {
        if (paths.size() < 2 || !pool || pool->Size() == 0) return; // nothing to overlap
        slots_.resize(4 * pool->Size());
        pool_ = pool;
        pool_->Begin([this] { Work(); });
    }
    ~TFileBuilder()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        if (pool_) pool_->End();
    }
    TFileBuilder(const TFileBuilder&) = delete;
    TFileBuilder& operator=(const TFileBuilder&) = delete;

    // The staged file of `position` (positions taken in ascending order,
    // some skipped), or throws what building it threw.
    TStaged Take(std::size_t position)
    {
        std::unique_lock lock(mutex_);
        released_ = position;
        if (waitingForRoom_ > 0) room_.notify_all();
        if (next_ <= position) { // no worker has started it: build it here
            next_ = position + 1;
            lock.unlock();
            return StageExportFile(dict_, order_[position], formats_, kind_, paths_[position], own_);
        }
        TSlot& slot = slots_[position % slots_.size()];
        waitingFor_ = position;
        ready_.wait(lock, [&] { return slot.Done; });
        waitingFor_ = kNobody;
        slot.Done = false;
        TStaged file = std::move(slot.File);
        slot.File.reset();
        const std::exception_ptr fault = std::exchange(slot.Fault, nullptr);
        lock.unlock();
        if (fault) std::rethrow_exception(fault);
        return file;
    }

private:
    static constexpr std::size_t kNobody = ~std::size_t(0);

    struct TSlot {
        bool Busy = false; // a worker is building into it
        bool Done = false; // built, not yet taken
        TStaged File;
        std::exception_ptr Fault;
    };

    // A worker may start the next position once the caller has passed the
    // slot's last one and no worker still builds that.
    bool Room() const { return next_ < released_ + slots_.size() && !slots_[next_ % slots_.size()].Busy; }

    void Work()
    {
        TBuildBuffers buffers;
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waitingForRoom_;
            room_.wait(lock, [&] { return stop_ || next_ >= paths_.size() || Room(); });
            --waitingForRoom_;
            if (stop_ || next_ >= paths_.size()) return;
            const std::size_t position = next_++;
            TSlot& slot = slots_[position % slots_.size()];
            slot.Busy = true;
            slot.Done = false;
            // A file the caller skipped is removed here, outside the lock.
            TStaged skipped = std::exchange(slot.File, std::nullopt);
            lock.unlock();
            skipped.reset();
            TStaged file;
            std::exception_ptr fault;
            try {
                file = StageExportFile(dict_, order_[position], formats_, kind_, paths_[position], buffers);
            } catch (...) {
                fault = std::current_exception();
            }
            lock.lock();
            slot.File = std::move(file);
            slot.Fault = fault;
            slot.Busy = false;
            slot.Done = true;
            if (waitingFor_ == position) ready_.notify_one();
            if (waitingForRoom_ > 0) room_.notify_all();
        }
    }

    const TDictionary& dict_;
    const TFormatSet formats_;
    const std::vector<int>& order_;
    const std::vector<std::string>& paths_;
    const TExportKind kind_;
    TBuildBuffers own_; // the caller's, for the files it builds itself
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::vector<TSlot> slots_;
    std::size_t next_ = 0;     // the next position a worker starts
    std::size_t released_ = 0; // positions below this are the caller's past
    std::size_t waitingFor_ = kNobody;
    int waitingForRoom_ = 0;
    bool stop_ = false;
    TBuildPool* pool_ = nullptr;
};

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::vector<unsigned char> BuildTga(const TRgbaImage& image, bool rotated)
{
    std::vector<unsigned char> tga;
    BuildTgaInto(image, rotated, tga);
    return tga;
}

TExportResult ExportTex(const TDictionary& dict, int index, TFormatSet formats, bool alphaOnly,
                        const std::string& path, const TAskOverwrite& askOverwrite)
{
    return ExportFile(dict, index, formats, alphaOnly ? TExportKind::Alpha : TExportKind::Texture, path, askOverwrite);
}

TExportResult ExportTexTGA(const TDictionary& dict, int index, TFormatSet formats, const std::string& path,
                           bool rotated, const TAskOverwrite& askOverwrite)
{
    return ExportFile(dict, index, formats, rotated ? TExportKind::TgaRotated : TExportKind::Tga, path, askOverwrite);
}

TExportResult ExportTexPNG(const TDictionary& dict, int index, TFormatSet formats, const std::string& path,
                           const TAskOverwrite& askOverwrite)
{
    return ExportFile(dict, index, formats, TExportKind::Png, path, askOverwrite);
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

TBuildPool::TBuildPool()
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return; // nothing to overlap
    try {
        for (unsigned t = 0; t < cores; ++t) threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
        // Fewer threads; the caller builds what none of them took.
    }
}

TBuildPool::~TBuildPool()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void TBuildPool::Begin(std::function<void()> work)
{
    {
        const std::lock_guard lock(mutex_);
        work_ = std::move(work);
        ++round_;
        running_ = threads_.size();
    }
    start_.notify_all();
}

void TBuildPool::End()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
}

void TBuildPool::Serve()
{
    std::uint64_t served = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stop_ || round_ != served; });
        if (stop_) return;
        served = round_;
        const std::function<void()> work = work_;
        lock.unlock();
        work();
        lock.lock();
        if (--running_ == 0) done_.notify_all();
    }
}

TExportSummary ExportSelected(const TDictionary& dict, const std::vector<int>& indices, TFormatSet formats,
                              const std::string& folder, TExportKind kind, const TAskOverwrite& askOverwrite,
                              const TExportProgress& progress, TExportNames* names, TBuildPool* pool)
{
    // A selection is a set handled in list order; -1 stands for no texture.
    std::vector<int> order(indices);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    order.erase(std::remove(order.begin(), order.end(), -1), order.end());

    // The targets, named in order up to the first index that is not in the
    // dictionary (which the loop then refuses at its turn).
    std::vector<std::string> paths;
    std::vector<bool> renamed;
    for (const int index : order) {
        if (index < 0 || std::size_t(index) >= dict.Textures.size()) break;
        const std::string own = ExportFileName(dict.Textures[std::size_t(index)], kind);
        const std::string name = names ? names->FileName(folder, own, index) : own;
        renamed.push_back(name != own);
        paths.push_back(JoinPath(folder, Latin1ToUtf8(name)));
    }

    TExportSummary summary;
    TExportStep step;
    step.Total = int(order.size());
    std::optional<TBuildPool> ownPool;
    if (!pool && paths.size() >= 2) pool = &ownPool.emplace();
    TFileBuilder builder(dict, formats, order, paths, kind, pool);
    for (std::size_t position = 0; position < order.size(); ++position) {
        const int index = order[position];
        step.Index = index;
        TextureAt(dict, index);
        step.Renamed = renamed[position];
        step.Path = paths[position];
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
