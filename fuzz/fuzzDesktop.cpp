// Fuzz target: a dictionary of arbitrary bytes goes through what the desktop
// reads it with: the image handler of the Qt plugin (from a buffer, as a
// host program may hand it one), stepping through every image, and the
// thumbnail the file manager asks for. An image that is read has the size
// the handler reported for it; the thumbnail fits its box. Faults must
// arrive as a failed read or a TPelmoraError; anything else is a crash.

#include "unitFuzzSupport.h"

#include "containers/unitError.h"
#include "imageformat/unitTxdHandler.h"
#include "imaging/unitThumbnail.h"

#include <QBuffer>
#include <QImage>

namespace {

using namespace pelmora;

constexpr int kThumbnailBox = 64;

void ReadEveryImage(const std::uint8_t* data, std::size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    TTxdHandler handler;
    handler.setDevice(&buffer);
    handler.canRead();
    const int count = handler.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!handler.jumpToImage(i)) fuzz::Fail("jumpToImage(" + std::to_string(i) + ") refused");
        const QSize reported = handler.option(QImageIOHandler::Size).toSize();
        QImage image;
        if (handler.read(&image) && image.size() != reported) fuzz::Fail("image " + std::to_string(i) + " is not the size reported");
    }
}

void DrawThumbnail(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::ScratchPath("fuzz.txd");
    fixtures::WriteFile(path, fuzz::TBytes(data, data + size));
    try {
        const QImage picture = FileThumbnail(path, kThumbnailBox);
        if (picture.isNull() || picture.width() > kThumbnailBox || picture.height() > kThumbnailBox)
            fuzz::Fail("the thumbnail does not fit its box");
    } catch (const TPelmoraError&) {
        // a file that shows nothing
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadEveryImage(data, size);
    DrawThumbnail(data, size);
    return 0;
}
