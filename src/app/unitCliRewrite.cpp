// pelmora-cli add, remove, rename, new and compact: the commands that
// rewrite whole dictionaries, and what replace --resize shares with them.

#include "app/unitCli.h"
#include "app/unitCliCommon.h"
#include "app/unitCliFormats.h"
#include "app/unitCliRewrite.h"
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
#include <sstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// The checks of a command that rewrites one dictionary: a dictionary
// inside an archive is named by --entry.
void RequireEntryOnArchive(const TDictArgs& args)
{
    // A plain dictionary needs no entry, but an archive path without --entry fails with a message
    // naming args.Command.
    Require(!IsArchivePath(args.Path) || args.HasEntry, args.Command + " on an archive needs --entry NAME");
}

// What add takes.
struct TAddArgs : TDictArgs, TWriteArgs {
    std::string Name, AlphaName;  // --name, --alpha-name (UTF-8 as given)
    std::string Color, Alpha;     // --color FILE, --alpha FILE
};

// What remove and rename take.
struct TEditArgs : TDictArgs, TWriteArgs {
    int Index = 0;
    std::string Name, AlphaName;  // rename: --name NEW, --alpha-name NEW
    // Value returns "" both for an absent --alpha-name and for "--alpha-name=", so this flag tells
    // the two apart.
    bool HasAlphaName = false;
};

// The entry check runs before the index is read, so a missing --entry on an archive is reported
// first.
TEditArgs ReadEditArgs(const TCliLine& line)
{
    TEditArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    static_cast<TWriteArgs&>(args) = ReadWriteArgs(line);
    RequireEntryOnArchive(args);
    args.Index = OneIndex(line);
    args.Name = line.Value("--name");
    args.HasAlphaName = line.Has("--alpha-name");
    args.AlphaName = line.Value("--alpha-name");
    return args;
}

// What new and compact take: PATH is the file written.
struct TFileArgs : TDictArgs, TWriteArgs {
    std::string From, Like;    // new: --from DIR, --like MODEL.txd
    bool DropDamaged = false;  // compact: --drop-damaged cuts entries that run past the end
};

// No path checks here: RunNew refuses archives and RunCompact requires one.
TFileArgs ReadFileArgs(const TCliLine& line)
{
    TFileArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    static_cast<TWriteArgs&>(args) = ReadWriteArgs(line);
    args.From = line.Value("--from");
    args.Like = line.Value("--like");
    args.DropDamaged = line.Has("--drop-damaged");
    return args;
}

} // namespace

// Prints every warning to err first, in text and JSON alike, then one JSON object or a summary
// line followed by the notes. `fields` is raw JSON spliced in after "done", so it must be empty or
// begin with ", ". Every path returns kExitOk.
int ReportRewrite(const TDictArgs& args, bool dryRun, const TRewriteResult& result, const std::string& done,
                  std::ostream& out, std::ostream& err, const std::string& fields)
{
    for (const std::string& warning : result.Warnings) err << "pelmora-cli: warning: " << PrintableText(warning) << '\n';
    if (args.Json) {
        out << "{\"command\": \"" << args.Command << "\", \"file\": " << JsonPath(args.Path)
            << ", \"target\": " << JsonPath(result.Target) << ", \"dry_run\": " << (dryRun ? "true" : "false")
            << ", \"done\": " << JsonPath(done) << fields << ", \"warnings\": " << JsonList(result.Warnings)
            << ", \"notes\": " << JsonList(result.Notes) << "}\n";
        return kExitOk;
    }
    out << done << " in " << PrintableText(result.Target) << (dryRun ? " (dry run: nothing written)" : "") << '\n';
    for (const std::string& note : result.Notes) out << PrintableText(note) << '\n';
    return kExitOk;
}

// The name is made printable and then wrapped in single quotes, as in "added texture 'wall'".
std::string Quoted(const std::string& raw)
{
    std::string quoted = PrintableName(raw);
    quoted.insert(quoted.begin(), '\'');
    quoted += '\'';
    return quoted;
}

// Only dry run and the journal path are set; the other TRewriteOptions members keep their
// defaults.
TRewriteOptions RewriteOptions(const TWriteArgs& args)
{
    TRewriteOptions options;
    options.DryRun = args.DryRun;
    options.JournalPath = args.Undo;
    return options;
}

int RunAdd(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    TAddArgs args;
    static_cast<TDictArgs&>(args) = ReadDictArgs(line);
    static_cast<TWriteArgs&>(args) = ReadWriteArgs(line);
    RequireEntryOnArchive(args);
    args.Name = line.Value("--name");
    args.AlphaName = line.Value("--alpha-name");
    args.Color = line.Value("--color");
    args.Alpha = line.Value("--alpha");
    // These checks run after RequireEntryOnArchive, so an archive without --entry is reported
    // before a missing name or colour.
    Require(!args.Name.empty(), "add needs --name NAME");
    Require(!args.Color.empty(), "add needs --color FILE");
    // RewriteDictionary runs the lambda on the opened model, and AddTexture's warnings go into the
    // result, where ReportRewrite prints them.
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult& r) {
            const TTextureIdentity identity = NewTextureIdentity(target.Model, args.Name, args.AlphaName);
            // nullptr: no current texture to match, unlike ReplaceResized, which passes the
            // texture being replaced.
            AddTexture(target, identity, LoadRewritePicture(args.Color, args.Alpha, nullptr), WantedFormat(args),
                       args.Mips, r.Warnings, args.Dither);
        },
        RewriteOptions(args));
    return ReportRewrite(args, args.DryRun, result, "added texture " + Quoted(args.Name), out, err, ", \"name\": " + JsonPath(args.Name));
}

