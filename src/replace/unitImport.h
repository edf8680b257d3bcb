#pragma once
// Putting edited pictures back: for each texture of a dictionary, or of
// every dictionary entry of an archive, the picture named as export names
// it replaces the texture. Every picture is found, read, checked and
// compressed first (PlanImport); only then is anything written
// (ApplyImport), so a refusal anywhere leaves the file as it was.

#include "containers/unitArchivePlan.h"
#include "containers/unitDocument.h"
#include "containers/unitTexFormat.h"
#include "replace/unitJournal.h"
#include "replace/unitLevels.h"
#include "replace/unitWriteLock.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace pelmora {

enum class TImportOutcome {
    Replaced,   // new data planned (written by ApplyImport)
    Unchanged,  // the picture is what the texture shows already: nothing to write
    Refused,    // Reason says why; nothing written for this texture
};

// A texture's size, format and number of levels: what a rewrite may change.
struct TTextureShape {
    int Width = 0, Height = 0;
    TTexFormat Format = TTexFormat::Unsupported;
    int Levels = 0;

    bool operator==(const TTextureShape&) const = default;
};

// The shape `texture`'s header gives it.
TTextureShape ShapeOf(const TTextureInfo& texture);

struct TImportItem {
    std::string Entry;         // the archive entry (8-bit name); empty for a dictionary file
    int EntryPosition = -1;    // its position in the archive's directory; -1 for a dictionary file
    int Index = -1;
    std::string Name;          // the texture's name (8-bit, as stored)
    std::string Picture;       // the picture found
    std::string AlphaPicture;  // the alpha picture used; empty when none was
    TImportOutcome Outcome = TImportOutcome::Refused;
    std::string Reason;
    bool OtherSize = false;    // refused as its picture has another size than the texture
    // The picture brought alpha that was dropped, as the texture's header
    // says it has none (TextureIsOpaque): it stays opaque.
    bool AlphaIgnored = false;
    // PSNR in dB of the new full-size level, decoded, against the picture:
    // colour over the pixels the texture stores colour for (all but DXT1's
    // transparent ones), alpha over all; infinity when they are identical.
    double ColourPsnr = std::numeric_limits<double>::infinity();
    double AlphaPsnr = std::numeric_limits<double>::infinity();
    TLevelCount Levels;
    // What ApplyImport writes for a Replaced item; their bytes in memory,
    // or staged (StageNewBytes).
    std::vector<TWriteRange> Ranges;
    // Instead of Ranges, for a texture rewritten with another size or
    // format: its whole new texture chunk, until its dictionary is
    // rewritten with it (TImportPlan::Rewritten).
    std::vector<std::uint8_t> Chunk;
    bool Rewritten = false;  // it was given a new chunk
    // The texture's shape before the import and after it (the same unless
    // Rewritten).
    TTextureShape Before, After;
    std::vector<std::string> Warnings; // e.g. a side that is not a power of two
};

// What import may change beyond a texture's pixels, and how it stores them.
struct TImportRewrite {
    bool Resize = false;               // a picture of another size: the texture takes it
    const TFormatRow* Format = nullptr; // every texture with a picture rewritten in this format
    bool Dither = false;               // palettised textures: pictures dithered to their new palette
    // When not empty, only the textures whose picture or alpha picture is
    // the file of this name (its name alone, in the folder) are planned;
    // the others count as without a picture. One saved picture is one
    // texture's work, not the whole folder's.
    std::string OnlyPicture;
};

// A file or folder of the import folder (or of an entry's folder) that no
// texture used, and why.
struct TUnusedFile {
    std::string Path;    // a folder's ends in "/"
    std::string Reason;
};

struct [[nodiscard]] TImportPlan {
    std::string Target;               // the file written
    std::vector<TImportItem> Items;   // the textures that have a picture, in file order
    int WithoutPicture = 0;           // textures for which the folder holds no picture
    // Archive entries nothing is imported into: dictionaries that could not
    // be read whole, entries with more than one folder. The other entries
    // are imported.
    std::vector<std::string> Faults;
    std::vector<TUnusedFile> Unused;  // in the order the folders were read
    // The dictionaries rewritten whole, each as soon as its textures were
    // planned: those with a Rewritten texture, the new bytes of their other
    // Replaced textures written into them (the items of such a dictionary
    // keep neither Chunk nor Ranges), in file order; Position -1 for a
    // dictionary file, its bytes after the dictionary kept.
    std::vector<TEntryWrite> Rewritten;
    // A rewritten dictionary file: what it held when it was read.
    std::vector<TExpectedContent> RewrittenFrom;
};

