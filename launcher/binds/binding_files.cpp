// Reading and replacing the binding files the launcher shares with the
// sibling runtimes, and the line routines their readers and rewriters use.
#include "launcher/binds/binds.h"
#include "launcher/binds/binds_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace binds_detail {

// Moves whole binding files between disk and strings, and cuts their lines into sections, keys and
// values. Text read here can be split into lines, edited by a caller and joined again for writing,
// which first reads the existing file as a check. The routines keep no state between calls, and
// failures come back as return values. A null or empty path reads as absent but is refused for
// writing.
file_state read_binding_file(const char *path, std::string &out)
{
    out.clear();
    if (!path || !*path || file_is_absent(path))
        return file_state::absent;
    size_t length = 0;
    char *text = file_read_all(path, &length);
    if (!text)
        return file_state::unreadable;
    // The explicit length keeps any zero bytes in the file, which a plain C string copy would stop
    // at.
    out.assign(text, length);
    std::free(text);
    return file_state::read;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        size_t end = nl;
        // "a\r\n\nb" gives "a", "" and "b"; a last line without a line feed keeps its carriage
        // return.
        while (end > pos && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

bool write_binding_file(const char *path, const std::string &text)
{
    if (!path || !*path)
        return false;
    if (!file_is_absent(path)) {
        std::string current;
        // The content is discarded; only the proof that the file can be read matters.
        if (read_binding_file(path, current) != file_state::read)
            return false;
    }
    return file_write_replace(path, text.data(), text.size()) == 1;
}

bool write_binding_lines(const char *path, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        // Every line gets a line feed, so CRLF files come back with LF endings.
        text += '\n';
    }
    return write_binding_file(path, text);
}

std::string section_name(const std::string &line)
{
    size_t close = line.find(']');
    // "[pad]" has its bracket at 4, so 3 characters from index 1 give "pad". The line must not be
    // empty, or substr throws.
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

std::string trim_text(const std::string &text)
{
    size_t b = 0, e = text.size();
    // The cast matters because isspace is undefined for negative char values other than EOF.
    while (e > b && std::isspace((unsigned char)text[e - 1]))
        --e;
    while (b < e && std::isspace((unsigned char)text[b]))
        ++b;
    return text.substr(b, e - b);
}

std::string lower_text(std::string text)
{
    for (char &c : text)
        c = (char)std::tolower((unsigned char)c);
    return text;
}

std::string skip_blanks(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : text.substr(b);
}

bool line_sets_key(const std::string &line, const std::string &key)
{
    std::string rest = skip_blanks(line);
    if (rest.compare(0, key.size(), key) != 0)
        return false;
    size_t i = key.size();
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    // Requiring "=" here stops key "a" from matching "ab = 1". Case counts.
    return i < rest.size() && rest[i] == '=';
}

} // namespace binds_detail

extern "C" int binds_sibling_path(const char *base, const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    // Emptied before base is read, so base must not share this buffer.
    out[0] = '\0';
    if (!name)
        return 0;
    size_t folder = 0;
    if (base) {
        const char *slash = std::strrchr(base, '/');
        const char *back = std::strrchr(base, '\\');
        if (!slash || (back && back > slash))
            slash = back;
        // "cfg/config.ini" gives 4, keeping the separator; with "input.ini" the result needs 14
        // bytes including the terminator.
        folder = slash ? (size_t)(slash - base) + 1 : 0;
    }
    size_t n = std::strlen(name);
    // A path that does not fit is refused: a cut one would name another file.
    if (folder + n + 1 > size)
        return 0;
    if (folder)
        std::memcpy(out, base, folder);
    std::memcpy(out + folder, name, n + 1);
    return 1;
}
