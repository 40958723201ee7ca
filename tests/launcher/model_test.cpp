// Building the model: defaults, clamps and normalised settings, the setup
// and toolchain steps, the BIOS verdict and the game password.
#include "launcher/model/model.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cstring>
#include <locale.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using isolated::write_file;

namespace {

// update is static because a plain function pointer carries no object. Set it before
// launcher_model_init, which is when the result of check() reaches the model.
struct pipeline_calls {
    static int32_t update;
    static int32_t no() { return 0; }
    static int32_t yes() { return 1; }
    static int32_t job(const char *, char *, size_t, char *, size_t, launcher_progress_fn, void *) { return 1; }
    static int32_t check(char *installed, size_t n, char *latest, size_t m)
    {
        std::snprintf(installed, n, "1.0");
        std::snprintf(latest, m, "1.1");
        return update;
    }
    static const char *status() { return "No portable toolchain was found."; }
};
int32_t pipeline_calls::update = 0;

launcher_host_config pipeline_host()
{
    launcher_host_config host = {};
    host.codegen_available = 1;
    host.toolchain_managed = 1;
    host.generate = pipeline_calls::job;
    host.rebuild = pipeline_calls::job;
    host.toolchain_usable = pipeline_calls::no;
    host.toolchain_update_check = pipeline_calls::check;
    host.toolchain_status_callback = pipeline_calls::status;
    host.generate_label = "Generate & rebuild\xE2\x80\xA6";
    return host;
}

} // namespace

ISOLATED_TEST(ModelInit, SettingsAreNormalised)
{
    struct row {
        int32_t depth, interval, vsync, vrr;
        int32_t want_depth, want_interval, want_vsync;
    };
    // Depth 75 and 0 both come out as 50, and Interval 45 and 0 as 15. VSync 4 survives in the row
    // where vrr is 1; the first row asks for it without vrr and gets 1.
    const row rows[] = {
        {100, 30, 4, 0, 100, 30, 1}, {75, 45, 4, 1, 50, 15, 4}, {60, 6, 0, 0, 60, 6, 1},
        {200, 1, 3, 0, 200, 1, 3},   {0, 0, 5, 1, 50, 15, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.depth);
        launcher_host_config host = {};
        host.vrr_offered = r.vrr;
        launcher_settings s = {};
        s.Depth = r.depth;
        s.Interval = r.interval;
        s.VSync = r.vsync;
        launcher_model m;
        launcher_model_init(&m, &s, &host, nullptr);
        EXPECT_EQ(m.working_settings.Depth, r.want_depth);
        EXPECT_EQ(m.working_settings.Interval, r.want_interval);
        EXPECT_EQ(m.working_settings.VSync, r.want_vsync);
    }

    // A zeroed host gives no speed range, so both ends become 2 and the stored speed of 0 is
    // raised to 2. The patch flag, path and output hash are cleared together.
    launcher_host_config host = {};
    launcher_settings s = {};
    std::strcpy(s.rom_patch_path, "p.ips");
    s.rom_patch_enabled = 1;
    std::strcpy(s.rom_patch_output_sha1, "abc");
    launcher_model m;
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.host.speed_min, 2);
    EXPECT_EQ(m.host.speed_max, 2);
    EXPECT_EQ(m.working_settings.speed, 2);
    EXPECT_EQ(m.working_settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m.working_settings.rom_patch_path, "");
    EXPECT_STREQ(m.working_settings.rom_patch_output_sha1, "");

    // With shared_deadzone set, entry 1 takes entry 0's normalised value: s.Deadzone[1] is still
    // 0, yet 73 yields 50 in both entries, and later 23 puts 20 in entry 1.
    host.shared_deadzone = 1;
    host.speed_min = 3;
    host.speed_max = 8;
    s.Deadzone[0] = 73;
    s.speed = 12;
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.working_settings.Deadzone[0], 50);
    EXPECT_EQ(m.working_settings.Deadzone[1], 50);
    EXPECT_EQ(m.working_settings.speed, 8);
    s.Deadzone[0] = 23;
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.working_settings.Deadzone[1], 20);
}

