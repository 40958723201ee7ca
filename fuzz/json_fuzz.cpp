// Fuzzes the JSON structure reader: any bytes are read without a crash,
// every value it hands back lies inside the text, and a text that reads
// whole also reads when cut anywhere after its first token begins.
#include "base/text/json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    using namespace vendrel::json;
    auto inside = [&](int depth, std::string_view key, const value &v) {
        if (depth < 1 || key.data() < text.data() || key.data() + key.size() > text.data() + text.size() ||
            v.text.data() < text.data() || v.text.data() + v.text.size() > text.data() + text.size())
            std::abort();
    };
    const bool whole = walk(text, ending::whole, inside);
    const bool cut = walk(text, ending::may_be_cut, inside);
    if (whole && !cut)
        std::abort();
    if (whole) {
        size_t first = 0;
        while (first < size && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n' || text[first] == '\r'))
            ++first;
        const size_t step = size / 64 + 1; // some cuts of a long text, every one of a short
        for (size_t n = first + 1; n < size; n += step)
            if (!walk(text.substr(0, n), ending::may_be_cut, inside))
                std::abort();
    }
    value v;
    member(text, "event", ending::may_be_cut, v);
    return 0;
}
