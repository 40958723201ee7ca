// libFuzzer target for the picture reader: the bytes written to a file (the
// launcher reads its pictures from regular files, where a seek past the end
// succeeds), its header read and the picture decoded as whichever of PNG,
// JPEG and TGA it is, the sides held to 1024 so a run stays short.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/image/image.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_files::scratch_folder("image_fuzz") + "/input";
    fuzz_files::write_input(path, data, size);
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    const int formats = IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA;
    int w = 0, h = 0;
    const int format = image_read_header(f, formats, &w, &h);
    fuzz_files::require(std::ftell(f) == 0, "the header read puts the file back");
    unsigned char *pixels = image_decode_rgba(f, formats, 1024, &w, &h);
    if (pixels) {
        fuzz_files::require(format != 0 && w > 0 && h > 0 && w <= 1024 && h <= 1024, "a picture within the sides");
        volatile unsigned char last = pixels[(size_t)w * h * 4 - 1]; // the whole buffer is there
        (void)last;
        image_pixels_free(pixels);
    }
    std::fclose(f);
    return 0;
}
