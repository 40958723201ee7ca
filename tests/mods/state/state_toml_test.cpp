// state.toml: the writer's exact layout, reading it back, the tolerant
// reader, and Python's tomllib reading what we write.
#include "mods/mod_state.h"
#include "tests/mods/mod_test_support.h"
#include "tests/support/as_nobody.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

using namespace mods_test;

namespace {

std::string json_string(const std::string &text) {
    std::string out = "\"";
    // The loop variable has to be unsigned: with a signed char the bytes of "ü" would be negative,
    // fall below 0x20 and be escaped as control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            // Backslash, u, four digits and the terminator take seven bytes, so eight are enough
            // for a value below 0x20.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Fills the state that the writer tests share. Its entries are chosen for their edge cases, and
// the expected texts in WriterLayout and the Python test repeat them by hand, so a change here has
// to be carried over to both.
mod_runtime sample_runtime(const fs::path &root) {
    mod_runtime runtime;
    runtime.mods_root = root;
    runtime.shared_resource_paths["msu.pack"] = "C:\\Games\\MSU \"pack\"";
    mod_package_state &a = runtime.package_states["alpha"];
    a.version = "1.2.0";
    mod_feature_state &music = a.features["music"];
    music.enabled = true;
    // Only music gets explicit_choice here. The written text has no line for it, so reading has to
    // derive it from the presence of a valid enabled line.
    music.explicit_choice = true;
    // volume goes in before style, yet the file lists style first: the output follows key order,
    // not the order of insertion.
    music.values["volume"] = "80";
    // The tab and the newline must come out as escapes to keep the value on one line, and the #
    // must not be cut off as a comment when the value is read back.
    music.values["style"] = "tab\there\nnew # not a comment";
    music.resource_paths["pack"] = "/home/ünïcode/パック";
    // An empty path gets no [[resource]] block at all, so the key is gone after a round trip.
    music.resource_paths["unset"] = "";
    a.features["quiet"].enabled = false;
    // A package without features still needs its [[package]] block, and its empty version is
    // written as an empty string, not left out.
    runtime.package_states["beta"].version = "";
    return runtime;
}

} // namespace

// Nothing in this test creates the mods folder before the write, so the writer has to cope with a
// root that does not exist yet.
TEST(StateToml, WriterLayout) {
    temp_folder tmp;
    mod_runtime runtime = sample_runtime(tmp.path() / "mods");
    std::string error;
    ASSERT_TRUE(mod_write_state(runtime, &error)) << error;
    EXPECT_FALSE(fs::exists(tmp.path() / "mods" / "state.toml.tmp"));
    // The whole file is compared, blank lines included. A feature's values table must directly
    // follow its [[feature]] header, because TOML attaches [feature.values] to the latest one;
    // quiet has no values and so gets no table.
    EXPECT_EQ(read_file(tmp.path() / "mods" / "state.toml"),
              "format_version = 1\n"
              "\n[[shared_resource]]\nid = \"msu.pack\"\npath = \"C:\\\\Games\\\\MSU \\\"pack\\\"\"\n"
              "\n[[package]]\nid = \"alpha\"\nversion = \"1.2.0\"\n"
              "\n[[package]]\nid = \"beta\"\nversion = \"\"\n"
              "\n[[feature]]\npackage_id = \"alpha\"\nid = \"music\"\nenabled = true\n"
              "\n[feature.values]\nstyle = \"tab\\there\\nnew # not a comment\"\nvolume = \"80\"\n"
              "\n[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"music\"\nid = \"pack\"\n"
              "path = \"/home/ünïcode/パック\"\n"
              "\n[[feature]]\npackage_id = \"alpha\"\nid = \"quiet\"\nenabled = false\n");
}

TEST(StateToml, RoundTripMakesEveryFeatureExplicit) {
    temp_folder tmp;
    mod_runtime written = sample_runtime(tmp.path());
    std::string error;
    ASSERT_TRUE(mod_write_state(written, &error)) << error;
    mod_runtime read;
    read.mods_root = tmp.path();
    read.package_states["stale"] = {}; // cleared by the read
    ASSERT_TRUE(mod_read_state(read, &error)) << error;
    EXPECT_EQ(read.shared_resource_paths, written.shared_resource_paths);
    // Just alpha and beta may remain. Checking the count first matters, because the operator[]
    // calls below would quietly add an entry that was missing.
    ASSERT_EQ(read.package_states.size(), 2u);
    EXPECT_EQ(read.package_states["beta"].version, "");
    const mod_feature_state &music = read.package_states["alpha"].features["music"];
    EXPECT_EQ(music.values, written.package_states["alpha"].features["music"].values);
    EXPECT_EQ(music.resource_paths.at("pack"), "/home/ünïcode/パック");
    // This is why resource_paths is not compared as a whole map: the written side still has the
    // empty entry and the read side cannot.
    EXPECT_EQ(music.resource_paths.count("unset"), 0u);
    EXPECT_TRUE(read.package_states["alpha"].features["quiet"].explicit_choice);
}

// Runs one runtime through a series of state files, replacing state.toml before each read. The
// installed package set up near the top stays in place throughout, as the reader needs it to find
// which feature owns a resource.
TEST(StateToml, TolerantReader) {
    temp_folder tmp;
    mod_runtime runtime;
    runtime.mods_root = tmp.path();
    std::string error;
    ASSERT_TRUE(mod_read_state(runtime, &error)) << "a missing file is an empty state";

    // The manifest says that resource rom belongs to the feature second. A [[resource]] block that
    // names no feature_id can be placed only through this entry.
    mod_package installed;
    installed.id = "pkg";
    installed.version = "1.0.0";
    installed.features.resize(2);
    installed.features[0].id = "first";
    installed.features[1].id = "second";
    installed.resources.resize(1);
    installed.resources[0].feature = "second";
    installed.resources[0].id = "rom";
    runtime.installed["pkg"]["1.0.0"] = installed;

    // Each block holds one irregularity: a CRLF header, keys that come before any id, a value that
    // is not a quoted string, a line without an equals sign, a resource without feature_id, and a
    // package that is not installed. None of them may make the read fail.
    write_file(tmp.path() / "state.toml",
               "# comment only\n\n"
               "[[feature]]\r\n"
               "package_id = \"pkg\"\n"
               "feature_id = \"ghost\" # a [[resource]] key: no feature id here\n"
               "enabled = true # no id yet: ignored\n"
               "[feature.values]\n"
               "lost = \"x\"\n"
               "[[feature]]\npackage_id = \"pkg\"\nid = \"first\"\nenabled = TRUE\n"
               "[feature.values]\nnumber = 5\ntext = \"a#b\" # comment\n"
               "stray line\n"
               "[[resource]]\npackage_id = \"pkg\"\nid = \"rom\"\npath = \"/roms/x.sfc\"\n"
               "[[resource]]\npackage_id = \"gone\"\nid = \"rom\"\npath = \"/dropped\"\n"
               "[[shared_resource]]\npath = \"/no/key\"\nid = \"k\"\npath = \"/with/key\"\n");
    ASSERT_TRUE(mod_read_state(runtime, &error)) << error;
    const mod_package_state &pkg = runtime.package_states.at("pkg");
    EXPECT_EQ(pkg.features.count(""), 0u);
    EXPECT_EQ(pkg.features.count("ghost"), 0u) << "feature_id is not a key of [[feature]]";
    // The enabled line is dropped, but the feature itself and its values are kept.
    const mod_feature_state &first = pkg.features.at("first");
    EXPECT_FALSE(first.explicit_choice) << "TRUE is not a boolean";
    // number = 5 is missing because a value must be a quoted string, and lost is missing because
    // its feature never got an id. The # inside the quotes stays while the comment after them
    // goes.
    EXPECT_EQ(first.values, (std::map<std::string, std::string>{{"text", "a#b"}}));
    EXPECT_EQ(pkg.features.at("second").resource_paths.at("rom"), "/roms/x.sfc");
    // With no installed manifest for gone, its rom has no owning feature and the path is dropped,
    // although the package entry itself is still made.
    EXPECT_TRUE(runtime.package_states.at("gone").features.empty());
    // The first path comes before the id and has no key to go under, so the second one alone is
    // stored.
    EXPECT_EQ(runtime.shared_resource_paths, (std::map<std::string, std::string>{{"k", "/with/key"}}));

    // A state file that is there but cannot be read is named with the reason.
    const std::string state = (tmp.path() / "state.toml").string();
    fs::remove(tmp.path() / "state.toml");
    fs::create_directories(tmp.path() / "state.toml");
    EXPECT_FALSE(mod_read_state(runtime, &error));
    EXPECT_EQ(error, "cannot read mod state: " + state + ": it is not a regular file");

    // A FIFO or an endless device is refused at once, never read.
    fs::remove_all(tmp.path() / "state.toml");
    // A plain open of a FIFO for reading waits until someone opens it for writing, so a reader
    // that did not guard against this would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo((tmp.path() / "state.toml").c_str(), 0600), 0);
    EXPECT_FALSE(mod_read_state(runtime, &error));
    EXPECT_EQ(error, "cannot read mod state: " + state + ": it is not a regular file");
    fs::remove(tmp.path() / "state.toml");
    // The type check has to look through the link at the device behind it. Removing state.toml
    // afterwards deletes just the link.
    fs::create_symlink("/dev/zero", tmp.path() / "state.toml");
    EXPECT_FALSE(mod_read_state(runtime, &error));
    EXPECT_EQ(error, "cannot read mod state: " + state + ": it is not a regular file");
    fs::remove(tmp.path() / "state.toml");
    // One byte over the limit: 16 << 20 is 16777216, and the file has 16777217. Its content is a
    // single long comment, so size is the only ground for refusing it.
    write_file(tmp.path() / "state.toml", std::string((16u << 20) + 1, '#'));
    EXPECT_FALSE(mod_read_state(runtime, &error));
    EXPECT_EQ(error, "cannot read mod state: " + state + ": it is " + std::to_string((16u << 20) + 1) +
                         " bytes, more than the 16777216 a file may have here");
    // Without read permission (as an unprivileged user: root reads it anyway).
    fs::remove(tmp.path() / "state.toml");
    write_file(tmp.path() / "state.toml", "format_version = 1\n");
    fs::permissions(tmp.path() / "state.toml", fs::perms::none);
    // Other users need the execute bit on the folder to reach the file at all. Without it the
    // lookup would stop at the folder, and the file's own mode would not be what is tested.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The callback gives 0 only if the read fails with exactly this text, and 1 otherwise. It
    // keeps its own message string, so error is left alone.
    EXPECT_EQ(as_nobody([&] {
                  std::string why;
                  return !mod_read_state(runtime, &why) &&
                                 why == "cannot read mod state: " + state + ": it cannot be opened (Permission denied)"
                             ? 0
                             : 1;
              }),
              0);
    fs::permissions(tmp.path() / "state.toml", fs::perms::owner_all);

    // A byte-order mark before the first header is skipped.
    fs::remove(tmp.path() / "state.toml");
    // If the three mark bytes were taken as part of the first line, [[package]] would not be seen
    // as a header and the version below it would be lost.
    write_file(tmp.path() / "state.toml", "\xEF\xBB\xBF[[package]]\nid = \"pkg\"\nversion = \"2\"\n");
    ASSERT_TRUE(mod_read_state(runtime, &error)) << error;
    EXPECT_EQ(runtime.package_states.at("pkg").version, "2");
}

TEST(StateToml, WriteFailuresKeepWhatIsThere) {
    temp_folder tmp;
    mod_runtime runtime = sample_runtime(tmp.path());
    // Something that is no regular file under the name is never replaced.
    fs::create_directories(tmp.path() / "state.toml");
    std::string error;
    EXPECT_FALSE(mod_write_state(runtime, &error));
    EXPECT_EQ(error, "cannot write mod state: it is not a regular file");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "state.toml"));
    fs::remove(tmp.path() / "state.toml");

    // An option key with a NUL byte would come back as another key: refused,
    // and the old file stays.
    write_file(tmp.path() / "state.toml", "old");
    // The length is passed because a string built from the bare literal would end at the NUL and
    // give the harmless key vol.
    runtime.package_states["alpha"].features["music"].values[std::string("vol\0ume", 7)] = "1";
    EXPECT_FALSE(mod_write_state(runtime, &error));
    EXPECT_EQ(error, "cannot write mod state: option key of alpha/music holds a NUL byte");
    EXPECT_EQ(read_file(tmp.path() / "state.toml"), "old");
}

