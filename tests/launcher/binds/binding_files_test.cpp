// The binding files of the PS1, N64, NES, Genesis and Game Boy families as
// their sibling runtimes read them: new files byte for byte, the readers'
// edge cases, round trips, foreign lines, CRLF files, and files that must
// not be written over (unreadable ones, writes cut short).
#include "launcher/binds/binds.h"

#include "tests/support/as_nobody.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// Each call wipes and rebuilds the named folder, so a test starts without files from a former run.
// The name must differ between tests that need separate folders: a second call with the same name
// deletes what the first one wrote.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("binding-files") / name;
    // remove_all on a path that does not exist is no error, so the first run needs no check.
    // Without it, create_directories would accept the old folder with its files still inside.
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Reads in binary mode, so carriage returns stay visible to the CRLF checks. A file that cannot be
// opened gives an empty string, the same as an empty file; where absence itself matters, the tests
// ask fs::exists instead.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, which
// flushes and closes it before a following load can read the path. Binary mode keeps line ends as
// given.
void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// Puts a carriage return before each line feed. The text must hold LF line ends: "a\n" becomes
// "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Runs body in a child whose files may not grow past limit bytes.
int with_file_limit(rlim_t limit, const std::function<void()> &body)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice,
    // so the buffers are emptied first.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Going over the file size limit raises SIGXFSZ, which by default kills the process.
        // Ignored, it lets the write fail with an error, which is the path the code under test has
        // to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        body();
        // Leaves without running exit handlers or static destructors and without returning into
        // the test runner, where the child would go on to run the remaining tests. A failed EXPECT
        // inside body is therefore not passed on; the parent learns only the exit code and looks
        // at the files itself.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal end gives the exit code, a death by signal 100 plus its number, so a segmentation
    // fault (11 on Linux) shows as 111. A test expecting 0 thus also catches a crash in body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The device most tests use. Its last eight digits, 14010000, come back in the generated display
// name that the profile test expects.
const char kGuid[] = "030000005e0400008e02000014010000";
// A second device, used where a test needs one that the file does not mention yet.
const char kGuid2[] = "03000000de2800000112000001000000";

// Gives the text of one binding as a string, so it can be compared with ==. A null id asks for the
// [mapping] section; a GUID asks for that device's section, with [mapping] behind it. The action
// is the zero-based place of the line in the format's mapping.
std::string source(const pad_binds_format *format, const std::string &path, const char *id, int action)
{
    char out[64];
    pad_binds_source_text(format, path.c_str(), id, action, out, sizeof out);
    return out;
}

// ---------------------------------------------------------------- input.ini

const char kPsxHeader[] = "; Orlimar input mapping. PSX buttons are active when any listed\n"
                          "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "\n"
                          "[controller]\n"
                          "enabled = true\n"
                          "device = 0\n"
                          "deadzone = 3277\n"
                          "\n";
// The order of the lines is the action numbering that the PS1 pad tests use: up is 0, triangle 4,
// circle 5, cross 6 and ls_up 16, up to rs_right at 23. Names are padded so that the equals sign
// stands in column 11; searches for written lines have to include those spaces.
const char kPsxMapping[] =
    "[mapping]\n"
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n"
    "\n";
// Unlike the PS1 header it has no [controller] section. The dash is spelled as its three UTF-8
// bytes, so the comparison does not depend on how the compiler reads the source.
const char kN64Header[] = "; Brenlow input mapping. An N64 input is active when its listed source is\n"
                          "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                          "; joystick GUID so each controller keeps its own layout.\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
                          "\n";
// Here a is action 0, b 1, z 2 and start 3, and the padding is two columns wider than in the PS1
// file. Triggers carry a sign in this format: z is written as lefttrigger+, where the PS1 mapping
// has plain lefttrigger.
const char kN64Mapping[] =
    "[mapping]\n"
    "a           = a\n"
    "b           = b\n"
    "z           = lefttrigger+\n"
    "start       = start\n"
    "dpad_up     = dpup\n"
    "dpad_down   = dpdown\n"
    "dpad_left   = dpleft\n"
    "dpad_right  = dpright\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "c_up        = righty-\n"
    "c_down      = righty+\n"
    "c_left      = rightx-\n"
    "c_right     = rightx+\n"
    "stick_up    = lefty-\n"
    "stick_down  = lefty+\n"
    "stick_left  = leftx-\n"
    "stick_right = leftx+\n"
    "\n";

// Reloading a path without a file creates it, and reading the bindings back gives the same
// defaults that were written.
TEST(PadBinds, NewFilesHoldTheHeaderAndTheDefaultMapping)
{
    fs::path dir = fresh_dir("pad-new");
    std::string psx = (dir / "psx.ini").string(), n64 = (dir / "n64.ini").string();
    pad_binds_reload(&psx_pad_binds, psx.c_str());
    pad_binds_reload(&n64_pad_binds, n64.c_str());
    EXPECT_EQ(slurp(psx), std::string(kPsxHeader) + kPsxMapping);
    EXPECT_EQ(slurp(n64), std::string(kN64Header) + kN64Mapping);
    EXPECT_EQ(source(&psx_pad_binds, psx, nullptr, 16), "lefty-");
    // The new file has no section for kGuid, so the lookup falls through to [mapping], where
    // action 2 is z.
    EXPECT_EQ(source(&n64_pad_binds, n64, kGuid, 2), "lefttrigger+");
    EXPECT_EQ(pad_binds_profile_count(&psx_pad_binds, psx.c_str()), 0);
}

// Stores are few and kept for the process: a format that finds none taken
// for it and none free is told so, by its address.
TEST(PadBinds, AFormatBeyondTheStoresIsNamedInTheRefusal)
{
    fs::path dir = fresh_dir("pad-stores");
    const std::string path = (dir / "pad.ini").string();
    // The sixteen copies are equal in content and share one path, so only their addresses tell
    // them apart. The vector gets its full size at once; growing it later could move the elements
    // and change those addresses.
    std::vector<pad_binds_format> formats(16, psx_pad_binds);
    const pad_binds_format *refused = nullptr;
    // The capture is ended before the ASSERT below, since a failed ASSERT leaves the test at once
    // and would otherwise leave stderr redirected for the tests after it.
    testing::internal::CaptureStderr();
    for (const pad_binds_format &format : formats)
        if (!pad_binds_open(&format, path.c_str())) {
            // The loop variable has to be a reference: the message names the address that was
            // passed in, and this pointer must be that same address. Stopping at the first refusal
            // keeps the captured text to one message.
            refused = &format;
            break;
        }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(refused, nullptr);
    char want[128];
    // The expected line is printed with the same %p as the message, so the form of the address
    // does not matter. Comparing the whole text also shows that the opens that succeeded wrote
    // nothing to stderr.
    std::snprintf(want, sizeof want, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LUMO_PAD_MAX_STORES\n",
                  (const void *)refused);
    EXPECT_EQ(err, want);
}

