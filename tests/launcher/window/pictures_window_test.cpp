// The launcher's own pictures: every image the frame loop asks for (for each
// console profile) is in the build's assets folder and loads through the
// launcher's texture loader within its limits, as a 32-bit TGA that keeps its
// own alpha; no picture lies there that nothing asks for; the drawing
// script redraws the kept files byte for byte; only PNG, JPEG and TGA files
// load, whatever their names; and none that costs far more to decode than
// its size.
#include "base/image/image.h"
#include "launcher/emoji/emoji.h"
#include "launcher/model/model.h"
#include "launcher/window/window.h"
#include "tests/host/desktop/run_program.h"
#include "tests/launcher/window/plain_pictures.h"
#include "tests/support/memory_cap.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_pictures.h"

#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuilt = fs::path(VENDREL_BINARY_DIR) / "assets" / "img";
const fs::path kSource = fs::path(VENDREL_SOURCE_DIR) / "assets" / "img";

// The host console names the launcher tells apart.
const char *const kConsoles[] = {"SUPER NINTENDO", "PLAYSTATION", "NINTENDO 64", "SEGA GENESIS",
                                 "GAME BOY ADVANCE", "NINTENDO ENTERTAINMENT SYSTEM", "GAME BOY COLOR", "GAME BOY",
                                 "NINTENDO DS", "MASTER SYSTEM", "VIRTUAL BOY"};

// Every picture name the frame loop can ask for, over all profiles.
std::set<std::string> wanted_names()
{
    std::set<std::string> names = {"boxart.tga",       "brand_game.tga",   "brand_mark.tga",   "cart_empty.tga",
                                   "cart_red.tga",     "cart_blue.tga",    "cart_yellow.tga",  "cart_green.tga",
                                   "tpak_empty.tga",   "verdict_ok.tga",   "verdict_warn.tga", "verdict_bad.tga",
                                   "verdict_none.tga", "memcard.tga"};
    for (const char *label : kConsoles) {
        launcher_host_config host{};
        host.console_label = label;
        const console_descriptor *c = console_descriptor_for_host(&host);
        EXPECT_NE(c, nullptr) << label;
        if (!c)
            continue;
        for (const char *pad : c->controller_images)
            if (pad)
                names.insert(pad);
        if (c->brand_image)
            names.insert(c->brand_image);
        if (c->wordmark_image)
            names.insert(c->wordmark_image);
    }
    return names;
}

std::vector<unsigned char> bytes_of(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PictureTextures : public ::testing::Test {
  protected:
    launcher_platform p{};
    bool open = false;
    void SetUp() override
    {
        ::setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        ::setenv("ZOV_FORCE_USABLE_BOUNDS", "2560x1600", 1);
        ASSERT_TRUE(platform_open(&p, "pictures", 320, 200));
        open = true;
    }
    void TearDown() override
    {
        if (open)
            platform_close(&p);
    }
};

TEST_F(PictureTextures, EveryPictureLoadsWithinTheLoadersLimitsAndCarriesItsAlpha)
{
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    for (const std::string &name : wanted_names()) {
        SCOPED_TRACE(name);
        const fs::path path = kBuilt / name;
        ASSERT_TRUE(fs::exists(path)) << "the build did not copy " << path;
        std::vector<unsigned char> file = bytes_of(path);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2] & 0x07, 2) << "a true-colour TGA";
        EXPECT_EQ(file[16], 32) << "32 bits per pixel, so the pad loader keeps its alpha";
        const int header_w = file[12] | file[13] << 8, header_h = file[14] | file[15] << 8;

        launcher_texture t = platform_texture_load(path.string().c_str());
        ASSERT_NE(t.id, 0u);
        EXPECT_EQ(t.width, header_w);
        EXPECT_EQ(t.height, header_h);
        EXPECT_GT(t.width, 0);
        EXPECT_GT(t.height, 0);
        EXPECT_LE((long long)t.width * t.height, 16777216LL);
        EXPECT_LE(t.width, max_size);
        EXPECT_LE(t.height, max_size);
        platform_texture_free(&t);

        // Drawn on a clear background: some pixels are see-through, some solid
        // (the box art alone fills its whole frame).
        int w = 0, h = 0;
        unsigned char *rgba = image_load_rgba(path.string().c_str(), &w, &h);
        ASSERT_NE(rgba, nullptr);
        int clear = 0, solid = 0;
        for (int i = 0; i < w * h; ++i) {
            clear += rgba[i * 4 + 3] == 0;
            solid += rgba[i * 4 + 3] == 255;
        }
        image_free(rgba);
        EXPECT_GT(solid, w * h / 20);
        if (name == "boxart.tga")
            EXPECT_EQ(solid, w * h);
        else
            EXPECT_GT(clear, 0);
    }
}

