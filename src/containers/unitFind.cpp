/*
 * Finds textures whose names match a wildcard pattern, in one file or in every .txd and .img file
 * under a folder. Each file is loaded into a fresh TDocument without opening an entry. Every
 * listed item is then opened in turn, and each texture's name and alpha name are matched with
 * WildcardMatch. Read faults go to onFault and are counted, while the search carries on with
 * whatever was read.
 */
#include "containers/unitFind.h"

#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelmora {
namespace {

// Only A to Z fold; bytes 0x80 and up must match exactly, so accented letters are case-sensitive.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Bytes of the UTF-8 character starting at text[at]: the lead byte and its
// continuation bytes.
std::size_t CharLength(std::string_view text, std::size_t at)
{
    // A stray continuation byte at `at` is taken together with the ones after it, so the length is
    // never zero and the scan always advances.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

bool NameMatches(std::string_view pattern, const std::string& raw)
{
    // Empty names never match, not even "*". Names are converted from Latin-1 because patterns are
    // UTF-8.
    return !raw.empty() && WildcardMatch(pattern, Latin1ToUtf8(raw));
}

void SearchDictionary(const std::string& pattern, const TDictionary& dict, const std::string& file,
                      const std::string& entry, const TFindHit& onHit)
{
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        const TTextureInfo& texture = dict.Textures[i];
        // A texture matching by both names is reported once.
        if (NameMatches(pattern, TextureName(texture)) || NameMatches(pattern, AlphaName(texture)))
            onHit({file, entry, int(i), texture});
    }
}

// Searches one dictionary or archive file; returns the faults reported.
int SearchFile(const std::string& pattern, const std::string& path, const TFindHit& onHit, const TFindFault& onFault)
{
    TDocument doc;
    int faults = 0;
    try {
        // Checked here because LoadDict would list a missing .img from the .dir beside it.
        if (!FileExists(path)) throw TPelmoraError(path, "no such file");
        LoadDict(doc, path, /*openFirstEntry=*/false);
    } catch (const std::exception& e) {
        onFault(e.what());
        ++faults;
    }
    // Also reached after a failed load, so whatever LoadDict had read is still searched.
    if (!doc.Dict.IsArchive) {
        SearchDictionary(pattern, doc.Dict, path, {}, onHit);
        return faults;
    }
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        // Taken before opening, so a fault message can name the entry.
        const std::string entry = ItemEntry(doc, item).Name();
        try {
            OpenDictItem(doc, int(item));
        } catch (const std::exception& e) {
            onFault(std::string(e.what()) + " (in entry '" + Latin1ToUtf8(entry) + "')");
            ++faults;
        }
        // Run even after a fault, so textures read before it are still searched.
        SearchDictionary(pattern, doc.Dict, path, entry, onHit);
    }
    return faults;
}

// The dictionaries and archives below `folder`, in name order.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string ext = LowerAscii(ExtractExt(it->path().filename().string()));
        // A folder named like "x.txd" is skipped.
        if ((ext == ".txd" || ext == ".img") && it->is_regular_file()) files.push_back(it->path().string());
    }
    if (error) throw TPelmoraError(folder, "cannot read the folder: " + error.message());
    // Sorted in plain byte order of full paths, so "B.txd" comes before "a.txd".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text)
{
    // Greedy scan with one backtrack point: the most recent "*" and where
    // the text stood when it was met. Linear for patterns without "*".
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // "?" takes a whole UTF-8 character, such as the two bytes of "é".
            t += CharLength(text, t);
        } else if (p < pattern.size() && FoldAscii(pattern[p]) == FoldAscii(text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // On a mismatch, the last "*" swallows one more character and matching resumes after
            // it. Matching "a*c" against "abbc", the star first takes nothing, then "b", then
            // "bb", after which "c" matches and pattern and text end together.
            p = starP + 1;
            starT += CharLength(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int FindTextures(const std::string& pattern, const std::string& path, const TFindHit& onHit,
                 const TFindFault& onFault)
{
    std::error_code error;
    // Given an error code, a missing or unreadable path is simply not a folder, and SearchFile
    // then reports it as "no such file".
    if (!std::filesystem::is_directory(path, error)) return SearchFile(pattern, path, onHit, onFault);
    int faults = 0;
    for (const std::string& file : FilesBelow(path)) faults += SearchFile(pattern, file, onHit, onFault);
    return faults;
}

} // namespace pelmora
