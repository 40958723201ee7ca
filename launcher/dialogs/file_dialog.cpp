// The file-request service: desktop dialog first, the built-in browser when
// none can be shown; the one deferred dialog; the folder check and file URLs.
#include "launcher/dialogs/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

bool native_picker_failed = false;

namespace {

namespace fs = std::filesystem;

// The desktop dialogs' answer: a path is at most 511 bytes.
char file_dialog_result_buffer[512];

bool regular_file(const char *path)
{
    if (!path || !*path)
        return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

std::vector<std::string> pattern_list(const char *const *patterns, int count)
{
    std::vector<std::string> out;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            out.emplace_back(patterns[i]);
    return out;
}

file_request plain_request(int kind, const char *title, std::vector<std::string> filters, const char *description,
                           file_completion completion)
{
    file_request r;
    r.kind = kind;
    r.title = title ? title : "";
    r.filters = std::move(filters);
    r.description = description ? description : "";
    r.completion = std::move(completion);
    return r;
}

const char *or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

struct pending_native_dialog {
    bool pending = false;
    int kind = 0;
    fs::path path;
    native_dialog_completion completion;
} g_pending;

native_dialog_runner g_runner;
native_dialog_error_sink g_error_sink;

} // namespace

void file_dialog_open_file(launcher_model *model, const char *title, std::vector<std::string> filters,
                           const char *description, file_completion completion)
{
    file_dialog_dispatch(model, plain_request(FILE_REQUEST_OPEN, title, std::move(filters), description,
                                              std::move(completion)));
}

void file_dialog_save_file(launcher_model *model, const char *title, std::vector<std::string> filters,
                           const char *description, file_completion completion)
{
    file_dialog_dispatch(model, plain_request(FILE_REQUEST_SAVE, title, std::move(filters), description,
                                              std::move(completion)));
}

void file_dialog_select_folder(launcher_model *model, const char *title, file_completion completion)
{
    file_dialog_dispatch(model, plain_request(FILE_REQUEST_FOLDER, title, {}, nullptr, std::move(completion)));
}

file_request file_request_build(launcher_model *model, const char *title, const char *const *patterns, int count,
                                const char *description, bool in_setup_wizard)
{
    file_request r;
    r.kind = FILE_REQUEST_OPEN;
    r.title = title && *title ? title : "Select game file";
    r.filters = pattern_list(patterns, count);
    r.description = description ? description : "";
    const char *content = model_content_path(model);
    const char *hint = std::getenv("DRAVIK_DISC_HINT");
    if (regular_file(content))
        r.default_path = content;
    else if (regular_file(hint))
        r.default_path = hint;
    r.in_setup_wizard = in_setup_wizard;
    return r;
}

void file_dialog_open_content(launcher_model *model, const char *title, const char *const *patterns, int count,
                              const char *description, bool in_setup_wizard)
{
    file_request r = file_request_build(model, title, patterns, count, description, in_setup_wizard);
    r.completion = [model](const char *path) {
        if (path)
            model_select_content(model, path);
    };
    file_dialog_dispatch(model, std::move(r));
}

void file_dialog_dispatch(launcher_model *model, file_request request)
{
    if (platform_native_picker_available()) {
        std::vector<const char *> patterns;
        for (const std::string &p : request.filters)
            patterns.push_back(p.c_str());
        const char *const *list = patterns.empty() ? nullptr : patterns.data();
        int count = (int)patterns.size();
        const char *title = or_null(request.title);
        const char *description = or_null(request.description);
        char *out = file_dialog_result_buffer;
        size_t size = sizeof file_dialog_result_buffer;
        int result = -1;
        bool known = true;
        switch (request.kind) {
        case FILE_REQUEST_OPEN:
            result = picker_open_file(title, list, count, description, out, size);
            break;
        case FILE_REQUEST_SAVE:
            result = picker_save_file(title, list, count, description, out, size);
            break;
        case FILE_REQUEST_FOLDER:
            result = picker_select_folder(title, or_null(request.default_path), out, size);
            break;
        default:
            known = false;
            break;
        }
        if (known && (result == 1 || result == 0 || result == PICKER_PATH_TOO_LONG)) {
            // A path that does not fit is refused like a cancel, never cut;
            // the launcher's message says so until a pick goes through (the
            // completion may then say something of its own).
            if (result == PICKER_PATH_TOO_LONG && model)
                std::snprintf(model->job_message, sizeof model->job_message, "%s", "That path is too long.");
            else if (result == 1 && model)
                model->job_message[0] = '\0';
            if (request.completion)
                request.completion(result == 1 ? out : nullptr);
            return;
        }
        native_picker_failed = true;
    }
    file_browser_open(model, std::move(request));
}

void file_dialog_set_native_runner(native_dialog_runner runner, native_dialog_error_sink sink)
{
    g_runner = std::move(runner);
    g_error_sink = std::move(sink);
}

bool file_dialog_queue_native(int kind, const fs::path &initial, native_dialog_completion completion,
                              std::string *error)
{
    if (error)
        error->clear();
    if (g_pending.pending) {
        if (error)
            *error = "A file selection is already pending";
        return false;
    }
    g_pending.pending = true;
    g_pending.kind = kind;
    g_pending.path = initial;
    g_pending.completion = std::move(completion);
    return true;
}

void file_dialog_clear_native(void) { g_pending = pending_native_dialog{}; }

void file_dialog_deliver(void)
{
    if (!g_pending.pending)
        return;
    // Taken out first, so that the completion may queue the next one.
    int kind = g_pending.kind;
    fs::path initial = std::move(g_pending.path);
    native_dialog_completion completion = std::move(g_pending.completion);
    file_dialog_clear_native();
    fs::path chosen;
    std::string error;
    if (g_runner)
        g_runner(kind, initial, chosen, error);
    if (!error.empty()) {
        if (g_error_sink)
            g_error_sink(error.c_str());
    } else if (!chosen.empty() && completion) {
        completion(chosen);
    }
}

bool file_dialog_check_folder(const char *path, std::string *url, std::string *error)
{
    std::string url_text, error_text;
    bool ok = false;
    try {
        if (!path || !*path) {
            error_text = "No folder selected.";
        } else {
            std::error_code ec;
            fs::path absolute = fs::absolute(fs::path(path), ec);
            if (ec) {
                error_text = ec.message();
            } else {
                fs::file_status st = fs::status(absolute, ec);
                if (ec)
                    error_text = ec.message();
                else if (st.type() == fs::file_type::not_found)
                    error_text = std::make_error_code(std::errc::no_such_file_or_directory).message();
                else if (st.type() != fs::file_type::directory)
                    error_text = "The selected folder does not exist.";
                else {
                    url_text = file_url_from_path(absolute.string());
                    ok = true;
                }
            }
        }
    } catch (const std::exception &e) {
        url_text.clear();
        error_text = std::string("Invalid folder path: ") + e.what();
        ok = false;
    }
    if (url)
        *url = url_text;
    if (error)
        *error = error_text;
    return ok;
}

std::string file_url_from_path(const std::string &path)
{
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    bool network = path.size() >= 2 && separator(path[0]) && separator(path[1]);
    std::string text = path;
    for (char &c : text)
        if (c == '\\')
            c = '/';
    text = fs::path(text).lexically_normal().string();
    for (char &c : text)
        if (c == '\\')
            c = '/';
    if (network && text.rfind("//", 0) != 0)
        text = (!text.empty() && text[0] == '/' ? "/" : "//") + text;
    std::string url = text.rfind("//", 0) == 0 ? "file:" : !text.empty() && text[0] == '/' ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/' ||
                    (c == ':' && i == 1 && text.size() >= 3 && text[2] == '/');
        if (keep) {
            url += (char)c;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}
