// Shader presets written by the tests, on a real OpenGL context: the
// reader's and loader's messages, pass sizing, and a three-pass chain over
// known frames (float and sRGB passes, two lookup textures, history,
// PassPrev, parameters from an included file) against a CPU computation.
#include "video/gl_loader.h"
#include "video/video.h"
#include "tests/support/memory_cap.h"
#include "tests/support/test_pictures.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

int g_linear = 0;
void settings(video_settings *s) { s->linear_filtering = g_linear; }

void write_text(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// A pass that shows its own input, texel for texel.
const char kCopyPass[] = "#version 330\n"
                         "#if defined(VERTEX)\n"
                         "in vec4 VertexCoord;\n"
                         "uniform mat4 MVPMatrix;\n"
                         "void main() { gl_Position = MVPMatrix * VertexCoord; }\n"
                         "#elif defined(FRAGMENT)\n"
                         "uniform sampler2D Texture;\n"
                         "uniform vec2 OutputSize;\n"
                         "uniform vec2 InputSize;\n"
                         "out vec4 color;\n"
                         "void main() { color = texelFetch(Texture, ivec2(gl_FragCoord.xy * InputSize / OutputSize), 0); }\n"
                         "#endif\n";

class Preset : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint vao = 0, target = 0, fbo = 0;
    fs::path dir;

    void SetUp() override
    {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        if (!SDL_Init(SDL_INIT_VIDEO))
            GTEST_SKIP() << "no offscreen video: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window = SDL_CreateWindow("preset", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context)
            GTEST_SKIP() << "no OpenGL 3.3 context";
        SDL_GL_MakeCurrent(window, context);
        ASSERT_TRUE(gl_load_functions());
        video_host_link link = {};
        link.settings = settings;
        video_set_host_link(&link);
        g_linear = 0;
        gl.GenVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        dir = test_folders::in_build(fs::path("preset") /
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        if (context) {
            if (fbo)
                gl.DeleteFramebuffers(1, &fbo);
            if (target)
                gl.DeleteTextures(1, &target);
            gl.DeleteVertexArrays(1, &vao);
            SDL_GL_DestroyContext(context);
        }
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }

    std::string path(const char *name) { return (dir / name).string(); }

    // Loads with stderr captured.
    shader_preset *load(const std::string &p, std::string *err)
    {
        testing::internal::CaptureStderr();
        shader_preset *preset = shader_preset_load(p.c_str());
        *err = testing::internal::GetCapturedStderr();
        return preset;
    }

    // An RGBA8 texture of w x h from 0xAABBGGRR words (row 0 first).
    static GLuint texture(int w, int h, const std::vector<uint32_t> &px)
    {
        GLuint t = 0;
        gl.GenTextures(1, &t);
        gl.BindTexture(GL_TEXTURE_2D, t);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        return t;
    }

    // The framebuffer the chain draws into.
    void make_target(int w, int h)
    {
        target = texture(w, h, std::vector<uint32_t>((size_t)w * h, 0));
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    }

    static std::vector<uint8_t> read(GLuint tex, int w, int h)
    {
        GLuint f = 0;
        gl.GenFramebuffers(1, &f);
        GLint old = 0;
        gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &old);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, f);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        std::vector<uint8_t> px((size_t)w * h * 4);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)old);
        gl.DeleteFramebuffers(1, &f);
        return px;
    }
};

