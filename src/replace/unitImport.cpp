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
#include "replace/unitStaging.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <span>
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
                                   label, item.Warnings, rewrite.Dither);
    const TTextureInfo header = ParseTextureChunk(item.Chunk, dict.FileName, label);
    item.After = ShapeOf(header);
    TRgbaImage decoded;
    DecodeTexture(header, std::vector<std::uint8_t>(item.Chunk.begin() + header.DataOffset,
                                                    item.Chunk.begin() + header.DataOffset + header.DataSize()),
                  dict.FileName, decoded);
    MeasureQuality(item, header, decoded, wanted);
    item.Rewritten = true;
    item.Outcome = TImportOutcome::Replaced;
}

// Reads, checks and encodes the picture of texture `index` of a dictionary
// that takes `formats`; the item says what became of it. `alpha` holds the
// alpha pictures found for it. Refusals throw TPelmoraError.
void PlanTexture(TImportItem& item, const TDictionary& dict, int index, TFormatSet formats,
                 const TImportFolder& folder, TAlphaCandidates& alpha, bool rebuildMips, const TImportRewrite& rewrite)
{
    const TReplaceTarget target = ReadReplaceTarget(dict, index, formats);
    const bool otherFormat = rewrite.Format && rewrite.Format->Format != TextureFormat(*target.Texture);
    // A texture that cannot be shown cannot be found unchanged either; in
    // another format it needs only its name and extensions.
    if (!target.Shown && !target.Refusal.empty() && !otherFormat) throw TUserError(target.Refusal);
    const TTextureInfo& texture = *target.Texture;
    const bool sameSize = PictureSize(item.Picture) == TPictureSize{texture.Width(), texture.Height()};
    if (otherFormat || ((rewrite.Resize || rewrite.Format) && !sameSize)) {
        TPicture picture = LoadPicture(item.Picture, kRewritePictureBounds);
        const std::string alphaPath = picture.HasAlpha ? "" : alpha.Choose(folder);
        return PlanRewrite(item, dict, index, target, std::move(picture), alphaPath, rebuildMips, rewrite);
    }
    item.OtherSize = !sameSize;
    TPicture picture = LoadSized(item.Picture, texture, index);
    TRgbaImage wanted = std::move(picture.Image);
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
    TEncodedTexture encoded = EncodeTexture(*target.Codec, texture, wanted, rebuildMips, rewrite.Dither);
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

// One dictionary's textures on their way through the plan: their pictures
// found, then planned side by side, then taken in order.
struct TDictionaryJob {
    // Its own copy: the dictionaries ahead are read before this one is
    // taken.
    TDictionary Dict;
    std::string Entry;
    int EntryPosition = -1;
    TImportFolder Folder;
    std::vector<TImportItem> Items;
    std::vector<TAlphaCandidates> Alphas;
    // What planning a texture threw other than a refusal, thrown when it
    // is taken.
    std::vector<std::exception_ptr> Faults;

    TDictionaryJob(TDictionary dict, std::string entry, int entryPosition, const std::string& folder)
        : Dict(std::move(dict)), Entry(std::move(entry)), EntryPosition(entryPosition), Folder(folder),
          Items(Dict.Textures.size()), Alphas(Dict.Textures.size()), Faults(Dict.Textures.size())
    {
    }
};
using TNextJob = std::function<std::unique_ptr<TDictionaryJob>()>;

// Each texture's picture, found one after the other, as the folder's
// bookkeeping wants.
void FindPictures(TDictionaryJob& job)
{
    const TDictionaryNames names = PictureNames(job.Dict);
    for (std::size_t i = 0; i < job.Items.size(); ++i) {
        TImportItem& item = job.Items[i];
        item.Entry = job.Entry;
        item.EntryPosition = job.EntryPosition;
        item.Index = int(i);
        item.Name = TextureName(job.Dict.Textures[i]);
        item.Before = item.After = ShapeOf(job.Dict.Textures[i]);
        const TPictureNames& own = names.Textures[i];
        std::vector<std::string>& alphaNames = job.Alphas[i].Names;
        alphaNames = Owned(FilesNamed(job.Folder, own.Alpha), own.Alpha, names.Alpha, WholeName);
        try {
            const std::vector<std::string> pictures =
                Owned(job.Folder.Pictures(own.ColourStems), own.ColourStems, names.Stems, Stem);
            // An alpha name that is the texture's own name names its colour BMP.
            std::erase_if(alphaNames, [&](const std::string& name) {
                return std::find(pictures.begin(), pictures.end(), name) != pictures.end();
            });
            item.Picture = OnlyOne(job.Folder, pictures, "picture");
        } catch (const TPelmoraError& e) {
            item.Outcome = TImportOutcome::Refused;
            item.Reason = e.what();
        }
    }
}

// Whether `item` takes its colour, or may take its alpha, from the
// folder's file `name`.
bool UsesPicture(const TImportItem& item, const TAlphaCandidates& alpha, const std::string& name)
{
    return FileNamePart(item.Picture) == name ||
           std::find(alpha.Names.begin(), alpha.Names.end(), name) != alpha.Names.end();
}

// Plans texture `i` of `job` on any thread. The planning reads only the
// folder's path; its bookkeeping changes when the texture is taken.
void PlanJobTexture(TDictionaryJob& job, std::size_t i, TFormatSet formats, bool rebuildMips,
                    const TImportRewrite& rewrite) noexcept
{
    TImportItem& item = job.Items[i];
    if (item.Picture.empty() || !item.Reason.empty()) return;
    if (!rewrite.OnlyPicture.empty() && !UsesPicture(item, job.Alphas[i], rewrite.OnlyPicture)) {
        item.Picture.clear();
        return;
    }
    try {
        PlanTexture(item, job.Dict, int(i), formats, job.Folder, job.Alphas[i], rebuildMips, rewrite);
    } catch (const TPelmoraError& e) {
        item.Outcome = TImportOutcome::Refused;
        item.Reason = e.what();
    } catch (...) {
        job.Faults[i] = std::current_exception();
    }
}

// Puts planned texture `i` of `job` into the plan, on the calling thread.
void TakeJobTexture(TImportPlan& plan, TDictionaryJob& job, std::size_t i, const TPlanStep& planned)
{
    if (job.Faults[i]) std::rethrow_exception(job.Faults[i]);
    TImportItem& item = job.Items[i];
    TAlphaCandidates& alpha = job.Alphas[i];
    if (alpha.Looked)
        for (const std::string& name : alpha.Names) job.Folder.Use(name);
    for (const std::string& name : alpha.Names) job.Folder.Explain(name, AlphaNotRead(item));
    if (item.Picture.empty() && item.Reason.empty())
        ++plan.WithoutPicture;
    else
        plan.Items.push_back(std::move(item));
    if (planned) planned();
}

// Once every texture of `job` is in the plan: what its folder held that
// no texture used. This is where a dictionary is whole, in file order.
void FinishJob(TImportPlan& plan, const TDictionaryJob& job)
{
    job.Folder.CollectUnused(plan.Unused, "a folder: the pictures of a dictionary are read from its folder itself",
                             "no texture of this name" +
                                 (job.Entry.empty() ? std::string() : " in entry '" + Latin1ToUtf8(job.Entry) + "'"),
                             "not a picture: its extension is none of the picture formats import reads");
}

// Plans the textures of the dictionaries `next` gives (nullptr when there
// are no more) on the pool's threads (on the calling thread without one),
// and takes them in order on the calling thread: take(job, i) for each
// texture as soon as it is planned and the one before is taken, then
// finish(job) once all of a dictionary's are. `next`, `take` and `finish`
// run on the calling thread only, so what must stay in order (the folders'
// bookkeeping, the plan, progress) does, and that thread plans nothing
// while there is a pool: it is free to read the next dictionary while the
// pool still has textures queued, so no thread idles between
// dictionaries. Dictionaries are read ahead while fewer textures wait than
// twice the threads, and while fewer than kJobsAhead a thread are in
// flight: what is held (the pictures being planned, the encoded textures
// not yet taken) is set by the dictionaries in flight, not by the
// archive. `plan` must not throw.
class TPlanPipeline {
public:
    TPlanPipeline(TBuildPool* pool, std::function<void(TDictionaryJob&, std::size_t)> plan)
        : pool_(pool && pool->Size() > 0 ? pool : nullptr), plan_(std::move(plan)),
          threads_(pool_ ? pool_->Size() : 1)
    {
    }

    void Run(const TNextJob& next, const std::function<void(TDictionaryJob&, std::size_t)>& take,
             const std::function<void(TDictionaryJob&)>& finish)
    {
        if (pool_) pool_->Begin([this] { Serve(); });
        try {
            std::unique_lock lock(mutex_);
            for (bool more = true;;) {
                while (more && CanAdmit()) more = Admit(lock, next);
                TakeReady(lock, take, finish);
                if (jobs_.empty()) {
                    if (!more) break;
                    continue;
                }
                // Without a pool every texture admitted is planned here,
                // so the front one is ready once none waits.
                if (!pool_)
                    PlanOne(lock);
                else
                    changed_.wait(lock, [&] { return FrontReady() || (more && CanAdmit()); });
            }
        } catch (...) {
            Close(true);
            throw;
        }
        Close(false);
    }

private:
    // Dictionaries in flight a thread.
    static constexpr std::size_t kJobsAhead = 2;

    struct TInFlight {
        std::unique_ptr<TDictionaryJob> Job;
        std::vector<bool> Planned;  // under mutex_
        std::size_t Taken = 0;
    };
    // A deque's elements stay where they are as it grows at its back.
    struct TTask {
        TInFlight* Flight;
        std::size_t Index;
    };

    // Asks `next` for a dictionary, unlocked, and queues its textures.
    // False when there are no more.
    bool Admit(std::unique_lock<std::mutex>& lock, const TNextJob& next)
    {
        lock.unlock();
        std::unique_ptr<TDictionaryJob> job = next();
        lock.lock();
        if (!job) {
            closing_ = true;
            changed_.notify_all();
            return false;
        }
        const std::size_t count = job->Items.size();
        TInFlight& flight = jobs_.emplace_back(TInFlight{std::move(job), std::vector<bool>(count, false)});
        for (std::size_t i = 0; i < count; ++i) waiting_.push_back({&flight, i});
        changed_.notify_all();
        return true;
    }

    // Takes the front dictionary's planned textures in order, and finishes
    // each dictionary whose textures are all taken.
    void TakeReady(std::unique_lock<std::mutex>& lock, const std::function<void(TDictionaryJob&, std::size_t)>& take,
                   const std::function<void(TDictionaryJob&)>& finish)
    {
        while (!jobs_.empty()) {
            TInFlight& front = jobs_.front();
            while (front.Taken < front.Planned.size() && front.Planned[front.Taken]) {
                lock.unlock();
                take(*front.Job, front.Taken++);
                lock.lock();
            }
            if (front.Taken < front.Planned.size()) return;
            lock.unlock();
            finish(*front.Job);
            lock.lock();
            jobs_.pop_front();
        }
    }

    bool CanAdmit() const { return waiting_.size() < 2 * threads_ && jobs_.size() < kJobsAhead * threads_; }

    bool FrontReady() const
    {
        const TInFlight& front = jobs_.front();
        return front.Planned[front.Taken];
    }

    void PlanOne(std::unique_lock<std::mutex>& lock)
    {
        const TTask task = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        plan_(*task.Flight->Job, task.Index);
        lock.lock();
        task.Flight->Planned[task.Index] = true;
        changed_.notify_all();
    }

    // The pool's threads: textures as they are queued, until there are no
    // more to come.
    void Serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
            if (waiting_.empty()) return;
            PlanOne(lock);
        }
    }

    // Lets the pool's threads go, after the textures they are planning;
    // `dropWaiting` leaves the queued ones unplanned.
    void Close(bool dropWaiting)
    {
        {
            const std::lock_guard lock(mutex_);
            if (dropWaiting) waiting_.clear();
            closing_ = true;
        }
        changed_.notify_all();
        if (pool_) pool_->End();
    }

    TBuildPool* pool_;
    const std::function<void(TDictionaryJob&, std::size_t)> plan_;
    const std::size_t threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TTask> waiting_;    // queued, not yet being planned, in order
    std::deque<TInFlight> jobs_;   // admitted, not yet finished, in order
    bool closing_ = false;         // no more dictionaries will be admitted
};

