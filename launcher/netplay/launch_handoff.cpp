// The launch record hand-off: the game's netplay component settles a match
// another program negotiated, and that program learns the outcome from a
// one-line JSON status file beside its record.
#include "launcher/netplay/launch_handoff.h"
#include "base/os/os.h"

#include "base/text/text.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "mods/mod_provider.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *k_variable = "DRAVIK_NETPLAY_LAUNCH";
constexpr size_t k_path_limit = 1023;
constexpr size_t k_status_name_limit = 1099;
constexpr uint64_t k_record_limit = 4ull * 1024 * 1024;

// Length of the well-formed UTF-8 character at p (n bytes left), 0 when the
// bytes there are not one.
size_t utf8_length(const unsigned char *p, size_t n)
{
    unsigned char c = p[0];
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

// The reason as a JSON string body: control bytes become blanks, quotes and
// backslashes are escaped, and bytes that are not UTF-8 become U+FFFD, so
// the line stays JSON whatever the component wrote.
std::string json_reason(const char *reason)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(reason ? reason : "");
    size_t n = std::strlen(reinterpret_cast<const char *>(p));
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x20) {
            out += ' ';
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (size_t len = utf8_length(p + i, n - i)) {
            out.append(reinterpret_cast<const char *>(p + i), len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string format_text(const char *format, const char *a, const char *b = "")
{
    int n = std::snprintf(nullptr, 0, format, a, b);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::snprintf(out.data(), out.size() + 1, format, a, b);
    return out;
}

void copy_out(char *out, size_t size, const char *text)
{
    if (!out || !size)
        return;
    text_copy_utf8(out, size, text ? text : "");
}

struct handoff {
    std::string path;
    const launcher_host_config *host;
    const netplay_host_ops *ops = nullptr;
    bool taken = false; // launch_accept took the record: release it on failure
    netplay_match match{};
};

// The reason the hand-off failed, or "" when the match is settled.
std::string settle(handoff &h, const char *initial_rom)
{
    if (h.path.size() > k_path_limit)
        return "the launch record path is too long";
    if (h.host)
        h.ops = static_cast<const netplay_host_ops *>(h.host->netplay_ops);
    if (!h.host || !h.ops || !h.ops->launch_accept || !h.ops->launch_get)
        return "this build of the game cannot start a match it did not negotiate itself; update the game";

    char *record = nullptr;
    uint64_t size = 0;
    int read = file_read_whole(h.path.c_str(), k_record_limit, &record, &size);
    if (read == FILE_READ_TOO_LARGE || (read == FILE_READ_OK && size == 0)) {
        std::free(record);
        return format_text("the launch record %s is empty or too large", h.path.c_str());
    }
    if (read != FILE_READ_OK)
        return format_text("cannot read the launch record %s", h.path.c_str());

    char reason[512] = "";
    int refused = h.ops->launch_accept(h.ops->context, record, reason, sizeof reason);
    std::free(record);
    reason[sizeof reason - 1] = '\0';
    if (refused)
        return reason[0] ? std::string(reason) : std::string("the game refused the launch record");
    h.taken = true;

    std::memset(&h.match, 0, sizeof h.match);
    if (!h.ops->launch_get(h.ops->context, &h.match) || h.match.agreed == 0) {
        const char *error = h.ops->last_error ? h.ops->last_error(h.ops->context) : nullptr;
        char detail[512] = "";
        if (error)
            text_copy_utf8(detail, sizeof detail, error);
        return format_text("the game could not settle the match%s%s", detail[0] ? ": " : "", detail);
    }

    const mod_provider *provider = h.host->mod_provider;
    if (provider && provider->provider_match_mods_apply &&
        !provider->provider_match_mods_apply(provider->context, initial_rom ? initial_rom : ""))
        return "the game's mods could not be cleared for the match";
    return "";
}

} // namespace

extern "C" {

void netplay_status_write(const char *record_path, int ok, const char *reason)
{
    if (!record_path || !*record_path)
        return;
    std::string target = std::string(record_path) + ".status";
    if (target.size() > k_status_name_limit)
        return; // a cut name would be another file
    std::string line = ok ? std::string("{\"ok\":true}\n") : "{\"ok\":false,\"why\":\"" + json_reason(reason) + "\"}\n";
    char tmp[k_status_name_limit + 64];
    int fd = file_create_temp(target.c_str(), tmp, sizeof tmp);
    if (fd < 0)
        return;
    bool written = os_write_all(fd, line.data(), line.size());
    if (::close(fd) != 0)
        written = false;
    // rename puts the file in place of whatever has the name, a planted link
    // included, without following it.
    if (!written || std::rename(tmp, target.c_str()) != 0)
        ::unlink(tmp);
}

int netplay_launch_handoff(launcher_settings *settings, const launcher_host_config *host, const char *initial_rom,
                           char *rom_out, size_t rom_out_size, int *pending_action)
{
    const char *value = std::getenv(k_variable);
    if (!value || !*value)
        return 0;
    handoff h;
    h.path = value;
    h.host = host;
    ::setenv(k_variable, "", 1);
    if (pending_action)
        *pending_action = 1;

    std::string why = settle(h, initial_rom);
    if (!why.empty()) {
        if (h.taken && h.ops->launch_done)
            h.ops->launch_done(h.ops->context);
        std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
        netplay_status_write(h.path.c_str(), 0, why.c_str());
        return 1;
    }
    if (h.ops->launch_done)
        h.ops->launch_done(h.ops->context);
    if (settings)
        std::memcpy(settings->netplay_match, &h.match, sizeof h.match);
    if (rom_out && rom_out_size)
        copy_out(rom_out, rom_out_size, initial_rom);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", h.path.c_str(), h.match.session,
                 h.match.slot);
    netplay_status_write(h.path.c_str(), 1, nullptr);
    if (pending_action)
        *pending_action = 0;
    return 1;
}

} // extern "C"
