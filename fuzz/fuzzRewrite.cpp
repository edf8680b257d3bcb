// Fuzz target: a dictionary of arbitrary bytes. Whatever the chunk walk
// (TDictModel) accepts is written back byte for byte; read again, it holds
// the same textures, each decoding to the same picture; and with its first
// texture removed and added again at the end, it walks, and holds the same
// textures in that order. Faults must arrive as TPelmoraError.

#include "unitFuzzSupport.h"

#include "containers/unitDictModel.h"
#include "containers/unitError.h"
#include "replace/unitRewrite.h"

namespace {

using namespace pelmora;

void CheckSameTexture(const TDictModel& a, int i, const TDictModel& b, int j)
{
    const std::span<const std::uint8_t> x = a.TextureChunk(i), y = b.TextureChunk(j);
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end()))
        fuzz::Fail("texture " + std::to_string(i) + " came back with other bytes");
    TRgbaImage before, after;
    try {
        before = DecodeModelTexture(a, i);
    } catch (const TPelmoraError&) {
        return; // sizes the header cannot hold: no picture on either side
    }
    after = DecodeModelTexture(b, j);
    if (before.Pixels != after.Pixels || before.Width != after.Width)
        fuzz::Fail("texture " + std::to_string(i) + " shows another picture after writing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::TBytes input(data, data + size);
    TDictModel model;
    try {
        model = TDictModel::Read(input, "fuzz.txd");
    } catch (const TPelmoraError&) {
        return 0;
    }
    const fuzz::TBytes written = model.Write();
    if (written.size() != model.ReadLength() || !std::equal(written.begin(), written.end(), input.begin()))
        fuzz::Fail("an unchanged dictionary was not written back byte for byte");
    const TDictModel again = TDictModel::Read(written, "fuzz.txd");
    if (again.TextureCount() != model.TextureCount()) fuzz::Fail("the texture count changed on writing");
    for (int i = 0; i < model.TextureCount(); ++i) CheckSameTexture(model, i, again, i);

    if (model.TextureCount() == 0) return 0;
    TDictModel moved = again;
    moved.RemoveTexture(0);
    const std::span<const std::uint8_t> first = model.TextureChunk(0);
    moved.AddTexture(fuzz::TBytes(first.begin(), first.end()));
    const TDictModel reread = TDictModel::Read(moved.Write(), "fuzz.txd");
    const int count = model.TextureCount();
    for (int i = 0; i < count; ++i) CheckSameTexture(model, i, reread, (i + count - 1) % count);
    return 0;
}
