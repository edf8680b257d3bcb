#pragma once
// What the fuzz targets share: a scratch folder per process (the core reads
// and writes real files), splitting one input into several files, and the
// small dictionary the replace target works on.

#include "unitFixtureWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmora::fuzz {

using fixtures::TBytes;

// Prints "<target>: <what>" to stderr and aborts, so libFuzzer records the
// input as a crash. For checks the sanitizers cannot make themselves.
[[noreturn]] void Fail(const std::string& what);

// The folder this process works in: made under the system's temporary
// folder on first use, removed when the process exits normally.
const std::string& ScratchDir();
// ScratchDir() + "/" + relative.
std::string ScratchPath(const std::string& relative);

// Reads an input as consecutive parts: a byte, or a part prefixed by its
// 16-bit little-endian length (cut short when the input ends first), or
// everything that is left.
class TInputSplitter {
public:
    TInputSplitter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte();
    TBytes LengthPrefixed();
    TBytes Rest();

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Builds the inverse of TInputSplitter, for seeds.
void AppendLengthPrefixed(TBytes& out, const TBytes& part);

// The dictionary the replace target writes into: textures of every kind a
// replace meets (replaceable DXT1 and DXT3 with and without mips, partial
// edge blocks, more data than blocks; refused DXT5, palettised, and a data
// region smaller than its blocks). Index i is texture i.
fixtures::TFixtureDictionary ReplaceDictionary();
constexpr int kReplaceTextureCount = 7;

} // namespace pelmora::fuzz