// Gives back the memory of `bytes`.
template <typename T>
void Release(std::vector<T>& bytes)
{
    std::vector<T>().swap(bytes);
}

// A planned dictionary whose items from `firstItem` on include a Rewritten
// one is rewritten whole now, while it is the one in hand: the new chunks
// and the other replaced textures' ranges (file positions; the full-size
// level's is the data's) go into its chunks, and its items keep no bytes.
void RewriteWithNewChunks(TImportPlan& plan, std::size_t firstItem)
{
    const auto items = std::span(plan.Items).subspan(firstItem);
    if (std::none_of(items.begin(), items.end(), [](const TImportItem& item) { return item.Rewritten; })) return;
    TRewriteTarget target = OpenRewriteTarget(plan.Target, items.front().EntryPosition);
    for (TImportItem& item : items) {
        if (item.Outcome != TImportOutcome::Replaced) continue;
        if (item.Rewritten) {
            target.Model.ReplaceTexture(item.Index, std::move(item.Chunk));
        } else {
            const std::span<const std::uint8_t> stored = target.Model.TextureChunk(item.Index);
            std::vector<std::uint8_t> chunk(stored.begin(), stored.end());
            const std::int64_t chunkStart = item.Ranges.front().Offset - target.Model.TextureHeader(item.Index).DataOffset;
            for (const TWriteRange& range : item.Ranges)
                std::copy(range.Bytes.begin(), range.Bytes.end(), chunk.begin() + (range.Offset - chunkStart));
            target.Model.ReplaceTexture(item.Index, std::move(chunk));
        }
        Release(item.Chunk);
        Release(item.Ranges);
    }
    TEntryWrite& rewritten = plan.Rewritten.emplace_back();
    rewritten.Position = target.EntryPosition;
    rewritten.Dictionary = target.Model.Write();
    if (target.EntryPosition >= 0) return;
    rewritten.Dictionary.insert(rewritten.Dictionary.end(), target.Trailing.begin(), target.Trailing.end());
    plan.RewrittenFrom = target.ReadFrom;
}

