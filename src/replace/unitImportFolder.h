#pragma once
// One folder an import reads pictures from: its files and folders, found
// by name ignoring the case of A to Z (game archives mix the case of their
// names freely), and what became of each, so that every file or folder
// that was not used can be reported with the reason.

#include "replace/unitImport.h"

#include <map>
#include <string>
#include <vector>

namespace pelmora {

class TImportFolder {
public:
    // Lists `folder`; a folder that is not there lists nothing.
    explicit TImportFolder(std::string folder);

    const std::string& Path() const { return folder_; }
    // The path of `name` (as listed) in the folder.
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

    // The listed names equal to `name` (UTF-8) ignoring case: files only,
    // or folders only.
    [[nodiscard]] std::vector<std::string> Files(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> Folders(const std::string& name) const;
    // The pictures (files with an extension of PictureExtensions) whose
    // name before that extension is one of `stems` (UTF-8) ignoring case,
    // each once, in listing order.
    [[nodiscard]] std::vector<std::string> Pictures(const std::vector<std::string>& stems) const;
    // The stems of every picture listed, lower-cased, each once, in order.
    [[nodiscard]] std::vector<std::string> PictureStems() const;

    // `name` was used, or reported otherwise (a refusal names it): it is
    // not listed as unused.
    void Use(const std::string& name);
    // Why `name` was not used, when it is not used after all; the first
    // reason given stays.
    void Explain(const std::string& name, const std::string& reason);

    // Appends every listed name that was neither used nor reported, as a
    // path (a folder's ending in "/"), with its reason: the one explained,
    // else `folderReason` for a folder, `pictureReason` for a picture and
    // `fileReason` for any other file.
    void CollectUnused(std::vector<TUnusedFile>& unused, const std::string& folderReason,
                       const std::string& pictureReason, const std::string& fileReason) const;

private:
    struct TListed {
        std::string Name;
        bool IsFolder = false;
        bool IsPicture = false;
        bool Used = false;
        std::string Reason;
    };

    std::vector<std::string> Matching(const std::string& name, bool folders) const;
    TListed* Find(const std::string& name);

    std::string folder_;
    std::vector<TListed> listed_;                   // in name order
    std::multimap<std::string, std::size_t> names_; // lower-cased name -> listed_ index
    std::multimap<std::string, std::size_t> stems_; // pictures: lower-cased stem -> listed_ index
};

} // namespace pelmora
