// Runs one launcher run with a fake SNES host for the launcher window tests:
// launcher_driver [--shared-sdl] [--in-game] [--fixture-rom] [--provider=<mode>]
// <config.ini> [<initial ROM>]. The host's mod provider has one feature whose
// content import takes two seconds, and no packages. --shared-sdl runs the launcher as the
// in-game one does, on a running game's SDL (and the clipboard is printed
// after the run); --in-game marks the host configuration in-game;
// --fixture-rom makes the tests' fixture ROM the one the host accepts;
// --defaults gives the host a default settings record (all zero);
// --netplay offers netplay, --netplay-lobby too with the player in a lobby
// and two more features, both on; --binding-option gives "pack" a key
// binding option and adds "Alpha", which has none.
// --psx-cards=<card 1>,<card 2> makes it a PS1-like host whose settings
// hold those card paths (either may be empty), with the tests' card service
// over the real files; --dialog-answers=<file> answers the desktop dialogs
// from that file, a line each ("cancel", "too-long", "fail:<SDL text>" or a
// path), and prints each dialog asked for. F16 (key:F16) stands for the window
// system's quit request.
// The provider's commit by mode: none (commits), fail (refuses),
// async (on the preparation worker, reporting progress until cancelled, or
// for ten minutes, longer than any test runs), background-fail (prepares in the background and
// the worker's commit refuses).
#include "launcher/window/window.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "mods/mod_provider.h"
#include "base/os/dialogs.h"
#include "tests/launcher/pages/fixture_rom.h"
#include "tests/support/fake_card_service.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool g_lobby_features;
bool g_binding_option;

// "pack"; with the lobby's features also "Alpha" and "Beta", both on; with
// the binding option "pack" and "Alpha".
int feature_count(void *) { return g_lobby_features ? 3 : g_binding_option ? 2 : 1; }

int feature_get(void *, int index, mod_feature_info *out)
{
    static const char *const kNames[] = {"pack", "Alpha", "Beta"};
    if (index < 0 || index >= feature_count(nullptr))
        return 0;
    std::snprintf(out->feature_id, sizeof out->feature_id, "%s", kNames[index]);
    std::snprintf(out->name, sizeof out->name, "%s", kNames[index]);
    std::snprintf(out->package_id, sizeof out->package_id, "%s", "demo");
    out->enabled = index > 0;
    out->option_count = g_binding_option && index == 0 ? 1 : 0;
    return 1;
}

int option_get(void *, const char *, const char *feature, int index, mod_option_info *out)
{
    if (!g_binding_option || std::strcmp(feature, "pack") != 0 || index != 0)
        return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", "keys");
    std::snprintf(out->label, sizeof out->label, "%s", "Fire keys");
    std::snprintf(out->value, sizeof out->value, "%s", "none");
    std::snprintf(out->default_value, sizeof out->default_value, "%s", "none");
    out->type = 4;
    return 1;
}

int enable(void *, const char *, const char *, int) { return 1; }

int set_option(void *, const char *, const char *, const char *option, const char *value)
{
    std::fprintf(stderr, "[driver] option %s=%s\n", option, value);
    return 1;
}

// No packages are installed; the packages tab still draws its frame.
int package_count(void *) { return 0; }
int package_get(void *, int, mod_package_info *) { return 0; }

bool g_in_lobby;

int in_lobby(void *) { return g_in_lobby ? 1 : 0; }

int import_content(void *, const char *, const char *, const char *resource, const char *, const char *,
                   mod_provider_job_progress_fn, void *, char *message, int message_size)
{
    std::fprintf(stderr, "[driver] import started: %s\n", resource);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::snprintf(message, (size_t)message_size, "%s", "imported");
    std::fprintf(stderr, "[driver] import finished\n");
    return 1;
}

int g_commits;

int commit_ok(void *, const char *path)
{
    std::fprintf(stderr, "[driver] commit %d: %s\n", ++g_commits, path ? path : "");
    return 1;
}

int commit_refused(void *, const char *path)
{
    std::fprintf(stderr, "[driver] commit %d: %s\n", ++g_commits, path ? path : "");
    return 0;
}

const char *commit_error(void *) { return "The driver's mods could not be committed."; }

