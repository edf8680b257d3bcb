/*
 * Builds texture chunks from RGBA pictures and rewrites whole dictionaries with them. A picture's
 * sides are checked, then its full-size level and, when asked, a chain of halved levels are
 * encoded with one level writer and assembled into a chunk. A rewrite target holds a stand-alone
 * dictionary read whole (plus any trailing bytes) or one archive entry, together with the file
 * contents the later write must still find. Edits such as RewriteTexture, AddTexture and
 * RenameTexture change its TDictModel, and PlanTargetWrite turns the model into file writes.
 * Rewrite fixes the order: check the journal path, take the lock, open, edit, plan, add the
 * caller's expected contents, then write.
 */
#include "replace/unitRewrite.h"

#include "containers/unitDocument.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "imaging/unitCodecs.h"
#include "imaging/unitMipmaps.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitImportFolder.h"
#include "replace/unitLevels.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"
#include "replace/unitWriteLock.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace pelmora {
namespace {

// The largest side CheckSides accepts; a side is also refused below 1.
constexpr int kMaxSide = 0xFFFF;

// Whether any pixel's alpha is one the format stores as not opaque: below
// 128 where alpha is one bit (DXT1's transparent colour, 1555), below 255
// otherwise.
bool UsesAlpha(const TFormatRow& row, const TRgbaImage& picture)
{
    // A row without alpha never counts a pixel as transparent, whatever the picture holds.
    if (!row.CarriesAlpha) return false;
    // With one alpha bit, an alpha of 127 counts as transparent and 200 as opaque; with more bits,
    // 254 already counts as not opaque.
    const bool oneBit = row.Format == TTexFormat::DXT1 || row.Channels[3].Bits == 1;
    const std::uint8_t opaque = oneBit ? 128 : 255;
    // Pixels are RGBA interleaved, so index 3 and every fourth byte after it is an alpha; an empty
    // picture gives false.
    for (std::size_t i = 3; i < picture.Pixels.size(); i += 4)
        if (picture.Pixels[i] < opaque) return true;
    return false;
}

// Checks run in this order: a side of 0 reports the range, not divisibility. A row whose UnitSide
// is 1 passes any side. A 100x64 picture in DXT1 passes the block test (100 % 4 == 0), but 100 is
// not a power of two, so it only adds a warning.
void CheckSides(const TRgbaImage& picture, const TFormatRow& row, const std::string& what,
                std::vector<std::string>& warnings)
{
    const std::string sides = std::to_string(picture.Width) + "x" + std::to_string(picture.Height);
    if (picture.Width < 1 || picture.Height < 1 || picture.Width > kMaxSide || picture.Height > kMaxSide)
        throw TUserError(what + " is " + sides + ": a texture's sides are 1 to 65535 pixels");
    if (picture.Width % row.UnitSide || picture.Height % row.UnitSide)
        throw TUserError(what + " is " + sides + ", but " + row.Label +
                         " stores 4x4 blocks: both sides must be multiples of 4");
    if (!std::has_single_bit(unsigned(picture.Width)) || !std::has_single_bit(unsigned(picture.Height)))
        warnings.push_back(what + " is " + sides + ": a side that is not a power of two may not show in every game");
}

// The full-size level, then with `mips` each half the one before down to 1x1.
std::vector<std::vector<std::uint8_t>> EncodeChain(const TFormatRow& row, const TRgbaImage& picture, bool mips,
                                                   bool dither)
{
    // One writer serves every level, so a palettised row's palette, chosen from the full-size
    // picture, is shared by the smaller levels.
    TLevelWriter writer(row, dither);
    std::vector<std::vector<std::uint8_t>> levels;
    levels.push_back(writer.FullLevel(picture, std::size_t(TextureDataNeeded(row.Format, picture.Width, picture.Height))));
    // Each pass halves the previous level, not the original; the loop ends once both sides are 1,
    // so a 4x4 picture gives 4x4, 2x2 and 1x1.
    TRgbaImage level = picture;
    while (mips && (level.Width > 1 || level.Height > 1)) {
        level = HalveImage(level);
        levels.push_back(writer.SmallerLevel(level));
    }
    return levels;
}

// Refuses `name` when a texture of `target` other than `except` has it,
// ignoring case, as the game looks names up.
void RefuseTakenName(const TRewriteTarget& target, const std::string& name, int except)
{
    // `except` is -1 when adding, so every texture is checked. Renaming passes the texture's own
    // index, so it may keep its name or change only its case.
    for (int i = 0; i < target.Model.TextureCount(); ++i)
        if (i != except && LowerAscii(TextureName(target.Model.TextureHeader(i))) == LowerAscii(name))
            throw TUserError(target.Label(), "already holds a texture named '" +
                                                 Latin1ToUtf8(TextureName(target.Model.TextureHeader(i))) +
                                                 "' (texture " + std::to_string(i) + ")");
}

} // namespace



