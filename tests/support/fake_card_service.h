// A card service of the tests' own over real card files: it reads and writes
// the raw 128 KiB card images (directory frames, block chains, titles and
// 4-bit icons), keeps one draft per slot with a revision and a dirty flag, and
// logs every request it gets, one line each, to the file named by
// FAKE_CARD_LOG when that is set. card_fixture_write builds card files.
#pragma once

#include "launcher/cards/memcard.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fake_cards {

using image = std::vector<uint8_t>;

// Stores the XOR of the first 127 bytes in the last one. It must run after the final change to a
// frame, or parse() reports the structure as damaged.
inline void check_byte(uint8_t *frame)
{
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i)
        x ^= frame[i];
    frame[127] = x;
}

// One save for a fixture card: one block, a title, 1..3 icon frames whose
// pixels all take palette colour 1 + frame (so frames differ).
struct fixture_save {
    // Cut to 20 characters when written into the directory frame.
    std::string file_name;
    std::string title;
    // Outside 1..3 the marker byte in the block leaves the range build_view accepts, and the save
    // would show no icon.
    int icon_frames = 1;
};

// Red takes the lowest five bits and each channel loses its low three: (200, 40, 40) becomes 25,
// 5, 5 and so 0x14B9.
inline uint16_t bgr555(int r, int g, int b) { return (uint16_t)((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10)); }

// Writes the save into the first free block of the image.
inline bool put_save(image &img, const uint8_t *directory, const uint8_t *block)
{
    // Block 0 holds the directory, so saves use blocks 1 to 15: frame b, 128 bytes long, describes
    // the 8192 bytes at b * 8192.
    for (int b = 1; b <= 15; ++b) {
        uint8_t *dir = &img[(size_t)b * 128];
        if (dir[0] != 0xA0)
            continue;
        std::memcpy(dir, directory, 128);
        // State and link are set again after the copy, because the given frame may come from
        // another card where its link meant other blocks. 0xFFFF ends the chain, so the save
        // placed here is one block long.
        dir[0] = 0x51;
        dir[8] = dir[9] = 0xFF;
        check_byte(dir);
        std::memcpy(&img[(size_t)b * 8192], block, 8192);
        return true;
    }
    // With no free frame the image is left untouched.
    return false;
}

inline void fixture_block(const fixture_save &s, uint8_t *directory, uint8_t *block)
{
    std::memset(directory, 0, 128);
    directory[0] = 0x51;
    uint32_t size = 8192;
    std::memcpy(directory + 4, &size, 4);
    // The limit of 21 includes the terminating zero, so the name fills at most bytes 10 to 29.
    std::snprintf((char *)directory + 10, 21, "%s", s.file_name.c_str());
    std::memset(block, 0, 8192);
    block[0] = 'S';
    block[1] = 'C';
    block[2] = (uint8_t)(0x10 + s.icon_frames);
    block[3] = 1;
    std::snprintf((char *)block + 4, 64, "%s", s.title.c_str());
    // Colour 0 stays zero, the value build_view turns into a transparent pixel.
    uint16_t palette[16] = {0, bgr555(200, 40, 40), bgr555(40, 200, 40), bgr555(40, 40, 200)};
    std::memcpy(block + 0x60, palette, sizeof palette);
    for (int f = 0; f < s.icon_frames; ++f) {
        uint8_t v = (uint8_t)(1 + f);
        // One byte holds two pixels, so 128 bytes fill a frame of 256. Frame 0 is filled with
        // 0x11, which makes both pixels of each byte colour 1.
        std::memset(block + 0x80 + f * 0x80, v | (v << 4), 0x80);
    }
}

inline bool card_fixture_write(const std::string &path, const std::vector<fixture_save> &saves)
{
    image img(MEMCARD_IMAGE_SIZE);
    memcard_format_blank(img.data());
    for (const fixture_save &s : saves) {
        uint8_t dir[128], block[8192];
        fixture_block(s, dir, block);
        // A sixteenth save finds no free block; the function then fails before the file is created
        // or truncated.
        if (!put_save(img, dir, block))
            return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)img.data(), (std::streamsize)img.size());
    return (bool)out;
}