// The new name replaces everything after the last slash or backslash, whichever comes later. A
// base without a separator, or a null one, gives the bare name.
TEST(PadBinds, SiblingPathsFitOrAreRefused)
{
    // Kept small for the last case: its folder part is 38 characters and input.ini adds 9, so with
    // the closing zero 48 bytes would be needed.
    char out[32];
    struct {
        const char *base, *name, *want;
        int ok;
    } cases[] = {
        {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini", 1},
        {"C:\\games\\x/y\\input.cfg", "input.ini", "C:\\games\\x/y\\input.ini", 1},
        {"keybinds.ini", "input.ini", "input.ini", 1},
        {nullptr, "input.ini", "input.ini", 1},
        {"/a/very/long/folder/name/that/goes/on/k.ini", "input.ini", "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(binds_sibling_path(c.base, c.name, out, sizeof out), c.ok) << (c.base ? c.base : "(null)");
        // For the refused path this also checks that the buffer is emptied. It still held
        // input.ini from the case before, so an untouched buffer would fail here.
        EXPECT_STREQ(out, c.want);
    }
    EXPECT_EQ(pad_binds_ini_beside("/x/keybinds.ini", out, sizeof out), 1);
    EXPECT_STREQ(out, "/x/input.ini");
}

// Every file here carries an ls_up line, because opening a file that has no ls_ or rs_ line
// rewrites it with all actions, and the cases are meant to test reading alone.
TEST(PadBinds, ReaderEdgeCases)
{
    fs::path dir = fresh_dir("pad-edges");
    // The cases together: keys, values and the GUID in a section name match whatever their case,
    // so CROSS = X reads as x and [mapping.ABCD] answers for abcd. In the last one the device has
    // cross = none, and the text shown is y from [mapping], not the built-in a.
    struct {
        const char *what, *file;
        const char *id;
        int action;
        const char *want;
    } cases[] = {
        {"first of a comma list", "[mapping]\nls_up = lefty-\ncross = A, X\n", nullptr, 6, "a"},
        {"disabled is unbound", "[mapping]\nls_up = lefty-\ncircle = disabled\n", nullptr, 5, "b"},
        {"none is unbound", "[mapping]\nls_up = lefty-\ncircle = none\n", nullptr, 5, "b"},
        {"unknown keys ignored", "[mapping]\nls_up = lefty-\nbogus = a\nCROSS = X\n", nullptr, 6, "x"},
        {"lines before a section ignored", "cross = y\n[mapping]\nls_up = lefty-\n", nullptr, 6, "a"},
        {"profile source", "[mapping]\nls_up = lefty-\n[mapping.ABCD]\ncross = x\n", "abcd", 6, "x"},
        {"profile falls back to mapping", "[mapping]\nls_up = lefty-\ncross = y\n[mapping.abcd]\ncross = none\n",
         "abcd", 6, "y"},
    };
    for (const auto &c : cases) {
        fs::path p = dir / "input.ini";
        write(p, c.file);
        // All cases use the same path, so each needs a reload to replace what the case before it
        // left in the store.
        pad_binds_reload(&psx_pad_binds, p.c_str());
        // none and disabled read as unbound: the text falls back to the default
        EXPECT_EQ(source(&psx_pad_binds, p.string(), c.id, c.action), c.want) << c.what;
    }
    fs::path p = dir / "input.ini";
    write(p, "[mapping]\nls_up = lefty-\ncross = A, X\ncircle = disabled\nsquare = none\n");
    pad_binds_reload(&psx_pad_binds, p.c_str());
    // source() cannot tell an unbound action from the default, as it shows the default for both.
    // Saving a profile rewrites the file, and the written lines show what was really stored: A, X
    // was cut down to a, and disabled was stored as none.
    pad_binds_save_profile(&psx_pad_binds, p.c_str(), kGuid, "Pad", 0, 20);
    std::string text = slurp(p);
    EXPECT_NE(text.find("cross     = a\n"), std::string::npos);
    EXPECT_NE(text.find("circle    = none\n"), std::string::npos);
    EXPECT_NE(text.find("square    = none\n"), std::string::npos);
}

// Opening can change a file in two ways, by mending a d-pad direction and by filling in an old
// file. Each part reloads the same path after writing a new text to it.
TEST(PadBinds, OpenRepairsSwappedDpadAndUpgradesOldFiles)
{
    fs::path dir = fresh_dir("pad-repair");
    fs::path p = dir / "input.ini";
    // up = dpdown while down keeps dpdown: up goes back to dpup, file rewritten
    std::string repaired = "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n";
    // Despite its name, this string is the text before the repair, so the file must differ from it
    // afterwards.
    write(p, repaired);
    pad_binds_reload(&psx_pad_binds, p.c_str());
    EXPECT_EQ(source(&psx_pad_binds, p.string(), nullptr, 0), "dpup");
    EXPECT_NE(slurp(p), repaired);
    EXPECT_NE(slurp(p).find("up        = dpup\n"), std::string::npos);
    // a real swap stays
    std::string swap = "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n";
    write(p, swap);
    pad_binds_reload(&psx_pad_binds, p.c_str());
    EXPECT_EQ(source(&psx_pad_binds, p.string(), nullptr, 0), "dpdown");
    // Equal bytes, with the short unpadded lines still in place, show that a file with nothing to
    // repair is not written at all on opening.
    EXPECT_EQ(slurp(p), swap);
    // no ls_/rs_ line: rewritten with every action; [controller] and comments
    // survive, empty lines do not
    write(p, "; mine\n\n[controller]\nenabled = true\n\n[mapping]\ncross = x\n");
    pad_binds_reload(&psx_pad_binds, p.c_str());
    std::string want = kPsxMapping;
    // Thirteen characters are replaced because the name, its padding and the value make up 5 + 5 +
    // 3. The one binding in the old file survives; the other 23 lines are filled in with defaults.
    want.replace(want.find("cross     = a"), 13, "cross     = x");
    // The lines that are not bindings come first, in their old order, and one empty line divides
    // them from the mapping.
    EXPECT_EQ(slurp(p), "; mine\n[controller]\nenabled = true\n\n" + want);
}

// Follows one device that is listed in the file and one that is not, through naming, first change
// and deletion.
TEST(PadBinds, ProfilesStartFromTheMappingAndShowTheirNames)
{
    fs::path dir = fresh_dir("pad-profiles");
    fs::path p = dir / "input.ini";
    write(p, "[mapping]\nls_up = lefty-\ncross = x\n[gamepads]\n" + std::string(kGuid) + " = Gamepad\n[mapping." +
                 kGuid + "]\nname = Other\n");
    pad_binds_reload(&psx_pad_binds, p.c_str());
    char id[40], name[64];
    ASSERT_EQ(pad_binds_profile_at(&psx_pad_binds, p.c_str(), 0, id, sizeof id, name, sizeof name), 1);
    EXPECT_STREQ(id, kGuid);
    // the [gamepads] name stands over the section's name line; "Gamepad" is shown generated
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "14010000");
    // This call returns the name as it stands in the file, while pad_binds_profile_at returns the
    // one to show. A generated name is therefore not the stored one.
    pad_binds_profile_name(&psx_pad_binds, p.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Gamepad");
    // The device stands both in [gamepads] and in a section of its own but counts as one profile,
    // so index 1 is already past the end.
    EXPECT_EQ(pad_binds_profile_at(&psx_pad_binds, p.c_str(), 1, id, sizeof id, name, sizeof name), 0);

    // a new device starts from the [mapping] sources
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid2, 16, 2, SDL_GAMEPAD_AXIS_LEFTY, -1);
    EXPECT_EQ(source(&psx_pad_binds, p.string(), kGuid2, 6), "x");
    EXPECT_EQ(source(&psx_pad_binds, p.string(), kGuid2, 16), "lefty-");
    // Kind 1 is a button, and the last argument, the direction, is 0 for it. SDL's south button is
    // written as a.
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid2, 4, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    EXPECT_EQ(source(&psx_pad_binds, p.string(), kGuid2, 4), "a");
    // The file gives no deadzone for this device, so 10 is the default that the reader supplies.
    EXPECT_EQ(pad_binds_profile_deadzone(&psx_pad_binds, p.c_str(), kGuid2), 10);
    EXPECT_EQ(pad_binds_profile_deadzone(&psx_pad_binds, p.c_str(), ""), 10);

    pad_binds_delete_profile(&psx_pad_binds, p.c_str(), kGuid2);
    EXPECT_EQ(pad_binds_profile_count(&psx_pad_binds, p.c_str()), 1);
    // The GUID must be gone from the whole file, not just from the section name, or the device
    // would be listed again at the next reload.
    EXPECT_EQ(slurp(p).find(kGuid2), std::string::npos);
}

// Noting a device may set its name until a rename marks the name as custom; after that, only the
// other values are taken over.
TEST(PadBinds, NotedDevicesKeepCustomNames)
{
    fs::path dir = fresh_dir("pad-note");
    fs::path p = dir / "input.ini";
    pad_binds_reload(&n64_pad_binds, p.c_str());
    char name[64];
    pad_binds_note_device(&n64_pad_binds, p.c_str(), kGuid, "Gamepad", 30);
    pad_binds_profile_name(&n64_pad_binds, p.c_str(), kGuid, name, sizeof name);
    // The generic name "Gamepad" is not stored when a device is noted. That differs from a file
    // that already contains it, where it is read back as it stands.
    EXPECT_STREQ(name, "");
    pad_binds_note_device(&n64_pad_binds, p.c_str(), kGuid, "Pad One", -1);
    pad_binds_rename_profile(&n64_pad_binds, p.c_str(), kGuid, "Mine");
    // The custom name stays, but the deadzone of the same call is still used: 120 is cut down to
    // the upper limit of 100.
    pad_binds_note_device(&n64_pad_binds, p.c_str(), kGuid, "Pad Two", 120);
    pad_binds_profile_name(&n64_pad_binds, p.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    EXPECT_EQ(pad_binds_profile_name_custom(&n64_pad_binds, p.c_str(), kGuid), 1);
    EXPECT_EQ(pad_binds_profile_deadzone(&n64_pad_binds, p.c_str(), kGuid), 100);
    // The calls that follow must each be refused before anything is written, so one comparison
    // with this copy covers them all.
    std::string before = slurp(p);
    // names that would become lines, and ids that are no GUID, change nothing
    pad_binds_rename_profile(&n64_pad_binds, p.c_str(), kGuid, "Evil\n[mapping]\na = b");
    pad_binds_note_device(&n64_pad_binds, p.c_str(), kGuid2, "Two\r\nlines", 5);
    pad_binds_save_profile(&n64_pad_binds, p.c_str(), kGuid, "x\ny", 1, 5);
    // The id becomes part of a section header, so a bracket or line feed in it would break the
    // file. The next call tries 40 digits, where a GUID has 32.
    pad_binds_set_input(&n64_pad_binds, p.c_str(), "zz]\n", 0, 1, 0, 0);
    pad_binds_set_input(&n64_pad_binds, p.c_str(), "0123456789012345678901234567890123456789", 0, 1, 0, 0);
    EXPECT_EQ(slurp(p), before);
    // kGuid2 was noted with a bad name, and the device was refused along with the name: no profile
    // without a name is left behind.
    EXPECT_EQ(pad_binds_profile_count(&n64_pad_binds, p.c_str()), 1);
}

// What the pad code does not understand must survive being rewritten, and a second write must give
// the same bytes as the first.
TEST(PadBinds, RoundTripsAndForeignLines)
{
    fs::path dir = fresh_dir("pad-round");
    fs::path p = dir / "input.ini";
    std::string foreign = "; runtime notes\n[controller]\nenabled = false\ndevice = 2\n";
    write(p, foreign + "\n[mapping]\nls_up = lefty-\n\n[other]\nx = 1\n");
    pad_binds_reload(&psx_pad_binds, p.c_str());
    pad_binds_save_profile(&psx_pad_binds, p.c_str(), kGuid, "Pad", 1, 33);
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    std::string second = slurp(p);
    // Foreign lines are gathered at the top in their old order, even [other], which stood after
    // [mapping]. The empty lines between them are dropped, and the written sections begin with
    // [gamepads].
    std::string kept = foreign + "[other]\nx = 1\n\n[gamepads]\n" + kGuid + " = Pad\n\n";
    // rfind with position 0 can match only at the start, so this is a prefix test. The other
    // prefix checks in these tests work the same way.
    EXPECT_EQ(second.rfind(kept, 0), 0u) << second;
    pad_binds_reload(&psx_pad_binds, p.c_str());
    EXPECT_EQ(source(&psx_pad_binds, p.string(), kGuid, 6), "b");
    EXPECT_EQ(pad_binds_profile_deadzone(&psx_pad_binds, p.c_str(), kGuid), 33);
    EXPECT_EQ(pad_binds_profile_name_custom(&psx_pad_binds, p.c_str(), kGuid), 1);
    pad_binds_reset_profile(&psx_pad_binds, p.c_str(), kGuid); // writes again
    // Making the same change again after the reset must give the same file. That holds only if the
    // reset puts the bindings back but leaves the name, the custom mark and the deadzone of 33
    // alone.
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    EXPECT_EQ(slurp(p), second);

    // CRLF reads the same and is written with LF
    write(p, crlf(second));
    pad_binds_reload(&psx_pad_binds, p.c_str());
    EXPECT_EQ(source(&psx_pad_binds, p.string(), kGuid, 6), "b");
    // The value is the one already stored, yet the call writes the file. This is what turns the
    // CRLF line ends into LF without changing a binding.
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    EXPECT_EQ(slurp(p), second);
}

// A line longer than the reader takes in must not have its tail read as a line of its own, and
// must not be shortened when the file is written.
TEST(PadBinds, LongLinesAreReadByTheirHeadOnly)
{
    fs::path dir = fresh_dir("pad-long");
    fs::path p = dir / "input.ini";
    std::string comment = "; " + std::string(300, 'x') + " cross = x";
    // The second long line has 255 characters before cross = y. A reader that takes 255 at a time
    // and then goes on would find that tail at the start of its next piece and bind cross to y.
    write(p, comment + "\n[mapping]\nls_up = lefty-\n" + "; " + std::string(253, 'y') + "cross = y\n");
    pad_binds_reload(&psx_pad_binds, p.c_str());
    EXPECT_EQ(source(&psx_pad_binds, p.string(), nullptr, 6), "a");
    pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid, 0, 1, 0, 0);
    // The first line is 312 characters long, so 313 are compared with the line feed, although the
    // reader looks only at its beginning.
    EXPECT_EQ(slurp(p).compare(0, comment.size() + 1, comment + "\n"), 0); // kept whole
}

// ---------------------------------------------------------- PS1 keybinds.ini

const char kPsxKeybindsHeader[] = "# Orlimar Keyboard Keybinds (keyboard -> DualShock).\n"
                                  "# Written by lumo's launcher (format of the runtime's own keybinds reader);\n"
                                  "# also read/regenerated by the game's own runtime. Edit values and\n"
                                  "# restart, or rebind live in the launcher's Controls page.\n"
                                  "# Use SDL key names, or \"None\" to leave an input unbound.\n"
                                  "\n";
// All five players get the same keys, and within a player the left stick repeats the arrow keys of
// the d-pad. A key may therefore serve several actions and several players in this format. The
// line order is the same action numbering as in the pad mapping.
const char kPsxKeybindsPlayers[] =
    "[player1]\n"
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n"
    "[player2]\n"
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n"
    "[player3]\n"
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n"
    "[player4]\n"
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n"
    "[player5]\n"
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n";

// Loading a missing file writes the defaults at once. The same happens to a file whose contents
// are not taken for a PS1 layout, and then nothing of it is kept.
TEST(PsxKeybinds, NewFileAndForeignLayoutsGetTheDefaults)
{
    fs::path dir = fresh_dir("psx-new");
    fs::path p = dir / "keybinds.ini";
    const std::string golden = std::string(kPsxKeybindsHeader) + kPsxKeybindsPlayers;
    psx_keybinds_load(p.c_str());
    EXPECT_EQ(slurp(p), golden);
    // a SNES layout, or one binding only l2: replaced by the five PS1 sections
    for (const char *foreign : {"[player1]\na = X\nb = Z\nx = S\ny = A\nl = Q\nr = W\nstart = Return\nup = K\n",
                                "[player2]\nl2 = K\n"}) {
        write(p, foreign);
        psx_keybinds_load(p.c_str());
        EXPECT_EQ(slurp(p), golden) << foreign;
        // The store must follow the file: player 1's up is the default arrow key, not the K that
        // the SNES text bound to it.
        EXPECT_EQ(psx_keybinds_get(p.c_str(), 0, 0, 0), SDL_SCANCODE_UP);
    }
}

// Players and actions count from 0, and alternate 1 is the second key of a comma list. mouse3 and
// RMB both read as 515, which lies beyond SDL's scancodes. An unknown key name unbinds the action.
// [player6] is no player, and its up = K must not land in the section before it.
TEST(PsxKeybinds, ReaderEdgeCases)
{
    fs::path dir = fresh_dir("psx-edges");
    fs::path p = dir / "keybinds.ini";
    struct {
        const char *file;
        int player, action, alternate;
        int32_t want;
    } cases[] = {
        {"[player1]\ncross = X, K\n", 0, 6, 1, SDL_SCANCODE_K},
        {"[player1]\ncross = mouse3\n", 0, 6, 0, 515},
        {"[player1]\ncross = RMB\n", 0, 6, 0, 515},
        {"[player1]\ncross = lshift\n", 0, 6, 0, SDL_SCANCODE_LSHIFT},
        {"[player1]\ncross = Nonsense\n", 0, 6, 0, 0},
        {"[player1]\ncross = X\n[player6]\nup = K\n", 0, 0, 0, SDL_SCANCODE_UP},
        {"[player1]\ncross = X\n[player3]\nup = None\n", 2, 0, 0, 0},
    };
    for (const auto &c : cases) {
        write(p, c.file);
        psx_keybinds_load(p.c_str());
        EXPECT_EQ(psx_keybinds_get(p.c_str(), c.player, c.action, c.alternate), c.want) << c.file;
    }
    // a player whose primaries are all None gets the default primaries, its
    // alternates stay as read
    std::string none = "[player1]\ncross = X\n[player3]\n";
    for (int a = 0; a < PSX_KEY_ACTIONS; ++a)
        none += std::string(psx_keyboard_actions[a]) + (a == 6 ? " = None, K\n" : " = None\n");
    struct {
        const char *file;
        int player, action, alternate;
        int32_t want;
    } all_none[] = {{"", 2, 0, 0, SDL_SCANCODE_UP}, {"", 2, 6, 0, SDL_SCANCODE_X}, {"", 2, 6, 1, SDL_SCANCODE_K}};
    for (const auto &c : all_none) {
        write(p, none + c.file);
        psx_keybinds_load(p.c_str());
        EXPECT_EQ(psx_keybinds_get(p.c_str(), c.player, c.action, c.alternate), c.want) << c.file;
    }
    // A player or action past the end reads as unbound. The valid ranges are 0 to 4 and 0 to 23.
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 5, 0, 0), 0);
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 0, 24, 0), 0);
}

