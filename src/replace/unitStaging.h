#pragma once
// Where a write's new bytes wait between the plan and the write.
//
// An import plans every texture of an archive before it writes any, and
// held each encoded texture in memory until the one write at the end: the
// memory grew with the archive. Each dictionary's new bytes are appended
// to a staging file instead, as soon as it is planned, and the plan keeps
// only where they lie (TStagedBytes); the transaction reads them back a
// piece at a time (TWriteRange::Piece).
//
// The staging file lives in the folder of the file the write changes, on
// that file's own file system: /tmp may be memory itself, and there the
// free space the transaction's check finds has the staged bytes taken
// already. It has no name (O_TMPFILE), so nothing is left behind when the
// process is killed; where the file system cannot make a nameless file, it
// is made under a staged name (StagedNamePrefix, which the next open
// removes), locked, and unlinked at once. Its space is given back when the
// last TStagedBytes referring to it goes.

#include "containers/unitWritePlan.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pelmora {

class TStagingFile final : public TStagedSource, public std::enable_shared_from_this<TStagingFile> {
public:
    // A staging file for a write into `path`, in its folder. Throws
    // TPelmoraError naming the folder when none can be made there.
    static std::shared_ptr<TStagingFile> Beside(const std::string& path);
    // The same under a staged name, unlinked once it is locked: what Beside
    // makes where the file system has no nameless files.
    static std::shared_ptr<TStagingFile> Named(const std::string& path);
    ~TStagingFile() override;
    TStagingFile(const TStagingFile&) = delete;
    TStagingFile& operator=(const TStagingFile&) = delete;

    // Appends `bytes` and says where they lie. Throws TPelmoraError when
    // they cannot be written (a full file system among others).
    TStagedBytes Append(std::span<const std::uint8_t> bytes);
    void ReadStaged(std::int64_t pos, std::uint8_t* dest, std::size_t count) const override;
    // The bytes staged so far.
    std::int64_t Size() const { return size_; }

private:
    TStagingFile(int fd, const std::string& path) : fd_(fd), label_(path + " (its staging file)") {}

    int fd_;
    std::string label_;  // the file's name in messages
    std::int64_t size_ = 0;
};

} // namespace pelmora
