// The dump writers: BMP layouts, the frame BMP switches and their series,
// the per-frame dump's range and files, and the state dump's 13 files,
// read back byte for byte and by ImageMagick and jq where they are
// installed.
#include "host/dump/dump.h"
#include "base/hash/hash.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "tests/host/test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path fresh(const std::string &name) { return fresh_test_dir("dump", name); }
std::string slurp(const fs::path &p) { return file_bytes(p); }

uint32_t u32_at(const std::string &s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Runs a tool on a file; its exit code (-1 when the tool is missing).
int tool(const char *program, const std::string &args)
{
    if (!fs::exists(program))
        return -1;
    const std::string cmd = std::string(program) + " " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

bool have_tools() { return fs::exists("/usr/bin/identify") && fs::exists("/usr/bin/jq"); }

std::string identify(const fs::path &p)
{
    const std::string cmd = "/usr/bin/identify -format '%m %w %h' '" + p.string() + "' 2>/dev/null";
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    return out;
}

std::vector<uint32_t> gradient(int width, int height)
{
    std::vector<uint32_t> px((size_t)width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[(size_t)y * width + x] = 0xFF000000u | (uint32_t)(x & 0xFF) << 16 | (uint32_t)(y & 0xFF) << 8 |
                                        (uint32_t)((x + y) & 0xFF);
    return px;
}

struct env_guard {
    std::vector<std::string> names;
    void set(const char *name, const std::string &value)
    {
        setenv(name, value.c_str(), 1);
        names.push_back(name);
    }
    ~env_guard()
    {
        for (const std::string &n : names)
            unsetenv(n.c_str());
        dump_reset_for_test();
    }
};

} // namespace

TEST(Dump, Bmp32IsTopDownWithItsHeader)
{
    const fs::path dir = fresh("bmp32");
    const std::vector<uint32_t> px = gradient(5, 3);
    ASSERT_EQ(bmp_write32((dir / "a.bmp").string().c_str(), px.data(), 5, 3), 1);
    const std::string b = slurp(dir / "a.bmp");
    ASSERT_EQ(b.size(), 54u + 5 * 3 * 4);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32_at(b, 2), 54u + 60);
    EXPECT_EQ(u32_at(b, 10), 54u);
    EXPECT_EQ(u32_at(b, 14), 40u);
    EXPECT_EQ((int32_t)u32_at(b, 18), 5);
    EXPECT_EQ((int32_t)u32_at(b, 22), -3);
    EXPECT_EQ(u32_at(b, 26), 1u | 32u << 16);
    EXPECT_EQ(u32_at(b, 34), 60u);
    EXPECT_EQ(std::memcmp(b.data() + 54, px.data(), 60), 0); // rows as stored, top first
    EXPECT_FALSE(fs::exists(dir / "a.bmp.tmp"));
    // No file can be made: nothing, and no leftover.
    EXPECT_EQ(bmp_write32((dir / "missing" / "b.bmp").string().c_str(), px.data(), 5, 3), 0);
    if (have_tools()) {
        EXPECT_EQ(identify(dir / "a.bmp"), "BMP3 5 3");
    }
}

TEST(Dump, TheFrameBmpSeriesCatchesUpAndTheSingleFileWaitsForItsFrame)
{
    const fs::path dir = fresh("series");
    env_guard env;
    env.set("VENDREL_FRAME_BMP_DIR", dir.string());
    env.set("VENDREL_FRAME_BMP_STEP", "10");
    env.set("VENDREL_FRAME_BMP_END", "40");
    env.set("VENDREL_FRAME_BMP", (dir / "one.bmp").string());
    env.set("VENDREL_FRAME_BMP_FRAME", "36");
    const std::vector<uint32_t> px = gradient(8, 4);
    std::vector<uint32_t> dst(16 * 4, 0);
    frame_bmp_dump(dst.data(), 16 * 4, px.data(), 8 * 4, 8, 4, 35);
    // The copy into the presenter's frame at its pitch.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(&dst[(size_t)y * 16], &px[(size_t)y * 8], 32), 0);
    const std::string first = slurp(dir / "frame_000000.bmp");
    ASSERT_EQ(first.size(), 54u + 8 * 4 * 4);
    for (const char *name : {"frame_000010.bmp", "frame_000020.bmp", "frame_000030.bmp"})
        EXPECT_EQ(slurp(dir / name), first) << name;
    EXPECT_FALSE(fs::exists(dir / "frame_000040.bmp"));
    EXPECT_FALSE(fs::exists(dir / "one.bmp"));
    frame_bmp_dump(dst.data(), 16 * 4, px.data(), 8 * 4, 8, 4, 36);
    EXPECT_TRUE(fs::exists(dir / "one.bmp"));
    fs::remove(dir / "one.bmp");
    frame_bmp_dump(dst.data(), 16 * 4, px.data(), 8 * 4, 8, 4, 50);
    EXPECT_TRUE(fs::exists(dir / "frame_000040.bmp")); // the end itself is written
    EXPECT_FALSE(fs::exists(dir / "frame_000050.bmp"));
    EXPECT_FALSE(fs::exists(dir / "one.bmp")); // once only
    if (have_tools()) {
        EXPECT_EQ(identify(dir / "frame_000040.bmp"), "BMP3 8 4");
    }
}

TEST(Dump, AStepBelowOneIsSixtyAndTheSingleFileFollowsEverySixtiethPresent)
{
    const fs::path dir = fresh("step0");
    env_guard env;
    env.set("VENDREL_FRAME_BMP_DIR", dir.string());
    env.set("VENDREL_FRAME_BMP_STEP", "0");
    env.set("VENDREL_FRAME_BMP", (dir / "every.bmp").string());
    const std::vector<uint32_t> px = gradient(4, 2);
    std::vector<uint32_t> dst(8);
    for (uint32_t frame = 0; frame < 121; ++frame) {
        frame_bmp_dump(dst.data(), 16, px.data(), 16, 4, 2, frame);
        if (frame == 58) {
            EXPECT_FALSE(fs::exists(dir / "every.bmp"));
        }
        if (frame == 59) {
            EXPECT_TRUE(fs::exists(dir / "every.bmp"));
        }
    }
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"every.bmp", "frame_000000.bmp", "frame_000060.bmp",
                                               "frame_000120.bmp"}));
}

