// The variant registry: a fixed table of 32 alternative game modules, the
// title's own (builtin) first, then those of the installed packages, which
// every initialisation and commit registers again.
#include "mods/mod_runtime.h"
#include "base/text/text.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Entries below count are in use, and a selected index of -1 means that none is chosen.
variant_registry g_registry = {{}, 0, -1};

template <std::size_t N>
void copy_text(char (&field)[N], const std::string &text) {
    // A text too long for the field is cut to N - 1 characters and still ends in a NUL.
    std::snprintf(field, N, "%s", text.c_str());
}

// 64 hex digits into 32 bytes; a non-digit stops it and leaves the flag clear.
void digest_bytes(const std::string &hex, uint8_t (&out)[32], uint32_t &present) {
    present = 0;
    if (hex.size() != 64)
        return;
    for (std::size_t i = 0; i < 32; ++i) {
        // Two digits make one byte: "7e" gives 7 and 14, hence 0x7E. Bytes before a bad digit stay
        // written, so a reader must test the flag before using the digest.
        int high = text_hex_digit(hex[2 * i]), low = text_hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    present = 1;
}

// Accepts a drive letter with a colon or a leading slash of either kind, whatever the platform.
// Anything else is taken relative to the package folder.
bool is_absolute_patch(const std::string &file) {
    if (file.size() >= 2 && ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z')) &&
        file[1] == ':')
        return true;
    return !file.empty() && (file[0] == '\\' || file[0] == '/');
}

} // namespace

variant_registry &variant_registry_get() { return g_registry; }

// Gives back the existing entry of that name unchanged, or else a new zeroed slot. The name is not
// stored in a new slot, so the caller must fill it in or later lookups will miss it. A null name
// skips the lookup, and a full table gives null.
variant_record *variant_registry_add(const char *name) {
    if (name) {
        for (int i = 0; i < g_registry.count; ++i)
            if (std::strncmp(g_registry.entries[i].name, name, sizeof g_registry.entries[i].name) == 0)
                return &g_registry.entries[i];
    }
    if (g_registry.count >= kVariantRegistrySize) {
        std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kVariantRegistrySize,
                     name ? name : "");
        return nullptr;
    }
    variant_record *entry = &g_registry.entries[g_registry.count++];
    std::memset(entry, 0, sizeof *entry);
    return entry;
}

// Slides the builtin entries down in their order and moves the selection along with its entry.
// With builtin A, package P, builtin B and B selected at 2, the result is A, B with 1 selected. If
// the selected entry was a package's, the choice falls back to entry 0, or to -1 when no builtin
// is left.
void variant_registry_compact() {
    int kept = 0, selected = -1;
    for (int i = 0; i < g_registry.count; ++i) {
        if (!g_registry.entries[i].builtin)
            continue;
        if (i == g_registry.selected)
            selected = kept;
        if (kept != i)
            g_registry.entries[kept] = g_registry.entries[i];
        ++kept;
    }
    g_registry.count = kept;
    g_registry.selected = selected;
    if (g_registry.selected < 0 && g_registry.count > 0)
        g_registry.selected = 0;
}

// Copies the record, so the caller keeps its own. Null means an empty name, a clash with a builtin
// or a full table.
variant_record *variant_register_package(const variant_record &filled) {
    if (!filled.name[0])
        return nullptr;
    char name[sizeof filled.name];
    std::memcpy(name, filled.name, sizeof name);
    name[sizeof name - 1] = '\0';
    // This must come before the add, which would return the builtin entry of that name for the
    // copy below to overwrite.
    for (int i = 0; i < g_registry.count; ++i) {
        if (std::strcmp(g_registry.entries[i].name, name) == 0 && g_registry.entries[i].builtin) {
            std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
                         name);
            return nullptr;
        }
    }
    // If another package already registered this name, its entry comes back and is overwritten, so
    // the later registration wins.
    variant_record *entry = variant_registry_add(name);
    if (!entry)
        return nullptr;
    // Every field from the name through the boot entry; builtin and status
    // are the registry's own.
    std::memcpy(entry, &filled, offsetof(variant_record, builtin));
    // The name is copied at its full field width, so the display name and save namespace fields
    // must never be made smaller than it.
    if (!entry->display_name[0])
        std::memcpy(entry->display_name, entry->name, sizeof entry->name);
    if (!entry->save_namespace[0])
        std::memcpy(entry->save_namespace, entry->name, sizeof entry->name);
    if (!entry->selector_group[0])
        std::snprintf(entry->selector_group, sizeof entry->selector_group, "default");
    if (entry->boot_poke_count > 8)
        entry->boot_poke_count = 8;
    entry->builtin = 0;
    std::snprintf(entry->status, sizeof entry->status, "not yet checked");
    return entry;
}

// Dropping the old package entries first lets this run repeatedly: variants of removed packages
// disappear and the others do not pile up. A variant that is refused does not stop those after it.
void mod_register_variants(const mod_runtime &runtime) {
    variant_registry_compact();
    for (const mod_package *package : mod_list_packages(runtime)) {
        for (const mod_variant &variant : package->variants) {
            variant_record record;
            // Fields that are not set below, such as the digest flags of a variant without a
            // patch, must read as zero.
            std::memset(&record, 0, sizeof record);
            copy_text(record.name, variant.id);
            copy_text(record.display_name, variant.display_name);
            copy_text(record.module, variant.module);
            copy_text(record.save_namespace, variant.save_namespace);
            copy_text(record.selector_group, variant.selector_group);
            record.selector_order = static_cast<int32_t>(variant.selector_order);
            record.selector_wram_present = variant.selector_wram.present ? 1 : 0;
            record.selector_wram_address = variant.selector_wram.address;
            record.selector_wram_value = variant.selector_wram.value;
            copy_text(record.package_id, package->id);
            copy_text(record.feature_id, variant.feature);
            copy_text(record.source_rom, variant.source_rom);
            record.boot_entry = variant.boot_entry;
            // If the resource is not found, the record keeps the ROM's name and the digest flag
            // stays clear.
            if (!variant.source_rom.empty())
                if (const mod_resource *source = mod_package_find_resource(*package, variant.feature, variant.source_rom))
                    digest_bytes(source->sha256, record.source_rom_sha256, record.source_rom_sha256_present);
            if (!variant.patch.empty()) {
                for (const mod_patch &patch : package->patches) {
                    // Feature and id must both match. If none does, the patch path stays empty.
                    if (patch.feature != variant.feature || patch.id != variant.patch)
                        continue;
                    std::string file = patch.file;
                    if (!is_absolute_patch(file)) {
                        std::string folder = package->folder.string();
                        // Folder "a/1" and file "p.bin" give "a/1/p.bin"; a folder that already
                        // ends in a separator does not get a second one.
                        bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
                        file = folder + (separated ? "" : "/") + file;
                    }
                    copy_text(record.patch_file, file);
                    digest_bytes(patch.target_sha256, record.patch_target_sha256, record.patch_target_sha256_present);
                }
            }
            std::size_t pokes = variant.boot_pokes.size() < 8 ? variant.boot_pokes.size() : 8;
            for (std::size_t i = 0; i < pokes; ++i) {
                record.boot_pokes[i].address = variant.boot_pokes[i].address;
                record.boot_pokes[i].value = variant.boot_pokes[i].value;
            }
            record.boot_poke_count = static_cast<int32_t>(pokes);
            variant_register_package(record);
        }
    }
}
