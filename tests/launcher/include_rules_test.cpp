// The launcher core stays apart from the machine and the host: it never
// includes the machine's folders, reaches the mod runtime only through the
// provider table, and only the bridge includes host headers and the mod
// runtime's C interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(LauncherIncludeRules, SourcesKeepTheirNeighbours)
{
    fs::path root = fs::path(VENDREL_SOURCE_DIR) / "launcher";
    ASSERT_TRUE(fs::is_directory(root));
    int files = 0;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".c")
            continue;
        ++files;
        bool in_bridge = entry.path().parent_path().filename() == "bridge";
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find("#include \"");
            if (at == std::string::npos)
                continue;
            std::string name = line.substr(at + 10, line.find('"', at + 10) - at - 10);
            SCOPED_TRACE(entry.path().string() + ": " + name);
            for (const char *banned : {"core/", "ppu/", "video/", "apu/"})
                EXPECT_NE(name.rfind(banned, 0), 0u);
            if (name.rfind("mods/", 0) == 0) {
                EXPECT_TRUE(name == "mods/mod_provider.h" || (in_bridge && name == "mods/mod_runtime_c.h"));
            }
            if (name.rfind("host/", 0) == 0) {
                EXPECT_TRUE(in_bridge);
            }
        }
    }
    EXPECT_GT(files, 0);
}
