// pelmora-cli find.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "containers/unitFind.h"
#include "containers/unitTexFormat.h"

#include <ostream>

namespace pelmora {
namespace {

// Writes one tab-separated line per hit, in this order: file, entry, index, texture name, format
// label, WxH and alpha name. For example, a 64x32 texture prints "64x32" in its size column.
void PrintHit(const TTextureHit& hit, std::ostream& out)
{
    const TTextureInfo& t = hit.Texture;
    out << PrintableText(hit.File) << '\t' << PrintableName(hit.Entry) << '\t' << hit.Index << '\t'
        << PrintableName(TextureName(t)) << '\t' << FormatLabel(t) << '\t' << t.Width() << 'x' << t.Height() << '\t'
        << PrintableName(AlphaName(t)) << '\n';
}

void PrintJsonHit(const TTextureHit& hit, bool first, std::ostream& out)
{
    const TTextureInfo& t = hit.Texture;
    // The comma goes before every object but the first, which keeps the array valid. Each object
    // starts on its own indented line.
    out << (first ? "" : ",") << "\n  {\"file\": " << JsonPath(hit.File);
    // The "entry" key is left out entirely when the hit has no entry name.
    if (!hit.Entry.empty()) out << ", \"entry\": " << JsonString(hit.Entry);
    out << ", \"index\": " << hit.Index << ", \"name\": " << JsonString(TextureName(t))
        << ", \"alpha_name\": " << JsonString(AlphaName(t)) << ", \"format\": \"" << FormatLabel(t)
        << "\", \"width\": " << t.Width() << ", \"height\": " << t.Height() << "}";
}

} // namespace

int RunFind(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string>& words = line.Words;
    const bool json = line.Has("--json");
    // The first word is the search pattern, and every later word is a path to search.
    const std::string& pattern = words.front();
    int hits = 0;
    // The hits counter is shared by every path, so only the very first object of the whole JSON
    // array goes without a comma.
    const TFindHit onHit = [&](const TTextureHit& hit) {
        if (json)
            PrintJsonHit(hit, hits == 0, out);
        else
            PrintHit(hit, out);
        ++hits;
    };
    const TFindFault onFault = [&err](const std::string& message) {
        err << "pelmora-cli: " << PrintableText(message, true) << '\n';
    };
    if (json) out << "{\"pattern\": " << JsonPath(pattern) << ", \"hits\": [";
    int faults = 0;
    // Each path's fault count is added up, and a faulty path does not stop the paths after it.
    for (std::size_t i = 1; i < words.size(); ++i) faults += FindTextures(pattern, words[i], onHit, onFault);
    // The newline before "]" is written only when objects were printed, so an empty result reads
    // "[]}".
    if (json) out << (hits ? "\n]}\n" : "]}\n");
    return faults == 0 ? kExitOk : kExitFailed;
}

} // namespace pelmora