// Within one action the two slots may not hold the same key, so setting one clears the other if
// they would match.
TEST(PsxKeybinds, SlotsExcludeEachOtherAndRoundTrip)
{
    fs::path dir = fresh_dir("psx-set");
    fs::path p = dir / "keybinds.ini";
    write(p, "[player1]\ncross = X, K\ncircle = mouse3\nsquare = Bogus\n");
    psx_keybinds_load(p.c_str());
    // Saving shows how the reader stored the text: the mouse button gets its standard spelling,
    // and the unknown name Bogus has become None.
    psx_keybinds_save(p.c_str());
    std::string text = slurp(p);
    EXPECT_NE(text.find("cross     = X, K\n"), std::string::npos);
    EXPECT_NE(text.find("circle    = Mouse3\n"), std::string::npos);
    EXPECT_NE(text.find("square    = None\n"), std::string::npos);
    // K was cross's alternate and becomes its primary, which leaves the alternate empty.
    psx_keybinds_set(p.c_str(), 0, 6, 0, SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 0, 6, 1), 0);
    psx_keybinds_set(p.c_str(), 1, 4, 1, SDL_SCANCODE_A); // player 2's triangle alternate takes its primary
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 1, 4, 0), 0);
    std::string written = slurp(p);
    psx_keybinds_load(p.c_str());
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 0, 6, 0), SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 1, 4, 1), SDL_SCANCODE_A);
    psx_keybinds_save(p.c_str());
    EXPECT_EQ(slurp(p), written);
    // The player number is zero-based, so this resets [player2]: triangle gets its default A back
    // as primary, and the alternate is cleared.
    psx_keybinds_reset_player(p.c_str(), 1);
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 1, 4, 0), SDL_SCANCODE_A);
    EXPECT_EQ(psx_keybinds_get(p.c_str(), 1, 4, 1), 0);
    // CRLF reads the same
    write(p, crlf(written));
    psx_keybinds_load(p.c_str());
    psx_keybinds_save(p.c_str());
    EXPECT_EQ(slurp(p), written);
}

