// libFuzzer target for the ZIP reader: the directory walk on arbitrary bytes
// and, for archives it accepts, extraction into a scratch folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "mods/mod_archive.h"

namespace {

const std::filesystem::path &scratch() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vendrel-zip-fuzz-" + std::to_string(::getpid()));
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> archive(data, data + size);
    std::vector<zip_entry> entries;
    std::string error;
    if (!zip_read_directory(archive, entries, &error))
        return 0;
    for (const zip_entry &entry : entries) {
        std::string name = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!zip_entry_path_is_safe(name))
            __builtin_trap(); // the walk let an unsafe name through
    }
    // Keep extraction small: the fuzzer is after parsing faults, not disk use.
    uint64_t total = 0;
    for (const zip_entry &entry : entries)
        total += entry.expanded_size;
    if (total > (1u << 20) || entries.size() > 64)
        return 0;
    std::error_code ec;
    std::filesystem::remove_all(scratch(), ec);
    zip_extract_entries(archive, entries, scratch() / "out", &error);
    for (const auto &item : std::filesystem::recursive_directory_iterator(scratch(), ec)) {
        auto rel = std::filesystem::relative(item.path(), scratch(), ec);
        if (!rel.empty() && *rel.begin() == "..")
            __builtin_trap(); // something was written outside the folder
    }
    std::filesystem::remove_all(scratch(), ec);
    return 0;
}
