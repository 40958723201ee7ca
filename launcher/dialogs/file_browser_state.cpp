// The built-in browser's state and everything it decides: where it starts,
// what it lists and in which order, and what its buttons accept. Drawing is
// the page's (launcher/pages/file_browser.cpp).
#include "launcher/dialogs/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

file_browser_state g_file_browser;

namespace {

namespace fs = std::filesystem;

file_browser_state &S() { return g_file_browser; }

// Copies text that fits; false (buffer untouched) when it would be cut.
template <size_t N> bool copy_whole(char (&out)[N], const std::string &text)
{
    if (text.size() + 1 > N)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

template <size_t N> void copy_cut(char (&out)[N], const std::string &text)
{
    std::snprintf(out, N, "%s", text.c_str());
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

bool is_folder(const fs::path &p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool path_exists(const fs::path &p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

fs::path current_dir()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path() : cwd;
}

// The folder field without trailing separators (the root keeps its own).
fs::path folder_path()
{
    std::string text = S().folder;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

const char kTooLong[] = "That path is too long.";

} // namespace

void file_browser_set_message(const char *text) { copy_cut(S().message, text ? text : ""); }

fs::path file_browser_start_path(const launcher_model *model, const std::string &default_path)
{
    if (!default_path.empty() && path_exists(fs::path(default_path)))
        return fs::path(default_path);
    const char *content = model_content_path(model);
    if (content && *content) {
        fs::path p = fs::path(content);
        if (path_exists(p) && !is_folder(p))
            return p;
    }
    if (const char *image = std::getenv("DRAVIK_APPIMAGE_PATH")) {
        fs::path parent = fs::path(image).parent_path();
        if (is_folder(parent))
            return parent;
    }
    if (const char *home = std::getenv("HOME"))
        return fs::path(home);
    return current_dir();
}

void file_browser_open(launcher_model *model, file_request request)
{
    S() = file_browser_state{};
    file_browser_state &s = S();
    s.open = true;
    s.kind = request.kind;
    s.in_setup_wizard = request.in_setup_wizard;
    s.filters = std::move(request.filters);
    s.description = std::move(request.description);
    s.completion = std::move(request.completion);
    const char *fallback = s.kind == FILE_REQUEST_FOLDER ? "Select folder"
                           : s.kind == FILE_REQUEST_SAVE ? "Save file"
                                                         : "Select file";
    copy_cut(s.title, request.title.empty() ? std::string(fallback) : request.title);

    // A save target that is not there yet is still the one proposed: its
    // folder is listed and its name stands in the field. (Anywhere else the
    // field would offer the selected content to be saved over.)
    fs::path proposed(request.default_path);
    bool new_target = s.kind == FILE_REQUEST_SAVE && !proposed.empty() && !path_exists(proposed) &&
                      !proposed.filename().empty() && is_folder(proposed.parent_path());
    fs::path p = new_target ? proposed : file_browser_start_path(model, request.default_path);
    if (new_target || (path_exists(p) && !is_folder(p))) {
        if (s.kind != FILE_REQUEST_FOLDER) {
            std::error_code ec;
            fs::path full = fs::absolute(p, ec);
            copy_cut(s.name, (ec ? p : full).string());
        }
        p = p.parent_path();
    }
    if (p.empty() || !is_folder(p))
        p = current_dir();
    copy_cut(s.folder, p.string());
    s.focus_name = true;
}

void file_browser_finish(const char *path)
{
    file_completion completion = std::move(S().completion);
    S() = file_browser_state{};
    if (completion)
        completion(path);
}

bool file_browser_filter_match(const fs::path &path)
{
    const file_browser_state &s = S();
    if (s.filters.empty())
        return true;
    std::string name = lower(path.filename().string());
    for (const std::string &f : s.filters) {
        std::string filter = lower(f);
        if (filter.empty() || filter == "*" || filter == "*.*")
            return true;
        if (filter.size() >= 2 && filter[0] == '*') {
            std::string rest = filter.substr(1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        } else if (name == filter) {
            return true;
        }
    }
    return false;
}

bool file_browser_entry_less(const file_browser_entry &a, const file_browser_entry &b)
{
    if (a.folder != b.folder)
        return a.folder;
    return lower(a.path.filename().string()) < lower(b.path.filename().string());
}

std::vector<file_browser_entry> file_browser_list(void)
{
    file_browser_state &s = S();
    std::vector<file_browser_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder_path(), ec);
    if (ec) {
        if (ec != std::errc::permission_denied && !s.message[0])
            file_browser_set_message("Unable to open this folder.");
        return entries;
    }
    // A read error part-way keeps what was read.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code status_ec;
        fs::file_status st = it->status(status_ec);
        if (status_ec)
            continue;
        bool folder = st.type() == fs::file_type::directory;
        if (!folder && (s.kind == FILE_REQUEST_FOLDER || !file_browser_filter_match(it->path())))
            continue;
        entries.push_back({it->path(), folder});
        if (ec)
            break;
    }
    std::sort(entries.begin(), entries.end(), file_browser_entry_less);
    return entries;
}

void file_browser_pick_entry(const file_browser_entry &entry)
{
    file_browser_state &s = S();
    s.message[0] = '\0';
    s.overwrite_armed = false;
    std::string path = entry.path.string();
    if (!copy_whole(entry.folder ? s.folder : s.name, path)) {
        file_browser_set_message(kTooLong);
        return;
    }
    if (entry.folder)
        s.name[0] = '\0';
}

void file_browser_up(void)
{
    file_browser_state &s = S();
    fs::path parent = folder_path().parent_path();
    if (!parent.empty())
        copy_cut(s.folder, parent.string());
    s.name[0] = '\0';
    s.message[0] = '\0';
}

void file_browser_home(void)
{
    file_browser_state &s = S();
    const char *home = std::getenv("HOME");
    if (!home)
        return;
    copy_cut(s.folder, home);
    s.name[0] = '\0';
    s.message[0] = '\0';
}

void file_browser_folder_entered(void)
{
    if (is_folder(folder_path()))
        S().message[0] = '\0';
    else
        file_browser_set_message("That folder does not exist or cannot be opened.");
}

bool file_browser_action(std::string *accepted)
{
    file_browser_state &s = S();
    fs::path target;
    if (s.kind == FILE_REQUEST_FOLDER) {
        if (!is_folder(folder_path())) {
            file_browser_set_message("Open an existing folder first.");
            return false;
        }
        target = fs::path(s.folder);
    } else {
        fs::path name = fs::path(s.name);
        if (s.kind == FILE_REQUEST_SAVE && (!s.name[0] || name.filename().empty())) {
            file_browser_set_message("Type a file name to save as.");
            return false;
        }
        // A relative name belongs to the listed folder, in both modes.
        target = name.is_relative() && s.name[0] ? folder_path() / name : name;
        if (s.kind == FILE_REQUEST_SAVE) {
            fs::path parent = target.parent_path();
            if (parent.empty())
                parent = folder_path();
            if (!is_folder(parent)) {
                file_browser_set_message("That folder does not exist.");
                return false;
            }
            if (is_folder(target)) {
                file_browser_set_message("That is a folder.");
                return false;
            }
            if (path_exists(target) && !s.overwrite_armed) {
                s.overwrite_armed = true;
                file_browser_set_message("That file already exists. Press Overwrite to replace it.");
                return false;
            }
        } else {
            std::error_code ec;
            if (!s.name[0] || !fs::is_regular_file(target, ec) || !file_browser_filter_match(target)) {
                if (!s.description.empty()) {
                    char text[256];
                    std::snprintf(text, sizeof text, "Select an existing file matching: %s", s.description.c_str());
                    file_browser_set_message(text);
                } else {
                    file_browser_set_message("Select an existing file of the right type.");
                }
                return false;
            }
        }
    }
    std::string path = target.string();
    // A path that does not fit the name field is refused, never cut.
    if (path.size() + 1 > sizeof s.name) {
        file_browser_set_message(kTooLong);
        return false;
    }
    if (accepted)
        *accepted = path;
    return true;
}
