/*
 * Writes netplay settings files as raw bytes, runs netplay_settings_load and netplay_settings_save
 * on them, and compares the model's fields or the resulting bytes. NETPLAY_SETTINGS_PATH is
 * relative, so SetUp moves the whole process into a new temporary folder and TearDown moves it
 * back. Tests put bytes in place with write(), look at the loaded fields through s() and at the
 * saved file through read(). The fake component logs the host calls a load makes, which shows
 * whether the lobby URL was handed on.
 */
#include "launcher/netplay/netplay_settings_file.h"
#include "tests/support/as_nobody.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh folder of its own as the working folder.
struct NetplaySettingsFile : ::testing::Test {
    fs::path dir, before;
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    netplay_fake::fake component;

    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vendrel-netsettings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        before = fs::current_path();
        fs::current_path(dir);
        model->netplay_available = 1;
        model->netplay_host_ops = component.table();
    }
    void TearDown() override
    {
        // Step out before deleting: with the working folder gone, the next SetUp could not read
        // its current path.
        fs::current_path(before);
        fs::remove_all(dir);
    }
    static void write(const std::string &bytes)
    {
        // Existing folders are no error here, so a test may call write() twice. The temporary
        // stream closes at the end of its statement, which puts the bytes on disk before the next
        // load.
        fs::create_directories("saves/netplay");
        std::ofstream(NETPLAY_SETTINGS_PATH, std::ios::binary) << bytes;
    }
    static std::string read()
    {
        // A file that cannot be opened reads as an empty string, so a comparison with expected
        // text then fails instead of crashing.
        std::ifstream in(NETPLAY_SETTINGS_PATH, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const netplay_settings &s() const { return model->netplay_settings; }
};

TEST_F(NetplaySettingsFile, LoadsTheThreeKeysAndHandsTheUrlOn)
{
    write("lobby_url=wss://one\n"
          "preferred_ip=10.0.0.5\n"
          "preferred_port=7800\n"
          "lobby_url=wss://two\n" // a later line wins
          "unknown=1\n"
          "no equals sign\n"
          " lobby_url=wss://spaced\n"
          "preferred_port=\n"); // empty value: ignored
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().lobby_url, "wss://two");
    EXPECT_STREQ(s().preferred_ip, "10.0.0.5");
    EXPECT_STREQ(s().advertised_address, "10.0.0.5");
    EXPECT_STREQ(s().preferred_port, "7800");
    // Two lobby_url lines are valid, yet the log holds one call with the winning value: the URL is
    // handed on after the whole file is read, not line by line.
    EXPECT_EQ(component.log, (std::vector<std::string>{"lobby_url_set(\"wss://two\")"}));
}

TEST_F(NetplaySettingsFile, CrLfReadsTheSameAsLf)
{
    write("lobby_url=wss://x\r\npreferred_ip=1.2.3.4\r\npreferred_port=9000\r\n");
    netplay_settings_load(model.get());
    // A copy is needed because s() refers to the live model, which is reset on the next line so
    // that the second load can't pass on leftovers.
    netplay_settings crlf = s();
    model->netplay_settings = netplay_settings{};
    write("lobby_url=wss://x\npreferred_ip=1.2.3.4\npreferred_port=9000\n");
    netplay_settings_load(model.get());
    // Comparing the raw bytes also covers what lies behind each terminator, so a carriage return
    // stored and then cut off would still show.
    EXPECT_EQ(std::memcmp(&crlf, &s(), sizeof crlf), 0);
    EXPECT_STREQ(crlf.preferred_port, "9000");
}

TEST_F(NetplaySettingsFile, EmptyUrlKeepsTheOldOneAndCallsNothing)
{
    write("lobby_url=\n");
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().lobby_url, "");
    EXPECT_EQ(component.calls("lobby_url_set"), 0);
    std::strcpy(model->netplay_settings.lobby_url, "wss://kept");
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().lobby_url, "wss://kept");
}

TEST_F(NetplaySettingsFile, UrlIsHandedOnOnlyWhenNetplayIsThere)
{
    write("lobby_url=wss://x\n");
    model->netplay_available = 0;
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().lobby_url, "wss://x");
    EXPECT_EQ(component.calls("lobby_url_set"), 0);
    model->netplay_available = 1;
    // Netplay is available again here, so the emptied slot is the one thing that can hold the call
    // back.
    component.remove(&netplay_host_ops::lobby_url_set);
    netplay_settings_load(model.get()); // a missing slot is never called
    netplay_settings_load(nullptr);
}