// What PlanImport was asked to do, beside the folder.
struct TPlanRequest {
    TFormatSet Formats;
    bool RebuildMips = false;
    const TImportRewrite& Rewrite;
    const TPlanStep& Planned;
    const TDictionaryPlanned& DictionaryPlanned;
};

// The textures of every dictionary `next` gives, into the plan, in order.
void PlanDictionaries(TImportPlan& plan, const TNextJob& next, const TPlanRequest& request, TBuildPool& pool)
{
    TPlanPipeline pipeline(&pool, [&](TDictionaryJob& job, std::size_t i) {
        PlanJobTexture(job, i, request.Formats, request.RebuildMips, request.Rewrite);
    });
    std::size_t firstItem = plan.Items.size();  // the dictionary's being taken
    pipeline.Run(next, [&](TDictionaryJob& job, std::size_t i) { TakeJobTexture(plan, job, i, request.Planned); },
                 [&](TDictionaryJob& job) {
                     FinishJob(plan, job);
                     RewriteWithNewChunks(plan, firstItem);
                     if (request.DictionaryPlanned) request.DictionaryPlanned(plan, firstItem);
                     firstItem = plan.Items.size();
                 });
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

// The dictionary just read into `doc.Dict`, as a job whose pictures are
// found in `folder`.
std::unique_ptr<TDictionaryJob> DictionaryJob(const TDocument& doc, const std::string& entry, int entryPosition,
                                              const std::string& folder)
{
    auto job = std::make_unique<TDictionaryJob>(doc.Dict, entry, entryPosition, folder);
    FindPictures(*job);
    return job;
}

// Dictionary item `item` of the archive as a job, with its folder among
// `top`'s; nullptr, with the fault in the plan, when its folder is
// ambiguous or it cannot be read.
std::unique_ptr<TDictionaryJob> EntryJob(TImportPlan& plan, TDocument& doc, std::size_t item, TImportFolder& top,
                                         const std::vector<std::string>& folderNames,
                                         const std::set<std::string>& claimed)
{
    const int position = doc.DictItems[item].EntryIndex;
    const std::string entry = doc.Archive.Entries[std::size_t(position)].Name();
    std::string folderName;
    try {
        folderName = EntryFolder(top, folderNames, claimed, entry);
    } catch (const TUserError& e) {
        plan.Faults.push_back(e.what());
        return nullptr;
    }
    try {
        OpenDictItem(doc, int(item));
    } catch (const TPelmoraError& e) {
        plan.Faults.push_back(std::string(e.what()) + " (in entry '" + Latin1ToUtf8(entry) +
                              "': nothing was imported into it)");
        top.Explain(folderName, "its entry '" + Latin1ToUtf8(entry) + "' could not be read");
        return nullptr;
    }
    top.Use(folderName);
    return DictionaryJob(doc, entry, position, folderName.empty() ? std::string() : top.PathOf(folderName));
}

// Every dictionary entry of the archive, each from the folder a mass
// export gives it. An entry that cannot be read, or whose folder is
// ambiguous, is a fault: nothing is imported into it, and the others go on.
// Entries are read as the planning gets to them, a few ahead.
void PlanArchive(TImportPlan& plan, TDocument& doc, const std::string& from, const TPlanRequest& request,
                 TBuildPool& pool)
{
    TImportFolder top(from);
    const std::vector<std::vector<std::string>> folderNames = EntryFolderNames(doc, from);
    std::set<std::string> claimed;
    for (const std::vector<std::string>& names : folderNames) claimed.insert(names.begin(), names.end());
    std::size_t item = 0;
    const TNextJob next = [&]() -> std::unique_ptr<TDictionaryJob> {
        while (item < doc.DictItems.size()) {
            const std::size_t now = item++;
            if (auto job = EntryJob(plan, doc, now, top, folderNames[now], claimed)) return job;
        }
        return nullptr;
    };
    PlanDictionaries(plan, next, request, pool);
    const std::string outside = "not in an entry's folder: an archive's pictures are read from DIR/ENTRY/";
    top.CollectUnused(plan.Unused, "no dictionary entry of this name", outside, outside);
}

} // namespace

