#include "replace/unitImport.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitExport.h"
#include "imaging/unitTextureReads.h"
#include "replace/unitImportFolder.h"
#include "replace/unitJournal.h"
#include "replace/unitJournalFormat.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"
#include "replace/unitRewrite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

namespace pelmora {
namespace {

// `name` without its extension (from the last ".").
std::string Stem(const std::string& name) { return name.substr(0, name.size() - ExtractExt(name).size()); }

// The names a texture's pictures may have, as UTF-8: the stems a whole
// export gives its colour pictures (any picture extension follows), then
// the numbered form; the same two for the alpha picture, in full.
struct TPictureNames {
    std::vector<std::string> ColourStems;
    std::vector<std::string> Alpha;
};

// `name` with "~" + `number` before its extension: the name export gives
// a file or folder whose own name was taken earlier in the run.
std::string NumberedName(const std::string& name, int number)
{
    return Stem(name) + "~" + std::to_string(number) + ExtractExt(name);
}

void AddBothForms(std::vector<std::string>& names, const std::string& given, const std::string& own, int index)
{
    names.push_back(Latin1ToUtf8(given));
    if (const std::string numbered = NumberedName(own, index); numbered != given)
        names.push_back(Latin1ToUtf8(numbered));
}

// Every texture's picture names, and all of them together (see Owned).
struct TDictionaryNames {
    std::vector<TPictureNames> Textures;
    std::set<std::string> Stems;
    std::set<std::string> Alpha;
};

TDictionaryNames PictureNames(const TDictionary& dict)
{
    // Every colour kind names a texture's file with the same stem.
    TExportNames colourNames, alphaNames;
    TDictionaryNames all;
    all.Textures.resize(dict.Textures.size());
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        const int index = int(i);
        TPictureNames& names = all.Textures[i];
        const std::string own = ExportFileName(dict.Textures[i], TExportKind::Png);
        AddBothForms(names.ColourStems, colourNames.FileName({}, own, index), own, index);
        for (std::string& name : names.ColourStems) name = Stem(name);
        const std::string ownAlpha = ExportFileName(dict.Textures[i], TExportKind::Alpha);
        AddBothForms(names.Alpha, alphaNames.FileName({}, ownAlpha, index), ownAlpha, index);
        all.Stems.insert(names.ColourStems.begin(), names.ColourStems.end());
        all.Alpha.insert(names.Alpha.begin(), names.Alpha.end());
    }
    return all;
}

// Of `found`, the names that match `own` ignoring case, those that are
// its: the ones whose `key` is exactly one of `own`, and the ones whose key
// is exactly nobody's (not in `claimed`). So "Wall.png" stays the picture
// of texture "Wall" beside "wall.png" of texture "wall", while "Love.PNG"
// beside "love.png" makes two pictures for texture "love".
std::vector<std::string> Owned(std::vector<std::string> found, const std::vector<std::string>& own,
                               const std::set<std::string>& claimed, std::string (*key)(const std::string&))
{
    std::erase_if(found, [&](const std::string& name) {
        const std::string k = key(name);
        return claimed.count(k) != 0 && std::find(own.begin(), own.end(), k) == own.end();
    });
    return found;
}

std::string WholeName(const std::string& name) { return name; }

// The files of `folder` named `names` ignoring case, each once, in listing order.
std::vector<std::string> FilesNamed(const TImportFolder& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const std::string& name : names)
        for (const std::string& file : folder.Files(name))
            if (std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
    return found;
}

// The one of `found` (empty when there is none), or a refusal naming them
// all.
std::string OnlyOnePath(const TImportFolder& folder, const std::vector<std::string>& found, const std::string& what)
{
    if (found.size() <= 1) return found.empty() ? std::string() : folder.PathOf(found.front());
    std::string list;
    for (const std::string& name : found) list += (list.empty() ? "" : ", ") + folder.PathOf(name);
    throw TUserError("more than one " + what + ": " + list + "; keep one");
}

// OnlyOnePath; all of `found` count as used, as the refusal reports them.
std::string OnlyOne(TImportFolder& folder, const std::vector<std::string>& found, const std::string& what)
{
    for (const std::string& name : found) folder.Use(name);
    return OnlyOnePath(folder, found, what);
}

// The alpha pictures found for a texture. Textures are planned side by
// side, so their planning only reads the folder: whether it looked for the
// alpha picture is kept, and the names count as used afterwards.
struct TAlphaCandidates {
    std::vector<std::string> Names;
    bool Looked = false;

