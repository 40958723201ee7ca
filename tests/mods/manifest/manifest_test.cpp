// manifest.toml: one fixture per message, the key forms and the defaults
// that validation fills in.
#include "mods/mod_manifest.h"
#include "tests/mods/mod_test_support.h"
#include "tests/support/as_nobody.h"

#include <cstdio>
#include "tests/support/test_folders.h"

using namespace mods_test;

namespace {

const std::string kSha(64, 'b');

std::string with(const std::string &extra) { return demo_manifest() + extra; }

// Runs the parser on a fresh package and turns the outcome into text. Success becomes "ok", so a
// fixture that is accepted by mistake shows up as a plain mismatch with the expected message.
std::string parse_error(const std::string &text) {
    mod_package package;
    std::string error;
    if (mod_parse_manifest_text(text, package, &error))
        return "ok";
    return error;
}

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed parse the
// caller still gets the package as the parser left it, so callers assert sizes before they index
// into it.
mod_package parse_ok(const std::string &text) {
    mod_package package;
    std::string error;
    EXPECT_TRUE(mod_parse_manifest_text(text, package, &error)) << error;
    return package;
}

const std::string kOption = "\n[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n";
const std::string kResource = "\n[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"ROM\"\n";
const std::string kPatch = "\n[[patch]]\nfeature = \"main\"\nid = \"fix\"\nfile = \"fix.bps\"\n";
const std::string kVariant = "\n[[variant]]\nfeature = \"main\"\nid = \"alt\"\nmodule = \"alt_module\"\n";

} // namespace