TTextureShape ShapeOf(const TTextureInfo& texture)
{
    return {texture.Width(), texture.Height(), TextureFormat(texture), int(texture.MipCount())};
}

TImportPlan PlanImport(TDocument& doc, int item, const std::string& from, TFormatSet formats, bool rebuildMips,
                       const TImportRewrite& rewrite, const TPlanStep& planned,
                       const TDictionaryPlanned& dictionaryPlanned)
{
    if (!IsFolder(from)) throw TPelmoraError(from, "no such folder");
    const TPlanRequest request{formats, rebuildMips, rewrite, planned, dictionaryPlanned};
    TImportPlan plan;
    plan.Target = doc.Dict.FileName;
    // Kept for the whole plan: an archive plans thousands of dictionaries.
    TBuildPool pool;
    if (doc.Dict.IsArchive && item < 0) {
        PlanArchive(plan, doc, from, request, pool);
        return plan;
    }
    std::string entry;
    int entryPosition = -1;
    if (doc.Dict.IsArchive) {
        OpenDictItem(doc, item);
        entryPosition = doc.DictItems[std::size_t(item)].EntryIndex;
        entry = doc.Archive.Entries[std::size_t(entryPosition)].Name();
    }
    std::unique_ptr<TDictionaryJob> job = DictionaryJob(doc, entry, entryPosition, from);
    PlanDictionaries(plan, [&job] { return std::move(job); }, request, pool);
    return plan;
}