struct save_record {
    std::string file_name, title, region, game_id, raw_title;
    // In chain order. The first one holds the title and the icon, and its directory frame holds
    // the name.
    std::vector<int> blocks; // 1..15
};

// A card's working copy in memory. Requests edit img, and the file changes only on a save. The
// view points into infos, and infos into the strings of records, so a change to path, message or
// records needs build_view() before the view is read again.
struct slot_draft {
    std::string path;
    image img;
    bool loaded = false, valid = false, structure_ok = false, writable = false, dirty = false;
    // Goes up whenever changed() runs, so a request made from an older view can be told apart.
    // Saving does not raise it.
    uint64_t revision = 0;
    std::string message;
    std::vector<save_record> records;
    std::vector<card_save_info> infos;
    card_view view{};
};

struct service_state {
    slot_draft slots[2];
    std::string backup[2];
    // Null when nothing is logged; otherwise owned here and closed by destroy().
    FILE *log = nullptr;
};

inline bool read_image(const std::string &path, image &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    // The old contents of out are replaced before the size is checked, so out is meaningful only
    // when the result is true.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() != MEMCARD_IMAGE_SIZE) {
        error = "Not a memory card image: " + path;
        return false;
    }
    return true;
}

// Directory walk: saves, used blocks, structure.
inline void parse(slot_draft &d)
{
    d.records.clear();
    // The size comes first, so an empty image is never indexed.
    d.valid = d.img.size() == MEMCARD_IMAGE_SIZE && d.img[0] == 'M' && d.img[1] == 'C';
    d.structure_ok = d.valid;
    if (!d.valid)
        return;
    // Shared by all chains of the card: a block reached twice means that chains cross or loop.
    std::array<bool, 16> seen{};
    for (int b = 1; b <= 15; ++b) {
        const uint8_t *dir = &d.img[(size_t)b * 128];
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i)
            x ^= dir[i];
        // A wrong check byte marks the structure as damaged, but the walk goes on and the save is
        // still listed.
        if (x != dir[127])
            d.structure_ok = false;
        // Only a save's first block starts a record; its further blocks are reached through the
        // links.
        if (dir[0] != 0x51)
            continue;
        save_record r;
        int at = b;
        // The guard bounds the walk, and a link that leads outside blocks 1 to 15 ends it.
        for (int guard = 0; guard < 16 && at >= 1 && at <= 15; ++guard) {
            if (seen[(size_t)at]) {
                d.structure_ok = false;
                break;
            }
            seen[(size_t)at] = true;
            r.blocks.push_back(at);
            const uint8_t *link = &d.img[(size_t)at * 128];
            uint16_t next = (uint16_t)(link[8] | (link[9] << 8));
            if (next == 0xFFFF)
                break;
            // Links count blocks from zero and this code from one: a link of 4 leads to block 5.
            at = next + 1;
        }
        // One byte longer than the field and zeroed, so a name using all 20 bytes is still
        // terminated.
        char name[21] = {};
        std::memcpy(name, dir + 10, 20);
        r.file_name = name;
        const uint8_t *block = &d.img[(size_t)b * 8192];
        char title[65] = {};
        std::memcpy(title, block + 4, 64);
        r.title = title;
        r.raw_title = title;
        // "AB0123456789XY" gives the region "AB" and the game id "0123456789". A name shorter than
        // 12 characters is its own game id.
        r.region = r.file_name.size() >= 2 ? r.file_name.substr(0, 2) : "";
        r.game_id = r.file_name.size() >= 12 ? r.file_name.substr(2, 10) : r.file_name;
        d.records.push_back(r);
    }
}