// An explicit `wanted` is still checked against FindLevelCodec, so a format that can only be read
// is refused here rather than during encoding.
const TFormatRow& RewriteFormat(const TTextureInfo& current, const TFormatRow* wanted, const std::string& fileName,
                                const std::string& label)
{
    if (wanted) {
        if (!FindLevelCodec(wanted->Format))
            throw TUserError(fileName, std::string(wanted->Label) + " is not a format textures are written in");
        return *wanted;
    }
    // Without `wanted`, the texture keeps its own format when that format has a level codec.
    if (const TFormatRow* row = FindLevelCodec(TextureFormat(current))) return *row;
    throw TUserError(fileName, label + " is of a format Pelmora cannot write (" + CompressionName(current) +
                                   "); give another with --format KIND");
}

std::span<const TTexFormat> ConversionFormats()
{
    // The order is the command line's, as the header lists it.
    static constexpr TTexFormat kFormats[] = {TTexFormat::DXT1,     TTexFormat::DXT3,     TTexFormat::DXT5,
                                              TTexFormat::Palette8, TTexFormat::Palette4, TTexFormat::Raw32,
                                              TTexFormat::Raw32Opaque, TTexFormat::Rgb565, TTexFormat::Argb1555,
                                              TTexFormat::Argb4444};
    return kFormats;
}

const TFormatRow& DefaultFormat(const TRgbaImage& picture)
{
    // DXT5 is the row that tests alpha, so any pixel below 255 picks DXT5: one pixel of alpha 254
    // gives DXT5, all 255 gives DXT1.
    const TFormatRow& dxt5 = *FindFormatRow(TTexFormat::DXT5);
    return UsesAlpha(dxt5, picture) ? dxt5 : *FindFormatRow(TTexFormat::DXT1);
}

std::vector<std::uint8_t> BuildTextureChunk(const TTextureIdentity& identity, const TRgbaImage& picture,
                                            const TFormatRow& row, bool mips, const std::string& what,
                                            std::vector<std::string>& warnings, bool dither)
{
    // Platform and sides are checked before any encoding, so a refusal costs no compression work.
    CheckWritablePlatform(identity, what);
    CheckSides(picture, row, what, warnings);
    // The alpha flag follows the chosen row: in DXT1, a picture whose lowest alpha is 200 is
    // flagged as having none.
    const TTextureLevels texture{picture.Width, picture.Height, UsesAlpha(row, picture),
                                  EncodeChain(row, picture, mips, dither)};
    return AssembleTextureChunk(identity, row, texture, what);
}

std::string TRewriteTarget::Label() const
{
    // A stand-alone dictionary is labelled by its path alone.
    if (EntryPosition < 0) return Path;
    return Path + " entry '" + Latin1ToUtf8(Archive.Entries[std::size_t(EntryPosition)].Name()) + "'";
}


