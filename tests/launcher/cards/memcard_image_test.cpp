// The blank card image against an independent construction, and the card
// file creation: exclusive, private, complete or not there at all.
#include "launcher/cards/memcard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and removes it with its contents on destruction. A copy would
// remove the same folder, so an instance stays where it was made.
struct temp_dir {
    fs::path path;
    temp_dir()
    {
        char tmpl[] = "/tmp/vendrel-memcard-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir()
    {
        // Passing an error code keeps remove_all from throwing out of the destructor, which would
        // end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Opened in binary mode so the bytes arrive unchanged. A file that cannot be opened reads as an
// empty string.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The card layout written out by a separate construction in Python, from the
// format's table rather than from this code.
const char *const kPythonBlank = R"PY(
import sys
img = bytearray(b'\xff' * 131072)
def frame(n, content):
    f = bytearray(128)
    f[:len(content)] = content
    x = 0
    for b in f[:127]:
        x ^= b
    f[127] = x
    img[n * 128:(n + 1) * 128] = f
frame(0, b'MC')
for n in range(1, 16):
    frame(n, bytes([0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF]))
for n in range(16, 36):
    frame(n, bytes([0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF]))
for n in range(36, 63):
    img[n * 128:(n + 1) * 128] = bytes(128)
img[63 * 128:64 * 128] = img[0:128]
open(sys.argv[1], 'wb').write(img)
)PY";

} // namespace

TEST(MemcardImage, BlankImageEqualsAnIndependentConstruction)
{
    // Without python3 the whole test is skipped, including the file creation checks at its end.
    if (std::system("python3 -c 'pass' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not available";
    temp_dir dir;
    fs::path script = dir.path / "blank.py";
    fs::path expected = dir.path / "expected.mcd";
    // The temporary stream closes at the end of the statement, so the script is complete before
    // python3 reads it.
    std::ofstream(script) << kPythonBlank;
    std::string command = "python3 '" + script.string() + "' '" + expected.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::vector<uint8_t> image(MEMCARD_IMAGE_SIZE, 0x5A); // junk that must be overwritten
    memcard_format_blank(image.data());
    std::string want = read_file(expected);
    // Checked first because a missing or cut reference file would otherwise show up as a puzzling
    // difference in content.
    ASSERT_EQ(want.size(), (size_t)MEMCARD_IMAGE_SIZE);
    EXPECT_EQ(std::string(image.begin(), image.end()), want);

    // The last byte of a frame is the XOR of the 127 before it. Only 'M' and 'C' are nonzero here:
    // 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(image[127], 0x0E);
    // Frame 63, at bytes 8064 to 8191, repeats frame 0.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 128, image.begin() + 63 * 128));
    for (size_t i = MEMCARD_BLOCK_SIZE; i < MEMCARD_IMAGE_SIZE; ++i)
        ASSERT_EQ(image[i], 0xFF) << i;

    fs::path card = dir.path / "new.mcd";
    ASSERT_EQ(memcard_create_file(card.c_str()), 0);
    EXPECT_EQ(read_file(card), want);
    struct stat st{};
    ASSERT_EQ(stat(card.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MemcardImage, CreationRefusesWhatItMustNotTouch)
{
    temp_dir dir;
    fs::path existing = dir.path / "mine.mcd";
    std::ofstream(existing, std::ios::binary) << "my own save data";
    fs::path target = dir.path / "target.mcd";
    std::ofstream(target, std::ios::binary) << "linked";
    fs::path link = dir.path / "link.mcd";
    fs::create_symlink(target, link);
    fs::path dangling = dir.path / "dangling.mcd";
    fs::create_symlink(dir.path / "nowhere.mcd", dangling);

    EXPECT_EQ(memcard_create_file(nullptr), -1);
    EXPECT_EQ(memcard_create_file(""), -1);
    EXPECT_EQ(memcard_create_file(existing.c_str()), -1);
    EXPECT_EQ(read_file(existing), "my own save data");
    // A link is refused even though its target exists, and the target keeps its content.
    EXPECT_EQ(memcard_create_file(link.c_str()), -1);
    EXPECT_EQ(read_file(target), "linked");
    // A creation that followed the link would make nowhere.mcd, so the next check looks for that
    // file as well as the return value.
    EXPECT_EQ(memcard_create_file(dangling.c_str()), -1);
    EXPECT_FALSE(fs::exists(dir.path / "nowhere.mcd"));
    EXPECT_EQ(memcard_create_file((dir.path / "no" / "such" / "folder.mcd").c_str()), -1);
}

TEST(MemcardImage, WriteCutShortLeavesNoFile)
{
    temp_dir dir;
    fs::path card = dir.path / "cut.mcd";
    // The size limit cannot be raised again by an ordinary process, so it is set in a child and
    // the parent can still create the full file afterwards.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The file size limit stops the write partway; the signal it raises
        // is ignored so that the write reports the failure.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{};
        // Well below the 131072 bytes of an image, so the write has to fail partway.
        limit.rlim_cur = limit.rlim_max = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        int rc = memcard_create_file(card.c_str());
        // _exit runs no destructors, so the child does not delete the folder the parent still
        // checks. Code 0 means the creation failed as expected, 1 that it did not, and 3 that the
        // limit could not be set.
        _exit(rc == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code below has a meaning only if the child ended by exiting and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(card));
    // The name is free again.
    EXPECT_EQ(memcard_create_file(card.c_str()), 0);
    EXPECT_EQ(fs::file_size(card), (uintmax_t)MEMCARD_IMAGE_SIZE);
}