inline void build_view(slot_draft &d)
{
    // Sized once before any pointer is taken, so the entries do not move while they are filled.
    d.infos.assign(d.records.size(), card_save_info{});
    uint16_t used = 0;
    for (size_t i = 0; i < d.records.size(); ++i) {
        const save_record &r = d.records[i];
        card_save_info &info = d.infos[i];
        // These pointers borrow from records and hold only until the next parse() of this slot.
        info.file_name = r.file_name.c_str();
        info.title = r.title.c_str();
        info.region = r.region.c_str();
        info.game_id = r.game_id.c_str();
        info.raw_title = r.raw_title.c_str();
        info.size = 8192u * r.blocks.size();
        info.block_count = (uint32_t)r.blocks.size();
        const uint8_t *block = &d.img[(size_t)r.blocks[0] * 8192];
        // 0x11 to 0x13 mean one to three frames; any other value means no icon, so a damaged block
        // cannot make the loop below run past the third frame.
        int frames = block[2] >= 0x11 && block[2] <= 0x13 ? block[2] - 0x10 : 0;
        info.icon_frame_count = (uint32_t)frames;
        uint16_t palette[16];
        // Copied rather than cast, as a byte pointer need not be aligned for 16-bit reads.
        std::memcpy(palette, block + 0x60, sizeof palette);
        for (int f = 0; f < frames; ++f)
            for (int p = 0; p < 256; ++p) {
                uint8_t byte = block[0x80 + f * 0x80 + p / 2];
                // The low half of a byte is the left pixel, the high half the right one.
                uint16_t c = palette[(p & 1) ? byte >> 4 : byte & 15];
                uint32_t r8 = (c & 31) << 3, g8 = ((c >> 5) & 31) << 3, b8 = ((c >> 10) & 31) << 3;
                // Alpha is the top byte and red the lowest. The palette value 0x14B9 becomes
                // 0xFF2828C8, while a zero value gives a fully transparent pixel.
                info.icon_frames[f][p] = c == 0 ? 0 : (0xFFu << 24) | (b8 << 16) | (g8 << 8) | r8;
            }
        for (int b : r.blocks)
            used |= (uint16_t)(1u << (b - 1));
    }
    card_view &v = d.view;
    v = card_view{};
    v.path = d.path.c_str();
    v.message = d.message.c_str();
    v.loaded = d.loaded;
    v.valid = d.valid;
    v.structure_ok = d.structure_ok;
    v.writable = d.writable;
    v.dirty = d.dirty;
    int used_count = 0;
    for (int i = 0; i < 15; ++i)
        used_count += (used >> i) & 1;
    // A slot without a card reports no free blocks rather than 15.
    v.free_blocks = d.loaded ? 15 - used_count : 0;
    v.used_blocks = used;
    v.revision = d.revision;
    v.save_count = d.infos.size();
    v.saves = d.infos.empty() ? nullptr : d.infos.data();
}

// Run after each change of the image's contents. The view copies the flags and the revision and
// points into the records, so it has to be built last. dirty is false when the image has just been
// read from its file.
inline void changed(slot_draft &d, bool dirty)
{
    parse(d);
    d.dirty = dirty;
    ++d.revision;
    build_view(d);
}

inline bool write_new(const std::string &path, const uint8_t *data, size_t size, std::string &error)
{
    // O_EXCL makes an existing target fail instead of being overwritten; the new file belongs to
    // its owner alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Target exists or cannot be created: " + path;
        return false;
    }
    // A short write counts as a failure too.
    bool ok = ::write(fd, data, size) == (ssize_t)size;
    ::close(fd);
    if (!ok)
        error = "Write failed: " + path;
    return ok;
}

inline bool write_over(const std::string &path, const image &img, std::string &error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)img.data(), (std::streamsize)img.size());
    if (!out)
        error = "Write failed: " + path;
    return (bool)out;
}

