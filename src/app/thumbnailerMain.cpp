// pelmora-thumbnailer [-s SIZE] INPUT OUTPUT: writes OUTPUT, a PNG picture
// of the dictionary or archive INPUT no side of which is larger than SIZE
// pixels (256 when not given). The desktop's thumbnailer entry runs it for
// every such file a folder view shows, so it draws with QImage alone: no
// application object, no window system, no fonts.
//
// Exit status 0 when OUTPUT was written; 1, with a message and no OUTPUT,
// when INPUT shows no texture (it cannot be read, holds none, or none can
// be decoded) or OUTPUT cannot be written; 2 for a usage error.

#include "export/unitSheet.h"
#include "imaging/unitThumbnail.h"
#include "replace/unitJournal.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultSize = 256;
constexpr int kMaxSize = 4096;

int Usage(const char* fault)
{
    std::fprintf(stderr, "pelmora-thumbnailer: %s\nusage: pelmora-thumbnailer [-s SIZE] INPUT OUTPUT\n", fault);
    return 2;
}

// SIZE as a whole number from 1 to kMaxSize, or 0.
int ParseSize(const char* text)
{
    int size = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, size);
    return error == std::errc() && stop == end && size >= 1 && size <= kMaxSize ? size : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> files;
    int size = kDefaultSize;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0) {
            if (++i == argc || (size = ParseSize(argv[i])) == 0) return Usage("-s needs a size from 1 to 4096");
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return Usage("needs an input and an output file");
    try {
        // A write into the file that was stopped is rolled back first, as
        // every Pelmora that opens a file does: a picture of a half-written
        // file is never drawn (a file that cannot be rolled back here is
        // refused, saying why).
        for (const std::string& line : pelmora::RecoverUnfinishedWrite(files[0]))
            std::fprintf(stderr, "pelmora-thumbnailer: %s\n", line.c_str());
        pelmora::WritePng(pelmora::FileThumbnail(files[0], size), files[1]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelmora-thumbnailer: %s\n", e.what());
        return 1;
    }
}