// Each stage of the write has its own message: the temporary cannot be
// made, cannot be written whole, or cannot be put in place. The old file
// stays in all three.
TEST(StateToml, EachWriteStageFailsWithItsOwnMessage) {
    std::string error;
    // No temporary can be made where nothing may be created.
    if (fs::exists("/proc/self")) {
        // Even root cannot create a folder in /proc, so this stage fails whichever user runs the
        // test.
        mod_runtime nowhere = sample_runtime("/proc/vendrel-no-such-root");
        EXPECT_FALSE(mod_write_state(nowhere, &error));
        EXPECT_EQ(error, "cannot write mod state");
    }

    // A file size limit cuts the temporary short.
    {
        temp_folder tmp;
        mod_runtime runtime = sample_runtime(tmp.path());
        write_file(tmp.path() / "state.toml", "old");
        struct rlimit old_limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Only the soft limit is lowered. The copied hard limit stays as it was, so the old soft
        // value can be set again without privileges.
        struct rlimit small = old_limit;
        // The first line, format_version = 1 with its newline, already takes 19 bytes, so 16 cut
        // the write short whatever follows.
        small.rlim_cur = 16;
        // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write call fails instead and the writer can report it.
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked later, because the limit covers the whole process and
        // would also hit a report file that a failing check writes to.
        bool written = mod_write_state(runtime, &error);
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "cannot finish writing mod state");
        EXPECT_EQ(read_file(tmp.path() / "state.toml"), "old");
    }

    // An immutable state.toml cannot be replaced: the system's text follows.
    {
        // This stage has to stay last: GTEST_SKIP returns from the test, and any stage after it
        // would be skipped too.
        temp_folder tmp;
        mod_runtime runtime = sample_runtime(tmp.path());
        const fs::path target = tmp.path() / "state.toml";
        write_file(target, "old");
        int fd = ::open(target.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int flags = 0;
        // The present flags are read first, so that the immutable bit is added to them and the
        // same value can be put back afterwards. A failure of either call leads to the skip below.
        bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         [&] { int on = flags | FS_IMMUTABLE_FL; return ::ioctl(fd, FS_IOC_SETFLAGS, &on) == 0; }();
        if (immutable) {
            // These checks must not be ASSERTs. An early return would leave the flag set, and an
            // immutable file cannot be deleted, so the temporary folder could not be cleared away.
            EXPECT_FALSE(mod_write_state(runtime, &error));
            EXPECT_EQ(error, std::string("cannot publish mod state: ") + std::strerror(EPERM));
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            EXPECT_EQ(read_file(target), "old");
        }
        ::close(fd);
        if (!immutable)
            GTEST_SKIP() << "the immutable flag needs root on a file system that has it";
    }
}

