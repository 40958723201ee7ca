// Plan resolution as the launcher runs it after every switch: 200 enabled
// features in 50 packages, with requirement chains, file resources, ROM
// resources answered from the identity cache, and trusted plugins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/hash/hash.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;

namespace {

void plugin_activate() {}

// Two lower-case digits per byte, high half first: 0x5A becomes "5a".
std::string hex(const uint8_t *bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Builds the whole runtime in memory; only the two resource files are on disk. They must outlive
// every resolve, since the feature states hold their paths, so the destructor removes them.
struct plan_fixture {
    fs::path folder;
    mod_runtime runtime;

    plan_fixture() {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes.
        folder = fs::temp_directory_path() / ("vendrel-plan-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const std::string rom_data(262144, '\x5A');
        std::ofstream(folder / "stock.sfc", std::ios::binary) << rom_data;
        std::ofstream(folder / "owner.bin", std::ios::binary) << "owner file";
        uint8_t digest[SHA256_DIGEST_SIZE];
        // Hashing the same string that was written to stock.sfc makes the digest match the file
        // that the f2 features point to.
        sha256_buffer(rom_data.data(), rom_data.size(), digest);
        runtime.target_id = "bench-game";
        runtime.expected_sha256 = hex(digest, sizeof digest);

        for (int p = 0; p < 50; ++p) {
            char id[32];
            std::snprintf(id, sizeof id, "pkg.%02d", p);
            mod_package package;
            package.id = id;
            package.version = "1.0";
            package.name = std::string("Package ") + id;
            package.targets.push_back({runtime.target_id, runtime.expected_sha256});
            for (int f = 0; f < 4; ++f) {
                mod_feature feature;
                feature.id = "f" + std::to_string(f);
                feature.name = "Feature " + std::to_string(f);
                // Chains: each feature needs the one before it, the first
                // one the last feature of the previous package.
                if (f > 0)
                    feature.requires_refs.push_back(package.id + "/f" + std::to_string(f - 1));
                else if (p > 0) {
                    // With the links inside a package this makes one chain through all 200
                    // features: pkg.01/f0 needs pkg.00/f3, which needs pkg.00/f2, and so on down
                    // to pkg.00/f0, which needs nothing.
                    char previous[32];
                    std::snprintf(previous, sizeof previous, "pkg.%02d/f3", p - 1);
                    feature.requires_refs.push_back(previous);
                }
                if (f == 1) {
                    // One plugin per package, under an id that carries the package's own, so the
                    // 50 registrations stay distinct.
                    feature.plugins.push_back(package.id + ".plugin");
                    trusted_plugin_register(package.id + ".plugin", plugin_activate);
                }
                mod_resource file;
                file.feature = feature.id;
                file.id = "file";
                file.label = "File";
                if (f == 2) {
                    // Only f2 names an expected hash, which makes its file the ROM resource; the
                    // other three features take any owner file.
                    file.normalized_sha256 = runtime.expected_sha256;
                    runtime.package_states[package.id].features[feature.id].resource_paths["file"] =
                        (folder / "stock.sfc").string();
                } else {
                    runtime.package_states[package.id].features[feature.id].resource_paths["file"] =
                        (folder / "owner.bin").string();
                }
                package.resources.push_back(file);
                // This is the same entry that received its resource path above, now switched on.
                mod_feature_state &state = runtime.package_states[package.id].features[feature.id];
                state.enabled = true;
                state.explicit_choice = true;
                package.features.push_back(feature);
            }
            // Stored only once its features and resources are complete. The key repeats
            // package.version, so change both together.
            runtime.installed[package.id]["1.0"] = package;
        }
    }
    ~plan_fixture() {
        // The error_code overload reports a failed removal without throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

void BM_ResolvePlan200Features(benchmark::State &state) {
    plan_fixture fixture;
    mod_plan plan = mod_resolve_plan(fixture.runtime); // fills the ROM cache
    // Stops the benchmark from timing a plan that failed early; 50 bindings is one for each
    // package's plugin.
    if (!plan.ok || plan.bindings.size() != 50) {
        state.SkipWithError("the benchmark plan does not resolve cleanly");
        return;
    }
    for (auto _ : state) {
        // Assigning over the previous plan puts its release inside the timed work too.
        plan = mod_resolve_plan(fixture.runtime);
        benchmark::DoNotOptimize(plan.ok);
    }
    state.counters["features"] = 200;
}
BENCHMARK(BM_ResolvePlan200Features)->Unit(benchmark::kMicrosecond);

} // namespace
