#pragma once
// Finding textures by name across dictionaries, archives and folders.

#include "containers/unitDictionary.h"

#include <functional>
#include <string>
#include <string_view>

namespace pelmora {

// True when `text` matches `pattern` as a whole: "*" stands for any run of
// characters (none included), "?" for exactly one; letters A to Z match
// either case. Both are UTF-8, and "?" takes one whole character.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// One texture whose name or alpha name matches.
struct TTextureHit {
    std::string File;      // the dictionary or archive, as the path was given or found
    std::string Entry;     // the archive entry holding the dictionary; empty for a dictionary file
    int Index = -1;        // position of the texture in its dictionary
    TTextureInfo Texture;
};

using TFindHit = std::function<void(const TTextureHit& hit)>;
// Told the message of each file or archive entry that could not be read;
// the search goes on with the next one.
using TFindFault = std::function<void(const std::string& message)>;

// Searches `path` for textures whose name or alpha name (as UTF-8 from ISO
// 8859-1) matches `pattern`: a dictionary; an archive (lower-cased
// extension ".img"), every dictionary entry of it; or a folder, every file
// below it whose lower-cased extension is ".txd" or ".img", in name order.
// Hits are reported in file order, then texture order; textures read
// before a fault in a dictionary are still searched. Returns the number of
// faults reported.
int FindTextures(const std::string& pattern, const std::string& path, const TFindHit& onHit,
                 const TFindFault& onFault);

} // namespace pelmora