// Before the binding files are read, players 1 and 2 show the default key
// names for the first twelve actions (keybinds.ini's defaults); everything
// else reads unbound.
ISOLATED_TEST(ModelInit, BindingNameDefaults)
{
    const char *const names[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                   "S",  "A",    "C",    "V",     "Return", "Right Shift"};
    for (const char *console : {"SUPER NINTENDO", "PLAYSTATION"}) {
        SCOPED_TRACE(console);
        launcher_host_config host = {};
        host.console_label = console;
        launcher_settings s = {};
        launcher_model m;
        launcher_model_init(&m, &s, &host, nullptr);
        for (int p : {0, 1, 2, 7}) {
            for (int a = 0; a < 24; ++a) {
                // The condition is tested before names is indexed, so the 12-entry array is not
                // read for actions 12 to 23.
                EXPECT_STREQ(m.key_binding_text[p][a], p < 2 && a < 12 ? names[a] : "(unbound)") << p << " " << a;
                EXPECT_STREQ(m.key_binding_alt_text[p][a], "(unbound)") << p << " " << a;
                EXPECT_STREQ(m.pad_binding_text[p][a], "(unbound)") << p << " " << a;
            }
        }
    }
}

namespace {

// A PlayStation host offering the multitap and the port device choice, its
// model built; with_devices gives its console a port device list.
struct multitap_setup {
    launcher_host_config host{};
    launcher_model m;
    // with_devices() points m.console at this member, so the setup object must stay where it is:
    // in a copy the pointer would still lead to the original's descriptor.
    console_descriptor listed{};
    explicit multitap_setup(int players)
    {
        host.console_label = "PLAYSTATION";
        host.max_players = players;
        host.multitap_offered = 1;
        host.multitap_analog_offered = 1;
        launcher_settings s = {};
        launcher_model_init(&m, &s, &host, nullptr);
    }
    // Copies the current descriptor and replaces just its device list, which keeps the console's
    // other values. The devices array itself is not copied and must outlive the model's use of it,
    // as the tests' static arrays do.
    void with_devices(const launcher_port_device *devices, int count)
    {
        listed = *m.console;
        listed.port_devices = devices;
        listed.port_device_count = count;
        m.console = &listed;
    }
};

} // namespace