namespace {

// The bytes of `entry` into `out`.
void WriteEntryBytes(const TEntryWrite& entry, TNewFile& out)
{
    if (entry.Dictionary.empty())
        WriteStagedBytes(entry.Staged, out);
    else
        out.Write(entry.Dictionary.data(), entry.Dictionary.size());
}

// The rewritten dictionary file of `plan` as a whole new file.
TFileWrite WholeDictionaryWrite(const TImportPlan& plan)
{
    TFileWrite write;
    write.Path = plan.Target;
    const TEntryWrite& entry = plan.Rewritten.front();
    write.WholeSize = entry.Size();
    write.WholeContent = [entry](TNewFile& out) { WriteEntryBytes(entry, out); };
    write.Expected = plan.RewrittenFrom;
    return write;
}

// Moves `bytes` out of memory, into `staging` (made beside `target` when
// it is null) or, without `keep`, nowhere but their size.
TStagedBytes Stage(std::vector<std::uint8_t>& bytes, std::shared_ptr<TStagingFile>& staging, const std::string& target,
                   bool keep)
{
    TStagedBytes staged;
    if (keep) {
        if (!staging) staging = TStagingFile::Beside(target);
        staged = staging->Append(bytes);
    } else {
        staged.Stored = staged.Size = std::int64_t(bytes.size());
    }
    Release(bytes);
    return staged;
}

} // namespace