namespace {

// The target of a stand-alone dictionary, or with an archive's `doc`
// (LoadDict, entries not opened) of its entry at `entryPosition`.
TRewriteTarget OpenTarget(const std::string& path, const TDocument* doc, int entryPosition)
{
    TRewriteTarget target;
    target.Path = path;
    const TFileReader file(path);
    target.FileSize = file.Size();
    if (!doc) {
        std::vector<std::uint8_t> bytes = file.BytesAt(0, std::size_t(file.Size()), "the dictionary");
        // The chunk length is the size field at bytes 4 to 7 plus the header. A file shorter than
        // 8 bytes counts only the header. With a size field of 900, every byte from
        // kChunkHeaderBytes + 900 on is kept as Trailing.
        const std::size_t length = kChunkHeaderBytes + std::size_t(bytes.size() >= 8 ? LoadU32(&bytes[4]) : 0);
        if (length < bytes.size()) target.Trailing.assign(bytes.begin() + std::ptrdiff_t(length), bytes.end());
        // The whole file is expected unchanged, and the expectation is built before `bytes` is
        // moved into the model on the next line.
        target.ReadFrom.push_back(ExpectBytes(path, 0, bytes, /*wholeFile=*/true));
        target.Model = TDictModel::Read(std::move(bytes), path);
        return target;
    }
    target.Archive = doc->Archive;
    target.EntryPosition = entryPosition;
    // The cast to 64 bits comes before the multiply, so a large sector offset cannot overflow a
    // 32-bit product.
    target.Offset = std::int64_t(target.Archive.Entries[std::size_t(entryPosition)].SectorOffset) * kSectorSize;
    const std::string what = target.Label();
    // The size field sits 4 bytes into the entry's dictionary chunk; the byte range runs from
    // Offset to header plus size.
    const std::uint32_t size = file.U32At(target.Offset + 4, what + " dictionary size");
    // Written in place, the entry would change the bytes of another one
    // lying over its sectors or its dictionary.
    const std::int64_t end = target.Offset + std::int64_t(kChunkHeaderBytes) + size;
    // Checked before the dictionary's bytes are read, so an entry overlapping another is refused
    // at once.
    if (std::string shared = SharedEntryBytes(target.Archive, entryPosition, end); !shared.empty())
        throw TUserError(path, shared);
    std::vector<std::uint8_t> bytes = file.BytesAt(target.Offset, std::size_t(kChunkHeaderBytes) + size, what + " dictionary");
    const TDirField field = DirFieldOf(target.Archive, entryPosition);
    // The write later needs both the entry's directory record and its dictionary bytes to be as
    // they were read here.
    target.ReadFrom = {ExpectContent(field.Path, field.Offset, kDirEntrySize), ExpectBytes(path, target.Offset, bytes)};
    target.Model = TDictModel::Read(std::move(bytes), path);
    return target;
}

// The archive `path`'s directory, its dictionary entries listed.
TDocument ReadArchiveDirectory(const std::string& path)
{
    TDocument doc;
    LoadDict(doc, path, false);
    return doc;
}

} // namespace

TRewriteTarget OpenRewriteTarget(const std::string& path, const std::string& entry)
{
    // A missing file is reported before the path is classed as an archive or not.
    if (!FileExists(path)) throw TPelmoraError(path, "no such file");
    if (!IsArchivePath(path)) return OpenTarget(path, nullptr, -1);
    const TDocument doc = ReadArchiveDirectory(path);
    // FindDictItem returns a position in DictItems, but OpenTarget needs the directory position,
    // hence EntryIndex.
    const int item = FindDictItem(doc, entry);
    if (item < 0) throw TUserError(doc.Archive.DirFileName, "no dictionary entry named '" + entry + "'");
    return OpenTarget(path, &doc, doc.DictItems[std::size_t(item)].EntryIndex);
}