// A console with a port device list: the action count follows the port's
// device, the multitap start-up moves unlisted devices to the first one, and
// only listed devices can be chosen, per port.
ISOLATED_TEST(ModelPorts, DeviceListActionCountsAndChoices)
{
    multitap_setup setup(4);
    launcher_model &m = setup.m;
    const launcher_host_config &host = setup.host;
    EXPECT_EQ(model_pad_action_count(&m, 0), 24) << "no list: the console's count";
    EXPECT_EQ(model_pad_action_count(nullptr, 0), 12);

    static const launcher_port_device devices[] = {{3, "Pad", 16}, {5, "Wheel", 40}, {7, "Mouse", 4}};
    setup.with_devices(devices, 3);
    launcher_settings &w = m.working_settings;
    // Player 4 starts with 7, which is listed, and still ends with 3: its entry is overwritten
    // from port 2, whose own 2 is unlisted and became 3.
    const int32_t before[4] = {5, 2, 0, 7};
    for (int p = 0; p < 4; ++p)
        w.device_type[p] = before[p];
    w.SourceP[3] = 1;
    model_normalise_port_devices(&m);
    // Unlisted becomes the first listed; players 3 and 4 follow port 2.
    const int32_t after[4] = {5, 3, 3, 3};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(w.device_type[p], after[p]) << "player " << p + 1;

    // Port -2 is read as port 1, and 6 and 9 as port 2. Device 5 lists 40 actions but is capped at
    // the console's 24; device 9 is not listed and falls back to that same 24.
    struct count_row {
        int port;
        int32_t device;
        int want;
    } counts[] = {{0, 3, 16}, {0, 5, 24}, {0, 7, 4}, {1, 7, 4}, {6, 3, 16}, {-2, 7, 4}, {9, 7, 4}, {0, 9, 24}};
    for (const count_row &r : counts) {
        // Writes the device where the model will look for it. In the row {6, 3, 16} index 0 still
        // holds 7 from an earlier row, so the 16 must come from index 1.
        w.device_type[r.port <= 0 ? 0 : 1] = r.device;
        EXPECT_EQ(model_pad_action_count(&m, r.port), r.want) << r.port << " " << r.device;
    }

    // Choosing: only listed ids, for a keyboard player too.
    w.device_type[0] = 3;
    // The count rows left 9 on port 1 and 7 on port 2. Both restart from 3, so a refused choice
    // can be told from an accepted one.
    w.device_type[1] = 3;
    model_set_port_device(&m, 0, 2);
    EXPECT_EQ(w.device_type[0], 3) << "2 is not listed";
    model_set_port_device(&m, 0, 7);
    EXPECT_EQ(w.device_type[0], 7);
    model_set_port_device(&m, 3, 5);
    EXPECT_EQ(w.device_type[1], 5) << "player 4 chooses port 2's; the keyboard rule is the built-in list's";
    w.device_type[1] = 5;
    // With a list the device does not follow the source.
    w.SourceP[1] = 1;
    model_sync_port_device(&m, 1);
    EXPECT_EQ(w.device_type[1], 5);

    // Without a list: D-Pad for a keyboard player, the id clamped to 1..2.
    m.console = console_descriptor_for_host(&host);
    // The console is the built-in one again, so listed is out of use from here on. While
    // SourceP[0] is 1 a request for device 1 is overridden with 2; once it is 2 the same player
    // can have device 1.
    w.SourceP[0] = 1;
    w.device_type[0] = 2;
    model_set_port_device(&m, 0, 1);
    EXPECT_EQ(w.device_type[0], 2) << "a keyboard keeps the D-Pad";
    w.SourceP[0] = 2;
    model_set_port_device(&m, 0, 0);
    EXPECT_EQ(w.device_type[0], 1);
    w.SourceP[3] = 2;
    model_set_port_device(&m, 3, 9);
    EXPECT_EQ(w.device_type[1], 2);
}

// Players 3 to 8 take port 2's device: choosing one for any of them changes
// port 2 (what the game reads), player 2 sees it too, and the action count
// of every player of the port follows it.
ISOLATED_TEST(ModelPorts, PlayersThreeToEightUsePortTwosDevice)
{
    multitap_setup setup(8);
    launcher_model &m = setup.m;
    launcher_settings &w = m.working_settings;
    model_set_port_device(&m, 2, 2); // PLAYER 3 chooses D-Pad
    EXPECT_EQ(w.device_type[1], 2) << "port 2 holds the choice";
    // The setup passed zeroed settings, so this 1 is what launcher_model_init makes of an empty
    // entry.
    EXPECT_EQ(w.device_type[0], 1) << "port 1 keeps its device";
    for (int p = 1; p < 8; ++p)
        EXPECT_EQ(model_port_device(&m, p), 2) << "player " << p + 1;
    EXPECT_EQ(model_port_device(&m, 0), 1);

    static const launcher_port_device devices[] = {{3, "Pad", 16}, {5, "Wheel", 24}, {7, "Mouse", 4}};
    setup.with_devices(devices, 3);
    model_set_port_device(&m, 0, 3);
    model_set_port_device(&m, 6, 7); // PLAYER 7: the mouse on port 2
    EXPECT_EQ(model_pad_action_count(&m, 0), 16);
    for (int p = 1; p < 8; ++p)
        EXPECT_EQ(model_pad_action_count(&m, p), 4) << "player " << p + 1;

    // Player 5 shares the mouse (four actions): a key for action 6 is
    // refused, one for action 2 is kept.
    m.current_player = 4;
    // Each capture is cancelled after the key is offered, so a refused key does not leave it open
    // for the next action. The mouse's four actions allow indexes 0 to 3: action 6 stays at 0 and
    // action 2 takes 40.
    for (int action : {6, 2}) {
        model_begin_key_capture(&m, action);
        model_store_key_binding(&m, 40);
        model_cancel_capture(&m);
    }
    EXPECT_EQ(w.key_codes[4][6], 0);
    EXPECT_EQ(w.key_codes[4][2], 40);

    // Start-up: a stored record whose later entries disagree reads port 2's.
    launcher_settings stored = {};
    // Index 1 holds 2, indexes 2 and 5 hold 1 and the other players' entries are 0, yet players 2
    // to 8 must all read 2.
    stored.multitap = 1;
    stored.device_type[1] = 2;
    stored.device_type[2] = 1;
    stored.device_type[5] = 1;
    launcher_model again;
    launcher_model_init(&again, &stored, &setup.host, nullptr);
    for (int p = 1; p < 8; ++p)
        EXPECT_EQ(model_port_device(&again, p), 2) << "player " << p + 1;
}

