#include "export/unitFileWriter.h"

#include "containers/unitError.h"
#include "containers/unitFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

// A new file beside the target, removed again unless Commit() renames it
// over the target.
class TTempFile {
public:
    explicit TTempFile(const std::string& target) : target_(target)
    {
        static std::atomic<unsigned> counter{0};
        static const unsigned seed = std::random_device{}();
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" +
                    std::to_string(counter++);
            // 0666 lets the umask decide the new file's permissions, as for any created file.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw TPelmoraError(target, SystemFault("cannot create the file"));
    }
    ~TTempFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    int Fd() const { return fd_; }

    void Commit()
    {
        const int fd = fd_;
        fd_ = -1;
        CloseChecked(fd, target_);
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw TPelmoraError(target_, SystemFault("cannot replace the file"));
        committed_ = true;
    }

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size)
{
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw TPelmoraError(path, "cannot write the file: it is a folder");
    // A rename would replace even a write-protected file; honour the protection.
    if (exists && ::access(path.c_str(), W_OK) != 0)
        throw TPelmoraError(path, SystemFault("cannot replace the file"));

    TTempFile temp(path);
    if (exists && ::fchmod(temp.Fd(), existing.st_mode & 07777) != 0)
        throw TPelmoraError(path, SystemFault("cannot keep the file's permissions"));
    WriteAll(temp.Fd(), path, bytes, size, -1);
    temp.Commit();
}

} // namespace pelmora