    std::string Choose(const TImportFolder& folder)
    {
        Looked = true;
        return OnlyOnePath(folder, Names, "alpha picture");
    }
};

// Reads the picture at `path` once its header says it has the texture's
// size; a refusal names both sizes.
TPicture LoadSized(const std::string& path, const TTextureInfo& texture, int index)
{
    const TPictureSize size = PictureSize(path);
    const TPictureSize needed{texture.Width(), texture.Height()};
    if (size != needed)
        throw TUserError(path, "is " + std::to_string(size.Width) + "x" + std::to_string(size.Height) + ", but " +
                                   TextureLabel(index, texture) + " is " + std::to_string(needed.Width) + "x" +
                                   std::to_string(needed.Height));
    return LoadPicture(path, {needed, 0});
}

double Psnr(double squaredError, std::size_t samples)
{
    if (squaredError == 0 || samples == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squaredError);
}

void MeasureQuality(TImportItem& item, const TTextureInfo& texture, const TRgbaImage& decoded, const TRgbaImage& wanted)
{
    const bool dxt1 = TextureFormat(texture) == TTexFormat::DXT1;
    double colourError = 0, alphaError = 0;
    std::size_t colourSamples = 0;
    for (std::size_t i = 0; i < wanted.Pixels.size(); i += 4) {
        const double a = double(decoded.Pixels[i + 3]) - wanted.Pixels[i + 3];
        alphaError += a * a;
        if (dxt1 && decoded.Pixels[i + 3] == 0) continue;  // DXT1 stores no colour for these
        for (int c = 0; c < 3; ++c) {
            const double d = double(decoded.Pixels[i + c]) - wanted.Pixels[i + c];
            colourError += d * d;
        }
        colourSamples += 3;
    }
    item.ColourPsnr = Psnr(colourError, colourSamples);
    item.AlphaPsnr = Psnr(alphaError, wanted.Pixels.size() / 4);
}

// The texture chunk of `texture` as stored in the file: its window starts
// 12 bytes before it.
std::vector<std::uint8_t> StoredChunk(const TDictionary& dict, const TTextureInfo& texture)
{
    const std::int64_t window = texture.DataOffset - (texture.PaletteBytes() ? kRawHeaderSize - 4 : kRawHeaderSize);
    const std::int64_t size = kChunkHeaderBytes + std::int64_t(std::uint32_t(texture.Int32At(THeaderOffset::TotalSize1)));
    return TFileReader(dict.FileName).BytesAt(window + kChunkHeaderBytes, std::size_t(size), "the texture chunk");
}

// A texture that takes the picture's size or another format: a whole new
// chunk. `alphaPath` is the alpha picture, empty when there is none.
void PlanRewrite(TImportItem& item, const TDictionary& dict, int index, const TReplaceTarget& target,
                 TPicture picture, const std::string& alphaPath, bool rebuildMips, const TImportRewrite& rewrite)
{
    const TTextureInfo& texture = *target.Texture;
    const std::string label = TextureLabel(index, texture);
    const TFormatRow& row = RewriteFormat(texture, rewrite.Format, dict.FileName, label);
    TRgbaImage wanted =
        RewritePicture(std::move(picture), item.Picture, alphaPath, target.Shown ? &target.Current : nullptr);
    item.AlphaPicture = alphaPath;
    item.AlphaIgnored = KeepOpaque(texture, rewrite.Format, wanted);
    const std::vector<std::uint8_t> stored = StoredChunk(dict, texture);
    item.Chunk = BuildTextureChunk(TextureIdentityOf(stored), wanted, row, rebuildMips || texture.MipCount() > 1,
                                   label, item.Warnings);
    const TTextureInfo header = ReadTextureChunk(item.Chunk, dict.FileName, label);
    TRgbaImage decoded;
    DecodeTexture(header, std::vector<std::uint8_t>(item.Chunk.begin() + header.DataOffset,
                                                    item.Chunk.begin() + header.DataOffset + header.DataSize()),
                  dict.FileName, decoded);
    MeasureQuality(item, header, decoded, wanted);
    item.Outcome = TImportOutcome::Replaced;
}

// Reads, checks and encodes the picture of texture `index`; the item says
// what became of it. `alpha` holds the alpha pictures found for it.
// Refusals throw TPelmoraError.
void PlanTexture(TImportItem& item, const TDictionary& dict, int index, const TImportFolder& folder,
                 TAlphaCandidates& alpha, bool rebuildMips, const TImportRewrite& rewrite)
{
    const TReplaceTarget target = ReadReplaceTarget(dict, index);
    // A texture that cannot be shown cannot be found unchanged either; in
    // another format it needs only its name and extensions.
    if (!target.Shown && !target.Refusal.empty() && !rewrite.Format) throw TUserError(target.Refusal);
    const TTextureInfo& texture = *target.Texture;
    const bool sameSize = PictureSize(item.Picture) == TPictureSize{texture.Width(), texture.Height()};
    if (rewrite.Format || (rewrite.Resize && !sameSize)) {
        TPicture picture = LoadPicture(item.Picture, kRewritePictureBounds);
        const std::string alphaPath = picture.HasAlpha ? "" : alpha.Choose(folder);
        return PlanRewrite(item, dict, index, target, std::move(picture), alphaPath, rebuildMips, rewrite);
    }
    const TPicture picture = LoadSized(item.Picture, texture, index);
    TRgbaImage wanted = picture.Image;
    bool pictureAlpha = picture.HasAlpha;
    if (!pictureAlpha) {
        if (const std::string alphaPath = alpha.Choose(folder); !alphaPath.empty()) {
            BrightnessToAlpha(LoadSized(alphaPath, texture, index).Image, wanted);
            item.AlphaPicture = alphaPath;
            pictureAlpha = true;
        }
    }
    item.AlphaIgnored = SettleAlpha(target, pictureAlpha, wanted);
    if (ShowsAlready(target, wanted)) {
        item.Outcome = TImportOutcome::Unchanged;
        return;
    }
    if (!target.Refusal.empty()) throw TUserError(target.Refusal);
    TEncodedTexture encoded = EncodeTexture(*target.Codec, texture, wanted, rebuildMips);
    TRgbaImage decoded;
    DecodeTexture(texture, encoded.Ranges.front().Bytes, dict.FileName, decoded);
    MeasureQuality(item, texture, decoded, wanted);
    item.Levels = encoded.Levels;
    item.Ranges = std::move(encoded.Ranges);
    item.Outcome = TImportOutcome::Replaced;
}

// Why an alpha picture found for `item` was not read.
std::string AlphaNotRead(const TImportItem& item)
{
    const std::string texture = "texture " + std::to_string(item.Index) + " '" + Latin1ToUtf8(item.Name) + "'";
    if (!item.Reason.empty()) return "alpha picture of " + texture + ", whose picture was refused";
    if (item.Picture.empty()) return "alpha picture of " + texture + ", which has no picture";
    return "alpha picture of " + texture + ", whose picture " + item.Picture + " has an alpha channel of its own";
}

// Runs plan(i) for each i below `count` on the pool's threads and the
// calling thread, and finish(i) on the calling thread in ascending order,
// each as soon as plan(i) and the finish before it are done: what must stay
// in order (the folder's bookkeeping, the plan, progress) stays on one
// thread. `plan` must not throw.
void PlanInOrder(std::size_t count, TBuildPool* pool, const std::function<void(std::size_t)>& plan,
                 const std::function<void(std::size_t)>& finish)
{
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable planned;
    std::vector<bool> done(count, false);
    const auto planOne = [&]() {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return false;
        plan(i);
        {
            const std::lock_guard lock(mutex);
            done[i] = true;
        }
        planned.notify_all();
        return true;
    };
    const bool shared = pool && pool->Size() > 0 && count > 1;
    if (shared) pool->Begin([&] { while (planOne()) {} });
    try {
        for (std::size_t finished = 0; finished < count;) {
            const bool took = planOne();
            std::unique_lock lock(mutex);
            if (!took) planned.wait(lock, [&] { return bool(done[finished]); });
            while (finished < count && done[finished]) {
                lock.unlock();
                finish(finished++);
                lock.lock();
            }
        }
    } catch (...) {
        next = count;  // the pool's threads take nothing more
        if (shared) pool->End();
        throw;
    }
    if (shared) pool->End();
}

void PlanDictionary(TImportPlan& plan, const TDictionary& dict, const std::string& entry, int entryPosition,
                    TImportFolder& folder, bool rebuildMips, const TImportRewrite& rewrite, const TPlanStep& planned,
                    TBuildPool* pool)
{
    const TDictionaryNames names = PictureNames(dict);
    const std::size_t count = dict.Textures.size();
    std::vector<TImportItem> items(count);
    std::vector<TAlphaCandidates> alphas(count);
    // Each texture's picture is found first, one after the other, as the
    // folder's bookkeeping wants.
    for (std::size_t i = 0; i < count; ++i) {
        TImportItem& item = items[i];
        item.Entry = entry;
        item.EntryPosition = entryPosition;
        item.Index = int(i);
        item.Name = TextureName(dict.Textures[i]);
        const TPictureNames& own = names.Textures[i];
        std::vector<std::string>& alphaNames = alphas[i].Names;
        alphaNames = Owned(FilesNamed(folder, own.Alpha), own.Alpha, names.Alpha, WholeName);
        try {
            const std::vector<std::string> pictures =
                Owned(folder.Pictures(own.ColourStems), own.ColourStems, names.Stems, Stem);
            // An alpha name that is the texture's own name names its colour BMP.
            std::erase_if(alphaNames, [&](const std::string& name) {
                return std::find(pictures.begin(), pictures.end(), name) != pictures.end();
            });
            item.Picture = OnlyOne(folder, pictures, "picture");
        } catch (const TPelmoraError& e) {
            item.Outcome = TImportOutcome::Refused;
            item.Reason = e.what();
        }
    }
    // Then the textures are planned side by side, and taken in order. The
    // planning reads only the folder's path; its bookkeeping changes when
    // a texture is taken, on this thread.
    std::vector<std::exception_ptr> faults(count);
    const auto planTexture = [&](std::size_t i) {
        TImportItem& item = items[i];
        if (item.Picture.empty() || !item.Reason.empty()) return;
        try {
            PlanTexture(item, dict, int(i), folder, alphas[i], rebuildMips, rewrite);
        } catch (const TPelmoraError& e) {
            item.Outcome = TImportOutcome::Refused;
            item.Reason = e.what();
        } catch (...) {
            faults[i] = std::current_exception();
        }
    };
    const auto takeTexture = [&](std::size_t i) {
        if (faults[i]) std::rethrow_exception(faults[i]);
        TImportItem& item = items[i];
        if (alphas[i].Looked)
            for (const std::string& alpha : alphas[i].Names) folder.Use(alpha);
        for (const std::string& alpha : alphas[i].Names) folder.Explain(alpha, AlphaNotRead(item));
        if (item.Picture.empty() && item.Reason.empty())
            ++plan.WithoutPicture;
        else
            plan.Items.push_back(std::move(item));
        if (planned) planned();
    };
    PlanInOrder(count, pool, planTexture, takeTexture);
    folder.CollectUnused(plan.Unused, "a folder: the pictures of a dictionary are read from its folder itself",
                         "no texture of this name" +
                             (entry.empty() ? std::string() : " in entry '" + Latin1ToUtf8(entry) + "'"),
                         "not a picture: its extension is none of the picture formats import reads");
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The folder of an archive entry among `top`'s: one of `own`, the name a
// mass export gives it, else its numbered form, each ignoring case (see
// Owned). Empty when there is none; throws TUserError when more than one
// folder has that name.
std::string EntryFolder(TImportFolder& top, const std::vector<std::string>& own, const std::set<std::string>& claimed,
                        const std::string& entry)
{
    std::vector<std::string> found;
    for (const std::string& name : own)
        if (found.empty()) found = Owned(top.Folders(name), own, claimed, WholeName);
    if (found.size() <= 1) return found.empty() ? std::string() : found.front();
    std::string list;
    for (const std::string& name : found) {
        top.Explain(name, "one of more than one folder for entry '" + Latin1ToUtf8(entry) + "'");
        list += (list.empty() ? "" : ", ") + top.PathOf(name) + "/";
    }
    throw TUserError(top.Path(), "more than one folder for entry '" + Latin1ToUtf8(entry) + "': " + list +
                                     "; keep one (nothing was imported into this entry)");
}

// Per dictionary item of an archive, the names of its folder as UTF-8: the
// one a mass export gives it, then the numbered form.
std::vector<std::vector<std::string>> EntryFolderNames(const TDocument& doc, const std::string& from)
{
    TExportNames folderNames;
    std::vector<std::vector<std::string>> all;
    for (const TDictItem& item : doc.DictItems) {
        const std::string own = EntryFolderName(doc.Archive.Entries[std::size_t(item.EntryIndex)].Name());
        const std::string given = folderNames.FolderName(from, own, item.EntryIndex);
        const std::string numbered = own + "~" + std::to_string(item.EntryIndex);
        all.push_back({Latin1ToUtf8(given)});
        if (numbered != given) all.back().push_back(Latin1ToUtf8(numbered));
    }
    return all;
}

// Every dictionary entry of the archive, each from the folder a mass
// export gives it. An entry that cannot be read, or whose folder is
// ambiguous, is a fault: nothing is imported into it, and the others go on.
void PlanArchive(TImportPlan& plan, TDocument& doc, const std::string& from, bool rebuildMips,
                 const TImportRewrite& rewrite, const TPlanStep& planned, TBuildPool& pool)
{
    TImportFolder top(from);
    const std::vector<std::vector<std::string>> folderNames = EntryFolderNames(doc, from);
    std::set<std::string> claimed;
    for (const std::vector<std::string>& names : folderNames) claimed.insert(names.begin(), names.end());
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const std::string entry = doc.Archive.Entries[std::size_t(doc.DictItems[item].EntryIndex)].Name();
        std::string folderName;
        try {
            folderName = EntryFolder(top, folderNames[item], claimed, entry);
        } catch (const TUserError& e) {
            plan.Faults.push_back(e.what());
            continue;
        }
        try {
            OpenDictItem(doc, int(item));
        } catch (const TPelmoraError& e) {
            plan.Faults.push_back(std::string(e.what()) + " (in entry '" + Latin1ToUtf8(entry) +
                                  "': nothing was imported into it)");
            top.Explain(folderName, "its entry '" + Latin1ToUtf8(entry) + "' could not be read");
            continue;
        }
        top.Use(folderName);
        TImportFolder folder(folderName.empty() ? std::string() : top.PathOf(folderName));
        PlanDictionary(plan, doc.Dict, entry, doc.DictItems[item].EntryIndex, folder, rebuildMips, rewrite, planned,
                       &pool);
    }
    const std::string outside = "not in an entry's folder: an archive's pictures are read from DIR/ENTRY/";
    top.CollectUnused(plan.Unused, "no dictionary entry of this name", outside, outside);
}

} // namespace

