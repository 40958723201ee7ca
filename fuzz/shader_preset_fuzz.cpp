// Fuzzes the shader preset reader without OpenGL: the input is the preset
// file; its passes and includes are the input again (every name a pass or
// an include gives reads the same bytes), so fan-out and floods are in
// reach. Must end quickly with a bounded number of reads and parameters.
#include "fuzz/fuzz_files.h"
#include "video/gl_shader_preset.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string &folder = fuzz_files::scratch_folder("shader_preset_fuzz");
    const std::string path = folder + "/p.glslp";
    fuzz_files::write_input(path, data, size);
    fuzz_files::muted quiet;
    auto *p = new shader_preset();
    if (shader_preset_parse_only(p, path.c_str()) == 1) {
        fuzz_files::require(p->pass_count >= 1 && p->pass_count <= PRESET_MAX_PASSES, "a pass count out of range");
        for (int i = 1; i <= p->pass_count; ++i) {
            std::string source;
            if (p->passes[i].path)
                shader_preset_read_source_only(p, p->passes[i].path, source);
        }
    }
    // The preset's own text as a pass source with includes of itself.
    std::string source;
    shader_preset_read_source_only(p, path.c_str(), source);
    fuzz_files::require(p->parameter_count <= 256 && p->source_files <= 1025, "a budget was passed");
    shader_preset_free_parsed(p);
    return 0;
}
