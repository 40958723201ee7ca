// Fuzzes moderation.ini: read, change, save and read again. The list never
// passes its cap, and a saved file reads back with every entry it held
// (when the file was well below the cap: past it, which lines are applied
// depends on their order).
#include "fuzz/fuzz_files.h"
#include "launcher/netplay/moderation.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string &folder = fuzz_files::scratch_folder("moderation_fuzz");
    const std::string path = folder + "/moderation.ini";
    fuzz_files::write_input(path, data, size);
    fuzz_files::muted quiet;
    moderation_load(folder.c_str());
    fuzz_files::require(moderation_count() <= MODERATION_MAX_ENTRIES, "the list passed its cap");
    moderation_set("fuzz-added", "Added", MODERATION_BLOCKED);
    char id[40];
    if (moderation_entry_at(0, id, sizeof id, nullptr, 0, nullptr))
        moderation_set(id, "", MODERATION_NONE);
    moderation_save();
    // Every id still listed is there after a fresh read.
    const int count = moderation_count();
    std::string ids[MODERATION_MAX_ENTRIES];
    for (int i = 0; i < count; ++i) {
        moderation_entry_at(i, id, sizeof id, nullptr, 0, nullptr);
        ids[i] = id;
    }
    moderation_load(folder.c_str());
    if (count < MODERATION_MAX_ENTRIES / 2)
        for (int i = 0; i < count; ++i)
            fuzz_files::require(moderation_kind_of(ids[i].c_str()) != 0, "a saved entry did not read back");
    return 0;
}