TEST_F(NetplaySettingsFile, LongValuesAreCutAndLongLinesLoseTheirTail)
{
    std::string url(400, 'u');
    std::string ip(100, '9');
    // The second line's first 319 bytes hold no key; its tail would read as
    // a preferred_port line if it were taken as a line of its own.
    std::string pad = "x=" + std::string(317, 'p');
    write("lobby_url=" + url + "\npreferred_ip=" + ip + "\npreferred_port=" + std::string(40, '5') + "\n" + pad +
          "preferred_port=1234\n");
    netplay_settings_load(model.get());
    // A line keeps 319 bytes; "lobby_url=" takes 10 and leaves 309 for the value, of which the
    // field holds 255. The field is therefore the tighter limit, and the substr changes nothing.
    EXPECT_EQ(std::string(s().lobby_url), std::string(255, 'u').substr(0, 319 - 10));
    EXPECT_EQ(std::string(s().preferred_ip), std::string(63, '9'));
    // The port is also the check on the padded line: had its tail counted as a line, the later
    // "1234" would have won over the fives.
    EXPECT_EQ(std::string(s().preferred_port), std::string(15, '5'));
}

TEST_F(NetplaySettingsFile, SaveIsByteExactAndRoundTrips)
{
    std::strcpy(model->netplay_settings.lobby_url, "wss://lobby");
    std::strcpy(model->netplay_settings.preferred_ip, "192.168.1.2");
    std::strcpy(model->netplay_settings.advertised_address, "192.168.1.9");
    std::strcpy(model->netplay_settings.preferred_port, "7790");
    netplay_settings_save(model.get());
    // The advertised address ends in 9 and the preferred one in 2, so the bytes tell which was
    // written.
    EXPECT_EQ(read(), "lobby_url=wss://lobby\npreferred_ip=192.168.1.2\npreferred_port=7790\n");

    // An emptied preferred IP writes the advertised address.
    model->netplay_settings.preferred_ip[0] = '\0';
    netplay_settings_save(model.get());
    EXPECT_EQ(read(), "lobby_url=wss://lobby\npreferred_ip=192.168.1.9\npreferred_port=7790\n");

    // A second model starts without these values, so what it shows after the load must have come
    // from the file.
    auto other = std::make_unique<launcher_model>();
    netplay_settings_load(other.get());
    EXPECT_STREQ(other->netplay_settings.lobby_url, "wss://lobby");
    EXPECT_STREQ(other->netplay_settings.preferred_ip, "192.168.1.9");
    EXPECT_STREQ(other->netplay_settings.advertised_address, "192.168.1.9");
    EXPECT_STREQ(other->netplay_settings.preferred_port, "7790");
    std::strcpy(other->netplay_settings.preferred_port, "8000");
    netplay_settings_save(other.get());
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().preferred_port, "8000");
    EXPECT_EQ(read(), "lobby_url=wss://lobby\npreferred_ip=192.168.1.9\npreferred_port=8000\n");
}

TEST_F(NetplaySettingsFile, ValuesAreWrittenUpToTheirFirstLineBreak)
{
    // Written whole, this URL would add a preferred_port line of its own to the file. Carriage
    // returns cut a value too, as the IP shows.
    std::strcpy(model->netplay_settings.lobby_url, "wss://a\npreferred_port=1");
    std::strcpy(model->netplay_settings.preferred_ip, "1.1.1.1\rx");
    std::strcpy(model->netplay_settings.preferred_port, "77");
    netplay_settings_save(model.get());
    EXPECT_EQ(read(), "lobby_url=wss://a\npreferred_ip=1.1.1.1\npreferred_port=77\n");
}

TEST_F(NetplaySettingsFile, FailuresAreSkippedAndLoseNothing)
{
    netplay_settings_save(nullptr);
    EXPECT_FALSE(fs::exists("saves"));

    // "saves" is a file: no folder, no write, no crash.
    std::ofstream("saves") << "not a folder";
    netplay_settings_save(model.get());
    EXPECT_TRUE(fs::is_regular_file("saves"));
    fs::remove("saves");

    // A folder where the file should be is never replaced.
    fs::create_directories(NETPLAY_SETTINGS_PATH);
    // The path itself is now a folder, so opening it for writing fails and the save has to give
    // up.
    netplay_settings_save(model.get());
    EXPECT_TRUE(fs::is_directory(NETPLAY_SETTINGS_PATH));
    netplay_settings_load(model.get());
    EXPECT_STREQ(s().lobby_url, "");
}

TEST_F(NetplaySettingsFile, UnreadableFileIsLeftAlone)
{
    const std::string original = "lobby_url=wss://mine\n";
    write(original);
    ASSERT_EQ(::chmod(NETPLAY_SETTINGS_PATH, 0), 0);
    // Open folders would let any user replace the file by renaming another over it, so the file's
    // own mode isn't what protects it from such a save.
    for (const char *folder : {".", "saves", "saves/netplay"})
        ASSERT_EQ(::chmod(folder, 0777), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    // Root reads anything: the load and save run as user nobody.
    int result = as_nobody([&] {
        std::strcpy(model->netplay_settings.lobby_url, "wss://in-memory");
        netplay_settings_load(model.get());
        // Taken before the save, so the result speaks for the load alone: a file it can't read
        // leaves the URL in memory as it was.
        bool kept = std::strcmp(model->netplay_settings.lobby_url, "wss://in-memory") == 0;
        netplay_settings_save(model.get());
        return kept ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    ::chmod(NETPLAY_SETTINGS_PATH, 0600);
    EXPECT_EQ(read(), original);
}

} // namespace
