#include "containers/unitWritePlan.h"

#include "containers/unitFile.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

// Bytes hashed at a time from the file.
constexpr std::int64_t kHashChunk = 1 << 20;

TContentHash ResultOf(const QCryptographicHash& hash)
{
    TContentHash digest{};
    const QByteArrayView result = hash.resultView();
    std::memcpy(digest.data(), result.data(), digest.size());
    return digest;
}

} // namespace

TContentHash HashOfBytes(const void* bytes, std::size_t size)
{
    QCryptographicHash hash(kPlanHash);
    hash.addData(QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
    return ResultOf(hash);
}

TExpectedContent ExpectContent(const std::string& path, std::int64_t offset, std::int64_t size, bool wholeFile)
{
    const TFileReader file(path);
    TExpectedContent expected;
    expected.Path = path;
    expected.WholeFile = wholeFile;
    expected.Offset = wholeFile ? 0 : offset;
    expected.Size = wholeFile ? file.Size() : size;
    QCryptographicHash hash(kPlanHash);
    std::vector<std::uint8_t> chunk;
    for (std::int64_t done = 0; done < expected.Size;) {
        const auto count = std::size_t(std::min(expected.Size - done, kHashChunk));
        file.ReadInto(expected.Offset + done, count, "the bytes the write was planned from", chunk);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(chunk.data()), qsizetype(count)));
        done += std::int64_t(count);
    }
    expected.Hash = ResultOf(hash);
    return expected;
}

TExpectedContent ExpectBytes(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes,
                             bool wholeFile)
{
    return {path, wholeFile ? 0 : offset, std::int64_t(bytes.size()), HashOfBytes(bytes.data(), bytes.size()), wholeFile};
}

} // namespace pelmora
