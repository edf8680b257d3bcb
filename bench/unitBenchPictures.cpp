/*
 * Lists a pictures folder's PNG files and reads each into a tightly packed RGBA buffer cropped to
 * whole 4x4 blocks; LoadPictures runs PictureFiles then LoadPicture on each path.
 */
#include "unitBenchPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdlib>

namespace pelmora::bench {

std::vector<std::string> PictureFiles(const char* sub)
{
    // The environment variable, when set, replaces the folder compiled in; a missing folder gives
    // an empty list.
    const char* override = std::getenv("PELMORA_BENCH_PICTURES");
    const QDir dir(QString::fromStdString(std::string(override ? override : PELMORA_BENCH_PICTURES) + "/" + sub));
    std::vector<std::string> files;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        files.push_back(dir.filePath(name).toStdString());
    return files;
}

TBenchPicture LoadPicture(const std::string& path, bool opaque)
{
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return {};
    // Sides round down to a multiple of 4, so 1023x770 becomes 1020x768; a side under 4 becomes 0,
    // leaving Rgba empty.
    image = image.convertToFormat(QImage::Format_RGBA8888).copy(0, 0, image.width() / 4 * 4, image.height() / 4 * 4);
    TBenchPicture p{QFileInfo(QString::fromStdString(path)).fileName().toStdString(), image.width(), image.height(), {}};
    for (int y = 0; y < p.Height; ++y) {
        const uchar* line = image.constScanLine(y);
        // Copying only Width*4 bytes of each scanline drops any padding at line ends.
        p.Rgba.insert(p.Rgba.end(), line, line + std::size_t(p.Width) * 4);
    }
    if (opaque)
        for (std::size_t i = 3; i < p.Rgba.size(); i += 4) p.Rgba[i] = 255;
    return p;
}

std::vector<TBenchPicture> LoadPictures(const char* sub, bool opaque)
{
    std::vector<TBenchPicture> pictures;
    for (const std::string& path : PictureFiles(sub)) {
        TBenchPicture p = LoadPicture(path, opaque);
        // An unreadable or too-small picture has an empty buffer and is left out.
        if (!p.Rgba.empty()) pictures.push_back(std::move(p));
    }
    return pictures;
}

} // namespace pelmora::bench
