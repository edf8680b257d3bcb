// pelmora-cli list and info: what a dictionary or an archive holds.

#include "app/unitCliCommon.h"
#include "containers/unitDictionary.h"
#include "containers/unitPaths.h"

#include <ostream>

namespace pelmora {
namespace {

// Prints one tab-separated row per texture of the opened dictionary: its position in the texture
// list, its name, depth label, width x height, compression name and mip count, the count widened
// to int before printing.
void ListTextures(const TDocument& doc, std::ostream& out)
{
    const auto& textures = doc.Dict.Textures;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const TTextureInfo& t = textures[i];
        out << i << '\t' << PrintableName(TextureName(t)) << '\t' << DepthLabel(t.Depth()) << '\t' << t.Width() << 'x'
            << t.Height() << '\t' << CompressionName(t) << '\t' << int(t.MipCount()) << '\n';
    }
}

// Writes one JSON object: the file, the entry only when --entry was given, then a "textures" array
// with the fields of the text rows. The depth and compression labels go between quotes as they
// are, not through JsonString.
void ListTexturesJson(const TDocument& doc, const TDictArgs& args, std::ostream& out)
{
    const auto& textures = doc.Dict.Textures;
    out << "{\"file\": " << JsonPath(args.Path);
    if (args.HasEntry) out << ", \"entry\": " << JsonPath(args.Entry);
    out << ", \"textures\": ";
    PrintJsonArray(out, textures.size(), [&](std::size_t i) {
        const TTextureInfo& t = textures[i];
        out << "{\"index\": " << i << ", \"name\": " << JsonString(TextureName(t)) << ", \"depth\": \""
            << DepthLabel(t.Depth()) << "\", \"width\": " << t.Width() << ", \"height\": " << t.Height()
            << ", \"compression\": \"" << CompressionName(t) << "\", \"mipmaps\": " << int(t.MipCount()) << "}";
    });
    out << "}\n";
}

// Used for an archive listed without --entry: one row per dictionary item. The first column is the
// item's EntryIndex, while the name and offset are looked up by the item's position i.
void ListEntries(const TDocument& doc, std::ostream& out)
{
    for (std::size_t i = 0; i < doc.DictItems.size(); ++i)
        out << doc.DictItems[i].EntryIndex << '\t' << PrintableName(ItemEntry(doc, i).Name()) << '\t'
            << EntryOffset(doc, int(i)) << '\n';
}

// JSON form of ListEntries: "position" carries the item's EntryIndex, and "entry" is never written
// here because this form is only chosen without --entry.
void ListEntriesJson(const TDocument& doc, const TDictArgs& args, std::ostream& out)
{
    out << "{\"file\": " << JsonPath(args.Path) << ", \"entries\": ";
    PrintJsonArray(out, doc.DictItems.size(), [&](std::size_t i) {
        out << "{\"position\": " << doc.DictItems[i].EntryIndex << ", \"name\": " << JsonString(ItemEntry(doc, i).Name())
            << ", \"offset\": " << EntryOffset(doc, int(i)) << "}";
    });
    out << "}\n";
}

} // namespace

// Opens the file, prints any read warning on err, then lists what was read even when a fault
// stopped the read; the exit status comes from FinishWithNotes. Example: "list game.img" lists
// entries, and "list game.img --entry a.txd" lists that dictionary's textures.
int RunList(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TDictArgs args = ReadDictArgs(line);
    TDocument doc;
    const TReadNotes notes = OpenForCli(doc, args);
    PrintWarning(notes, err);
    if (IsArchivePath(args.Path) && !args.HasEntry)
        args.Json ? ListEntriesJson(doc, args, out) : ListEntries(doc, out);
    else
        args.Json ? ListTexturesJson(doc, args, out) : ListTextures(doc, out);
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
    // With a fault and an index not below the count of textures read, no info text was printed,
    // and this status is left to report the fault.
    return FinishWithNotes(notes, err);
}

} // namespace pelmora
