// The BIOS verdict, its restore after a failed preparation, and the game
// password the model shows.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include <cstdio>
#include <cstring>

using namespace launcher_detail;

extern "C" {

void model_verify_bios(launcher_model *model)
{
    if (!model)
        return;
    model->bios_verified = model->bios_built_in = model->bios_needs_rebuild = 0;
    model->bios_error = model->bios_extra = 0;
    model->bios_status[0] = '\0';
    const launcher_host_config &host = model->host;
    if (!host.uses_bios) {
        model->bios_verified = 1;
        return;
    }
    const char *path = model->working_settings.bios_path;
    launcher_bios_result result = {};
    bool has_callback = host.bios_check_callback || host.bios_verify_callback;
    bool ok = false;
    if (host.bios_check_callback)
        ok = host.bios_check_callback(host.bios_check_context, path, model->content_path, &result) != 0;
    else if (host.bios_verify_callback)
        ok = host.bios_verify_callback(path, &result) != 0;
    result.status[sizeof result.status - 1] = '\0';

    if (!has_callback) {
        if (!path[0] || file_opens(path)) {
            model->bios_verified = 1;
            if (!path[0])
                copy_cut(model->bios_status, "Using OpenBIOS.");
        } else {
            copy_cut(model->bios_status, "BIOS file not found.");
        }
        return;
    }
    if (!ok) {
        copy_cut(model->bios_status, "BIOS verification failed.");
        return;
    }
    model->bios_built_in = result.built_in != 0;
    model->bios_verified = result.verified || result.built_in;
    model->bios_needs_rebuild = result.needs_rebuild != 0;
    model->bios_extra = result.extra != 0;
    copy_cut(model->bios_status, result.status);
    if (!path[0] && !result.status[0] && model->bios_verified && !host.bios_list)
        copy_cut(model->bios_status, "Using OpenBIOS.");
}

void model_restore_previous_bios(launcher_model *model)
{
    if (!model || !model->bios_previous_kept)
        return;
    copy_cut(model->working_settings.bios_path, model->bios_previous_path);
    model->bios_previous_kept = 0;
    model->bios_previous_path[0] = '\0';
    model->bios_pending = 0;
    model->bios_pending_path[0] = '\0';
    model_verify_bios(model);
    remembered_selections_save(model);
}

void model_load_game_password(launcher_model *model)
{
    if (!model)
        return;
    model->password_text[0] = '\0';
    const launcher_host_config &host = model->host;
    if (!empty(host.password_save_path)) {
        FILE *f = std::fopen(host.password_save_path, "rb");
        if (!f)
            return;
        long offset = host.password_record_offset > 0 ? host.password_record_offset : 0;
        unsigned char record[22];
        bool got = std::fseek(f, offset, SEEK_SET) == 0 && std::fread(record, 1, sizeof record, f) == sizeof record;
        std::fclose(f);
        if (!got || std::memcmp(record, "QVRPASS", 8) != 0 || record[8] != 1)
            return;
        unsigned check = record[9] ^ 0x9Au;
        for (int i = 0; i < 12; ++i) {
            if (record[9 + i] < 1 || record[9 + i] > 8)
                return;
            if (i)
                check = ((check * 33u) & 0xFFu) ^ record[9 + i];
        }
        if (check != record[21])
            return;
        const unsigned char *d = record + 9;
        std::snprintf(model->password_text, sizeof model->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
                      d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (!empty(host.password_text_path)) {
        FILE *f = std::fopen(host.password_text_path, "rb");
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

} // extern "C"
