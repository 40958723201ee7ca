// The Features tab's frame with 200 features: the mod runtime's own provider
// with one package (200 features in ten groups, two options each) packed
// with Info-ZIP and installed as the launcher installs it; one Dear ImGui
// frame per iteration (new frame, the tab, render) without a window, on the
// CPU clock. The tab fetches every feature from the provider each frame.
#include "launcher/pages/mods.h"
#include "launcher/window/window.h"
#include "mods/mod_runtime_c.h"

#include "base/hash/hash.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes two lower-case digits per byte, high nibble first, so 0x3A becomes "3a" and a 32-byte
// digest becomes 64 characters.
std::string hex(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Builds the package's TOML text. The ids run from f0 to f199, and i % 10 puts twenty features in
// each group: f3, f13 and so on up to f193 share Group 3. The experimental mark falls on multiples
// of 7, 29 features in all.
std::string manifest(const std::string &sha)
{
    std::string text = "format_version = 1\nid = \"bench.pack\"\nversion = \"1.0.0\"\nname = \"Bench Pack\"\n"
                       "author = \"Bench\"\n\n[[target]]\ngame_id = \"bench-game\"\nrom_sha256 = \"" +
                       sha + "\"\n\n";
    for (int i = 0; i < 200; ++i) {
        std::string id = "f";
        id += std::to_string(i);
        text += "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + std::to_string(i) + "\"\ngroup = \"Group " +
                std::to_string(i % 10) + "\"\ndescription = \"Feature number " + std::to_string(i) + "\"\n" +
                (i % 7 == 0 ? "experimental = true\n" : "") + "\n";
        // The option ids "on" and "level" repeat for every feature; the feature key is what ties
        // each option to its owner.
        text += "[[option]]\nfeature = \"" + id + "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
                "default = true\n\n";
        text += "[[option]]\nfeature = \"" + id + "\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                "min = 0\nmax = 100\nstep = 5\ndefault = 50\n\n";
    }
    return text;
}

// Sets up the package and provider in its constructor. Each step needs the one before it, and an
// early return leaves ok false, which the benchmark checks before using the provider.
struct fixture {
    fs::path folder;
    const mod_provider *provider = nullptr;
    bool ok = false;

    fixture()
    {
        // The process id keeps two simultaneous runs out of each other's folder; the removal below
        // clears leftovers if an id comes round again.
        folder = fs::temp_directory_path() / ("vendrel-features-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "src");
        // The ROM exists only in memory. Its digest goes into both the manifest's target and the
        // runtime's start-up call, so the two strings must stay the same.
        const std::string rom(65536, '\x33');
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_buffer(rom.data(), rom.size(), digest);
        std::string sha = hex(digest, sizeof digest);
        // The temporary stream closes at the end of this statement, so the manifest is complete on
        // disk before zip reads it.
        std::ofstream(folder / "src" / "manifest.toml") << manifest(sha);
        // Changing into src first stores manifest.toml at the archive's root, without a folder
        // prefix.
        std::string zip = "cd '" + (folder / "src").string() + "' && zip -q -r '" + (folder / "bench.snesmod").string() +
                          "' manifest.toml";
        if (std::system(zip.c_str()) != 0)
            return;
        if (snes_mod_runtime_initialize_c((folder / "mods").string().c_str(), "bench-game", sha.c_str()) != 1)
            return;
        provider = snes_mod_runtime_launcher_provider_c();
        ok = provider && provider->provider_install(provider->context, (folder / "bench.snesmod").string().c_str()) == 1;
    }
    ~fixture() { fs::remove_all(folder); }
};

void features_tab_frame(benchmark::State &state)
{
    // Built on the first call and shared by later calls and repetitions, so packing and installing
    // happen once, outside the timed loop. A failed set-up is kept too, and every later call
    // skips.
    static fixture fx;
    if (!fx.ok) {
        state.SkipWithError("the fixture package could not be installed (is zip installed?)");
        return;
    }
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100.0f, 880.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    launcher_theme theme = launcher_theme_for_family("snes");
    static launcher_host_config host;
    host.console_label = "SUPER NINTENDO";
    host.mod_provider = fx.provider;
    static launcher_settings settings;
    auto model = std::make_unique<launcher_model>();
    launcher_model_init(model.get(), &settings, &host, nullptr);
    model->mods_selected_feature = 3;
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        mods_features_tab_draw(model.get(), &theme);
        ImGui::End();
        ImGui::Render();
    };
    // Two untimed frames keep ImGui's first-use work, such as creating the window, out of the
    // measurement.
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.counters["features"] = (double)mod_visible_feature_count(fx.provider);
    ImGui::DestroyContext(ctx);
}

BENCHMARK(features_tab_frame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
