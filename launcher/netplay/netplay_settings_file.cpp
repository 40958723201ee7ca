/*
 * Keeps three network settings in a small key=value text file and moves them between that file and
 * the launcher model. Loading reads the whole file into memory, cuts it into lines, copies
 * recognised non-empty values into the model and then passes the lobby URL to the netplay
 * component if one is available. Saving creates the folders, checks that an existing file can be
 * read, and rebuilds the full text from the model before replacing the file. Lines with other keys
 * are therefore not carried over by a save.
 */
#include "launcher/netplay/netplay_settings_file.h"

#include "base/text/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t k_line_limit = 319;
// Three short lines; anything near this is not our file.
constexpr uint64_t k_file_cap = 64 * 1024;

// Gives null while netplay is unavailable, even if the model still holds a table, so callers test
// a single pointer.
const netplay_host_ops *ops_of(const launcher_model *m)
{
    return m->netplay_available ? m->netplay_host_ops : nullptr;
}

template <size_t N> void take(char (&field)[N], const std::string &value) { text_copy_utf8(field, N, value.c_str()); }

// A value as one line: everything from its first CR or LF on is dropped.
std::string one_line(const char *value)
{
    std::string v(value);
    size_t cut = v.find_first_of("\r\n");
    if (cut != std::string::npos)
        v.resize(cut);
    return v;
}

// An existing folder counts as success, so repeated saves work. mkdir creates one level at a time,
// which means a parent must be made before its child.
bool make_folder(const char *path) { return ::mkdir(path, 0777) == 0 || errno == EEXIST; }

} // namespace

extern "C" {

void netplay_settings_load(launcher_model *model)
{
    if (!model)
        return;
    char *data = nullptr;
    uint64_t size = 0;
    if (file_read_whole(NETPLAY_SETTINGS_PATH, k_file_cap, &data, &size) != FILE_READ_OK)
        return;
    netplay_settings &s = model->netplay_settings;
    uint64_t at = 0;
    while (at < size) {
        uint64_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        // An over-long line keeps its first 319 bytes; its tail is skipped.
        uint64_t length = end - at > k_line_limit ? k_line_limit : end - at;
        std::string line(data + at, static_cast<size_t>(length));
        // Steps past the newline. On a last line without one, end equals size, so at becomes size
        // + 1 and the loop ends.
        at = end + 1;
        // The explicit length 2 keeps the NUL in the search set; built from the literal alone, the
        // string would stop after the CR. Cutting at CR also makes files with CRLF line ends read
        // correctly.
        size_t cut = line.find_first_of(std::string("\r\0", 2));
        if (cut != std::string::npos)
            line.resize(cut);
        // Splits at the first '=', so a value may contain more of them: "lobby_url=a=b" gives the
        // value "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // An empty value keeps what the model already holds; it does not clear the setting.
        if (value.empty())
            continue;
        // Keys match exactly, with no trimming of spaces. If a key appears twice, the later
        // non-empty line wins.
        if (key == "lobby_url") {
            take(s.lobby_url, value);
        } else if (key == "preferred_ip") {
            // One key fills both address fields, so they agree after a load.
            take(s.advertised_address, value);
            take(s.preferred_ip, value);
        } else if (key == "preferred_port") {
            take(s.preferred_port, value);
        }
    }
    std::free(data);
    const netplay_host_ops *ops = ops_of(model);
    // Tests the model's field and not whether the file had the key, so a URL that was set before
    // the load is handed over as well.
    if (ops && ops->lobby_url_set && s.lobby_url[0])
        ops->lobby_url_set(ops->context, s.lobby_url);
}

void netplay_settings_save(launcher_model *model)
{
    if (!model)
        return;
    if (!make_folder("saves") || !make_folder("saves/netplay"))
        return;
    // A file that is there but cannot be read may hold what the player
    // wants kept: it is never replaced.
    char *existing = nullptr;
    int got = file_read_whole(NETPLAY_SETTINGS_PATH, k_file_cap, &existing, nullptr);
    std::free(existing);
    // Any result other than a complete read or a missing file stops the save before anything is
    // written.
    if (got != FILE_READ_OK && got != FILE_READ_MISSING)
        return;
    const netplay_settings &s = model->netplay_settings;
    std::string out;
    out.append("lobby_url=").append(one_line(s.lobby_url)).push_back('\n');
    // The preferred address is written when set, otherwise the advertised one. Passing values
    // through one_line stops an embedded line break from starting a second key=value line.
    out.append("preferred_ip=")
        .append(one_line(s.preferred_ip[0] ? s.preferred_ip : s.advertised_address))
        .push_back('\n');
    out.append("preferred_port=").append(one_line(s.preferred_port)).push_back('\n');
    file_write_replace(NETPLAY_SETTINGS_PATH, out.data(), out.size());
}

} // extern "C"
