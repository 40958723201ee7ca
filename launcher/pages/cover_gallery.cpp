// The cover gallery: images of the selected disc, loaded once per serial
// within a file-size and a pixel budget, shown one at a time with arrows and
// a counter, and large in the "Cover gallery" window.
#include "launcher/pages/cover_gallery.h"

#include "base/image/image.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

// Shows the pictures of one disc at a time and keeps them loaded between frames.
// cover_gallery_draw compares the disc's serial with the stored key; on a change it frees the old
// textures, finds the folder, lists and sorts its images and loads those that fit. Otherwise a
// frame only draws from that shared state. The large view reads the same textures and index, so
// the arrows steer both. The textures are given back by cover_gallery_reset, which has to run
// while the graphics context still exists.
static_assert(kCoverFileLimit <= IMAGE_MAX_FILE_BYTES, "every cover the gallery lists must be a file the loader reads");

namespace {

// paths holds every listed image but textures only those that loaded, so index counts in textures
// and must not be used on paths.
struct cover_gallery {
    std::string key;
    std::vector<fs::path> paths;
    std::vector<launcher_texture> textures;
    unsigned index = 0;
    bool open = false;
};

cover_gallery &gallery()
{
    static cover_gallery g;
    return g;
}

std::string lower_name(const fs::path &path)
{
    std::string name = path.filename().string();
    ascii_lower_copy(name.data());
    return name;
}

bool cover_extension(const fs::path &path)
{
    std::string ext = path.extension().string();
    ascii_lower_copy(ext.data());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// Loads the listed images in order, leaving out unreadable ones and those
// that would lift the pixels above the budget (a later, smaller one may
// still fit). The size comes from each header first, so an image the
// budget has no room for is never decoded; and the decoder holds what it
// walks to that size, so a cover the header lets in costs no more than its
// pixels.
void load_textures(cover_gallery &g)
{
    // Wide integers keep w * h from overflowing an int. Two covers of 4096 x 4096 come to 16777216
    // pixels each and fill the budget exactly, which still passes; after them any further image is
    // skipped.
    long long total = 0;
    for (const fs::path &path : g.paths) {
        const std::string name = path.string();
        int w = 0, h = 0;
        if (!image_read_size(name.c_str(), &w, &h) || w <= 0 || h <= 0 ||
            total + (long long)w * h > kCoverPixelBudget)
            continue;
        launcher_texture t = platform_texture_load(name.c_str());
        if (!t.id)
            continue;
        // What was decoded counts, should the file have changed meanwhile.
        long long pixels = (long long)t.width * t.height;
        // A rejected texture is already loaded, so it has to be freed here: cover_gallery_reset
        // reaches only those pushed into the list.
        if (t.width <= 0 || t.height <= 0 || total + pixels > kCoverPixelBudget) {
            platform_texture_free(&t);
            continue;
        }
        g.textures.push_back(t);
        total += pixels;
    }
}

void disabled_text(const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    launcher_text(text);
    ImGui::PopStyleColor();
}

void large_view(cover_gallery &g)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    // ImGui wants EndPopup only after a true result. When open was set to false elsewhere, this
    // call closes the window and returns false.
    if (!ImGui::BeginPopupModal("Cover gallery", &g.open, ImGuiWindowFlags_NoSavedSettings))
        return;
    launcher_texture shown = g.textures.empty() ? g_launcher_textures.cover : g.textures[g.index];
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float h = std::max(1.0f, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing());
    cover_image_fit_draw(shown, std::max(1.0f, avail.x), h, "##large_cover");
    if (ImGui::Button("Close")) {
        g.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// The key becomes a folder name, so it has to stay one plain path component: without separators or
// a leading dot, neither ".." nor "a/b" can lead out of the artwork folder.
bool cover_key_is_token(const std::string &key)
{
    if (key.empty() || key.size() > 64 || key[0] == '.')
        return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

int cover_role_from_name(const fs::path &path)
{
    // Parts of the lower-cased name decide, and the first match wins: "Disc_Front.PNG" contains
    // two of the words and gives 0, since front is tested before disc.
    std::string name = lower_name(path);
    if (name.find("front") != std::string::npos)
        return 0;
    if (name.find("back") != std::string::npos)
        return 1;
    if (name.find("disc") != std::string::npos)
        return 2;
    return 3;
}

bool cover_image_less(const fs::path &a, const fs::path &b)
{
    int ra = cover_role_from_name(a), rb = cover_role_from_name(b);
    if (ra != rb)
        return ra < rb;
    return a.string() < b.string();
}

std::vector<fs::path> cover_images_list(const fs::path &folder, const std::string &key)
{
    std::vector<fs::path> out;
    if (!cover_key_is_token(key))
        return out;
    std::error_code ec;
    fs::path dir = fs::absolute(folder / key, ec).lexically_normal();
    if (ec)
        return {};
    fs::directory_iterator it(dir, ec), end;
    if (ec)
        return {};
    // Two error codes keep the failures apart: a fault in the walk itself empties the result,
    // while a fault on one entry only skips that entry. When increment fails the iterator becomes
    // the end, so the check after the loop is the one that catches it.
    for (; it != end; it.increment(ec)) {
        if (ec)
            return {};
        std::error_code entry_ec;
        // symlink_status does not follow links, so a link to an image is no regular file here and
        // is left out.
        fs::file_status st = it->symlink_status(entry_ec);
        if (entry_ec || !fs::is_regular_file(st) || !cover_extension(it->path()))
            continue;
        std::uintmax_t size = it->file_size(entry_ec);
        if (entry_ec || size > kCoverFileLimit)
            continue;
        out.push_back(it->path());
    }
    if (ec)
        return {};
    std::sort(out.begin(), out.end(), cover_image_less);
    return out;
}

fs::path cover_artwork_folder(const launcher_model *model)
{
    if (model && !pages_detail::empty(model->host.artwork_folder))
        return fs::path(model->host.artwork_folder);
    std::string program = fs::path(launcher_asset_path("")).lexically_normal().string();
    while (program.size() > 1 && program.back() == '/')
        program.pop_back();
    return fs::path(program) / "artwork";
}

bool cover_image_fit_draw(launcher_texture texture, float w, float h, const char *id)
{
    // The smaller of the two ratios fits both sides: 1000 x 1500 in a box of 400 x 300 gives
    // min(0.2, 0.4), so 200 x 300, moved right by 100. A texture or box without a size leaves 0.
    float s = 0.0f;
    if (texture.width > 0 && texture.height > 0 && w > 0.0f && h > 0.0f)
        s = std::min(h / (float)texture.height, w / (float)texture.width);
    ImVec2 size((float)texture.width * s, (float)texture.height * s);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - size.x) * 0.5f);
    // InvisibleButton asserts on a zero size, so an empty Dummy takes its place and settles the
    // moved cursor.
    if (size.x <= 0.0f || size.y <= 0.0f) {
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return false;
    }
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef((ImTextureID)(intptr_t)texture.id), p0,
                                         ImVec2(p0.x + size.x, p0.y + size.y));
    return ImGui::InvisibleButton(id, size);
}

void cover_gallery_reset()
{
    cover_gallery &g = gallery();
    for (launcher_texture &t : g.textures)
        platform_texture_free(&t);
    g.textures.clear();
    g.paths.clear();
    g.key.clear();
    g.index = 0;
    g.open = false;
}

void cover_gallery_draw(launcher_model *model, const launcher_theme *, float height)
{
    if (!model)
        return;
    cover_gallery &g = gallery();
    const char *serial = model->disc_info.serial;
    if (g.key != serial) {
        // The old disc's textures are freed before the new ones load. The key is stored even if no
        // image is found, so an empty folder is not searched again every frame.
        cover_gallery_reset();
        g.key = serial;
        g.paths = cover_images_list(cover_artwork_folder(model), g.key);
        load_textures(g);
    }
    const float width = ImGui::GetContentRegionAvail().x;
    const unsigned n = (unsigned)g.textures.size();
    if (g.index >= n)
        g.index = 0;
    launcher_texture shown = n ? g.textures[g.index] : g_launcher_textures.cover;
    if (!shown.id) {
        cover_image_draw(launcher_texture{}, height, width);
        disabled_text("No readable cover images in this folder.");
        g.open = false;
        return;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float frame = ImGui::GetFrameHeight();
    // Leaves room for an arrow on each side, so that the picture's invisible button does not lie
    // under them.
    const float margin = n >= 2 ? frame + 4.0f : 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin, origin.y));
    if (cover_image_fit_draw(shown, std::max(1.0f, width - 2.0f * margin), height, "##enlarge_cover")) {
        g.open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    // This asks about the last item drawn, so it has to come after the picture and before the
    // arrows.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        launcher_text("Click to enlarge");
        ImGui::EndTooltip();
    }
    if (n >= 2) {
        const float y = origin.y + height * 0.5f - frame * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
        // Adding n before taking 1 off keeps the unsigned index from wrapping below zero: with 3
        // images, index 0 goes to (0 + 3 - 1) % 3 = 2.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g.index = (g.index + n - 1) % n;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + width - frame, y));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
            g.index = (g.index + 1) % n;
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height + ImGui::GetStyle().ItemSpacing.y));
    if (n >= 2) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", g.index + 1, n);
        disabled_text(counter);
    } else {
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    // Has to be called in the same ID scope as OpenPopup, and on each frame the window is to stay
    // up.
    large_view(g);
}
