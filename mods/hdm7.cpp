// The built-in HD Mode 7 package: eleven slots over a previous provider
// table that answer for "snes-hd-mode7" and its feature "gpu-mode7" from the
// host's settings, and pass every other call on. The wrapper keeps no state
// of its own beyond the previous table and where the settings live.
#include "mods/mod_provider.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kPackageId = "snes-hd-mode7";
constexpr const char *kFeatureId = "gpu-mode7";
constexpr const char *kName = "High-resolution Mode 7";
constexpr const char *kAuthor = "vendrel contributors";
constexpr const char *kDescription =
    "Render rotating and perspective backgrounds with finer detail and optional edge smoothing. Window size and "
    "display filtering are separate. Sprites and text keep their original detail. Unsupported scenes or devices "
    "keep native rendering.";

// Held by value. A zeroed table has null slots, which is why each forwarding call tests its slot
// first.
mod_provider g_previous;
// Holds pointers into the host's settings, so reads here see the host's current values and writes
// land there directly. Each pointer may be null.
hdm7_settings_binding g_settings;

// N is deduced from the array, so the text is cut to N - 1 characters and always terminated.
// Passing a plain pointer does not compile, which keeps a wrong size out.
template <std::size_t N>
void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

bool is_package(const char *package_id) { return package_id && !std::strcmp(package_id, kPackageId); }

// A null feature id counts as the package's one feature.
bool is_feature(const char *package_id, const char *feature_id) {
    return is_package(package_id) && (!feature_id || !std::strcmp(feature_id, kFeatureId));
}

bool enabled() { return g_settings.enabled && *g_settings.enabled; }
// The fallbacks 8 and 1 match the default_value texts in hdm7_package_option_describe; change them
// together.
uint32_t scale() { return g_settings.scale ? *g_settings.scale : 8; }
uint32_t supersample() { return g_settings.supersample ? *g_settings.supersample : 1; }

void mark_dirty() {
    if (g_settings.dirty)
        *g_settings.dirty = 1;
}

// Any nonzero value is stored as 1. Success is reported even when the binding has no enabled
// pointer.
int switch_to(int enable) {
    if (g_settings.enabled)
        *g_settings.enabled = enable ? 1 : 0;
    mark_dirty();
    return 1;
}

// Decimal digits only; refused as soon as the running value passes 64, so
// no length of leading zeros or digits can overflow.
bool read_setting(const char *value, uint32_t &out) {
    // Null and empty text are refused, so a missing value is not taken for 0.
    if (!value || !*value)
        return false;
    uint32_t v = 0;
    for (const char *c = value; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        // The test below keeps v at 64 or less between digits, so this line yields at most 64 * 10
        // + 9 = 649. "064" runs through 0, 6 and 64 and is accepted; "65" reaches 65 and is
        // refused.
        v = v * 10 + static_cast<uint32_t>(*c - '0');
        if (v > 64)
            return false;
    }
    out = v;
    return true;
}

// A refused id or value returns before anything is stored or marked dirty, so a failed call leaves
// the settings as they were.
int set_option(const char *option_id, const char *value) {
    if (!option_id)
        return 0;
    uint32_t v = 0;
    if (!std::strcmp(option_id, "scale")) {
        // The upper limit of 64 comes from read_setting; zero is the one value it lets through
        // that scale must refuse. The accepted range 1 to 64 has to agree with min and max in
        // hdm7_package_option_describe.
        if (!read_setting(value, v) || v == 0)
            return 0;
        if (g_settings.scale)
            *g_settings.scale = v;
    } else if (!std::strcmp(option_id, "supersample")) {
        if (!read_setting(value, v) || v < 1 || v > 4)
            return 0;
        if (g_settings.supersample)
            *g_settings.supersample = v;
    } else {
        return 0;
    }
    mark_dirty();
    return 1;
}

int hdm7_package_count(void *ctx) {
    return (g_previous.provider_package_count ? g_previous.provider_package_count(ctx) : 0) + 1;
}

// The built-in package takes the index right after the previous provider's last one. With three
// previous packages, 0 to 2 are forwarded and 3 is answered here; an index out of range, such as
// 4, is forwarded too. The count is asked anew on each call, so the position follows a previous
// list that grows or shrinks.
int hdm7_package_get(void *ctx, int index, mod_package_info *out) {
    const int previous = g_previous.provider_package_count ? g_previous.provider_package_count(ctx) : 0;
    if (index != previous)
        return g_previous.provider_package_get ? g_previous.provider_package_get(ctx, index, out) : 0;
    if (!out)
        return 0;
    // Clears the fields that are not filled below, so the caller never reads leftovers from an
    // earlier use of the record.
    std::memset(out, 0, sizeof *out);
    put(out->id, kPackageId);
    put(out->version, "1");
    put(out->name, kName);
    put(out->author, kAuthor);
    put(out->description, kDescription);
    out->enabled = enabled() ? 1 : 0;
    out->option_count = 2;
    return 1;
}

int hdm7_package_option_get(void *ctx, const char *package_id, int index, mod_option_info *out) {
    if (is_package(package_id))
        return hdm7_package_option_describe(scale(), supersample(), index, out);
    return g_previous.provider_option_get ? g_previous.provider_option_get(ctx, package_id, index, out) : 0;
}

int hdm7_package_enable(void *ctx, const char *package_id, int enable) {
    if (is_package(package_id))
        return switch_to(enable);
    return g_previous.provider_enable ? g_previous.provider_enable(ctx, package_id, enable) : 0;
}

int hdm7_package_set_option(void *ctx, const char *package_id, const char *option_id, const char *value) {
    if (is_package(package_id))
        return set_option(option_id, value);
    return g_previous.provider_set_option ? g_previous.provider_set_option(ctx, package_id, option_id, value) : 0;
}

