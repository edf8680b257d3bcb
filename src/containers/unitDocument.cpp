/*
 * Opens a dictionary file or an .img archive into one TDocument and lets the archive's .txd
 * entries be picked one at a time. LoadDict resets the document and makes the file the single
 * stand-alone item. It then either reads the dictionary or hands over to LoadIMGFile, which reads
 * the archive directory and lists one item per .txd entry. OpenDictItem then aims Dict at one
 * entry's bytes inside the .img through its sector offset and reads them. Dict, Archive and
 * DictItems must stay in step: each archive item's EntryIndex indexes Archive.Entries.
 */
#include "containers/unitDocument.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

namespace pelmora {
namespace {

// Reads the directory inside a VER2 .img, or else the .dir beside it.
void ReadArchiveDirectory(TArchive& archive)
{
    // A VER2 archive holds its own directory, so DirFileName is set equal to ImgFileName;
    // OpenDictItem tests that equality to tell the two layouts apart.
    if (HasVer2Directory(archive.ImgFileName)) {
        archive.DirFileName = archive.ImgFileName;
        ReadVer2Directory(archive);
        return;
    }
    // For "maps/city.img" this looks for "maps/city.dir".
    archive.DirFileName = ChangeExt(archive.ImgFileName, ".dir");
    if (!FileExists(archive.DirFileName)) {
        // Without either file the path itself is wrong: name the one asked for.
        if (!FileExists(archive.ImgFileName)) throw TPelmoraError(archive.ImgFileName, "no such file");
        // Worded whole as a TUserError, so the window shows it in its own error box.
        throw TUserError("Unable to find DIR file!\n\n" + archive.DirFileName);
    }
    ReadDirFile(archive);
}

} // namespace

// Everything from the first tag on is dropped, so "a%^?b" shows as "a"; a name without the tag is
// returned whole.
std::string DictItemText(const std::string& name) { return name.substr(0, name.find(kItemTag)); }

std::string EncodeDictItem(const TDictItem& item)
{
    // A stand-alone item, with EntryIndex -1, encodes as its text followed by the bare tag.
    return item.Text + kItemTag + (item.EntryIndex >= 0 ? std::to_string(item.EntryIndex) : std::string());
}

void ResetDict(TDocument& doc)
{
    doc.Dict.FileName.clear();
    doc.Dict.Count = 0;
    doc.Dict.Textures.clear();
    doc.Dict.WriteRefusal.clear();
    doc.Dict.ReadFrom.clear();
    // Entries are cleared too, so no item lookup can reach the previous archive's entries.
    doc.Archive.Count = 0;
    doc.Archive.Entries.clear();
    doc.DictItems.clear();
}

void LoadDict(TDocument& doc, const std::string& path, bool openFirstEntry)
{
    ResetDict(doc);
    doc.Dict.FileName = path;
    doc.Dict.Offset = 0;
    doc.Dict.DisplayName = FileNamePart(path);
    doc.Dict.IsArchive = false;
    // The stand-alone file is the one item, with EntryIndex -1; LoadIMGFile replaces this list for
    // an archive.
    doc.DictItems = {TDictItem{DictItemText(FileNamePart(path)), -1}};
    if (IsArchivePath(path))
        LoadIMGFile(doc, path, openFirstEntry);
    else
        ReadDict(doc.Dict);
}

void LoadIMGFile(TDocument& doc, const std::string& path, bool openFirstEntry)
{
    doc.DictItems.clear();
    doc.Dict.IsArchive = true;
    doc.Archive.ImgFileName = path;
    // Throws before any item is listed when no directory can be read, which leaves DictItems
    // empty.
    ReadArchiveDirectory(doc.Archive);
    for (std::size_t i = 0; i < doc.Archive.Entries.size(); ++i) {
        const std::string name = doc.Archive.Entries[i].Name();
        // Only entries whose extension is ".txd" in any ASCII case become items. EntryIndex keeps
        // their position among all entries, so item 0 may be entry 5.
        if (LowerAscii(ExtractExt(name)) == ".txd") doc.DictItems.push_back({DictItemText(name), int(i)});
    }
    if (openFirstEntry && !doc.DictItems.empty()) OpenDictItem(doc, 0);
}

void OpenDictItem(TDocument& doc, int item)
{
    // Stand-alone items and out-of-range indices return with Dict untouched.
    if (!doc.Dict.IsArchive || item < 0 || std::size_t(item) >= doc.DictItems.size()) return;
    const int entryIndex = doc.DictItems[std::size_t(item)].EntryIndex;
    if (entryIndex < 0 || std::size_t(entryIndex) >= doc.Archive.Entries.size()) return;
    const TDirEntry& entry = doc.Archive.Entries[std::size_t(entryIndex)];

    // Count and Textures are emptied before the read, so Dict holds only what this entry yields,
    // even when ReadDict throws partway.
    doc.Dict.Count = 0;
    doc.Dict.Textures.clear();
    doc.Dict.WriteRefusal = SharedEntryBytes(doc.Archive, entryIndex, 0);
    doc.Dict.DisplayName = FileNamePart(doc.Dict.FileName) + "/" + entry.Name();
    // Computed in 64 bits so the product cannot overflow before it is compared with
    // kMaxFilePosition; below that limit the narrowing to int32 is exact.
    const std::int64_t offset = std::int64_t(entry.SectorOffset) * kSectorSize;
    if (offset >= kMaxFilePosition)
        throw TPelmoraError(doc.Dict.FileName, "entry " + std::to_string(entryIndex) + " '" +
                                                   Latin1ToUtf8(entry.Name()) + "' starts at sector " +
                                                   std::to_string(entry.SectorOffset) +
                                                   ", beyond the 2 GiB that can be addressed");
    doc.Dict.Offset = std::int32_t(offset);
    const bool ver2 = doc.Archive.DirFileName == doc.Archive.ImgFileName;
    // ReadFrom points at this entry's own record in the directory: entry 3 lies at 3 *
    // kDirEntrySize, plus kVer2HeaderSize when the directory is inside the .img.
    doc.Dict.ReadFrom = {ExpectContent(doc.Archive.DirFileName,
                                       (ver2 ? kVer2HeaderSize : 0) + std::int64_t(entryIndex) * kDirEntrySize,
                                       kDirEntrySize)};
    ReadDict(doc.Dict);
    // The entry's data as its dictionary places it may reach into another's.
    doc.Dict.WriteRefusal = SharedEntryBytes(doc.Archive, entryIndex, TextureDataEnd(doc.Dict));
}

int FindDictItem(const TDocument& doc, const std::string& name)
{
    const std::string wanted = LowerAscii(name);
    for (std::size_t i = 0; i < doc.DictItems.size(); ++i) {
        const TDictItem& item = doc.DictItems[i];
        // Archive items compare the full entry name, tag included, not the shown text; the
        // stand-alone item compares its text.
        const std::string itemName =
            item.EntryIndex >= 0 ? doc.Archive.Entries[std::size_t(item.EntryIndex)].Name() : item.Text;
        if (LowerAscii(itemName) == wanted) return int(i);
    }
    return -1;
}

} // namespace pelmora