TDictionaryPlanned StageNewBytes(bool sizesOnly)
{
    // Made at the first bytes, as a plan may have none.
    auto staging = std::make_shared<std::shared_ptr<TStagingFile>>();
    return [staging, keep = !sizesOnly](TImportPlan& plan, std::size_t firstItem) {
        for (std::size_t i = firstItem; i < plan.Items.size(); ++i)
            for (TWriteRange& range : plan.Items[i].Ranges)
                if (!range.Bytes.empty()) range.Staged = Stage(range.Bytes, *staging, plan.Target, keep);
        for (TEntryWrite& entry : plan.Rewritten)
            if (!entry.Dictionary.empty()) entry.Staged = Stage(entry.Dictionary, *staging, plan.Target, keep);
    };
}

TImportWrites PlanImportWrites(const TImportPlan& plan, bool withRanges)
{
    // Dictionaries with a new chunk are rewritten whole (their items hold
    // no ranges); the others get their ranges.
    std::vector<TWriteRange> ranges;
    for (const TImportItem& item : plan.Items)
        if (withRanges && item.Outcome == TImportOutcome::Replaced)
            ranges.insert(ranges.end(), item.Ranges.begin(), item.Ranges.end());
    TImportWrites planned;
    if (ranges.empty() && plan.Rewritten.empty()) return planned;

    std::vector<TFileWrite>& writes = planned.Writes;
    std::int64_t sizeBefore = 0;
    if (!plan.Rewritten.empty() && plan.Rewritten.front().Position < 0) {
        writes.push_back(WholeDictionaryWrite(plan));
    } else if (!plan.Rewritten.empty()) {
        TDocument archive;
        LoadDict(archive, plan.Target, /*openFirstEntry=*/false);
        sizeBefore = TFileReader(plan.Target).Size();
        writes = PlanArchiveWrites(archive.Archive, sizeBefore, plan.Rewritten, planned.Notes);
    }
    if (!ranges.empty()) {
        if (writes.empty()) writes.push_back({});
        writes.front().Path = plan.Target;
        writes.front().Ranges.insert(writes.front().Ranges.end(), std::make_move_iterator(ranges.begin()),
                                     std::make_move_iterator(ranges.end()));
    }
    for (const TFileWrite& write : writes) {
        if (write.Path == plan.Target && write.NewSize != kKeepSize && sizeBefore > 0)
            planned.Growth = write.NewSize - sizeBefore;
        planned.Parts += WriteParts(write.Ranges);
    }
    return planned;
}

void WriteImport(const TImportWrites& writes, const std::string& journalPath, const TWriteLock& lock,
                 const std::function<void(const char* step)>& step)
{
    TWriteOptions options;
    options.JournalPath = journalPath;
    options.Step = step;
    WriteFiles(lock, writes.Writes, options);
}

void ApplyImport(const TImportPlan& plan, const std::string& journalPath, const TWriteLock& lock,
                 const std::function<void(const char* step)>& step)
{
    WriteImport(PlanImportWrites(plan), journalPath, lock, step);
}

int WriteParts(const std::vector<TWriteRange>& ranges)
{
    constexpr auto kPart = std::int64_t(kStreamChunk);
    int parts = 0;
    for (const TWriteRange& range : ranges)
        if (range.Size() > 0) parts += int((range.Offset + range.Size() - 1) / kPart - range.Offset / kPart + 1);
    return parts;
}

} // namespace pelmora
