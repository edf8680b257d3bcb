/*
 * Lists one folder once, sorted by name, and indexes it for lookups that ignore case: `names_`
 * maps each lower-cased name, and `stems_` maps each picture's lower-cased name without its
 * extension, to a position in `listed_`. Files, Folders and Pictures answer from those maps with
 * names as listed. Use and Explain then mark entries by their exact listed name. CollectUnused
 * reports every entry left unmarked.
 */
#include "replace/unitImportFolder.h"

#include "containers/unitPaths.h"
#include "replace/unitPictures.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pelmora {

TImportFolder::TImportFolder(std::string folder) : folder_(std::move(folder))
{
    // A folder that cannot be read ends the loop at once and lists nothing; no error is raised.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // If the type check fails, `is_directory` returns false, so the entry is listed as a file.
        std::error_code kind;
        TListed& entry = listed_.emplace_back();
        entry.Name = it->path().filename().string();
        entry.IsFolder = it->is_directory(kind);
    }
    // The maps below store positions in `listed_`, so they must be built after this sort. Listing
    // order is plain byte order of the names.
    std::sort(listed_.begin(), listed_.end(), [](const TListed& a, const TListed& b) { return a.Name < b.Name; });
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        TListed& entry = listed_[i];
        names_.emplace(LowerAscii(entry.Name), i);
        const std::string extension = LowerAscii(ExtractExt(entry.Name));
        entry.IsPicture = !entry.IsFolder && IsPictureExtension(extension);
        if (entry.IsPicture) stems_.emplace(LowerAscii(entry.Name.substr(0, entry.Name.size() - extension.size())), i);
    }
}

std::vector<std::string> TImportFolder::Matching(const std::string& name, bool folders) const
{
    std::vector<std::string> found;
    // Names that differ only in case share one key, so all of them are returned and a caller can
    // see the ambiguity.
    const auto [begin, end] = names_.equal_range(LowerAscii(name));
    for (auto it = begin; it != end; ++it)
        if (listed_[it->second].IsFolder == folders) found.push_back(listed_[it->second].Name);
    return found;
}

std::vector<std::string> TImportFolder::Files(const std::string& name) const { return Matching(name, false); }

std::vector<std::string> TImportFolder::Folders(const std::string& name) const { return Matching(name, true); }

std::vector<std::string> TImportFolder::Pictures(const std::vector<std::string>& stems) const
{
    std::vector<std::size_t> found;
    for (const std::string& stem : stems) {
        const auto [begin, end] = stems_.equal_range(LowerAscii(stem));
        for (auto it = begin; it != end; ++it)
            if (std::find(found.begin(), found.end(), it->second) == found.end()) found.push_back(it->second);
    }
    // Positions sort back into listing order, whatever order the stems came in.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const std::size_t i : found) names.push_back(listed_[i].Name);
    return names;
}

std::vector<std::string> TImportFolder::PictureStems() const
{
    std::vector<std::string> stems;
    // `upper_bound` skips the other entries of a repeated stem, so each stem appears once, in
    // lower-cased order.
    for (auto it = stems_.begin(); it != stems_.end(); it = stems_.upper_bound(it->first)) stems.push_back(it->first);
    return stems;
}

TImportFolder::TListed* TImportFolder::Find(const std::string& name)
{
    // The match is exact, so `name` must be spelled as listed, such as a name returned by Files,
    // Folders or Pictures.
    const auto it = std::find_if(listed_.begin(), listed_.end(), [&](const TListed& e) { return e.Name == name; });
    return it == listed_.end() ? nullptr : &*it;
}

void TImportFolder::Use(const std::string& name)
{
    if (TListed* entry = Find(name)) entry->Used = true;
}

void TImportFolder::Explain(const std::string& name, const std::string& reason)
{
    if (TListed* entry = Find(name); entry && entry->Reason.empty()) entry->Reason = reason;
}

void TImportFolder::CollectUnused(std::vector<TUnusedFile>& unused, const std::string& folderReason,
                                  const std::string& pictureReason, const std::string& fileReason) const
{
    for (const TListed& entry : listed_) {
        if (entry.Used) continue;
        // An explained reason wins; otherwise a folder's reason comes before the picture's, and
        // the picture's before any other file's.
        const std::string& reason = !entry.Reason.empty() ? entry.Reason
                                    : entry.IsFolder      ? folderReason
                                    : entry.IsPicture     ? pictureReason
                                                          : fileReason;
        unused.push_back({PathOf(entry.Name) + (entry.IsFolder ? "/" : ""), reason});
    }
}

} // namespace pelmora
