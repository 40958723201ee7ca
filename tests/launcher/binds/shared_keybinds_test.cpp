// keybinds.ini between the launcher and the game, which share it: every key
// SDL names, bound in the launcher's store and written, is the key the
// game's reader then takes; a comment after a value is no part of the key
// for either side and stays through a rebind; a rebind that cannot reach
// the file says so beside the keys.
#include "host/keybinds/keybinds.h"
#include "launcher/binds/binds.h"
#include "tests/host/desktop/run_files.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string &name) { return run_files::fresh_dir("shared-keybinds", name); }

using run_files::slurp;

// The game reads with SDL's own names, as the desktop layer hands them in.
int32_t sdl_lookup(const char *name) { return (int32_t)SDL_GetScancodeFromName(name); }

// The game's reading of the keybinds.ini in dir (the program "in" dir), as
// a start-up does it; the store's tables are process-wide, so each test
// starts from the defaults and leaves them.
class SharedKeybinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        keybinds_use_name_lookup(sdl_lookup);
        for (int p = 1; p <= 8; ++p)
            snes_keybinds_reset_player(p);
    }
    void TearDown() override
    {
        keybinds_use_name_lookup(nullptr);
        for (int p = 1; p <= 8; ++p)
            snes_keybinds_reset_player(p);
    }
    static void game_reads(const fs::path &dir)
    {
        testing::internal::CaptureStdout();
        keybinds_load((dir / "program").string().c_str());
        testing::internal::GetCapturedStdout();
    }
    static void launcher_reads(const fs::path &file)
    {
        testing::internal::CaptureStdout();
        snes_keybinds_parse(file.string().c_str());
        testing::internal::GetCapturedStdout();
    }
    static int launcher_writes(const fs::path &file)
    {
        testing::internal::CaptureStdout();
        int written = snes_keybinds_write(file.string().c_str());
        testing::internal::GetCapturedStdout();
        return written;
    }
};

} // namespace

// Ninety-six keys a file (twelve buttons of eight players), as many files
// as SDL has names. SDL itself gives one name to two scancodes (Return):
// what the launcher reads back there is what the game must read.
TEST_F(SharedKeybinds, EveryKeySdlNamesIsTheKeyTheGameReads)
{
    std::vector<int32_t> named;
    for (int sc = 1; sc < SDL_SCANCODE_COUNT; ++sc) {
        const char *name = SDL_GetScancodeName((SDL_Scancode)sc);
        if (name && *name)
            named.push_back(sc);
    }
    ASSERT_GT(named.size(), 200u) << "SDL names its keys";
    const fs::path dir = fresh_dir("every-key");
    const fs::path file = dir / "keybinds.ini";
    int beyond_duplicates = 0;
    for (size_t first = 0; first < named.size(); first += 96) {
        fs::remove(file);
        for (size_t i = first; i < first + 96; ++i) {
            const int32_t sc = i < named.size() ? named[i] : 0;
            snes_keybinds_set((int)((i - first) / 12) + 1, (int)((i - first) % 12), sc);
        }
        ASSERT_EQ(launcher_writes(file), 1);
        game_reads(dir);
        launcher_reads(file);
        for (size_t i = first; i < first + 96 && i < named.size(); ++i) {
            const int player = (int)((i - first) / 12) + 1, action = (int)((i - first) % 12);
            const int32_t sc = named[i];
            const char *name = SDL_GetScancodeName((SDL_Scancode)sc);
            SCOPED_TRACE(std::string(name) + " (" + std::to_string(sc) + ")");
            const int32_t sdl_reads = sdl_lookup(name);
            EXPECT_EQ(snes_keybinds_get(player, action), sdl_reads) << "the launcher's own reading";
            EXPECT_EQ(g_keybinds[player - 1][action], sdl_reads) << "the game's reading";
            if (sdl_reads != sc)
                ++beyond_duplicates;
        }
    }
    EXPECT_LE(beyond_duplicates, 1) << "only SDL's second Return reads as the first";
    // The keys the issue was found with are among them.
    const fs::path iso = dir / "iso";
    fs::create_directories(iso);
    std::ofstream(iso / "keybinds.ini") << "[player1]\na = NonUSBackslash\nb = Keypad 00\nx = MediaPlay\n";
    game_reads(iso);
    EXPECT_EQ(g_keybinds[0][kKeybind_A], SDL_SCANCODE_NONUSBACKSLASH);
    EXPECT_EQ(g_keybinds[0][kKeybind_B], SDL_SCANCODE_KP_00);
    EXPECT_EQ(g_keybinds[0][kKeybind_X], SDL_SCANCODE_MEDIA_PLAY);
}

