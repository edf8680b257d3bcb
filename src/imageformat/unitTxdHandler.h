#pragma once
// Texture dictionaries for QImageReader: the image handler behind the Qt
// image-format plugin, so that any Qt program opens a .txd as a series of
// images, one per texture, read-only.

#include "containers/unitDictionary.h"

#include <QImageIOHandler>

#include <optional>
#include <string>

namespace pelmora {

// True when `device` begins like a texture dictionary, as the file type
// does: the dictionary chunk (16 00 00 00) and, at byte 12, the header of
// its 4-byte struct chunk (01 00 00 00 04 00 00 00). Peeks; reads nothing.
bool BeginsLikeDictionary(QIODevice* device);

// One image per texture, in the dictionary's order, every format the core
// decodes (RGBA, QImage::Format_RGBA8888; DXT2 and DXT4 as stored). The
// dictionary's headers are read on first need: imageCount() and
// option(Size) answer from them without decoding; read() decodes one
// texture. A dictionary damaged after some textures offers those read
// before the fault. Nothing a file holds can make it throw or crash: every
// fault becomes a failed read or an answer of 0.
//
// Reading goes by number: read() returns the current image and, called
// again, the one after it (as for animations, so that a loop of read()
// while canRead() sees every texture once); jumpToImage(N) makes N the
// image the next read() returns; jumpToNextImage() moves to the image
// after the current one (so that read(), jumpToNextImage(), read() sees
// each once too). currentImageNumber() is the image last read or jumped to.
class TTxdHandler final : public QImageIOHandler {
public:
    TTxdHandler() = default;
    ~TTxdHandler() override;
    TTxdHandler(const TTxdHandler&) = delete;
    TTxdHandler& operator=(const TTxdHandler&) = delete;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;
    int imageCount() const override;
    bool jumpToImage(int imageNumber) override;
    bool jumpToNextImage() override;
    int currentImageNumber() const override;

private:
    // Reads the dictionary's headers once; false when it lists no texture.
    bool Load() const;
    // The file the core reads: the device's own file, or a copy of what
    // the device holds in an anonymous memory file.
    std::string SourcePath() const;
    // The image the next read() returns.
    int NextImage() const { return consumed_ ? current_ + 1 : current_; }
    bool Exists(int image) const;
    bool ReadTexture(int index, QImage& image) const;

    mutable std::optional<TDictionary> dict_;
    mutable int memoryFile_ = -1;
    int current_ = 0;
    bool consumed_ = false; // current_ was read: the next read() takes the one after
};

} // namespace pelmora