inline bool perform_one(service_state &s, const card_request &r, std::string &error)
{
    // Checked for every kind of request, even the backup folders, which do not use the slot
    // otherwise.
    if (r.slot < 0 || r.slot > 1) {
        error = "Bad slot";
        return false;
    }
    slot_draft &d = s.slots[r.slot];
    std::string path = r.path ? r.path : "";
    // Refuses a request built on an older view, whose save index may now name another save.
    auto check_revision = [&] {
        if (r.expected_revision != d.revision) {
            error = "The draft changed";
            return false;
        }
        return true;
    };
    auto save_index_ok = [&](const slot_draft &from) {
        // The negative case is tested first, because the cast would turn it into a huge index.
        if (r.save_index < 0 || (size_t)r.save_index >= from.records.size()) {
            error = "No such save";
            return false;
        }
        return true;
    };
    switch (r.kind) {
    case CARD_REQUEST_OPEN: {
        // Read into a local image, so a failed open leaves the slot's present draft as it was.
        image img;
        if (!read_image(path, img, error))
            return false;
        d.path = path;
        d.img = img;
        d.loaded = true;
        d.writable = ::access(path.c_str(), W_OK) == 0;
        changed(d, false);
        return true;
    }
    case CARD_REQUEST_DISCARD: {
        if (!r.confirmed || !d.loaded) {
            error = "Nothing to discard";
            return false;
        }
        if (!read_image(d.path, d.img, error))
            return false;
        // The revision rises here as well, so requests made against the discarded edits are
        // refused.
        changed(d, false);
        return true;
    }
    case CARD_REQUEST_COPY: {
        if (r.target_slot < 0 || r.target_slot > 1) {
            error = "Bad target";
            return false;
        }
        if (!check_revision() || !save_index_ok(d))
            return false;
        slot_draft &t = s.slots[r.target_slot];
        if (!t.loaded || !t.structure_ok) {
            error = "The target card cannot take saves";
            return false;
        }
        const save_record &rec = d.records[(size_t)r.save_index];
        image block(d.img.begin() + rec.blocks[0] * 8192, d.img.begin() + (rec.blocks[0] + 1) * 8192);
        if (!put_save(t.img, &d.img[(size_t)rec.blocks[0] * 128], block.data())) {
            error = "Not enough free blocks";
            return false;
        }
        // The target is what changed, so its revision and dirty flag move, not those of the
        // source.
        changed(t, true);
        return true;
    }
    case CARD_REQUEST_DELETE: {
        // A missing confirmation sets no error text; perform() then reports "Refused".
        if (!r.confirmed || !check_revision() || !save_index_ok(d))
            return false;
        for (int b : d.records[(size_t)r.save_index].blocks) {
            uint8_t *dir = &d.img[(size_t)b * 128];
            std::memset(dir, 0, 128);
            dir[0] = 0xA0;
            dir[8] = dir[9] = 0xFF;
            // The two 0xFF bytes cancel out in the XOR, so a freed frame ends in 0xA0.
            check_byte(dir);
        }
        // Must follow the loop, since parsing clears the very records the loop walks through.
        changed(d, true);
        return true;
    }
    case CARD_REQUEST_IMPORT: {
        image mcs;
        std::ifstream in(path, std::ios::binary);
        mcs.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A single save is its directory frame followed by one block, 8320 bytes. A file that
        // cannot be opened reads as empty and is refused here too.
        if (mcs.size() != 128 + 8192) {
            error = "Not a single save: " + path;
            return false;
        }
        if (!put_save(d.img, mcs.data(), mcs.data() + 128)) {
            error = "Not enough free blocks";
            return false;
        }
        changed(d, true);
        return true;
    }
    case CARD_REQUEST_EXPORT: {
        if (!check_revision() || !save_index_ok(d))
            return false;
        const save_record &rec = d.records[(size_t)r.save_index];
        // Frame first, then block: the layout the import request expects.
        image mcs(&d.img[(size_t)rec.blocks[0] * 128], &d.img[(size_t)rec.blocks[0] * 128] + 128);
        mcs.insert(mcs.end(), d.img.begin() + rec.blocks[0] * 8192, d.img.begin() + (rec.blocks[0] + 1) * 8192);
        return write_new(path, mcs.data(), mcs.size(), error);
    }
    case CARD_REQUEST_SAVE: {
        if (!r.confirmed || !d.loaded || !d.writable) {
            error = "The card file cannot be written in place";
            return false;
        }
        if (!write_over(d.path, d.img, error))
            return false;
        // The contents stay the same, so the revision is kept and requests made from the current
        // view remain valid. The view holds its own copy of the flag and has to be rebuilt.
        d.dirty = false;
        build_view(d);
        return true;
    }
    case CARD_REQUEST_SAVE_AS: {
        if (!r.confirmed || !d.loaded)
            return false;
        if (!write_new(path, d.img.data(), d.img.size(), error))
            return false;
        // From here on the draft belongs to the new file, and a later save or discard uses that
        // path.
        d.path = path;
        d.writable = true;
        d.dirty = false;
        build_view(d);
        return true;
    }
    case CARD_REQUEST_BACKUP_PRIMARY:
    case CARD_REQUEST_BACKUP_SECONDARY:
        // Relies on the two kinds having consecutive values, which gives index 0 or 1.
        s.backup[r.kind - CARD_REQUEST_BACKUP_PRIMARY] = path;
        return true;
    default:
        error = "Unknown request";
        return false;
    }
}

