// In-place text splitting and small string helpers.
#include "base/text/text.h"

#include <cstdlib>
#include <cstring>

#include "base/services.h"

namespace {

// The two bytes tested here are the whole meaning of a blank in this code: carriage returns and
// line feeds are not blanks, so text_next_line trims those itself.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

char *skip_blanks(char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

}  // namespace

extern "C" {

// The bytes must not lie inside buf's own data, since realloc may move that block before they are
// copied. A zeroed buffer is a valid empty one, because realloc of a null pointer allocates.
void bytebuf_append(bytebuf *buf, const void *bytes, size_t count) {
  uint64_t need = buf->length + count;
  if (buf->capacity < need) {
    // Growing by half plus 8 keeps repeated small appends from reallocating each time: from
    // capacity 0, 3 bytes give 8; from 8, a need of 9 gives 20. A larger need is taken exactly.
    uint64_t grown = buf->capacity + buf->capacity / 2 + 8;
    uint64_t cap = need > grown ? need : grown;
    void *data = std::realloc(buf->data, static_cast<size_t>(cap));
    if (!data) host_fatal("memory allocation failed");
    buf->data = static_cast<uint8_t *>(data);
    buf->capacity = cap;
  }
  // With no bytes to add the source may be null, which memcpy does not allow even for a count of
  // zero.
  if (count) std::memcpy(buf->data + buf->length, bytes, count);
  buf->length = need;
}

void free_and_null(void *slot) {
  void **p = static_cast<void **>(slot);
  void *held = *p;
  *p = nullptr;
  std::free(held);
}

// Cuts at the next delimiter and moves the cursor past it; the last token leaves the cursor null,
// so the call after it returns null. Blanks before a token are dropped, those after it stay. Split
// at commas, "a,," gives "a", "" and "", then null.
char *text_next_token(char **cursor, char delimiter) {
  char *p = *cursor;
  if (!p) return nullptr;
  p = skip_blanks(p);
  char *end = std::strchr(p, delimiter);
  // strchr finds the terminator when asked for NUL, and stepping past that would leave the buffer;
  // such a delimiter makes the whole rest one token.
  if (end && delimiter != '\0') {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

// A line that is empty or only a comment comes back as "", not null, so callers can count lines;
// null means the text is used up. Text ending in a line feed yields one last empty line.
char *text_next_line(char **cursor) {
  char *p = *cursor;
  if (!p) return nullptr;
  char *lf = std::strchr(p, '\n');
  char *end;
  if (lf) {
    *lf = '\0';
    *cursor = lf + 1;
    end = lf;
  } else {
    *cursor = nullptr;
    end = p + std::strlen(p);
  }
  // The line feed is already a NUL, so this search cannot reach a "#" on a later line.
  if (char *hash = std::strchr(p, '#')) {
    *hash = '\0';
    end = hash;
  }
  while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  *end = '\0';
  return skip_blanks(p);
}

const char *text_value_not_kept(const char *text) {
  if (!text || !*text) return nullptr;
  if (std::strchr(text, '#')) return "it holds a \"#\", which starts a comment there";
  if (std::strpbrk(text, "\r\n")) return "it holds a line break";
  // The reader drops blanks around a value.
  if (is_blank(text[0]) || is_blank(text[std::strlen(text) - 1])) return "it begins or ends with a blank";
  return nullptr;
}

// Unlike the token and line splitters, this leaves the cursor on the terminator at the end, never
// null, and then returns "" on every call. A quoted empty word is also "", so a loop has to test
// what the cursor points at before the call.
char *text_next_word(char **cursor) {
  char *p = *cursor;
  if (!p) return nullptr;
  p = skip_blanks(p);
  char *word;
  if (*p == '"') {
    word = ++p;
    char *close = std::strchr(p, '"');
    if (close) {
      *close = '\0';
      p = close + 1;
    } else {
      // Without a closing quote the word runs to the end of the text.
      p += std::strlen(p);
    }
  } else {
    word = p;
    while (*p && !is_blank(*p)) ++p;
    // Steps on only when a blank ended the word; at the terminator the pointer must stay where it
    // is.
    if (*p) *p++ = '\0';
  }
  *cursor = skip_blanks(p);
  return word;
}

int text_parse_bool(const char *text, uint8_t *out) {
  // False and true spellings alternate, so the low bit of the index is the value: "off" at 6 gives
  // 0, "yes" at 5 gives 1. Keep the pairs in this order.
  static const char *const names[] = {"0", "1", "false", "true", "no", "yes", "off", "on"};
  for (int i = 0; i < 8; ++i) {
    if (text_equal_nocase(text, names[i])) {
      if (!out) return i & 1;
      *out = static_cast<uint8_t>(i & 1);
      return 1;
    }
  }
  return 0;
}

char *text_skip_bom(char *text) {
  return std::strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
}

void text_copy_utf8(char *dst, size_t size, const char *text) {
  size_t n = std::strlen(text);
  // For size 4, "ab" followed by the bytes E2 82 AC starts with n at 3, on 82, and steps back to
  // 2, so only "ab" is copied.
  if (n >= size) {
    n = size - 1;
    // Back to the start of the character the cut falls in (at most three
    // continuation bytes, so malformed text cannot pull it further).
    for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++back) --n;
    // Still on a continuation byte, the text is not valid UTF-8 there, so it is cut at the plain
    // byte limit.
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n = size - 1;
  }
  std::memcpy(dst, text, n);
  dst[n] = '\0';
}

char *path_sibling(const char *path, const char *name) {
  const char *slash = std::strrchr(path, '/');
  const char *back = std::strrchr(path, '\\');
  // The later of the two separators ends the folder, so paths mixing both kinds work. With
  // neither, the folder length is 0 and the result is the name alone.
  if (!slash || (back && back > slash)) slash = back;
  size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  size_t n = std::strlen(name);
  char *out = static_cast<char *>(std::malloc(folder + n + 1));
  if (!out) host_fatal("memory allocation failed");
  std::memcpy(out, path, folder);
  std::memcpy(out + folder, name, n + 1);
  return out;
}

const char *text_skip_prefix(const char *text, const char *prefix) {
  size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

// Only the first "=" splits: "key = a = b" leaves "key" in line and returns "a = b". Blanks before
// the key and after the value stay, which text_next_line has already removed from its lines.
char *text_split_key_value(char *line) {
  char *eq = std::strchr(line, '=');
  if (!eq) return nullptr;
  char *end = eq;
  while (end > line && is_blank(end[-1])) --end;
  *end = '\0';
  *eq = '\0';
  return skip_blanks(eq + 1);
}

void text_replace_copy(char **slot, const char *text) {
  size_t n = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (!copy) host_fatal("memory allocation failed");
  std::memcpy(copy, text, n + 1);
  // The old string is freed only after the copy is made, so text may point into it.
  char *old = *slot;
  *slot = copy;
  std::free(old);
}

int text_equal_nocase(const char *a, const char *b) {
  while (*a && fold(*a) == fold(*b)) ++a, ++b;
  return fold(*a) == fold(*b);
}

const char *text_prefix_nocase(const char *text, const char *prefix) {
  while (*prefix) {
    if (fold(*text) != fold(*prefix)) return nullptr;
    ++text, ++prefix;
  }
  return text;
}

}  // extern "C"

// out needs room for 2n + 1 bytes. The high half of each byte comes first: 0x3F gives "3f".
extern "C" void text_hex_lower(const uint8_t *bytes, size_t n, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

extern "C" int text_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

extern "C" size_t text_utf8_encode(uint32_t cp, char out[4])
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | cp >> 6);
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    // For example 0x20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | cp >> 12);
        out[1] = (char)(0x80 | (cp >> 6 & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | cp >> 18);
    out[1] = (char)(0x80 | (cp >> 12 & 0x3F));
    out[2] = (char)(0x80 | (cp >> 6 & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

extern "C" void text_mask_controls(char *text, int keep_line_feeds) {
  if (!text)
    return;
  unsigned char *out = reinterpret_cast<unsigned char *>(text);
  // Each step writes one byte for the one or two it reads, so out never overtakes p and the text
  // can only shrink.
  for (const unsigned char *p = out; *p; ++p) {
    if (*p == '\t')
      *out++ = ' ';
    else if (*p == '\n' && keep_line_feeds)
      *out++ = '\n';
    else if (*p < 0x20 || *p == 0x7F)
      *out++ = '?';
    else if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      *out++ = '?';
      ++p;
    } else
      *out++ = *p;
  }
  *out = '\0';
}

void text_wrap_at_spaces(char *text, size_t width)
{
    if (!text || width == 0)
        return;
    size_t column = 0;        // characters since the line's start
    char *last_space = nullptr; // the line's last space so far
    size_t at_space = 0;      // the column just after it
    for (char *p = text; *p; ++p) {
        const unsigned char byte = (unsigned char)*p;
        if (byte == '\n') {
            column = 0;
            last_space = nullptr;
            continue;
        }
        if ((byte & 0xC0) == 0x80)
            continue; // inside a character already counted
        // This also breaks a line that is exactly full: at width 5, "ab cd ef" becomes "ab cd" and
        // "ef".
        if (byte == ' ' && column >= width) {
            // A word alone longer than a line: it ends here.
            *p = '\n';
            column = 0;
            last_space = nullptr;
            continue;
        }
        column++;
        if (byte == ' ') {
            last_space = p;
            at_space = column;
        } else if (column > width && last_space) {
            *last_space = '\n';
            // What follows the broken space already stands on the new line. At width 5, "ab cdef"
            // breaks when "e" makes the column 6; at_space is 3, so 3 remain for "cde".
            column -= at_space;
            last_space = nullptr;
        }
    }
}