// A value may end in a comment: blanks, then '#' or ';'. The whole value
// names the key when it can ("#", ";" and "Keypad #" are keys), the text
// before the comment otherwise. Both sides read it so, and a rebind writes
// the new key before the same comment.
TEST_F(SharedKeybinds, ACommentAfterAValueIsNoPartOfTheKeyAndStaysThroughARebind)
{
    const fs::path dir = fresh_dir("comments");
    const fs::path file = dir / "keybinds.ini";
    const std::string head = "# mine\n[player1]\n";
    const std::string lines = "a       = X   # my jump key\n"
                              "b = Z ; the other one\n"
                              "x = Keypad #\n"
                              "y = Keypad #  # the hash on the keypad\n"
                              "l = #\n"
                              "r = ;\n"
                              "select  = None  # kept free\n"
                              "start = Nonsense # kept as it is\n"
                              "up = Left Shift\t;\ttab before\n";
    std::ofstream(file, std::ios::binary) << head << lines << "\n[player2]\n";
    const struct {
        int button;
        int32_t scancode;
    } want[] = {
        {kKeybind_A, SDL_SCANCODE_X},          {kKeybind_B, SDL_SCANCODE_Z},
        {kKeybind_X, SDL_SCANCODE_KP_HASH},    {kKeybind_Y, SDL_SCANCODE_KP_HASH},
        {kKeybind_L, SDL_SCANCODE_NONUSHASH},  {kKeybind_R, SDL_SCANCODE_SEMICOLON},
        {kKeybind_Select, 0},                  {kKeybind_Start, 0},
        {kKeybind_Up, SDL_SCANCODE_LSHIFT},
    };
    game_reads(dir);
    launcher_reads(file);
    for (const auto &w : want) {
        SCOPED_TRACE(w.button);
        EXPECT_EQ(g_keybinds[0][w.button], w.scancode) << "the game";
        EXPECT_EQ(snes_keybinds_get(1, w.button), w.scancode) << "the launcher";
    }

    // A rebind writes every line the launcher owns in its own form, each
    // with the comment it had.
    snes_keybinds_set(1, SNES_KEY_A, SDL_SCANCODE_NONUSBACKSLASH);
    snes_keybinds_set(1, SNES_KEY_START, SDL_SCANCODE_K);
    ASSERT_EQ(launcher_writes(file), 1);
    const std::string after = slurp(file);
    const std::string want_lines = "a       = NonUSBackslash   # my jump key\n"
                                   "b       = Z ; the other one\n"
                                   "x       = Keypad #\n"
                                   "y       = Keypad #  # the hash on the keypad\n"
                                   "l       = #\n"
                                   "r       = ;\n"
                                   "select  = None  # kept free\n"
                                   "start   = K # kept as it is\n"
                                   "up      = Left Shift\t;\ttab before\n";
    EXPECT_EQ(after.substr(0, head.size() + want_lines.size()), head + want_lines) << after;
    game_reads(dir);
    EXPECT_EQ(g_keybinds[0][kKeybind_A], SDL_SCANCODE_NONUSBACKSLASH);
    EXPECT_EQ(g_keybinds[0][kKeybind_Start], SDL_SCANCODE_K);
    EXPECT_EQ(g_keybinds[0][kKeybind_Y], SDL_SCANCODE_KP_HASH);
}

// The launcher's rebind goes to the file it was given; where that file
// cannot be written (here its folder is a file: no permission bits, so
// root is refused too) the page gets the reason, the key stays in the
// launcher's tables, and a later rebind that is written clears it.
TEST_F(SharedKeybinds, ARebindTheFileCannotTakeIsReportedBesideTheKeys)
{
    const fs::path dir = fresh_dir("refused");
    std::ofstream(dir / "not-a-folder") << "x";
    const fs::path blocked = dir / "not-a-folder" / "keybinds.ini";
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    host.max_players = 2;
    launcher_settings settings{};
    auto model = std::make_unique<launcher_model>();
    launcher_model_init(model.get(), &settings, &host, nullptr);
    testing::internal::CaptureStdout();
    binds_load(model.get(), (dir / "config.ini").string().c_str(), blocked.string().c_str());
    binds_set_key(model.get(), 1, 4, SDL_SCANCODE_J);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(snes_keybinds_path(), blocked.string().c_str());
    EXPECT_STREQ(model->key_binding_text[0][4], "J");
    EXPECT_EQ(snes_keybinds_get(1, SNES_KEY_A), SDL_SCANCODE_J);
    const std::string status = model->key_binding_status;
    EXPECT_EQ(status.rfind("Not saved: " + blocked.string() + " cannot be written (", 0), 0u) << status;
    EXPECT_NE(status.find("). The game keeps its old keys."), std::string::npos) << status;

    // The folder is there now: the next rebind is written and the report goes.
    fs::remove(dir / "not-a-folder");
    fs::create_directories(dir / "not-a-folder");
    testing::internal::CaptureStdout();
    binds_set_key(model.get(), 1, 5, SDL_SCANCODE_K);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(model->key_binding_status, "");
    const std::string written = slurp(blocked);
    EXPECT_NE(written.find("a       = J\n"), std::string::npos) << written;
    EXPECT_NE(written.find("b       = K\n"), std::string::npos) << written;
}