// The settings of this package were already written through the binding when they were set, so
// there is nothing to commit here. Without a previous commit slot the result is therefore 1,
// unlike the other forwarders, which fall back to 0.
int hdm7_package_commit(void *ctx, const char *rom_path) {
    return g_previous.provider_commit ? g_previous.provider_commit(ctx, rom_path) : 1;
}

int hdm7_package_feature_count(void *ctx) {
    return (g_previous.provider_feature_count ? g_previous.provider_feature_count(ctx) : 0) + 1;
}

// Uses the same index rule as hdm7_package_get, but counts features instead of packages, so the
// two positions can differ.
int hdm7_package_feature_get(void *ctx, int index, mod_feature_info *out) {
    const int previous = g_previous.provider_feature_count ? g_previous.provider_feature_count(ctx) : 0;
    if (index != previous)
        return g_previous.provider_feature_get ? g_previous.provider_feature_get(ctx, index, out) : 0;
    if (!out)
        return 0;
    std::memset(out, 0, sizeof *out);
    put(out->feature_id, kFeatureId);
    put(out->package_id, kPackageId);
    put(out->package_version, "1");
    put(out->package_name, kName);
    put(out->name, kName);
    put(out->package_author, kAuthor);
    put(out->description, kDescription);
    put(out->group, "Presentation");
    put(out->status, enabled() ? "Enabled" : "Native resolution");
    out->enabled = enabled() ? 1 : 0;
    out->option_count = 2;
    return 1;
}

int hdm7_package_feature_option_get(void *ctx, const char *package_id, const char *feature_id, int index,
                                    mod_option_info *out) {
    if (is_feature(package_id, feature_id))
        return hdm7_package_option_describe(scale(), supersample(), index, out);
    return g_previous.provider_feature_option_get
               ? g_previous.provider_feature_option_get(ctx, package_id, feature_id, index, out)
               : 0;
}

// Package and feature switches end in the same switch_to, so the package and its one feature
// cannot disagree about being enabled.
int hdm7_package_feature_enable(void *ctx, const char *package_id, const char *feature_id, int enable) {
    if (is_feature(package_id, feature_id))
        return switch_to(enable);
    return g_previous.provider_feature_enable
               ? g_previous.provider_feature_enable(ctx, package_id, feature_id, enable)
               : 0;
}

int hdm7_package_feature_set_option(void *ctx, const char *package_id, const char *feature_id,
                                    const char *option_id, const char *value) {
    if (is_feature(package_id, feature_id))
        return set_option(option_id, value);
    return g_previous.provider_feature_set_option
               ? g_previous.provider_feature_set_option(ctx, package_id, feature_id, option_id, value)
               : 0;
}

} // namespace

// Takes the current values as arguments and does not touch g_settings, so it can describe the
// options without an installed provider. Index 0 is scale and 1 is supersample; another index or a
// null out gives 0 and writes nothing.
extern "C" int hdm7_package_option_describe(uint32_t scale, uint32_t supersample, int index,
                                            mod_option_info *out) {
    if (!out || (index != 0 && index != 1))
        return 0;
    std::memset(out, 0, sizeof *out);
    out->type = MOD_OPTION_INFO_INTEGER;
    out->step = 1;
    out->min = 1;
    if (index == 0) {
        put(out->id, "scale");
        put(out->label, "HD detail");
        put(out->description,
            "Samples the Mode 7 background at finer positions. This adds track detail; window size and display "
            "filtering are separate. Sprites and text keep their original detail. Device limits can reduce the "
            "effective setting.");
        // Values travel as decimal text, the form read_setting takes back.
        std::snprintf(out->value, sizeof out->value, "%u", (unsigned)scale);
        put(out->default_value, "8");
        out->max = 64;
    } else {
        put(out->id, "supersample");
        put(out->label, "Edge smoothing");
        put(out->description,
            "1 is off. 2, 3 or 4 samples per axis average 4, 9 or 16 track samples per HD pixel. Higher values "
            "reduce jagged edges at greater rendering cost.");
        std::snprintf(out->value, sizeof out->value, "%u", (unsigned)supersample);
        put(out->default_value, "1");
        out->max = 4;
    }
    return 1;
}

// Both structs are copied, so they may go away after the call, but the settings the binding points
// to must outlive the use of the table. There is one pair of globals: a second install also
// redirects tables filled earlier. previous must not itself hold these hdm7 slots, or a forwarded
// call would come back to the same function without end.
extern "C" void hdm7_provider_install(const mod_provider *previous, const hdm7_settings_binding *settings,
                                      mod_provider *out) {
    // Read before out is written, so previous and out may be the same table.
    if (previous)
        g_previous = *previous;
    else
        std::memset(&g_previous, 0, sizeof g_previous);
    if (settings)
        g_settings = *settings;
    else
        std::memset(&g_settings, 0, sizeof g_settings);
    // A null out still leaves the two globals replaced.
    if (!out)
        return;
    *out = g_previous;
    // out starts as a copy of the previous table, so a member not assigned below keeps its
    // previous value.
    out->provider_package_count = hdm7_package_count;
    out->provider_package_get = hdm7_package_get;
    out->provider_option_get = hdm7_package_option_get;
    out->provider_enable = hdm7_package_enable;
    out->provider_set_option = hdm7_package_set_option;
    out->provider_commit = hdm7_package_commit;
    out->provider_feature_count = hdm7_package_feature_count;
    out->provider_feature_get = hdm7_package_feature_get;
    out->provider_feature_option_get = hdm7_package_feature_option_get;
    out->provider_feature_enable = hdm7_package_feature_enable;
    out->provider_feature_set_option = hdm7_package_feature_set_option;
}
