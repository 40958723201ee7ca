// The check itself: update.ini, the release document fetched with curl,
// the offer box and the updater's start.
#include "host/update/update.h"
#include "base/os/os.h"
#include "base/os/process.h"
#include "base/text/json.h"
#include "base/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kTitle[] = "Quarnel in Skarrow Dravik";
// Notes are read whole up to 1 MiB; escaped, such a body takes up to six
// times that in the document.
const size_t kDocumentLimit = 8u << 20;

char g_notes[(1u << 20) + 1];
// Why the last fetch gave nothing, as the line the check prints.
const char *g_refusal = "";
const char kNoAnswer[] = "no release information (offline?)";
const char kNotARelease[] = "the answer is not a release document";
const char kNoDigest[] = "no digest in the release notes";
// Whether the last fetch read an answer as a release document: what is
// wrong with one is all there is to say, it was no failure to reach the
// release service.
bool g_document_read = false;
char g_digest[65];
char g_clean[4096];
char g_dialog[6144];
char g_wrapped[8192];
std::string g_ini_path;

// Text from the release document on its way to a terminal: control bytes
// become "?", so a document cannot move the cursor, clear the screen or
// retitle the window. Line feeds stay.
std::string printable(const char *text)
{
    std::string out = text ? text : "";
    text_mask_controls(out.data(), 1);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string parent_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string exe_folder()
{
    char exe[4096];
    if (!os_exe_path(exe, sizeof exe))
        return "";
    return parent_of(exe);
}

// An entry the project is known by, under its own name or, while an
// install swaps it in, under the names of its old and new copies beside the
// install's record: a start then still finds the install it must take up.
bool project_entry(const std::string &folder, const char *name)
{
    const std::string path = folder + "/" + name;
    return exists(path) ||
           (exists(folder + "/" UPDATE_RECORD_NAME) && (exists(path + ".update-old") || exists(path + ".update-new")));
}

// ---- update.ini (section [Update], keys compared without case) ----------

std::string read_text(const std::string &path)
{
    size_t len = 0;
    char *data = file_read_all(path.c_str(), &len);
    if (!data)
        return "";
    std::string text(data, len);
    std::free(data);
    return text;
}

// update.ini holds two short keys and an address: 64 KiB is far more than
// any the program or a player writes.
const uint64_t kIniLimit = 64u << 10;
const char kBom[] = "\xEF\xBB\xBF";

// update.ini's text without a leading byte-order mark (*bom says whether
// there was one). False when a file is there but cannot be read (too large,
// not a regular file): its settings are unknown, and it is never replaced.
bool read_ini(std::string &text, bool *bom = nullptr)
{
    text.clear();
    if (bom)
        *bom = false;
    const char *path = update_ini_path();
    char *data = nullptr;
    uint64_t size = 0;
    const int status = file_read_whole(path, kIniLimit, &data, &size);
    if (status == FILE_READ_MISSING)
        return true;
    if (status != FILE_READ_OK) {
        std::fprintf(stderr, "[update] %s cannot be read: %s\n", path, file_last_problem());
        return false;
    }
    const char *start = text_skip_bom(data);
    if (bom)
        *bom = start != data;
    text.assign(start, static_cast<size_t>(size) - static_cast<size_t>(start - data));
    std::free(data);
    return true;
}

bool in_update_section(const std::string &line, bool current)
{
    if (line.empty() || line[0] != '[')
        return current;
    return text_equal_nocase(line.c_str(), "[Update]") != 0;
}

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

bool ini_get(const char *key, std::string &value)
{
    std::string text;
    read_ini(text);
    bool section = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        section = in_update_section(line, section);
        const size_t eq = line.find('=');
        if (!section || line[0] == '[' || eq == std::string::npos)
            continue;
        if (text_equal_nocase(trim(line.substr(0, eq)).c_str(), key)) {
            value = trim(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

// Replaces or adds the key, keeping every other line; through "%s.tmp".
bool ini_set(const char *key, const std::string &value)
{
    std::string text;
    bool bom = false;
    if (!read_ini(text, &bom))
        return false;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    bool section = false, done = false;
    long section_end = -1;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string line = trim(lines[i]);
        const bool was = section;
        section = in_update_section(line, section);
        if (was && !section && section_end < 0)
            section_end = (long)i;
        const size_t eq = line.find('=');
        if (section && !line.empty() && line[0] != '[' && eq != std::string::npos &&
            text_equal_nocase(trim(line.substr(0, eq)).c_str(), key)) {
            lines[i] = std::string(key) + "=" + value;
            done = true;
        }
        if (section && line[0] == '[')
            section_end = -1;
    }
    if (!done) {
        bool has_section = false;
        for (const std::string &l : lines)
            if (text_equal_nocase(trim(l).c_str(), "[Update]"))
                has_section = true;
        if (!has_section) {
            lines.push_back("[Update]");
            lines.push_back(std::string(key) + "=" + value);
        } else if (section_end >= 0) {
            lines.insert(lines.begin() + section_end, std::string(key) + "=" + value);
        } else {
            lines.push_back(std::string(key) + "=" + value);
        }
    }
    std::string out = bom ? kBom : "";
    for (const std::string &l : lines)
        out += l + "\n";
    if (file_write_replace(update_ini_path(), out.data(), out.size()) == 1)
        return true;
    std::fprintf(stderr, "[update] %s cannot be written: %s\n", update_ini_path(), file_last_problem());
    return false;
}

// ---- curl -------------------------------------------------------------------

std::string private_temp_folder()
{
    char tmp[4096];
    if (!os_temp_dir(tmp, sizeof tmp))
        return "";
    std::string templ = std::string(tmp) + "/qs-update-XXXXXX";
    if (!mkdtemp(templ.data()))
        return "";
    return templ;
}

// The document curl wrote: FILE_READ_OK with its text, else why not.
int read_document(const std::string &path, std::string &out)
{
    char *data = nullptr;
    uint64_t size = 0;
    const int status = file_read_whole(path.c_str(), kDocumentLimit, &data, &size);
    if (status == FILE_READ_OK)
        out.assign(data, static_cast<size_t>(size));
    std::free(data);
    return status;
}

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// What a fetch that gave no document says besides "offline?": an answer
// that came, or an address that was not followed.
std::string g_fetch_reason;

void note_fetch_failure(const update_get_result &got)
{
    char line[1400] = "";
    if (got.outcome == UPDATE_GET_HTTP_ERROR && got.http_status > 0)
        std::snprintf(line, sizeof line, "the release service answered HTTP %d", got.http_status);
    else if (got.outcome == UPDATE_GET_HTTP_ERROR)
        std::snprintf(line, sizeof line, "the release service answered a redirect without an address");
    else if (got.outcome == UPDATE_GET_REFUSED_ADDRESS)
        std::snprintf(line, sizeof line, "the release service sent us to %s, which is not an allowed address",
                      printable(got.address).c_str());
    else if (got.outcome == UPDATE_GET_TOO_MANY_REDIRECTS)
        std::snprintf(line, sizeof line, "the release service redirected more than 5 times");
    else if (got.outcome == UPDATE_GET_TOO_LARGE)
        std::snprintf(line, sizeof line, "the release service's answer is larger than %zu MiB", kDocumentLimit >> 20);
    else if (got.outcome == UPDATE_GET_WRITE_FAILED)
        std::snprintf(line, sizeof line, "the release document cannot be written in the temporary folder (%s)",
                      std::strerror(got.write_errno));
    g_fetch_reason = line;
}

std::string release_url()
{
    std::string url;
    ini_get("ReleaseUrl", url);
    return url;
}

} // namespace

extern "C" const char *update_ini_path(void)
{
    if (g_ini_path.empty())
        g_ini_path = exe_folder() + "/update.ini";
    return g_ini_path.c_str();
}

extern "C" int update_check_on_start_get(void)
{
    std::string v;
    if (!ini_get("CheckOnStart", v) || v.empty())
        return 1;
    return std::atoi(v.c_str());
}

extern "C" void update_check_on_start_set(int on) { ini_set("CheckOnStart", on ? "1" : "0"); }

extern "C" const char *update_release_notes(void) { return g_notes; }
extern "C" const char *update_release_digest(void) { return g_digest; }

extern "C" const char *update_fetch_refusal(void) { return g_refusal; }

extern "C" int update_fetch_release(char version[64], char url[1024])
{
    version[0] = url[0] = '\0';
    g_notes[0] = g_digest[0] = '\0';
    g_refusal = kNoAnswer;
    g_document_read = false;
    g_fetch_reason.clear();
    const std::string endpoint = release_url();
    if (!update_url_allowed(endpoint.c_str()))
        return 0;
    const std::string folder = private_temp_folder();
    if (folder.empty())
        return 0;
    const std::string doc_path = folder + "/qs-latest-release.json";
    static const char *const kCurlArgs[] = {"-s", "--fail", "--connect-timeout", "3", "--max-time", "6",
                                            "-H", "Accept: application/vnd.github+json",
                                            "-H", "User-Agent: QuarnelInSkarrowVendrel-updater", nullptr};
    update_get_result got;
    const bool fetched =
        update_get(endpoint.c_str(), doc_path.c_str(), kCurlArgs, 8000, kDocumentLimit, nullptr, &got) == 1;
    if (!fetched)
        note_fetch_failure(got);
    std::string doc;
    const int read = fetched ? read_document(doc_path, doc) : FILE_READ_MISSING;
    unlink(doc_path.c_str());
    rmdir(folder.c_str());
    if (!g_fetch_reason.empty())
        g_refusal = g_fetch_reason.c_str();
    // An answer too large to be ours is an answer, only not a release.
    g_document_read = read == FILE_READ_OK || read == FILE_READ_TOO_LARGE;
    if (g_document_read)
        g_refusal = kNotARelease;
    if (read != FILE_READ_OK)
        return 0;

    char tag[64];
    if (!update_json_string(doc.c_str(), "tag_name", tag, sizeof tag) || update_parse_version(tag) == 0)
        return 0;
    int problem = UPDATE_TEXT_OK;
    update_json_text_checked(doc.c_str(), "body", g_notes, sizeof g_notes, &problem);
    if (problem == UPDATE_TEXT_INVALID) {
        g_notes[0] = '\0';
        g_refusal = "the release notes hold a \\u0000 or a lone surrogate";
        return 0;
    }
    if (problem == UPDATE_TEXT_TOO_LONG) {
        g_notes[0] = '\0';
        g_refusal = "the release notes are longer than 1 MiB";
        return 0;
    }

    // The first asset address of ours, members found as keys only (at any
    // depth: the assets are objects in a list), each value decoded as JSON
    // gives it and at most 1,023 bytes.
    std::string asset;
    vendrel::json::walk(doc, vendrel::json::ending::whole,
                        [&](int, std::string_view key, const vendrel::json::value &v) {
                            if (!asset.empty() || v.kind != vendrel::json::kind::string ||
                                !vendrel::json::key_equals(key, "browser_download_url"))
                                return;
                            std::string value;
                            if (!vendrel::json::decode_string(v.text, value) || value.find('\0') != std::string::npos)
                                return;
                            if (value.size() > 1023)
                                value.resize(1023);
                            if (value.size() > 16 && ends_with(value, "-linux-x64.zip"))
                                asset = value;
                        });
    if (asset.empty() || !update_url_allowed(asset.c_str()))
        return 0;
    const std::string archive = asset.substr(asset.find_last_of('/') + 1);
    if (!update_notes_digest(g_notes, archive.c_str(), g_digest)) {
        g_refusal = kNoDigest;
        return 0;
    }
    g_refusal = "";
    std::snprintf(version, 64, "%s", tag);
    std::snprintf(url, 1024, "%s", asset.c_str());
    return 1;
}

extern "C" int update_start_script(const char *project_folder, const char *url, const char *version)
{
    if (!project_folder || !update_url_allowed(url) || update_parse_version(version) == 0 || !g_digest[0])
        return 0;
    const std::string program = exe_folder() + "/vendrel-updater";
    const std::string body = read_text(program);
    if (body.empty())
        return 0;
    const std::string folder = private_temp_folder();
    if (folder.empty())
        return 0;
    // A copy of its own, so the update can replace the one in the project.
    const std::string copy = folder + "/vendrel-updater";
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        rmdir(folder.c_str());
        return 0;
    }
    bool ok = write(fd, body.data(), body.size()) == (ssize_t)body.size();
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(copy.c_str());
        rmdir(folder.c_str());
        return 0;
    }
    std::string pid = std::to_string((long)getpid());
    std::string root = project_folder, u = url, v = version, digest = g_digest;
    char *argv[] = {const_cast<char *>(copy.c_str()), root.data(), u.data(), pid.data(), v.data(), digest.data(),
                    nullptr};
    os_process proc;
    if (!os_process_start(&proc, argv, nullptr, project_folder, 0)) {
        unlink(copy.c_str());
        rmdir(folder.c_str());
        return 0;
    }
    return 1;
}

