// The ROM PATCH section in a launcher window whose host offers it: a BPS
// patch picked through the desktop dialog (a fake zenity on PATH answers,
// on an X server), then PLAY, which hands the host the cached patched ROM.
// Items are found in the item dump of a first run and clicked in the next.
#include "tests/launcher/bps_writer.h"
#include "tests/launcher/pages/fixture_rom.h"
#include "tests/launcher/window/launcher_harness.h"

#include "base/hash/hash.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

const std::string kModsDriver = std::string(VENDREL_BINARY_DIR) + "/mods_driver";
// The mods page, up and settled.
const std::string kModsPage = "view:mods;wait-item:##mod_search;";

// Answers the file selections with the lines of FAKE_ZENITY_ANSWERS in
// turn, cancelling once they run out.
const char kFakeZenity[] = R"(#!/bin/sh
case "$1" in --version) echo 3.44.0; exit 0;; esac
for a in "$@"; do [ "$a" = "--warning" ] && exit 0; done
n=$(cat "$FAKE_ZENITY_COUNTER" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$FAKE_ZENITY_COUNTER"
line=$(sed -n "${n}p" "$FAKE_ZENITY_ANSWERS")
[ -n "$line" ] || exit 1
printf '%s\n' "$line"
)";

bps_writer::bytes as_bytes(const std::string &s) { return bps_writer::bytes(s.begin(), s.end()); }

// The unnamed stream is closed at the end of the statement, so the file has been written out when
// save returns. Binary mode keeps the bytes as they are.
void save(const fs::path &path, const bps_writer::bytes &data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
}

