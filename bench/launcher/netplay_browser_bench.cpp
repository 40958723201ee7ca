// The lobby browser's cost with 200 lobbies, 200 players online and 100
// server chat lines from the test component, signed in and connected:
// whole launcher runs at the default 1100 x 880 window showing the browser,
// a short and a long one, on the main thread's CPU clock (as the launcher
// frame benchmark measures); the long run's time less the short run's,
// divided by the extra frames, is one frame's CPU time. Then the page alone
// in a Dear ImGui frame without a window or GL.
#include "launcher/pages/netplay_pages.h"
#include "launcher/pages/pages.h"
#include "launcher/window/window.h"
#include "tests/support/netplay_fake.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

netplay_fake::fake &component()
{
    static netplay_fake::fake f;
    static bool filled = false;
    if (!filled) {
        filled = true;
        f.value["sign_in_offered"] = 1;
        f.value["sign_in_state"] = 2;
        f.value["server_connected"] = 1;
        f.text["signed_in_name"] = "Bencher";
        f.text["player_name_default"] = "Bencher";
        for (int i = 0; i < 200; ++i) {
            lobby_summary l{};
            put(l.address, "10.0.0." + std::to_string(i % 250) + ":7777");
            put(l.name, "Lobby number " + std::to_string(i));
            put(l.country, i % 3 ? "se" : "us");
            l.players = 1 + i % 4;
            l.max_players = 4;
            l.locked = i % 5 == 0;
            l.latency_ms = i % 7 == 0 ? -1 : 20 + i % 90;
            l.latency_estimated = i % 2;
            l.kind = i % 4 == 0;
            l.spectators_allowed = i % 3 == 0;
            l.max_spectators = 4;
            f.lobbies.push_back(l);

            online_player p{};
            put(p.name, "Player " + std::to_string(i));
            put(p.account_id, "acct-" + std::to_string(i));
            put(p.country, "de");
            put(p.lobby_name, "Lobby number " + std::to_string(i / 2));
            p.in_lobby = i % 2;
            p.hosting = i % 4 == 0;
            p.is_you = i == 0;
            f.players.push_back(p);
        }
        for (int i = 0; i < 100; ++i) {
            chat_message m{};
            put(m.sender_name, "Player " + std::to_string(i));
            put(m.sender_account_id, "acct-" + std::to_string(i));
            put(m.message_id, "msg-" + std::to_string(i));
            put(m.text, "Anyone up for a match on the second map? Line " + std::to_string(i));
            m.sequence = i + 1;
            m.is_system = i % 25 == 0;
            f.server_chat.push_back(m);
        }
    }
    // The log would grow with every call of every frame.
    f.log.clear();
    return f;
}

void netplay_browser_run(benchmark::State &state)
{
    std::string frames = std::to_string(state.range(0));
    setenv("ZOV_SMOKE_FRAMES", frames.c_str(), 1);
    setenv("ZOV_SCRIPT", "view:netplay;wait:100000", 1);
    if (!std::getenv("ZOV_FORCE_USABLE_BOUNDS"))
        setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
    for (auto _ : state) {
        static launcher_settings settings;
        static launcher_host_config host;
        host.console_label = "SUPER NINTENDO";
        host.console_family = "snes";
        host.netplay_available = 1;
        host.netplay_ops = component().table();
        char rom[16];
        int action = run_window("Benchmark", &settings, &host, nullptr, rom, sizeof rom);
        benchmark::DoNotOptimize(action);
    }
    state.counters["frames"] = (double)state.range(0);
}

BENCHMARK(netplay_browser_run)
    ->Arg(2)
    ->Arg(122)
    ->ArgName("frames")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void netplay_browser_frame(benchmark::State &state)
{
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    static launcher_host_config host;
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.netplay_available = 1;
    host.netplay_ops = component().table();
    static launcher_settings settings;
    static launcher_model model;
    launcher_model_init(&model, &settings, &host, nullptr);
    model.page = LAUNCHER_PAGE_NETPLAY;
    model.play_mode = 2;
    launcher_theme theme = launcher_theme_for_family("snes");
    int n = 0;
    for (auto _ : state) {
        if (++n % 64 == 0)
            component();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        netplay_page_draw(&model, &theme);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}

BENCHMARK(netplay_browser_frame)->Unit(benchmark::kMicrosecond);

} // namespace