bool file_holds(const char *path, const char *text)
{
    std::ifstream in(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return held.find(text) != std::string::npos;
}

int commit_with_progress(void *, const char *, mod_provider_report_fn report, void *user)
{
    std::fprintf(stderr, "[driver] preparation started\n");
    // Until the launcher cancels: a run that must see the preparation under
    // way cannot miss it on a slow machine.
    bool go_on = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (go_on && std::chrono::steady_clock::now() < give_up) {
        go_on = report(user, 0.4f, "Verifying mod files") != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!go_on) {
        // Winding down takes a moment, as a real preparation would: here
        // until the window has drawn that it waits (its item dump says so),
        // however slowly its frames come, or else 600 ms.
        std::fprintf(stderr, "[driver] preparation saw cancel\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const char *dump = std::getenv("VENDREL_TEST_ITEM_RECTS");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (dump && *dump && !file_holds(dump, "Canceling preparation...") &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "[driver] preparation finished\n");
    return go_on ? 1 : 0;
}

int prepare_step(void *, const char *) { return 0; }

void *prepare_context(void *) { return &g_commits; }

std::vector<std::string> g_dialog_answers;
size_t g_dialog_next;

int fake_dialog_available(void) { return 1; }

int fake_dialog_show(int kind, const char *title, const dialog_filter *filters, int count, const char *default_path,
                     char *out, size_t size)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "|" : "") + (filters[i].label ? filters[i].label : "") + ":" + filters[i].pattern;
    std::fprintf(stderr, "[driver] dialog kind=%d title=%s filters=%s start=%s\n", kind, title ? title : "",
                 list.c_str(), default_path ? default_path : "");
    std::string answer = g_dialog_next < g_dialog_answers.size() ? g_dialog_answers[g_dialog_next++] : "cancel";
    if (answer == "cancel")
        return DIALOG_CANCELLED;
    if (answer == "too-long")
        return DIALOG_TOO_LONG;
    if (answer.rfind("fail:", 0) == 0) {
        SDL_SetError("%s", answer.c_str() + 5);
        return DIALOG_UNAVAILABLE;
    }
    std::snprintf(out, size, "%s", answer.c_str());
    return DIALOG_CHOSEN;
}

int fake_dialog_warn(const char *, const char *) { return 1; }

bool SDLCALL quit_on_f16(void *, SDL_Event *e)
{
    if (e->type == SDL_EVENT_KEY_DOWN && e->key.key == SDLK_F16) {
        SDL_Event quit;
        std::memset(&quit, 0, sizeof quit);
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool shared = false, in_game = false, fixture = false, defaults = false, netplay = false;
    const char *mode = "none";
    const char *psx_cards = nullptr;
    const char *dialog_answers = nullptr;
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        shared = shared || std::strcmp(argv[1], "--shared-sdl") == 0;
        in_game = in_game || std::strcmp(argv[1], "--in-game") == 0;
        fixture = fixture || std::strcmp(argv[1], "--fixture-rom") == 0;
        defaults = defaults || std::strcmp(argv[1], "--defaults") == 0;
        netplay = netplay || std::strncmp(argv[1], "--netplay", 9) == 0;
        g_in_lobby = g_in_lobby || std::strcmp(argv[1], "--netplay-lobby") == 0;
        g_binding_option = g_binding_option || std::strcmp(argv[1], "--binding-option") == 0;
        if (std::strncmp(argv[1], "--provider=", 11) == 0)
            mode = argv[1] + 11;
        if (std::strncmp(argv[1], "--psx-cards=", 12) == 0)
            psx_cards = argv[1] + 12;
        if (std::strncmp(argv[1], "--dialog-answers=", 17) == 0)
            dialog_answers = argv[1] + 17;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_driver <config.ini> [<rom>]\n");
        return 2;
    }
    static mod_provider provider;
    provider.provider_feature_count = feature_count;
    provider.provider_feature_get = feature_get;
    provider.provider_package_count = package_count;
    provider.provider_package_get = package_get;
    provider.package_extension = ".snesmod";
    provider.package_label = "Vendrel mod package (.snesmod)";
    provider.provider_import_content = import_content;
    provider.provider_error = commit_error;
    if (g_binding_option) {
        provider.provider_feature_option_get = option_get;
        provider.provider_feature_set_option = set_option;
        provider.provider_feature_enable = enable;
    }
    if (std::strcmp(mode, "fail") == 0) {
        provider.provider_commit = commit_refused;
    } else if (std::strcmp(mode, "async") == 0) {
        provider.provider_commit = commit_ok;
        provider.provider_commit_with_progress = commit_with_progress;
        provider.async_prepare = 1;
    } else if (std::strcmp(mode, "background-fail") == 0) {
        provider.provider_commit = commit_refused;
        provider.provider_prepare_step = prepare_step;
        provider.provider_prepare_context = prepare_context;
        provider.async_prepare = 1;
    }

    static launcher_host_config host;
    host.display_name = "Driver Game";
    host.console_label = "SUPER NINTENDO";
    host.console_family = "snes";
    host.config_path = argv[1];
    // The remembered ROM lives beside the config, not beside the shared
    // program, so runs in other folders never see it.
    static std::string remembered;
    remembered = std::string(argv[1]);
    size_t slash = remembered.find_last_of('/');
    remembered = (slash == std::string::npos ? std::string(".") : remembered.substr(0, slash)) + "/rom.cfg";
    host.remembered_rom_file = remembered.c_str();
    host.vsync_offered = 1;
    host.mod_provider = &provider;
    host.in_game = in_game ? 1 : 0;
    static uint8_t accepted[1][32];
    if (fixture) {
        char sha[65], crc[9];
        fixture_rom_identity(sha, crc);
        for (int i = 0; i < 32; ++i)
            accepted[0][i] = (uint8_t)std::strtoul(std::string(sha + 2 * i, 2).c_str(), nullptr, 16);
        host.accepted_sha256_list = accepted;
        host.accepted_sha256_count = 1;
        host.expected_crc32 = (uint32_t)std::strtoul(crc, nullptr, 16);
        host.has_expected_crc32 = 1;
        host.region_label = "USA";
        static std::string variant = fixture_sha256_hex(fixture_rom_variant_bytes());
        static launcher_catalog_row catalogue[1] = {{"Quarnel in Skarrow (Beta)", variant.c_str(), nullptr, nullptr, 0,
                                                     nullptr}};
        host.rom_catalog = catalogue;
        host.rom_catalog_count = 1;
    }
    static netplay_host_ops ops;
    ops.in_lobby = in_lobby;
    if (netplay) {
        host.netplay_available = 1;
        host.netplay_ops = &ops;
        g_lobby_features = g_in_lobby;
    }
    static launcher_settings default_settings;
    if (defaults)
        host.default_settings = &default_settings;
    static launcher_settings settings;
    if (psx_cards) {
        host.console_label = "PLAYSTATION";
        host.console_family = "psx";
        host.card_service = &fake_cards::service();
        std::string cards = psx_cards;
        size_t comma = cards.find(',');
        std::snprintf(settings.memory_card_paths[0], sizeof settings.memory_card_paths[0], "%s",
                      cards.substr(0, comma).c_str());
        if (comma != std::string::npos)
            std::snprintf(settings.memory_card_paths[1], sizeof settings.memory_card_paths[1], "%s",
                          cards.substr(comma + 1).c_str());
    }
    if (dialog_answers) {
        std::ifstream in(dialog_answers);
        for (std::string line; std::getline(in, line);)
            g_dialog_answers.push_back(line);
        static const dialog_backend backend = {fake_dialog_available, fake_dialog_show, fake_dialog_warn};
        dialog_set_backend(&backend);
    }
    if (psx_cards) {
        // The watch lives on SDL's event list, which must be up first.
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        SDL_AddEventWatch(quit_on_f16, nullptr);
    }
    char rom[1024] = "";
    if (shared)
        launcher_set_shared_sdl(1);
    int action = run_window(nullptr, &settings, &host, argc > 2 ? argv[2] : nullptr, rom, sizeof rom);
    std::printf("[driver] action=%d rom=%s\n", action, rom);
    if (shared) {
        launcher_set_shared_sdl(0);
        std::printf("[driver] SDL video still up: %d\n", SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0);
        char *clip = SDL_GetClipboardText();
        std::printf("[driver] clipboard=%s\n", clip ? clip : "");
        SDL_free(clip);
    }
    return 0;
}
