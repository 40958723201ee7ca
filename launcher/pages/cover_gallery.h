// The cover gallery of disc consoles: the box-art images found in the
// artwork folder under the selected disc's serial, with arrows, a counter
// and a large view. Main thread only (textures need the launcher's GL
// context).
#ifndef VENDREL_LAUNCHER_PAGES_COVER_GALLERY_H
#define VENDREL_LAUNCHER_PAGES_COVER_GALLERY_H

#include "launcher/window/window.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// At most this many bytes per image file, and this many pixels (the sum of
// width x height) of loaded textures per serial.
constexpr std::uintmax_t kCoverFileLimit = 33554432;
constexpr long long kCoverPixelBudget = 33554432;

// Draws the gallery at the cursor in a box of that height and the available
// width; reloads the images when the disc's serial changed.
void cover_gallery_draw(launcher_model *model, const launcher_theme *theme, float height);
// Frees every texture and forgets the serial, the index and the large view.
void cover_gallery_reset();

// The serial's images in folder/key, in showing order; empty when the key is
// no token or on any filesystem error.
std::vector<std::filesystem::path> cover_images_list(const std::filesystem::path &folder, const std::string &key);
// 1 to 64 ASCII letters, digits, '.', '-' and '_', not starting with '.'.
bool cover_key_is_token(const std::string &key);
// By file name: 0 front, 1 back, 2 disc, 3 other.
int cover_role_from_name(const std::filesystem::path &path);
// Role first, then the full paths' bytes.
bool cover_image_less(const std::filesystem::path &a, const std::filesystem::path &b);
// The texture scaled to fit w x h, centred across, under an invisible
// button with that id; true when clicked.
bool cover_image_fit_draw(launcher_texture texture, float w, float h, const char *id);
// The folder the serials' folders are in: the host's, else "artwork" beside
// the program.
std::filesystem::path cover_artwork_folder(const launcher_model *model);

#endif