// Feeds the parser one broken manifest per message and compares the full text. Messages about a
// single field or a malformed line carry the line number, while those from checks on whole entries
// name the kind of entry, the option's label or the variant's id. The second half covers failures
// to open or read the file itself.
TEST(Manifest, OneFixturePerMessage) {
    // `what` labels the row in a failure report, `text` is the whole manifest and `message` is the
    // exact error expected.
    struct row {
        const char *what;
        std::string text;
        std::string message;
    };
    // Some rows need a second look. The variant "alt" is declared again under another feature and
    // still counts as a duplicate, so variant ids are unique across the package. A choice option
    // without a default is refused, so the first choice is not filled in. An integer default of 3
    // with min 0 and step 5 falls between 0 and 5. The selector address 0x20000 is one above the
    // 0x1FFFF that the next test accepts. A digest of upper-case letters makes a target invalid.
    const row rows[] = {
        {"unknown section", with("[[ fancy ]]\n"), "unsupported manifest section [[fancy]]"},
        {"choice first", "format_version = 1\n[[option.choice]]\n", "option.choice appears before option"},
        {"plugin ahead of its feature", "format_version = 1\n[[plugin]]\nfeature = \"main\"\nid = \"p\"\n",
         "plugin has an invalid feature or id"},
        {"plugin id", with("[[plugin]]\nfeature = \"main\"\nid = \"Bad\"\n"), "plugin has an invalid feature or id"},
        {"line without =", "format_version = 1\n\n[feature]\n", "invalid manifest line 3"},
        {"unknown key", with("colour = \"red\"\n"), "invalid or unsupported manifest field 'colour' on line 13"},
        {"upper-case key", "FORMAT_VERSION = 1\n", "invalid or unsupported manifest field 'FORMAT_VERSION' on line 1"},
        {"format 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"resolver", "resolver = \"imperative\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {"top key in a section", demo_manifest() + "license = \"MIT\"\n",
         "invalid or unsupported manifest field 'license' on line 13"},
        {"bad requires", with("requires = \"a/b,\"\n"), "invalid or unsupported manifest field 'requires' on line 13"},
        {"size 0", with(kResource + "size = 0\n"), "invalid or unsupported manifest field 'size' on line 18"},
        {"selector", with(kVariant + "selector_wram = \"0x20000=1\"\n"),
         "invalid or unsupported manifest field 'selector_wram' on line 18"},
        {"boot entry", with(kVariant + "boot_entry = 0x1000000\n"),
         "invalid or unsupported manifest field 'boot_entry' on line 18"},
        {"empty file", "", "manifest is missing required package fields"},
        {"no feature", "format_version = 1\nid = \"a\"\nversion = \"1\"\nname = \"A\"\n[[target]]\n",
         "manifest is missing required package fields"},
        {"unsafe version", demo_manifest("demo.pack", "../../x"), "manifest has an invalid package version"},
        {"absolute version", demo_manifest("demo.pack", "/etc"), "manifest has an invalid package version"},
        {"bad target", with("[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n"),
         "manifest has an invalid target"},
        {"duplicate feature", with("[[feature]]\nid = \"main\"\nname = \"Again\"\n"),
         "manifest has an invalid or duplicate feature"},
        {"boolean default", with(kOption + "default = \"yes\"\n"), "Speed must be true or false"},
        {"choice default", with(kOption + "type = \"choice\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"),
         "Speed has an unknown choice"},
        {"integer default", with(kOption + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 3\n"),
         "Speed is outside its allowed range"},
        {"option feature", with(kOption + "feature = \"other\"\n"), "manifest has an invalid option"},
        {"choice list", with(kOption + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"),
         "choice option has no valid choices"},
        {"shared key", with(kResource + "shared_key = \"Shared\"\n"),
         "manifest has an invalid shared resource key or sha256"},
        {"resource label", with(kResource + "label = \"\"\n"), "manifest has an invalid resource"},
        {"resource sha1", with(kResource + "normalized_sha1 = \"abc\"\n"), "manifest has an invalid resource sha1"},
        {"resource sha256", with(kResource + "sha256 = \"abc\"\n"), "manifest has an invalid resource sha256"},
        {"patch file", with(kPatch + "file = \"a/../b.bps\"\n"), "manifest has an invalid patch"},
        {"patch digest", with(kPatch + "target_sha256 = \"x\"\n"), "manifest has an invalid patch target_sha256"},
        {"duplicate variant", with(kVariant + "[[feature]]\nid = \"second\"\nname = \"Second\"\n" +
                                   "[[variant]]\nfeature = \"second\"\nid = \"alt\"\nmodule = \"m\"\n"),
         "manifest has an invalid or duplicate variant"},
        {"variant source", with(kVariant + "source_rom = \"rom\"\n"),
         "variant 'alt' names a source_rom that is not an external_rom of its feature"},
        {"variant patch", with(kVariant + "patch = \"fix\"\n"),
         "variant 'alt' names a patch that is not declared by its feature"},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run reports all the messages
    // that differ.
    for (const row &r : rows)
        EXPECT_EQ(parse_error(r.text), r.message) << r.what;

    // From here on the path overload is tested. The error text quotes the path as it was passed
    // in.
    std::string error;
    mod_package package;
    EXPECT_FALSE(mod_parse_manifest("/nonexistent/manifest.toml", package, &error));
    EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
    const fs::path dir = test_folders::temp_for_run("manifest");
    fs::create_directories(dir);
    // One that is there but may not be opened is named the same way.
    const fs::path locked = dir / "locked.toml";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line takes the permissions away.
    std::ofstream(locked) << demo_manifest();
    // With no mode bits set the file exists but cannot be opened by an ordinary user. Root ignores
    // these bits, which is why the parse below goes through as_nobody.
    fs::permissions(locked, fs::perms::none);
    // Group and others get search permission on the folder, so a different user can reach the file
    // and the refusal comes from the file rather than from its folder. The owner keeps full rights
    // because another file is created here afterwards.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // The lambda answers with a number, 0 when the parse failed with the expected message and 1
    // otherwise. The comparison sees nothing but that number, so a wrong message is printed to
    // stderr to make the failure readable.
    EXPECT_EQ(as_nobody([&] {
                  std::string why;
                  mod_package p;
                  return !mod_parse_manifest(locked, p, &why) && why == "cannot open manifest: " + locked.string()
                             ? 0
                             : (std::fprintf(stderr, "%s\n", why.c_str()), 1);
              }),
              0);
    // One that is there but cannot be read says why.
    const fs::path big = dir / "manifest.toml";
    std::ofstream(big) << "x";
    // Growing the file sets its length without writing eight megabytes of text. 8u << 20 is
    // 8388608 bytes, twice the limit of 4194304 that the message quotes.
    fs::resize_file(big, 8u << 20);
    EXPECT_FALSE(mod_parse_manifest(big, package, &error));
    EXPECT_EQ(error, "cannot read manifest: " + big.string() +
                         ": it is 8388608 bytes, more than the 4194304 a file may have here");
    fs::remove_all(dir);
}

// Parses one long manifest that mixes header spellings, comments, number forms and section orders,
// then checks what was stored and which values were filled in for keys left out.
TEST(Manifest, KeyFormsAndDefaults) {
    // The order of the sections is part of the test. The option "mode" names the default "b"
    // before any choice exists, and choice "b" arrives after three resource sections, so defaults
    // can be checked only once the whole text has been read. A [[plugin]] header padded with
    // blanks and followed by no keys is accepted as well.
    const std::string text = "# comment\n" + demo_manifest() +
                             "description = \"feature text\" # after a header this is the feature's\n"
                             "group = \"Audio\"\n"
                             "default_enabled = true\n"
                             "requires = \"other.pack/core, demo.pack/main\"\n"
                             "[[feature]]\nid = \"second\"\nname = \"Second\"\n"
                             "[[plugin]]\nfeature = \"main\"\nid = \"plug.one\"\n"
                             "[[  plugin  ]]\n"
                             "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                             "default = \"b\"\n"
                             "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                             "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                             "[[external_rom]]\nfeature = \"main\"\nid = \"n64rom\"\nlabel = \"N64\"\nformat = \"n64\"\n"
                             "size = 8388608\nrequired = false\n"
                             "[[resource]]\nfeature = \"second\"\nid = \"any\"\nlabel = \"Any\"\n"
                             "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
                             "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                             "min = -10\nmax = 10\nstep = 5\ndefault = +5\n"
                             "[[option]]\nfeature = \"main\"\nid = \"on\"\nlabel = \"On\"\ndefault = true\n"
                             "[[variant]]\nfeature = \"main\"\nid = \"alt\"\nmodule = \"m\"\nsource_rom = \"n64rom\"\n"
                             "selector_wram = \"0x1FFFF=7\"\nboot_pokes = \"0x7E0000=1,0x7E0001=2\"\n"
                             "boot_entry = \"0x008000\"\nselector_order = -3\n";
    mod_package p = parse_ok(text);
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(p.features.size(), 2u);
    // A reference into p.features, valid as long as that vector is not changed.
    const mod_feature &main = p.features[0];
    // The text after the closing quote is a comment and does not become part of the value.
    EXPECT_EQ(main.description, "feature text");
    EXPECT_EQ(main.group, "Audio");
    EXPECT_TRUE(main.default_enabled);
    // One string is split at the comma and the blank after it is dropped. The reference from
    // demo.pack/main to itself is kept by the parser.
    EXPECT_EQ(main.requires_refs, (std::vector<std::string>{"other.pack/core", "demo.pack/main"}));
    // The empty plugin section added no entry, so one id remains.
    EXPECT_EQ(main.plugins, std::vector<std::string>{"plug.one"});
    // The second feature sets no group and gets the default one.
    EXPECT_EQ(p.features[1].group, "General");

    ASSERT_EQ(p.options.size(), 3u);
    EXPECT_EQ(p.options[0].choices.size(), 2u) << "a choice after a resource still joins the last option";
    // Integer defaults are stored as normalised text, so "+5" becomes "5". It is on the grid as
    // well: counted from min -10 it is 15 away, three steps of 5.
    EXPECT_EQ(p.options[1].default_value, "5");
    // The option gives no type, which makes it a boolean, and the unquoted true is stored as the
    // text "true".
    EXPECT_EQ(p.options[2].default_value, "true");

    // [[external_rom]] entries share this list with [[resource]] entries and keep their order in
    // the file: "pack", "n64rom", "any".
    ASSERT_EQ(p.resources.size(), 3u);
    // A directory gets no file pattern or description, the "n64" format brings its own, and a
    // resource without a format falls back to "*" and "Owner resource".
    EXPECT_EQ(p.resources[0].file_patterns, "");
    EXPECT_EQ(p.resources[0].file_description, "");
    EXPECT_EQ(p.resources[1].file_patterns, "*.z64,*.v64,*.n64");
    EXPECT_EQ(p.resources[1].file_description, "Nintendo 64 ROM");
    EXPECT_FALSE(p.resources[1].required);
    EXPECT_EQ(p.resources[1].size, 8388608);
    EXPECT_EQ(p.resources[2].file_patterns, "*");
    EXPECT_EQ(p.resources[2].file_description, "Owner resource");

    ASSERT_EQ(p.variants.size(), 1u);
    const mod_variant &v = p.variants[0];
    // Neither key is set in the manifest, so the display name and the save namespace both fall
    // back to the variant's id.
    EXPECT_EQ(v.display_name, "alt");
    EXPECT_EQ(v.save_namespace, "alt");
    EXPECT_TRUE(v.selector_wram.present);
    // This is the last address of the 128 KiB work RAM counted from zero, and so the upper edge of
    // what a selector accepts.
    EXPECT_EQ(v.selector_wram.address, 0x1FFFFu);
    EXPECT_EQ(v.boot_pokes.size(), 2u);
    // The address may be written as a quoted hexadecimal string, and leading zeros do not matter.
    EXPECT_EQ(v.boot_entry, 0x8000u);
    EXPECT_EQ(v.selector_order, -3);

    // A byte-order mark is not removed: it glues onto the first line.
    EXPECT_EQ(parse_error("\xEF\xBB\xBF" + demo_manifest()),
              "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1");
}

// A repeated key in the same section wins over the earlier one. For `requires` this means the
// whole list is replaced: "a/b" and "c/d" are gone and "e/f" is not appended to them. The
// feature's name from the demo manifest is overridden in the same way.
TEST(Manifest, LaterKeysReplaceEarlierOnes) {
    mod_package p = parse_ok(demo_manifest() + "requires = \"a/b,c/d\"\nrequires = \"e/f\"\nname = \"Renamed\"\n");
    EXPECT_EQ(p.features[0].requires_refs, std::vector<std::string>{"e/f"});
    EXPECT_EQ(p.features[0].name, "Renamed");
}

TEST(Manifest, PatchesAreLegacyButAccepted) {
    // The spellings cover a leading slash, leading backslashes, a drive prefix and a step to the
    // parent folder. "a..b.bps" is refused too, although its two dots are in the middle of a plain
    // file name.
    for (const char *file : {"/abs.bps", "\\\\abs.bps", "c:x.bps", "a..b.bps", "../up.bps"})
        EXPECT_EQ(parse_error(with(kPatch + "file = \"" + file + "\"\n")), "manifest has an invalid patch") << file;
    // The notice is written while the manifest is parsed, so the capture has to start before
    // parse_ok. GetCapturedStderr ends it and restores the stream.
    testing::internal::CaptureStderr();
    // The patch reference is valid here because kPatch declares "fix" under the same feature.
    // Without that block the same line gives the "variant patch" error of the first test.
    mod_package p = parse_ok(with(kPatch + kVariant + "patch = \"fix\"\n"));
    std::string err = testing::internal::GetCapturedStderr();
    // Compares everything that was captured, so a second notice or any other output would fail as
    // well.
    EXPECT_EQ(err, "vendrel: package 'demo.pack': [[patch]] patched-ROM recompilation is deprecated; reimplement "
                   "ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");
    EXPECT_EQ(p.patches.size(), 1u);
}

// A reference "package/feature" is turned into text for the user in one of four ways. A package
// with a single feature shows the package name alone, one with several adds the feature's name in
// brackets, a package without a name shows the feature's name, and an unknown package leaves the
// reference as it was.
TEST(Manifest, ReferenceLabels) {
    mod_runtime runtime;
    mod_package one = parse_ok(demo_manifest("solo.pack"));
    mod_package two = parse_ok(demo_manifest("duo.pack") + "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n");
    // The name is cleared on a parsed copy, which leaves `one` untouched for its own entry.
    mod_package nameless = one;
    nameless.id = "nameless";
    nameless.name.clear();
    // `installed` maps a package id to its versions. The test fills it by hand and selects no
    // version, so the label is found from the one version present.
    runtime.installed["solo.pack"]["1.0.0"] = one;
    runtime.installed["duo.pack"]["1.0.0"] = two;
    runtime.installed["nameless"]["1.0.0"] = nameless;
    EXPECT_EQ(mod_feature_ref_label(runtime, "solo.pack/main"), "Demo pack");
    EXPECT_EQ(mod_feature_ref_label(runtime, "duo.pack/extra"), "Demo pack (Extra)");
    EXPECT_EQ(mod_feature_ref_label(runtime, "nameless/main"), "Main feature");
    EXPECT_EQ(mod_feature_ref_label(runtime, "missing/main"), "missing/main");
}

TEST(SharedRules, IdsDigestsVersionsAndOptionValues) {
    EXPECT_TRUE(mod_is_valid_id("a"));
    EXPECT_TRUE(mod_is_valid_id("7"));
    // 30 + 3 + 63 gives 96 characters, the longest id accepted, with all three separators next to
    // each other. The next line goes one over.
    EXPECT_TRUE(mod_is_valid_id(std::string(30, 'a') + "-_." + std::string(63, '9')));
    EXPECT_FALSE(mod_is_valid_id(std::string(97, 'a')));
    // Separators may not stand at either end, and the last entry holds UTF-8 bytes outside ASCII.
    for (const char *bad : {"", "Abc", "a b", ".a", "a.", "caf\xC3\xA9"})
        EXPECT_FALSE(mod_is_valid_id(bad)) << bad;
    // A digest is exactly 64 lower-case hexadecimal digits. Upper case is refused, not converted.
    EXPECT_TRUE(mod_is_sha256_hex(std::string(64, 'f')));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(64, 'F')));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(63, 'f')));
    // Unlike ids, versions may contain capitals and a plus sign.
    for (const char *good : {"1.0.0", "2.0-beta+build_7", "V1"})
        EXPECT_TRUE(mod_is_safe_version(good)) << good;
    EXPECT_TRUE(mod_is_safe_version(std::string(64, '9')));
    // An installed version becomes a folder name under packages/, so separators, drive prefixes
    // and names starting with a dot must not pass. The length limit is 64 characters.
    for (const char *bad : {"", ".", "..", ".hidden", "../../x", "/abs", "a/b", "a\\b", "1 0", "C:x"})
        EXPECT_FALSE(mod_is_safe_version(bad)) << bad;
    EXPECT_FALSE(mod_is_safe_version(std::string(65, '1')));

    // A default-constructed option is a boolean. Only the label is set, because the message quotes
    // it.
    mod_option boolean;
    boolean.label = "Flag";
    std::string message;
    EXPECT_TRUE(mod_validate_option_value(boolean, "false", &message));
    // The comparison is exact: other capitals, a leading blank or a number are refused.
    for (const char *bad : {"True", " true", "1"}) {
        EXPECT_FALSE(mod_validate_option_value(boolean, bad, &message)) << bad;
        EXPECT_EQ(message, "Flag must be true or false");
    }
    // `min` keeps its initial value, and the accepted 0 and refused -5 below show that this is
    // zero.
    mod_option integer;
    integer.label = "Level";
    integer.type = MOD_OPTION_INTEGER;
    integer.max = 10;
    integer.step = 5;
    for (const char *good : {"0", "5", "10"})
        EXPECT_TRUE(mod_validate_option_value(integer, good, nullptr)) << good;
    // 3 is off the step grid, 11 is above the maximum, -5 is a multiple of the step but below the
    // minimum, and "x" is no number. Passing nullptr for the message is allowed.
    for (const char *bad : {"3", "11", "-5", "x"})
        EXPECT_FALSE(mod_validate_option_value(integer, bad, nullptr)) << bad;
    // With these limits the distance from min to max is 2^64 - 1, which does not fit in a signed
    // 64-bit integer. A plain signed `value - min` in the step check would overflow for the value
    // tested here.
    integer.min = INT64_MIN;
    integer.max = INT64_MAX;
    integer.step = 1;
    EXPECT_TRUE(mod_validate_option_value(integer, "9223372036854775807", nullptr));
    // Zero lies within the limits, so the refusal comes from the step. A step of 0 has to be
    // caught before any remainder is taken, since dividing by zero is undefined.
    integer.step = 0;
    EXPECT_FALSE(mod_validate_option_value(integer, "0", &message));
    EXPECT_EQ(message, "Level is outside its allowed range");
}
