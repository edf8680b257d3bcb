/*
 * Shared fuzz helpers. A scratch folder is made on first use and removed at normal exit, and
 * failures are reported by printing and aborting. A cursor splits one input into a byte, a
 * length-prefixed part and the rest, and AppendLengthPrefixed writes that same layout for seeds.
 * The fixed dictionary the replace target writes into is also built here.
 */
#include "unitFuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace pelmora::fuzz {
namespace {

// Registered with atexit. Errors are ignored because nothing is left at exit to report them to.
void RemoveScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
}

} // namespace

void Fail(const std::string& what)
{
    std::fprintf(stderr, "pelmora fuzz check failed: %s\n", what.c_str());
    // abort does not run atexit handlers, so the scratch folder is left behind after a failed
    // check.
    std::abort();
}

const std::string& ScratchDir()
{
    // Never destroyed, so that the exit handler can still read it.
    static const std::string* const dir = [] {
        const auto* made = new std::string(fixtures::MakeScratchFolder("pelmora-fuzz"));
        std::atexit(RemoveScratchDir);
        return made;
    }();
    return *dir;
}

std::string ScratchPath(const std::string& relative) { return ScratchDir() + "/" + relative; }

std::uint8_t TInputSplitter::Byte()
{
    // Past the end it returns 0 instead of failing, so every input, even an empty one, parses.
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
}

TBytes TInputSplitter::LengthPrefixed()
{
    const std::size_t low = Byte();
    // Little-endian, and clamped to what is left. With bytes 0x10 0x00 and 5 bytes remaining, the
    // part is 5 bytes long, not 16.
    const std::size_t length = std::min(low | (std::size_t(Byte()) << 8), size_);
    TBytes part(data_, data_ + length);
    data_ += length;
    size_ -= length;
    return part;
}

TBytes TInputSplitter::Rest()
{
    TBytes part(data_, data_ + size_);
    data_ += size_;
    size_ = 0;
    return part;
}

void AppendLengthPrefixed(TBytes& out, const TBytes& part)
{
    // Two length bytes hold at most 65535.
    if (part.size() > 0xFFFF) throw std::length_error("a part longer than 65535 bytes cannot be length-prefixed");
    out.push_back(std::uint8_t(part.size()));
    out.push_back(std::uint8_t(part.size() >> 8));
    out.insert(out.end(), part.begin(), part.end());
}

fixtures::TFixtureDictionary ReplaceDictionary()
{
    using fixtures::MakeDxtTexture;
    // Every data region gets its own byte value, so a write that strays into
    // a neighbour changes bytes the check compares.
    fixtures::TFixtureDictionary dict;
    dict.Textures = {
        MakeDxtTexture("wall", 8, 8, 1, {TBytes(32, 0xA1), TBytes(8, 0xA2), TBytes(8, 0xA3)}),
        MakeDxtTexture("glass", 8, 4, 3, {TBytes(32, 0xB1)}),
        MakeDxtTexture("odd", 6, 6, 1, {TBytes(8, 0xC1)}),
        MakeDxtTexture("padded", 4, 4, 1, {TBytes(24, 0xD1)}),
        MakeDxtTexture("short", 8, 8, 1, {TBytes(16, 0xE1)}),
        MakeDxtTexture("dxt5", 8, 8, 5, {TBytes(64, 0xF1)}),
        fixtures::MakePalette8Texture("pal", 4, 4, TBytes(1024, 0x91), TBytes(16, 0x92)),
    };
    // Only the first texture gets extension bytes.
    dict.Textures[0].Extension = TBytes(12, 0x81);
    return dict;
}

} // namespace pelmora::fuzz
