// .snesmod archives: a raw DEFLATE decoder and a ZIP reader that supports
// exactly what a package needs (stored and deflated entries, safe relative
// names, bounded sizes) and refuses everything else with one message.
#ifndef VENDREL_MODS_MOD_ARCHIVE_H
#define VENDREL_MODS_MOD_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// ---- DEFLATE --------------------------------------------------------------

// A canonical Huffman code: the number of codes of each length 1..15 and the
// symbols ordered by code length, then by symbol value.
struct inflate_table {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// False when a length exceeds 15, every length is 0, or the code is
// over-subscribed; incomplete codes are accepted.
bool inflate_build_table(const uint8_t *lengths, std::size_t count, inflate_table &table);

// Decodes a raw DEFLATE stream. True exactly when it reaches a final block
// without error and the output then holds `expected_size` bytes; the output
// never grows beyond that size.
bool inflate_raw(const uint8_t *data, std::size_t length, uint64_t expected_size, std::vector<uint8_t> &out);

// ---- ZIP ------------------------------------------------------------------

constexpr uint64_t kZipMaxArchiveBytes = 268435456; // 256 MiB, inclusive
constexpr uint64_t kZipMaxExpandedBytes = 268435456;
constexpr uint32_t kZipMaxEntries = 4096;
constexpr std::size_t kZipMaxNameBytes = 512;

struct zip_entry {
    std::string name; // backslashes replaced by "/"; a trailing "/" stays
    uint16_t method = 0; // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t expanded_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;
    uint32_t unix_mode = 0; // st_mode bits when the archive was made on Unix, else 0
};

// Caps and entry rules of one kind of archive. The defaults are the package
// limits; an archive read through a larger profile may also be a mapped file.
// With unix_modes, entries keep their execute bits and links, devices and
// fifos are refused. An extraction whose stop answers non-zero before an
// entry ends there, as a failure.
struct zip_limits {
    uint64_t max_archive_bytes = kZipMaxArchiveBytes;
    uint64_t max_expanded_bytes = kZipMaxExpandedBytes;
    uint32_t max_entries = kZipMaxEntries;
    bool unix_modes = false;
    int (*stop)(void) = nullptr;
};

// Reads a whole file (at most 256 MiB) as bytes.
bool mod_read_file_bytes(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error);

// Parses the central directory, refusing encryption, other methods, unsafe
// names and archives of more entries than the limit or that expand beyond
// theirs.
bool zip_read_directory(const std::vector<uint8_t> &archive, std::vector<zip_entry> &entries,
                        std::string *error);
bool zip_read_directory(const uint8_t *data, uint64_t size, std::vector<zip_entry> &entries, std::string *error,
                        const zip_limits &limits);

// A relative name that stays inside the extraction folder: 1 to 512 bytes, no
// root, drive or control bytes, and no element that is empty, "." or ".."
// after lexical normalisation.
bool zip_entry_path_is_safe(const std::string &name);

// Expands every entry below `staging`, verifying each file's CRC-32.
bool zip_extract_entries(const std::vector<uint8_t> &archive, const std::vector<zip_entry> &entries,
                         const std::filesystem::path &staging, std::string *error);
bool zip_extract_entries(const uint8_t *data, uint64_t size, const std::vector<zip_entry> &entries,
                         const std::filesystem::path &staging, std::string *error, const zip_limits &limits);

#endif
