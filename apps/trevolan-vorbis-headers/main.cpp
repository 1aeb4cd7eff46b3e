// trevolan-vorbis-headers: writes the stored header set of every audio quality index as FOLDER/<id>.bin, made
// by the same encoder set-up the producer encodes with. The sets are committed under resources/vorbis and
// compiled into the plug-in module; run this after a change of libvorbis or of the set-up, and commit the
// result together with the producer that encodes with it.

#include "media/VorbisEncoder.h"
#include "media/VorbisHeaderSet.h"
#include "media/VorbisQuality.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: trevolan-vorbis-headers FOLDER\n"
                     "writes FOLDER/<resource id>.bin for every audio quality index\n";
        return kExitUsage;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (unsigned index = 0; index < trv::VorbisQuality::kCount; ++index) {
        const trv::VorbisQuality& quality = *trv::VorbisQuality::find(index);
        trv::VorbisEncoder encoder;
        if (!encoder.open(index)) {
            std::cerr << "trevolan-vorbis-headers: libvorbis refuses quality " << index << "\n";
            return kExitFailed;
        }
        // libvorbis's own comment header names its build at length; the sets carry the short one.
        const auto& headers = encoder.headers();
        const std::vector<uint8_t> set =
            trv::VorbisHeaderSet::build(headers[0], trv::VorbisHeaderSet::storedComment(), headers[2]);
        const auto path = folder / (std::to_string(quality.resourceId) + ".bin");
        if (set.empty() || !writeFile(path, set)) {
            std::cerr << "trevolan-vorbis-headers: cannot write " << path.string() << "\n";
            return kExitFailed;
        }
        std::cout << "quality " << index << ": " << path.string() << ", " << set.size() << " bytes, setup header "
                  << headers[2].size() << " bytes\n";
    }
    return kExitOk;
}
