// The headless prepare: setup pack check, build tools, generator and build
// in one run, with machine-readable progress on standard output and one
// "prepare:" line on standard error for a failure.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void codegen_prepare_progress(void *user, float fraction, const char *text)
{
    if (!user || !std::isfinite(fraction) || fraction < 0.0f)
        return;
    const prepare_progress_range *range = static_cast<const prepare_progress_range *>(user);
    float v = range->from + (range->to - range->from) * fraction;
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    codegen_print_progress(v, text);
}

extern "C" int codegen_prepare(const char *display_name, const char *rom_path)
{
    codegen_state &s = *codegen_state_get();
    s.headless = 1;
    if (!rom_path || !*rom_path) {
        std::fprintf(stderr, "prepare: no ROM (pass --rom <path>)\n");
        return 2;
    }
    setenv("VENDREL_NO_HANDOFF", "1", 1);
    codegen_hooks hooks{};
    codegen_print_progress(0.0, "Checking the setup pack");
    codegen_attach_host(&hooks, display_name);
    if (!s.configured || !s.build_dir[0]) {
        std::fprintf(stderr, "prepare: this folder is not a setup pack\n");
        return 4;
    }
    char message[1024];
    char probe[256];
    if (!codegen_probe_tools(probe, sizeof probe)) {
        prepare_progress_range tools{0.02f, 0.30f};
        codegen_print_progress(0.02, "Getting the build tools (one time per PC)");
        if (!codegen_ensure_toolchain(1, nullptr, message, sizeof message, codegen_prepare_progress, &tools)) {
            std::fprintf(stderr, "prepare: %s\n", message);
            return 4;
        }
    }
    prepare_progress_range generate{0.30f, 0.58f};
    codegen_print_progress(0.30, "Recompiling the game from your ROM");
    char out[1100];
    if (!codegen_generate(rom_path, out, sizeof out, message, sizeof message, codegen_prepare_progress, &generate)) {
        std::fprintf(stderr, "prepare: %s\n", message);
        return std::strstr(message, "ROM verification failed") ? 3 : 5;
    }
    codegen_print_progress(0.60, "Compiling the game");
    if (!codegen_build_now(message, sizeof message)) {
        std::fprintf(stderr, "prepare: %s\n", message);
        return 5;
    }
    if (!codegen_util::is_file(s.rebuilt_exe_path)) {
        std::fprintf(stderr, "prepare: the build did not produce %s\n", s.rebuilt_exe_path);
        return 5;
    }
    codegen_rom_cfg_write(rom_path);
    codegen_print_progress(1.0, "Ready to play");
    return 0;
}