ISOLATED_TEST(ModelInit, HostCopyDefaultsAndClamps)
{
    launcher_model m;
    // Settings, host and content path may all be null. No content is selected, yet setup stays
    // closed and the toolchain step counts as done, since there is no pipeline to set up.
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m.host.display_name, "Unknown Game");
    EXPECT_STREQ(m.host.region_label, "");
    EXPECT_STREQ(m.host.content_noun, "ROM");
    EXPECT_EQ(m.host.max_players, 2);
    EXPECT_EQ(m.host.chord_action, -1);
    EXPECT_EQ(m.host.renderer_choice_offered, 0);
    EXPECT_EQ(m.page, LAUNCHER_PAGE_DASHBOARD);
    EXPECT_EQ(m.action, MODEL_ACTION_NONE);
    EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
    EXPECT_EQ(m.toolchain_step_done, 1);
    EXPECT_EQ(m.tools_present, 1);
    EXPECT_EQ(m.setup_open, 0);
    EXPECT_STREQ(m.key_binding_text[0][0], "Up");
    EXPECT_STREQ(m.pad_binding_text[7][23], "(unbound)");
    EXPECT_STREQ(m.hotkey_text[0], "");
    EXPECT_STREQ(m.content_name, "(none)");

    // A count of 0 takes the default of 2, whereas -1 is clamped to 1 and 12 to 8.
    const struct {
        int32_t players, want;
    } players[] = {{0, 2}, {12, 8}, {-1, 1}, {5, 5}};
    for (const auto &p : players) {
        launcher_host_config host = {};
        host.max_players = p.players;
        launcher_model_init(&m, nullptr, &host, nullptr);
        EXPECT_EQ(m.host.max_players, p.want) << p.players;
    }
    launcher_host_config host = {};
    host.assist_action_count = 20;
    host.chord_action = 3;
    host.console_label = "GAME BOY";
    host.max_players = 4;
    // The third row has an empty path, which ends the list: the count becomes 2 and the fourth row
    // is dropped although its own path is filled in.
    launcher_disc_row rows[4] = {{1, "1", "a.cue"}, {2, "2", "b.cue"}, {3, "3", ""}, {4, "4", "d.cue"}};
    host.disc_set = rows;
    host.disc_count = 4;
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_EQ(m.host.assist_action_count, 8);
    EXPECT_EQ(m.host.chord_action, 2);
    EXPECT_EQ(m.host.max_players, 1); // the console's own limit
    EXPECT_EQ(m.disc_count, 2);
    host.chord_action = 9;
    // host.disc_set still points at the rows, but with a count of 0 the model's copy must hold a
    // null pointer and select no disc.
    host.disc_count = 0;
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_EQ(m.host.chord_action, -1);
    EXPECT_EQ(m.disc_count, 0);
    EXPECT_EQ(m.host.disc_set, nullptr);
    EXPECT_EQ(m.disc_index, -1);

    // The pipeline's fields only count with codegen_available.
    launcher_host_config pipe = pipeline_host();
    pipe.codegen_available = 0;
    launcher_model_init(&m, nullptr, &pipe, nullptr);
    EXPECT_EQ(m.host.generate, nullptr);
    EXPECT_EQ(m.host.rebuild, nullptr);
    EXPECT_EQ(m.host.toolchain_usable, nullptr);
    EXPECT_EQ(m.host.generate_label, nullptr);
    EXPECT_EQ(m.setup_open, 0);
}