// Each test drives the launcher as a separate program. A call of drive() runs a script in it and
// stores the item dump; the test reads positions from that dump and puts them into the script of a
// later run. This works only as long as both runs lay out the page alike.
class ModsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A driver that was not built skips the test, while a missing X server fails it. Either
        // macro returns from SetUp, and GoogleTest then leaves out the test body.
        if (!fs::exists(kModsDriver))
            GTEST_SKIP() << "the mods driver is not built";
        if (std::string m = missing_tool({kXvfb}); !m.empty())
            FAIL() << m;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fresh_dir(std::string("mods-") + info->name());
        config = dir / "config.ini";
        std::ofstream(config) << "";
        rom = dir / "game.sfc";
        source = as_bytes(fixture_rom_bytes());
        save(rom, source);
        cache = dir / "cache";
        fs::create_directories(cache);
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "zenity") << kFakeZenity;
        fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    }

    // One run on a display of its own, the fake zenity answering `answers`
    // in turn; with a mods folder the mod runtime's provider runs on it.
    program_result drive(const std::string &script, const std::vector<std::string> &answers = {},
                         const fs::path &mods = {})
    {
        std::vector<std::string> driver = {kModsDriver, config.string(), rom.string(), cache.string()};
        if (!mods.empty())
            driver.push_back(mods.string());
        const std::vector<std::string> command = with_x_server(0, "1600x1200x24", driver);
        std::ofstream list(dir / "answers.txt");
        // The fake zenity reads one answer per line and takes an empty line as a cancel, so an
        // answer may not hold a line break.
        for (const std::string &a : answers)
            list << a << "\n";
        list.close();
        // Each dialog is a new process, and the fake counts them in this file. Removing it makes
        // the run start again with the first answer.
        fs::remove(dir / "answers.count");
        fs::path dump = dir / "items.txt";
        // Without this, a run that dies before writing its dump could be judged by the items of
        // the run before.
        fs::remove(dump);
        // The test's bin folder comes first on PATH, so its zenity is found ahead of an installed
        // one.
        program_result r = launch(dir, command,
                                  {{"SDL_VIDEO_DRIVER", "x11"},
                                   {"SDL_FILE_DIALOG_DRIVER", "zenity"},
                                   {"DBUS_SESSION_BUS_ADDRESS", ""},
                                   {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                   {"FAKE_ZENITY_ANSWERS", (dir / "answers.txt").string()},
                                   {"FAKE_ZENITY_COUNTER", (dir / "answers.count").string()},
                                   {"ZOV_SCRIPT", script},
                                   {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        items = slurp(dump);
        return r;
    }

    // A missing label is a non-fatal failure that prints the whole dump, and the default rectangle
    // lets the test go on. The result is a copy, so it stays usable after the next drive() has
    // replaced items.
    dump_rect item(const std::string &label)
    {
        std::optional<dump_rect> found = find_in_dump(items, "item", label);
        EXPECT_TRUE(found) << label << " not in\n" << items;
        return found ? *found : dump_rect{};
    }

    bool has_text(const std::string &text) const { return find_in_dump(items, "text", text).has_value(); }

    fs::path dir, config, rom, cache;
    bps_writer::bytes source;
    std::string items;
};

TEST_F(ModsWindow, APickedPatchIsAppliedAtPlayAndTheHostGetsTheCachedRom)
{
    // The target: the fixture ROM with a changed title and one more bank.
    bps_writer::bytes target = source;
    // The loop covers the 21 bytes of the title. The literal is padded with spaces to just that
    // length, so its terminating null is not copied.
    for (int i = 0; i < 21; ++i)
        target[0x7FC0 + i] = (uint8_t)"QUARNEL TRANSLATED   "[i];
    // 0x8000 is 32 KiB. The target is now longer than its source, so the size check below would
    // catch an output cut to the source's length.
    target.resize(target.size() + 0x8000, 0xA5);
    fs::path patch = dir / "translation.bps";
    save(patch, bps_writer::bps_literal(source, target));

    program_result first = drive(kModsPage + "quit");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_TRUE(has_text("ROM PATCH")) << items;
    EXPECT_TRUE(has_text("No patch selected")) << items;
    EXPECT_TRUE(has_text("Pick an IPS, IPS32 or BPS patch for this ROM.")) << items;
    dump_rect browse = item("Browse...");
    dump_rect play = item("##play");

    // The desktop picker answers in its own time; only PLAY ends the run.
    program_result run = drive(kModsPage + browse.click() + ";wait-gone:No patch selected;" + play.click() +
                                        ";wait-gone:##play",
                               {patch.string()});
    // The script has no quit, so getting here means that PLAY itself ended the run. Its wait for
    // "No patch selected" to disappear held PLAY back until the picked path had arrived; an
    // earlier click would have started without the patch.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string marker = "[driver] action=0 rom=";
    size_t at = run.out.find(marker);
    ASSERT_NE(at, std::string::npos) << run.out << run.err;
    // Cuts the path out of the driver's report: from the end of the marker to the line break.
    std::string handed = run.out.substr(at + marker.size());
    handed = handed.substr(0, handed.find('\n'));
    EXPECT_EQ(fs::path(handed).parent_path(), cache) << handed;
    EXPECT_NE(run.err.find("[driver] commit: " + handed + "\n"), std::string::npos)
        << "the mods are committed for the patched copy\n" << run.err;
    std::string cached = slurp(handed);
    ASSERT_EQ(cached.size(), target.size());
    EXPECT_EQ(crc32_buffer(cached.data(), cached.size()), crc32_buffer(target.data(), target.size()));
    EXPECT_TRUE(as_bytes(cached) == target);
    EXPECT_FALSE(fs::exists(handed + ".tmp"));
}

TEST_F(ModsWindow, APatchForAnotherSourceKeepsTheModsPageWithTheRejection)
{
    bps_writer::bytes other = source;
    // A BPS patch carries a checksum of its source. With one byte flipped, the patch is consistent
    // in itself but belongs to a ROM other than the one the driver opens.
    other[10] ^= 0xFF;
    bps_writer::bytes target = other;
    target[20] ^= 0x0F;
    fs::path patch = dir / "other.bps";
    save(patch, bps_writer::bps_literal(other, target));

    program_result first = drive(kModsPage + "quit");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    dump_rect browse = item("Browse...");
    dump_rect play = item("##play");
    // Some frames after PLAY, in which the launcher would leave.
    program_result run = drive(kModsPage + browse.click() + ";wait-gone:No patch selected;" + play.click() +
                                        ";wait-text:Patch rejected: wrong source, invalid data, or checksum failure.;"
                                        "wait:10;quit",
                               {patch.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The script's quit ended this run, and the driver reports that as action 1 with no path.
    EXPECT_NE(run.out.find("[driver] action=1 rom=\n"), std::string::npos) << "no PLAY: " << run.out;
    EXPECT_TRUE(has_text("Patch rejected: wrong source, invalid data, or checksum failure.")) << items;
    // Still the mods page, with the patch's path (cut at its start).
    EXPECT_TRUE(find_in_dump(items, "item", "##mod_search")) << items;
    // The shown path loses its start, so only its end is looked for. The tab after the name pins
    // the match to the end of the label in the dump line.
    EXPECT_FALSE(lines_with(items, "/other.bps\t").empty()) << items;
    EXPECT_EQ(run.err.find("[driver] commit:"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(cache));
}

TEST_F(ModsWindow, EnablingWithoutAPathLeavesThePatchOff)
{
    program_result first = drive(kModsPage + "quit");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    dump_rect enable = item("Enable ROM patch");
    // No answers are given, so the fake would cancel any picker; the message has to come from the
    // switch itself.
    program_result run = drive(kModsPage + enable.click() + ";wait-text:Select a patch file first.;quit");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_text("Select a patch file first.")) << items;
    EXPECT_TRUE(has_text("No patch selected")) << items;
}

TEST_F(ModsWindow, PackagesInstallThroughTheDesktopPickerAndListTheirVersions)
{
    if (std::string m = missing_tool({kZip}); !m.empty())
        FAIL() << m;
    char sha[65], crc[9];
    fixture_rom_identity(sha, crc);
    std::vector<std::string> archives;
    for (const char *version : {"1.0.0", "1.1.0", "2.0.0"}) {
        fs::path source = dir / "src" / version;
        fs::create_directories(source);
        // The three manifests share one id and differ in the version, which makes them versions of
        // one package. Their target hash is that of the fixture ROM, the same one the driver is
        // given.
        std::ofstream(source / "manifest.toml")
            << "format_version = 1\nid = \"demo.pack\"\nversion = \"" << version
            << "\"\nname = \"Demo Pack\"\nauthor = \"Tester\"\n\n[[target]]\ngame_id = \"probe-game\"\n"
               "rom_sha256 = \"" << sha << "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
        fs::path archive = dir / "picked" / (std::string("demo-") + version + ".snesmod");
        fs::create_directories(archive.parent_path());
        // Changing into the folder first puts manifest.toml at the root of the archive. The
        // archive lies outside that folder, so zip does not pack it into itself.
        std::string zip = "cd '" + source.string() + "' && zip -qr '" + archive.string() + "' . >/dev/null 2>&1";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        archives.push_back(archive.string());
    }
    // The same folder goes to every run, so what one run installs the next one finds.
    fs::path mods = dir / "mods";

    ASSERT_EQ(drive(kModsPage + "quit", {}, mods).exit_code, 0);
    // The positions are found in two steps: this dump has the tab, and the install button is read
    // from a dump taken after the tab was clicked.
    dump_rect tab = item("Installed packages");
    std::string to_tab = kModsPage + tab.click() + ";wait-item:Install .snesmod;";
    ASSERT_EQ(drive(to_tab + "quit", {}, mods).exit_code, 0);
    dump_rect install = item("Install .snesmod");
    EXPECT_TRUE(has_text("No matching packages.")) << items;

    program_result run = drive(to_tab + install.click() + ";wait-item:Demo Pack 1.0.0;quit", {archives[0]}, mods);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_text("Package installed. Changes apply when you press PLAY.")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Demo Pack 1.0.0")) << items;

    // The other two versions, then the first again: the runtime refuses it.
    // Each install makes its version the package's active one.
    std::string three = install.click() + ";wait-item:Demo Pack 1.1.0;" + install.click() + ";wait-item:Demo Pack 2.0.0;" +
                        install.click() + ";wait-text:demo.pack 1.0.0 is already installed;";
    run = drive(to_tab + three + "quit", {archives[1], archives[2], archives[0]}, mods);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_text("demo.pack 1.0.0 is already installed")) << items;
    dump_rect versions = item("##mod_version");

    // The combo lists the three installed versions.
    run = drive(to_tab + versions.click() + ";wait-item:1.1.0;quit", {}, mods);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // This run installs nothing: the versions come from what the earlier runs left in the mods
    // folder.
    for (const char *v : {"1.0.0", "1.1.0", "2.0.0"})
        EXPECT_TRUE(find_in_dump(items, "item", v)) << v << "\n" << items;
}

} // namespace