TEST_F(Preset, ReaderAndLoaderMessages)
{
    write_text(dir / "copy.glsl", kCopyPass);
    write_text(dir / "self.glsl", "#include \"self.glsl\"\n");
    write_text(dir / "broken.glsl", "#version 330\nvoid main() { this is not glsl; }\n");
    // A pass named by its own absolute path is read from there.
    const std::string abs_preset = "shaders = 1\nshader0 = " + (dir / "copy.glsl").string() + "\n";
    write_text(dir / "crlf.glsl", "#include copy.glsl\r\n");
    // A comment block, blank lines and a comment before "#version" are valid.
    write_text(dir / "header.glsl", std::string("/*\n    A header in a block comment.\n*/\n\n// License\n  \n") + kCopyPass);
    write_text(dir / "inline.glsl", std::string("/* one */ // two\n") + kCopyPass);
    // Saved by an editor with a byte-order mark, a pass or an include keeps its version line.
    write_text(dir / "bom.glsl", std::string("\xEF\xBB\xBF") + kCopyPass);
    write_text(dir / "bom.inc", std::string("\xEF\xBB\xBF") + kCopyPass);
    write_text(dir / "bom-include.glsl", "\xEF\xBB\xBF#include \"bom.inc\"\n");
    const std::string d = dir.string() + "/";
    struct row {
        const char *name, *text;
        bool loads;
        std::string err;
    } rows[] = {
        // A file that was read but refused says why, never that it could not be read.
        {"zero.glslp", "shaders = 0\n", false, d + "zero.glslp:1: 'shaders' must be a number from 1 to 20\n"},
        {"many.glslp", "shaders = 21\n", false, d + "many.glslp:1: 'shaders' must be a number from 1 to 20\n"},
        {"huge.glslp", "shaders = 1000\n", false, d + "huge.glslp:1: 'shaders' must be a number from 1 to 20\n"},
        {"minus.glslp", "shaders = -5\n", false, d + "minus.glslp:1: 'shaders' must be a number from 1 to 20\n"},
        {"word.glslp", "shaders = abc\n", false, d + "word.glslp:1: 'shaders' must be a number from 1 to 20\n"},
        {"first.glslp", "shader0 = copy.glsl\nshaders = 1\n", false, d + "first.glslp:1: Expecting 'shaders'\n"},
        {"novalue.glslp", "shaders = 1\n# a comment\ngarbage here\nshader0 = copy.glsl\n", true,
         d + "novalue.glslp:3: Expecting key=value\n"},
        {"index.glslp", "shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\nscale5 = 2\nbogus = 1\n", true,
         d + "index.glslp:4: Unknown key 'scale5'\n" + d + "index.glslp:5: Unknown key 'bogus'\n"},
        {"missing.glslp", "shaders = 2\nshader0 = copy.glsl\n", false, "shader1 attribute missing\n"},
        {"nofile.glslp", "shaders = 1\nshader0 = \"no such.glsl\"\n", false,
         "Unable to read file '" + d + "no such.glsl'\nCouldn't read shader in file '" + d + "no such.glsl'\n"},
        {"self.glslp", "shaders = 1\nshader0 = self.glsl\n", false,
         "Couldn't read shader in file '" + d + "self.glsl'\n"},
        {"absent.glslp", nullptr, false, "Unable to read file '" + d + "absent.glslp'\n"},
        {"crlf.glslp", "shaders = 1\r\nshader0 = crlf.glsl\r\n", true, ""},
        {"abspass.glslp", abs_preset.c_str(), true, ""},
        {"header.glslp", "shaders = 1\nshader0 = header.glsl\n", true, ""},
        {"inline.glslp", "shaders = 1\nshader0 = inline.glsl\n", true, ""},
        {"bom.glslp", "shaders = 1\nshader0 = bom.glsl\n", true, ""},
        {"bom-include.glslp", "shaders = 1\nshader0 = bom-include.glsl\n", true, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.text)
            write_text(dir / r.name, r.text);
        std::string err;
        shader_preset *p = load(path(r.name), &err);
        EXPECT_EQ(p != nullptr, r.loads);
        EXPECT_EQ(err, r.err);
        shader_preset_free(p);
    }
    // Fan-out: each of 15 files includes the next three times (millions of
    // reads without a budget); a flood of parameters in the preset and in
    // the pass. Each ends at its budget with one message.
    for (int i = 0; i < 15; ++i) {
        const std::string next = "#include \"fan" + std::to_string(i + 1) + ".glsl\"\n";
        write_text(dir / ("fan" + std::to_string(i) + ".glsl"), i < 14 ? next + next + next : "// end\n");
    }
    write_text(dir / "fan.glslp", "shaders = 1\nshader0 = fan0.glsl\n");
    std::string fan_err;
    EXPECT_EQ(load(path("fan.glslp"), &fan_err), nullptr);
    EXPECT_EQ(fan_err.rfind("Shader sources of this preset exceed 1024 files; '", 0), 0u) << fan_err.substr(0, 300);
    EXPECT_NE(fan_err.find("Couldn't read shader in file '" + d + "fan0.glsl'\n"), std::string::npos);

    std::string names, pragmas = "#pragma parameter warm \"Warm\" 0.5 0.0 1.0 0.1\n";
    for (int i = 0; i < 100000; ++i)
        names += (i ? ";p" : "p") + std::to_string(i);
    for (int i = 0; i < 20000; ++i)
        pragmas += "#pragma parameter q" + std::to_string(i) + " \"Q\" 0.0 0.0 1.0 0.1\n";
    write_text(dir / "flood.glsl", pragmas + kCopyPass);
    write_text(dir / "flood.glslp", "shaders = 1\nshader0 = flood.glsl\nparameters = " + names + "\n");
    std::string flood_err;
    shader_preset *flood = load(path("flood.glslp"), &flood_err);
    EXPECT_NE(flood, nullptr) << flood_err.substr(0, 300);
    EXPECT_EQ(flood_err, "Shader parameters of this preset exceed 256; 'p256' and later ones are ignored\n");
    shader_preset_free(flood);

    write_text(dir / "broken.glslp", "shaders = 1\nshader0 = broken.glsl\n");
    std::string err;
    EXPECT_EQ(load(path("broken.glslp"), &err), nullptr);
    EXPECT_EQ(err.rfind("Error compiling vertex shader in file '" + d + "broken.glsl':\n", 0), 0u) << err;
}

