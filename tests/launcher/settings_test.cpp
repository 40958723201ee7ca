// The launcher's config.ini keys and the line editor they write through.
#include "launcher/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// Deletes whatever an earlier run left under this name and makes the folder anew, so a test starts
// from an empty one. Two calls with the same name would wipe each other's files, which is why each
// test passes its own.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("settings") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Binary mode keeps carriage returns and other bytes as they are on disk, so comparisons are
// exact. A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call opens the file. Existing content is replaced.
void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// The zeroed configuration starts with every offered gate closed; a test opens the ones it needs.
// config_path points into this object's own string, so the object must outlive the calls and must
// not be copied, or the copy's pointer would still refer to the first one.
struct snes_host {
    launcher_host_config host{};
    std::string path;
    explicit snes_host(const fs::path &config)
    {
        // Set before c_str() is taken below, since assigning the string later could move its
        // buffer and leave config_path dangling.
        path = config.string();
        host.console_label = "SUPER NINTENDO";
        host.config_path = path.c_str();
    }
};

// Each row gives the text before, one edit and the exact text after, so a stray change to any
// other line fails as well. For example, adding C to a [Graphics] section that ends in a blank
// line puts it right after "A = 1" and leaves the blank line in front of [Sound].
TEST(IniSetKey, EditsOneLineAndKeepsTheRest)
{
    // A null before means the file doesn't exist; a null value must be written as an empty one.
    struct row {
        const char *name, *before, *section, *key, *value, *after;
    } rows[] = {
        {"missing file", nullptr, "KeyMap", "Up", "W", "[KeyMap]\nUp = W\n"},
        {"no section yet", "[Graphics]\nVSync = 1", "KeyMap", "Up", "W", "[Graphics]\nVSync = 1\n\n[KeyMap]\nUp = W\n"},
        {"no section after a blank last line", "[Graphics]\nVSync = 1\n\n", "KeyMap", "Up", "W",
         "[Graphics]\nVSync = 1\n\n[KeyMap]\nUp = W\n"},
        {"replaces the live key, any case, CRLF dropped", "; top\r\n[graphics]\r\nvsync=0 # old\r\nShader = x\r\n",
         "Graphics", "VSync", "1", "; top\n[graphics]\nVSync = 1\nShader = x\n"},
        {"a longer key is another key", "[Graphics]\nVSyncMode = 2\n", "Graphics", "VSync", "1",
         "[Graphics]\nVSyncMode = 2\nVSync = 1\n"},
        {"uncomments", "[Graphics]\n#  VSync = 0\nShader = x\n", "Graphics", "VSync", "1",
         "[Graphics]\nVSync = 1\nShader = x\n"},
        {"live key before commented", "[Graphics]\n# VSync = 0\nVSync = 2\n", "Graphics", "VSync", "1",
         "[Graphics]\n# VSync = 0\nVSync = 1\n"},
        {"inserted after the section's last non-blank line", "[Graphics]\nA = 1\n\n[Sound]\nB = 2\n", "Graphics",
         "C", "3", "[Graphics]\nA = 1\nC = 3\n\n[Sound]\nB = 2\n"},
        {"only its own section", "[Sound]\nVSync = 9\n[Graphics]\n", "Graphics", "VSync", "1",
         "[Sound]\nVSync = 9\n[Graphics]\nVSync = 1\n"},
        {"null value is empty", "[A]\nk = v\n", "A", "k", nullptr, "[A]\nk = \n"},
        {"a commented hotkey", "[KeyMap]\n# Turbo = Tab\nReset = R\n", "KeyMap", "Turbo", "F9",
         "[KeyMap]\nTurbo = F9\nReset = R\n"},
        {"only the first section of that name", "[KeyMap]\nReset = R\n[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo",
         "F9", "[KeyMap]\nReset = R\nTurbo = F9\n[KeyMap]\nTurbo = Tab\n"},
    };
    fs::path dir = fresh_dir("ini");
    for (const row &r : rows) {
        fs::path file = dir / "config.ini";
        // The rows share one path, so the previous row's result has to go first, or a row with no
        // starting text would edit a leftover file.
        fs::remove(file);
        if (r.before)
            write(file, r.before);
        EXPECT_EQ(ini_set_key(file.string().c_str(), r.section, r.key, r.value), 1) << r.name;
        EXPECT_EQ(slurp(file), r.after) << r.name;
        // A successful edit must leave no temporary file beside the config.
        EXPECT_FALSE(fs::exists(dir / "config.ini.tmp")) << r.name;
    }
}

