// pelmora_encode_pack FOLDER ENTRIES OUT: the encoding alone of an HD
// pack's pictures (unitHdPack), as import --resize --mips encodes them:
// each picture in its texture's format at its own size, with every level
// down to 1x1, on the build pool's threads and this one. Pictures are read
// in batches before each is encoded, untimed; OUT gets the wall-clock and
// CPU seconds (user and system, every thread) of the encoding. A process
// of its own, as the command line's import is, so that its peak memory is
// its own too.

#include "containers/unitTexFormat.h"
#include "export/unitExport.h"
#include "replace/unitPictures.h"
#include "replace/unitRewrite.h"
#include "unitHdPack.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace pelmora;

// Pictures read before each timed batch: enough that the threads finish
// a batch together, few enough to keep the memory near an import's.
constexpr std::size_t kBatchPixels = std::size_t(16) << 20;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TJob {
    TRgbaImage Picture;
    const TFormatRow* Row = nullptr;
};

// Encodes `jobs` on `pool` and this thread; adds the time taken to the totals.
void EncodeBatch(std::vector<TJob>& jobs, TBuildPool& pool, double& wall, double& cpu)
{
    if (jobs.empty()) return;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> bytes{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < jobs.size();) {
            std::vector<std::string> warnings;
            bytes += BuildTextureChunk(TTextureIdentity{}, jobs[i].Picture, *jobs[i].Row, true, "picture", warnings)
                         .size();
        }
    };
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (pool.Size() > 0) pool.Begin(work);
    work();
    if (pool.Size() > 0) pool.End();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuSeconds() - cpuBefore;
    if (bytes == 0) std::abort();
    jobs.clear();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::string folder = argv[1];
    const TFormatRow* dxt1 = FindFormatRow(TTexFormat::DXT1);
    const TFormatRow* dxt3 = FindFormatRow(TTexFormat::DXT3);
    TBuildPool pool;
    double wall = 0, cpu = 0;
    std::vector<TJob> jobs;
    std::size_t pixels = 0;
    for (const bench::THdEntry& entry : bench::HdPackLayout(std::atoi(argv[2])))
        for (const bench::THdTexture& texture : entry.Textures) {
            const std::string path =
                folder + "/up/" + entry.Name.substr(0, entry.Name.size() - 4) + "/" + texture.Name + ".png";
            jobs.push_back({LoadPicture(path).Image, texture.Dxt3 ? dxt3 : dxt1});
            if ((pixels += jobs.back().Picture.Pixels.size() / 4) >= kBatchPixels) {
                EncodeBatch(jobs, pool, wall, cpu);
                pixels = 0;
            }
        }
    EncodeBatch(jobs, pool, wall, cpu);
    std::ofstream(argv[3]) << wall << ' ' << cpu << '\n';
    return 0;
}