extern "C" int update_project_folder(char *out, size_t size)
{
    std::string folder = exe_folder();
    for (int up = 0; up < 3 && !folder.empty(); ++up) {
        if (project_entry(folder, "rom_identity.txt") && project_entry(folder, "vendrel")) {
            if (!out || folder.size() >= size)
                return 0;
            std::memcpy(out, folder.c_str(), folder.size() + 1);
            return 1;
        }
        const std::string parent = parent_of(folder);
        if (parent == folder)
            break;
        folder = parent;
    }
    return 0;
}

extern "C" void update_check(const char *installed_version)
{
    std::string installed = installed_version ? installed_version : "";
    const char *pretend = std::getenv("QS_UPDATE_PRETEND_VERSION");
    if (pretend && update_parse_version(pretend) > 0)
        installed = pretend;
    const long installed_number = update_parse_version(installed.c_str());
    if (installed_number == 0)
        return;
    if (update_check_on_start_get() == 0)
        return;
    const char *pellomar = std::getenv("PELLOMAR");
    if (pellomar && std::strcmp(pellomar, "1") == 0) {
        std::fprintf(stderr, "[update] started by Pellomar, which keeps the game up to date\n");
        return;
    }
    char found[4096];
    if (!update_project_folder(found, sizeof found))
        return;
    const std::string project = found;
    if (exists(project + "/.git"))
        return;
    // Without a release service there is nothing to ask.
    if (release_url().empty())
        return;
    // An update goes only where an install of it cut short would be taken
    // up at the next start.
    if (const char *why = update_folder_refusal(project.c_str())) {
        std::fprintf(stderr, "[update] no update is offered for %s: %s\n", project.c_str(), why);
        return;
    }

    char latest[64], url[1024];
    if (!update_fetch_release(latest, url)) {
        // A release that was read gets what is wrong with it alone; a check
        // that got none ends in the line for no answer, after what came
        // instead when something did.
        if (std::strcmp(update_fetch_refusal(), kNoAnswer) != 0)
            std::fprintf(stderr, "[update] %s\n", update_fetch_refusal());
        if (!g_document_read)
            std::fprintf(stderr, "[update] %s\n", kNoAnswer);
        return;
    }
    std::fprintf(stderr, "[update] installed %s, latest %s\n", installed.c_str(), printable(latest).c_str());
    if (installed_number >= update_parse_version(latest))
        return;
    std::string skipped;
    if (ini_get("SkipVersion", skipped) && skipped == latest) {
        std::fprintf(stderr, "[update] %s was skipped by the player\n", printable(latest).c_str());
        return;
    }

    update_clean_notes(g_notes, g_clean, sizeof g_clean);
    const bool notes = g_clean[0] != '\0';
    std::snprintf(g_dialog, sizeof g_dialog,
                  "Quarnel in Skarrow Dravik %s is available (you have %s).\n\n%s%s%sUpdate now: the game closes, "
                  "the update is downloaded and installed, and the setup window opens to rebuild the game. Your "
                  "in-game saves, save states and settings are kept, and a copy of your saves is made first in the "
                  "save-backups folder.\n\nSkip this version: you are not asked about %s again; a newer version "
                  "will still be offered.\n\nYou can turn this check off on the launcher's main screen (\"Check for "
                  "updates on start\").",
                  latest, installed.c_str(), notes ? "What's new:\n" : "", g_clean, notes ? "\n\n" : "", latest);
    update_wrap_notes(g_dialog, g_wrapped, sizeof g_wrapped, 90);

    const os_choice_button buttons[] = {
        {1, "Update now", OS_CHOICE_RETURN}, {2, "Skip this version", 0}, {0, "Later", OS_CHOICE_ESCAPE}};
    const char box_title[] = "Quarnel in Skarrow Dravik - update available";
    int choice = os_choice_box(box_title, g_wrapped, buttons, 3);
    if (choice < 0) {
        // No window system: the offer goes to stderr and counts as "Later".
        std::fprintf(stderr, "[update] %s\n%s\n", box_title, printable(g_wrapped).c_str());
        choice = 0;
    }
    if (choice == 1) {
        if (!update_start_script(project.c_str(), url, latest)) {
            const char text[] = "The updater could not be started. The game will run as is.";
            if (!os_message_box(OS_BOX_WARNING, kTitle, text))
                std::fprintf(stderr, "[update] %s\n", text);
            return;
        }
        std::fprintf(stderr, "[update] updater started for %s; exiting\n", printable(latest).c_str());
        std::fflush(nullptr);
        std::exit(0);
    }
    if (choice == 2) {
        ini_set("SkipVersion", latest);
        std::fprintf(stderr, "[update] the player skipped %s\n", printable(latest).c_str());
    }
}
