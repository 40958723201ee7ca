// The game password (a text file, or a small record inside the save file)
// and the battery save's backup, clear and import.
//
// The battery save is never lost: every copy lands in a temporary that is
// flushed before it is renamed into place, the old save becomes "<save>.bak"
// only through a whole copy, and the save is removed or replaced only after
// that backup is in place.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include "base/text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace launcher_detail;

namespace {

constexpr size_t k_record_size = 22;
constexpr size_t k_name_limit = 600;

unsigned record_check(const uint8_t digits[12])
{
    unsigned c = digits[0] ^ 0x9Au;
    for (int i = 1; i < 12; ++i)
        c = ((c * 33u) & 0xFFu) ^ digits[i];
    return c;
}

// Twelve digits 1..8, blanks, tabs, line breaks and dashes between them.
bool password_digits(const char *text, uint8_t digits[12])
{
    int count = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '-')
            continue;
        if (*p < '1' || *p > '8' || count == 12)
            return false;
        digits[count++] = static_cast<uint8_t>(*p - '0');
    }
    return count == 12;
}

// Copies source to a flushed temporary beside destination and renames it
// over destination; on any failure destination is untouched and the
// temporary gone.
bool copy_replace(const char *source, const char *destination)
{
    char tmp[k_name_limit + 8];
    if (std::snprintf(tmp, sizeof tmp, "%s.tmp", destination) >= static_cast<int>(sizeof tmp))
        return false;
    std::remove(tmp);
    if (!file_copy(source, tmp)) {
        std::remove(tmp);
        return false;
    }
    if (std::rename(tmp, destination) != 0) {
        std::remove(tmp);
        return false;
    }
    return true;
}

bool backup_name(const char *save, char *out, size_t size)
{
    int n = std::snprintf(out, size, "%s.bak", save);
    return n > 0 && n < static_cast<int>(size);
}

} // namespace

extern "C" {

void game_password_record_build(const uint8_t digits[12], uint8_t record[22])
{
    std::memcpy(record, "QVRPASS", 8);
    record[8] = 1;
    std::memcpy(record + 9, digits, 12);
    record[21] = static_cast<uint8_t>(record_check(digits));
}

int game_password_record_read(const uint8_t record[22], uint8_t digits[12])
{
    if (std::memcmp(record, "QVRPASS", 8) != 0 || record[8] != 1)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (record[9 + i] < 1 || record[9 + i] > 8)
            return 0;
    if (record_check(record + 9) != record[21])
        return 0;
    std::memcpy(digits, record + 9, 12);
    return 1;
}

void model_save_game_password(launcher_model *model, const char *text)
{
    if (!model)
        return;
    if (!text)
        text = "";
    const launcher_host_config &host = model->host;
    if (empty(host.password_save_path)) {
        if (empty(host.password_text_path))
            return;
        size_t n = std::strlen(text);
        char *line = static_cast<char *>(std::malloc(n + 2));
        if (!line)
            return;
        std::memcpy(line, text, n);
        line[n] = '\n';
        file_write_replace(host.password_text_path, line, n + 1);
        std::free(line);
        model_load_game_password(model);
        return;
    }
    uint8_t digits[12];
    if (!text[0] || !password_digits(text, digits))
        return;
    uint64_t offset = host.password_record_offset > 0 ? static_cast<uint64_t>(host.password_record_offset) : 0;
    uint64_t need = host.password_save_min_size > 0 ? static_cast<uint64_t>(host.password_save_min_size) : 2048;
    if (need < offset + k_record_size)
        need = offset + k_record_size;

    // The whole file is rewritten through a temporary, so a failure keeps the
    // save as it was; bytes outside the record stay, a short file grows with
    // zeros.
    char *old = nullptr;
    uint64_t old_size = 0;
    int status = file_read_whole(host.password_save_path, FILE_READ_MAX_SIZE, &old, &old_size);
    if (status != FILE_READ_OK && status != FILE_READ_MISSING)
        return;
    uint64_t size = old_size > need ? old_size : need;
    uint8_t *image = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(size), 1));
    if (!image) {
        std::free(old);
        return;
    }
    if (old)
        std::memcpy(image, old, static_cast<size_t>(old_size));
    std::free(old);
    game_password_record_build(digits, image + offset);
    file_write_replace(host.password_save_path, image, static_cast<size_t>(size));
    std::free(image);
    model_load_game_password(model);
}

void model_load_game_password(launcher_model *model)
{
    if (!model)
        return;
    model->password_text[0] = '\0';
    const launcher_host_config &host = model->host;
    if (!empty(host.password_save_path)) {
        FILE *f = file_open_read(host.password_save_path, nullptr);
        if (!f)
            return;
        long offset = host.password_record_offset > 0 ? host.password_record_offset : 0;
        uint8_t record[k_record_size], d[12];
        bool got = std::fseek(f, offset, SEEK_SET) == 0 && std::fread(record, 1, sizeof record, f) == sizeof record;
        std::fclose(f);
        if (!got || !game_password_record_read(record, d))
            return;
        std::snprintf(model->password_text, sizeof model->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
                      d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (!empty(host.password_text_path)) {
        FILE *f = file_open_read(host.password_text_path, nullptr);
        if (!f)
            return;
        char line[128] = "";
        if (!std::fgets(line, sizeof line, f))
            line[0] = '\0';
        std::fclose(f);
        size_t n = std::strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        copy_cut(model->password_text, line);
    }
}

void model_clear_battery_save(launcher_model *model)
{
    if (!model || empty(model->host.battery_save_path))
        return;
    const char *save = model->host.battery_save_path;
    char bak[k_name_limit];
    if (!backup_name(save, bak, sizeof bak) || !file_opens(save))
        return;
    if (copy_replace(save, bak))
        std::remove(save);
}

void model_import_battery_save(launcher_model *model, const char *path)
{
    if (!model || empty(model->host.battery_save_path) || empty(path))
        return;
    const char *save = model->host.battery_save_path;
    char bak[k_name_limit], staged[k_name_limit + 8];
    if (!backup_name(save, bak, sizeof bak) ||
        std::snprintf(staged, sizeof staged, "%s.tmp", save) >= static_cast<int>(sizeof staged))
        return;
    // The chosen file is taken first: it may be the backup or the save
    // itself, which the steps below replace. Our own temporary is never a
    // source: clearing it would lose the chosen file.
    struct stat chosen_stat, staged_stat;
    if (::stat(path, &chosen_stat) == 0 && ::stat(staged, &staged_stat) == 0 &&
        chosen_stat.st_dev == staged_stat.st_dev && chosen_stat.st_ino == staged_stat.st_ino)
        return;
    std::remove(staged);
    if (!file_copy(path, staged)) {
        std::remove(staged);
        return;
    }
    if (!file_is_absent(save) && !copy_replace(save, bak)) {
        std::remove(staged);
        return;
    }
    if (std::rename(staged, save) != 0)
        std::remove(staged);
}

} // extern "C"
