// The .snesmod ZIP reader: whole-file read, end-record search, central
// directory walk with its refusals, entry-name safety and extraction.
// Every offset and size is computed in 64 bits and checked against the
// archive's length before it is used.
#include "base/text/text.h"
#include "mods/mod_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/hash/hash.h"
#include "base/os/os.h"
#include "mods/mod_install.h"

namespace fs = std::filesystem;

namespace {

// Reads a ZIP archive held in memory in two passes. zip_read_directory finds the end record and
// turns the central directory into checked zip_entry records; zip_extract_entries then writes
// those entries below a staging folder, taking names, sizes, methods and checksums from the
// records. It needs the same bytes the directory pass saw, since the name and link checks are made
// only there. mod_read_file_bytes loads an archive from disk beforehand. A failure part-way leaves
// the entries listed or files written so far in place, so a false result can come with partial
// output.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kMaxCommentBytes = 65535;

// ZIP numbers are little-endian. Building them byte by byte works at any alignment; the caller
// must have checked that the bytes lie inside the buffer.
uint16_t read_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Returns false in every case so that callers can refuse in one statement; a null error just drops
// the message.
bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

struct file_closer {
    std::FILE *file;
    ~file_closer() {
        if (file)
            std::fclose(file);
    }
};

} // namespace

// The size is found by seeking to the end and back. An empty file succeeds with no bytes, and a
// short read empties the output again.
bool mod_read_file_bytes(const fs::path &path, std::vector<uint8_t> &out, std::string *error) {
    const std::string shown = path.string(); // UTF-8 on this platform
    out.clear();
    // A folder, FIFO or device is refused before anything is read: a FIFO
    // would block the install and a device never end.
    int status = FILE_READ_OK;
    file_closer f{file_open_read(mod_extended_path(path).c_str(), &status)};
    if (!f.file)
        return fail(error, (status == FILE_READ_NOT_REGULAR ? "cannot read " : "cannot open ") + shown);
    if (fseeko(f.file, 0, SEEK_END) != 0)
        return fail(error, "cannot read " + shown);
    off_t size = ftello(f.file);
    // ftello reports failure as a negative number, so the sign is tested before the cast would
    // turn it into a huge unsigned value.
    if (size < 0 || static_cast<uint64_t>(size) > kZipMaxArchiveBytes)
        return fail(error, "archive is too large");
    if (fseeko(f.file, 0, SEEK_SET) != 0)
        return fail(error, "cannot read " + shown);
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(out.data(), 1, out.size(), f.file) != out.size()) {
        out.clear();
        return fail(error, "cannot read " + shown);
    }
    return true;
}

// Judges the name as a path relative to some root. It only tests: the caller keeps its own
// spelling, not the normalised one.
bool zip_entry_path_is_safe(const std::string &name) {
    if (name.empty() || name.size() > kZipMaxNameBytes)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // A letter followed by a colon is a drive prefix, so "C:x" is refused while "ab:c" passes this
    // test.
    if (name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        name[1] == ':')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false; // NUL would cut the name short; other control bytes are never legitimate
    // Archives written on other systems separate elements with backslashes too.
    std::string slashed = name;
    for (char &c : slashed)
        if (c == '\\')
            c = '/';
    // Normalising is purely textual and touches no disk. "a/../b" becomes "b" and passes;
    // "a/../../b" becomes "../b" and is refused. A trailing slash yields an empty last element,
    // which is refused too.
    fs::path normal = fs::path(slashed).lexically_normal();
    for (const fs::path &element : normal) {
        const std::string &text = element.native();
        if (text.empty() || text == "." || text == "..")
            return false;
    }
    return true;
}

bool zip_read_directory(const std::vector<uint8_t> &archive, std::vector<zip_entry> &entries, std::string *error) {
    return zip_read_directory(archive.data(), archive.size(), entries, error, zip_limits{});
}

