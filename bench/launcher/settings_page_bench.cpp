// The settings page's cost with 200 shader presets in nested folders: whole
// launcher runs at the default 1100 x 880 window showing the settings page,
// a short and a long one, on the main thread's CPU clock (as the launcher
// frame benchmark measures). The long run's time less the short run's,
// divided by the extra frames, is one frame's CPU time. Run with the preset
// scan cached (the launcher's way) and with a scan in every frame.
#include "launcher/pages/memcard_manager.h"
#include "launcher/pages/pages.h"
#include "launcher/window/window.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 200 presets: 10 folders of 4 subfolders of 5, and a hidden folder.
const fs::path &preset_folder()
{
    static fs::path folder;
    if (folder.empty()) {
        folder = fs::temp_directory_path() / "vendrel-settings-bench" / "shaders";
        fs::remove_all(folder);
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 4; ++b)
                for (int c = 0; c < 5; ++c) {
                    fs::path dir = folder / ("family-" + std::to_string(a)) / ("variant_" + std::to_string(b));
                    fs::create_directories(dir);
                    std::ofstream(dir / ("preset-" + std::to_string(c) + ".glslp")) << "shaders = 1\n";
                    std::ofstream(dir / ("pass-" + std::to_string(c) + ".txt")) << "\n";
                }
        fs::create_directories(folder / "_work");
        std::ofstream(folder / "_work" / "draft.glslp") << "shaders = 1\n";
    }
    return folder;
}

void settings_page_run(benchmark::State &state)
{
    shader_preset_folder_override(preset_folder().string().c_str());
    shader_presets_cache_enable(state.range(1) != 0);
    std::string frames = std::to_string(state.range(0));
    setenv("ZOV_SMOKE_FRAMES", frames.c_str(), 1);
    setenv("ZOV_SCRIPT", "view:settings;wait:100000", 1);
    if (!std::getenv("ZOV_FORCE_USABLE_BOUNDS"))
        setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
    unsigned long scans = shader_presets_scan_count();
    for (auto _ : state) {
        static launcher_settings settings;
        static launcher_host_config host;
        static const char *const renderers[] = {"Software", "OpenGL"};
        host.console_label = "SUPER NINTENDO";
        host.console_family = "snes";
        host.renderer_choice_offered = 1;
        host.renderer_labels = renderers;
        host.renderer_count = 2;
        host.vsync_offered = 1;
        host.frame_blend_offered = 1;
        host.run_ahead_offered = 1;
        host.shader_offered = 1;
        char rom[16];
        int action = run_window("Benchmark", &settings, &host, nullptr, rom, sizeof rom);
        benchmark::DoNotOptimize(action);
    }
    state.counters["frames"] = (double)state.range(0);
    state.counters["scans"] = (double)(shader_presets_scan_count() - scans) / (double)state.iterations();
    state.counters["presets"] = (double)shader_preset_list().size();
}

BENCHMARK(settings_page_run)
    ->ArgsProduct({{2, 122}, {1, 0}})
    ->ArgNames({"frames", "cached"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A Dear ImGui context of the default window's size with no platform or
// renderer behind it.
ImGuiContext *headless_context()
{
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    return ctx;
}

// The page alone: one Dear ImGui frame of the settings page without a
// window or GL (NewFrame, the page, Render), with the same host and presets.
void settings_page_frame(benchmark::State &state)
{
    shader_preset_folder_override(preset_folder().string().c_str());
    shader_presets_cache_enable(state.range(0) != 0);
    ImGuiContext *ctx = headless_context();
    ImGui::GetIO().Fonts->AddFontDefault();
    static launcher_host_config host;
    static const char *const renderers[] = {"Software", "OpenGL"};
    host.console_label = "SUPER NINTENDO";
    host.renderer_choice_offered = 1;
    host.renderer_labels = renderers;
    host.renderer_count = 2;
    host.vsync_offered = 1;
    host.frame_blend_offered = 1;
    host.run_ahead_offered = 1;
    host.shader_offered = 1;
    static launcher_settings settings;
    static launcher_model model;
    launcher_model_init(&model, &settings, &host, nullptr);
    launcher_theme theme = launcher_theme_for_family("snes");
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        settings_page_draw(&model, &theme);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}

BENCHMARK(settings_page_frame)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The launcher's whole frame on the settings page without a window or GL:
// Dear ImGui's new frame, the shell with the page (every section it shows
// open), the card manager's layer and the render to draw lists, with the
// launcher's own fonts built once as the frame loop does. The GL draw of
// the lists is the GPU's share and is left out. Argument 1: the preset
// list cached; 0: a folder walk asked for in every frame, as when a timed
// walk is in flight.
void settings_window_frame(benchmark::State &state)
{
    shader_preset_folder_override(preset_folder().string().c_str());
    shader_presets_cache_enable(state.range(0) != 0);
    ImGuiContext *ctx = headless_context();
    // Every option the display and audio sections can show, each row on.
    static launcher_host_config host;
    static const char *const renderers[] = {"Software", "OpenGL"};
    static const char *const devices[] = {"Default", "Speakers", "Headphones"};
    static const char *const languages[] = {"English", "Deutsch", "Francais"};
    static const char *const aspects[] = {"4:3", "8:7", "16:9"};
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.renderer_choice_offered = 1;
    host.renderer_labels = renderers;
    host.renderer_count = 2;
    host.audio_device_list = devices;
    host.audio_device_count = 3;
    host.language_list = languages;
    host.language_count = 3;
    host.aspect_list = aspects;
    host.aspect_count = 3;
    for (int32_t *offered :
         {&host.window_size_offered, &host.resolutions_offered, &host.antialiasing_offered,
          &host.texture_filtering_offered, &host.screen_model_offered, &host.frame_interpolation_offered,
          &host.spu_quality_offered, &host.skip_fmvs_offered, &host.integer_scaling_offered, &host.hd_textures_offered,
          &host.sharp_scaling_offered, &host.affine_smoothing_offered, &host.rewind_offered, &host.vsync_offered,
          &host.shader_offered, &host.fmv_filter_offered, &host.frame_blend_offered, &host.run_ahead_offered,
          &host.display_aspect_offered, &host.scanlines_offered, &host.present_thread_offered, &host.vrr_offered,
          &host.msu1_offered})
        *offered = 1;
    static launcher_settings settings;
    static launcher_model model;
    launcher_model_init(&model, &settings, &host, nullptr);
    model.working_settings.renderer_index = 1;
    model.working_settings.frame_interpolation = 1;
    model_set_page(&model, LAUNCHER_PAGE_SETTINGS);
    launcher_theme theme = launcher_theme_for_family("snes");
    launcher_fonts_build(&theme, 1.0f, launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                         launcher_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
                         launcher_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                         launcher_asset_path("assets/fonts/OpenMoji-black-glyf.ttf"));
    const unsigned long scans = shader_presets_scan_count();
    const int builds = launcher_fonts_build_count();
    for (auto _ : state) {
        ImGui::NewFrame();
        launcher_window_draw(&model, &theme, 1100, 880);
        memcard_manager_draw(&model, &theme);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = (double)ImGui::GetDrawData()->TotalVtxCount;
    state.counters["scans"] = (double)(shader_presets_scan_count() - scans);
    state.counters["font_builds"] = (double)(launcher_fonts_build_count() - builds);
    ImGui::DestroyContext(ctx);
}

BENCHMARK(settings_window_frame)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
