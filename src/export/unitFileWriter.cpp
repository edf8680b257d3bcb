#include "export/unitFileWriter.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelmora {
namespace {

// A name beside `target` that no other file has: created, and opened for
// writing, in one step.
int CreateBeside(const std::string& target, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    static const std::string process =
        std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".part-" + process + std::to_string(counter++);
        // 0666 lets the umask decide the new file's permissions, as for any created file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

TStagedFile::TStagedFile(const std::string& path, const void* bytes, std::size_t size) : target_(path)
{
    std::string staged;
    const int fd = CreateBeside(path, staged);
    if (fd < 0) throw TPelmoraError(path, SystemFault("cannot create the file"));
    staged_ = std::move(staged);
    try {
        WriteAll(fd, path, bytes, size, -1);
    } catch (...) {
        ::close(fd);
        Remove();
        throw;
    }
    try {
        CloseChecked(fd, path);
    } catch (...) {
        Remove();
        throw;
    }
}

TStagedFile::~TStagedFile() { Remove(); }

TStagedFile::TStagedFile(TStagedFile&& other) noexcept
    : target_(std::move(other.target_)), staged_(std::exchange(other.staged_, {}))
{
}

TStagedFile& TStagedFile::operator=(TStagedFile&& other) noexcept
{
    if (this != &other) {
        Remove();
        target_ = std::move(other.target_);
        staged_ = std::exchange(other.staged_, {});
    }
    return *this;
}

void TStagedFile::Remove() noexcept
{
    if (!staged_.empty()) ::unlink(staged_.c_str());
    staged_.clear();
}

void TStagedFile::Commit()
{
    // Most exports write new files: those take their name in one step that
    // fails should a file have it. Only an existing file (or a file system
    // that cannot say) needs the checks below.
    if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        staged_.clear();
        return;
    }
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throw TPelmoraError(target_, "cannot write the file: it is a folder");
        // A rename would replace even a write-protected file; honour the protection.
        if (::access(target_.c_str(), W_OK) != 0) throw TPelmoraError(target_, SystemFault("cannot replace the file"));
        if (::chmod(staged_.c_str(), existing.st_mode & 07777) != 0)
            throw TPelmoraError(target_, SystemFault("cannot keep the file's permissions"));
    }
    if (::rename(staged_.c_str(), target_.c_str()) != 0)
        throw TPelmoraError(target_, SystemFault("cannot replace the file"));
    staged_.clear();
}

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size)
{
    TStagedFile(path, bytes, size).Commit();
}

} // namespace pelmora
