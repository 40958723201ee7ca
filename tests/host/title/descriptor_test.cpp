/*
 * Checks the descriptor the host works from. A descriptor is set, then host_parse_rom_identity
 * reads its two hex texts into digest bytes and a number. Made-up rows cover the parser first,
 * then the title's own descriptor goes the same way. The host keeps one current descriptor, so
 * both tests set it back to null at the end.
 */
#include "host/host.h"

#include <gtest/gtest.h>

TEST(Descriptor, RomIdentityParsesOnlyCompleteHexTexts)
{
    const char *sha = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    struct row {
        const char *sha256, *crc32;
        // The CRC needs exactly eight hex digits in either case: seven, nine or a G fail, and so
        // does a null or short digest.
        int ok;
    } rows[] = {
        {sha, "5A1C9E37", 1},      {sha, "5a1c9e37", 1}, {sha, "5A1C9E3", 0}, {sha, "5A1C9E3G", 0},
        {sha, "5A1C9E370", 0},     {"0011", "5A1C9E37", 0}, {nullptr, "5A1C9E37", 0}, {sha, nullptr, 0},
    };
    for (const row &r : rows) {
        vendrel_desktop_descriptor d = {};
        d.rom_sha256 = r.sha256;
        d.rom_crc32 = r.crc32;
        host_set_descriptor(&d);
        uint8_t digest[32];
        uint32_t crc = 0;
        EXPECT_EQ(host_parse_rom_identity(digest, &crc), r.ok) << (r.crc32 ? r.crc32 : "null");
        if (r.ok) {
            EXPECT_EQ(crc, 0x5A1C9E37u);
            EXPECT_EQ(digest[0], 0x00);
            EXPECT_EQ(digest[1], 0x11);
            EXPECT_EQ(digest[16], 0xFF);
            EXPECT_EQ(digest[31], 0x00);
        }
    }
    host_set_descriptor(nullptr);
}

TEST(Descriptor, ThisTitlesDescriptorIsComplete)
{
    const vendrel_desktop_descriptor &d = vendrel_title_descriptor;
    EXPECT_STREQ(d.display_name, "Quarnel in Skarrow");
    EXPECT_STREQ(d.title, d.display_name);
    EXPECT_STREQ(d.version, "0.2.2");
    EXPECT_EQ(d.player_count, 2);
    EXPECT_EQ(d.shader_support, 1);
    EXPECT_EQ(d.in_game_launcher, 1);
    ASSERT_NE(d.game_info, nullptr);
    host_set_descriptor(&d);
    uint8_t digest[32];
    uint32_t crc;
    EXPECT_EQ(host_parse_rom_identity(digest, &crc), 1);
    host_set_descriptor(nullptr);
}