TRewriteTarget OpenRewriteTarget(const std::string& path, int entryPosition)
{
    if (!FileExists(path)) throw TPelmoraError(path, "no such file");
    if (!IsArchivePath(path)) return OpenTarget(path, nullptr, -1);
    const TDocument doc = ReadArchiveDirectory(path);
    // A position is accepted only when it belongs to a listed dictionary entry; any other
    // directory entry at that position is refused.
    const bool listed = std::any_of(doc.DictItems.begin(), doc.DictItems.end(),
                                    [entryPosition](const TDictItem& item) { return item.EntryIndex == entryPosition; });
    if (!listed)
        throw TUserError(doc.Archive.DirFileName, "no dictionary entry at position " + std::to_string(entryPosition));
    return OpenTarget(path, &doc, entryPosition);
}

std::vector<TFileWrite> PlanTargetWrite(const TRewriteTarget& target, std::vector<std::string>& notes)
{
    std::vector<TFileWrite> writes;
    if (target.EntryPosition >= 0) {
        // An archive entry goes through PlanArchiveWrites, which decides whether it stays in place
        // or moves.
        writes = PlanArchiveWrites(target.Archive, target.FileSize, {{target.EntryPosition, target.Model.Write()}}, notes);
    } else {
        // The bytes are held in shared_ptrs so that the copied lambda can write them whenever the
        // plan is run, after this function returns.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(target.Model.Write());
        auto trailing = std::make_shared<std::vector<std::uint8_t>>(target.Trailing);
        TFileWrite& write = writes.emplace_back();
        write.Path = target.Path;
        // The new file's size is the rewritten dictionary plus the trailing bytes kept from the
        // old one.
        write.WholeSize = std::int64_t(bytes->size() + trailing->size());
        write.WholeContent = [bytes, trailing](TNewFile& out) {
            out.Write(bytes->data(), bytes->size());
            out.Write(trailing->data(), trailing->size());
        };
    }
    // The expected contents go on the first write of the plan.
    writes.front().Expected = target.ReadFrom;
    return writes;
}

TRgbaImage DecodeModelTexture(const TDictModel& model, int index)
{
    const TTextureInfo header = model.TextureHeader(index);
    const std::span<const std::uint8_t> chunk = model.TextureChunk(index);
    // Only the full-size level is copied: DataSize bytes starting at DataOffset inside the chunk.
    const std::vector<std::uint8_t> data(chunk.begin() + header.DataOffset,
                                         chunk.begin() + header.DataOffset + header.DataSize());
    TRgbaImage image;
    // A format that cannot be decoded gives an empty image rather than an error.
    if (!DecodeTexture(header, data, "", image)) image = TRgbaImage{};
    return image;
}

namespace {

// RewritePicture with the alpha picture read already (when there is one).
TRgbaImage SettleRewriteAlpha(TPicture picture, const std::optional<TPicture>& alpha, const std::string& colourPath,
                              const std::string& alphaPath, const TRgbaImage* current)
{
    const auto sameSize = [&picture](const TRgbaImage& other) {
        return other.Width == picture.Image.Width && other.Height == picture.Image.Height;
    };
    // Alpha sources in order: the alpha picture's brightness, the picture's own channel (left as
    // it is), the current texture's alpha when its size matches, else 255.
    if (alpha) {
        if (!sameSize(alpha->Image))
            throw TUserError(alphaPath, "is " + std::to_string(alpha->Image.Width) + "x" +
                                            std::to_string(alpha->Image.Height) + ", but the colour picture " +
                                            colourPath + " is " + std::to_string(picture.Image.Width) + "x" +
                                            std::to_string(picture.Image.Height));
        BrightnessToAlpha(alpha->Image, picture.Image);
    } else if (!picture.HasAlpha) {
        // The alpha is taken byte for byte from `current`, which is only valid because `current`
        // has the same sides and RGBA layout as the picture.
        const bool keep = current && sameSize(*current) && !current->Pixels.empty();
        for (std::size_t i = 3; i < picture.Image.Pixels.size(); i += 4)
            picture.Image.Pixels[i] = keep ? current->Pixels[i] : 255;
    }
    return std::move(picture.Image);
}

} // namespace

