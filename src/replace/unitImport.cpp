#include "replace/unitImport.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitExport.h"
#include "replace/unitJournal.h"
#include "replace/unitPictures.h"
#include "replace/unitReplace.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelmora {
namespace {

// The picture kinds import reads, each as export names it.
constexpr TExportKind kColourKinds[] = {TExportKind::Png, TExportKind::Tga, TExportKind::Texture};
constexpr int kKindCount = int(std::size(kColourKinds));

// `name` with "~" + `number` before its extension: the name export gives
// a file or folder whose own name was taken earlier in the run.
std::string NumberedName(const std::string& name, int number)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos ? name.size() : dot;
    return name.substr(0, stemEnd) + "~" + std::to_string(number) + name.substr(stemEnd);
}

// The names a texture's pictures may have: per kind, the name a whole
// export gives, then the numbered form.
struct TPictureNames {
    std::vector<std::string> Colour;
    std::vector<std::string> Alpha;
};

void AddBothForms(std::vector<std::string>& names, const std::string& given, const std::string& own, int index)
{
    names.push_back(given);
    if (const std::string numbered = NumberedName(own, index); numbered != given) names.push_back(numbered);
}

std::vector<TPictureNames> PictureNames(const TDictionary& dict, const std::string& folder)
{
    TExportNames colourNames[kKindCount], alphaNames;
    std::vector<TPictureNames> all(dict.Textures.size());
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        const int index = int(i);
        for (int k = 0; k < kKindCount; ++k) {
            const std::string own = ExportFileName(dict.Textures[i], kColourKinds[k]);
            AddBothForms(all[i].Colour, colourNames[k].FileName(folder, own, index), own, index);
        }
        const std::string own = ExportFileName(dict.Textures[i], TExportKind::Alpha);
        AddBothForms(all[i].Alpha, alphaNames.FileName(folder, own, index), own, index);
    }
    return all;
}

// The files among `names` that exist in `folder`, as paths.
std::vector<std::string> ExistingFiles(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (const std::string path = folder + "/" + Latin1ToUtf8(name); FileExists(path)) found.push_back(path);
    return found;
}

// The one file of `found` (empty when there is none), or a refusal naming them all.
std::string OnlyOne(const std::vector<std::string>& found, const std::string& what)
{
    if (found.size() <= 1) return found.empty() ? std::string() : found.front();
    std::string list;
    for (const std::string& path : found) list += (list.empty() ? "" : ", ") + path;
    throw TUserError("more than one " + what + ": " + list + "; keep one");
}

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