// A picture file above the cap is refused before it is read, with the
// reason: a 1x1 PNG whose IDAT chunk claims 2 GiB (sparse, so it costs no
// disk) would otherwise be read whole and inflated for seconds. A picture
// padded to exactly the cap still loads.
TEST_F(PictureTextures, AFileAboveThePictureCapIsRefusedBeforeItIsRead)
{
    char tmpl[] = "/tmp/vendrel-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path png = dir / "huge_idat.png";
    {
        const unsigned char head[] = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1A, '\n',
                                      0,    0,    0,    13,   'I',  'H',  'D',  'R',
                                      0,    0,    0,    1,    0,    0,    0,    1,
                                      8,    6,    0,    0,    0,    0x1F, 0x15, 0xC4,
                                      0x89, 0x7F, 0xFF, 0xFF, 0xFF, 'I',  'D',  'A',
                                      'T'};
        std::ofstream out(png, std::ios::binary);
        out.write(reinterpret_cast<const char *>(head), sizeof head);
    }
    const uintmax_t png_size = 41 + 0x7FFFFFFFu + 4;
    fs::resize_file(png, png_size);
    const fs::path padded = dir / "padded.tga";
    fs::copy_file(kBuilt / "memcard.tga", padded);
    const uintmax_t cap = IMAGE_MAX_FILE_BYTES;
    fs::resize_file(padded, cap);

    auto refusal = [](const fs::path &p, uintmax_t size) {
        return "[launcher] image '" + p.string() + "' is not read: it is " + std::to_string(size) +
               " bytes, more than the " + std::to_string(IMAGE_MAX_FILE_BYTES) + " a file may have here\n";
    };
    for (int round = 0; round < 2; ++round) {
        const fs::path big = round == 0 ? png : padded;
        const uintmax_t size = round == 0 ? png_size : cap + 1;
        if (round == 1) {
            launcher_texture fits = platform_texture_load(padded.string().c_str());
            EXPECT_NE(fits.id, 0u) << "exactly the cap";
            platform_texture_free(&fits);
            fs::resize_file(padded, cap + 1);
        }
        SCOPED_TRACE(big.string());
        testing::internal::CaptureStderr();
        launcher_texture t = platform_texture_load(big.string().c_str());
        launcher_texture keyed = platform_texture_load_keyed(big.string().c_str(), 24);
        int w = -1, h = -1;
        unsigned char *rgba = image_load_rgba(big.string().c_str(), &w, &h);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(keyed.id, 0u);
        EXPECT_EQ(rgba, nullptr);
        image_free(rgba);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(err, refusal(big, size) + refusal(big, size) + refusal(big, size));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The largest file a picture within the pixel cap takes loads: 4096 x 4096
// at 16 bits a channel with alpha, stored without compression (128 MiB and
// more), plain and interlaced (whose seven passes hold more filter bytes).
// So do the sizes covers come in above 16 MiB: a 2500 x 2500 PNG of 24 MiB
// and a 2048 x 2048 uncompressed TGA of 16 MiB and 18 bytes.
TEST_F(PictureTextures, TheLargestPicturesWithinThePixelCapLoad)
{
    const fs::path dir = test_folders::temp("pictures");
    const struct {
        const char *name;
        int side, depth;
        uintmax_t above;
        bool interlaced;
    } rows[] = {
        {"largest.png", 4096, 16, 128u << 20, false},
        {"largest_interlaced.png", 4096, 16, 128u << 20, true},
        {"cover.png", 2500, 8, 16u << 20, false},
        {"cover_interlaced.png", 2501, 8, 16u << 20, true},
        {"cover.tga", 2048, 8, 16u << 20, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path path = dir / r.name;
        if (path.extension() == ".tga")
            plain_pictures::plain_tga(path, r.side, r.side, 40, 90, 200);
        else
            plain_pictures::stored_png(path, (uint32_t)r.side, (uint32_t)r.side, r.depth, 40, 90, 200, 255,
                                       r.interlaced);
        const uintmax_t size = fs::file_size(path);
        EXPECT_GT(size, r.above);
        testing::internal::CaptureStderr();
        launcher_texture t = platform_texture_load(path.string().c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(t.id, 0u) << size << " bytes";
        EXPECT_EQ(t.width, r.side);
        EXPECT_EQ(t.height, r.side);
        platform_texture_free(&t);
        fs::remove(path);
    }
}

// Only PNG, JPEG and TGA are pictures here, told by their bytes, not their
// names: a cut HDR file (which loops stb_image 2.27 for ever), a PSD, a
// GIF and a progressive JPEG of 1,010 scans, each named as the box art, the
// pad and the flag sheet are, are refused at once by every loader; the
// same pictures as PNG, as a progressive JPEG from a common encoder and as
// TGA load as before.
TEST_F(PictureTextures, OnlyPngJpegAndTgaLoadWhateverTheirName)
{
    using namespace test_pictures;
    const std::string missing = missing_tool({kConvert});
    ASSERT_EQ(missing, "") << missing;
    const fs::path dir = test_folders::temp("picture-formats");
    const struct {
        const char *kind;
        std::string bytes;
        int header; // the JPEG's header alone is sound
    } refused[] = {
        {"cut HDR", cut_hdr(), 0},
        {"PSD", solid_psd(52, 52, 30, 200, 40), 0},
        {"GIF", solid_gif(52, 52, 30, 200, 40), 0},
        {"JPEG of 1,010 scans", progressive_jpeg(4096, 4096, 1009), 1},
    };
    for (const auto &r : refused) {
        for (const char *name : {"boxart.tga", "pad.tga", "flags.png"}) {
            SCOPED_TRACE(std::string(r.kind) + " as " + name);
            const fs::path path = dir / name;
            write_bytes(path, r.bytes);
            deadline guard(20, "a picture loader");
            const auto start = std::chrono::steady_clock::now();
            launcher_texture t = platform_texture_load(path.string().c_str());
            launcher_texture keyed = platform_texture_load_keyed(path.string().c_str(), 24);
            int w = -1, h = -1;
            unsigned char *rgba = image_load_rgba(path.string().c_str(), &w, &h);
            const int sheet = flag_sheet_load(path.string().c_str());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(t.id, 0u);
            EXPECT_EQ(keyed.id, 0u);
            EXPECT_EQ(rgba, nullptr);
            EXPECT_EQ(w, -1);
            EXPECT_EQ(sheet, 0);
            EXPECT_EQ(image_read_size(path.string().c_str(), &w, &h), r.header);
            EXPECT_LT(seconds, 2.0);
            platform_texture_free(&t);
            platform_texture_free(&keyed);
            image_free(rgba);
        }
    }

    const std::vector<unsigned char> rgb = solid_pixels(52, 52, 30, 200, 40);
    const fs::path png = dir / "real.png", jpg = dir / "real.jpg", tga = dir / "real.tga";
    ASSERT_TRUE(stbi_write_png(png.c_str(), 52, 52, 3, rgb.data(), 52 * 3));
    const std::string command =
        std::string(kConvert.path) + " '" + png.string() + "' -interlace JPEG -quality 92 '" + jpg.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    plain_pictures::plain_tga(tga, 52, 52, 30, 200, 40);
    for (const fs::path &real : {png, jpg, tga}) {
        for (const char *name : {"boxart.tga", "pad.tga", "flags.png"}) {
            SCOPED_TRACE(real.filename().string() + " as " + name);
            const fs::path path = dir / name;
            fs::copy_file(real, path, fs::copy_options::overwrite_existing);
            deadline guard(20, "a picture loader");
            launcher_texture t = platform_texture_load(path.string().c_str());
            EXPECT_NE(t.id, 0u);
            EXPECT_EQ(t.width, 52);
            platform_texture_free(&t);
            launcher_texture keyed = platform_texture_load_keyed(path.string().c_str(), 24);
            EXPECT_NE(keyed.id, 0u);
            platform_texture_free(&keyed);
            int w = 0, h = 0;
            unsigned char *rgba = image_load_rgba(path.string().c_str(), &w, &h);
            ASSERT_NE(rgba, nullptr);
            EXPECT_EQ(h, 52);
            EXPECT_NEAR(rgba[(26 * 52 + 26) * 4 + 1], 200, 8);
            image_free(rgba);
            EXPECT_EQ(image_read_size(path.string().c_str(), &w, &h), 1);
            EXPECT_EQ(w, 52);
            EXPECT_EQ(flag_sheet_load(path.string().c_str()), 1);
        }
    }
}

// What every loader of a launcher picture came to on one file: how many of
// them loaded it, the seconds they took together and the peak of resident
// memory they added. Meanwhile the process may map only 512 MiB more, so a
// loader that would take gigabytes fails instead of taking the machine's
// memory.
struct loaders_cost {
    int loaded = 0;
    double seconds = 0;
    long peak_kib = 0;
};

loaders_cost load_everywhere(const fs::path &path)
{
    loaders_cost c;
    EXPECT_TRUE(memory_cap::reset_peak());
    const long before = memory_cap::peak_kib();
    const auto start = std::chrono::steady_clock::now();
    {
        memory_cap::address_space cap(512ull << 20);
        const std::string name = path.string();
        launcher_texture t = platform_texture_load(name.c_str());
        launcher_texture keyed = platform_texture_load_keyed(name.c_str(), 24);
        int w = -1, h = -1;
        unsigned char *rgba = image_load_rgba(name.c_str(), &w, &h);
        c.loaded = (t.id != 0) + (keyed.id != 0) + (rgba != nullptr) + flag_sheet_load(name.c_str());
        platform_texture_free(&t);
        platform_texture_free(&keyed);
        image_free(rgba);
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.peak_kib = memory_cap::peak_kib() - before;
    return c;
}

// Pictures within every cap that cost a decoder far more than their size:
// a 1 x 1 PNG whose 2 MB stream inflates to 2 GiB of zeros (seconds and
// gigabytes before), one whose pixel follows 2,000,000 empty deflate
// blocks, and a 4096 x 4096 baseline JPEG whose scan repeats to 64 scans.
// Named as the box art, the pad and the flag sheet are, each is refused by
// every loader in no more time than a plain picture of its kind takes
// them, and with no more memory than that beyond 16 MiB.
TEST_F(PictureTextures, PicturesCostingFarMoreThanTheirSizeAreRefusedAtOnce)
{
    using namespace test_pictures;
    const fs::path dir = test_folders::temp("picture-costs");
    ASSERT_TRUE(stbi_write_png((dir / "plain.png").c_str(), 1024, 512, 4, noise_pixels(1024, 512).data(), 1024 * 4));
    write_bytes(dir / "plain.jpg", sequential_jpeg(4096, 4096, 1, {{1}}));
    const std::string pixel("\0\x10\x20\x30\xFF", 5);
    const struct {
        const char *kind;
        std::string bytes;
        const char *plain; // a plain picture of its kind
    } rows[] = {
        {"PNG of 2 GiB of zeros", png_file(1, 1, 8, 6, false, zlib_zeros(2ull << 30)), "plain.png"},
        {"PNG of empty blocks", png_file(1, 1, 8, 6, false, zlib_empty_blocks(2000000, pixel)), "plain.png"},
        {"baseline JPEG of 64 scans", sequential_jpeg(4096, 4096, 1, std::vector<std::vector<unsigned>>(64, {1})),
         "plain.jpg"},
    };
    for (const auto &r : rows) {
        for (const char *name : {"boxart.tga", "pad.tga", "flags.png"}) {
            SCOPED_TRACE(std::string(r.kind) + " as " + name);
            write_bytes(dir / name, r.bytes);
            deadline guard(60, "a picture loader");
            const loaders_cost plain = load_everywhere(dir / r.plain);
            const loaders_cost hostile = load_everywhere(dir / name);
            EXPECT_GE(plain.loaded, 3);
            EXPECT_EQ(hostile.loaded, 0);
            EXPECT_LT(hostile.seconds, plain.seconds * 2 + 0.25) << "the plain picture took " << plain.seconds << " s";
            EXPECT_LT(hostile.peak_kib, plain.peak_kib + 16 * 1024) << "the plain one added " << plain.peak_kib << " KiB";
        }
    }
}

// The game card's cover is the model's cover image when it has one that
// loads, else the box art; the wordmark is loaded when the profile names
// one, and freed with the rest. (The launcher finds its assets beside the
// program: a test program may see none, so the box art and the wordmark are
// compared with what the loader gives for the same asset.)
TEST_F(PictureTextures, TheCoverAndTheWordmarkFollowTheModel)
{
    launcher_host_config host{};
    host.console_label = "PLAYSTATION";
    static launcher_model m;
    launcher_model_init(&m, nullptr, &host, nullptr);
    auto size_of = [](launcher_texture t) { return std::make_pair(t.width, t.height); };
    auto asset = [&](const char *name) {
        launcher_texture t = platform_texture_load(launcher_asset_path((std::string("assets/img/") + name).c_str()));
        std::pair<int, int> size = size_of(t);
        platform_texture_free(&t);
        return size;
    };
    const std::pair<int, int> boxart = asset("boxart.tga");
    launcher_texture card_texture = platform_texture_load((kBuilt / "memcard.tga").string().c_str());
    const std::pair<int, int> card = size_of(card_texture);
    platform_texture_free(&card_texture);
    ASSERT_GT(card.first, 0);
    ASSERT_NE(boxart, card) << "two pictures told apart by size";

    launcher_textures_load(&m);
    EXPECT_EQ(size_of(g_launcher_textures.cover), boxart);
    EXPECT_EQ(g_launcher_textures.wordmark.id, 0u) << "the profile names none";
    launcher_textures_free();

    std::snprintf(m.cover_image_path, sizeof m.cover_image_path, "%s", (kBuilt / "memcard.tga").string().c_str());
    console_descriptor named = *m.console;
    named.wordmark_image = "brand_psx.tga";
    m.console = &named;
    launcher_textures_load(&m);
    EXPECT_EQ(size_of(g_launcher_textures.cover), card) << "the model's cover";
    EXPECT_EQ(size_of(g_launcher_textures.wordmark), asset("brand_psx.tga"));
    launcher_textures_free();
    EXPECT_EQ(g_launcher_textures.cover.id, 0u) << "freed";

    // A cover that does not load falls back to the box art.
    std::snprintf(m.cover_image_path, sizeof m.cover_image_path, "%s", "/nonexistent/cover.png");
    launcher_textures_load(&m);
    EXPECT_EQ(size_of(g_launcher_textures.cover), boxart);
    launcher_textures_free();
}

TEST(PictureFiles, TheKeptFilesAreExactlyTheOnesAskedForAndTheBuildCopiesThem)
{
    std::set<std::string> kept;
    for (const fs::directory_entry &e : fs::directory_iterator(kSource))
        kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, wanted_names());
    for (const std::string &name : kept)
        EXPECT_EQ(bytes_of(kSource / name), bytes_of(kBuilt / name)) << name;
}

TEST(PictureFiles, TheDrawingScriptRedrawsTheKeptFiles)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pil is not installed";
    const fs::path out = test_folders::in_build("pictures-redrawn");
    program_result r = run_program({"/usr/bin/python3", VENDREL_SOURCE_DIR "/tools/assets/draw_images.py",
                                    out.string()},
                                   program_options{});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> drawn;
    for (const fs::directory_entry &e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        drawn.insert(name);
        EXPECT_EQ(bytes_of(e.path()), bytes_of(kSource / name)) << name << " differs from its drawing";
    }
    EXPECT_EQ(drawn, wanted_names());
    fs::remove_all(out);
}

} // namespace