TRgbaImage RewritePicture(TPicture picture, const std::string& colourPath, const std::string& alphaPath,
                          const TRgbaImage* current)
{
    std::optional<TPicture> alpha;
    // The alpha picture is read only when a path is given; an empty path leaves `alpha` unset and
    // falls through to the other sources.
    if (!alphaPath.empty()) alpha = LoadPicture(alphaPath, kRewritePictureBounds);
    return SettleRewriteAlpha(std::move(picture), alpha, colourPath, alphaPath, current);
}

TRgbaImage LoadRewritePicture(const std::string& colourPath, const std::string& alphaPath, const TRgbaImage* current)
{
    // Both pictures are read through LoadPicturePair, and then the same settling as RewritePicture
    // is applied.
    TPicturePair pictures = LoadPicturePair(colourPath, alphaPath, kRewritePictureBounds);
    return SettleRewriteAlpha(std::move(pictures.Colour), pictures.Alpha, colourPath, alphaPath, current);
}

void CheckTextureAsRead(const TRewriteTarget& target, int index, const TTextureInfo& read)
{
    // An index outside the model's current textures is treated like a changed texture and refused.
    if (index >= 0 && index < target.Model.TextureCount()) {
        const TTextureInfo now = target.Model.TextureHeader(index);
        // Name, sides, format, level count and data size must all match what was read; any
        // difference means the file changed under the caller.
        if (TextureName(now) == TextureName(read) && now.Width() == read.Width() && now.Height() == read.Height() &&
            TextureFormat(now) == TextureFormat(read) && now.MipCount() == read.MipCount() &&
            now.DataSize() == read.DataSize())
            return;
    }
    throw TUserError(target.Path, kChangedSinceRead);
}

bool KeepOpaque(const TTextureInfo& current, const TFormatRow* wanted, TRgbaImage& picture)
{
    // With an explicit format the picture's alpha is kept, because the texture is being converted
    // rather than kept as it is.
    if (wanted || !TextureIsOpaque(current)) return false;
    bool dropped = false;
    for (std::size_t i = 3; i < picture.Pixels.size(); i += 4) {
        // Every alpha is set to 255, but only alphas that were below 255 make the function report
        // them as dropped.
        dropped = dropped || picture.Pixels[i] != 255;
        picture.Pixels[i] = 255;
    }
    return dropped;
}

void RewriteTexture(TRewriteTarget& target, int index, TRgbaImage picture, const TFormatRow* format, bool mips,
                    std::vector<std::string>& warnings, bool dither)
{
    // The header is copied before ReplaceTexture, so the label and formats refer to the texture as
    // it was.
    const TTextureInfo header = target.Model.TextureHeader(index);
    const std::string label = TextureLabel(index, header);
    const TFormatRow& row = RewriteFormat(header, format, target.Label(), label);
    // KeepOpaque runs before encoding, so UsesAlpha in BuildTextureChunk sees only opaque pixels.
    if (KeepOpaque(header, format, picture)) warnings.push_back(target.Label() + " " + label + ": " + kAlphaIgnored);
    // Smaller levels are kept when the texture had them: MipCount 9 gives a full chain even when
    // `mips` is false; a single level stays single unless `mips` asks.
    const bool levels = mips || header.MipCount() > 1;
    // The identity is taken from the existing chunk, so its name, alpha name and other identity
    // fields carry over to the new chunk.
    target.Model.ReplaceTexture(index, BuildTextureChunk(TextureIdentityOf(target.Model.TextureChunk(index)), picture,
                                                         row, levels, target.Label() + " " + label, warnings,
                                                         dither));
}

