// Fuzzes the script runner's parser and a few hundred frames of its steps:
// no crash, pad bits only in the two pads, and dumps only inside the dump
// folder (the runner refuses names that leave it).
#include "fuzz/fuzz_files.h"
#include "core/snes.h"
#include "host/script/script.h"

#include <cstring>
#include <filesystem>

namespace {

int picture(const uint32_t **pixels, int *row_bytes, int *margin, int *height)
{
    static uint32_t frame[256 * 224];
    *pixels = frame;
    *row_bytes = 256 * 4;
    *margin = 0;
    *height = 224;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const std::string &folder = fuzz_files::scratch_folder("script_fuzz");
    const std::string dumps = folder + "/dumps";
    std::filesystem::create_directories(dumps);
    setenv("VENDREL_DUMP_DIR", dumps.c_str(), 1);
    const std::string path = folder + "/script.txt";
    fuzz_files::write_input(path, data, size);
    static const script_host host = {
        [](int, int) {}, [] {}, [] {}, [](int, int) {}, [](int) {}, [] { return 0; }, picture,
    };
    script_set_host(&host);
    {
        fuzz_files::muted quiet;
        script_load(path.c_str());
        for (uint32_t frame = 0; frame < 300; ++frame) {
            uint32_t pad = 0, ports = 0;
            const int result = script_step(frame, &pad, &ports);
            fuzz_files::require(!(pad & ~0xFFFFFFu) && !(ports & ~3u), "pad or port bits out of range");
            if (result != 0)
                break;
        }
    }
    // Nothing was written beside the dump folder.
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        fuzz_files::require(name == "dumps" || name == "script.txt", "a file written beside the dump folder");
    }
    std::filesystem::remove_all(dumps);
    std::memset(g_ram, 0, SNES_WRAM_SIZE);
    return 0;
}