int RunRemove(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TEditArgs args = ReadEditArgs(line);
    const int index = args.Index;
    std::string name;
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult&) {
            // The name is read before RemoveTexture and captured by reference, so the report can
            // still show it.
            name = TextureName(target.Model.TextureHeader(index));
            target.Model.RemoveTexture(index);
        },
        RewriteOptions(args));
    return ReportRewrite(args, args.DryRun, result, "removed texture " + std::to_string(index) + " " + Quoted(name), out, err,
                  ", \"index\": " + std::to_string(index) + ", \"name\": " + JsonString(name));
}

int RunRename(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TEditArgs args = ReadEditArgs(line);
    Require(!args.Name.empty(), "rename needs --name NEW");
    const int index = args.Index;
    const TRewriteResult result = RewriteDictionary(
        args.Path, args.Entry,
        [&](TRewriteTarget& target, TRewriteResult& r) {
            // The alpha name is passed only when --alpha-name was given: "--alpha-name=" passes an
            // empty name, and leaving the option out passes nullptr.
            r.Unchanged = !RenameTexture(target, index, args.Name, args.HasAlphaName ? &args.AlphaName : nullptr);
        },
        RewriteOptions(args));
    const std::string fields = ", \"index\": " + std::to_string(index) + ", \"name\": " + JsonPath(args.Name) +
                               ", \"changed\": " + (result.Unchanged ? "false" : "true");
    // In text mode, an unchanged name gets its own message and skips ReportRewrite; JSON still
    // goes through it, with "changed": false.
    if (result.Unchanged && !args.Json) {
        out << "nothing to do: texture " << index << " in " << PrintableText(result.Target) << " is named "
            << Quoted(args.Name) << " already; nothing written\n";
        return kExitOk;
    }
    const std::string done = result.Unchanged ? "nothing to do: the names are the texture's already"
                                              : "renamed texture " + std::to_string(index) + " to " + Quoted(args.Name);
    return ReportRewrite(args, args.DryRun, result, done, out, err, fields);
}

int RunNew(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TFileArgs args = ReadFileArgs(line);
    Require(!IsArchivePath(args.Path), "new writes a dictionary (.txd), not an archive");
    Require(!args.From.empty(), "new needs --from DIR");
    Require(!args.Like.empty(), "new needs --like MODEL.txd");
    // symlink_status also counts a dangling link at the path as existing.
    if (fs::exists(fs::symlink_status(args.Path))) throw TUserError(args.Path, "exists already; new writes a new file only");
    // The journal path is checked only when something will be written.
    if (!args.DryRun && !args.Undo.empty()) CheckNewJournalPath(args.Undo);
    // The model dictionary is opened with an empty entry name.
    const TRewriteTarget like = OpenRewriteTarget(args.Like, "");
    TRewriteResult result;
    result.Target = args.Path;
    const TFolderDictionary made =
        DictionaryFromFolder(like.Model, args.From, args.Path, WantedFormat(args), args.Mips, result.Warnings, args.Dither);
    TWriteOptions options;
    options.JournalPath = args.Undo;
    // A dry run still builds the whole dictionary, so its warnings and unused files are reported,
    // but nothing is written.
    if (!args.DryRun) WriteNewFile(args.Path, made.Model.Write(), options);
    std::ostringstream fields;
    fields << ", \"textures\": " << made.Model.TextureCount() << ", \"not_used\": ";
    PrintJsonArray(fields, made.Unused.size(), [&](std::size_t i) {
        fields << "{\"path\": " << JsonPath(made.Unused[i].first) << ", \"reason\": " << JsonPath(made.Unused[i].second)
               << "}";
    });
    const int status = ReportRewrite(args, args.DryRun, result,
                                     "made " + std::to_string(made.Model.TextureCount()) + " textures", out, err,
                                     fields.str());
    // As import lists them: the path and the reason in columns.
    for (const auto& [path, reason] : made.Unused)
        if (!args.Json) out << "not used\t" << PrintableText(path) << '\t' << PrintableText(reason) << '\n';
    return status;
}

int RunCompact(const TCliLine& line, std::ostream& out, std::ostream& err)
{
    const TFileArgs args = ReadFileArgs(line);
    Require(IsArchivePath(args.Path), "compact takes an .img archive");
    if (!args.DryRun && !args.Undo.empty()) CheckNewJournalPath(args.Undo);
    std::optional<TWriteLock> lock;
    // Only a run that writes takes the lock. It is taken before PlanCompact and held until the
    // function returns, covering both the plan and the write.
    if (!args.DryRun) lock.emplace(TWriteLock::DocumentFiles(args.Path));
    const TCompactPlan plan = PlanCompact(args.Path, args.DropDamaged);
    TRewriteResult result;
    result.Target = args.Path;
    result.Notes = plan.Notes;
    // With no writes planned, the plan's notes are still reported, without size fields.
    if (plan.Writes.empty()) return ReportRewrite(args, args.DryRun, result, "nothing to compact", out, err, "");
    TWriteOptions options;
    options.JournalPath = args.Undo;
    // lock holds a value exactly when this is not a dry run.
    if (lock) WriteFiles(*lock, plan.Writes, options);
    return ReportRewrite(args, args.DryRun, result,
                  "compacted: " + std::to_string(plan.SizeBefore) + " bytes to " + std::to_string(plan.SizeAfter), out,
                  err,
                  ", \"size_before\": " + std::to_string(plan.SizeBefore) +
                      ", \"size_after\": " + std::to_string(plan.SizeAfter));
}

} // namespace pelmora