// --------------------------------------------------------------- input.cfg

const char kCfgHeader[] = "# Marrowick input bindings - managed by the launcher's\n"
                          "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                          "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                          "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
// The inputs are numbered in the order of the kb lines: A 0, B 1, Z 2, START 3, up to STICK_RIGHT
// at 17. The last part of a name is the slot, 0 or 1. An empty second slot gets no line, which is
// why only Z and START show a .1 here.
const char kCfgDefaults[] = "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\n"
                            "kb.START.1=key:88\nkb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\n"
                            "kb.DPAD_RIGHT.0=key:79\nkb.L.0=key:20\nkb.R.0=key:8\nkb.C_UP.0=key:12\n"
                            "kb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\nkb.STICK_UP.0=key:26\n"
                            "kb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n"
                            "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\n"
                            "pad.START.0=button:6\npad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\n"
                            "pad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:14\npad.L.0=button:9\n"
                            "pad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
                            "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\n"
                            "pad.STICK_LEFT.0=axis-:0\npad.STICK_RIGHT.0=axis+:0\n";

// One binding as the tests compare it. The kinds seen here are 0 unbound, 1 key, 2 button, 3 and 4
// the positive and negative side of an axis, 5 a joystick button, and 6 and 7 the two sides of a
// joystick axis. An unbound slot has the number -1.
struct n64_binding {
    int kind, number;
    bool operator==(const n64_binding &o) const { return kind == o.kind && number == o.number; }
};

