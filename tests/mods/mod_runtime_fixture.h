// A mod runtime on a private mods root with a generated stock ROM, and
// fixture packages packed with Info-ZIP and installed through the
// provider's install slot, as the launcher installs them.
#ifndef VENDREL_TESTS_MODS_MOD_RUNTIME_FIXTURE_H
#define VENDREL_TESTS_MODS_MOD_RUNTIME_FIXTURE_H

#include "core/runtime/links.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_c.h"
#include "tests/mods/mod_test_support.h"

#include <cstdlib>

namespace mods_test {

// Both manifest() and initialize() use this id, so fixture packages name the same game as the
// runtime they are installed into.
constexpr const char *kTarget = "probe-game";

// A ROM image whose bytes depend on `seed`.
inline std::string rom_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The arithmetic is unsigned and wraps, so the same size and seed give the same bytes and
    // digest. For i = 0 and seed 1 the byte is 40503 >> 11 = 19.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u + seed * 40503u) >> 11);
    return bytes;
}

inline std::string file_sha256(const fs::path &path) {
    std::string hex, error;
    EXPECT_TRUE(mod_rom_file_sha256(path.string(), hex, &error)) << error;
    return hex;
}

// Package manifest text: the header and a target for the stock ROM (or the
// given digest), followed by `body`.
inline std::string manifest(const std::string &id, const std::string &version, const std::string &name,
                            const std::string &stock_sha256, const std::string &body) {
    // `author` stands before [[target]] because package keys are refused inside a section. `body`
    // should open with its own header, or its first keys would fall into the target.
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
           "\"\nauthor = \"Tester\"\n\n[[target]]\ngame_id = \"" + kTarget + "\"\nrom_sha256 = \"" + stock_sha256 +
           "\"\n\n" + body;
}

// `extra` holds further keys of this feature. A newline follows it, so its last line needs none.
inline std::string feature_block(const std::string &id, const std::string &name, const std::string &extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + name + "\"\n" + extra + "\n";
}

// SetUp builds a ROM, takes its digest and initialises the runtime for it. Tests then go through
// `provider`, and install_manifest() writes the same digest into packages so that they match that
// ROM.
class ModRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Environment variables and coverage settings belong to the process, so values from the
        // shell or an earlier test are reset before the runtime starts.
        unsetenv("VENDREL_TIER2_CAPTURE");
        unsetenv("VENDREL_TIER2");
        unsetenv("VENDREL_TIER2_JOURNAL");
        unsetenv("VENDREL_MSU1");
        coverage_configure(0, -1, -1);
        coverage_set_mod_enabled(0);
        snes_mod_runtime_clear_hooks_c();
        root = tmp.path() / "mods";
        rom = tmp.path() / "stock.sfc";
        // The ROM must exist before it can be hashed, and initialize() needs the digest.
        write_file(rom, rom_bytes(65536, 1));
        stock = file_sha256(rom);
        ASSERT_TRUE(initialize());
        provider = snes_mod_runtime_launcher_provider_c();
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override {
        snes_mod_runtime_clear_hooks_c();
        unsetenv("VENDREL_MSU1");
    }

    // Needs `root` and `stock` to be set. The path string is a temporary that lives until the call
    // returns.
    bool initialize() {
        return snes_mod_runtime_initialize_c(root.string().c_str(), kTarget, stock.c_str()) == 1;
    }

    // Packs `files` (name -> bytes, manifest.toml among them) and installs
    // the archive through the provider.
    bool install(const std::string &name, const std::map<std::string, std::string> &files) {
        const fs::path source = tmp.path() / "src" / name;
        // Files left from an earlier package of the same name would otherwise be packed again.
        fs::remove_all(source);
        for (const auto &[file, bytes] : files)
            write_file(source / file, bytes);
        const fs::path archive = tmp.path() / "archives" / (name + ".snesmod");
        // A failed zip is reported separately, so that a test expecting a refusal does not pass
        // because nothing was packed.
        if (!zip_package(source, archive)) {
            ADD_FAILURE() << "zip failed for " << name;
            return false;
        }
        return provider->provider_install(nullptr, archive.string().c_str()) == 1;
    }

    bool install_manifest(const std::string &id, const std::string &version, const std::string &name,
                          const std::string &body) {
        return install(id + "-" + version, {{"manifest.toml", manifest(id, version, name, stock, body)}});
    }

    // Copies the text, so later runtime calls cannot change what a test holds.
    std::string last_error() const { return snes_mod_runtime_last_error_c(); }

    int feature_enable(const std::string &package, const std::string &feature, int on) {
        return provider->provider_feature_enable(nullptr, package.c_str(), feature.c_str(), on);
    }

    std::vector<mod_diagnostic_info> diagnostics(const std::string &package, const std::string &feature) {
        std::vector<mod_diagnostic_info> out;
        int n = provider->provider_diagnostic_count(nullptr, package.c_str(), feature.c_str());
        for (int i = 0; i < n; ++i) {
            mod_diagnostic_info info;
            EXPECT_EQ(provider->provider_diagnostic_get(nullptr, package.c_str(), feature.c_str(), i, &info), 1);
            out.push_back(info);
        }
        return out;
    }

    // The folder and everything under it are removed when the fixture object is destroyed, after
    // TearDown.
    temp_folder tmp;
    fs::path root, rom;
    std::string stock;
    // Obtained from the runtime in SetUp and not freed here.
    const mod_provider *provider = nullptr;
};

} // namespace mods_test

#endif