ISOLATED_TEST(ModelInit, SetupAndToolchainSteps)
{
    launcher_host_config host = pipeline_host();
    launcher_model m;
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_EQ(m.setup_open, 1); // no content selected
    EXPECT_EQ(m.tools_present, 0);
    EXPECT_EQ(m.toolchain_step_done, 0);
    EXPECT_STREQ(m.job_status, "No portable toolchain was found.");
    EXPECT_NE(m.host.generate, nullptr);

    // With the file in place and the toolchain usable, setup closes. The update reported by
    // check() still keeps the toolchain step open, so tools_present and toolchain_step_done are
    // separate answers.
    write_file("game.sfc", std::string(2048, 'x'));
    host.toolchain_usable = pipeline_calls::yes;
    pipeline_calls::update = 1;
    launcher_model_init(&m, nullptr, &host, "game.sfc");
    EXPECT_EQ(m.setup_open, 0);
    EXPECT_EQ(m.tools_present, 1);
    EXPECT_EQ(m.toolchain_update_available, 1);
    EXPECT_STREQ(m.installed_toolchain_version, "1.0");
    EXPECT_STREQ(m.latest_toolchain_version, "1.1");
    EXPECT_EQ(m.toolchain_step_done, 0);

    pipeline_calls::update = 0;
    // setup_required opens setup by itself, although content and tools are present and no update
    // is waiting.
    host.setup_required = 1;
    launcher_model_init(&m, nullptr, &host, "game.sfc");
    EXPECT_EQ(m.setup_open, 1);
    EXPECT_EQ(m.toolchain_step_done, 1);

    // Without a toolchain requirement its callbacks are dropped.
    host.toolchain_managed = 0;
    launcher_model_init(&m, nullptr, &host, "game.sfc");
    EXPECT_EQ(m.host.ensure_toolchain, nullptr);
    EXPECT_EQ(m.host.toolchain_update_check, nullptr);
    EXPECT_EQ(m.tools_present, 1);
}

ISOLATED_TEST(ModelInit, RememberedContentUnlessLocked)
{
    // rom.cfg holds the remembered path with a line end that must not become part of content_path.
    // A path given to launcher_model_init wins if the file exists; gone.sfc does not, so the
    // remembered one takes its place.
    write_file("remembered.sfc", "x");
    write_file("given.sfc", "y");
    write_file("rom.cfg", "remembered.sfc\n");
    launcher_host_config host = {};
    launcher_model m;
    launcher_model_init(&m, nullptr, &host, "gone.sfc");
    EXPECT_STREQ(m.content_path, "remembered.sfc");
    launcher_model_init(&m, nullptr, &host, "given.sfc");
    EXPECT_STREQ(m.content_path, "given.sfc");
    // A locked host keeps the given path even when the file is missing, rather than switching to
    // other content.
    host.content_locked = 1;
    launcher_model_init(&m, nullptr, &host, "gone.sfc");
    EXPECT_STREQ(m.content_path, "gone.sfc");

    launcher_settings out = {};
    m.working_settings.Volume = 77;
    launcher_model_commit(&m, &out);
    EXPECT_EQ(out.Volume, 77);
}

