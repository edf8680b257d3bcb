// Fuzz target: a dictionary of arbitrary bytes is read, and every texture it
// lists is decoded (every format switched on) and described, as the window
// does when each is clicked; then pelmora-cli lists it and describes its
// first texture. Faults must arrive as TPelmoraError; anything else escapes
// and is a crash.

#include "unitFuzzSupport.h"

#include "app/unitCli.h"
#include "containers/unitDictionary.h"
#include "containers/unitError.h"
#include "imaging/unitTextureReads.h"
#include "unitFileChecks.h"

#include <sstream>

namespace {

using namespace pelmora;

// A decode that succeeds fills exactly the texture's width x height pixels.
void DecodeAndCheck(const TDictionary& dict, int index)
{
    const TTextureInfo& texture = dict.Textures[std::size_t(index)];
    TRgbaImage image;
    try {
        if (!GetTexture(dict, index, TFormatSet::All, image)) return; // every decoder the program has
    } catch (const TPelmoraError&) {
        return;
    }
    const std::size_t expected = std::size_t(texture.Width()) * texture.Height() * 4;
    if (image.Width != texture.Width() || image.Height != texture.Height() || image.Pixels.size() != expected)
        fuzz::Fail("texture " + std::to_string(index) + " decoded to a buffer that does not match its size");
}

// Nothing from the file may reach the command line's output as a control
// character other than the output's own `allowed` separators.
void CheckPrintable(const std::string& text, const std::string& allowed, const std::string& what)
{
    const std::string found = fixtures::ControlCharacterIn(text, allowed);
    if (!found.empty()) fuzz::Fail(what + " printed " + found);
}

// `list` succeeds exactly when the read did, `info --index 0` when it did
// and listed a texture; both print only printable text.
void CheckCommandLine(const std::string& path, bool complete, bool anyListed)
{
    std::ostringstream listOut, infoOut, err;
    if ((RunCli({"list", path}, listOut, err) == kExitOk) != complete)
        fuzz::Fail("pelmora-cli list does not agree with ReadDict");
    if ((RunCli({"info", path, "--index", "0"}, infoOut, err) == kExitOk) != (complete && anyListed))
        fuzz::Fail("pelmora-cli info does not agree with ReadDict");
    CheckPrintable(listOut.str(), "\t\n", "list");
    CheckPrintable(infoOut.str() + err.str(), "\n", "info or a message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TDictionary dict;
    dict.FileName = fuzz::ScratchPath("fuzz.txd");
    fixtures::WriteFile(dict.FileName, fuzz::TBytes(data, data + size));
    bool complete = true;
    try {
        ReadDict(dict);
    } catch (const TPelmoraError&) {
        complete = false; // the textures read before the fault stay listed
    }
    if (complete && std::size_t(dict.Count) != dict.Textures.size())
        fuzz::Fail("a complete read lists " + std::to_string(dict.Textures.size()) + " of " +
                   std::to_string(dict.Count) + " textures");
    for (std::size_t i = 0; i < dict.Textures.size(); ++i) {
        InfoText(dict.Textures[i]);
        DecodeAndCheck(dict, int(i));
    }
    CheckCommandLine(dict.FileName, complete, !dict.Textures.empty());
    return 0;
}
