// pelmora-cli replace --resize/--format, add, remove, rename, new and
// compact: the commands that rewrite whole dictionaries.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "app/unitCliFormats.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"
#include "export/unitFileWriter.h"
#include "replace/unitPictures.h"
#include "replace/unitRewrite.h"
#include "replace/unitWriteLock.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

const TFormatRow* WantedFormat(const TCliArgs& args)
{
    return args.Format.empty() ? nullptr : FindFormatByCliName(args.Format);
}

TRewriteOptions Options(const TCliArgs& args) { return {args.DryRun, args.Undo}; }

// Prints what a rewrite said and did; `done` is its summary line.
int Report(const TCliArgs& args, const TRewriteResult& result, const std::string& done, std::ostream& out,
           std::ostream& err)
{
    for (const std::string& warning : result.Warnings) err << "pelmora-cli: warning: " << PrintableText(warning) << '\n';
    out << done << " in " << PrintableText(result.Target) << (args.DryRun ? " (dry run: nothing written)" : "") << '\n';
    for (const std::string& note : result.Notes) out << PrintableText(note) << '\n';
    return kExitOk;
}

std::string Quoted(const std::string& raw)
{
    std::string quoted = PrintableName(raw);
    quoted.insert(quoted.begin(), '\'');
    quoted += '\'';
    return quoted;
}

} // namespace

int RunReplaceResized(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    const int index = args.Indices.front();
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult& r) {
            const TRgbaImage current = DecodeModelTexture(target.Model, index);
            const TRgbaImage picture = LoadRewritePicture(args.Color, args.Alpha, &current);
            RewriteTexture(target, index, picture, WantedFormat(args), args.Mips, r.Warnings);
        },
        Options(args));
    return Report(args, result, "rewrote texture " + std::to_string(index), out, err);
}

int RunAdd(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult& r) {
            const TTextureIdentity identity = NewTextureIdentity(target.Model, args.Name, args.AlphaName);
            AddTexture(target, identity, LoadRewritePicture(args.Color, args.Alpha, nullptr), WantedFormat(args),
                       args.Mips, r.Warnings);
        },
        Options(args));
    return Report(args, result, "added texture " + Quoted(args.Name), out, err);
}

int RunRemove(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    const int index = args.Indices.front();
    std::string name;
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult&) {
            name = TextureName(target.Model.TextureHeader(index));
            target.Model.RemoveTexture(index);
        },
        Options(args));
    return Report(args, result, "removed texture " + std::to_string(index) + " " + Quoted(name), out, err);
}

int RunRename(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    const int index = args.Indices.front();
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult&) {
            RenameTexture(target, index, args.Name, args.HasAlphaName ? &args.AlphaName : nullptr);
        },
        Options(args));
    return Report(args, result, "renamed texture " + std::to_string(index) + " to " + Quoted(args.Name), out, err);
}

int RunNew(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    if (fs::exists(fs::symlink_status(args.Path))) throw TUserError(args.Path, "exists already; new writes a new file only");
    if (!args.DryRun && !args.Undo.empty()) CheckNewJournalPath(args.Undo);
    const TRewriteTarget like = OpenRewriteTarget(args.Like, "");
    TRewriteResult result;
    result.Target = args.Path;
    const TDictModel model = DictionaryFromFolder(like.Model, args.From, args.Path, WantedFormat(args), args.Mips,
                                                  result.Warnings);
    if (!args.DryRun) WriteNewFile(args.Path, model.Write(), {args.Undo, {}});
    return Report(args, result, "made " + std::to_string(model.TextureCount()) + " textures", out, err);
}

int RunCompact(const TCliArgs& args, std::ostream& out, std::ostream& err)
{
    if (!args.DryRun && !args.Undo.empty()) CheckNewJournalPath(args.Undo);
    std::optional<TWriteLock> lock;
    if (!args.DryRun) lock.emplace(TWriteLock::DocumentFiles(args.Path));
    const TCompactPlan plan = PlanCompact(args.Path);
    if (lock) WriteFiles(*lock, plan.Writes, {args.Undo, {}});
    TRewriteResult result;
    result.Target = args.Path;
    result.Notes = plan.Notes;
    return Report(args, result,
                  "compacted: " + std::to_string(plan.SizeBefore) + " bytes to " + std::to_string(plan.SizeAfter), out,
                  err);
}

} // namespace pelmora