// Neither a stale temporary (here a folder) nor a link planted under the
// temporary's name stops or redirects the write.
TEST(StateToml, APlantedTemporaryNeitherBlocksNorRedirects) {
    temp_folder tmp, outside;
    write_file(outside.path() / "victim", "victim");
    fs::create_symlink(outside.path() / "victim", tmp.path() / "state.toml.tmp");
    mod_runtime runtime = sample_runtime(tmp.path());
    std::string error;
    ASSERT_TRUE(mod_write_state(runtime, &error)) << error;
    EXPECT_EQ(read_file(tmp.path() / "state.toml"), mod_format_state(runtime));
    // Writing through the link would have put the state text into this file.
    EXPECT_EQ(read_file(outside.path() / "victim"), "victim");
    // The link is still there, so the write succeeded without using or removing what stood under
    // that name.
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "state.toml.tmp"));
}

// A key with a NUL byte in a state file is skipped when read, so it can
// never stop a later commit.
TEST(StateToml, ANulKeyIsSkippedWhenRead) {
    temp_folder tmp;
    const char text[] = "[[feature]]\npackage_id = \"a\"\nid = \"f\"\n"
                        "[feature.values]\nbad\0key = \"1\"\ngood = \"2\"\n";
    // The size drops just the terminator at the end and keeps the NUL inside the key. A string
    // made from the pointer alone would stop after bad.
    write_file(tmp.path() / "state.toml", std::string(text, sizeof text - 1));
    mod_runtime runtime;
    runtime.mods_root = tmp.path();
    std::string error;
    ASSERT_TRUE(mod_read_state(runtime, &error)) << error;
    const auto &values = runtime.package_states["a"].features["f"].values;
    // The key is left out whole; it does not come back shortened to bad.
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(values.at("good"), "2");
}

