// The size rule for decoded pictures.
#include "base/image/image.h"

extern "C" int image_size_refused(int width, int height, int max_side)
{
    if (width <= 0 || height <= 0 || (long long)width * height > IMAGE_MAX_PIXELS)
        return 1;
    return max_side > 0 && (width > max_side || height > max_side);
}
