#pragma once
// The codec registry: which decoder shows each format's stored data and
// which encoder writes it. The format table (containers/unitTexFormat.h)
// says what a format is on disk; the code that turns its bytes into pixels
// and back is chosen here, one layer up, keyed by the same TTexFormat, so
// that the containers know nothing of pixels.

#include "containers/unitTexFormat.h"

#include <cstdint>

namespace pelmora {

// A whole image of a format's stored data (width x height, the full-size
// level or one smaller level) into the RGBA buffer layout.
using TPixelDecoder = void (*)(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// The reverse: `rgba` (width x height) into the format's stored data.
using TPixelEncoder = void (*)(const std::uint8_t* rgba, int width, int height, TTexFormat format,
                               std::uint8_t* out);

struct TCodec {
    TPixelDecoder Decode = nullptr; // nullptr: shown as unsupported
    TPixelEncoder Encode = nullptr; // nullptr: cannot be written
};

// The codec of `format`; both functions are null for Unsupported.
const TCodec& CodecOf(TTexFormat format);

} // namespace pelmora
