#pragma once
// The real pictures of the benchmarks: photographs and game textures that
// bench/fetch_pictures.sh takes from Debian packages.

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::bench {

struct TBenchPicture {
    std::string Name;
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgba; // the RGBA buffer layout
};

// The PNG files of the pictures folder's `sub` folder ("opaque", "alpha"),
// in name order, cut to whole 4x4 blocks; `opaque` sets every alpha to 255.
// Empty when the folder is missing (PELMORA_BENCH_PICTURES overrides the
// folder the build chose).
std::vector<TBenchPicture> LoadPictures(const char* sub, bool opaque);

// The paths of those PNG files, in name order, without reading them.
std::vector<std::string> PictureFiles(const char* sub);
// One of them, read as LoadPictures does; empty when it cannot be read.
TBenchPicture LoadPicture(const std::string& path, bool opaque);

} // namespace pelmora::bench
