// pelmora-cli list and info: what a dictionary or an archive holds.

#include "app/unitCliCommon.h"
#include "containers/unitDictionary.h"
#include "containers/unitPaths.h"

#include <ostream>

namespace pelmora {
namespace {

void ListTextures(const TDocument& doc, const TDictArgs& args, std::ostream& out)
{
    const auto& textures = doc.Dict.Textures;
    if (args.Json) {
        out << "{\"file\": " << JsonPath(args.Path);
        if (args.HasEntry) out << ", \"entry\": " << JsonPath(args.Entry);
        out << ", \"textures\": [";
    }
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const TTextureInfo& t = textures[i];
        if (args.Json) {
            out << (i ? ", " : "") << "{\"index\": " << i << ", \"name\": " << JsonString(TextureName(t))
                << ", \"depth\": \"" << DepthLabel(t.Depth()) << "\", \"width\": " << t.Width()
                << ", \"height\": " << t.Height() << ", \"compression\": \"" << CompressionName(t)
                << "\", \"mipmaps\": " << int(t.MipCount()) << "}";
        } else {
            out << i << '\t' << PrintableName(TextureName(t)) << '\t' << DepthLabel(t.Depth()) << '\t' << t.Width()
                << 'x' << t.Height() << '\t' << CompressionName(t) << '\t' << int(t.MipCount()) << '\n';
        }
    }
    if (args.Json) out << "]}\n";
}

void ListEntries(const TDocument& doc, const TDictArgs& args, std::ostream& out)
{
    if (args.Json) out << "{\"file\": " << JsonPath(args.Path) << ", \"entries\": [";
    bool first = true;
    for (std::size_t i = 0; i < doc.DictItems.size(); ++i) {
        const TDictItem& item = doc.DictItems[i];
        const TDirEntry& entry = doc.Archive.Entries[std::size_t(item.EntryIndex)];
        const std::int64_t offset = EntryOffset(doc, int(i));
        if (args.Json) {
            out << (first ? "" : ", ") << "{\"position\": " << item.EntryIndex
                << ", \"name\": " << JsonString(entry.Name()) << ", \"offset\": " << offset << "}";
        } else {
            out << item.EntryIndex << '\t' << PrintableName(entry.Name()) << '\t' << offset << '\n';
        }
        first = false;
    }
    if (args.Json) out << "]}\n";
}

} // namespace

int RunList(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TDictArgs args = ReadDictArgs(line);
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    if (IsArchivePath(args.Path) && !args.HasEntry)
        ListEntries(doc, args, out);
    else
        ListTextures(doc, args, out);
    return FinishWithNotes(notes, err);
}

int RunInfo(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TDictArgs args = ReadDictArgs(line);
    const int index = OneIndex(line);
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    // A texture the fault kept from being read is explained by the fault.
    if (notes.Fault.empty() || std::size_t(index) < doc.Dict.Textures.size())
        out << PrintableText(Latin1ToUtf8(InfoText(TextureAt(doc.Dict, index))), true) << '\n';
    return FinishWithNotes(notes, err);
}

} // namespace pelmora