// Lookup textures are read like any outside file, and only a whole PNG is
// one: a cut PNG, a TGA, a JPEG, and under a PNG's name a cut HDR file
// (which loops stb_image 2.27 for ever), a PSD and a GIF are refused at
// once; includes may name their own absolute path; a preset of junk says
// so in a bounded number of lines.
TEST_F(Preset, LookupTexturesIncludesAndJunk)
{
    using namespace test_pictures;
    write_text(dir / "copy.glsl", kCopyPass);
    const std::string d = dir.string() + "/";
    // 4 x 2 pixels of 24 bits, uncompressed (type 2) and run-length (type 10).
    const auto tga = [](int type, const std::string &pixels) {
        std::string h(18, '\0');
        h[2] = (char)type;
        h[12] = 4;
        h[14] = 2;
        h[16] = 24;
        return h + pixels;
    };
    const std::string raw = tga(2, std::string(4 * 2 * 3, '\x40'));
    // One run of 5 pixels, then three raw ones.
    const std::string rle = tga(10, std::string("\x84\x10\x20\x30\x02", 5) + std::string(9, '\x50'));
    const uint8_t rgb[4 * 2 * 3] = {};
    ASSERT_TRUE(stbi_write_png(path("whole.png").c_str(), 4, 2, 3, rgb, 4 * 3));
    ASSERT_TRUE(stbi_write_jpg(path("photo.jpg").c_str(), 4, 2, 3, rgb, 90));
    std::string png;
    {
        std::ifstream in(dir / "whole.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const fs::path fifo = dir / "fifo.tga";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char *name;
        std::string bytes;
        bool loads;
    } luts[] = {
        {"whole.png", png, true},
        {"cut.png", png.substr(0, png.size() - 20), false},
        {"raw.tga", raw, false},
        {"rle.tga", rle, false},
        {"photo.jpg", "", false},
        {"hdr.png", cut_hdr(), false},
        {"psd.png", solid_psd(4, 2, 10, 20, 30), false},
        {"gif.png", solid_gif(4, 2, 10, 20, 30), false},
    };
    for (const auto &l : luts) {
        SCOPED_TRACE(l.name);
        if (!l.bytes.empty())
            write_text(dir / l.name, l.bytes);
        write_text(dir / "lut.glslp", std::string("shaders = 1\nshader0 = copy.glsl\ntextures = t\nt = ") + l.name + "\n");
        std::string err;
        deadline guard(20, "a lookup texture's decoder");
        shader_preset *p = load(path("lut.glslp"), &err);
        EXPECT_NE(p, nullptr) << err;
        const std::string refused = "Unable to read PNG '" + d + l.name + "'\n";
        EXPECT_EQ(err == refused, !l.loads) << err;
        EXPECT_EQ(err.empty(), l.loads) << err;
        shader_preset_free(p);
    }

    // An include by absolute path is that file, not one under the preset.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    write_text(elsewhere / "common.inc", kCopyPass);
    write_text(dir / "abs-include.glsl", "#include \"" + (elsewhere / "common.inc").string() + "\"\n");
    write_text(dir / "abs-include.glslp", "shaders = 1\nshader0 = abs-include.glsl\n");
    std::string err;
    shader_preset *p = load(path("abs-include.glslp"), &err);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(err, "");
    shader_preset_free(p);

    // 100,000 junk lines: twenty say where, one line counts the rest.
    std::string junk = "shaders = 1\nshader0 = copy.glsl\n";
    for (int i = 0; i < 50000; ++i)
        junk += "junk\nkey" + std::to_string(i) + " = 1\n";
    write_text(dir / "junk.glslp", junk);
    p = load(path("junk.glslp"), &err);
    EXPECT_NE(p, nullptr);
    std::string expect;
    for (int i = 0; i < 10; ++i)
        expect += d + "junk.glslp:" + std::to_string(3 + 2 * i) + ": Expecting key=value\n" + d + "junk.glslp:" +
                  std::to_string(4 + 2 * i) + ": Unknown key 'key" + std::to_string(i) + "'\n";
    expect += d + "junk.glslp: 99980 more warnings left out\n";
    EXPECT_EQ(err, expect);
    shader_preset_free(p);

    // A FIFO named as a texture is refused at once, never waited on.
    write_text(dir / "lut.glslp", "shaders = 1\nshader0 = copy.glsl\ntextures = t\nt = fifo.tga\n");
    p = load(path("lut.glslp"), &err);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(err, "Lookup texture '" + d + "fifo.tga' is not read: it is not a regular file\nUnable to read PNG '" +
                       d + "fifo.tga'\n");
    shader_preset_free(p);

    // Lookup textures keep a file cap of their own, 16 MiB, below the
    // launcher's pictures': a texture padded to it loads, one byte more is
    // refused before it is read.
    write_text(dir / "padded.png", png);
    fs::resize_file(dir / "padded.png", 16u << 20);
    write_text(dir / "lut.glslp", "shaders = 1\nshader0 = copy.glsl\ntextures = t\nt = padded.png\n");
    p = load(path("lut.glslp"), &err);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(err, "");
    shader_preset_free(p);
    fs::resize_file(dir / "padded.png", (16u << 20) + 1);
    p = load(path("lut.glslp"), &err);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(err, "Lookup texture '" + d + "padded.png' is not read: it is 16777217 bytes, more than the 16777216 a "
                   "file may have here\nUnable to read PNG '" + d + "padded.png'\n");
    shader_preset_free(p);
}

// Lookup textures within the cap that cost a decoder far more than their
// size: a 1 x 1 PNG whose 2 MB stream inflates to 2 GiB of zeros (seconds
// and gigabytes before) and one whose pixel follows 2,000,000 empty deflate
// blocks. Each is refused, with the line that says so, in no more time
// than a preset of a plain lookup texture of about their size takes to
// load, and with no more memory than that beyond 16 MiB. (The process may
// map only 512 MiB more meanwhile, so a decoder that inflated it all fails
// the test instead of taking the machine's memory.)
TEST_F(Preset, LookupTexturesCostingFarMoreThanTheirSizeAreRefusedAtOnce)
{
    using namespace test_pictures;
    write_text(dir / "copy.glsl", kCopyPass);
    ASSERT_TRUE(stbi_write_png(path("plain.png").c_str(), 1024, 512, 4, noise_pixels(1024, 512).data(), 1024 * 4));
    const std::string pixel("\0\x10\x20\x30\xFF", 5);
    write_text(dir / "zeros.png", png_file(1, 1, 8, 6, false, zlib_zeros(2ull << 30)));
    write_text(dir / "blocks.png", png_file(1, 1, 8, 6, false, zlib_empty_blocks(2000000, pixel)));
    struct cost {
        std::string err;
        double seconds = 0;
        long peak_kib = 0;
    };
    auto load_with = [&](const char *lut) {
        write_text(dir / "lut.glslp", std::string("shaders = 1\nshader0 = copy.glsl\ntextures = t\nt = ") + lut + "\n");
        cost c;
        EXPECT_TRUE(memory_cap::reset_peak());
        const long before = memory_cap::peak_kib();
        const auto start = std::chrono::steady_clock::now();
        {
            memory_cap::address_space cap(512ull << 20);
            shader_preset *p = load(path("lut.glslp"), &c.err);
            EXPECT_NE(p, nullptr) << c.err;
            shader_preset_free(p);
        }
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        c.peak_kib = memory_cap::peak_kib() - before;
        return c;
    };
    for (const char *name : {"zeros.png", "blocks.png"}) {
        SCOPED_TRACE(name);
        deadline guard(60, "a lookup texture's decoder");
        const cost plain = load_with("plain.png");
        const cost hostile = load_with(name);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(hostile.err, "Unable to read PNG '" + path(name) + "'\n");
        EXPECT_LT(hostile.seconds, plain.seconds * 2 + 0.25) << "the plain one took " << plain.seconds << " s";
        EXPECT_LT(hostile.peak_kib, plain.peak_kib + 16 * 1024) << "the plain one added " << plain.peak_kib << " KiB";
    }
}

// A lookup texture is refused by the size its header gives, before any
// pixel is decoded: the rule the launcher's images follow, and the largest
// side this OpenGL takes.
TEST_F(Preset, ALookupTextureIsRefusedByItsSizeBeforeItIsDecoded)
{
    write_text(dir / "copy.glsl", kCopyPass);
    const std::string d = dir.string() + "/";
    GLint max_side = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    ASSERT_GT(max_side, 0);
    // A PNG that is only its signature and header: all it takes to claim
    // any size (a real one of 16384 x 16384 grey pixels is about 1 MB).
    const auto png_header = [](uint32_t w, uint32_t h) {
        std::string b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8)
                b += (char)(v >> shift & 0xFF);
        b += std::string("\x08\0\0\0\0\0\0\0", 9); // 8-bit grey, then a CRC nobody checks
        return b;
    };
    // The preset always loads; what it says of its one texture is the point.
    const auto texture_errors = [&](const char *name) {
        write_text(dir / "lut.glslp", std::string("shaders = 1\nshader0 = copy.glsl\ntextures = t\nt = ") + name + "\n");
        std::string err;
        shader_preset *p = load(path("lut.glslp"), &err);
        EXPECT_NE(p, nullptr) << err;
        shader_preset_free(p);
        return err;
    };
    const struct {
        const char *name;
        uint32_t w, h;
    } refused[] = {
        {"huge.png", 16384, 16384},
        {"over.png", 4097, 4097},
        {"wide.png", (uint32_t)max_side + 1, 1},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        write_text(dir / r.name, png_header(r.w, r.h));
        EXPECT_EQ(texture_errors(r.name), "Lookup texture '" + d + r.name + "' is not read: it is " +
                                              std::to_string(r.w) + " x " + std::to_string(r.h) +
                                              " pixels, more than a texture may have here (16777216 pixels, " +
                                              std::to_string(max_side) + " on a side)\nUnable to read PNG '" + d +
                                              r.name + "'\n");
    }
    // 4096 x 4096 is within the rule and decodes.
    const std::vector<uint8_t> grey((size_t)4096 * 4096, 0x80);
    ASSERT_TRUE(stbi_write_png(path("edge.png").c_str(), 4096, 4096, 1, grey.data(), 4096));
    EXPECT_EQ(texture_errors("edge.png"), "");
}