// The first call appends the section and the second has to find it again, not append another
// [KeyMap]. The second value is the same text as the key, which must not confuse the match.
TEST(IniSetKey, ASecondCallReplacesTheLineItAdded)
{
    fs::path file = fresh_dir("twice") / "config.ini";
    write(file, "[Graphics]\nVSync = 1\n");
    ASSERT_EQ(ini_set_key(file.string().c_str(), "KeyMap", "Up", "W"), 1);
    ASSERT_EQ(ini_set_key(file.string().c_str(), "KeyMap", "Up", "Up"), 1);
    EXPECT_EQ(slurp(file), "[Graphics]\nVSync = 1\n\n[KeyMap]\nUp = Up\n");
}

// A line break inside a value or section name would add lines of its own: the section used here
// would come out as two headers, [Controller.ab] and [KeyMap]. Such calls return 0 and leave the
// file byte for byte as it was.
TEST(IniSetKey, RefusesLineBreaksAndNeverRewritesWhatItCouldNotRead)
{
    fs::path dir = fresh_dir("refused");
    fs::path file = dir / "config.ini";
    write(file, "[A]\nk = v\n");
    EXPECT_EQ(ini_set_key(file.string().c_str(), "A", "k", "two\nlines"), 0);
    EXPECT_EQ(ini_set_key(file.string().c_str(), "A", "k", "cr\r"), 0);
    EXPECT_EQ(ini_set_key(file.string().c_str(), "Controller.ab]\n[KeyMap", "k", "v"), 0);
    EXPECT_EQ(slurp(file), "[A]\nk = v\n");

    // Something that exists but is no readable file stays as it is.
    fs::path folder = dir / "folder.ini";
    fs::create_directories(folder);
    EXPECT_EQ(ini_set_key(folder.string().c_str(), "A", "k", "v"), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(dir / "folder.ini.tmp"));
}

