// Shared by the fuzz targets that hand their input to a reader as a file:
// a scratch folder of their own, and the input written into it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace fuzz_files {

inline const std::string &scratch_folder(const char *tag)
{
    static std::string folder;
    if (folder.empty()) {
        std::string tmpl = std::string("/tmp/vendrel_") + tag + "_XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl;
    }
    return folder;
}

inline void write_input(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace fuzz_files
