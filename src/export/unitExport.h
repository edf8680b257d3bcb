#pragma once
// Writing one texture, or a selection of them, as image files.

#include "containers/unitTexFormat.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

struct TDictionary;
struct TTextureInfo;
struct TRgbaImage;

// Asked before an existing file is replaced; true means overwrite. An empty
// function overwrites without asking.
using TAskOverwrite = std::function<bool(const std::string& path)>;

enum class TExportResult {
    Written,     // the file was written
    Skipped,     // index -1, or the user kept the existing file
    Unsupported, // the texture's format is outside the formats asked for or has no decoder; nothing written
};

// The bytes of a 32-bit TGA file of `image`: the 18-byte header, then
// B, G, R, A per pixel, rows top to bottom, or the whole pixel sequence
// reversed when `rotated` (the picture turned by 180 degrees).
std::vector<unsigned char> BuildTga(const TRgbaImage& image, bool rotated);

// 24-bit BMP of texture `index` (colour, or alpha as grey), at 96 dots per
// inch whatever the screen, so that the window and the command line write
// the same bytes; Unsupported, writing nothing, for a format outside
// `formats`. Throws TPelmoraError naming `path` when the file cannot be
// written.
TExportResult ExportTex(const TDictionary& dict, int index, TFormatSet formats, bool alphaOnly,
                        const std::string& path, const TAskOverwrite& askOverwrite);
// 32-bit TGA of texture `index`, upright or turned by 180 degrees. A failed
// write throws and leaves no partial file behind.
TExportResult ExportTexTGA(const TDictionary& dict, int index, TFormatSet formats, const std::string& path,
                           bool rotated, const TAskOverwrite& askOverwrite);
// 32-bit PNG with colour and alpha.
TExportResult ExportTexPNG(const TDictionary& dict, int index, TFormatSet formats, const std::string& path,
                           const TAskOverwrite& askOverwrite);

// The four exports of the window, plus PNG for the command line.
enum class TExportKind { Texture, Alpha, Tga, TgaRotated, Png };

// A name from a file made safe as one file name inside the chosen folder:
// "/", "\", ":" and control characters become "_", and a name that is
// exactly "." or ".." becomes "_" or "__".
std::string SafeFileName(const std::string& name);

// The file name texture `texture` is exported under for `kind`: texture
// name + ".bmp" / ".tga" / ".png", or for alpha the alpha name + ".bmp",
// else the texture name + "_a.bmp"; made safe with SafeFileName.
std::string ExportFileName(const TTextureInfo& texture, TExportKind kind);

// The folder an archive entry is exported into by a mass export: the entry
// name without its extension, made safe with SafeFileName; "_" when that
// leaves nothing.
std::string EntryFolderName(const std::string& entryName);

// The names one run of exports has given out, so that nothing a run writes
// is overwritten later in the same run: a later texture or archive entry
// whose name was already given out gets a name that includes its index.
// A name counts as given out once asked for, whether its file was then
// written, kept or not written (unsupported format), so the names depend
// on the dictionaries alone. pelmora-cli keeps one for its whole run; the
// window asks before overwriting instead.
class TExportNames {
public:
    // The name in `folder` for texture `index`'s file `fileName` (an
    // ExportFileName): `fileName`, or when an earlier texture of the run got
    // that name in that folder, its stem + "~" + index + its extension
    // ("wall~3.tga", "wall_a~3.bmp"; the extension is from the last ".").
    std::string FileName(const std::string& folder, const std::string& fileName, int index);
    // The name in `parent` for the folder `folderName` (an EntryFolderName)
    // of the archive entry at directory position `position`: `folderName`,
    // or when a folder of the same name, ignoring the case of A to Z, was
    // given out earlier in the run, folderName + "~" + position ("cars~17").
    // Both add "~" + the number again while the new name is still taken.
    std::string FolderName(const std::string& parent, const std::string& folderName, int position);

private:
    std::set<std::string> files_;   // folder + "/" + name
    std::set<std::string> folders_; // parent + "/" + lower-cased name
};

// Called once per texture, after it is handled.
struct TExportStep {
    int Index = -1;
    std::string Path;
    bool Renamed = false; // Path is not the texture's own name (TExportNames)
    TExportResult Result = TExportResult::Skipped;
    int Done = 0;  // textures handled so far, this one included
    int Total = 0;
};
using TExportProgress = std::function<void(const TExportStep& step)>;

struct TExportSummary {
    int Written = 0;
    int Skipped = 0;
    int Unsupported = 0;
};

// Threads that build export files (and plan an import's textures), one
// per core (none on a single core), kept from one ExportSelected call to
// the next: an archive's export makes a call per dictionary, and starting
// threads for each of thousands of small dictionaries cost more than
// building their files on one.
class TBuildPool {
public:
    TBuildPool();
    ~TBuildPool();
    TBuildPool(const TBuildPool&) = delete;
    TBuildPool& operator=(const TBuildPool&) = delete;

    std::size_t Size() const { return threads_.size(); }
    // Runs `work` once on each thread and returns at once; End waits until
    // each has returned from it. One Begin at a time.
    void Begin(std::function<void()> work);
    void End();

private:
    void Serve();

    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::function<void()> work_;
    std::uint64_t round_ = 0; // counts the Begin calls
    std::size_t running_ = 0; // threads still in this round's work
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Exports textures `indices` of `dict` into `folder` (no trailing "/"
// needed), each index once, in ascending order; -1 is ignored. File names
// are ExportFileName's, as UTF-8, passed through `names` when it is given.
// A texture whose format is outside `formats` or has no decoder is
// Unsupported; one texture's unsupported format or kept file does not stop
// the others; an error thrown while reading or writing one ends the loop.
// Files are built on `pool`'s threads, or on threads of the call's own
// without one.
TExportSummary ExportSelected(const TDictionary& dict, const std::vector<int>& indices, TFormatSet formats,
                              const std::string& folder, TExportKind kind, const TAskOverwrite& askOverwrite,
                              const TExportProgress& progress = {}, TExportNames* names = nullptr,
                              TBuildPool* pool = nullptr);

} // namespace pelmora
