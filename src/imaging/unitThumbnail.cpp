#include "imaging/unitThumbnail.h"

#include "containers/unitArchive.h"
#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "imaging/unitTextureReads.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace pelmora {
namespace {

constexpr QRgb kCheckerLight = 0xFFE6E6E6;
constexpr QRgb kCheckerDark = 0xFFB4B4B4;

// The first textures of `dict` that can be shown, added to `shown` until it
// holds kFileThumbnailTextures.
void CollectShown(const TDictionary& dict, std::vector<TRgbaImage>& shown)
{
    for (std::size_t i = 0; i < dict.Textures.size() && shown.size() < kFileThumbnailTextures; ++i) {
        TRgbaImage image;
        try {
            if (!GetThumbnailTexture(dict, int(i), image) || image.Width <= 0 || image.Height <= 0) continue;
        } catch (const TPelmoraError&) {
            continue; // data that cannot be read: the next texture may be whole
        }
        shown.push_back(std::move(image));
    }
}

// Runs `read`, keeping the first fault it throws in `fault` instead.
template <typename TRead>
void KeepFault(TRead read, std::optional<TPelmoraError>& fault)
{
    try {
        read();
    } catch (const TPelmoraError& e) {
        if (!fault) fault = e;
    }
}

// The textures FileThumbnail shows, read from `path`.
std::vector<TRgbaImage> ShownTextures(const std::string& path)
{
    if (!FileExists(path)) throw TPelmoraError(path, "no such file");
    TDocument doc;
    doc.Dict.FileName = path;
    std::vector<TRgbaImage> shown;
    std::optional<TPelmoraError> fault;
    const bool archive = IsArchivePath(path) || HasVer2Directory(path);
    if (!archive) {
        // What was read before a fault is shown all the same.
        KeepFault([&] { ReadDict(doc.Dict); }, fault);
        CollectShown(doc.Dict, shown);
    } else {
        KeepFault([&] { LoadIMGFile(doc, path, /*openFirstEntry=*/false); }, fault);
        for (std::size_t item = 0; item < doc.DictItems.size() && shown.size() < kFileThumbnailTextures; ++item) {
            KeepFault([&] { OpenDictItem(doc, int(item)); }, fault);
            CollectShown(doc.Dict, shown);
        }
    }
    if (shown.empty()) throw fault ? *fault : TPelmoraError(path, "holds no texture that can be shown");
    return shown;
}

} // namespace

QSize FittedSize(int width, int height, int box)
{
    if (width <= 0 || height <= 0 || box <= 0) return {};
    if (width <= box && height <= box) {
        const int factor = std::min(box / width, box / height);
        return {width * factor, height * factor};
    }
    const double scale = std::min(double(box) / width, double(box) / height);
    const auto side = [&](int length) { return std::clamp(int(std::lround(length * scale)), 1, box); };
    return {side(width), side(height)};
}

int CheckerSquare(int box) { return std::clamp(box / 16, 4, 16); }

void DrawCheckerboard(QPainter& painter, const QRect& area, int square)
{
    painter.fillRect(area, QColor::fromRgb(kCheckerLight));
    const QColor dark = QColor::fromRgb(kCheckerDark);
    for (int y = 0; y < area.height(); y += square)
        for (int x = (y / square) % 2 == 0 ? square : 0; x < area.width(); x += 2 * square)
            painter.fillRect(QRect(area.x() + x, area.y() + y, square, square).intersected(area), dark);
}

QImage ThumbnailPicture(const TRgbaImage& image, int box)
{
    const QSize size = FittedSize(image.Width, image.Height, box);
    if (size.isEmpty() || image.Pixels.size() < std::size_t(image.Width) * std::size_t(image.Height) * 4) return {};
    // Premultiplied: the format Qt scales and draws from fastest, and in
    // which shrinking weighs each colour by its alpha, so that fully
    // transparent pixels lend none.
    const QImage texture = QImage(image.Pixels.data(), image.Width, image.Height, image.Width * 4,
                                  QImage::Format_RGBA8888)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool grows = size.width() >= image.Width;
    const QImage scaled =
        texture.scaled(size, Qt::IgnoreAspectRatio, grows ? Qt::FastTransformation : Qt::SmoothTransformation);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    DrawCheckerboard(painter, picture.rect(), CheckerSquare(box));
    painter.drawImage(0, 0, scaled);
    return picture;
}

bool GetThumbnailTexture(const TDictionary& dict, int index, TRgbaImage& image)
{
    const TTextureInfo& texture = TextureAt(dict, index);
    if (std::int64_t(texture.Width()) * texture.Height() > kMaxThumbnailPixels) {
        image = TRgbaImage{};
        return false;
    }
    return GetTexture(dict, index, TFormatSet::All, image);
}

QImage FileThumbnail(const std::string& path, int size)
{
    const std::vector<TRgbaImage> shown = ShownTextures(path);
    // A box too small to split shows the first texture alone.
    if (shown.size() == 1 || size < 16) return ThumbnailPicture(shown.front(), size);

    // Two columns of square cells with a transparent gap between them.
    const int gap = std::max(1, size / 32);
    const int cell = (size - gap) / 2;
    const int rows = int(shown.size() + 1) / 2;
    QImage grid(2 * cell + gap, rows * cell + (rows - 1) * gap, QImage::Format_ARGB32_Premultiplied);
    grid.fill(Qt::transparent);
    QPainter painter(&grid);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QImage picture = ThumbnailPicture(shown[i], cell);
        const QPoint corner(int(i % 2) * (cell + gap), int(i / 2) * (cell + gap));
        painter.drawImage(corner + QPoint((cell - picture.width()) / 2, (cell - picture.height()) / 2), picture);
    }
    return grid;
}

} // namespace pelmora