TEST(Dump, TheFrameDumpKeepsItsRangeAndWritesEachFile)
{
    const fs::path dir = fresh("framedump") / "made";
    fs::remove_all(dir);
    env_guard env;
    env.set("VENDREL_FRAMEDUMP_START", "0x10");
    env.set("VENDREL_FRAMEDUMP_END", "017"); // octal 15 + 2
    env.set("VENDREL_FRAMEDUMP_PIXELS", "1");
    env.set("VENDREL_FRAMEDUMP_VIDEO", "1");
    testing::internal::CaptureStderr();
    framedump(dir.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to '" + dir.string() + "' frames 16..15\n");
    env.set("VENDREL_FRAMEDUMP_END", "20");
    testing::internal::CaptureStderr();
    framedump(dir.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to '" + dir.string() + "' frames 16..20\n");
    ASSERT_TRUE(fs::is_directory(dir));

    for (uint32_t i = 0; i < SNES_WRAM_SIZE; ++i)
        g_ram[i] = (uint8_t)(i * 7 + 3);
    auto ppu = std::make_unique<ppu_state>();
    std::memset(ppu.get(), 0, sizeof *ppu);
    ppu->r.bgmode = 9;
    ppu->r.bg12nba = 0x21;
    ppu->r.bg34nba = 0x43;
    ppu->r.hofs[2] = 513;
    ppu->r.w12sel = 1;
    ppu->r.wobjsel = 3;
    ppu->vram[1] = 0xBEEF;
    const std::vector<uint32_t> px = gradient(6, 2);
    for (uint32_t frame : {15u, 16u, 20u, 21u}) {
        framedump_frame(frame, g_ram);
        framedump_bmp(frame, px.data(), 6 * 4, 6, 2);
        framedump_video(frame, ppu.get());
    }
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const char *f : {"000016", "000020"})
        for (const char *suffix : {".bmp", ".json", "_cgram.bin", "_ppu.json", "_vram.bin", "_wram.bin"})
            expected.push_back(std::string("frame_") + f + suffix);
    EXPECT_EQ(names, expected);

    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_buffer(g_ram, SNES_WRAM_SIZE));
    const std::string wram = slurp(dir / "frame_000016_wram.bin");
    ASSERT_EQ(wram.size(), SNES_WRAM_SIZE);
    EXPECT_EQ(crc32_buffer(wram.data(), wram.size()), crc32_buffer(g_ram, SNES_WRAM_SIZE));
    EXPECT_EQ(slurp(dir / "frame_000016.json"),
              std::string("{\n  \"frame\": 16,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"") + crc + "\"\n}\n");
    EXPECT_EQ(slurp(dir / "frame_000020_ppu.json"),
              "{\"frame\":20,\"bgmode\":9,\"bg_tile_address\":17185,\"bg_maps\":[0,0,0,0],\"hscroll\":[0,0,513,0],"
              "\"vscroll\":[0,0,0,0],\"screen_enabled\":[0,0],\"screen_windowed\":[0,0],\"cgadsub\":0,\"cgwsel\":0,"
              "\"fixed_color\":0,\"windowsel\":196609,\"window_positions\":[0,0,0,0]}\n");
    const std::string vram = slurp(dir / "frame_000020_vram.bin");
    ASSERT_EQ(vram.size(), 65536u);
    EXPECT_EQ((uint8_t)vram[2], 0xEF);
    EXPECT_EQ((uint8_t)vram[3], 0xBE);
    EXPECT_EQ(slurp(dir / "frame_000020_cgram.bin").size(), 512u);
    if (have_tools()) {
        EXPECT_EQ(identify(dir / "frame_000016.bmp"), "BMP3 6 2");
        for (const char *json : {"frame_000016.json", "frame_000020_ppu.json"})
            EXPECT_EQ(tool("/usr/bin/jq", "-e . '" + (dir / json).string() + "'"), 0) << json;
    }
    // Pictures only with their switch.
    env.set("VENDREL_FRAMEDUMP_PIXELS", "yes");
    fs::remove_all(dir);
    framedump(dir.string().c_str());
    framedump_bmp(16, px.data(), 6 * 4, 6, 2);
    framedump_video(16, ppu.get());
    EXPECT_TRUE(fs::is_empty(dir));
}

namespace {

std::vector<std::string> listing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Dump, TheStateDumpWritesItsFilesAndThePictureCentre)
{
    const fs::path dir = fresh("state");
    for (uint32_t i = 0; i < SNES_WRAM_SIZE; ++i)
        g_ram[i] = (uint8_t)(i ^ (i >> 8));
    auto ppu = std::make_unique<ppu_state>();
    std::memset(ppu.get(), 0, sizeof *ppu);
    ppu->r.inidisp = 0x0F;
    ppu->r.m7a = 0xFF00; // -1.0
    ppu->cgram[255] = 0x7FFF;
    ppu->oam_high[31] = 0xAA;
    ppu_state *const saved_ppu = g_ppu;
    uint8_t sram[64];
    std::memset(sram, 0x5A, sizeof sram);
    uint8_t *const saved_sram = g_sram;
    const int32_t saved_sram_size = g_sram_size;
    g_ppu = ppu.get();
    g_sram = sram;
    g_sram_size = sizeof sram;

    // A 400-wide picture with margins of 72: the dump holds the 256 in the middle.
    const int width = 400, margin = 72, height = 224;
    const std::vector<uint32_t> px = gradient(width, height);
    testing::internal::CaptureStderr();
    const int result = state_dump(dir.string().c_str(), "moment", px.data(), width * 4, margin, height, 77);
    const std::string err = testing::internal::GetCapturedStderr();
    g_ppu = saved_ppu;
    g_sram = saved_sram;
    g_sram_size = saved_sram_size;
    EXPECT_EQ(result, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"moment.apu.tsv", "moment.cgram.bin", "moment.dma.tsv",
                                                      "moment.fb.bgrx", "moment.fb.bmp", "moment.info.json",
                                                      "moment.oam.bin", "moment.ppuw.tsv", "moment.regs.json",
                                                      "moment.sram.bin", "moment.vram.bin", "moment.wram.bin"}));
    const std::string bmp = slurp(dir / "moment.fb.bmp");
    ASSERT_EQ(bmp.size(), 172086u);
    EXPECT_EQ((int32_t)u32_at(bmp, 22), 224); // bottom-up
    EXPECT_EQ(u32_at(bmp, 26), 1u | 24u << 16);
    EXPECT_EQ(u32_at(bmp, 34), 224u * 768);
    // The first stored row is the picture's last, from column 72.
    const uint32_t corner = px[(size_t)(height - 1) * width + margin];
    EXPECT_EQ((uint8_t)bmp[54], (uint8_t)corner);
    EXPECT_EQ((uint8_t)bmp[56], (uint8_t)(corner >> 16));
    const std::string raw = slurp(dir / "moment.fb.bgrx");
    ASSERT_EQ(raw.size(), 224u * 1024);
    EXPECT_EQ(std::memcmp(raw.data() + 1024, &px[(size_t)width + margin], 1024), 0);
    const std::string wram = slurp(dir / "moment.wram.bin");
    EXPECT_EQ(crc32_buffer(wram.data(), wram.size()), crc32_buffer(g_ram, SNES_WRAM_SIZE));
    EXPECT_EQ(slurp(dir / "moment.vram.bin").size(), 65536u);
    EXPECT_EQ(slurp(dir / "moment.cgram.bin").size(), 512u);
    const std::string oam = slurp(dir / "moment.oam.bin");
    ASSERT_EQ(oam.size(), 544u);
    EXPECT_EQ((uint8_t)oam[543], 0xAA);
    EXPECT_EQ(slurp(dir / "moment.sram.bin"), std::string(64, 0x5A));
    const std::string regs = slurp(dir / "moment.regs.json");
    EXPECT_EQ(regs.substr(0, 62), "{\n  \"frame\": 77,\n  \"inidisp\": 15, \"obsel\": 0, \"bgmode\": 0, \"mo");
    EXPECT_NE(regs.find("\"m7matrix\": [-256, 0, 0, 0, 0, 0, 0, 0],\n"), std::string::npos) << regs;
    EXPECT_NE(regs.find("    {\"ch\": 6, "), std::string::npos) << regs;
    ASSERT_GT(regs.size(), 8u);
    EXPECT_EQ(regs.substr(regs.size() - 8), "}\n  ]\n}\n");
    EXPECT_EQ(slurp(dir / "moment.dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
    EXPECT_EQ(slurp(dir / "moment.ppuw.tsv").substr(0, 35), "# frame\tline\taddr\tvalue\tsource\n");
    EXPECT_EQ(slurp(dir / "moment.apu.tsv").substr(0, 51), "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
    const std::string info = slurp(dir / "moment.info.json");
    EXPECT_EQ(info.rfind("{\"frame\": 77, \"fb_width\": 256, \"fb_height\": 224, \"pixel_format\": \"BGRX8888\", "
                         "\"source\": \"vendrel\", \"layer_mask\": ",
                         0),
              0u)
        << info;
    EXPECT_NE(info.find("\"sram_size\": 64, "), std::string::npos) << info;
    if (have_tools()) {
        EXPECT_EQ(identify(dir / "moment.fb.bmp"), "BMP3 256 224");
        for (const char *json : {"moment.regs.json", "moment.info.json"})
            EXPECT_EQ(tool("/usr/bin/jq", "-e . '" + (dir / json).string() + "'"), 0) << json;
    }
}

TEST(Dump, WithoutAFolderTheStateDumpLandsInTheWorkingFolder)
{
    const fs::path dir = fresh("cwd");
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    ppu_state *const saved_ppu = g_ppu;
    g_ppu = nullptr;
    const int result = state_dump("", "bare", nullptr, 0, 0, 224, 3);
    g_ppu = saved_ppu;
    fs::current_path(back);
    EXPECT_EQ(result, 0);
    // Without a PPU or a picture: no VRAM, CGRAM, OAM or picture files, and
    // an empty register file.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"bare.apu.tsv", "bare.dma.tsv", "bare.info.json",
                                                      "bare.ppuw.tsv", "bare.regs.json", "bare.wram.bin"}));
    EXPECT_EQ(slurp(dir / "bare.regs.json"), "");
    EXPECT_NE(slurp(dir / "bare.info.json").find("\"fb_height\": 0, "), std::string::npos);

    // A folder that cannot be written: every file is named, nothing is left.
    testing::internal::CaptureStderr();
    const std::string missing = (dir / "no" / "such").string();
    EXPECT_NE(state_dump(missing.c_str(), "x", nullptr, 0, 0, 0, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("state_dump: cannot open '" + missing + "/x.wram.bin'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("state_dump: cannot open '" + missing + "/x.apu.tsv'\n"), std::string::npos) << err;
}

// Every file of the set counts: one that cannot be put in place (a folder
// stands under its name) is named with the reason, makes the result
// non-zero, and leaves the other files written.
TEST(Dump, EveryFileOfTheStateDumpCountsAndAMissingOneSaysWhy)
{
    ppu_state *const saved_ppu = g_ppu;
    g_ppu = nullptr;
    const struct {
        const char *suffix;
        int result;
    } cases[] = {
        {".wram.bin", 1}, {".regs.json", 1}, {".ppuw.tsv", 1}, {".dma.tsv", 1}, {".info.json", 1}, {".apu.tsv", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        const fs::path dir = fresh("blocked");
        fs::create_directories(dir / (std::string("x") + c.suffix));
        testing::internal::CaptureStderr();
        const int result = state_dump(dir.string().c_str(), "x", nullptr, 0, 0, 0, 5);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(err, "state_dump: cannot write '" + (dir / "x").string() + c.suffix + "': Is a directory\n");
        for (const char *other : {".wram.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv", ".info.json", ".apu.tsv"}) {
            if (std::strcmp(other, c.suffix) != 0) {
                EXPECT_TRUE(fs::is_regular_file(dir / (std::string("x") + other))) << other;
            }
        }
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
    g_ppu = saved_ppu;
}
