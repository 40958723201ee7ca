// Fuzzes the release document's readers: the notes text of a "body" member
// (escapes, surrogates, over-long bodies), the digest line the notes
// publish, and the cleaning and wrapping for the offer's box.
#include "host/update/update.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::string doc(reinterpret_cast<const char *>(data), size);
    std::vector<char> notes(4096);
    int problem = -1;
    update_json_text_checked(doc.c_str(), "body", notes.data(), notes.size(), &problem);
    if (problem < UPDATE_TEXT_OK || problem > UPDATE_TEXT_TOO_LONG || std::strlen(notes.data()) >= notes.size())
        std::abort();
    char digest[65];
    if (update_notes_digest(notes.data(), "q-linux-x64.zip", digest)) {
        if (std::strlen(digest) != 64)
            std::abort();
        for (const char *c = digest; *c; ++c)
            if (!std::isxdigit(static_cast<unsigned char>(*c)) || std::isupper(static_cast<unsigned char>(*c)))
                std::abort();
    }
    // The notes as a document of their own too: members found inside text.
    char tag[64];
    update_json_string(doc.c_str(), "tag_name", tag, sizeof tag);
    update_parse_version(tag);
    std::vector<char> clean(2048), wrapped(4096);
    update_clean_notes(notes.data(), clean.data(), clean.size());
    update_wrap_notes(clean.data(), wrapped.data(), wrapped.size(), 60);
    if (std::strlen(clean.data()) >= clean.size() || std::strlen(wrapped.data()) >= wrapped.size())
        std::abort();
    return 0;
}