TEST(StateToml, PythonTomllibReadsWhatWeWrite) {
    temp_folder tmp;
    mod_runtime runtime = sample_runtime(tmp.path());
    std::string error;
    ASSERT_TRUE(mod_write_state(runtime, &error)) << error;

    // What a TOML reader must see: the same blocks, [feature.values] as a
    // table inside the [[feature]] it follows.
    const std::string music_values = "{\"style\": " + json_string("tab\there\nnew # not a comment") +
                                     ", \"volume\": \"80\"}";
    // Although the writer puts the [[resource]] block between two features, its header starts at
    // the top level, so a TOML reader collects it in an array of its own and not inside music.
    const std::string expected =
        "{\"format_version\": 1,"
        " \"shared_resource\": [{\"id\": \"msu.pack\", \"path\": " + json_string("C:\\Games\\MSU \"pack\"") + "}],"
        " \"package\": [{\"id\": \"alpha\", \"version\": \"1.2.0\"}, {\"id\": \"beta\", \"version\": \"\"}],"
        " \"feature\": [{\"package_id\": \"alpha\", \"id\": \"music\", \"enabled\": true, \"values\": " +
        music_values + "},"
        "  {\"package_id\": \"alpha\", \"id\": \"quiet\", \"enabled\": false}],"
        " \"resource\": [{\"package_id\": \"alpha\", \"feature_id\": \"music\", \"id\": \"pack\", \"path\": " +
        json_string("/home/ünïcode/パック") + "}]}";
    write_file(tmp.path() / "expected.json", expected);
    std::string output;
    int status = run_python("check_state_toml.py", {(tmp.path() / "state.toml").string(),
                                                    (tmp.path() / "expected.json").string()},
                            &output, tmp.path());
    // 127 is the usual status for a command that was not found.
    if (status == -1 || status == 127)
        GTEST_SKIP() << "python3 is not available";
    // This has to come before the status check, since a failed import also ends the script with an
    // error.
    if (output.find("No module named 'tomllib'") != std::string::npos)
        GTEST_SKIP() << "this python3 has no tomllib";
    EXPECT_EQ(status, 0) << output;
}
