// The Memory Card Manager's frame with two full cards (15 saves each, all
// with three-frame icons) open side by side: one Dear ImGui frame (NewFrame,
// the manager, Render) without a window or GL, at the default 1100 x 880;
// and whole launcher runs with the manager open, a short and a long one, on
// the main thread's CPU clock (as the launcher frame benchmark measures):
// the long run's time less the short run's, divided by the extra frames, is
// one frame's CPU time.
#include "launcher/cards/card_drafts.h"
#include "launcher/model/model.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"
#include "tests/support/fake_card_service.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string full_card(const char *name)
{
    fs::path dir = fs::temp_directory_path() / "vendrel-memcard-bench";
    fs::create_directories(dir);
    std::vector<fake_cards::fixture_save> saves;
    for (int i = 0; i < 15; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "BASLUS-%05dSAVE", i);
        saves.push_back({file, std::string("A long enough save title number ") + std::to_string(i), 3});
    }
    fs::path path = dir / name;
    fake_cards::card_fixture_write(path.string(), saves);
    return path.string();
}

void memcard_manager_frame(benchmark::State &state)
{
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    static launcher_host_config host;
    host.console_label = "PLAYSTATION";
    host.card_service = &fake_cards::service();
    static launcher_settings settings;
    std::snprintf(settings.memory_card_paths[0], sizeof settings.memory_card_paths[0], "%s",
                  full_card("one.mcd").c_str());
    std::snprintf(settings.memory_card_paths[1], sizeof settings.memory_card_paths[1], "%s",
                  full_card("two.mcd").c_str());
    static launcher_model model;
    launcher_model_init(&model, &settings, &host, nullptr);
    launcher_theme theme = launcher_theme_for_family("psx");
    memcard_manager_open(&model);
    g_memcard.drafts[0].selected_save = 3;
    for (auto _ : state) {
        ImGui::NewFrame();
        memcard_manager_draw(&model, &theme);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["saves"] = (double)(g_memcard.drafts[0].saves.size() + g_memcard.drafts[1].saves.size());
    memcard_reset_slots();
    ImGui::DestroyContext(ctx);
}

// A PS1-like host with the tests' card service over the two full cards.
launcher_host_config &card_host(launcher_settings &settings)
{
    static launcher_host_config host;
    static std::string config, remembered;
    fs::path dir = fs::temp_directory_path() / "vendrel-memcard-bench";
    fs::create_directories(dir);
    config = (dir / "config.ini").string();
    remembered = (dir / "rom.cfg").string();
    std::ofstream(config, std::ios::trunc) << "";
    host = launcher_host_config{};
    host.display_name = "Benchmark";
    host.console_label = "PLAYSTATION";
    host.console_family = "psx";
    host.config_path = config.c_str();
    host.remembered_rom_file = remembered.c_str();
    host.card_service = &fake_cards::service();
    settings = launcher_settings{};
    std::snprintf(settings.memory_card_paths[0], sizeof settings.memory_card_paths[0], "%s",
                  full_card("one.mcd").c_str());
    std::snprintf(settings.memory_card_paths[1], sizeof settings.memory_card_paths[1], "%s",
                  full_card("two.mcd").c_str());
    return host;
}

int card_run(const std::string &script, const std::string &dump)
{
    setenv("ZOV_SCRIPT", script.c_str(), 1);
    setenv("VENDREL_TEST_ITEM_RECTS", dump.c_str(), 1);
    static launcher_settings settings;
    launcher_host_config &host = card_host(settings);
    char rom[16];
    return run_window(nullptr, &settings, &host, nullptr, rom, sizeof rom);
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Where the "Open Memory Card Manager" button's centre is, from a run with
// the item dump; then a run that clicks there without waiting on the dump
// must show both cards. The timed runs then click there too, with the dump
// off (it would add its own cost to every frame).
bool manager_click(std::string *click)
{
    std::string dump = (fs::temp_directory_path() / "vendrel-memcard-bench" / "items.txt").string();
    card_run("wait-item:Open Memory Card Manager;quit", dump);
    const std::string head = "item\tOpen Memory Card Manager\t";
    std::string items = read_text(dump);
    size_t at = items.find(head);
    float x0, y0, x1, y1;
    if (at == std::string::npos ||
        std::sscanf(items.c_str() + at + head.size(), "%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1) != 4)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "click:%.1f,%.1f", (x0 + x1) / 2, (y0 + y1) / 2);
    *click = text;
    card_run("wait:30;" + *click + ";wait:30;quit", dump);
    items = read_text(dump);
    size_t first = items.find("text\tValid card | 0 / 15 blocks free\t");
    return first != std::string::npos && items.find("text\tValid card | 0 / 15 blocks free\t", first + 1) !=
                                             std::string::npos;
}

void memcard_manager_run(benchmark::State &state)
{
    if (!std::getenv("ZOV_FORCE_USABLE_BOUNDS"))
        setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
    setenv("ZOV_SMOKE_FRAMES", "100000", 1);
    static std::string click;
    static bool found = manager_click(&click);
    if (!found) {
        state.SkipWithError("the manager did not open with both cards");
        return;
    }
    const std::string script = "wait:30;" + click + ";wait:30;wait:" + std::to_string(state.range(0)) + ";quit";
    for (auto _ : state) {
        int action = card_run(script, "");
        benchmark::DoNotOptimize(action);
    }
    state.counters["extra_frames"] = (double)state.range(0);
}

BENCHMARK(memcard_manager_run)
    ->Arg(0)
    ->Arg(120)
    ->ArgName("frames")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK(memcard_manager_frame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
