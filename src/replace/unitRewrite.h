#pragma once
// Rewriting dictionaries: textures of another size or format, added,
// removed and renamed; new dictionaries; archive entries that grow and
// move; archives compacted.
//
// A command takes the write lock (TWriteLock::DocumentFiles), opens its
// target (OpenRewriteTarget: the whole dictionary as a TDictModel),
// changes the model, and hands PlanTargetWrite's file writes to WriteFiles
// under the same lock, with the journal when asked. Everything is checked
// and encoded before the plan exists, so a refusal leaves every file as it
// was; a dry run stops at the plan.
//
// How each file is written:
// - a stand-alone dictionary: a new file beside it, renamed over it;
// - an archive entry that still fits the sectors its directory entry gives
//   it: written where it is, the rest of those sectors zero-filled;
// - one that does not: written at the end of the .img, from a sector
//   boundary, and its directory entry (in the .dir for a version 1
//   archive, in the .img's own directory for VER2) points there; its old
//   sectors are left as they were until `compact`.
// No other entry's bytes change.

#include "containers/unitArchive.h"
#include "containers/unitArchivePlan.h"
#include "containers/unitDictModel.h"
#include "containers/unitTextureChunk.h"
#include "imaging/unitRgbaImage.h"
#include "replace/unitJournal.h"
#include "replace/unitPictures.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// The row a texture of `current` is rewritten in: `wanted` when given (it
// must have an encoder or a palette: FindLevelCodec), else its own format
// when that can be written. Throws TUserError naming `fileName` and
// `label` otherwise.
const TFormatRow& RewriteFormat(const TTextureInfo& current, const TFormatRow* wanted, const std::string& fileName,
                                const std::string& label);

// The formats a texture can be converted to (RewriteTexture's and
// AddTexture's `format`), in the command line's order: DXT1, DXT3, DXT5,
// PAL8, PAL4, 8888, 888, 565, 1555 and 4444. DXT2, DXT4 and 555 are only kept as they are.
std::span<const TTexFormat> ConversionFormats();

// The format `add` and `new` choose without --format: DXT1 for a picture
// whose pixels are all opaque, DXT5 otherwise.
const TFormatRow& DefaultFormat(const TRgbaImage& picture);

// A texture chunk holding `picture` in `row`'s format, with a full chain
// of smaller levels down to 1x1 when `mips` (AssembleTextureChunk lays
// the levels out).
// A palettised row gets a palette chosen for the picture (its pixels
// dithered to it with `dither`) that every level shares.
// Throws TUserError naming `what` for sides of 0 or above 65535, a block
// format whose sides are not multiples of 4, or a platform other than 8
// and 9. `warnings` gets a line for a side that is not a power of two.
std::vector<std::uint8_t> BuildTextureChunk(const TTextureIdentity& identity, const TRgbaImage& picture,
                                            const TFormatRow& row, bool mips, const std::string& what,
                                            std::vector<std::string>& warnings, bool dither = false);

// The dictionary a command rewrites, read whole.
struct TRewriteTarget {
    std::string Path;               // the .txd, or the .img
    int EntryPosition = -1;         // the archive entry's position in the directory; -1 stand-alone
    TArchive Archive;               // the archive's directory, for an entry
    std::int64_t Offset = 0;        // where the dictionary starts in Path
    std::int64_t FileSize = 0;
    TDictModel Model;
    std::vector<std::uint8_t> Trailing; // stand-alone: the bytes after the dictionary chunk, kept
    // What the write must find still there: the whole file, or the entry's
    // directory record and dictionary bytes (TFileWrite::Expected).
    std::vector<TExpectedContent> ReadFrom;

    std::string Label() const;      // "cars.txd" or "gta3.img entry 'cars.txd'" for messages
};


// The pictures of a folder a new dictionary is made of, and what it leaves.
struct TFolderPictures {
    std::map<std::string, std::string> ByStem;  // a stem (as its file has it) and its picture: the first of png, tga, bmp, then any other
    std::vector<std::pair<std::string, std::string>> Unused;  // a path, and why it is not used, in name order
};

// The picture files of `folder` (any extension LoadPicture reads,
// IsPictureExtension), one for each name, names matched ignoring the case
// of A to Z as the game looks textures up; every other file and folder in
// it, and a second picture of a name, are listed as not used. Throws
// TPelmoraError for a folder that is not there.
TFolderPictures PicturesIn(const std::string& folder);

// A dictionary like `like` (its version, device id and the platform of its
// first texture) with one texture per picture of `folder` (PicturesIn),
// named after the file, in name order; NAME_a (in any case) is NAME's
// alpha picture (its brightness). Formats and `dither` as for AddTexture; messages name the
// new file `path`. Throws TPelmoraError for a folder that is not there or
// a picture that cannot be read, and TUserError for a folder without
// pictures or a picture AddTexture refuses.
struct TFolderDictionary {
    TDictModel Model;
    std::vector<std::pair<std::string, std::string>> Unused;  // PicturesIn's files not used
};
TFolderDictionary DictionaryFromFolder(const TDictModel& like, const std::string& folder, const std::string& path,
                                       const TFormatRow* format, bool mips, std::vector<std::string>& warnings,
                                       bool dither = false);

