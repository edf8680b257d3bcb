#include "replace/unitWriteLock.h"

#include "containers/unitArchive.h"
#include "containers/unitError.h"
#include "containers/unitFile.h"
#include "containers/unitPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

// How often a lock is taken again after the file lost its name to a new
// one while it was being locked; each time another writer finished a
// rename in between.
constexpr int kLockTries = 5;

std::string ResolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) throw TPelmoraError(path, SystemFault("cannot find the file"));
    return resolved;
}

// The identity of what `path` names now (the link itself when
// `followLinks` is false); false when it names nothing.
bool NamedIdentity(const std::string& path, bool followLinks, TFileIdentity& identity)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return false;
    identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

// Locks the file `path` names, or throws. Retries when the path was given
// to a new file between the open and the lock.
TLockedFile LockOne(const std::string& path)
{
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        TLockedFile file;
        file.Path = ResolvedPath(path);
        file.Descriptor = OpenRegularFile(file.Path, O_RDONLY, /*followLinks=*/false);
        try {
            file.Identity = IdentityOf(file.Descriptor, path);
            if (::flock(file.Descriptor, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    throw TUserError(path, "another Pelmora is writing this file; nothing was written. Try again "
                                           "when it has finished");
                throw TPelmoraError(path, SystemFault("cannot lock the file for writing"));
            }
        } catch (...) {
            ::close(file.Descriptor);
            throw;
        }
        TFileIdentity named;
        if (NamedIdentity(file.Path, false, named) && named == file.Identity) return file;
        ::close(file.Descriptor);
    }
    throw TPelmoraError(path, "another program keeps replacing this file; nothing was written");
}

} // namespace

TFileIdentity IdentityOf(int fd, const std::string& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw TPelmoraError(path, SystemFault("cannot read the file's facts"));
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::vector<std::string> TWriteLock::DocumentFiles(const std::string& path)
{
    std::vector<std::string> files{path};
    if (!IsArchivePath(path) || HasVer2Directory(path)) return files;
    const std::string dir = ChangeExt(path, ".dir");
    if (FileExists(dir)) files.push_back(dir);
    return files;
}

TWriteLock::TWriteLock(const std::vector<std::string>& paths)
{
    try {
        for (const std::string& path : paths) files_.push_back(LockOne(path));
    } catch (...) {
        Release();
        throw;
    }
}

TWriteLock::TWriteLock(TWriteLock&& other) noexcept : files_(std::move(other.files_)) { other.files_.clear(); }

TWriteLock& TWriteLock::operator=(TWriteLock&& other) noexcept
{
    if (this != &other) {
        Release();
        files_ = std::move(other.files_);
        other.files_.clear();
    }
    return *this;
}

TWriteLock::~TWriteLock() { Release(); }

void TWriteLock::Release() noexcept
{
    // Closing the only descriptor of the open file description drops its lock.
    for (const TLockedFile& file : files_) ::close(file.Descriptor);
    files_.clear();
}

const TLockedFile* TWriteLock::Find(const std::string& path) const
{
    TFileIdentity named;
    if (!NamedIdentity(path, true, named)) return nullptr;
    for (const TLockedFile& file : files_)
        if (file.Identity == named) return &file;
    return nullptr;
}

} // namespace pelmora