void AddTexture(TRewriteTarget& target, const TTextureIdentity& identity, const TRgbaImage& picture,
                const TFormatRow* format, bool mips, std::vector<std::string>& warnings, bool dither)
{
    // The empty TTextureInfo is never consulted here, since `format` is non-null on this branch.
    const TFormatRow& row = format ? RewriteFormat({}, format, target.Label(), "") : DefaultFormat(picture);
    const std::string name(reinterpret_cast<const char*>(identity.Name));
    // A duplicate name is refused before the picture is encoded.
    RefuseTakenName(target, name, -1);
    target.Model.AddTexture(BuildTextureChunk(identity, picture, row, mips,
                                              target.Label() + " new texture '" + Latin1ToUtf8(name) + "'", warnings,
                                              dither));
}

bool RenameTexture(TRewriteTarget& target, int index, const std::string& name, const std::string* alphaName)
{
    // An empty name is refused before anything is copied.
    if (name.empty()) throw TUserError("a texture needs a name");
    // The copy `before` lets an edit that leaves both names as they were return false without
    // touching the model.
    std::vector<std::uint8_t> chunk(target.Model.TextureChunk(index).begin(), target.Model.TextureChunk(index).end());
    const std::vector<std::uint8_t> before = chunk;
    std::uint8_t field[32];
    // The name field is built first, so SetNameField's own refusal comes before the duplicate
    // check.
    SetNameField(field, name, "the name");
    RefuseTakenName(target, name, index);
    std::memcpy(&chunk[kChunkName], field, sizeof field);
    if (alphaName) {
        SetNameField(field, *alphaName, "the alpha name");
        std::memcpy(&chunk[kChunkAlphaName], field, sizeof field);
    }
    // Changing only the alpha name to the value it already holds also counts as no change.
    if (chunk == before) return false;
    target.Model.ReplaceTexture(index, std::move(chunk));
    return true;
}

namespace {

namespace fs = std::filesystem;

// Ranks a picture extension: the formats export writes first.
int ExtensionRank(const std::string& extension)
{
    // Ranks are 0 for .png, 1 for .tga, 2 for .bmp and 3 for any other extension; the stable sort
    // keeps the listing's order among equal ranks.
    const char* const preferred[] = {".png", ".tga", ".bmp"};
    for (int i = 0; i < 3; ++i)
        if (extension == preferred[i]) return i;
    return 3;
}

} // namespace

TFolderPictures PicturesIn(const std::string& folder)
{
    if (!fs::is_directory(folder)) throw TPelmoraError(folder, "no such folder");
    TImportFolder listing(folder);
    TFolderPictures found;
    for (const std::string& stem : listing.PictureStems()) {
        std::vector<std::string> pictures = listing.Pictures({stem});
        std::stable_sort(pictures.begin(), pictures.end(), [](const std::string& a, const std::string& b) {
            return ExtensionRank(LowerAscii(ExtractExt(a))) < ExtensionRank(LowerAscii(ExtractExt(b)));
        });
        // The best-ranked file is used; every other file of the same stem is listed as unused,
        // with the reason.
        const std::string& used = pictures.front();
        listing.Use(used);
        // The key is the used file's own name without its extension, so "Wall.PNG" gives "Wall".
        found.ByStem.emplace(used.substr(0, used.size() - ExtractExt(used).size()), listing.PathOf(used));
        for (std::size_t i = 1; i < pictures.size(); ++i)
            listing.Explain(pictures[i], "another picture of this name is used: " + listing.PathOf(used));
    }
    std::vector<TUnusedFile> unused;
    listing.CollectUnused(unused, "a folder: new reads the pictures of DIR itself", "",
                          "not a picture: its extension is none of the picture formats new reads");
    for (TUnusedFile& file : unused) found.Unused.emplace_back(std::move(file.Path), std::move(file.Reason));
    return found;
}

