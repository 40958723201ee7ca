// The Memory Card Manager's frame with two full cards (15 saves each, all
// with three-frame icons) open side by side: one Dear ImGui frame (NewFrame,
// the manager, Render) without a window or GL, at the default 1100 x 880.
#include "launcher/cards/card_drafts.h"
#include "launcher/model/model.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"
#include "tests/support/fake_card_service.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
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

BENCHMARK(memcard_manager_frame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