// Reads the dictionary `path`, or for an .img archive the dictionary
// entry named `entry` (ignoring case, the first). Throws TPelmoraError
// naming the file when it cannot be read or its chunks do not add up, and
// TUserError for an entry whose bytes another entry shares
// (SharedEntryBytes): writing it would change that one too.
TRewriteTarget OpenRewriteTarget(const std::string& path, const std::string& entry);
// The same for the dictionary entry at `entryPosition` in the archive's
// directory, which tells apart entries of one name.
TRewriteTarget OpenRewriteTarget(const std::string& path, int entryPosition);

// The writes that put target.Model on disk (see the top of this file).
std::vector<TFileWrite> PlanTargetWrite(const TRewriteTarget& target, std::vector<std::string>& notes);

// ---- Edits of a dictionary --------------------------------------------

// Texture `index` of `model` decoded (the full-size level); empty for a
// format without a decoder.
TRgbaImage DecodeModelTexture(const TDictModel& model, int index);

// What a picture a texture is rewritten from may be: any size up to
// kMaxPictureSide a side, refused from its header before it is decoded.
inline constexpr TPictureBounds kRewritePictureBounds{{}, kMaxPictureSide};

// The picture a texture is rewritten from: `colourPath`, its alpha the
// brightness of `alphaPath` when given (the same size, else refused), else
// the picture's own alpha channel, else `current`'s alpha when `current`
// (the texture as it shows now, may be null) has the picture's size, else
// opaque. Throws TPelmoraError for a picture that cannot be read.
TRgbaImage LoadRewritePicture(const std::string& colourPath, const std::string& alphaPath, const TRgbaImage* current);

// LoadRewritePicture of `picture`, read from `colourPath` already (with
// kRewritePictureBounds).
TRgbaImage RewritePicture(TPicture picture, const std::string& colourPath, const std::string& alphaPath,
                          const TRgbaImage* current);

// Refuses (TUserError naming the file) when `target` holds no texture
// `index` as `read` describes it (name, size, format, levels): another
// program wrote the file since `read` was read, and the edit would land on
// another texture than the one chosen.
void CheckTextureAsRead(const TRewriteTarget& target, int index, const TTextureInfo& read);

// Makes `picture` opaque when it is to be written into a texture that keeps
// its format (`wanted` null) and whose header says it has no alpha
// (TextureIsOpaque). True when that dropped alpha the picture had.
bool KeepOpaque(const TTextureInfo& current, const TFormatRow* wanted, TRgbaImage& picture);

// Texture `index` becomes `picture`, taking its size, in `format` (null:
// its own, RewriteFormat), with a full chain of smaller levels when it had
// smaller levels or `mips` asks for them. Its name, alpha name, filter and
// extension chunks are kept. Kept in its own format, a texture whose header
// says it has no alpha stays opaque (KeepOpaque; `warnings` then says so).
// Refusals throw TUserError; the model is then unchanged. `dither` as
// BuildTextureChunk takes it.
void RewriteTexture(TRewriteTarget& target, int index, TRgbaImage picture, const TFormatRow* format, bool mips,
                    std::vector<std::string>& warnings, bool dither = false);

// A new last texture (NewTextureIdentity), in `format` or DefaultFormat.
// Refuses a name the dictionary holds already (ignoring case).
void AddTexture(TRewriteTarget& target, const TTextureIdentity& identity, const TRgbaImage& picture,
                const TFormatRow* format, bool mips, std::vector<std::string>& warnings, bool dither = false);

// Texture `index` gets the name `name` and, when `alphaName` is not null,
// that alpha name (empty clears it); nothing else of it changes. Refuses a
// name another texture has (ignoring case), as AddTexture does. False, and
// the model left alone, when the texture has those names already.
bool RenameTexture(TRewriteTarget& target, int index, const std::string& name, const std::string* alphaName);

struct TRewriteOptions {
    bool DryRun = false;      // plan only: no lock, no journal, nothing written
    std::string JournalPath;  // an undo journal kept (WriteFiles); empty for none
    // What the caller read the dictionary from long before (the window's
    // open document): the write is refused unless the file still holds it.
    std::vector<TExpectedContent> Expected;
};

struct TRewriteResult {
    std::string Target;                 // TRewriteTarget::Label()
    std::vector<std::string> Warnings;  // e.g. a side that is not a power of two
    std::vector<std::string> Notes;     // e.g. an archive entry that moved
    std::vector<TFileWrite> Writes;     // what was written (or, dry, would be)
    bool Unchanged = false;             // set by an edit that changed nothing: nothing is written
};

// The one way a command rewrites a dictionary: takes the write lock on
// `path` (and its .dir), opens the dictionary or archive entry `entry`
// (OpenRewriteTarget), runs `edit` on it, and writes the result with
// PlanTargetWrite and WriteFiles under the lock, the journal first when
// asked. Everything that can refuse does so before the first byte is
// written.
TRewriteResult RewriteDictionary(const std::string& path, const std::string& entry,
                                 const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                 const TRewriteOptions& options);
// The same for the entry at `entryPosition` in the archive's directory.
TRewriteResult RewriteDictionary(const std::string& path, int entryPosition,
                                 const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                 const TRewriteOptions& options);

} // namespace pelmora
