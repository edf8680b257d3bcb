// Fuzz target: every texture of a dictionary of arbitrary bytes (every format
// switched on) is exported in every kind (colour BMP, alpha BMP, TGA upright
// and turned, PNG) into a folder two levels down in the scratch folder.
// Afterwards every file must lie directly inside that folder: names from the
// file never lead out of it.

#include "unitFuzzSupport.h"

#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "export/unitExport.h"
#include "unitFileChecks.h"

#include <filesystem>
#include <system_error>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr TExportKind kKinds[] = {TExportKind::Texture, TExportKind::Alpha, TExportKind::Tga,
                                  TExportKind::TgaRotated, TExportKind::Png};

// The scratch folder may hold the input dictionary, the export folder and
// the files in it, and nothing else.
void CheckEveryFileIsInside(const fs::path& root, const fs::path& input, const fs::path& folder)
{
    const fs::path inputPath = input.lexically_relative(root);
    const fs::path folderPath = folder.lexically_relative(root);
    for (const std::string& name : fixtures::EntriesIn(root.string())) {
        const fs::path path = name;
        const bool expected = path == inputPath || path == inputPath.parent_path() || path == folderPath ||
                              path == folderPath.parent_path() ||
                              (path.parent_path() == folderPath && fs::is_regular_file(root / path));
        if (!expected) fuzz::Fail("the export left " + (root / path).string() + " outside " + folder.string());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path root = fuzz::ScratchDir();
    const fs::path input = root / "in" / "fuzz.txd";
    const fs::path folder = root / "out" / "chosen";
    fs::create_directories(input.parent_path());
    fs::create_directories(folder);
    fixtures::WriteFile(input.string(), fuzz::TBytes(data, data + size));

    TDictionary dict;
    dict.FileName = input.string();
    try {
        ReadDict(dict);
    } catch (const TPelmoraError&) {
    }
    const auto overwrite = [](const std::string&) { return true; };
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        for (const TExportKind kind : kKinds) {
            try {
                // Every decoder the program has.
                ExportSelected(dict, {int(i)}, TFormatSet::All, folder.string(), kind, overwrite);
            } catch (const TPelmoraError&) {
            }
        }
    }
    CheckEveryFileIsInside(root, input, folder);
    std::error_code ignored;
    fs::remove_all(root / "out", ignored);
    return 0;
}
