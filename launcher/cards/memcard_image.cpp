// The blank card image and the creation of a new card file.
#include "launcher/cards/memcard.h"
#include "base/os/os.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

void check_byte(uint8_t *frame)
{
    uint8_t x = 0;
    for (int i = 0; i < MEMCARD_FRAME_SIZE - 1; ++i)
        x ^= frame[i];
    frame[MEMCARD_FRAME_SIZE - 1] = x;
}

} // namespace

extern "C" void memcard_format_blank(uint8_t *image)
{
    std::memset(image + MEMCARD_FRAME_SIZE, 0xFF, MEMCARD_IMAGE_SIZE - MEMCARD_FRAME_SIZE);
    uint8_t *header = image;
    std::memset(header, 0, MEMCARD_FRAME_SIZE);
    header[0] = 'M';
    header[1] = 'C';
    check_byte(header);
    for (int f = 1; f <= 15; ++f) { // one directory frame per save block
        uint8_t *frame = image + f * MEMCARD_FRAME_SIZE;
        std::memset(frame, 0, MEMCARD_FRAME_SIZE);
        frame[0] = 0xA0; // free, never used
        frame[8] = frame[9] = 0xFF; // no next block
        check_byte(frame);
    }
    for (int f = 16; f <= 35; ++f) { // broken-frame list: none
        uint8_t *frame = image + f * MEMCARD_FRAME_SIZE;
        std::memset(frame, 0, MEMCARD_FRAME_SIZE);
        std::memset(frame, 0xFF, 4);
        frame[8] = frame[9] = 0xFF;
        check_byte(frame);
    }
    std::memset(image + 36 * MEMCARD_FRAME_SIZE, 0, 27 * MEMCARD_FRAME_SIZE);
    std::memcpy(image + 63 * MEMCARD_FRAME_SIZE, header, MEMCARD_FRAME_SIZE); // write-test frame
}

extern "C" int memcard_create_file(const char *path)
{
    if (!path || !*path)
        return -1;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[MEMCARD_IMAGE_SIZE]);
    if (!image)
        return -1;
    memcard_format_blank(image.get());
    // Exclusive: an existing file (or a link in its place) is never touched.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    bool ok = os_write_all(fd, image.get(), MEMCARD_IMAGE_SIZE);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        // A half card would also block the name for the next try.
        ::unlink(path);
        return -1;
    }
    return 0;
}
