#pragma once
// The open document and the steps that open it: a stand-alone dictionary,
// or an archive whose .txd entries are listed and picked one at a time.
// The window and the command line both drive these; neither repeats them.

#include "containers/unitArchive.h"
#include "containers/unitDictionary.h"

#include <string>
#include <vector>

namespace pelmora {

// Tag that separates an item's text from its entry index in the item
// encoding "cars.txd%^?17"; the list shows only the text before it.
constexpr const char* kItemTag = "%^?";

// One item of the dictionary list. The entry index is kept apart from the
// text, so a name that itself holds the tag still picks the right entry.
struct TDictItem {
    std::string Text;     // what the list shows: the name up to the first tag
    int EntryIndex = -1;  // position among all directory entries; -1 for a stand-alone file

    bool operator==(const TDictItem&) const = default;
};

struct TDocument {
    TDictionary Dict;
    TArchive Archive;
    std::vector<TDictItem> DictItems;
};

// The shown text of an item made from `name`: the part before the first tag.
std::string DictItemText(const std::string& name);
// The item encoding: text, tag, and the entry index when there is one.
std::string EncodeDictItem(const TDictItem& item);

// Forgets the open dictionary and archive and empties the dictionary items.
void ResetDict(TDocument& doc);

// Opens `path`: a dictionary, or for a lower-cased extension ".img" an
// archive whose .txd entries are listed and whose first entry is then read
// unless `openFirstEntry` is false. Throws TUserError for a missing .dir
// file of an archive without a VER2 directory ("Unable to find DIR
// file!\n\n" + its path), TPelmoraError naming the .img when neither it nor
// the .dir is there, and TPelmoraError for read faults; the document keeps
// what was read. An .img that is missing while its .dir is there is listed
// from the .dir.
void LoadDict(TDocument& doc, const std::string& path, bool openFirstEntry = true);

// The archive half of LoadDict: reads the directory inside `path` when it
// starts with "VER2", else the .dir beside it; lists its .txd entries and
// opens the first unless `openFirstEntry` is false.
void LoadIMGFile(TDocument& doc, const std::string& path, bool openFirstEntry = true);

// Opens the dictionary of item `item` (the dictionary list's click): for an
// archive entry, points Dict at the entry inside the .img and reads it.
// Does nothing for a stand-alone file's item or an index out of range.
// Throws TPelmoraError for an entry whose position cannot be addressed.
void OpenDictItem(TDocument& doc, int item);

// The first dictionary item whose text equals `name` ignoring ASCII case,
// or -1.
int FindDictItem(const TDocument& doc, const std::string& name);

// The directory entry of archive item `item`, which must be one of
// DictItems of an archive.
inline const TDirEntry& ItemEntry(const TDocument& doc, std::size_t item)
{
    return doc.Archive.Entries[std::size_t(doc.DictItems[item].EntryIndex)];
}

} // namespace pelmora
