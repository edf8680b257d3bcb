// pelmora_plain_write DIR COUNT BYTES: writes COUNT files of BYTES bytes into
// DIR, each with one open, one write and one close: the floor an export of
// as many files of that size is measured against, as a process of its own
// like the command line's.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::string folder = argv[1];
    const long count = std::atol(argv[2]);
    const std::vector<char> bytes(std::size_t(std::atol(argv[3])), 0x5A);
    for (long i = 0; i < count; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0) return 1;
    }
    return 0;
}
