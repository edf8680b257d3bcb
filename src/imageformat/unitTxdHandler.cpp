#include "imageformat/unitTxdHandler.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitJournal.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QImage>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace pelmora {
namespace {

constexpr std::array<char, 4> kDictionaryChunk = {0x16, 0, 0, 0};
constexpr std::array<char, 8> kStructChunk = {1, 0, 0, 0, 4, 0, 0, 0};
constexpr int kStructChunkAt = 12;

// A write into the file that was stopped leaves its rollback journal beside
// it, and the file may hold old bytes and new ones side by side: nothing of
// it is shown until Pelmora has rolled the write back (the next Pelmora
// that opens it does). The plugin runs inside other programs, so it does
// not roll back itself.
bool WriteStoppedInto(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(RollbackJournalPath(path), error);
}

// Runs `work`; a fault of any kind, from the file or from memory, gives
// `failed` instead: a host program must never see an exception of ours.
template <typename TWork, typename TResult>
TResult Guarded(TWork work, TResult failed) noexcept
{
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

// Copies what `device` holds from its position on (up to the largest file
// the core addresses) into an anonymous memory file; its descriptor, or -1.
int CopyToMemoryFile(QIODevice& device)
{
    const int fd = ::memfd_create("pelmora-txd", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::int64_t copied = 0;
    std::vector<char> buffer(1 << 20);
    while (copied < kMaxFilePosition) {
        const qint64 got = device.read(buffer.data(), qint64(buffer.size()));
        if (got <= 0) break;
        try {
            WriteAll(fd, "memory file", buffer.data(), std::size_t(got), -1);
        } catch (const TPelmoraError&) {
            ::close(fd);
            return -1;
        }
        copied += got;
    }
    return fd;
}

} // namespace

bool BeginsLikeDictionary(QIODevice* device)
{
    if (!device) return false;
    const QByteArray head = device->peek(kStructChunkAt + qsizetype(kStructChunk.size()));
    return head.size() == kStructChunkAt + qsizetype(kStructChunk.size()) &&
           std::memcmp(head.constData(), kDictionaryChunk.data(), kDictionaryChunk.size()) == 0 &&
           std::memcmp(head.constData() + kStructChunkAt, kStructChunk.data(), kStructChunk.size()) == 0;
}

TTxdHandler::~TTxdHandler()
{
    if (memoryFile_ >= 0) ::close(memoryFile_);
}

std::string TTxdHandler::SourcePath() const
{
    // A file on disk is read where it lies, only the textures asked for;
    // anything else (a buffer, a resource, a socket) is copied first.
    if (const auto* file = qobject_cast<QFileDevice*>(device())) {
        const QString name = file->fileName();
        if (!name.startsWith(QLatin1Char(':')) && QFileInfo(name).isFile())
            return QFile::encodeName(name).toStdString();
    }
    if (!device()) return {};
    memoryFile_ = CopyToMemoryFile(*device());
    return memoryFile_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(memoryFile_);
}

bool TTxdHandler::Load() const
{
    if (!dict_) {
        dict_.emplace();
        dict_->FileName = SourcePath();
        if (!dict_->FileName.empty() && !WriteStoppedInto(dict_->FileName)) {
            try {
                ReadDict(*dict_);
            } catch (const TPelmoraError&) {
                // The textures read before the fault stay listed.
            }
        }
    }
    return !dict_->Textures.empty();
}

bool TTxdHandler::Exists(int image) const
{
    return Load() && image >= 0 && std::size_t(image) < dict_->Textures.size();
}

bool TTxdHandler::canRead() const
{
    return Guarded(
        [this] {
            if (dict_) return Exists(NextImage());
            if (!BeginsLikeDictionary(device())) return false;
            setFormat("txd");
            return true;
        },
        false);
}

bool TTxdHandler::ReadTexture(int index, QImage& image) const
{
    const TTextureInfo& texture = dict_->Textures[std::size_t(index)];
    const int width = texture.Width(), height = texture.Height();
    // The reader's allocation limit is checked before anything is decoded.
    QImage picture;
    if (!allocateImage(QSize(width, height), QImage::Format_RGBA8888, &picture)) return false;
    TRgbaImage rgba;
    // Other programs are shown every format Pelmora can decode.
    if (!GetTexture(*dict_, index, TFormatSet::All, rgba) || rgba.Width != width || rgba.Height != height)
        return false;
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), rgba.Pixels.data() + std::size_t(y) * rowBytes, rowBytes);
    picture.setText(QStringLiteral("Name"), QString::fromLatin1(TextureName(texture)));
    image = std::move(picture);
    return true;
}

bool TTxdHandler::read(QImage* image)
{
    return Guarded(
        [this, image] {
            if (!image || !Exists(NextImage())) return false;
            current_ = NextImage();
            consumed_ = true;
            return ReadTexture(current_, *image);
        },
        false);
}

QVariant TTxdHandler::option(ImageOption option) const
{
    return Guarded(
        [this, option] {
            if (option == ImageFormat) return QVariant(int(QImage::Format_RGBA8888));
            if (!Exists(NextImage())) return QVariant();
            const TTextureInfo& texture = dict_->Textures[std::size_t(NextImage())];
            if (option == Size) return QVariant(QSize(texture.Width(), texture.Height()));
            if (option == Name) return QVariant(QString::fromLatin1(TextureName(texture)));
            return QVariant();
        },
        QVariant());
}

bool TTxdHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Name;
}

int TTxdHandler::imageCount() const
{
    return Guarded([this] { return Load() ? int(dict_->Textures.size()) : 0; }, 0);
}

bool TTxdHandler::jumpToImage(int imageNumber)
{
    return Guarded(
        [this, imageNumber] {
            if (!Exists(imageNumber)) return false;
            current_ = imageNumber;
            consumed_ = false;
            return true;
        },
        false);
}

bool TTxdHandler::jumpToNextImage() { return jumpToImage(current_ + 1); }

int TTxdHandler::currentImageNumber() const { return current_; }

} // namespace pelmora