TEST_F(Preset, PassSizes)
{
    write_text(dir / "copy.glsl", kCopyPass);
    write_text(dir / "two.glslp", "shaders = 2\nshader0 = copy.glsl\nscale_type0 = viewport\nscale0 = 0.5\n"
                                  "shader1 = copy.glsl\n");
    write_text(dir / "abs.glslp", "shaders = 3\nshader0 = copy.glsl\nscale_type_x0 = absolute\nscale_x0 = 100000\n"
                                  "scale_type_y0 = ABSOLUTE\nscale_y0 = 0\nshader1 = copy.glsl\nscale1 = 2\n"
                                  "shader2 = copy.glsl\n");
    std::string err;
    make_target(1280, 960);
    const GLuint src = texture(256, 224, std::vector<uint32_t>(256 * 224, 0xFF102030u));
    video_texture source = {src, 256, 224};

    shader_preset *p = load(path("two.glslp"), &err);
    ASSERT_NE(p, nullptr) << err;
    shader_preset_render(p, &source, 0, 0, 1280, 960);
    int w = 0, h = 0;
    shader_preset_pass_size(p, 1, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    shader_preset_pass_size(p, 2, &w, &h);
    EXPECT_EQ(w, 1280) << "an unset last pass takes the viewport";
    shader_preset_free(p);

    // Sizes stay within 1 .. the texture limit.
    p = load(path("abs.glslp"), &err);
    ASSERT_NE(p, nullptr) << err;
    shader_preset_render(p, &source, 0, 0, 1280, 960);
    GLint max = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    shader_preset_pass_size(p, 1, &w, &h);
    EXPECT_EQ(w, max);
    EXPECT_EQ(h, 1);
    shader_preset_pass_size(p, 2, &w, &h);
    EXPECT_EQ(h, 2) << "source x 2 of the 1-line pass";
    EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
    shader_preset_free(p);
    gl.DeleteTextures(1, &src);
}

// A one-pass ".glsl" preset draws straight into the viewport and samples
// with the LinearFiltering setting.
TEST_F(Preset, OnePassGlslFollowsLinearFiltering)
{
    write_text(dir / "sample.glsl", "#version 330\n"
                                    "#if defined(VERTEX)\n"
                                    "in vec4 VertexCoord;\nin vec4 TexCoord;\nuniform mat4 MVPMatrix;\nout vec2 uv;\n"
                                    "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
                                    "#elif defined(FRAGMENT)\n"
                                    "uniform sampler2D Texture;\nin vec2 uv;\nout vec4 color;\n"
                                    "void main() { color = texture(Texture, uv); }\n"
                                    "#endif\n");
    make_target(4, 1);
    const GLuint src = texture(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    for (int linear = 0; linear < 2; ++linear) {
        g_linear = linear;
        std::string err;
        shader_preset *p = load(path("sample.glsl"), &err);
        ASSERT_NE(p, nullptr) << err;
        EXPECT_EQ(shader_preset_pass_count(p), 1);
        video_texture source = {src, 2, 1};
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        shader_preset_render(p, &source, 0, 0, 4, 1);
        const std::vector<uint8_t> px = read(target, 4, 1);
        // Column 1 lies a quarter texel right of the first texel's centre.
        // The default wrap is clamp to border (black beyond the edge).
        if (linear) {
            EXPECT_NEAR(px[4], 64, 1) << "blended";
            EXPECT_NEAR(px[12], 191, 1) << "blended with the border";
        } else {
            EXPECT_EQ(px[4], 0) << "nearest";
            EXPECT_EQ(px[12], 255);
        }
        shader_preset_free(p);
    }
    gl.DeleteTextures(1, &src);
}

float srgb_encode_decode(float v)
{
    // Stored in an 8-bit sRGB texture, read back as linear.
    const float c = std::min(std::max(v, 0.f), 1.f);
    const float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    const float q = std::round(e * 255.f) / 255.f;
    return q <= 0.04045f ? q / 12.92f : std::pow((q + 0.055f) / 1.055f, 2.4f);
}

// Three passes: 1 (source scale, float) source x gain + colour LUT / 2;
// 2 (absolute 4 x 2, sRGB) pass 1 + PassPrev2 (the source) / 4 + grey LUT
// / 10; 3 (viewport 8 x 4) red from Pass1 and its own input, green from
// Prev, blue from Prev2. gain comes from an included file's parameter,
// set by the preset; big is set to 3 beyond its limit 2.
TEST_F(Preset, ThreePassChainEqualsTheCpuComputation)
{
    write_text(dir / "common.inc", "#pragma parameter gain \"Gain\" 0.5 0.0 1.0 0.1\n"
                                   "#pragma parameter big \"Big\" 1.0 0.0 2.0 1.0\n"
                                   "uniform float gain;\nuniform float big;\n");
    const std::string head = "#version 330\n"
                             "#if defined(VERTEX)\n"
                             "in vec4 VertexCoord;\nuniform mat4 MVPMatrix;\n"
                             "void main() { gl_Position = MVPMatrix * VertexCoord; }\n"
                             "#elif defined(FRAGMENT)\n"
                             "  #include \"common.inc\"\n"
                             "out vec4 color;\n"
                             "ivec2 p() { return ivec2(gl_FragCoord.xy); }\n";
    write_text(dir / "p1.glsl", head + "uniform sampler2D Texture;\nuniform sampler2D lutc;\n"
                                       "void main() { color = texelFetch(Texture, p(), 0) * gain + "
                                       "texelFetch(lutc, ivec2(p().x & 1, 0), 0) * 0.5 * (big / 2.0); }\n#endif\n");
    write_text(dir / "p2.glsl", head + "uniform sampler2D Texture;\nuniform sampler2D PassPrev2Texture;\n"
                                       "uniform sampler2D lutg;\n"
                                       "void main() { color = texelFetch(Texture, p(), 0) + "
                                       "texelFetch(PassPrev2Texture, p(), 0) * 0.25 + "
                                       "vec4(texelFetch(lutg, ivec2(0), 0).r * 0.1); }\n#endif\n");
    write_text(dir / "p3.glsl", head + "uniform sampler2D Texture;\nuniform sampler2D Pass1Texture;\n"
                                       "uniform sampler2D PrevTexture;\nuniform sampler2D Prev2Texture;\n"
                                       "void main() { ivec2 q = p() / 2;\n"
                                       "  color = vec4(texelFetch(Pass1Texture, q, 0).r * 0.5 + "
                                       "texelFetch(Texture, q, 0).r * 0.5, texelFetch(PrevTexture, q, 0).g, "
                                       "texelFetch(Prev2Texture, q, 0).b, 1.0); }\n#endif\n");
    const uint8_t lutc[8] = {16, 32, 48, 255, 80, 96, 112, 255};
    const uint8_t lutg[1] = {100};
    ASSERT_TRUE(stbi_write_png(path("lutc.png").c_str(), 2, 1, 4, lutc, 8));
    ASSERT_TRUE(stbi_write_png(path("lutg.png").c_str(), 1, 1, 1, lutg, 1));
    write_text(dir / "chain.glslp", "shaders = 3\n"
                                    "shader0 = p1.glsl\nscale_type0 = source\nscale0 = 1.0\nfloat_framebuffer0 = true\n"
                                    "shader1 = p2.glsl\nscale_type1 = absolute\nscale_x1 = 4\nscale_y1 = 2\n"
                                    "srgb_framebuffer1 = true\nfloat_framebuffer1 = true\n"
                                    "shader2 = p3.glsl\nscale_type2 = viewport\n"
                                    "textures = \"lutc;lutg\"\nlutc = lutc.png\nlutg = lutg.png\nlutg_linear = false\n"
                                    "parameters = \"gain;big\"\ngain = 0.25\nbig = 3\n");
    std::string err;
    shader_preset *p = load(path("chain.glslp"), &err);
    ASSERT_NE(p, nullptr) << err;
    EXPECT_EQ(err, "");
    make_target(8, 4);

    auto frame = [](int k) {
        std::vector<uint32_t> px(8);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                px[(size_t)y * 4 + x] = 0xFF000000u | (uint32_t)(200 - 30 * x) << 16 | (uint32_t)(20 + 5 * k) << 8 |
                                        (uint32_t)(10 * x + 40 * y + k);
        return px;
    };
    auto channel = [](uint32_t px, int c) { return (float)((px >> (8 * c)) & 255) / 255.f; };
    // The presenter's frame texture: one texture, new contents each frame.
    const GLuint src = texture(4, 2, frame(0));
    for (int k = 0; k < 6; ++k) {
        const std::vector<uint32_t> f = frame(k);
        gl.BindTexture(GL_TEXTURE_2D, src);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, f.data());
        video_texture source = {src, 4, 2};
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        shader_preset_render(p, &source, 0, 0, 8, 4);
        EXPECT_EQ(source.name, src) << "the caller's record is left alone";
        if (k < 3)
            continue; // Prev2 needs three earlier frames
        const std::vector<uint8_t> got = read(target, 8, 4);
        const std::vector<uint32_t> prev = frame(k - 1), prev2 = frame(k - 3);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const int qx = x / 2, qy = y / 2;
                const uint32_t s = f[(size_t)qy * 4 + qx];
                const float p1r = channel(s, 0) * 0.25f + (float)lutc[(qx & 1) * 4] / 255.f * 0.5f * 1.0f;
                const float p2r = srgb_encode_decode(p1r + channel(s, 0) * 0.25f + 100.f / 255.f * 0.1f);
                const int want_r = (int)std::lround((p1r * 0.5f + p2r * 0.5f) * 255.f);
                const int want_g = (int)((prev[(size_t)qy * 4 + qx] >> 8) & 255);
                const int want_b = (int)((prev2[(size_t)qy * 4 + qx] >> 16) & 255);
                const uint8_t *g = &got[((size_t)y * 8 + x) * 4];
                EXPECT_NEAR(g[0], want_r, 1) << "frame " << k << " at " << x << "," << y;
                EXPECT_EQ(g[1], want_g) << "frame " << k << " at " << x << "," << y;
                EXPECT_EQ(g[2], want_b) << "frame " << k << " at " << x << "," << y;
            }
    }
    shader_preset_free(p);
    EXPECT_TRUE(gl.IsTexture(src)) << "the caller's texture survives the free";
    const std::vector<uint8_t> still = read(src, 4, 2);
    EXPECT_EQ(still[0], 10 * 0 + 5);
    EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
    gl.DeleteTextures(1, &src);
}

} // namespace
