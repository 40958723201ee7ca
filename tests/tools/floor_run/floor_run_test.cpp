// floor_run as built: what it does with ROM paths that are no ROM file, and
// with a link left under its output's temporary name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kFloorRun = std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run";

struct result {
    int code = -1;
    std::string err;
    double seconds = 0;
};

result run(const std::string &args, const std::string &dir)
{
    const auto start = std::chrono::steady_clock::now();
    result r;
    const std::string cmd = "timeout 120 '" + kFloorRun + "' " + args + " 2>'" + dir + "/err' >/dev/null";
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream f(dir + "/err");
    std::stringstream ss;
    ss << f.rdbuf();
    r.err = ss.str();
    return r;
}

class FloorRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kFloorRun.c_str(), X_OK) != 0)
            GTEST_SKIP() << "floor_run is not built";
        char tmpl[] = "/tmp/vendrel_floor_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (!dir_.empty())
            std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    std::string dir_;
};

} // namespace

// A FIFO would block, a device never end, a sparse 5 GiB file be read whole:
// each is refused at once with the reason, before anything is read.
TEST_F(FloorRun, RefusesWhatIsNoRomFile)
{
    ASSERT_EQ(mkfifo(path("fifo.sfc").c_str(), 0644), 0);
    { std::ofstream(path("huge.sfc")) << 'x'; }
    ASSERT_EQ(truncate(path("huge.sfc").c_str(), 5ll << 30), 0);
    struct row {
        const char *name, *problem;
    } rows[] = {{"fifo.sfc", "it is not a regular file"},
                {"huge.sfc", "it is 5368709120 bytes, more than the 67108864 a file may have here"},
                {"zero.sfc", "it is not a regular file"},
                {"missing.sfc", "no such file"}};
    const bool devices = mknod(path("zero.sfc").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    for (const row &r : rows) {
        if (!devices && std::string(r.name) == "zero.sfc")
            continue;
        result res = run(std::string("'").append(path(r.name)).append("' --frames 1"), dir_);
        EXPECT_EQ(res.code, 1) << r.name;
        EXPECT_EQ(res.err, "floor_run: cannot read " + path(r.name) + ": " + r.problem + "\n");
        EXPECT_LT(res.seconds, 60.0) << r.name << ": waited on it";
    }
}

// The output goes through an exclusive temporary: a link planted as
// FILE.tmp does not carry the write to a file outside the folder.
TEST_F(FloorRun, APlantedTemporaryLinkIsNotFollowed)
{
    std::string rom(0x8000, '\0');
    rom[0x7FFC] = 0x00; // reset vector $8000: STP
    rom[0x7FFD] = (char)0x80;
    rom[0] = (char)0xDB;
    { std::ofstream(path("stp.sfc"), std::ios::binary) << rom; }
    char outside[] = "/tmp/vendrel_outside_XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string victim = std::string(outside) + "/victim";
    { std::ofstream(victim) << "victim"; }
    ASSERT_EQ(symlink(victim.c_str(), path("wram.bin.tmp").c_str()), 0);
    result res = run("'" + path("stp.sfc") + "' --frames 1 --wram '" + path("wram.bin") + "'", dir_);
    EXPECT_EQ(res.code, 0) << res.err;
    struct stat st;
    ASSERT_EQ(stat(path("wram.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 128 * 1024);
    std::ifstream v(victim);
    std::string kept;
    v >> kept;
    EXPECT_EQ(kept, "victim");
    std::system(("rm -rf '" + std::string(outside) + "'").c_str());
}