TImportPlan PlanImport(TDocument& doc, int item, const std::string& from, bool rebuildMips,
                       const TImportRewrite& rewrite, const TPlanStep& planned)
{
    if (!IsFolder(from)) throw TPelmoraError(from, "no such folder");
    TImportPlan plan;
    plan.Target = doc.Dict.FileName;
    // Kept for the whole plan: an archive plans thousands of dictionaries.
    TBuildPool pool;
    if (doc.Dict.IsArchive && item < 0) {
        PlanArchive(plan, doc, from, rebuildMips, rewrite, planned, pool);
        return plan;
    }
    std::string entry;
    int entryPosition = -1;
    if (doc.Dict.IsArchive) {
        OpenDictItem(doc, item);
        entryPosition = doc.DictItems[std::size_t(item)].EntryIndex;
        entry = doc.Archive.Entries[std::size_t(entryPosition)].Name();
    }
    TImportFolder folder(from);
    PlanDictionary(plan, doc.Dict, entry, entryPosition, folder, rebuildMips, rewrite, planned, &pool);
    return plan;
}

namespace {

// The dictionary at `target` with the new chunks the plan has for it, and
// the ranges of its other replaced textures written into their chunks.
std::vector<std::uint8_t> RewrittenDictionary(TRewriteTarget& target, const TImportPlan& plan)
{
    for (const TImportItem& item : plan.Items) {
        if (item.Outcome != TImportOutcome::Replaced || item.EntryPosition != target.EntryPosition) continue;
        if (!item.Chunk.empty()) {
            target.Model.ReplaceTexture(item.Index, item.Chunk);
            continue;
        }
        // Ranges are file positions; the full-size level's is the data's.
        const std::span<const std::uint8_t> stored = target.Model.TextureChunk(item.Index);
        std::vector<std::uint8_t> chunk(stored.begin(), stored.end());
        const std::int64_t chunkStart = item.Ranges.front().Offset - target.Model.TextureHeader(item.Index).DataOffset;
        for (const TWriteRange& range : item.Ranges)
            std::copy(range.Bytes.begin(), range.Bytes.end(), chunk.begin() + (range.Offset - chunkStart));
        target.Model.ReplaceTexture(item.Index, std::move(chunk));
    }
    return target.Model.Write();
}

} // namespace

