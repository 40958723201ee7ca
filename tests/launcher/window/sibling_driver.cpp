// Runs one launcher run with a fake host of a sibling console for the page
// tests: sibling_driver --console=psx|n64 [options] <config.ini> [<content>].
//   --players=N        the host's player count
//   --pak-slot-limit=N the cartridge host's pak slot limit (default 4)
//   --artwork=DIR      the host's artwork folder
//   --card=S:PATH      memory-card slot S (0/1) holds that card, enabled
//   --card-off=S       memory-card slot S is disabled
//   --cart=P:PATH      player P's Transfer Pak holds that cartridge
//   --save=P:PATH      ... with that battery save
// The disc probe reads a disc's serial from its first line. The memory-card
// probe reads the card's directory (valid: 131,072 bytes starting "MC"; a
// block is used when its directory frame's state is 0x51 to 0x53). The
// Transfer Pak probe reads a text cartridge of key=value lines: identified
// when it has a title line; the save summary and ID come from the save file
// when one is given, else from the cartridge; "colour=" gives its colour.
// Every probe says what it was given on stderr. File requests go to the
// desktop layer's dialogs (SDL's, where a display offers them).
#include "host/desktop/desktop.h"
#include "launcher/window/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> read_keys(const char *path)
{
    std::map<std::string, std::string> keys;
    if (!path)
        return keys;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

template <size_t N> void put(char (&out)[N], const std::string &text) { std::snprintf(out, N, "%s", text.c_str()); }

int32_t disc_probe(const char *content_path, launcher_disc_info *out)
{
    std::ifstream in(content_path);
    std::string serial;
    std::getline(in, serial);
    std::fprintf(stderr, "[driver] disc probe: %s serial=%s\n", content_path, serial.c_str());
    put(out->serial, serial);
    put(out->region, "NTSC-U");
    out->accepted = 1;
    out->acceptance_state = 1;
    return 1;
}

int32_t card_probe(const char *card_path, launcher_memory_card_info *out)
{
    std::ifstream in(card_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out->valid = bytes.size() == 131072 && bytes.compare(0, 2, "MC") == 0;
    int used = 0;
    for (int b = 0; b < 15 && out->valid; ++b) {
        unsigned char state = (unsigned char)bytes[(size_t)(b + 1) * 128];
        out->used[b] = state >= 0x51 && state <= 0x53;
        used += out->used[b];
    }
    std::fprintf(stderr, "[driver] card probe: %s valid=%d used=%d\n", card_path, out->valid, used);
    return 1;
}

int32_t pak_probe(const char *cartridge_path, const char *save_path, uint8_t record[LAUNCHER_TPAK_INFO_SIZE])
{
    std::fprintf(stderr, "[driver] pak probe: %s save=%s\n", cartridge_path, save_path ? save_path : "(null)");
    std::map<std::string, std::string> cart = read_keys(cartridge_path);
    if (!cart.count("title"))
        return 0;
    std::map<std::string, std::string> save = save_path ? read_keys(save_path) : cart;
    launcher_tpak_info info{};
    put(info.title, cart["title"]);
    put(info.save_summary, save["summary"]);
    put(info.save_id, save["id"]);
    info.colour = std::atoi(cart["colour"].c_str());
    std::memcpy(record, &info, sizeof info);
    return 1;
}

// "N:text" into a slot number and the text.
bool slot_arg(const char *arg, int *slot, const char **text)
{
    if (arg[0] < '0' || arg[0] > '9' || arg[1] != ':')
        return false;
    *slot = arg[0] - '0';
    *text = arg + 2;
    return true;
}

const char *value_of(const char *arg, const char *name)
{
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 ? arg + n : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    static launcher_settings settings;
    static launcher_host_config host;
    std::string console = "psx";
    static std::string artwork;
    int players = 0;
    int pak_slot_limit = 4;
    bool ports = false;
    static std::string settings_file;
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        const char *a = argv[1], *v = nullptr;
        int slot = 0;
        if ((v = value_of(a, "--console=")))
            console = v;
        else if ((v = value_of(a, "--players=")))
            players = std::atoi(v);
        else if ((v = value_of(a, "--pak-slot-limit=")))
            pak_slot_limit = std::atoi(v);
        else if ((v = value_of(a, "--artwork=")))
            artwork = v;
        else if (std::strcmp(a, "--ports") == 0)
            ports = true;
        else if ((v = value_of(a, "--settings=")))
            settings_file = v;
        else if ((v = value_of(a, "--card=")) && slot_arg(v, &slot, &v) && slot < 2) {
            put(settings.memory_card_paths[slot], v);
            settings.memory_card_enabled[slot] = 1;
        } else if ((v = value_of(a, "--card-off=")))
            settings.memory_card_enabled[std::atoi(v) & 1] = 0;
        else if ((v = value_of(a, "--cart=")) && slot_arg(v, &slot, &v) && slot < 4)
            put(settings.tpak_cart_paths[slot], v);
        else if ((v = value_of(a, "--save=")) && slot_arg(v, &slot, &v) && slot < 4)
            put(settings.tpak_save_paths[slot], v);
        else {
            std::fprintf(stderr, "sibling_driver: unknown option %s\n", a);
            return 2;
        }
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: sibling_driver --console=psx|n64 [options] <config.ini> [<content>]\n");
        return 2;
    }
    // The host's own store of the settings record, read before the run and
    // written after it, as a host keeps them between runs of the game.
    if (!settings_file.empty()) {
        std::ifstream in(settings_file, std::ios::binary);
        launcher_settings stored{};
        if (in.read(reinterpret_cast<char *>(&stored), sizeof stored))
            settings = stored;
    }
    host.config_path = argv[1];
    host.artwork_folder = artwork.empty() ? nullptr : artwork.c_str();
    if (console == "n64") {
        host.display_name = "Driver Cartridge Game";
        host.console_label = "NINTENDO 64";
        host.console_family = "n64";
        host.max_players = players ? players : 4;
        host.tpak_offered = 1;
        host.pak_slot_limit = pak_slot_limit;
        host.pak_check_callback = pak_probe;
    } else {
        host.display_name = "Driver Disc Game";
        host.console_label = "PLAYSTATION";
        host.console_family = "psx";
        host.content_noun = "Disc";
        host.max_players = players ? players : 2;
        host.memory_card_slots = 2;
        host.disc_probe_callback = disc_probe;
        host.memory_card_probe_callback = card_probe;
        // The port device choice, with the multitap for more than two.
        if (ports) {
            host.multitap_offered = 1;
            host.multitap_analog_offered = 1;
            settings.multitap = host.max_players > 2;
        }
    }
    desktop_install_sdl_ui();
    char content[1024] = "";
    int action = run_window(nullptr, &settings, &host, argc > 2 ? argv[2] : nullptr, content, sizeof content);
    std::printf("[driver] action=%d content=%s\n", action, content);
    for (int s = 0; s < 2; ++s)
        std::printf("[driver] card %d: %s enabled=%d\n", s, settings.memory_card_paths[s],
                    settings.memory_card_enabled[s]);
    for (int p = 0; p < 4; ++p)
        std::printf("[driver] pak %d: kind=%d cart=%s save=%s\n", p, settings.pak_kind[p], settings.tpak_cart_paths[p],
                    settings.tpak_save_paths[p]);
    std::printf("[driver] port 1: device=%d\n[driver] port 2: device=%d\n", settings.device_type[0],
                settings.device_type[1]);
    if (!settings_file.empty())
        std::ofstream(settings_file, std::ios::binary)
            .write(reinterpret_cast<const char *>(&settings), sizeof settings);
    return 0;
}
