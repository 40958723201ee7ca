// Fuzzes the ROM identifier: classification in both wordings with a small
// catalogue, the header description and the checksum. Flag bits may place
// the input at a header position inside a larger zeroed image, so the header
// code sees fuzzed headers without the fuzzer having to grow 32 KiB inputs.
#include "host/rom/rom.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t message_size = data[1];
    data += 2;
    size -= 2;

    std::vector<uint8_t> image;
    static const size_t places[4] = {0, 0x7FC0, 0xFFC0, 0x7FC0 + 512};
    const size_t at = places[flags & 3];
    image.resize(at + size + (flags & 4 ? 300 : 0));
    if (size)
        std::memcpy(image.data() + at, data, size);

    // The catalogue names the image's own CRC-32 now and then, so both the
    // known-dump and unknown-dump paths run.
    rom_verdict first;
    romcheck_classify(image.data(), image.size(), nullptr, 0, nullptr, nullptr, nullptr, &first, nullptr, 0);
    const rom_catalog_entry catalog[3] = {
        {"Some Game (Japan)", nullptr, nullptr, (flags & 8) ? first.crc32_hex : "00000000", "A note."},
        {nullptr, (flags & 16) ? first.sha256_hex : "", nullptr, nullptr, nullptr},
        {"Required (USA)", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", nullptr, nullptr,
         nullptr},
    };
    const char *required = catalog[2].sha256_hex;
    std::vector<char> message(message_size ? message_size : 1);
    rom_verdict v;
    const int32_t status = romcheck_classify(image.data(), image.size(), catalog, 3, required,
                                             (flags & 32) ? "This game" : nullptr, "A hint.", &v,
                                             message_size ? message.data() : nullptr, message_size);
    if (status < 0 || status > 4 || v.status != status)
        std::abort();
    if (message_size && std::memchr(message.data(), '\0', message_size) == nullptr)
        std::abort();

    char text[320];
    romcheck_header_text(image.data(), image.size(), flags & 64, text, (flags & 128) ? 16 : sizeof text);
    (void)romcheck_rom_checksum(image.data(), image.size());
    uint64_t n;
    (void)rom_normalize(image.data(), image.size(), &n);
    return 0;
}