// True when `current` shows exactly `wanted`: the same alpha everywhere and
// the same colour wherever anything is visible.
bool LooksTheSame(const TRgbaImage& current, const TRgbaImage& wanted)
{
    if (current.Pixels.size() != wanted.Pixels.size()) return false;
    for (std::size_t i = 0; i < current.Pixels.size(); i += 4) {
        if (current.Pixels[i + 3] != wanted.Pixels[i + 3]) return false;
        if (wanted.Pixels[i + 3] != 0 && std::memcmp(&current.Pixels[i], &wanted.Pixels[i], 3) != 0) return false;
    }
    return true;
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

// Reads, checks and encodes the picture of texture `index`; the item says
// what became of it. Refusals throw TPelmoraError.
void PlanTexture(TImportItem& item, const TDictionary& dict, int index, const TPictureNames& names,
                 const std::string& folder, bool rebuildMips)
{
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    CheckReplaceable(dict, index);
    const TPicture picture = LoadSized(item.Picture, texture, index);
    TRgbaImage wanted = picture.Image;
    if (!picture.HasAlpha) {
        if (const std::string alphaPath = OnlyOne(ExistingFiles(folder, names.Alpha), "alpha picture");
            !alphaPath.empty()) {
            const TRgbaImage alpha = LoadSized(alphaPath, texture, index).Image;
            BrightnessToAlpha(alpha, wanted);
            item.AlphaPicture = alphaPath;
        } else {
            ApplyCurrentAlpha(dict, index, wanted.Pixels.data());
        }
    }
    TRgbaImage current;
    GetTexture(dict, index, current);
    if (LooksTheSame(current, wanted)) {
        item.Outcome = TImportOutcome::Unchanged;
        return;
    }
    TEncodedTexture encoded = EncodeTexture(*FindLevelCodec(TextureFormat(texture)), texture, wanted, rebuildMips);
    TRgbaImage decoded;
    DecodeTexture(texture, encoded.Ranges.front().Bytes, dict.FileName, decoded);
    MeasureQuality(item, texture, decoded, wanted);
    item.Levels = encoded.Levels;
    item.Ranges = std::move(encoded.Ranges);
    item.Outcome = TImportOutcome::Replaced;
}

void PlanDictionary(TImportPlan& plan, const TDictionary& dict, const std::string& entry, const std::string& folder,
                    bool rebuildMips)
{
    const std::vector<TPictureNames> names = PictureNames(dict, folder);
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        TImportItem item;
        item.Entry = entry;
        item.Index = int(i);
        item.Name = TextureName(dict.Textures[i]);
        try {
            item.Picture = OnlyOne(ExistingFiles(folder, names[i].Colour), "picture");
            if (item.Picture.empty()) {
                ++plan.WithoutPicture;
                continue;
            }
            PlanTexture(item, dict, int(i), names[i], folder, rebuildMips);
        } catch (const TPelmoraError& e) {
            item.Outcome = TImportOutcome::Refused;
            item.Reason = e.what();
        }
        plan.Items.push_back(std::move(item));
    }
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Every dictionary entry of the archive, each from the folder a mass
// export gives it.
void PlanArchive(TImportPlan& plan, TDocument& doc, const std::string& from, bool rebuildMips)
{
    TExportNames folderNames;
    for (std::size_t item = 0; item < doc.DictItems.size(); ++item) {
        const int position = doc.DictItems[item].EntryIndex;
        const std::string entry = doc.Archive.Entries[std::size_t(position)].Name();
        const std::string own = EntryFolderName(entry);
        const std::string given = from + "/" + Latin1ToUtf8(folderNames.FolderName(from, own, position));
        const std::string numbered = from + "/" + Latin1ToUtf8(own + "~" + std::to_string(position));
        try {
            OpenDictItem(doc, int(item));
        } catch (const TPelmoraError& e) {
            plan.Faults.push_back(std::string(e.what()) + " (in entry '" + Latin1ToUtf8(entry) + "')");
            continue;
        }
        const std::string folder = IsFolder(given) || !IsFolder(numbered) ? given : numbered;
        PlanDictionary(plan, doc.Dict, entry, folder, rebuildMips);
    }
}

} // namespace

TImportPlan PlanImport(TDocument& doc, int item, const std::string& from, bool rebuildMips)
{
    if (!IsFolder(from)) throw TPelmoraError(from, "no such folder");
    TImportPlan plan;
    plan.Target = doc.Dict.FileName;
    if (!doc.Dict.IsArchive) {
        PlanDictionary(plan, doc.Dict, {}, from, rebuildMips);
    } else if (item < 0) {
        PlanArchive(plan, doc, from, rebuildMips);
    } else {
        OpenDictItem(doc, item);
        const std::string entry = doc.Archive.Entries[std::size_t(doc.DictItems[std::size_t(item)].EntryIndex)].Name();
        PlanDictionary(plan, doc.Dict, entry, from, rebuildMips);
    }
    return plan;
}

void ApplyImport(const TImportPlan& plan, const std::string& journalPath, const TWriteLock& lock)
{
    std::vector<TWriteRange> ranges;
    for (const TImportItem& item : plan.Items)
        if (item.Outcome == TImportOutcome::Replaced) ranges.insert(ranges.end(), item.Ranges.begin(), item.Ranges.end());
    if (ranges.empty()) return;
    TFileWrite write;
    write.Path = plan.Target;
    write.Ranges = std::move(ranges);
    TWriteOptions options;
    options.JournalPath = journalPath;
    WriteFiles(lock, {write}, options);
}

} // namespace pelmora