bool zip_read_directory(const uint8_t *data, uint64_t size, std::vector<zip_entry> &entries, std::string *error,
                        const zip_limits &limits) {
    entries.clear();
    if (size > limits.max_archive_bytes)
        return fail(error, "archive is too large");
    if (size < kEndRecordBytes)
        return fail(error, "not a ZIP archive");

    // The end record is 22 bytes plus a comment of at most 65535, so its signature starts no more
    // than 65557 bytes from the end. For a size of 100000 the search covers offsets 99978 down to
    // 34443.
    const uint64_t highest = size - kEndRecordBytes;
    const uint64_t reach = kEndRecordBytes + kMaxCommentBytes;
    const uint64_t lowest = size > reach ? size - reach : 0;
    uint64_t end_at = UINT64_MAX;
    // Starting one above the highest offset lets the test decrement first, so the body sees both
    // bounds and the unsigned counter stops correctly when the lowest is 0. The match nearest the
    // end wins.
    for (uint64_t at = highest + 1; at-- > lowest;) {
        if (read_u32(data + at) == kEndSignature) {
            end_at = at;
            break;
        }
    }
    if (end_at == UINT64_MAX)
        return fail(error, "ZIP end record is missing");

    const uint64_t count = read_u16(data + end_at + 10);
    const uint64_t directory_size = read_u32(data + end_at + 12);
    const uint64_t directory_offset = read_u32(data + end_at + 16);
    // The limit is said apart from a broken directory: a package that is
    // merely too big should not read as a damaged one.
    if (count > limits.max_entries)
        return fail(error, "ZIP archive has more than " + std::to_string(limits.max_entries) + " entries");
    // Both values come from 32-bit fields but are held in 64 bits, so the sum cannot wrap.
    if (directory_offset + directory_size > size)
        return fail(error, "ZIP central directory is invalid");

    uint64_t pos = directory_offset;
    uint64_t expanded_total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // The order matters: the subtraction cannot wrap once pos is known to be within size, and
        // the signature is read only when a full header is there.
        if (pos > size || size - pos < kCentralHeaderBytes || read_u32(data + pos) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t *h = data + pos;
        const uint16_t flags = read_u16(h + 8);
        zip_entry entry;
        entry.method = read_u16(h + 10);
        if (flags & 1)
            return fail(error, "encrypted ZIP entries are not supported");
        // Method 0 is stored and 8 is deflate, the two that extraction handles.
        if (entry.method != 0 && entry.method != 8)
            return fail(error, "ZIP compression method is not supported");
        entry.crc32 = read_u32(h + 16);
        entry.compressed_size = read_u32(h + 20);
        entry.expanded_size = read_u32(h + 24);
        const uint64_t name_length = read_u16(h + 28);
        const uint64_t extra_length = read_u16(h + 30);
        const uint64_t comment_length = read_u16(h + 32);
        entry.local_header_offset = read_u32(h + 42);
        if ((read_u16(h + 4) >> 8) == 3) // made on Unix: st_mode in the high half
            entry.unix_mode = read_u32(h + 38) >> 16;
        // The three variable parts follow the fixed header, so their lengths also give the next
        // record's position.
        const uint64_t next = pos + kCentralHeaderBytes + name_length + extra_length + comment_length;
        if (next > size)
            return fail(error, "ZIP entry name is truncated");
        entry.name.assign(reinterpret_cast<const char *>(h + kCentralHeaderBytes), name_length);
        for (char &c : entry.name)
            if (c == '\\')
                c = '/';
        // Tested after the backslashes are converted, so "maps\" counts as a directory as well.
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        // The final slash is dropped because the path check refuses an empty last element. A bare
        // "/" becomes empty and is refused.
        std::string tested = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!zip_entry_path_is_safe(tested)) {
            std::string shown;
            for (char c : entry.name)
                shown.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
            return fail(error, "unsafe ZIP path: " + shown);
        }
        // A type of 0 means that no file type was recorded, and such an entry is accepted.
        const uint32_t type = entry.unix_mode & S_IFMT;
        if (limits.unix_modes && type != 0 && type != S_IFREG && type != S_IFDIR)
            return fail(error, "ZIP entry is a link, device or fifo: " + entry.name);
        // Sums the declared sizes before anything is inflated. At most 65535 entries of under 4
        // GiB each cannot overflow 64 bits.
        expanded_total += entry.expanded_size;
        if (expanded_total > limits.max_expanded_bytes)
            return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(entry));
        pos = next;
    }
    return true;
}