// FAKE_CARD_CREATE_FAIL=1 makes create fail, as a service that cannot start.
inline void *create()
{
    const char *fail = std::getenv("FAKE_CARD_CREATE_FAIL");
    if (fail && std::strcmp(fail, "1") == 0)
        return nullptr;
    auto *s = new service_state;
    const char *log = std::getenv("FAKE_CARD_LOG");
    // Appending lets several services, one after another, share a log. If the file cannot be
    // opened, the service runs without logging.
    if (log && *log)
        s->log = std::fopen(log, "a");
    // Gives both slots a readable view with valid strings before any card is opened.
    for (slot_draft &d : s->slots)
        build_view(d);
    return s;
}

inline void destroy(void *context)
{
    auto *s = static_cast<service_state *>(context);
    if (s->log)
        std::fclose(s->log);
    delete s;
}

// The address stays the same for the life of the service, but what it points to changes with
// successful requests, so pointers taken out of a view must not be kept across perform().
inline const card_view *get_view(void *context, int32_t slot)
{
    auto *s = static_cast<service_state *>(context);
    return slot == 0 || slot == 1 ? &s->slots[slot].view : nullptr;
}

inline int32_t perform(void *context, const card_request *r, char *error, size_t size)
{
    auto *s = static_cast<service_state *>(context);
    std::string why;
    bool ok = perform_one(*s, *r, why);
    // Every refusal carries a text, also where perform_one() gave none.
    if (!ok && why.empty())
        why = "Refused";
    if (s->log) {
        std::fprintf(s->log, "request %d slot %d target %d confirmed %u index %lld revision %llu path %s -> %s\n",
                     r->kind, r->slot, r->target_slot, r->confirmed, (long long)r->save_index,
                     (unsigned long long)r->expected_revision, r->path ? r->path : "", ok ? "ok" : why.c_str());
        // Flushed per request, so a test can read the log while the service is still running.
        std::fflush(s->log);
    }
    if (!ok)
        std::snprintf(error, size, "%s", why.c_str());
    return ok ? 1 : 0;
}

inline const char *backup_folder(void *context, int32_t which)
{
    auto *s = static_cast<service_state *>(context);
    // An empty string until a backup request has set the folder; null for any other index.
    return which == 0 || which == 1 ? s->backup[which].c_str() : nullptr;
}

inline const card_service &service()
{
    // The entries are matched by position, so their order must follow the members of card_service.
    static const card_service table = {CARD_SERVICE_VERSION, create, destroy, get_view, perform, backup_folder};
    return table;
}

} // namespace fake_cards
