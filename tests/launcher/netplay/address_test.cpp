/*
 * Checks how netplay addresses are read and rewritten and how a free UDP port is found for them.
 * Some tests occupy real loopback ports through held_port, whose lifetime decides how long a port
 * counts as taken. Others replace the port probe with recording_probe, which logs each port asked
 * about and answers from a threshold, so the exact search order can be compared. The fixture
 * resets that shared log and threshold before each of its tests and removes the probe afterwards,
 * so the socket tests are not affected by it.
 */
#include "launcher/netplay/netplay_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A UDP socket bound to 127.0.0.1 for the life of the object; port 0 asks
// the system for any free one. fd < 0 when the port could not be taken.
struct held_port {
    int fd = -1;
    int port = 0;
    explicit held_port(int wanted)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(wanted));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
            return;
        }
        // With a wanted port of 0 the system chooses the number, so it has to be read back from
        // the bound socket.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~held_port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    held_port(const held_port &) = delete;
    held_port &operator=(const held_port &) = delete;
    // The source gives up its descriptor, so its destructor does not close the socket that the new
    // object now owns. Storing these objects in a vector depends on this, as copying is deleted.
    held_port(held_port &&o) noexcept : fd(o.fd), port(o.port) { o.fd = -1; }
};

TEST(NetplayAddress, PortOf)
{
    // A missing, zero, negative, oversized or partly numeric port gives the default 7777. The last
    // colon counts, so "a:b:65535" gives 65535 and the colons inside "[::1]" do no harm.
    struct {
        const char *text;
        int port;
    } cases[] = {
        {nullptr, 7777},        {"", 7777},          {"host", 7777},       {"host:", 7777},
        {"host:0", 7777},       {"host:70000", 7777}, {"host:7800", 7800}, {"[::1]:7800", 7800},
        {"a:b:65535", 65535},   {"host:12x", 7777},   {"host:-5", 7777},   {"host:99999999999999999999", 7777},
        {":1", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(netplay_port_of(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(NetplayAddress, BindAddress)
{
    char text[96] = ":7777";
    EXPECT_EQ(netplay_bind_address(text, sizeof text, 7790), 0);
    EXPECT_STREQ(text, "0.0.0.0:7790");

    std::strcpy(text, "myhost");
    EXPECT_EQ(netplay_bind_address(text, sizeof text, 1), 0);
    EXPECT_STREQ(text, "myhost:1");

    std::strcpy(text, "[::1]:7800");
    EXPECT_EQ(netplay_bind_address(text, sizeof text, 7801), 0);
    EXPECT_STREQ(text, "[::1]:7801");

    // Failures leave the text as it was.
    std::strcpy(text, "host:1");
    EXPECT_EQ(netplay_bind_address(text, sizeof text, 0), -1);
    EXPECT_EQ(netplay_bind_address(text, sizeof text, 65536), -1);
    EXPECT_EQ(netplay_bind_address(text, 3, 5), -1);
    EXPECT_EQ(netplay_bind_address(nullptr, 96, 5), -1);
    EXPECT_EQ(netplay_bind_address(text, 8, 65535), -1); // "host:65535" needs 10 + 1
    EXPECT_STREQ(text, "host:1");
    EXPECT_EQ(netplay_bind_address(text, 11, 65535), 0);
    EXPECT_STREQ(text, "host:65535");

    // A host part of 64 characters is refused, never cut; 63 is taken.
    std::string long_host(64, 'h');
    char big[128];
    std::snprintf(big, sizeof big, "%s:5", long_host.c_str());
    EXPECT_EQ(netplay_bind_address(big, sizeof big, 6), -1);
    EXPECT_EQ(std::string(big), long_host + ":5");
    std::snprintf(big, sizeof big, "%s:5", long_host.substr(1).c_str());
    EXPECT_EQ(netplay_bind_address(big, sizeof big, 6), 0);
    EXPECT_EQ(std::string(big), long_host.substr(1) + ":6");
}

TEST(NetplayAddress, HeldPortsAreNotFree)
{
    held_port held(0);
    ASSERT_GE(held.fd, 0);
    EXPECT_EQ(udp_port_is_free(held.port), 0);
    int found = udp_port_find_free(held.port, 32);
    EXPECT_NE(found, held.port);
    // A negative result means that no port in the window was free, which can happen on a busy
    // machine. The 32 tries include the starting port, so the highest possible answer is held.port
    // + 31.
    if (found >= 0) {
        EXPECT_GT(found, held.port);
        EXPECT_LT(found, held.port + 32);
    }
    EXPECT_EQ(udp_port_is_free(0), 0);
    EXPECT_EQ(udp_port_is_free(65536), 0);
}

TEST(NetplayAddress, FindFreeStepsOverHeldPorts)
{
    // Two neighbours held: the search starts on the first and lands past both.
    for (int attempt = 0; attempt < 20; ++attempt) {
        held_port first(0);
        ASSERT_GE(first.fd, 0);
        // Near the top of the range the neighbour and the 32-port window might not fit below
        // 65536, so another port is tried.
        if (first.port > 65000)
            continue;
        held_port second(first.port + 1);
        if (second.fd < 0)
            continue;
        int found = udp_port_find_free(first.port, 32);
        if (found < 0)
            continue;
        EXPECT_GE(found, first.port + 2);
        return;
    }
    GTEST_SKIP() << "no two neighbouring ports could be held";
}

TEST(NetplayAddress, PickLanFailsWhileItsWholeRangeIsHeld)
{
    std::vector<held_port> held;
    for (int port = 7778; port <= 7809; ++port) {
        held_port h(port);
        if (h.fd >= 0)
            held.push_back(std::move(h));
        // a port that could not be held is taken by somebody else: still not free
    }
    char out[64] = "unchanged";
    EXPECT_EQ(udp_port_pick_lan(out, sizeof out), -1);
    EXPECT_EQ(udp_port_find_free(7778, 32), -1);
    // Destroying the elements closes their sockets, which frees the range for the second pick.
    held.clear();
    EXPECT_EQ(udp_port_pick_lan(out, sizeof out), 0);
    ASSERT_EQ(std::string(out).rfind("0.0.0.0:", 0), 0u) << out;
    int port = netplay_port_of(out);
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
}

std::vector<int> g_probed;
int g_taken_below = 0;
int recording_probe(int port)
{
    g_probed.push_back(port);
    return port >= g_taken_below;
}

struct probe_seam : ::testing::Test {
    void SetUp() override
    {
        g_probed.clear();
        g_taken_below = 0;
        netplay_set_port_probe(recording_probe);
    }
    void TearDown() override { netplay_set_port_probe(nullptr); }
};

TEST_F(probe_seam, SearchBounds)
{
    // This is above the highest port, so the probe refuses every one. The search from 65530 stops
    // at 65535 after six probes instead of making all 32 tries.
    g_taken_below = 70000; // nothing free
    EXPECT_EQ(udp_port_find_free(65530, 32), -1);
    EXPECT_EQ(g_probed, (std::vector<int>{65530, 65531, 65532, 65533, 65534, 65535}));

    g_probed.clear();
    EXPECT_EQ(udp_port_find_free(0, 0), -1); // base 7777, 32 tries
    ASSERT_EQ(g_probed.size(), 32u);
    EXPECT_EQ(g_probed.front(), 7777);
    EXPECT_EQ(g_probed.back(), 7808);

    g_probed.clear();
    g_taken_below = 7780;
    // An out-of-range base and a negative count fall back to 7777 and 32 tries, and the search
    // stops at the first free port, 7780.
    EXPECT_EQ(udp_port_find_free(70000, -3), 7780);
    EXPECT_EQ(g_probed, (std::vector<int>{7777, 7778, 7779, 7780}));

    g_probed.clear();
    EXPECT_EQ(udp_port_is_free(-1), 0);
    EXPECT_TRUE(g_probed.empty());
}

TEST_F(probe_seam, PickLan)
{
    char out[16];
    g_taken_below = 7790;
    EXPECT_EQ(udp_port_pick_lan(out, sizeof out), 0);
    EXPECT_STREQ(out, "0.0.0.0:7790");
    EXPECT_EQ(g_probed.front(), 7778);

    char small[15] = "keep";
    g_probed.clear();
    EXPECT_EQ(udp_port_pick_lan(small, sizeof small), -1);
    EXPECT_TRUE(g_probed.empty());
    EXPECT_EQ(udp_port_pick_lan(nullptr, 64), -1);

    // The range is 7778 to 7809, so a first free port of 7810 lies just beyond it.
    g_taken_below = 7810;
    EXPECT_EQ(udp_port_pick_lan(out, sizeof out), -1);
    EXPECT_EQ(g_probed.back(), 7809);
}

} // namespace
