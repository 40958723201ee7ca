// The cover gallery: which files of a disc's artwork folder are covers and
// in what order, and, in launcher runs on a fake disc host, what the game
// card shows: the covers with their arrows and counter, the pixel budget
// (taken from each header before anything is decoded), the large view, the
// box art (or the message) when there is no cover, only PNG, JPEG and TGA
// pictures among the covers and the launcher's own images, and no cover
// that costs far more to decode than its size.
#include "launcher/pages/cover_gallery.h"
#include "tests/launcher/pages/sibling_harness.h"
#include "tests/launcher/window/plain_pictures.h"
#include "tests/support/test_pictures.h"
#include "tests/support/outside_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace sibling;

std::vector<std::string> names(const std::vector<fs::path> &paths)
{
    std::vector<std::string> out;
    for (const fs::path &p : paths)
        out.push_back(p.filename().string());
    return out;
}

void touch(const fs::path &path, size_t bytes = 16) { std::ofstream(path, std::ios::binary) << std::string(bytes, 'x'); }

TEST(CoverImages, KeysThatAreTokens)
{
    struct row {
        std::string key;
        bool token;
    } rows[] = {
        {"SCUS-94900", true},
        {"SLES_123.45", true},
        {std::string(64, 'A'), true},
        {"", false},
        {std::string(65, 'A'), false},
        {".hidden", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"SCUS 94900", false},
        {"caf\xC3\xA9", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(cover_key_is_token(r.key), r.token) << r.key;
}

TEST(CoverImages, RolesByFileName)
{
    struct row {
        const char *path;
        int role;
    } rows[] = {
        {"/a/front.png", 0}, {"/a/Cover_FRONT.jpg", 0}, {"/a/front_and_back.png", 0}, {"/a/back.png", 1},
        {"/a/BackCover.tga", 1}, {"/a/disc.jpeg", 2}, {"/a/other.png", 3},
        // Only the file name counts, not the folders above it.
        {"/front/back/art.png", 3},
    };
    for (const row &r : rows)
        EXPECT_EQ(cover_role_from_name(r.path), r.role) << r.path;
}

TEST(CoverImages, TheFolderListsCoversFrontFirstAndLeavesOutTheRest)
{
    fs::path art = launcher_harness::fresh_dir("cover-list");
    fs::path disc = art / "SCUS-94900";
    fs::create_directories(disc / "inner.png");
    for (const char *name : {"back.png", "front.png", "disc.jpg", "zebra.png", "alpha.TGA", "FRONT.PNG",
                             "scan.bmp", "anim.gif", "notes.txt", "noext"})
        touch(disc / name);
    fs::create_symlink(disc / "front.png", disc / "link_front.png");
    // The size limit: at it is taken, one byte more is not (sparse files).
    std::ofstream(disc / "big_at_limit.png").close();
    fs::resize_file(disc / "big_at_limit.png", kCoverFileLimit);
    std::ofstream(disc / "big_over_limit.png").close();
    fs::resize_file(disc / "big_over_limit.png", kCoverFileLimit + 1);

    std::vector<std::string> got = names(cover_images_list(art, "SCUS-94900"));
    std::vector<std::string> want = {"FRONT.PNG", "front.png", "back.png", "disc.jpg",
                                     "alpha.TGA", "big_at_limit.png", "zebra.png"};
    EXPECT_EQ(got, want);
    // The folder is taken absolute and normal.
    EXPECT_EQ(names(cover_images_list(art / "x" / "..", "SCUS-94900")), want);
    for (const fs::path &p : cover_images_list(art / "x" / "..", "SCUS-94900"))
        EXPECT_TRUE(p.is_absolute() && p.string().find("..") == std::string::npos) << p;

    // Keys that are no tokens list nothing, even where a folder exists.
    fs::create_directories(art / ".hidden");
    touch(art / ".hidden" / "front.png");
    touch(art / "front.png");
    for (const std::string &key : std::vector<std::string>{".hidden", "..", "../cover-list", "", std::string(65, 'S')})
        EXPECT_TRUE(cover_images_list(art, key).empty()) << key;
    EXPECT_TRUE(cover_images_list(art, "SLUS-00000").empty()) << "no folder";
    EXPECT_TRUE(cover_images_list(art / "front.png", "x").empty()) << "not a folder";
}

// Launcher runs of the fake disc host with an artwork folder.
class CoverGallery : public SiblingRun {
protected:
    fs::path art() const { return dir / "artwork"; }

    // A disc whose probe reports that serial.
    std::string disc(const std::string &serial)
    {
        fs::path p = dir / ("disc" + std::to_string(++discs) + ".cue");
        std::ofstream(p) << serial << "\n";
        return p.string();
    }
    int discs = 0;

    std::vector<std::string> with_artwork() const { return {"--artwork=" + art().string()}; }

    // A picture that ImageMagick writes from a solid colour (a JPEG with
    // -interlace JPEG is progressive, as libjpeg's script makes it).
    static void convert(const std::string &args, const fs::path &out)
    {
        const std::string missing = missing_tool({kConvert});
        ASSERT_EQ(missing, "") << missing;
        const std::string command = std::string(kConvert.path) + " " + args + " '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The colour at the middle of the drawn cover.
    static const unsigned char *cover_colour(const picture &shot, const dump_rect &cover)
    {
        return shot.at((int)cover.cx(), (int)cover.cy());
    }
};

TEST_F(CoverGallery, FrontFirstThenTheArrowsWrapAndTheLargeView)
{
    fs::path covers = art() / "SLUS-01234";
    fs::create_directories(covers);
    solid_png(covers / "back.png", 60, 80, 30, 200, 40);
    solid_png(covers / "front.png", 60, 80, 220, 30, 30);
    solid_tga(covers / "disc.tga", 80, 80, 30, 40, 220);
    // Unreadable: left out, so the count stays 3.
    std::ofstream(covers / "a_front_torn.png") << "not an image at all";
    std::string content = disc("SLUS-01234");

    run_result first = drive("wait-text:1 / 3;shot:first.png;quit", with_artwork(), content);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    EXPECT_NE(first.r.err.find("[driver] disc probe: " + content + " serial=SLUS-01234"), std::string::npos)
        << first.r.err;
    EXPECT_TRUE(has(first.items, "text", "1 / 3")) << first.items;
    dump_rect cover = item(first.items, "##enlarge_cover");
    dump_rect previous = item(first.items, "##cover_previous");
    dump_rect next = item(first.items, "##cover_next");
    picture shot = read_png(dir / "first.png");
    ASSERT_GT(shot.w, 0);
    EXPECT_TRUE(near(cover_colour(shot, cover), 220, 30, 30, 12)) << "the front cover first";
    // The arrows sit at the box's edges, the image between them, the counter below.
    EXPECT_LT(previous.x1, cover.x0);
    EXPECT_GT(next.x0, cover.x1);
    dump_rect counter = item(first.items, "1 / 3", "text");
    EXPECT_GT(counter.y0, cover.y1);
    EXPECT_NEAR(counter.x0, previous.x0, 1.0f) << "the counter starts at the box's left edge";

    // Previous from the first goes to the last (the disc); next twice comes
    // round to the back cover.
    run_result run = drive("wait-text:1 / 3;" + previous.click() + ";wait-text:3 / 3;shot:last.png;" + next.click() +
                               ";wait-text:1 / 3;shot:again.png;" + next.click() + ";wait-text:2 / 3;shot:back.png;quit",
                           with_artwork(), content);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_TRUE(near(cover_colour(read_png(dir / "last.png"), cover), 30, 40, 220, 12));
    EXPECT_TRUE(near(cover_colour(read_png(dir / "again.png"), cover), 220, 30, 30, 12));
    EXPECT_TRUE(near(cover_colour(read_png(dir / "back.png"), cover), 30, 200, 40, 12));
    EXPECT_TRUE(has(run.items, "text", "2 / 3")) << run.items;

    // A click on the cover opens the large view; Close closes it.
    run_result large = drive("wait-text:1 / 3;" + cover.click() + ";wait-item:##large_cover;shot:large.png;quit", with_artwork(), content);
    ASSERT_EQ(large.r.exit_code, 0) << large.r.err;
    dump_rect big = item(large.items, "##large_cover");
    dump_rect close = item(large.items, "Close");
    EXPECT_GT(big.y1 - big.y0, cover.y1 - cover.y0) << "larger than in the card";
    EXPECT_LT(big.y1, close.y0);
    EXPECT_TRUE(near(read_png(dir / "large.png").at((int)big.cx(), (int)big.cy()), 220, 30, 30, 12));
    run_result closed = drive("wait-text:1 / 3;" + cover.click() + ";wait-item:##large_cover;" + close.click() +
                                  ";wait-gone:##large_cover;quit",
                              with_artwork(), content);
    EXPECT_FALSE(has(closed.items, "item", "##large_cover")) << closed.items;
    EXPECT_TRUE(has(closed.items, "item", "##enlarge_cover"));
}

TEST_F(CoverGallery, AtThePixelBudgetsEdgeALaterSmallerImageStillLoads)
{
    // 4096 x 4096 + 4096 x 4095 leave 4,096 pixels of the budget: the disc
    // image (17 x 241 = 4,097) does not fit, the 64 x 64 one after it fills
    // the budget exactly, and then not even one pixel more fits.
    fs::path covers = art() / "SCES-00001";
    fs::create_directories(covers);
    solid_tga(covers / "front.tga", 4096, 4096, 220, 30, 30);
    solid_tga(covers / "back.tga", 4096, 4095, 30, 200, 40);
    solid_tga(covers / "disc.tga", 17, 241, 30, 40, 220);
    solid_tga(covers / "other_a.tga", 64, 64, 230, 220, 30);
    solid_tga(covers / "other_b.tga", 1, 1, 220, 30, 220);
    std::string content = disc("SCES-00001");

    run_result first = drive("wait-text:1 / 3;quit", with_artwork(), content);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    EXPECT_TRUE(has(first.items, "text", "1 / 3")) << first.items;
    dump_rect previous = item(first.items, "##cover_previous");
    dump_rect cover = item(first.items, "##enlarge_cover");
    run_result run = drive("wait-text:1 / 3;" + previous.click() + ";wait-text:3 / 3;shot:last.png;" + previous.click() +
                               ";wait-text:2 / 3;shot:second.png;quit",
                           with_artwork(), content);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    // The last one loaded is the 64 x 64 image, before it the back.
    EXPECT_TRUE(near(read_png(dir / "last.png").at((int)cover.cx(), (int)cover.cy()), 230, 220, 30, 12));
    EXPECT_TRUE(near(read_png(dir / "second.png").at((int)cover.cx(), (int)cover.cy()), 30, 200, 40, 12));
}

// Files that are no PNG, JPEG or TGA whatever their names are never
// decoded: a cut HDR file (which loops stb_image 2.27 for ever) as the box
// art, the pad and the flag sheet beside the program, and among the covers
// the same, a PSD, a GIF and a progressive JPEG of 1,010 scans (which takes
// a decoder seconds). The launcher opens, and the three real covers show.
TEST_F(CoverGallery, PicturesInOtherFormatsAreLeftOutAtOnce)
{
    using namespace test_pictures;
    fs::path bin = dir / "linked";
    fs::create_directories(bin / "assets" / "img");
    fs::create_hard_link(kSiblingDriver, bin / "sibling_driver");
    for (const char *name : {"boxart.tga", "pad.tga", "flags.png"})
        write_bytes(bin / "assets" / "img" / name, cut_hdr());
    fs::path covers = art() / "SLUS-06000";
    fs::create_directories(covers);
    write_bytes(covers / "front.png", solid_psd(60, 80, 230, 220, 30));
    write_bytes(covers / "back.jpg", solid_gif(60, 80, 230, 220, 30));
    write_bytes(covers / "disc.tga", cut_hdr());
    write_bytes(covers / "a_scans.jpg", progressive_jpeg(4096, 4096, 1009));
    solid_png(covers / "b.png", 60, 80, 220, 30, 30);
    solid_png(dir / "green.png", 60, 80, 30, 200, 40);
    convert("'" + (dir / "green.png").string() + "' -interlace JPEG -quality 95", covers / "c.jpg");
    solid_tga(covers / "d.tga", 60, 80, 30, 40, 220);
    std::string content = disc("SLUS-06000");

    const auto start = std::chrono::steady_clock::now();
    run_result run = drive("wait-text:1 / 3;shot:b.png;click-item:##cover_next;wait-text:2 / 3;shot:c.png;"
                           "click-item:##cover_next;wait-text:3 / 3;shot:d.png;quit",
                           with_artwork(), content, (bin / "sibling_driver").string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_LT(seconds, 60.0);
    dump_rect cover = item(run.items, "##enlarge_cover");
    EXPECT_TRUE(near(cover_colour(read_png(dir / "b.png"), cover), 220, 30, 30, 12));
    EXPECT_TRUE(near(cover_colour(read_png(dir / "c.png"), cover), 30, 200, 40, 12));
    EXPECT_TRUE(near(cover_colour(read_png(dir / "d.png"), cover), 30, 40, 220, 12));
}

// 40 covers of 4096 x 4096: the budget takes two, and only those two are
// decoded, so the gallery opens about as fast as with those two alone (it
// took 18 to 21 s when every cover was decoded before the budget was
// checked). The files are two pictures, each written once, and links.
TEST_F(CoverGallery, FortyLargeCoversOpenAsFastAsTheTwoTheBudgetTakes)
{
    solid_png(dir / "red.png", 64, 64, 220, 30, 30);
    solid_png(dir / "green.png", 64, 64, 30, 200, 40);
    convert("'" + (dir / "red.png").string() + "' -scale 4096x4096! -quality 90", dir / "red.jpg");
    convert("'" + (dir / "green.png").string() + "' -scale 4096x4096! -quality 90", dir / "green.jpg");
    for (const char *serial : {"SLUS-07002", "SLUS-07040"}) {
        fs::path covers = art() / serial;
        fs::create_directories(covers);
        fs::create_hard_link(dir / "red.jpg", covers / "front.jpg");
        const int others = std::string(serial) == "SLUS-07002" ? 1 : 39;
        for (int i = 1; i <= others; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "cover_%02d.jpg", i);
            fs::create_hard_link(dir / "green.jpg", covers / name);
        }
    }
    ASSERT_EQ(2LL * 4096 * 4096, kCoverPixelBudget) << "two of them fill the budget";

    double seconds[2] = {0, 0};
    int round = 0;
    for (const char *serial : {"SLUS-07002", "SLUS-07040"}) {
        SCOPED_TRACE(serial);
        std::string content = disc(serial);
        const std::string front = std::string("front-") + serial + ".png", next = std::string("next-") + serial + ".png";
        const auto start = std::chrono::steady_clock::now();
        run_result run = drive("wait-text:1 / 2;shot:" + front + ";click-item:##cover_next;wait-text:2 / 2;shot:" + next +
                                   ";quit",
                               with_artwork(), content);
        seconds[round++] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
        EXPECT_TRUE(has(run.items, "text", "2 / 2")) << run.items;
        dump_rect cover = item(run.items, "##enlarge_cover");
        EXPECT_TRUE(near(cover_colour(read_png(dir / front), cover), 220, 30, 30, 12));
        EXPECT_TRUE(near(cover_colour(read_png(dir / next), cover), 30, 200, 40, 12));
    }
    // Against the same run with two covers, not a fixed time: a busy
    // machine slows both alike, while decoding the other 38 would add many
    // times what two take.
    EXPECT_LT(seconds[1], seconds[0] * 1.5 + 2.0) << "two covers: " << seconds[0] << " s";
}

// Covers within every cap that cost a decoder far more than their size,
// each passing the pixel budget by its header (1 x 1, or 4096 x 4096): ten
// PNGs whose 256 KB streams inflate to 256 MiB of zeros, two whose pixel
// follows 2,000,000 empty deflate blocks, and two baseline JPEGs whose scan
// repeats to 64 scans. Beside three plain covers they are all left out, and
// the gallery opens about as fast, and within about as much memory, as with
// the three alone (every one of them was decoded before, for seconds and
// hundreds of megabytes each). The files are written once, the covers links.
TEST_F(CoverGallery, CoversCostingFarMoreThanTheirSizeAreLeftOutAtOnce)
{
    using namespace test_pictures;
    write_bytes(dir / "zeros.png", png_file(1, 1, 8, 6, false, zlib_zeros(256ull << 20)));
    write_bytes(dir / "blocks.png",
                png_file(1, 1, 8, 6, false, zlib_empty_blocks(2000000, std::string("\0\x10\x20\x30\xFF", 5))));
    write_bytes(dir / "scans.jpg", sequential_jpeg(4096, 4096, 1, std::vector<std::vector<unsigned>>(64, {1})));
    solid_png(dir / "front.png", 60, 80, 220, 30, 30);
    solid_tga(dir / "back.tga", 60, 80, 30, 200, 40);
    solid_png(dir / "disc.png", 60, 80, 30, 40, 220);
    for (const char *serial : {"SLUS-08003", "SLUS-08017"}) {
        const fs::path covers = art() / serial;
        fs::create_directories(covers);
        for (const char *name : {"front.png", "back.tga", "disc.png"})
            fs::create_hard_link(dir / name, covers / name);
        if (std::string(serial) == "SLUS-08003")
            continue;
        for (int i = 0; i < 10; ++i)
            fs::create_hard_link(dir / "zeros.png", covers / ("zeros_" + std::to_string(i) + ".png"));
        for (int i = 0; i < 2; ++i) {
            fs::create_hard_link(dir / "blocks.png", covers / ("blocks_" + std::to_string(i) + ".png"));
            fs::create_hard_link(dir / "scans.jpg", covers / ("scans_" + std::to_string(i) + ".jpg"));
        }
    }

    double seconds[2] = {0, 0};
    long peak_kib[2] = {0, 0};
    int round = 0;
    for (const char *serial : {"SLUS-08003", "SLUS-08017"}) {
        SCOPED_TRACE(serial);
        const std::string shot = std::string("disc-") + serial + ".png";
        const auto start = std::chrono::steady_clock::now();
        run_result run = drive("wait-text:1 / 3;click-item:##cover_previous;wait-text:3 / 3;shot:" + shot + ";quit",
                               with_artwork(), disc(serial));
        seconds[round] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak_kib[round++] = run.r.peak_rss_kib;
        EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
        const bool three = has(run.items, "text", "3 / 3");
        EXPECT_TRUE(three) << "the counter: " << ::testing::PrintToString(labels_of(run.items, "text"));
        if (three) {
            dump_rect cover = item(run.items, "##enlarge_cover");
            EXPECT_TRUE(near(cover_colour(read_png(dir / shot), cover), 30, 40, 220, 12)) << "the disc, last of three";
        }
    }
    // Against the same run with the plain covers alone, not a fixed time
    // or size.
    EXPECT_LT(seconds[1], seconds[0] * 1.5 + 2.0) << "three plain covers: " << seconds[0] << " s";
    EXPECT_LT(peak_kib[1], peak_kib[0] + 64 * 1024) << "three plain covers: " << peak_kib[0] << " KiB";
}

// Covers up to the gallery's file limit are shown, not only listed: a
// 2500 x 2500 PNG of 24 MiB, a 2048 x 2048 uncompressed TGA of 16 MiB and
// 18 bytes, and a 16-bit PNG of 30 MiB.
TEST_F(CoverGallery, LargeCoverFilesAreShown)
{
    fs::path covers = art() / "SLUS-03000";
    fs::create_directories(covers);
    plain_pictures::stored_png(covers / "front.png", 2500, 2500, 8, 220, 30, 30);
    plain_pictures::plain_tga(covers / "back.tga", 2048, 2048, 30, 200, 40);
    plain_pictures::stored_png(covers / "disc.png", 1980, 1980, 16, 30, 40, 220);
    EXPECT_GT(fs::file_size(covers / "front.png"), 23u << 20);
    EXPECT_EQ(fs::file_size(covers / "back.tga"), (16u << 20) + 18);
    EXPECT_GT(fs::file_size(covers / "disc.png"), 29u << 20);
    EXPECT_LE(fs::file_size(covers / "disc.png"), kCoverFileLimit);
    std::string content = disc("SLUS-03000");

    run_result first = drive("wait-text:1 / 3;shot:front.png;quit", with_artwork(), content);
    ASSERT_EQ(first.r.exit_code, 0) << first.r.err;
    EXPECT_TRUE(has(first.items, "text", "1 / 3")) << first.items;
    dump_rect cover = item(first.items, "##enlarge_cover");
    dump_rect previous = item(first.items, "##cover_previous");
    EXPECT_TRUE(near(cover_colour(read_png(dir / "front.png"), cover), 220, 30, 30, 12));
    run_result run = drive("wait-text:1 / 3;" + previous.click() + ";wait-text:3 / 3;shot:third.png;" +
                               previous.click() + ";wait-text:2 / 3;shot:second.png;quit",
                           with_artwork(), content);
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_TRUE(near(cover_colour(read_png(dir / "third.png"), cover), 30, 40, 220, 12));
    EXPECT_TRUE(near(cover_colour(read_png(dir / "second.png"), cover), 30, 200, 40, 12));
}

TEST_F(CoverGallery, OneCoverHasNoArrowsNoMarginAndNoCounter)
{
    fs::path covers = art() / "SLPS-00002";
    fs::create_directories(covers);
    solid_png(covers / "front.png", 60, 80, 220, 30, 30);
    run_result run = drive("wait-item:##enlarge_cover;quit", with_artwork(), disc("SLPS-00002"));
    ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
    dump_rect cover = item(run.items, "##enlarge_cover");
    EXPECT_FALSE(has(run.items, "item", "##cover_previous"));
    EXPECT_FALSE(has(run.items, "item", "##cover_next"));
    EXPECT_FALSE(has(run.items, "text", "1 / 1")) << run.items;
    EXPECT_NEAR((cover.x1 - cover.x0) / (cover.y1 - cover.y0), 0.75f, 0.02f) << "the aspect kept";
}

// Without covers: the launcher's box art, and without that the message. The
// box art is looked for beside the program, so the runs use a link to the
// driver in a folder of the test's own.
TEST_F(CoverGallery, WithoutCoversTheBoxArtShowsAndWithoutItTheMessage)
{
    fs::path bin = dir / "linked";
    fs::create_directories(bin / "assets" / "img");
    fs::create_hard_link(kSiblingDriver, bin / "sibling_driver");
    std::string content = disc("SLUS-99999"); // no folder for it
    fs::create_directories(art() / "SLUS-99999-other");

    run_result bare = drive("wait-text:No readable cover images in this folder.;quit", with_artwork(), content,
                            (bin / "sibling_driver").string());
    ASSERT_EQ(bare.r.exit_code, 0) << bare.r.err;
    EXPECT_TRUE(has(bare.items, "text", "No readable cover images in this folder.")) << bare.items;
    EXPECT_FALSE(has(bare.items, "item", "##enlarge_cover"));

    solid_tga(bin / "assets" / "img" / "boxart.tga", 70, 100, 240, 140, 20);
    run_result boxed = drive("wait-item:##enlarge_cover;shot:box.png;quit", with_artwork(), content, (bin / "sibling_driver").string());
    ASSERT_EQ(boxed.r.exit_code, 0) << boxed.r.err;
    EXPECT_FALSE(has(boxed.items, "text", "No readable cover images in this folder.")) << boxed.items;
    dump_rect cover = item(boxed.items, "##enlarge_cover");
    EXPECT_TRUE(near(read_png(dir / "box.png").at((int)cover.cx(), (int)cover.cy()), 240, 140, 20, 12));
    EXPECT_FALSE(has(boxed.items, "item", "##cover_next"));
    // A serial that is no token loads nothing either: the box art again.
    fs::create_directories(art() / "bad");
    solid_png(art() / "bad" / "front.png", 60, 80, 220, 30, 30);
    run_result dotted = drive("wait-item:##enlarge_cover;shot:dot.png;quit", with_artwork(), disc("../artwork/bad"),
                              (bin / "sibling_driver").string());
    dump_rect dot = item(dotted.items, "##enlarge_cover");
    EXPECT_TRUE(near(read_png(dir / "dot.png").at((int)dot.cx(), (int)dot.cy()), 240, 140, 20, 12));
}

// This title (the SNES host) has no disc serial: its game card shows the box art.
TEST_F(CoverGallery, ThisTitleShowsTheBoxArt)
{
    if (!fs::exists(kDriver))
        GTEST_SKIP() << "the driver is not built";
    fs::path bin = dir / "linked";
    fs::create_directories(bin / "assets" / "img");
    fs::create_hard_link(kDriver, bin / "launcher_driver");
    solid_tga(bin / "assets" / "img" / "boxart.tga", 70, 100, 240, 140, 20);
    std::vector<std::string> command = {(bin / "launcher_driver").string(), config.string()};
    program_result r = launch(dir, command,
                              {{"ZOV_SCRIPT", "wait-item:##play;shot:snes.png;quit"},
                               {"VENDREL_TEST_ITEM_RECTS", (dir / "items.txt").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dir / "items.txt");
    EXPECT_FALSE(has(items, "item", "##enlarge_cover")) << "no gallery for a cartridge console";
    // The box art is in the game card's top part, centred across it.
    picture shot = read_png(dir / "snes.png");
    ASSERT_GT(shot.w, 0);
    int found = 0;
    for (int y = 0; y < shot.h / 2; y += 4)
        for (int x = 0; x < shot.w / 2; x += 4)
            found += near(shot.at(x, y), 240, 140, 20, 12);
    EXPECT_GT(found, 50) << "the box art's colour in the game card";
}

} // namespace