n64_binding cfg_get(const fs::path &p, int device, int input, int index)
{
    // Starts as {0, 0}, which differs from the unbound result {0, -1}. A getter that left its
    // outputs alone would therefore be noticed.
    n64_binding b{};
    n64_input_cfg_get(p.c_str(), device, input, index, &b.kind, &b.number);
    return b;
}

TEST(N64InputCfg, OneChangeWritesTheHeaderAndTheDefaults)
{
    fs::path dir = fresh_dir("cfg-new");
    fs::path p = dir / "input.cfg";
    n64_input_cfg_load(p.c_str());
    // Loading alone creates no file in this format, unlike the PS1 and NES keybinds.
    EXPECT_FALSE(fs::exists(p));
    // The key is the one A already has by default. The call must write nevertheless, and it writes
    // the whole file, not just the changed line.
    n64_input_cfg_set(p.c_str(), 0, 0, 0, 1, 27);
    EXPECT_EQ(slurp(p), std::string(kCfgHeader) + kCfgDefaults);
}

TEST(N64InputCfg, ReaderEdgeCases)
{
    fs::path dir = fresh_dir("cfg-edges");
    fs::path p = dir / "input.cfg";
    // Device names, input names and field words match only in their exact case, and a line that
    // does not match leaves the default: pad A stays at button 0 after NONE or Button:3, while
    // none unbinds it. A slot of 2 is ignored too. The trailing carriage return in the joyaxis
    // line must not spoil its number.
    struct {
        const char *file;
        int device, input, index;
        n64_binding want;
    } cases[] = {
        {"pad.Z.0=button:4\n", 1, 2, 0, {2, 4}},
        {"pad.Z.0=button:4\n", 1, 2, 1, {0, -1}}, // an index-0 line clears index 1
        {"pad.Z.0=button:4\n", 1, 0, 0, {2, 0}},
        {"kb.a.0=key:4\n", 0, 0, 0, {1, 27}},
        {"pad.A.2=button:3\n", 1, 0, 0, {2, 0}},
        {"pad.A.0=NONE\n", 1, 0, 0, {2, 0}},
        {"pad.A.0=none\n", 1, 0, 0, {0, -1}},
        {"pad.A.0=Button:3\n", 1, 0, 0, {2, 0}},
        {"joy.A.0=button:3\n", 1, 0, 0, {2, 0}},
        {"pad.A.1=joyaxis-:7\r\n", 1, 0, 1, {7, 7}},
        {"# pad.A.0=button:3\n", 1, 0, 0, {2, 0}},
    };
    for (const auto &c : cases) {
        write(p, c.file);
        n64_input_cfg_load(p.c_str());
        EXPECT_TRUE(cfg_get(p, c.device, c.input, c.index) == c.want) << c.file;
    }
    // Device 2 and input 18 are one past the end, and both read as unbound.
    EXPECT_TRUE(cfg_get(p, 2, 0, 0) == (n64_binding{0, -1}));
    EXPECT_TRUE(cfg_get(p, 0, 18, 0) == (n64_binding{0, -1}));

    // Numbers SDL has a name for get that name; others get a general text, such as Button for 20
    // or Key 0. The unbound kind and an unknown one, 9, both show a dash.
    struct {
        int kind, number;
        const char *want;
    } labels[] = {{3, 1, "L-Stick Down"}, {6, 7, "Axis 7+"}, {1, 0, "Key 0"},       {2, 4, "Back"},
                  {2, 20, "Button"},      {4, 9, "Axis-"},   {5, 3, "Btn 3"},       {0, 0, "\xE2\x80\x94"},
                  {9, 0, "\xE2\x80\x94"}, {1, 4, "A"},       {4, 1, "L-Stick Up"}};
    char out[32];
    for (const auto &l : labels) {
        n64_input_label(l.kind, l.number, out, sizeof out);
        EXPECT_STREQ(out, l.want) << l.kind << " " << l.number;
    }
    n64_input_binding b{};
    EXPECT_EQ(n64_input_field_parse("axis-:3", &b), 1);
    EXPECT_EQ(b.kind, 4);
    // An axis needs its sign in the word itself, and a key needs a number after the colon; without
    // them the parser returns 0.
    EXPECT_EQ(n64_input_field_parse("axis:3", &b), 0);
    EXPECT_EQ(n64_input_field_parse("key:", &b), 0);
}

// A cleared slot must not come back with its default at the next load, so the file has to say that
// it is empty.
TEST(N64InputCfg, ClearsSurviveAReloadAndRewritesKeepTheBytes)
{
    fs::path dir = fresh_dir("cfg-round");
    fs::path p = dir / "input.cfg";
    n64_input_cfg_load(p.c_str());
    n64_input_cfg_set(p.c_str(), 1, 2, 0, 0, 0);  // pad Z cleared
    n64_input_cfg_set(p.c_str(), 0, 3, 1, 0, 0);  // kb START's second key cleared
    n64_input_cfg_set(p.c_str(), 0, 0, 1, 1, 30); // kb A gets a second key
    std::string text = slurp(p);
    // Without the explicit none line, Z's first slot would be read as its default axis+:4 again.
    // The second slot needs its own line as well, since reading the slot 0 line clears it.
    EXPECT_NE(text.find("pad.Z.0=none\npad.Z.1=axis+:5\n"), std::string::npos);
    n64_input_cfg_load(p.c_str());
    EXPECT_TRUE(cfg_get(p, 1, 2, 0) == (n64_binding{0, -1}));
    EXPECT_TRUE(cfg_get(p, 1, 2, 1) == (n64_binding{3, 5}));
    // START's second key stays away because a kb.START.0 line empties slot 1 when read, so the
    // default key:88 is not used.
    EXPECT_TRUE(cfg_get(p, 0, 3, 1) == (n64_binding{0, -1}));
    EXPECT_TRUE(cfg_get(p, 0, 0, 1) == (n64_binding{1, 30}));
    n64_input_cfg_write(p.c_str());
    EXPECT_EQ(slurp(p), text);
    write(p, crlf(text));
    n64_input_cfg_load(p.c_str());
    n64_input_cfg_write(p.c_str());
    EXPECT_EQ(slurp(p), text);
    // Once both devices are reset, the file must be the same as one written for the first time,
    // with no none lines left over.
    n64_input_cfg_reset_device(p.c_str(), 1);
    n64_input_cfg_reset_device(p.c_str(), 0);
    EXPECT_EQ(slurp(p), std::string(kCfgHeader) + kCfgDefaults);
}

