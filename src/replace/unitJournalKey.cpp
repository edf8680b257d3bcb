/*
 * Finds, makes and reads the per-user key that authenticates undo journals. JournalKey checks the
 * key path with lstat. When the key is absent and create is set, MakeKey fills 32 bytes from
 * getrandom, writes and syncs them to a temporary file and links that into place, so the key
 * appears whole or not at all. ReadKey then reads the key back. It refuses a file not owned by the
 * effective user, open to group or others, or not exactly 32 bytes long.
 */
#include "replace/unitJournalKey.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

constexpr std::size_t kKeyBytes = 32;

std::string DataFolder()
{
    // The base directory specification: a relative XDG_DATA_HOME is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the password entry of the real user ID.
    if (!home || !*home) {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home) throw TPelmoraError("undo journal key", "cannot find the home folder");
    // The default the base directory specification gives when XDG_DATA_HOME is not usable.
    return std::string(home) + "/.local/share";
}

// Makes `folder` and the folders above it that are missing, private.
void MakeFolders(const std::string& folder)
{
    // The search starts past the leading slash so the first part is a real folder, not an empty
    // string. Each prefix is made in turn, then the whole path: '/a/b' makes '/a', then '/a/b'.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // An existing folder is accepted as it is; mode 0700 applies only to folders made here.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw TPelmoraError(part, SystemFault("cannot make the folder for the undo journal key"));
        if (slash == std::string::npos) return;
    }
}

QByteArray ReadKey(const std::string& path)
{
    const int fd = OpenRegularFile(path, O_RDONLY, /*followLinks=*/false);
    struct stat info {};
    // One byte more than the key, so an over-long file reads 33 bytes and fails the size check
    // below.
    char bytes[kKeyBytes + 1];
    const bool known = ::fstat(fd, &info) == 0;
    const ssize_t got = known ? ::pread(fd, bytes, sizeof bytes, 0) : -1;
    ::close(fd);
    if (!known) throw TPelmoraError(path, SystemFault("cannot read the undo journal key"));
    // Anyone who can read the key can make journals this account trusts.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw TPelmoraError(path, "the undo journal key must be yours and private (chmod 600); it is not, so no "
                                  "journal is trusted");
    // A short or over-long file, or a failed read (-1), is refused here.
    if (got != ssize_t(kKeyBytes))
        throw TPelmoraError(path, "the undo journal key is damaged (it must hold " + std::to_string(kKeyBytes) +
                                      " bytes); delete it to make a new one, after which older journals are refused");
    return QByteArray(bytes, kKeyBytes);
}

// Makes the key file, unless another process makes it first: the key is
// written whole under a private name and then linked to its own, which
// fails when that exists.
void MakeKey(const std::string& path)
{
    MakeFolders(path.substr(0, path.rfind('/')));
    char bytes[kKeyBytes];
    // getrandom may return fewer bytes than asked; the loop retries on EINTR until all 32 are
    // filled.
    for (std::size_t got = 0; got < kKeyBytes;) {
        const ssize_t n = ::getrandom(bytes + got, kKeyBytes - got, 0);
        if (n < 0 && errno != EINTR) throw TPelmoraError(path, SystemFault("cannot make a random key"));
        got += n > 0 ? std::size_t(n) : 0;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) throw TPelmoraError(path, SystemFault("cannot make the undo journal key"));
    // Any failure while writing removes the temporary file before the error is passed on.
    try {
        WriteAll(fd, temp, bytes, kKeyBytes, 0);
        if (::fsync(fd) != 0) throw TPelmoraError(temp, SystemFault("cannot write"));
        CloseChecked(fd, temp);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // EEXIST counts as success: another process linked its key first, and ReadKey reads that one.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    // errno is saved across unlink and restored for the error raised below.
    const int fault = errno;
    ::unlink(temp.c_str());
    errno = fault;
    if (!linked) throw TPelmoraError(path, SystemFault("cannot make the undo journal key"));
}

} // namespace

std::string JournalKeyPath() { return DataFolder() + "/Pelmora/journal.key"; }

QByteArray JournalKey(bool create)
{
    const std::string path = JournalKeyPath();
    struct stat info {};
    // Only a missing key is handled here; any other lstat failure is an error.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) throw TPelmoraError(path, SystemFault("cannot read the undo journal key"));
        if (!create) return {};
        MakeKey(path);
    }
    return ReadKey(path);
}

} // namespace pelmora