void ApplyImport(const TImportPlan& plan, const std::string& journalPath, const TWriteLock& lock,
                 const std::function<void(const char* step)>& step)
{
    // Dictionaries with a new chunk are rewritten whole; the others get
    // their ranges. Archive entries are told apart by position, as two may
    // have one name.
    std::vector<int> rewritten;
    const auto isRewritten = [&rewritten](const TImportItem& item) {
        return std::find(rewritten.begin(), rewritten.end(), item.EntryPosition) != rewritten.end();
    };
    for (const TImportItem& item : plan.Items)
        if (item.Outcome == TImportOutcome::Replaced && !item.Chunk.empty() && !isRewritten(item))
            rewritten.push_back(item.EntryPosition);
    std::vector<TWriteRange> ranges;
    for (const TImportItem& item : plan.Items)
        if (item.Outcome == TImportOutcome::Replaced && !isRewritten(item))
            ranges.insert(ranges.end(), item.Ranges.begin(), item.Ranges.end());
    if (ranges.empty() && rewritten.empty()) return;

    std::vector<TFileWrite> writes;
    std::vector<std::string> notes;
    if (!rewritten.empty() && rewritten.front() < 0) {
        TRewriteTarget target = OpenRewriteTarget(plan.Target, -1);
        RewrittenDictionary(target, plan);
        writes = PlanTargetWrite(target, notes);
    } else if (!rewritten.empty()) {
        std::vector<TEntryWrite> entries;
        TRewriteTarget target;
        for (const int position : rewritten) {
            target = OpenRewriteTarget(plan.Target, position);
            entries.push_back({position, RewrittenDictionary(target, plan)});
        }
        writes = PlanArchiveWrites(target.Archive, target.FileSize, std::move(entries), notes);
    }
    if (!ranges.empty()) {
        if (writes.empty()) writes.push_back({});
        writes.front().Path = plan.Target;
        writes.front().Ranges.insert(writes.front().Ranges.end(), std::make_move_iterator(ranges.begin()),
                                     std::make_move_iterator(ranges.end()));
    }
    TWriteOptions options;
    options.JournalPath = journalPath;
    options.Step = step;
    WriteFiles(lock, writes, options);
}

int WriteParts(const TImportPlan& plan)
{
    constexpr auto kPart = std::int64_t(kStreamChunk);
    int parts = 0;
    for (const TImportItem& item : plan.Items) {
        if (item.Outcome != TImportOutcome::Replaced) continue;
        for (const TWriteRange& range : item.Ranges)
            if (!range.Bytes.empty())
                parts += int((range.Offset + std::int64_t(range.Bytes.size()) - 1) / kPart - range.Offset / kPart + 1);
    }
    return parts;
}

} // namespace pelmora