namespace {
// Writes 2048 zero bytes with one 22-byte record at offset 100, which has to match
// password_record_offset in the test. Bytes 0 to 8 are a fixed header, 9 to 20 the twelve digits
// and 21 the check byte. Passing 1 for corrupt spoils the check byte alone.
void write_password(const char *file, const unsigned char digits[12], int corrupt)
{
    std::string bytes(2048, '\0');
    unsigned char rec[22] = {'Q', 'V', 'R', 'P', 'A', 'S', 'S', 0, 1};
    // The check value starts from the first digit, so the loop skips the mixing step at i = 0. For
    // digits 1 and 2: 1 ^ 0x9A is 155, then 155 * 33 = 5115, whose low byte 251 ^ 2 gives 249.
    unsigned c = digits[0] ^ 0x9Au;
    for (int i = 0; i < 12; ++i) {
        rec[9 + i] = digits[i];
        if (i)
            c = ((c * 33u) & 0xFFu) ^ digits[i];
    }
    rec[21] = static_cast<unsigned char>(c + corrupt);
    std::memcpy(&bytes[100], rec, sizeof rec);
    write_file(file, bytes);
}
} // namespace

ISOLATED_TEST(ModelPassword, RecordAndTextFile)
{
    const unsigned char digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    write_password("save.srm", digits, 0);
    write_password("bad.srm", digits, 1);
    launcher_host_config host = {};
    host.password_save_path = "save.srm";
    host.password_record_offset = 100;
    launcher_model m;
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_STREQ(m.password_text, "1234-5678-1234");
    // The model is reused, so the empty text also shows that the password read from save.srm does
    // not linger after a failed check.
    host.password_save_path = "bad.srm";
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_STREQ(m.password_text, "");

    host.password_save_path = nullptr;
    host.password_text_path = "password.txt";
    // The password is the first line alone, without the carriage return before its line feed.
    write_file("password.txt", "ABCD-EFGH\r\nsecond\n");
    launcher_model_init(&m, nullptr, &host, nullptr);
    EXPECT_STREQ(m.password_text, "ABCD-EFGH");
}

namespace {
// Judges by name alone. fail.bin returns 0 with out untouched, retail.bin needs a rebuild and so
// is not verified, and other non-empty names are verified. An empty path returns 1 but leaves
// verified at 0 and the status unwritten.
int32_t bios_verify(const char *path, launcher_bios_result *out)
{
    if (std::strcmp(path, "fail.bin") == 0)
        return 0;
    out->needs_rebuild = std::strcmp(path, "retail.bin") == 0;
    out->verified = !out->needs_rebuild && path[0];
    if (path[0])
        std::snprintf(out->status, sizeof out->status, "Checked %s.", path);
    return 1;
}
} // namespace

ISOLATED_TEST(ModelBios, Verdicts)
{
    write_file("bios.bin", "b");
    launcher_host_config host = {};
    // Without a verify callback an empty path means OpenBIOS and counts as verified, and a chosen
    // file merely has to exist, as the one-byte bios.bin shows.
    host.uses_bios = 1;
    launcher_settings s = {};
    launcher_model m;
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.bios_verified, 1);
    EXPECT_STREQ(m.bios_status, "Using OpenBIOS.");
    std::strcpy(s.bios_path, "missing.bin");
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.bios_verified, 0);
    EXPECT_STREQ(m.bios_status, "BIOS file not found.");
    std::strcpy(s.bios_path, "bios.bin");
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.bios_verified, 1);

    // From here the callback decides. This test does not create fail.bin or retail.bin, so their
    // statuses come from the callback's answer and not from a look for the file.
    host.bios_verify_callback = bios_verify;
    std::strcpy(s.bios_path, "fail.bin");
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.bios_verified, 0);
    EXPECT_STREQ(m.bios_status, "BIOS verification failed.");
    std::strcpy(s.bios_path, "retail.bin");
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_EQ(m.bios_needs_rebuild, 1);
    EXPECT_STREQ(m.bios_status, "Checked retail.bin.");
    s.bios_path[0] = '\0';
    launcher_model_init(&m, &s, &host, nullptr);
    EXPECT_STREQ(m.bios_status, "");
    EXPECT_EQ(m.bios_verified, 0);

    // A kept previous choice comes back, verified and saved.
    std::strcpy(m.bios_previous_path, "bios.bin");
    m.bios_previous_kept = 1;
    host.bios_verify_callback = nullptr;
    // The model works from its own copy of the host, so the callback has to be cleared there as
    // well for the restored path to be judged without it.
    m.host.bios_verify_callback = nullptr;
    model_restore_previous_bios(&m);
    EXPECT_STREQ(m.working_settings.bios_path, "bios.bin");
    EXPECT_EQ(m.bios_previous_kept, 0);
    EXPECT_EQ(m.bios_verified, 1);
    EXPECT_EQ(isolated::read_file("bios.cfg"), "bios.bin\n");
}