TFolderDictionary DictionaryFromFolder(const TDictModel& like, const std::string& folder, const std::string& path,
                                       const TFormatRow* format, bool mips, std::vector<std::string>& warnings,
                                       bool dither)
{
    TRewriteTarget target;
    target.Path = path;
    target.Model = EmptyDictionaryLike(like);
    TFolderPictures found = PicturesIn(folder);
    std::map<std::string, std::string> byLowerStem;
    // A lowercase index lets NAME and NAME_a pair up whatever their case.
    for (const auto& [stem, picturePath] : found.ByStem) byLowerStem.emplace(LowerAscii(stem), picturePath);
    for (const auto& [stem, picturePath] : found.ByStem) {
        // NAME_a is the alpha picture of NAME, as the alpha export names it.
        const std::string lower = LowerAscii(stem);
        // "wall" and "WALL_A" make one texture, with WALL_A as its alpha. A lone "x_a" becomes its
        // own texture, and so does "_a", since its length is not above 2.
        if (lower.size() > 2 && lower.ends_with("_a") && byLowerStem.count(lower.substr(0, lower.size() - 2))) continue;
        const auto alpha = byLowerStem.find(lower + "_a");
        const TRgbaImage picture =
            LoadRewritePicture(picturePath, alpha == byLowerStem.end() ? "" : alpha->second, nullptr);
        TTextureIdentity identity = NewTextureIdentity(target.Model, stem, "");
        // The platform comes from `like`'s first texture when it has one; otherwise it stays as
        // NewTextureIdentity set it.
        identity.Platform = like.TextureCount() ? like.TextureHeader(0).Platform() : identity.Platform;
        AddTexture(target, identity, picture, format, mips, warnings, dither);
    }
    // The check comes after the loop, because textures are only counted once they have been added.
    if (target.Model.TextureCount() == 0) throw TUserError(folder, "holds no picture (.png, .tga, .bmp, .jpg, ...)");
    return {std::move(target.Model), std::move(found.Unused)};
}

namespace {

TRewriteResult Rewrite(const std::string& path, const std::function<TRewriteTarget()>& open,
                       const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit, const TRewriteOptions& options)
{
    // The journal path is checked before the lock is taken, and only when something will be
    // written.
    if (!options.DryRun && !options.JournalPath.empty()) CheckNewJournalPath(options.JournalPath);
    TRewriteResult result;
    std::optional<TWriteLock> lock;
    // The lock is taken before open(), so the bytes read and the bytes later written fall under
    // the same lock.
    if (!options.DryRun) lock.emplace(LockForWriting(path, result.Notes));
    TRewriteTarget target = open();
    edit(target, result);
    result.Target = target.Label();
    // An edit that marks the result Unchanged gets no plan and no write, but still gets the label
    // and notes.
    if (result.Unchanged) return result;
    result.Writes = PlanTargetWrite(target, result.Notes);
    std::vector<TExpectedContent>& expected = result.Writes.front().Expected;
    // The caller's older expectations are added to the target's own, so the write also refuses if
    // the file no longer holds what the caller's window read.
    expected.insert(expected.end(), options.Expected.begin(), options.Expected.end());
    TWriteOptions write;
    write.JournalPath = options.JournalPath;
    // A dry run returns the planned writes without running them.
    if (!options.DryRun) WriteFiles(*lock, result.Writes, write);
    return result;
}

} // namespace

TRewriteResult RewriteDictionary(const std::string& path, const std::string& entry,
                                 const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                 const TRewriteOptions& options)
{
    // The lambda is called inside Rewrite after the lock is taken; it captures by reference, which
    // works because Rewrite returns before this call ends.
    return Rewrite(path, [&] { return OpenRewriteTarget(path, entry); }, edit, options);
}

TRewriteResult RewriteDictionary(const std::string& path, int entryPosition,
                                 const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                 const TRewriteOptions& options)
{
    // Same as the named-entry overload, but the entry is chosen by its directory position.
    return Rewrite(path, [&] { return OpenRewriteTarget(path, entryPosition); }, edit, options);
}

} // namespace pelmora