// ----------------------------------------------------------- NES keybinds.ini

const char kNesNew[] = "# NES Controller Keybinds\n"
                       "# Edit key names to customize. Use SDL key names.\n"
                       "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                       "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                       "\n"
                       "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
                       "right = Right\n\n"
                       "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\n"
                       "right = D\n\n"
                       "[zapper]\n"
                       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
                       "# left click = trigger, mouse position = aim.  Set false to disable.\n"
                       "mouse = true\n"
                       "# Show a crosshair at the aim point (and hide the OS cursor).\n"
                       "crosshair = true\n\n"
                       "[camera]\n"
                       "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
                       "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
                       "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
                       "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n\n"
                       "# Gamepad bindings (SDL game-controller button names).\n"
                       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
                       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
                       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
                       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
                       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
                       "\n"
                       "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                       "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"
                       "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                       "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";

// Only the first write produces a whole file. Later changes replace single lines or append
// sections, so comments and sections that are not concerned keep their bytes.
TEST(NesKeybinds, NewFileIsCompleteAndLaterChangesGoLineByLine)
{
    fs::path dir = fresh_dir("nes-new");
    fs::path p = dir / "keybinds.ini";
    nes_keybinds_load(p.c_str());
    EXPECT_EQ(slurp(p), kNesNew);
    // The action order differs from the order of the lines in the file: up, down, left, right, a,
    // b, start, select. So 7 is player 1's select and, in the next line, 6 is player 2's start.
    EXPECT_EQ(nes_keybinds_get(p.c_str(), 0, 7), SDL_SCANCODE_BACKSLASH);
    EXPECT_EQ(nes_keybinds_get(p.c_str(), 1, 6), SDL_SCANCODE_BACKSLASH);
    nes_keybinds_set(p.c_str(), 2, 0, SDL_SCANCODE_I);
    // Player index 2 has no section yet. The new one holds just the changed key, and no further
    // empty line is added since the file already ends with one.
    EXPECT_EQ(slurp(p), std::string(kNesNew) + "[player3]\nup = I\n");
    // Player 4 has no default keys, so the reset writes None for all eight actions. This section
    // does get an empty line before it, because the [player3] lines end without one.
    nes_keybinds_reset_player(p.c_str(), 3);
    EXPECT_EQ(slurp(p), std::string(kNesNew) + "[player3]\nup = I\n\n[player4]\nup = None\ndown = None\n"
                                               "left = None\nright = None\na = None\nb = None\nstart = None\n"
                                               "select = None\n");
    nes_keybinds_load(p.c_str());
    EXPECT_EQ(nes_keybinds_get(p.c_str(), 2, 0), SDL_SCANCODE_I);
    nes_keybinds_set(p.c_str(), 0, 4, SDL_SCANCODE_J);
    std::string text = slurp(p);
    EXPECT_NE(text.find("[player1]\na = J\nb = X\n"), std::string::npos);
    // [gamepad1] and the comments are untouched
    EXPECT_NE(text.find("[gamepad1]\na = a,b\nb = x,y\n"), std::string::npos);
    nes_keybinds_load(p.c_str());
    EXPECT_EQ(nes_keybinds_get(p.c_str(), 0, 4), SDL_SCANCODE_J);
    // The load found all camera keys present and left the file alone.
    EXPECT_EQ(slurp(p), text); // nothing to add
}

TEST(NesKeybinds, MissingCameraKeysAreAddedAndZapperValuesRead)
{
    fs::path dir = fresh_dir("nes-edges");
    fs::path p = dir / "keybinds.ini";
    // This file has no [camera] section at all, so loading appends one after the last section and
    // leaves the lines before it as they were.
    write(p, "[player1]\na = K\n\n[gamepad1]\na = x\n");
    nes_keybinds_load(p.c_str());
    std::string text = slurp(p);
    EXPECT_EQ(text.rfind("[player1]\na = K\n\n[gamepad1]\na = x\n\n[camera]\nlook_up = Keypad 8\n", 0), 0u) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    // Here the section exists with one of its twelve keys. The missing ones are inserted behind
    // it, and the user's Q is not overwritten.
    write(p, "[camera]\nlook_up = Q\n");
    nes_keybinds_load(p.c_str());
    text = slurp(p);
    EXPECT_EQ(text.rfind("[camera]\nlook_up = Q\nlook_down = Keypad 2\n", 0), 0u) << text;
    EXPECT_EQ(nes_camera_key_get(p.c_str(), 0), SDL_SCANCODE_Q);

    // YES, TRUE and 1 count as true, but on does not, so the second case gives crosshair 0.
    // Settings that are missing read as 1 for both: [Zapper] in another case is not the section,
    // and its crosshair = false has no effect.
    struct {
        const char *file;
        int mouse, crosshair;
    } zapper[] = {{"[zapper]\ncrosshair = YES\nmouse = 0\n", 0, 1},
                  {"[zapper]\ncrosshair = on\n", 1, 0},
                  {"[Zapper]\ncrosshair = false\n", 1, 1},
                  {"[zapper]\nMOUSE = 1\ncrosshair = TRUE\n", 1, 1}};
    for (const auto &z : zapper) {
        write(p, z.file);
        nes_keybinds_load(p.c_str());
        int mouse = -1, crosshair = -1;
        nes_zapper_get(p.c_str(), &mouse, &crosshair);
        EXPECT_EQ(mouse, z.mouse) << z.file;
        EXPECT_EQ(crosshair, z.crosshair) << z.file;
    }
    // Nonzero values are stored as plain true, so 5 is written as true and not as a number.
    nes_zapper_set(p.c_str(), 0, 5);
    EXPECT_NE(slurp(p).find("mouse = false\ncrosshair = true\n"), std::string::npos);

    // CRLF reads the same and comes back with LF
    write(p, crlf("[player1]\na = K\n[camera]\n" + std::string("look_up = Q\n")));
    nes_keybinds_load(p.c_str());
    EXPECT_EQ(nes_keybinds_get(p.c_str(), 0, 4), SDL_SCANCODE_K);
    // The load itself rewrites this file because camera keys are missing, and so the line ends are
    // already LF before any change is made.
    EXPECT_EQ(slurp(p).find('\r'), std::string::npos);
    nes_camera_keys_reset(p.c_str());
    EXPECT_NE(slurp(p).find("look_up = Keypad 8\n"), std::string::npos);
}

// ---------------------------------------------------------- settings.ini

const char kGenesisP2[] = "[input.p2]\n"
                          "key.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 5\n"
                          "key.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
                          "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
                          "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\n"
                          "pad.X = button:3\npad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";

