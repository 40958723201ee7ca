// Fuzzes the shader preset reader without OpenGL: the input is the preset
// file; its passes and includes are the input again (every name a pass or
// an include gives reads the same bytes), so fan-out and floods are in
// reach. Must end quickly with a bounded number of reads and parameters.
#include "fuzz/fuzz_files.h"
#include "video/gl_shader_preset.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string &folder = fuzz_files::scratch_folder("shader_preset_fuzz");
    const std::string path = folder + "/p.glslp";
    fuzz_files::write_input(path, data, size);
    int saved_err = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    auto *p = new shader_preset();
    if (shader_preset_parse_only(p, path.c_str()) == 1) {
        if (p->pass_count < 1 || p->pass_count > PRESET_MAX_PASSES)
            std::abort();
        for (int i = 1; i <= p->pass_count; ++i) {
            std::string source;
            if (p->passes[i].path)
                shader_preset_read_source_only(p, p->passes[i].path, source);
        }
    }
    // The preset's own text as a pass source with includes of itself.
    std::string source;
    shader_preset_read_source_only(p, path.c_str(), source);
    if (p->parameter_count > 256 || p->source_files > 1025)
        std::abort();
    shader_preset_free_parsed(p);
    dup2(saved_err, 2);
    close(saved_err);
    close(null);
    return 0;
}