// Plans the import of the pictures in `from` into the document opened by
// LoadDict without a first entry. A dictionary file, or the archive entry
// `item` (OpenDictItem's index), takes its pictures from `from` itself;
// with `item` -1 an archive takes each entry's from the folder a mass
// export gives it, `from`/ENTRY/ (TExportNames.FolderName, or ENTRY~POS
// when that is not there), its name matched ignoring case; more than one
// such folder is a fault of the entry. A texture's picture is the file in
// that folder named as export names it (TExportNames.FileName over the
// dictionary in order, or NAME~INDEX always), ignoring case, with the
// extension of any picture LoadPicture reads (IsPictureExtension); more
// than one is refused as ambiguous. Alpha comes from the picture's own
// alpha channel, else from the alpha picture named as the alpha export
// names it (its brightness), else it stays the texture's; a texture whose
// header says it has no alpha stays opaque. A picture that shows what the
// texture shows already is Unchanged, whatever the texture's format. Every
// file and folder no texture used is listed in Unused. Throws
// TPelmoraError only for faults that stop the whole plan; per-texture
// refusals are items. `formats` decides which textures are decoded to be
// compared and which may be replaced (ReadReplaceTarget).
// With `rewrite`, a picture of another size (Resize or Format) or in
// another format (Format) gives the texture a whole new chunk
// (RewriteTexture's rules), and its dictionary is read again and
// rewritten whole (TImportPlan::Rewritten) as soon as its textures are
// planned, which throws TPelmoraError when it cannot; a texture of that
// format whose picture has its size is planned as without `rewrite`, so
// an untouched one stays Unchanged, byte for byte, and keeps its levels.
// `planned` (may be empty) is called after each texture of a dictionary
// that is planned, with a picture or without, for a progress display:
// reading and compressing the pictures is most of an import's time.
// `dictionaryPlanned` (may be empty) is called once a dictionary's
// textures are all in the plan (and it is in plan.Rewritten when it was
// rewritten), one dictionary after the other in file order, with the
// index in plan.Items of its first item (its items run to the end): where
// a dictionary's new bytes can be handed on as they are done
// (StageNewBytes). The archive's later entries are being planned
// meanwhile, a few at a time.
using TPlanStep = std::function<void()>;
using TDictionaryPlanned = std::function<void(TImportPlan& plan, std::size_t firstItem)>;
TImportPlan PlanImport(TDocument& doc, int item, const std::string& from, TFormatSet formats, bool rebuildMips,
                       const TImportRewrite& rewrite = {}, const TPlanStep& planned = {},
                       const TDictionaryPlanned& dictionaryPlanned = {});

// A dictionaryPlanned for PlanImport that takes each dictionary's new
// bytes (its items' Ranges, its entry of plan.Rewritten) out of memory as
// soon as it is planned, so that what a plan holds is set by the
// dictionaries in flight, not by the archive: into a staging file beside
// plan.Target (replace/unitStaging; the caller must hold the write lock
// of plan.Target, under which its clean-up runs), or, with `sizesOnly`
// for a plan that is never written (a dry run), nowhere, keeping only
// their sizes. One for each PlanImport. Throws TPelmoraError when they
// cannot be staged (nothing has been written then).
TDictionaryPlanned StageNewBytes(bool sizesOnly = false);

// What importing `plan` writes, planned without writing: the ranges of
// every Replaced item, and each dictionary that has a new texture chunk
// rewritten (PlanArchiveWrites for archive entries, a whole new file for a
// stand-alone dictionary). Reads the archive's directory again for the
// rewritten entries; throws TPelmoraError when it cannot.
struct TImportWrites {
    std::vector<TFileWrite> Writes;  // empty when there is nothing to write
    std::vector<std::string> Notes;  // a line for each archive entry that moved to the end
    std::int64_t Growth = 0;         // the bytes the .img grows by
    int Parts = 0;                   // the "write" steps WriteFiles takes for them (WriteParts)
};
// Without `withRanges` the in-place ranges are left out (a dry run, which
// only tells what moves, need not copy every texture's new bytes).
TImportWrites PlanImportWrites(const TImportPlan& plan, bool withRanges = true);

// Writes `writes` through WriteFiles (journal first when `journalPath` is
// not empty); with nothing to write it writes nothing, not even the
// journal. `lock` holds the import's target and was taken before the
// document was read for PlanImport, so that no other writer came in
// between. `step` (may be empty) is told each step of the write as
// WriteFiles tells TWriteOptions::Step, for a progress display: "write"
// after each part of at most 64 KiB (TImportWrites::Parts counts them).
void WriteImport(const TImportWrites& writes, const std::string& journalPath, const TWriteLock& lock,
                 const std::function<void(const char* step)>& step = {});

// PlanImportWrites, then WriteImport.
void ApplyImport(const TImportPlan& plan, const std::string& journalPath, const TWriteLock& lock,
                 const std::function<void(const char* step)>& step = {});

// How many "write" steps WriteFiles takes for `ranges`: the parts they are
// written in, each within one 64 KiB-aligned block of the file.
int WriteParts(const std::vector<TWriteRange>& ranges);

} // namespace pelmora
