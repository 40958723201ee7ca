// The pad-binds store: input.ini of the PS1 and N64 families, read by their
// game runtimes as well. A global [mapping] from each console action to one
// SDL gamepad source, and per-device [mapping.<guid>] profiles.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace binds_detail;

namespace {

// Maps console actions to SDL gamepad sources, with a global mapping and one profile per device,
// held in a static store for each format. The public functions go through pad_binds_open, which
// parses the file on first use or when the path changes, then look up or create a profile by id.
// Changes are made in the store and followed at once by write, which rebuilds this code's own
// sections and carries the rest of the file over. The psx_ and n64_ functions at the end only
// supply the format.
const char *const kPsxKeys[24] = {"up",      "down",    "left",    "right",    "triangle", "circle",
                                  "cross",   "square",  "l1",      "l2",       "r1",       "r2",
                                  "l3",      "r3",      "start",   "select",   "ls_up",    "ls_down",
                                  "ls_left", "ls_right", "rs_up",  "rs_down",  "rs_left",  "rs_right"};
// Matches kPsxKeys by index: entry 4 binds triangle to "y". A trailing sign on an axis picks its
// direction, so ls_up is "lefty-".
const char *const kPsxDefaults[24] = {"dpup",    "dpdown",   "dpleft",       "dpright",       "y",          "b",
                                      "a",       "x",        "leftshoulder", "lefttrigger",   "rightshoulder",
                                      "righttrigger", "leftstick", "rightstick", "start",      "back",
                                      "lefty-",  "lefty+",   "leftx-",       "leftx+",        "righty-",
                                      "righty+", "rightx-",  "rightx+"};
const char *const kPsxUpgrade[3] = {"ls_", "rs_", ""};
// Written only when the file has no text outside this code's own sections. From then on these
// lines count as foreign text and are carried over by write, so edits to [controller] survive.
const char kPsxHeader[] = "; Orlimar input mapping. PSX buttons are active when any listed\n"
                          "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "\n"
                          "[controller]\n"
                          "enabled = true\n"
                          "device = 0\n"
                          "deadzone = 3277\n"
                          "\n";

const char *const kN64Keys[18] = {"a",        "b",         "z",         "start",      "dpad_up",    "dpad_down",
                                  "dpad_left", "dpad_right", "l",       "r",          "c_up",       "c_down",
                                  "c_left",   "c_right",   "stick_up",  "stick_down", "stick_left", "stick_right"};
// Matches kN64Keys by index, so "z" is entry 2 and takes "lefttrigger+". The four C buttons
// default to the right stick's directions.
const char *const kN64Defaults[18] = {"a",       "b",       "lefttrigger+", "start",  "dpup",   "dpdown",
                                      "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-", "rightx+", "lefty-",       "lefty+", "leftx-", "leftx+"};
const char kN64Header[] = "; Brenlow input mapping. An N64 input is active when its listed source is\n"
                          "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                          "; joystick GUID so each controller keeps its own layout.\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
                          "\n";

// One slot per format in use; store_for fails once all are taken, and slots are not given back.
constexpr int kStores = 4;
// Stores live as long as the process, so pointers to them stay valid. A profile pointer into one
// is good only until the store is parsed again or that profile is deleted.
pad_binds_store g_stores[kStores];

// A null format counts as no actions, and the upper clamp keeps loops inside the fixed arrays of
// the stores.
int action_count(const pad_binds_format *format) { return clamp(format ? format->count : 0, 0, PAD_BINDS_MAX_ACTIONS); }

// A positive width in the format wins. Otherwise the column is as wide as the longest action key
// but at least 11, the length of "name_custom", which write puts in the same column.
int key_width(const pad_binds_format *format)
{
    if (format->key_column_width > 0)
        return format->key_column_width;
    int w = 11;
    for (int i = 0; i < action_count(format); ++i)
        w = std::max(w, (int)std::strlen(format->action_keys[i]));
    return w;
}

// A missing list or a null entry gives an empty source, which stands for unbound.
void set_default(const pad_binds_format *format, char (&out)[PAD_BINDS_SOURCE_SIZE], int action)
{
    const char *d = format->default_sources ? format->default_sources[action] : nullptr;
    copy_cut(out, d ? d : "");
}

const char *default_of(const pad_binds_format *format, int action)
{
    const char *d = format->default_sources ? format->default_sources[action] : nullptr;
    return d ? d : "";
}

// An id names a profile section only as SDL writes a GUID: hexadecimal
// digits, at most 39 of them (anything else could pose as a line).
bool id_ok(const char *id)
{
    if (!id || !*id)
        return false;
    size_t n = 0;
    // Up to 39 digits pass: the 39th is met with n = 38, a 40th with n = 39 and is refused. The
    // cast matters because isxdigit is undefined for negative char values.
    for (const char *p = id; *p; ++p, ++n)
        if (!std::isxdigit((unsigned char)*p) || n >= 39)
            return false;
    return true;
}

// A name holding a line break would become lines of its own.
bool name_ok(const char *name) { return name && !std::strpbrk(name, "\r\n"); }

// Finds the store by the address of the format, not by its contents, so a copy of a format would
// take a slot of its own. A first request claims a free slot; the result is null for a null format
// or when no slot is left.
pad_binds_store *store_for(const pad_binds_format *format)
{
    if (!format)
        return nullptr;
    for (pad_binds_store &s : g_stores)
        if (s.format == format)
            return &s;
    for (pad_binds_store &s : g_stores)
        if (!s.format) {
            std::memset(&s, 0, sizeof s);
            s.format = format;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LUMO_PAD_MAX_STORES\n",
                 (const void *)format);
    return nullptr;
}

// Stores one source for the named action and ignores keys the format does not know. Only the first
// entry of a comma list is kept: "Back , x" becomes "back". "none" and "disabled" become an empty
// source, which write turns into "none" again.
void set_source(const pad_binds_format *format, char (*sources)[PAD_BINDS_SOURCE_SIZE], const std::string &key,
                const std::string &value)
{
    std::string k = lower_text(key.substr(0, 31));
    int action = -1;
    for (int i = 0; i < action_count(format); ++i)
        if (k == format->action_keys[i]) {
            action = i;
            break;
        }
    if (action < 0)
        return;
    std::string v = value.substr(0, 47);
    size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    v = lower_text(trim_text(v));
    if (v == "none" || v == "disabled")
        v.clear();
    copy_cut(sources[action], v.c_str());
}

// Ids are kept in lower case, as the reader puts section names.
std::string id_key(const char *id) { return id ? lower_text(id) : std::string(); }

// Accepts a null store, so callers can pass the result of pad_binds_open straight in. It never
// creates a profile; profile_get does that.
pad_binds_profile *find_profile(pad_binds_store *s, const char *id)
{
    if (!s || !id || !*id)
        return nullptr;
    std::string key = id_key(id);
    for (pad_binds_profile &p : s->profiles)
        if (p.in_use && key == p.id)
            return &p;
    return nullptr;
}

// Returns the profile for an id, creating it in the first free slot if needed. The result is null
// for a null store, an id that id_ok refuses, or a full table, so callers must test it. Creating
// does not write the file; that is left to the caller.
pad_binds_profile *profile_get(pad_binds_store *s, const char *id)
{
    if (!s || !id_ok(id))
        return nullptr;
    if (pad_binds_profile *p = find_profile(s, id))
        return p;
    for (pad_binds_profile &p : s->profiles) {
        if (p.in_use)
            continue;
        std::memset(&p, 0, sizeof p);
        p.in_use = 1;
        p.deadzone = s->format->default_deadzone;
        copy_cut(p.id, id_key(id).c_str());
        // A new profile starts from the format's defaults, overlaid with the global mapping where
        // that has a source. An action unbound globally therefore starts with its default. During
        // parse the global mapping is the one read so far; lines in the profile's own section then
        // replace these values.
        for (int i = 0; i < action_count(s->format); ++i) {
            set_default(s->format, p.sources[i], i);
            if (s->mapping[i][0])
                copy_cut(p.sources[i], s->mapping[i]);
        }
        return &p;
    }
    return nullptr;
}

// Undoes doubled directions in the d-pad group. An action goes back to its default if it holds
// another member's default while that member holds it too: with up = dpup and down = dpup, down
// returns to dpdown. A plain swap, up = dpdown and down = dpup, is left alone, as neither holds
// its own default. The result tells the caller whether the file needs writing.
bool repair_dpad(const pad_binds_format *format, char (*sources)[PAD_BINDS_SOURCE_SIZE])
{
    bool changed = false;
    int start = std::max(0, format->dpad_group_start);
    // Cuts the group off at the action count, so a group reaching past the end cannot index beyond
    // the lists.
    int end = std::min(start + std::max(0, format->dpad_group_length), action_count(format));
    for (int i = start; i < end; ++i) {
        // An empty source is a deliberate unbind and is not repaired.
        if (!sources[i][0] || std::strcmp(sources[i], default_of(format, i)) == 0)
            continue;
        for (int j = start; j < end; ++j) {
            if (j == i)
                continue;
            if (std::strcmp(default_of(format, j), sources[i]) == 0 &&
                std::strcmp(sources[j], default_of(format, j)) == 0) {
                set_default(format, sources[i], i);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Reads the file into the store; an unreadable file leaves the defaults.
file_state parse(pad_binds_store *s)
{
    const pad_binds_format *format = s->format;
    // Empties every slot first, because the loop below sets only the actions this format has.
    for (int i = 0; i < PAD_BINDS_MAX_ACTIONS; ++i)
        s->mapping[i][0] = '\0';
    for (int i = 0; i < action_count(format); ++i)
        set_default(format, s->mapping[i], i);
    // All profiles are dropped before reading, so one that has gone from the file does not linger
    // in memory.
    std::memset(s->profiles, 0, sizeof s->profiles);
    std::string text;
    file_state state = read_binding_file(s->path, text);
    if (state != file_state::read)
        return state;
    std::string section;
    for_each_line_head(text, 255, [&](const std::string &raw) {
        std::string line = trim_text(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            section = lower_text(section_name(line));
            section = section.substr(0, 95);
            // The header alone creates the profile, so a section without lines still counts. If
            // the id is refused or the table is full, find_profile fails for the lines that follow
            // and they are skipped.
            if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8)
                profile_get(s, section.c_str() + 8);
            return;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return;
        std::string key = trim_text(line.substr(0, eq));
        std::string value = trim_text(line.substr(eq + 1));
        if (section == "mapping") {
            set_source(format, s->mapping, key, value);
        } else if (section == "gamepads") {
            std::string id = lower_text(key);
            if (id.size() > 39 || !name_ok(value.c_str()))
                return;
            // A name given here replaces the stored one, while a "name" line in a profile section
            // only fills an empty one. [gamepads] therefore wins whichever comes first in the
            // file.
            if (pad_binds_profile *p = profile_get(s, id.c_str()))
                copy_cut(p->name, value.substr(0, 63).c_str());
        } else if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
            pad_binds_profile *p = find_profile(s, section.c_str() + 8);
            if (!p)
                return;
            std::string k = lower_text(key.substr(0, 31));
            // atoi yields 0 for text that is not a number, so such a deadzone becomes 0, and 250
            // becomes 100.
            if (k == "deadzone")
                p->deadzone = clamp(std::atoi(value.c_str()), 0, 100);
            else if (k == "name_custom")
                p->name_custom = std::atoi(value.c_str()) != 0;
            else if (k == "name") {
                if (!p->name[0])
                    copy_cut(p->name, value.substr(0, 63).c_str());
            } else
                set_source(format, p->sources, key, value);
        }
    });
    return state;
}

// Decides which sections write regenerates. A new kind of section written by this code must be
// added here, or each save would keep the old copy and append another.
bool own_section(const std::string &name)
{
    std::string n = lower_text(name);
    return n == "mapping" || n == "gamepads" || n.compare(0, 8, "mapping.") == 0;
}

// Saves the store without losing foreign text: the current file is read again, everything outside
// the own sections is copied, and the own sections are appended from memory. Foreign sections thus
// end up ahead of [gamepads] and [mapping].
void write(pad_binds_store *s)
{
    std::string current;
    // An unreadable file is not overwritten, since its foreign lines could not be carried over. An
    // absent one passes and is created.
    if (read_binding_file(s->path, current) == file_state::unreadable)
        return;
    const pad_binds_format *format = s->format;
    std::string out;
    bool taken = false, own = false;
    for (const std::string &line : split_lines(current)) {
        std::string lead = skip_blanks(line);
        // own holds until the next section header, so comments inside an own section go with it.
        // Text before the first header counts as foreign and is kept.
        if (!lead.empty() && lead[0] == '[') {
            own = own_section(section_name(lead));
        }
        // Blank lines are dropped from the copy and one is added after it; otherwise each save
        // would add another.
        if (own || trim_text(line).empty())
            continue;
        out += line;
        out += '\n';
        taken = true;
    }
    // The header goes in only when nothing was copied. Adding it beside kept text would repeat it
    // on every save.
    if (taken)
        out += '\n';
    else
        out += format->header ? format->header : "";
    char buf[256];
    bool named = false;
    for (const pad_binds_profile &p : s->profiles)
        named = named || (p.in_use && p.name[0]);
    // Without a named profile the [gamepads] section is left out rather than written empty.
    if (named) {
        out += "[gamepads]\n";
        for (const pad_binds_profile &p : s->profiles)
            if (p.in_use && p.name[0]) {
                std::snprintf(buf, sizeof buf, "%s = %s\n", p.id, p.name);
                out += buf;
            }
        out += '\n';
    }
    int w = key_width(format);
    // Writes one block of bindings, used for the global mapping and for each profile. Keys are
    // padded to w: with w = 11, "up" is followed by nine blanks before " = ".
    auto actions = [&](const char (*sources)[PAD_BINDS_SOURCE_SIZE]) {
        for (int i = 0; i < action_count(format); ++i) {
            std::snprintf(buf, sizeof buf, "%-*s = %s\n", w, format->action_keys[i], sources[i][0] ? sources[i] : "none");
            out += buf;
        }
        out += '\n';
    };
    out += "[mapping]\n";
    actions(s->mapping);
    for (const pad_binds_profile &p : s->profiles) {
        if (!p.in_use)
            continue;
        out += "[mapping.";
        out += p.id;
        out += "]\n";
        std::snprintf(buf, sizeof buf, "%-*s = %d\n", w, "deadzone", clamp(p.deadzone, 0, 100));
        out += buf;
        std::snprintf(buf, sizeof buf, "%-*s = %d\n", w, "name_custom", p.name_custom ? 1 : 0);
        out += buf;
        actions(p.sources);
    }
    write_binding_file(s->path, out);
}

// Tells open whether a rewrite would be pointless. It returns true if some line, after leading
// blanks, starts with one of the format's prefixes; the comparison respects letter case.
bool has_upgrade_prefix_line(const pad_binds_store *s)
{
    std::string text;
    if (read_binding_file(s->path, text) != file_state::read)
        return true; // nothing to upgrade in a file that cannot be read
    bool found = false;
    for_each_line_head(text, 255, [&](const std::string &raw) {
        std::string line = skip_blanks(raw);
        // The list ends at a null or empty entry, and a null list is skipped altogether. Once
        // found is set, later lines cannot clear it.
        for (const char *const *p = s->format->upgrade_prefixes; p && *p && **p && !found; ++p)
            found = line.compare(0, std::strlen(*p), *p) == 0;
    });
    return found;
}

} // namespace

extern "C" {

// The address of this object is the key to its store, so callers must pass the object itself and
// not a copy.
const pad_binds_format psx_pad_binds = {kPsxKeys, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxUpgrade, 0};
const pad_binds_format n64_pad_binds = {kN64Keys, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};

// Returns the store for a format, parsing only if it is not loaded or the path differs. As there
// is one store per format, opening another path replaces what the store held. Null means no store
// could be supplied, or the first path given was too long.
pad_binds_store *pad_binds_open(const pad_binds_format *format, const char *path)
{
    pad_binds_store *s = store_for(format);
    if (!s)
        return nullptr;
    if (s->loaded && path && std::strcmp(path, s->path) == 0)
        return s;
    const char *file = path && *path ? path : "input.ini";
    if (std::strlen(file) >= sizeof s->path) {
        // A cut path would name another file: the store stays as it was.
        return s->loaded ? s : nullptr;
    }
    copy_cut(s->path, file);
    file_state state = parse(s);
    bool repaired = repair_dpad(format, s->mapping);
    // The call stands to the left of || on purpose: the other way round, the first repair would
    // make the operator skip all later profiles.
    for (pad_binds_profile &p : s->profiles)
        if (p.in_use)
            repaired = repair_dpad(format, p.sources) || repaired;
    // An absent file is created from the defaults and a repaired one is saved. A file with none of
    // the upgrade prefixes is also rewritten, which adds the missing stick lines with the defaults
    // that parse put in place. An unreadable file is never written here.
    if (state == file_state::absent || (state == file_state::read && repaired))
        write(s);
    else if (state == file_state::read && format->upgrade_prefixes && !has_upgrade_prefix_line(s))
        write(s);
    s->loaded = 1;
    return s;
}

// Clearing the flag makes open parse again even for the same path, which picks up changes made to
// the file by other programs.
void pad_binds_reload(const pad_binds_format *format, const char *path)
{
    if (pad_binds_store *s = store_for(format))
        s->loaded = 0;
    pad_binds_open(format, path);
}

int pad_binds_profile_count(const pad_binds_format *format, const char *path)
{
    pad_binds_store *s = pad_binds_open(format, path);
    int n = 0;
    if (s)
        for (const pad_binds_profile &p : s->profiles)
            n += p.in_use ? 1 : 0;
    return n;
}

// n counts profiles in use, not slots, so deleting one shifts the numbers after it. Returns 0 when
// n is past the end; the id and name buffers may each be null.
int pad_binds_profile_at(const pad_binds_format *format, const char *path, int n, char *id, size_t id_size, char *name,
                         size_t name_size)
{
    pad_binds_store *s = pad_binds_open(format, path);
    if (!s || n < 0)
        return 0;
    for (const pad_binds_profile &p : s->profiles) {
        // n drops only for slots in use. With slots 0 and 2 taken and n = 1, slot 0 lowers n to 0,
        // slot 1 is passed over without counting and slot 2 is chosen.
        if (!p.in_use || n-- > 0)
            continue;
        if (id && id_size)
            text_copy_utf8(id, id_size, p.id);
        if (name && name_size) {
            std::string shown;
            // "Gamepad" says nothing about the device, so it is treated like a missing name. The
            // label then shows the last eight digits of the id, or just "Controller" if the id is
            // shorter.
            size_t len = std::strlen(p.id);
            if (p.name[0] && std::strcmp(p.name, "Gamepad") != 0)
                shown = p.name;
            else if (len < 8)
                shown = "Controller";
            else
                shown = std::string("Controller \xE2\x80\xA6") + (p.id + len - 8);
            text_copy_utf8(name, name_size, shown.c_str());
        }
        return 1;
    }
    return 0;
}

// Gives the stored name, empty if there is none or the profile is unknown; the label that
// pad_binds_profile_at makes up is not used here.
void pad_binds_profile_name(const pad_binds_format *format, const char *path, const char *id, char *out, size_t size)
{
    if (!out || !size)
        return;
    pad_binds_profile *p = find_profile(pad_binds_open(format, path), id);
    text_copy_utf8(out, size, p ? p->name : "");
}

int pad_binds_profile_name_custom(const pad_binds_format *format, const char *path, const char *id)
{
    pad_binds_profile *p = find_profile(pad_binds_open(format, path), id);
    return p ? p->name_custom : 0;
}

// An unknown profile reports the format's default, and a null format 0.
int pad_binds_profile_deadzone(const pad_binds_format *format, const char *path, const char *id)
{
    pad_binds_profile *p = find_profile(pad_binds_open(format, path), id);
    return p ? clamp(p->deadzone, 0, 100) : format ? format->default_deadzone : 0;
}

// Takes the first source that is not empty: the profile's, then the global mapping's, then the
// format's default. An action left empty in the profile therefore shows the global source.
// "(unbound)" remains when all three are empty, or for a bad action or store.
void pad_binds_source_text(const pad_binds_format *format, const char *path, const char *id, int action, char *out,
                           size_t size)
{
    if (!out || size < 1)
        return;
    pad_binds_store *s = pad_binds_open(format, path);
    const char *text = "(unbound)";
    if (s && action >= 0 && action < action_count(format)) {
        pad_binds_profile *p = find_profile(s, id);
        if (p && p->sources[action][0])
            text = p->sources[action];
        else if (s->mapping[action][0])
            text = s->mapping[action];
        else if (*default_of(format, action))
            text = default_of(format, action);
    }
    text_copy_utf8(out, size, text);
}

// Records a connected device, creating its profile the first time. A negative deadzone keeps the
// stored value, a larger one than 100 is cut to 100, and the file is saved on each successful
// call.
void pad_binds_note_device(const pad_binds_format *format, const char *path, const char *id, const char *name,
                           int deadzone)
{
    if (!id || !*id || (name && !name_ok(name)))
        return;
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = profile_get(s, id);
    if (!p)
        return;
    bool usable = name && *name && std::strcmp(name, "Gamepad") != 0;
    // A custom name is protected from the name the device reports, unless it is empty. "Gamepad"
    // is never stored from here.
    if (usable && (!p->name_custom || !p->name[0]))
        text_copy_utf8(p->name, 64, name);
    if (deadzone >= 0)
        p->deadzone = std::min(deadzone, 100);
    write(s);
}

// Marks the name as custom, which stops pad_binds_note_device from replacing it later. An unknown
// but valid id gets a new profile.
void pad_binds_rename_profile(const pad_binds_format *format, const char *path, const char *id, const char *name)
{
    if (!id || !*id || !name || !*name || !name_ok(name))
        return;
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = profile_get(s, id);
    if (!p)
        return;
    text_copy_utf8(p->name, 64, name);
    p->name_custom = 1;
    write(s);
}

// Unlike a rename, this takes the custom flag from the caller, and a null or empty name keeps the
// stored one.
void pad_binds_save_profile(const pad_binds_format *format, const char *path, const char *id, const char *name,
                            int custom, int deadzone)
{
    if (name && !name_ok(name))
        return;
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = profile_get(s, id);
    if (!p)
        return;
    if (name && *name)
        text_copy_utf8(p->name, 64, name);
    p->name_custom = custom != 0;
    // A negative deadzone selects the format's default here, whereas pad_binds_note_device would
    // keep the old value. format cannot be null at this point, since a null format yields no store
    // and so no profile.
    int d = deadzone >= 0 ? deadzone : std::max(0, format->default_deadzone);
    p->deadzone = std::min(d, 100);
    write(s);
}

// Goes back to the format's defaults, not to the global mapping. The name, custom flag and
// deadzone stay.
void pad_binds_reset_profile(const pad_binds_format *format, const char *path, const char *id)
{
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = profile_get(s, id);
    if (!p)
        return;
    for (int i = 0; i < action_count(format); ++i)
        set_default(format, p->sources[i], i);
    write(s);
}

// Uses find_profile so that an unknown id is not created merely to be removed. Zeroing clears
// in_use, which frees the slot and makes write leave out the section.
void pad_binds_delete_profile(const pad_binds_format *format, const char *path, const char *id)
{
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = find_profile(s, id);
    if (!p)
        return;
    std::memset(p, 0, sizeof *p);
    write(s);
}

// Binds one action of a profile: kind 1 takes a button code, kind 2 an axis code with a direction,
// and any other kind leaves source empty and so unbinds the action.
void pad_binds_set_input(const pad_binds_format *format, const char *path, const char *id, int action, int kind, int code,
                         int direction)
{
    pad_binds_store *s = pad_binds_open(format, path);
    pad_binds_profile *p = profile_get(s, id);
    if (!p || action < 0 || action >= action_count(format))
        return;
    char source[32] = "";
    if (kind == 1) {
        const char *n = code >= 0 && code < SDL_GAMEPAD_BUTTON_COUNT
                            ? SDL_GetGamepadStringForButton((SDL_GamepadButton)code)
                            : nullptr;
        copy_cut(source, n ? n : "");
    } else if (kind == 2) {
        const char *n =
            code >= 0 && code < SDL_GAMEPAD_AXIS_COUNT ? SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code) : nullptr;
        // The left stick's Y axis with direction -1 gives "lefty-"; zero counts as positive. The
        // limit of 29 characters leaves room for the sign and the terminator in the 32 bytes.
        std::snprintf(source, sizeof source, "%.29s%c", n ? n : "axis", direction < 0 ? '-' : '+');
    }
    copy_cut(p->sources[action], source);
    write(s);
}

int pad_binds_ini_beside(const char *base, char *out, size_t size)
{
    return binds_sibling_path(base, "input.ini", out, size);
}

// The family entries: each passes its fixed format.
int psx_pad_binds_profile_deadzone(const char *path, const char *id)
{
    return pad_binds_profile_deadzone(&psx_pad_binds, path, id);
}
void psx_pad_binds_delete_profile(const char *path, const char *id) { pad_binds_delete_profile(&psx_pad_binds, path, id); }
void psx_pad_binds_reload(const char *path) { pad_binds_reload(&psx_pad_binds, path); }
int psx_pad_binds_profile_at(const char *path, int n, char *id, size_t id_size, char *name, size_t name_size)
{
    return pad_binds_profile_at(&psx_pad_binds, path, n, id, id_size, name, name_size);
}
int psx_pad_binds_profile_count(const char *path) { return pad_binds_profile_count(&psx_pad_binds, path); }
void psx_pad_binds_source_text(const char *path, const char *id, int action, char *out, size_t size)
{
    pad_binds_source_text(&psx_pad_binds, path, id, action, out, size);
}
void psx_pad_binds_profile_name(const char *path, const char *id, char *out, size_t size)
{
    pad_binds_profile_name(&psx_pad_binds, path, id, out, size);
}
int psx_pad_binds_profile_name_custom(const char *path, const char *id)
{
    return pad_binds_profile_name_custom(&psx_pad_binds, path, id);
}
void psx_pad_binds_note_device(const char *path, const char *id, const char *name, int deadzone)
{
    pad_binds_note_device(&psx_pad_binds, path, id, name, deadzone);
}
void psx_pad_binds_rename_profile(const char *path, const char *id, const char *name)
{
    pad_binds_rename_profile(&psx_pad_binds, path, id, name);
}
void psx_pad_binds_reset_profile(const char *path, const char *id) { pad_binds_reset_profile(&psx_pad_binds, path, id); }
void psx_pad_binds_save_profile(const char *path, const char *id, const char *name, int custom, int deadzone)
{
    pad_binds_save_profile(&psx_pad_binds, path, id, name, custom, deadzone);
}
// action is an index into kPsxKeys, so 4 means triangle.
void psx_pad_binds_set_input(const char *path, const char *id, int action, int kind, int code, int direction)
{
    pad_binds_set_input(&psx_pad_binds, path, id, action, kind, code, direction);
}
// These entries share the code above but not the store: the N64 format has its own address, so
// both families can have different files open at once.
void n64_pad_binds_delete_profile(const char *path, const char *id) { pad_binds_delete_profile(&n64_pad_binds, path, id); }
void n64_pad_binds_reload(const char *path) { pad_binds_reload(&n64_pad_binds, path); }
void n64_pad_binds_source_text(const char *path, const char *id, int action, char *out, size_t size)
{
    pad_binds_source_text(&n64_pad_binds, path, id, action, out, size);
}
int n64_pad_binds_profile_name_custom(const char *path, const char *id)
{
    return pad_binds_profile_name_custom(&n64_pad_binds, path, id);
}
void n64_pad_binds_note_device(const char *path, const char *id, const char *name, int deadzone)
{
    pad_binds_note_device(&n64_pad_binds, path, id, name, deadzone);
}
void n64_pad_binds_rename_profile(const char *path, const char *id, const char *name)
{
    pad_binds_rename_profile(&n64_pad_binds, path, id, name);
}
void n64_pad_binds_reset_profile(const char *path, const char *id) { pad_binds_reset_profile(&n64_pad_binds, path, id); }
void n64_pad_binds_save_profile(const char *path, const char *id, const char *name, int custom, int deadzone)
{
    pad_binds_save_profile(&n64_pad_binds, path, id, name, custom, deadzone);
}
// action is an index into kN64Keys: 2 means "z" here but "left" in the PS1 list, so indexes must
// not be passed between families.
void n64_pad_binds_set_input(const char *path, const char *id, int action, int kind, int code, int direction)
{
    pad_binds_set_input(&n64_pad_binds, path, id, action, kind, code, direction);
}

} // extern "C"