// Values that can't be used must leave the field alone, so several fields are preset to something
// the file doesn't say.
TEST(LauncherConfig, LoadReadsTheTableWithItsTypesGatesAndLimits)
{
    fs::path file = fresh_dir("load") / "config.ini";
    // The scale of 5 stands before any section header and must not win over the 3 in [graphics]. A
    // comment after a space is cut from "3 ; comment", while the # inside the shader path is kept.
    // "50%" is not a plain number, so the volume stays at 80.
    write(file, "WindowScale = 5\n"
                "[graphics]\n"
                "windowscale = 3 ; comment\n"
                "Fullscreen = 9\n"
                "Shader = C:/presets/crt#1.glslp\n"
                "VSync = Adaptive\n"
                "DisplayAspect = SquarePixels\n"
                "OutputMethod = sdl-software\n"
                "FrameBlend = true\n"
                "[Sound]\n"
                "Volume = 50%\n"
                "AudioFreq = 48000\n"
                "[Controller]\n"
                "GuidP1 = 0123456789abcdef0123456789abcdef0123456789\n"
                "GuidP2 = 03000000de280000ff11000001000000\n"
                "[Rewind]\n"
                "Depth = 100\n");
    snes_host h(file);
    h.host.shader_offered = 1;
    h.host.display_aspect_offered = 1;
    h.host.vsync_offered = 1;
    // frame_blend_offered and rewind_offered stay closed.
    launcher_settings s{};
    s.Fullscreen = 1;
    s.Volume = 80;
    s.Depth = 60;
    // GuidP1 in the file has 42 characters. It must be dropped whole, not cut to fit, so "keep"
    // has to survive.
    std::snprintf(s.Guid[0], sizeof s.Guid[0], "keep");
    launcher_config_load(&s, &h.host);
    EXPECT_EQ(s.WindowScale, 3);
    EXPECT_EQ(s.Fullscreen, 1) << "out of range: unchanged";
    EXPECT_STREQ(s.Shader, "C:/presets/crt#1.glslp");
    EXPECT_EQ(s.VSync, 3);
    EXPECT_EQ(s.DisplayAspect, 1);
    EXPECT_EQ(s.OutputMethod, 1);
    EXPECT_EQ(s.FrameBlend, 0) << "gate closed";
    EXPECT_EQ(s.Volume, 80);
    EXPECT_EQ(s.AudioFreq, 48000);
    EXPECT_STREQ(s.Guid[0], "keep") << "longer than its field";
    EXPECT_STREQ(s.Guid[1], "03000000de280000ff11000001000000");
    EXPECT_EQ(s.Depth, 60) << "gate closed";

    // The record is not reset between the two loads: it enters this one with VSync and WindowScale
    // both at 3, and must still hold them afterwards.
    write(file, "[Graphics]\nVSync = VRR\nWindowScale = 3px\n");
    launcher_config_load(&s, &h.host);
    EXPECT_EQ(s.VSync, 3);
    EXPECT_EQ(s.WindowScale, 3);
}

TEST(LauncherConfig, AFifoDeviceOrFolderIsNeverRead)
{
    // Each would block the launcher or fill its memory; all leave the
    // settings as they were.
    const fs::path dir = fresh_dir("hostile");
    // Asserted because a missing fifo would also leave the settings unchanged, and the case would
    // pass without testing anything. Opening a fifo for reading normally waits for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    // A link to a device that never reaches its end, so the file type has to be judged by the
    // link's target and not by the link itself.
    fs::create_symlink("/dev/zero", dir / "zero.ini");
    fs::create_directories(dir / "folder.ini");
    for (const char *name : {"fifo.ini", "zero.ini", "folder.ini"}) {
        snes_host h(dir / name);
        launcher_settings s{};
        s.WindowScale = 2;
        launcher_config_load(&s, &h.host);
        EXPECT_EQ(s.WindowScale, 2) << name;
    }
}

// An editor's byte-order mark, and a file far over any config.ini's size
// (sparse, so it costs nothing here), which is refused without a line read.
TEST(LauncherConfig, AByteOrderMarkAndAFileOverTheLimit)
{
    const fs::path file = fresh_dir("mark-and-limit") / "config.ini";
    snes_host h(file);
    // Unless the three leading bytes are skipped, the first line doesn't begin with a bracket, the
    // section is lost and WindowScale stays 0.
    write(file, "\xEF\xBB\xBF[Graphics]\nWindowScale = 4\n");
    launcher_settings s{};
    launcher_config_load(&s, &h.host);
    EXPECT_EQ(s.WindowScale, 4);

    // The first size is one byte over the limit, 16,777,217. The second is 2^33, which would
    // become 0 if the size were held in 32 bits and so slip under the limit.
    for (const uint64_t size : {(16ull << 20) + 1, 8ull << 30}) {
        // The start of the file stays valid after it is enlarged, so a WindowScale of 5 would show
        // that lines were read despite the refusal.
        write(file, "[Graphics]\nWindowScale = 5\n");
        fs::resize_file(file, size);
        launcher_settings big{};
        big.WindowScale = 2;
        testing::internal::CaptureStderr();
        launcher_config_load(&big, &h.host);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[launcher] " + file.string() + " is not read: it is " + std::to_string(size) +
                      " bytes, more than the 16777216 a file may have here\n");
        EXPECT_EQ(big.WindowScale, 2);
    }
}