// A change writes the complete section of one player, keys and pad together, and leaves the
// sections of others out of the file.
TEST(GenesisSettings, OnePlayersSectionIsWrittenInPlace)
{
    fs::path dir = fresh_dir("genesis");
    fs::path p = dir / "settings.ini";
    genesis_settings_load(p.c_str());
    // Player 1 here is [input.p2], and action 5 is B. The order is Up, Down, Left, Right, A, B, C,
    // Start, X, Y, Z, Mode. SDL_SCANCODE_B happens to be 5 too, which gives the line key.B = 5.
    genesis_key_set(p.c_str(), 1, 5, SDL_SCANCODE_B);
    EXPECT_EQ(slurp(p), kGenesisP2);

    // another file: the section is appended after an empty line, nothing else changes
    std::string other = "[video]\nscale = 3\n" + std::string(600, 'z') + "\n";
    write(p, other);
    genesis_settings_load(p.c_str());
    genesis_key_set(p.c_str(), 1, 5, SDL_SCANCODE_B);
    EXPECT_EQ(slurp(p), other + "\n" + kGenesisP2);
    // a section holding only key.Up gains the other 23 lines after it
    write(p, "[input.p1]\nkey.Up = 82\n\n[audio]\nrate = 48000\n");
    genesis_settings_load(p.c_str());
    // Sets Start (action 7) of the first player to axis 5 in the positive direction, written as
    // axis:5:+. The added lines have to go in before the empty line and [audio], or they would
    // belong to the wrong section.
    genesis_pad_set(p.c_str(), 0, 7, 2, 5, 1);
    std::string text = slurp(p);
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 82\nkey.Down = 81\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Start = axis:5:+\npad.X = button:3\npad.Y = button:9\npad.Z = button:10\n"
                        "pad.Mode = button:4\n\n[audio]\nrate = 48000\n"),
              std::string::npos)
        << text;
    genesis_settings_load(p.c_str());
    genesis_key_set(p.c_str(), 0, 0, SDL_SCANCODE_UP);
    EXPECT_EQ(slurp(p), text); // unchanged store, unchanged bytes
    write(p, crlf(text));
    genesis_settings_load(p.c_str());
    genesis_key_set(p.c_str(), 0, 0, SDL_SCANCODE_UP);
    EXPECT_EQ(slurp(p), text);
}

// An axis without a direction counts as positive. A value that cannot be read, such as buton:3,
// unbinds the action instead of leaving the default, unlike in input.cfg. Section and key names
// must match in case, and a header without its closing bracket opens no section; in those cases
// Start stays at its default, button 6.
TEST(GenesisSettings, ReaderEdgeCases)
{
    fs::path dir = fresh_dir("genesis-edges");
    fs::path p = dir / "settings.ini";
    struct {
        const char *file;
        int player, action, kind, number, direction;
    } cases[] = {
        {"[input.p1]\npad.Start = axis:5:+\n", 0, 7, 2, 5, 1},
        {"[input.p1]\npad.Start = axis:5\n", 0, 7, 2, 5, 1},
        {"[input.p1]\npad.Start = axis:5:-\n", 0, 7, 2, 5, -1},
        {"[input.p1]\npad.Start = none\n", 0, 7, 0, 0, 0},
        {"[input.p1]\npad.Start = buton:3\n", 0, 7, 0, 0, 0},
        {"[Input.P1]\npad.Start = none\n", 0, 7, 1, 6, 0},
        {"[input.p1]\npad.start = none\n", 0, 7, 1, 6, 0},
        {"[input.p1\npad.Start = none\n", 0, 7, 1, 6, 0},
        {"[input.p4]\npad.A = button:7\n", 3, 4, 1, 7, 0},
    };
    for (const auto &c : cases) {
        write(p, c.file);
        genesis_settings_load(p.c_str());
        // None of the expected values is -9, so an output the getter did not set is noticed.
        int kind = -9, number = -9, direction = -9;
        genesis_pad_get(p.c_str(), c.player, c.action, &kind, &number, &direction);
        EXPECT_EQ(kind, c.kind) << c.file;
        EXPECT_EQ(number, c.number) << c.file;
        EXPECT_EQ(direction, c.direction) << c.file;
    }
    // A section whose name differs in case is foreign text: its key is not read, it is kept as it
    // stands, and the real section is appended after it.
    write(p, "[Input.P1]\nkey.Up = 4\n");
    genesis_settings_load(p.c_str());
    EXPECT_EQ(genesis_key_get(p.c_str(), 0, 0), SDL_SCANCODE_UP);
    genesis_pad_set(p.c_str(), 0, 7, 0, 0, 0);
    std::string text = slurp(p);
    EXPECT_EQ(text.rfind("[Input.P1]\nkey.Up = 4\n\n[input.p1]\nkey.Up = 82\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Start = none\n"), std::string::npos);
    // The third player reads 0 for a key, although pad bindings are read as far as [input.p4].
    EXPECT_EQ(genesis_key_get(p.c_str(), 2, 0), 0);
    EXPECT_EQ(genesis_action_index("Mode"), 11);
    // Action names are compared exactly, and -1 means that no action has the name.
    EXPECT_EQ(genesis_action_index("mode"), -1);
}

// ------------------------------------------------------- runtime_prefs.ini

const char kGbLines[] = "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
                        "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\n"
                        "keyboard.right.1=key:7\nkeyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\n"
                        "keyboard.b.1=key:14\nkeyboard.start.0=key:40\nkeyboard.start.1=none\n"
                        "keyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

// Eight actions with two slots each make the sixteen lines. An empty slot is written too, as with
// keyboard.start.1=none. Loading does not create the file; setting a key does, even when it is the
// key already in place.
TEST(GbPrefs, NewFileHoldsTheSixteenKeys)
{
    fs::path dir = fresh_dir("gb-new");
    fs::path p = dir / "runtime_prefs.ini";
    gb_prefs_load(p.c_str());
    EXPECT_FALSE(fs::exists(p));
    gb_key_set(p.c_str(), 0, 0, SDL_SCANCODE_UP);
    EXPECT_EQ(slurp(p), kGbLines);
    gb_keys_reset(p.c_str());
    EXPECT_EQ(slurp(p), kGbLines); // no empty line grows at each write
}

TEST(GbPrefs, DuplicatesAndReaderEdgeCases)
{
    fs::path dir = fresh_dir("gb-edges");
    fs::path p = dir / "runtime_prefs.ini";
    // A key belongs to one slot only, and the loser becomes 0. Key 82 given to a takes it from
    // up's default. With key 10 in up's second slot and down's first, down wins. With both in a
    // first slot, up wins over a because its action comes first, although its line stands later in
    // the file.
    struct {
        const char *file;
        int action, slot;
        int32_t want;
    } cases[] = {
        {"keyboard.a.0=key:82\n", 4, 0, SDL_SCANCODE_UP}, // explicit beats default
        {"keyboard.a.0=key:82\n", 0, 0, 0},
        {"keyboard.up.1=key:10\nkeyboard.down.0=key:10\n", 1, 0, 10}, // slot 0 beats slot 1
        {"keyboard.up.1=key:10\nkeyboard.down.0=key:10\n", 0, 1, 0},
        {"keyboard.a.0=key:10\nkeyboard.up.0=key:10\n", 0, 0, 10}, // earlier action
        {"keyboard.a.0=key:10\nkeyboard.up.0=key:10\n", 4, 0, 0},
        {"keyboard.A.0=key:4\n", 4, 0, SDL_SCANCODE_Z},
        {"keyboard.a.0=key:600\n", 4, 0, SDL_SCANCODE_Z},
        {"keyboard.a.0=bogus\n", 4, 0, SDL_SCANCODE_Z},
        {"keyboard.a.0=none\n", 4, 0, 0},
        {"  keyboard.a.0 = key:9 \r\n", 4, 0, 9},
        {"# keyboard.a.0=key:9\n", 4, 0, SDL_SCANCODE_Z},
        {"[any]\nkeyboard.a.0=key:9\n", 4, 0, 9},
    };
    for (const auto &c : cases) {
        write(p, c.file);
        // Values out of range or unreadable leave the default, such as Z for key:600, while none
        // unbinds. Spaces and a carriage return around the parts are dropped, and a section header
        // does not stop the lines after it from being read.
        gb_prefs_load(p.c_str());
        EXPECT_EQ(gb_key_get(p.c_str(), c.action, c.slot), c.want) << c.file;
    }
    // Actions run from 0 to 7, so 8 reads as unbound.
    EXPECT_EQ(gb_key_get(p.c_str(), 8, 0), 0);
}