namespace {

// What a fresh process's launcher runs print on standard error when the
// player's locale is set by the given variables; two runs, as when the
// in-game launcher opens twice.
std::string first_runs_say(const std::vector<std::pair<const char *, const char *>> &vars)
{
    // mkstemp replaces the six X characters in place, so the name must be a writable array.
    char name[] = "/tmp/vendrel-locale-XXXXXX";
    int out = mkstemp(name);
    // The child inherits a copy of the parent's memory, including any record that the warning was
    // already given. The parent must therefore not have built a model earlier in its own process.
    pid_t pid = fork();
    if (pid == 0) {
        for (const char *v : {"LC_ALL", "LC_CTYPE", "LANG"})
            unsetenv(v);
        // The three variables were removed first, so the locale comes from vars alone and not from
        // the environment the tests were started in.
        for (const auto &[var, value] : vars)
            setenv(var, value, 1);
        dup2(out, 2);
        static launcher_model m;
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        std::fflush(stderr);
        // _exit ends the child without running exit handlers or flushing streams, so it does not
        // carry on as a second test runner.
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure the child has finished writing before the file is read.
    waitpid(pid, &status, 0);
    close(out);
    std::string said = isolated::read_file(name);
    unlink(name);
    return said;
}

} // namespace

// Each case in a child that has not opened a launcher before, so the
// once-per-process warning is its first.
ISOLATED_TEST(ModelInit, ALocaleWhoseTextIsNotUtf8IsNamedOnce)
{
    // The comparison is exact, so a second copy of the text from the child's second
    // launcher_model_init would fail it. ANSI_X3.4-1968 is glibc's name for the C locale's
    // character set, and that locale stays in force when the requested one is unknown.
    const std::string warning = "[launcher] the locale's character set is ANSI_X3.4-1968, not UTF-8; paths with "
                                "non-ASCII characters may not open. Set LANG or LC_ALL to a UTF-8 locale, such as "
                                "C.UTF-8\n";
    EXPECT_EQ(first_runs_say({}), warning);
    EXPECT_EQ(first_runs_say({{"LANG", "C"}}), warning);
    EXPECT_EQ(first_runs_say({{"LANG", "no_SUCH.locale"}}), warning);
    // newlocale serves only to find out whether the locale exists. The cases above do not need it,
    // so they have run before a possible skip.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!utf8)
        GTEST_SKIP() << "no C.UTF-8 locale here";
    freelocale(utf8);
    EXPECT_EQ(first_runs_say({{"LANG", "C.UTF-8"}}), "");
    // LC_ALL overrides LC_CTYPE, which overrides LANG. Here LANG=C is masked; in the last case
    // LC_CTYPE=C masks a UTF-8 LANG and the warning returns.
    EXPECT_EQ(first_runs_say({{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}), "");
    EXPECT_EQ(first_runs_say({{"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}), warning);
}