// The console label decides, compared without regard to case. For another console both load and
// save must do nothing, and a null host counts as not SNES.
TEST(LauncherConfig, OnlyTheSnesHostReadsAndWrites)
{
    fs::path file = fresh_dir("hosts") / "config.ini";
    write(file, "[Graphics]\nWindowScale = 4\n");
    snes_host h(file);
    h.host.console_label = "Super Nintendo";
    EXPECT_EQ(launcher_host_is_snes(&h.host), 1);
    launcher_settings s{};
    launcher_config_load(&s, &h.host);
    EXPECT_EQ(s.WindowScale, 4);

    h.host.console_label = "PLAYSTATION";
    EXPECT_EQ(launcher_host_is_snes(&h.host), 0);
    launcher_settings other{};
    launcher_config_load(&other, &h.host);
    EXPECT_EQ(other.WindowScale, 0);
    // Differs from the record it is compared with, so there is something to save and only the host
    // can be the reason that nothing is written.
    launcher_settings changed = other;
    changed.WindowScale = 6;
    launcher_config_save(&changed, &other, &h.host);
    EXPECT_EQ(slurp(file), "[Graphics]\nWindowScale = 4\n");
    EXPECT_EQ(launcher_host_is_snes(nullptr), 0);
}

// Save compares two settings records, not the record with the file. That is why old.glslp survives
// although Shader is empty in both records, and why WindowScale and AudioFreq, set in both but
// absent from the file, are not added.
TEST(LauncherConfig, SaveWritesOnlyWhatChanged)
{
    const std::string original = "# player's notes\n[Graphics]\nVSync = 1\nShader = old.glslp\n\n"
                                 "[Controller]\nSourceP1 = 0\nSourceP2 = 0\n";
    fs::path file = fresh_dir("save") / "config.ini";
    snes_host h(file);
    h.host.vsync_offered = 1;
    h.host.display_aspect_offered = 1;
    launcher_settings before{};
    before.VSync = 1;
    before.WindowScale = 3;
    before.AudioFreq = 32000;

    // Each change is applied to a copy of the earlier record. Player 2's source is the one that
    // touches two places: SourceP2 becomes 2 and a new [GamepadMap] section turns on
    // EnableGamepad2. RunAhead is left out because this test never opens its gate.
    struct row {
        const char *name;
        void (*change)(launcher_settings &);
        std::string after;
    } rows[] = {
        {"VSync only", [](launcher_settings &s) { s.VSync = 3; },
         "# player's notes\n[Graphics]\nVSync = adaptive\nShader = old.glslp\n\n[Controller]\nSourceP1 = 0\n"
         "SourceP2 = 0\n"},
        {"player 2's source", [](launcher_settings &s) { s.SourceP[1] = 2; },
         original.substr(0, original.size() - std::string("SourceP2 = 0\n").size()) +
             "SourceP2 = 2\n\n[GamepadMap]\nEnableGamepad2 = true\n"},
        {"display aspect by its written name", [](launcher_settings &s) { s.DisplayAspect = 1; },
         "# player's notes\n[Graphics]\nVSync = 1\nShader = old.glslp\nDisplayAspect = 8:7\n\n[Controller]\n"
         "SourceP1 = 0\nSourceP2 = 0\n"},
        {"out of range is not written", [](launcher_settings &s) { s.WindowScale = 9; }, original},
        {"a text with a line break is not written",
         [](launcher_settings &s) { std::snprintf(s.Guid[0], sizeof s.Guid[0], "a\nb"); }, original},
        {"gated key with its gate closed", [](launcher_settings &s) { s.RunAhead = 2; }, original},
        {"nothing changed", [](launcher_settings &) {}, original},
    };
    for (const row &r : rows) {
        // Restores the starting text, so no row sees the edits of the one before.
        write(file, original);
        launcher_settings now = before;
        r.change(now);
        launcher_config_save(&now, &before, &h.host);
        EXPECT_EQ(slurp(file), r.after) << r.name;
    }
}

} // namespace