// Lines already in the file are replaced in place, and those it lacks are added at the end.
TEST(GbPrefs, KeysAreStolenAndReplacedWhereTheyStand)
{
    fs::path dir = fresh_dir("gb-set");
    fs::path p = dir / "runtime_prefs.ini";
    // The indented line with spaces is to be found and written back in the plain form. The last
    // line has no line feed, so one has to be added before anything is appended, or z=1 would run
    // into the first new key.
    std::string file = "volume=7\n[keys]\nkeyboard.select.1=key:229\n  keyboard.up.0 = key:82\n[other]\nz=1";
    write(p, file);
    gb_prefs_load(p.c_str());
    gb_key_set(p.c_str(), 6, 1, SDL_SCANCODE_RSHIFT);
    // Right Shift was the second key of select. Giving it to start's second slot takes it away
    // there, and the file says none in that line.
    EXPECT_EQ(gb_key_get(p.c_str(), 7, 1), 0);
    std::string text = slurp(p);
    EXPECT_EQ(text.rfind("volume=7\n[keys]\nkeyboard.select.1=none\nkeyboard.up.0=key:82\n[other]\nz=1\n"
                         "keyboard.up.1=key:26\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("keyboard.start.1=key:229\n"), std::string::npos);
    gb_prefs_load(p.c_str());
    EXPECT_EQ(gb_key_get(p.c_str(), 6, 1), SDL_SCANCODE_RSHIFT);
    gb_key_set(p.c_str(), 6, 1, SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(slurp(p), text);
    // SDL has 512 scancodes, numbered from 0, so 512 is the first number that is out of range. The
    // old key stays.
    gb_key_set(p.c_str(), 0, 0, 512); // refused
    EXPECT_EQ(gb_key_get(p.c_str(), 0, 0), SDL_SCANCODE_UP);
    write(p, crlf(text));
    gb_prefs_load(p.c_str());
    gb_key_set(p.c_str(), 6, 1, SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(slurp(p), text);
}

// ------------------------------------------- files that must not be written

struct format_case {
    // Two formats share the file name keybinds.ini, so the name field is what tells them apart in
    // a failure message. The contents are compared byte for byte afterwards and must be a text
    // that the change would alter.
    const char *name, *file, *contents;
    // Loads the file and then changes one binding in a single call, because it may run in a child
    // process whose stores are lost when it ends.
    std::function<void(const std::string &)> change;
};

std::vector<format_case> formats()
{
    return {
        {"input.ini", "input.ini", "[controller]\nenabled = true\n[mapping]\nls_up = lefty-\n",
         [](const std::string &p) {
             // The ls_up line in the contents keeps this reload from upgrading the file, so that
             // the write under test is the one made by the change.
             pad_binds_reload(&psx_pad_binds, p.c_str());
             pad_binds_set_input(&psx_pad_binds, p.c_str(), kGuid, 0, 1, 1, 0);
         }},
        {"psx keybinds.ini", "keybinds.ini", "[player1]\ncross = K\n",
         [](const std::string &p) {
             psx_keybinds_load(p.c_str());
             psx_keybinds_set(p.c_str(), 0, 0, 0, SDL_SCANCODE_J);
         }},
        {"input.cfg", "input.cfg", "kb.A.0=key:4\n",
         [](const std::string &p) {
             n64_input_cfg_load(p.c_str());
             n64_input_cfg_set(p.c_str(), 0, 1, 0, 1, 5);
         }},
        {"nes keybinds.ini", "keybinds.ini", "[player1]\na = K\n",
         [](const std::string &p) {
             // This text has no [camera] keys, so the load already tries to write, before the
             // change does. Both attempts must leave the file as it was.
             nes_keybinds_load(p.c_str());
             nes_keybinds_set(p.c_str(), 0, 0, SDL_SCANCODE_J);
         }},
        {"settings.ini", "settings.ini", "[video]\nscale = 3\n",
         [](const std::string &p) {
             genesis_settings_load(p.c_str());
             genesis_key_set(p.c_str(), 0, 0, SDL_SCANCODE_J);
         }},
        {"runtime_prefs.ini", "runtime_prefs.ini", "volume=7\n",
         [](const std::string &p) {
             gb_prefs_load(p.c_str());
             gb_key_set(p.c_str(), 0, 0, SDL_SCANCODE_J);
         }},
    };
}

// A file that exists but cannot be read is not the same as a missing one. Taking it for missing
// would replace the user's bindings with defaults.
TEST(BindingFiles, AnUnreadableFileIsNeverWritten)
{
    for (const format_case &f : formats()) {
        // Both keybinds.ini cases use the same folder name; it is emptied again for the second, so
        // the count of entries below starts afresh.
        fs::path dir = fresh_dir(std::string("unreadable-") + f.file);
        fs::path p = dir / f.file;
        write(p, f.contents);
        // With write permission on the folder, an unreadable file could still be replaced by
        // renaming another one over it. The system would not prevent that, so the binding code has
        // to refuse by itself.
        fs::permissions(dir, fs::perms::all);
        ::chmod(p.c_str(), 0);
        // Root can read a file whatever its mode says, so the change has to run without root's
        // rights for the mode of 0 to have any effect.
        int code = as_nobody([&] {
            f.change(p.string());
            return 0;
        });
        EXPECT_EQ(code, 0) << f.name;
        ::chmod(p.c_str(), 0644);
        EXPECT_EQ(slurp(p), f.contents) << f.name;
        // A single entry means that no half-finished or temporary file was left beside the
        // bindings.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << f.name;
    }
}

// If the new text cannot be written in full, the old file must remain, and the failed attempt must
// clean up after itself.
TEST(BindingFiles, AWriteCutShortLeavesTheOldFileWhole)
{
    for (const format_case &f : formats()) {
        fs::path dir = fresh_dir(std::string("cut-") + f.file);
        fs::path p = dir / f.file;
        write(p, f.contents);
        // Eight bytes are fewer than even the shortest contents here, volume=7 with its line feed,
        // so no format can finish its write. Writing straight into the file would leave at most
        // eight bytes of it. The limit ends with the child, so the checks below run without it.
        EXPECT_EQ(with_file_limit(8, [&] { f.change(p.string()); }), 0) << f.name;
        EXPECT_EQ(slurp(p), f.contents) << f.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << f.name;
    }
}

} // namespace