bool zip_extract_entries(const std::vector<uint8_t> &archive, const std::vector<zip_entry> &entries,
                         const fs::path &staging, std::string *error) {
    return zip_extract_entries(archive.data(), archive.size(), entries, staging, error, zip_limits{});
}

bool zip_extract_entries(const uint8_t *data, uint64_t size, const std::vector<zip_entry> &entries,
                         const fs::path &staging, std::string *error, const zip_limits &limits) {
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec)
        return fail(error, "cannot create staging directory: " + ec.message());
    std::vector<uint8_t> expanded;
    for (const zip_entry &entry : entries) {
        // Polled between entries only, so an entry already begun is finished before a stop takes
        // effect.
        if (limits.stop && limits.stop())
            return fail(error, "extraction stopped");
        // Joining an absolute name would discard the staging folder altogether, which is why names
        // must have passed the directory checks.
        const fs::path output = staging / fs::u8path(entry.name);
        if (entry.directory) {
            fs::create_directories(output, ec);
            if (ec)
                return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        const uint64_t local = entry.local_header_offset;
        if (local + kLocalHeaderBytes > size || read_u32(data + local) != kLocalSignature)
            return fail(error, "ZIP local entry is invalid");
        // The local header carries its own name and extra lengths, which may differ from the
        // central ones, so the payload's start is worked out from these.
        const uint64_t start =
            local + kLocalHeaderBytes + read_u16(data + local + 26) + read_u16(data + local + 28);
        if (start > size || size - start < entry.compressed_size)
            return fail(error, "ZIP entry payload is invalid");

        const uint8_t *bytes = data + start;
        uint64_t length = entry.compressed_size;
        // The buffer is shared by all entries, so the bytes pointer into it holds only until the
        // next inflate. Stored data is used straight from the archive.
        if (entry.method == 8) {
            if (!inflate_raw(bytes, entry.compressed_size, entry.expanded_size, expanded))
                return fail(error, "cannot inflate ZIP entry: " + entry.name);
            bytes = expanded.data();
            length = expanded.size();
        } else if (entry.compressed_size != entry.expanded_size) {
            return fail(error, "stored ZIP entry has inconsistent size");
        }
        // Checked before the output is opened, so a mismatch writes no file for this entry.
        if (crc32_buffer(bytes, length) != entry.crc32)
            return fail(error, "ZIP entry checksum failed: " + entry.name);

        // An archive need not list a folder before the files inside it.
        fs::create_directories(output.parent_path(), ec);
        if (ec)
            return fail(error, "cannot create archive parent directory: " + ec.message());
        // Written with the system's calls so a failure keeps its reason (a
        // full disk says so) for the message.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int err = fd < 0 ? errno : 0;
        if (fd >= 0) {
            // An errno of 0 becomes EIO, since a zero err would count as success.
            if (!os_write_all(fd, bytes, static_cast<size_t>(length)))
                err = errno ? errno : EIO;
            // Closing can report a late write error; it is kept only when no earlier one is held.
            if (::close(fd) != 0 && !err)
                err = errno;
        }
        if (err)
            return fail(error, "cannot extract archive entry: " + entry.name + ": " + std::strerror(err));
        // Only the execute bits are taken from the archive: 0700 gives 0744 and 0711 gives 0755.
        // Entries without them keep the mode they were opened with.
        if (limits.unix_modes && (entry.unix_mode & 0111) &&
            chmod(output.c_str(), 0644 | (entry.unix_mode & 0111)) != 0)
            return fail(error, "cannot set the mode of archive entry: " + entry.name);
    }
    return true;
}
