#pragma once
// An HD pack to import: a version-1 archive of dictionaries of real sizes
// (about ten textures each, sides 64 to 1024, most of them small, as in a
// game's own archives) and beside it the folder a mass export gives it,
// each picture at twice its texture's sides, as an upscaling tool leaves
// it. Pictures are cut from the photographs bench/fetch_pictures.sh
// fetches (a brick wall without them); every fifth texture is DXT3 with
// alpha from the alpha pictures. The same entry count always gives the
// same pack.

#include <string>
#include <vector>

namespace pelmora::bench {

struct THdTexture {
    std::string Name;   // also its picture's stem
    int Width = 0, Height = 0;  // the texture's; its picture has twice these
    bool Dxt3 = false;  // else DXT1, opaque
};

struct THdEntry {
    std::string Name;   // "hd0042.txd"; its pictures are in FOLDER/up/hd0042/
    std::vector<THdTexture> Textures;
};

// The pack's layout, without pixels.
std::vector<THdEntry> HdPackLayout(int entries);

// The pack's files under `folder`: pack.img and pack.dir, and up/ENTRY/
// NAME.png. Made once: a folder that holds a whole pack already is kept.
// Returns `folder`.
const std::string& MakeHdPack(const std::string& folder, int entries);

} // namespace pelmora::bench
