// Text splitting, parsing and file helpers.
#include "base/text/text.h"
#include "tests/support/as_nobody.h"
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs text_next_line over a private copy until it returns null and collects the lines. A text
// that ends in a line feed gives one more, empty line: "Key = Value   # note\r\n" comes back as
// "Key = Value" and "".
std::vector<std::string> lines_of(std::string text) {
  std::vector<char> buf(text.begin(), text.end());
  // The reader gets a cursor and no length, so the terminator is the one mark of where the text
  // ends.
  buf.push_back('\0');
  std::vector<std::string> out;
  // The lines point into buf, which dies with this call, so each one is copied into a std::string.
  char *cursor = buf.data();
  while (char *line = text_next_line(&cursor)) out.emplace_back(line);
  return out;
}

TEST(TextNextLine, CutsCommentsAndTrailingBlanks) {
  EXPECT_EQ(lines_of("Key = Value   # note\r\n"), (std::vector<std::string>{"Key = Value", ""}));
  EXPECT_EQ(lines_of("   \t # only a comment\n"), (std::vector<std::string>{"", ""}));
  // A "#" needs no blank before it to start a comment, so "A#1" loses its "#1" here.
  EXPECT_EQ(lines_of("PlayerName = A#1"), (std::vector<std::string>{"PlayerName = A"}));
  EXPECT_EQ(lines_of("  a\n\tb\nlast"), (std::vector<std::string>{"a", "b", "last"}));
  // Only space, tab, CR and LF are trimmed; another control byte stops it.
  EXPECT_EQ(lines_of("x\x01 \r"), (std::vector<std::string>{"x\x01"}));
}

// A null cursor is the end state: the last line, having no line feed after it, sets the cursor to
// null, and a call with a null cursor returns null. This is what ends the loop in lines_of.
TEST(TextNextLine, NullCursorEnds) {
  char *cursor = nullptr;
  EXPECT_EQ(text_next_line(&cursor), nullptr);
  char text[] = "one";
  cursor = text;
  EXPECT_STREQ(text_next_line(&cursor), "one");
  EXPECT_EQ(cursor, nullptr);
}

// Blanks in front of a token are dropped but those behind it stay, so "F1, F2" gives a clean "F2"
// while "F1 ,F2" gives "F1 " with its blank. After the last token the cursor is null, and one more
// call returns null.
TEST(TextNextToken, SplitsAtDelimiter) {
  char a[] = "F1, F2";
  char *c = a;
  EXPECT_STREQ(text_next_token(&c, ','), "F1");
  EXPECT_STREQ(text_next_token(&c, ','), "F2");
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(text_next_token(&c, ','), nullptr);

  char b[] = "F1 ,F2";
  c = b;
  EXPECT_STREQ(text_next_token(&c, ','), "F1 ");
  EXPECT_STREQ(text_next_token(&c, ','), "F2");

  // Delimiters are not merged: each one ends a token, so ",,x" gives two empty tokens and then
  // "x". An empty token is therefore not a sign of the end.
  char e[] = ",,x";
  c = e;
  EXPECT_STREQ(text_next_token(&c, ','), "");
  EXPECT_STREQ(text_next_token(&c, ','), "");
  EXPECT_STREQ(text_next_token(&c, ','), "x");
}

// Double quotes keep the blanks of a word together and are themselves removed. The blanks after a
// word are skipped in the same call, so the cursor already stands on the next word.
TEST(TextNextWord, QuotedAndPlainWords) {
  char a[] = "  \"My Game.ini\"   rest of it";
  char *c = a;
  EXPECT_STREQ(text_next_word(&c), "My Game.ini");
  EXPECT_STREQ(c, "rest of it");
  EXPECT_STREQ(text_next_word(&c), "rest");
  EXPECT_STREQ(text_next_word(&c), "of");
  EXPECT_STREQ(text_next_word(&c), "it");
  // The end is an empty string here, not null as with text_next_token, so a loop over words has to
  // test for the empty word.
  EXPECT_STREQ(text_next_word(&c), "");

  // Without a closing quote the word runs to the end of the text, blanks included.
  char b[] = "\"unclosed name here";
  c = b;
  EXPECT_STREQ(text_next_word(&c), "unclosed name here");
  EXPECT_STREQ(c, "");
}

// Letter case is ignored, but nothing else is: no blanks, no further digits, no shortened words.
TEST(TextParseBool, AcceptsOnlyExactWords) {
  struct Case {
    const char *text;
    int accepted;
    int value;
  };
  const Case cases[] = {
      {"0", 1, 0},    {"1", 1, 1},    {"false", 1, 0}, {"true", 1, 1},  {"no", 1, 0},
      {"yes", 1, 1},  {"off", 1, 0},  {"on", 1, 1},    {"TRUE", 1, 1},  {"Off", 1, 0},
      {"NO", 1, 0},   {"01", 0, 0},   {" 1", 0, 0},    {"y", 0, 0},     {"enable", 0, 0},
      {"", 0, 0},     {"truex", 0, 0}, {"1 ", 0, 0},
  };
  for (const Case &k : cases) {
    // 7 is neither 0 nor 1, so finding it unchanged proves that a refused text does not write to
    // the output.
    uint8_t out = 7;
    EXPECT_EQ(text_parse_bool(k.text, &out), k.accepted) << k.text;
    EXPECT_EQ(out, k.accepted ? k.value : 7) << k.text;
    // With a null output the return value changes its meaning from "accepted" to the value itself.
    // A refused text then gives 0, which cannot be told from a real "no".
    EXPECT_EQ(text_parse_bool(k.text, nullptr), k.value) << k.text;
  }
}

// The split works in place: the key is terminated inside the caller's array and the result points
// to the value in the same array. Such a text must be writable and has to outlive the value.
TEST(TextSplitKeyValue, TrimsAroundEquals) {
  char a[] = "Key=Value";
  EXPECT_STREQ(text_split_key_value(a), "Value");
  EXPECT_STREQ(a, "Key");
  char b[] = "Key \t=  Value";
  EXPECT_STREQ(text_split_key_value(b), "Value");
  EXPECT_STREQ(b, "Key");
  char c[] = "NoEquals here";
  // Without an equals sign the result is null and the text is left untouched.
  EXPECT_EQ(text_split_key_value(c), nullptr);
  EXPECT_STREQ(c, "NoEquals here");
  // The first equals sign splits, so later ones belong to the value.
  char d[] = "a = b = c";
  EXPECT_STREQ(text_split_key_value(d), "b = c");
}

// A value is called kept exactly when a "key = value" line holding it
// reads back whole; the refusals name the reason.
TEST(TextValueNotKept, AgreesWithTheLineReader) {
  // Each row holds a value and the refusal expected for it, so the wording of the reasons is fixed
  // here too.
  struct Case {
    std::string value;
    const char *reason;  // nullptr: kept
  } cases[] = {
      {"", nullptr},
      {"assets/shaders/crt/crt-geom.glslp", nullptr},
      {"C:\\Games\\Quarnel in Skarrow\\a b.glslp", nullptr},
      {"a = b;c", nullptr},
      {std::string(4000, 'x'), nullptr},
      {"assets/shaders/#mine/magenta.glslp", "it holds a \"#\", which starts a comment there"},
      {"crt#1.glslp", "it holds a \"#\", which starts a comment there"},
      {"one\ntwo", "it holds a line break"},
      {"crt.glslp\r", "it holds a line break"},
      {" lead.glslp", "it begins or ends with a blank"},
      {"trail.glslp\t", "it begins or ends with a blank"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    const char *why = text_value_not_kept(c.value.c_str());
    if (c.reason)
      EXPECT_STREQ(why, c.reason);
    else
      EXPECT_EQ(why, nullptr) << why;
    // The verdict is checked against the real reader. For "crt#1.glslp" the line is cut to "Shader
    // = crt", the value read back is "crt", and a reason is therefore required. "one\ntwo" loses
    // its second half to the next line in the same way.
    std::vector<std::string> lines = lines_of("Shader = " + c.value + "\n");
    ASSERT_FALSE(lines.empty());
    // text_split_key_value writes into its argument, so it gets a terminated, writable copy of the
    // line.
    std::vector<char> line(lines[0].begin(), lines[0].end());
    line.push_back('\0');
    const char *read = text_split_key_value(line.data());
    ASSERT_NE(read, nullptr);
    // Both sides are booleans, so this fails in either direction: a value refused although it
    // reads back whole, or one called kept although it changes.
    EXPECT_EQ(read == c.value, why == nullptr) << "read back as '" << read << "'";
  }
  // A null value has no reason against it and counts as kept.
  EXPECT_EQ(text_value_not_kept(nullptr), nullptr);
}

// Slash and backslash both count as separators and the later one wins, whichever kind it is. It is
// kept as written: "dir/sub\\config.ini" becomes "dir/sub\\x.ini". With no separator the result is
// the bare name.
TEST(PathSibling, KeepsFolderOfLastSeparator) {
  struct Case {
    const char *path, *name, *expected;
  };
  const Case cases[] = {
      {"dir\\sub/config.ini", "x.ini", "dir\\sub/x.ini"},
      {"dir/sub\\config.ini", "x.ini", "dir/sub\\x.ini"},
      {"config.ini", "x.ini", "x.ini"},
      {"", "x.ini", "x.ini"},
      {"/abs/", "x", "/abs/x"},
  };
  for (const Case &k : cases) {
    // The caller owns the returned string. free_and_null takes the address of the pointer so that
    // it can clear it as well.
    char *s = path_sibling(k.path, k.name);
    EXPECT_STREQ(s, k.expected);
    free_and_null(&s);
    EXPECT_EQ(s, nullptr);
  }
}

// Both prefix functions return the text behind the prefix, or null if it does not match. They
// differ in that text_skip_prefix respects letter case.
TEST(TextPrefixes, CaseRules) {
  EXPECT_STREQ(text_skip_prefix("include x", "include "), "x");
  EXPECT_EQ(text_skip_prefix("Include x", "include "), nullptr);
  EXPECT_STREQ(text_prefix_nocase("SHIFT+F1", "Shift+"), "F1");
  EXPECT_EQ(text_prefix_nocase("Shif", "Shift+"), nullptr);
  EXPECT_TRUE(text_equal_nocase("KeyMap", "KEYMAP"));
  // Tested in both orders, because a comparison that stops at the end of one string would take the
  // shorter for equal.
  EXPECT_FALSE(text_equal_nocase("KeyMap", "KeyMaps"));
  EXPECT_FALSE(text_equal_nocase("KeyMaps", "KeyMap"));
  // Only A to Z fold.
  EXPECT_FALSE(text_equal_nocase("\xc4", "\xe4"));
  // "[" is 0x5B and "{" is 0x7B, the same distance of 0x20 as between "A" and "a". A fold that
  // sets this bit without checking for a letter would make them equal.
  EXPECT_FALSE(text_equal_nocase("[", "{"));
}

// The first append to an empty buffer reserves exactly what it needs, 10 bytes. Growing beyond
// that reserves more than needed: the eleventh byte takes the capacity from 10 to 23.
TEST(Bytebuf, GrowthRule) {
  // An all-zero bytebuf is a valid empty one; no other set-up is needed before the first append.
  bytebuf b{};
  const char ten[10] = {};
  bytebuf_append(&b, ten, 10);
  EXPECT_EQ(b.length, 10u);
  EXPECT_EQ(b.capacity, 10u);
  bytebuf_append(&b, "x", 1);
  EXPECT_EQ(b.length, 11u);
  EXPECT_EQ(b.capacity, 23u);
  EXPECT_EQ(b.data[10], 'x');
  free_and_null(&b.data);
}

// A null pointer is a valid start. The second call puts a new copy in place of the first, and one
// free at the end is enough.
TEST(TextReplaceCopy, ReplacesHeldString) {
  char *s = nullptr;
  text_replace_copy(&s, "first");
  text_replace_copy(&s, "second");
  EXPECT_STREQ(s, "second");
  free_and_null(&s);
}

// Gives each test a fresh folder of its own, so fixed names such as "out.ini" cannot meet files of
// another test.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, and
    // dir_ is taken from it afterwards. If the assertion fails, GoogleTest does not run the test
    // body.
    char tmpl[] = "/tmp/vendrel_text_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Returns a temporary string. Its c_str() is valid until the end of the full expression, long
  // enough for the call it is passed to but not for storing the pointer.
  std::string path(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(TempDir, ReadAllAppendsNul) {
  std::string p = path("f.bin");
  FILE *f = std::fopen(p.c_str(), "wb");
  std::fwrite("ab\0c", 1, 4, f);
  std::fclose(f);
  size_t len = 0;
  char *data = file_read_all(p.c_str(), &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(len, 4u);
  // Five bytes are compared for a length of 4: the zero byte inside the contents is data and
  // counts, the one after "c" is the added terminator and does not.
  EXPECT_EQ(std::memcmp(data, "ab\0c\0", 5), 0);
  std::free(data);
  EXPECT_EQ(file_read_all(path("missing").c_str(), &len), nullptr);
  // A folder is refused like a missing file, with null.
  EXPECT_EQ(file_read_all(dir_.c_str(), &len), nullptr);
  EXPECT_TRUE(file_is_absent(path("missing").c_str()));
  EXPECT_FALSE(file_is_absent(p.c_str()));
}

// The writers report differently: file_write_exclusive gives 1 for written, 0 for a name already
// taken and -1 for another failure, while file_write_replace gives 1 or 0.
TEST_F(TempDir, SafeWrites) {
  std::string p = path("out.ini");
  EXPECT_EQ(file_write_exclusive(p.c_str(), "one", 3), 1);
  EXPECT_EQ(file_write_exclusive(p.c_str(), "two", 3), 0);
  char *data = file_read_all(p.c_str(), nullptr);
  EXPECT_STREQ(data, "one");
  std::free(data);

  // The replace puts a new file under the name, so the old permissions have to be carried over on
  // purpose. The check of st_mode below fails if the new file keeps its own default mode.
  chmod(p.c_str(), 0640);
  EXPECT_EQ(file_write_replace(p.c_str(), "three", 5), 1);
  data = file_read_all(p.c_str(), nullptr);
  EXPECT_STREQ(data, "three");
  std::free(data);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(file_is_absent((p + ".tmp").c_str()));

  // Through a symbolic link the linked file is replaced and the link stays.
  ASSERT_EQ(symlink("out.ini", path("link.ini").c_str()), 0);
  EXPECT_EQ(file_write_replace(path("link.ini").c_str(), "four", 4), 1);
  struct stat lst;
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(lstat(path("link.ini").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  data = file_read_all(p.c_str(), nullptr);
  EXPECT_STREQ(data, "four");
  std::free(data);

  // A folder that does not exist: nothing written, failure reported.
  EXPECT_EQ(file_write_replace(path("no/such.ini").c_str(), "x", 1), 0);
  EXPECT_EQ(file_write_exclusive(path("no/such.ini").c_str(), "x", 1), -1);
}

// The size counts the terminator, so size 4 leaves room for three bytes. In the row with two euro
// signs, size 6 leaves five: "a", the three bytes of the first sign, and one byte of the second,
// which is dropped instead of leaving half a character.
TEST(TextCopyUtf8, CutsOnlyBeforeAWholeCharacter) {
  struct row {
    const char *text;
    size_t size;
    const char *expect;
  } rows[] = {
      {"abc", 8, "abc"},
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},                  // é would need bytes 3 and 4
      {"ab\xC3\xA9", 5, "ab\xC3\xA9"},          // it just fits
      {"a\xE2\x82\xAC\xE2\x82\xAC", 6, "a\xE2\x82\xAC"}, // second € cut whole
      {"\xF0\x9F\x98\x80x", 4, ""},             // a four-byte character that does not fit
      {"a\x80\x80\x80\x80\x80", 5, "a\x80\x80\x80"}, // malformed: a plain byte cut
      {"", 1, ""},
  };
  for (const row &r : rows) {
    char out[16];
    // The fill leaves no zero byte in the buffer, so the comparison succeeds only if the copy
    // wrote its own terminator.
    std::memset(out, 'z', sizeof out);
    text_copy_utf8(out, r.size, r.text);
    EXPECT_STREQ(out, r.expect) << r.text << " in " << r.size;
  }
  char bom[] = "\xEF\xBB\xBF[Sound]", plain[] = "[Sound]", half[] = "\xEF\xBB";
  // The mark is skipped only when all three bytes are there. Otherwise the same pointer comes
  // back, as with the half mark.
  EXPECT_STREQ(text_skip_bom(bom), "[Sound]");
  EXPECT_EQ(text_skip_bom(plain), plain);
  EXPECT_EQ(text_skip_bom(half), half);
}

// What a reader of settings files or ROMs may meet under a name: only a
// regular file within the cap is read; nothing blocks or runs forever.
TEST_F(TempDir, ReadWholeTakesOnlyRegularFilesWithinTheCap) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", path("to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("nothing", path("dangling").c_str()), 0);
  // Making a device node needs privileges. Without them the name stays missing, and the row for
  // "zero" expects that status instead.
  bool devices = mknod(path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  struct row {
    const char *name;
    int status;
  } rows[] = {{"fifo", FILE_READ_NOT_REGULAR}, {"to-fifo", FILE_READ_NOT_REGULAR}, {"folder", FILE_READ_NOT_REGULAR},
              {"zero", devices ? FILE_READ_NOT_REGULAR : FILE_READ_MISSING}, {"dangling", FILE_READ_MISSING},
              {"missing", FILE_READ_MISSING}};
  for (const row &r : rows) {
    // Both outputs start with junk so that the checks below prove they are reset to null and 0
    // when nothing is read.
    char *data = reinterpret_cast<char *>(1);
    uint64_t size = 7;
    EXPECT_EQ(file_read_whole(path(r.name).c_str(), FILE_READ_MAX_SIZE, &data, &size), r.status) << r.name;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    if (r.status == FILE_READ_NOT_REGULAR) {
      EXPECT_STREQ(file_last_problem(), "it is not a regular file");
    }
    EXPECT_EQ(file_read_all(path(r.name).c_str(), nullptr), nullptr);
    int status = -1;
    EXPECT_EQ(file_open_read(path(r.name).c_str(), &status), nullptr) << r.name;
    EXPECT_EQ(status, r.status) << r.name;
  }

  // Sparse, so nothing is really written; refused with its size, unread.
  std::string big = path("big.ini");
  FILE *f = std::fopen(big.c_str(), "wb");
  std::fclose(f);
  // 5ll << 30 is 5368709120 bytes, which also does not fit in 32 bits, so a size cut short on the
  // way would show up in the checks below.
  ASSERT_EQ(truncate(big.c_str(), 5ll << 30), 0);
  char *data = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(file_read_whole(big.c_str(), FILE_READ_MAX_SIZE, &data, &size), FILE_READ_TOO_LARGE);
  // Unlike the failures above, this refusal reports the real size, so a caller can name it.
  EXPECT_EQ(size, 5ull << 30);
  EXPECT_STREQ(file_last_problem(), "it is 5368709120 bytes, more than the 67108864 a file may have here");

  std::string ten = path("ten");
  f = std::fopen(ten.c_str(), "wb");
  std::fwrite("0123456789", 1, 10, f);
  std::fclose(f);
  // The stream reader takes any size and reads from the start, blocking as usual.
  int status = -1;
  FILE *stream = file_open_read(ten.c_str(), &status);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(status, FILE_READ_OK);
  char head[4] = "";
  EXPECT_EQ(std::fread(head, 1, 3, stream), 3u);
  EXPECT_STREQ(head, "012");
  // The stream must be handed over without O_NONBLOCK, whatever the open itself used, so that the
  // caller's reads behave normally.
  EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
  std::fclose(stream);
  // The cap is inclusive: ten bytes are too many for a cap of 9 and are read with a cap of 10.
  EXPECT_EQ(file_read_whole(ten.c_str(), 9, &data, &size), FILE_READ_TOO_LARGE);
  ASSERT_EQ(file_read_whole(ten.c_str(), 10, &data, &size), FILE_READ_OK);
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(data, "0123456789");
  std::free(data);
}

// Only a regular file is replaced; a device, FIFO or folder under the name
// (or behind a link of that name) is left as it is, with the reason.
// A failed replace says at which step it stopped, as a code a caller can
// switch on, with the system's error of that step.
TEST_F(TempDir, AFailedReplaceNamesItsStep) {
  // The target's folder is missing, so the replace stops where it would create the temporary
  // beside the target.
  EXPECT_EQ(file_write_replace(path("no-such-folder/state.toml").c_str(), "data", 4), 0);
  EXPECT_EQ(file_last_stage(), FILE_STAGE_CREATE_TEMP);
  EXPECT_EQ(file_last_errno(), ENOENT);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  // An existing folder under the name is refused at the target step, with a reason of its own and
  // no system error text in it.
  EXPECT_EQ(file_write_replace(path("folder").c_str(), "data", 4), 0);
  EXPECT_EQ(file_last_stage(), FILE_STAGE_TARGET);
  EXPECT_STREQ(file_last_problem(), "it is not a regular file");
}

// Where the system refused, the reason carries its word for it: a full
// disk is "No space left on device" where the write fails, a file without
// permission "Permission denied" where the open fails.
TEST_F(TempDir, AFailureThatTheSystemRefusedSaysItsReason) {
  EXPECT_EQ(file_write_replace(path("no-such-folder/state.toml").c_str(), "data", 4), 0);
  EXPECT_STREQ(file_last_problem(), "cannot create a temporary file beside it (No such file or directory)");
  // Two links that point at each other never lead to a file, so the open fails with ELOOP. That
  // counts as "cannot open", not as missing.
  ASSERT_EQ(symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", path("loop-b").c_str()), 0);
  char *data = nullptr;
  EXPECT_EQ(file_read_whole(path("loop-a").c_str(), FILE_READ_MAX_SIZE, &data, nullptr), FILE_READ_CANNOT_OPEN);
  EXPECT_STREQ(file_last_problem(), "it cannot be opened (Too many levels of symbolic links)");

  const std::string locked = path("locked");
  FILE *f = std::fopen(locked.c_str(), "wb");
  std::fclose(f);
  // Mode 0 does not stop root, which is why the read below runs as another user.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // mkdtemp makes the folder accessible to its owner alone. Other users need the search permission
  // to get as far as the file's own mode.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // The status and the reason are both judged inside the lambda, right after the read, and reduced
  // to one number: 0 if both are as expected, otherwise 1.
  EXPECT_EQ(as_nobody([&] {
              char *bytes = nullptr;
              const int status = file_read_whole(locked.c_str(), FILE_READ_MAX_SIZE, &bytes, nullptr);
              return status == FILE_READ_CANNOT_OPEN &&
                             std::strcmp(file_last_problem(), "it cannot be opened (Permission denied)") == 0
                         ? 0
                         : 1;
            }),
            0);

  // The lambda packs the stage, the error number and the reason into one string, which comes back
  // as run.text and is compared as a whole. If the write succeeds it returns "written", which
  // cannot match.
  const small_disk_run run = run_on_small_disk([](const std::filesystem::path &disk) {
    const std::string big(256 * 1024, 'x');
    if (file_write_replace((disk / "big").c_str(), big.data(), big.size()))
      return std::string("written");
    return std::to_string(file_last_stage()) + " " + std::to_string(file_last_errno()) + " " + file_last_problem();
  });
  // A system where no small file system can be set up skips the rest; it is not a failure of the
  // writer.
  if (!run.ran)
    GTEST_SKIP() << "no small file system to fill: " << run.why;
  EXPECT_EQ(run.text, std::to_string(FILE_STAGE_WRITE_TEMP) + " " + std::to_string(ENOSPC) +
                          " cannot write the temporary file (No space left on device)");
}

// What stands at a path a read refused, looked at without opening it.
TEST_F(TempDir, AnUnreadablePathIsNamedForWhatStandsThere) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", path("loop-b").c_str()), 0);
  ASSERT_EQ(symlink("nothing", path("dangling").c_str()), 0);
  // An empty reason means that nothing stands at the path to be named: a missing file, a dangling
  // link, a missing parent folder or an empty path.
  const struct {
    std::string path;
    const char *reason;
  } rows[] = {
      {path("fifo"), "it is a named pipe (FIFO)"},
      {path("folder"), "it is a folder"},
      {"/dev/null", "it is a device"},
      {path("loop-a"), "its path is a loop of symbolic links"},
      {path("dangling"), ""},
      {path("missing"), ""},
      {path("folder/missing/x"), ""},
      {"", ""},
  };
  for (const auto &r : rows) {
    char *data = nullptr;
    // The read comes first because file_unreadable_reason can fall back on the reason of the last
    // failed read, as the regular file below shows.
    EXPECT_NE(file_read_whole(r.path.c_str(), FILE_READ_MAX_SIZE, &data, nullptr), FILE_READ_OK) << r.path;
    EXPECT_STREQ(file_unreadable_reason(r.path.c_str()), r.reason) << r.path;
  }
  // A regular file gives the failed read's own reason.
  FILE *f = std::fopen(path("ten").c_str(), "wb");
  std::fwrite("0123456789", 1, 10, f);
  std::fclose(f);
  char *data = nullptr;
  EXPECT_EQ(file_read_whole(path("ten").c_str(), 9, &data, nullptr), FILE_READ_TOO_LARGE);
  EXPECT_STREQ(file_unreadable_reason(path("ten").c_str()), "it is 10 bytes, more than the 9 a file may have here");
}

TEST_F(TempDir, ReplaceLeavesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", path("to-fifo").c_str()), 0);
  std::vector<std::string> names = {"fifo", "folder", "to-fifo"};
  // The device rows are added only where a node could be made, so the test also runs without
  // privileges.
  if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    ASSERT_EQ(symlink("null", path("to-null").c_str()), 0);
    names.push_back("null");
    names.push_back("to-null");
  }
  for (const std::string &name : names) {
    EXPECT_EQ(file_write_replace(path(name.c_str()).c_str(), "data", 4), 0) << name;
    EXPECT_STREQ(file_last_problem(), "it is not a regular file") << name;
    // For an exclusive write these names are simply taken, so the result is 0 and not the -1 of a
    // failure.
    EXPECT_EQ(file_write_exclusive(path(name.c_str()).c_str(), "data", 4), 0) << name;
  }
  struct stat st;
  // The return values alone do not prove that nothing changed, so the type of each entry is
  // checked again. lstat is needed so that "to-fifo" is seen as a link.
  ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(path("folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Succeeds only where the device node could be made above.
  if (lstat(path("null").c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  ASSERT_EQ(lstat(path("to-fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  for (const char *tmp : {"fifo.tmp", "null.tmp", "folder.tmp", "to-fifo.tmp"}) EXPECT_TRUE(file_is_absent(path(tmp).c_str()));
}

// A link left under the temporary's name never redirects the write: the
// temporary is created exclusively under another name, and the file the
// link points to (outside the folder) keeps its contents.
TEST_F(TempDir, APlantedTemporaryLinkIsNotFollowed) {
  // This folder lies outside dir_, so TearDown does not remove it; the last line of the test does.
  char outside[] = "/tmp/vendrel_outside_XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string victim = std::string(outside) + "/victim";
  FILE *f = std::fopen(victim.c_str(), "wb");
  std::fputs("victim", f);
  std::fclose(f);
  // Both links are planted before the first write, under the target names with ".tmp" added, one
  // for each of the two writers.
  ASSERT_EQ(symlink(victim.c_str(), path("out.ini.tmp").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), path("new.ini.tmp").c_str()), 0);

  // The first call creates the file and the second replaces it, so both paths run beside the
  // planted link.
  EXPECT_EQ(file_write_replace(path("out.ini").c_str(), "replaced", 8), 1);
  EXPECT_EQ(file_write_replace(path("out.ini").c_str(), "again", 5), 1);
  EXPECT_EQ(file_write_exclusive(path("new.ini").c_str(), "new", 3), 1);
  char *data = file_read_all(path("out.ini").c_str(), nullptr);
  EXPECT_STREQ(data, "again");
  std::free(data);
  data = file_read_all(path("new.ini").c_str(), nullptr);
  EXPECT_STREQ(data, "new");
  std::free(data);
  data = file_read_all(victim.c_str(), nullptr);
  EXPECT_STREQ(data, "victim");
  std::free(data);
  struct stat st;
  ASSERT_EQ(lstat(path("out.ini.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link is left alone";
  // No temporary of ours is left behind.
  int entries = 0;
  // ls -A also lists names that begin with a dot, so a hidden temporary would be counted. A count
  // that cannot be read becomes -1 and fails the check.
  if (FILE *ls = popen(("ls -A '" + dir_ + "' | wc -l").c_str(), "r")) {
    if (std::fscanf(ls, "%d", &entries) != 1) entries = -1;
    pclose(ls);
  }
  // The four entries are out.ini, new.ini and the two planted links.
  EXPECT_EQ(entries, 4);
  std::system(("rm -rf '" + std::string(outside) + "'").c_str());
}

}  // namespace

// A file the program keeps for itself: a link planted under its name is
// replaced by the file, and what the link pointed to is left alone.
TEST_F(TempDir, OwnFilesReplaceAPlantedLink) {
  const std::string victim = path("victim");
  FILE *f = std::fopen(victim.c_str(), "wb");
  std::fputs("victim", f);
  std::fclose(f);
  ASSERT_EQ(symlink(victim.c_str(), path("window.ini").c_str()), 0);
  // The difference from file_write_replace lies in the link: that one writes to the file behind it
  // and keeps the link, this one puts a regular file in the link's place.
  EXPECT_EQ(file_write_own(path("window.ini").c_str(), "w=1\n", 4), 1);
  struct stat st;
  ASSERT_EQ(lstat(path("window.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  char *data = file_read_all(victim.c_str(), nullptr);
  EXPECT_STREQ(data, "victim");
  std::free(data);
  data = file_read_all(path("window.ini").c_str(), nullptr);
  EXPECT_STREQ(data, "w=1\n");
  std::free(data);
  // A FIFO or folder under the name is still never replaced.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(file_write_own(path("fifo").c_str(), "x", 1), 0);
  EXPECT_STREQ(file_last_problem(), "it is not a regular file");
}

TEST(TextMaskControls, NothingATerminalWouldObey) {
  // A tab becomes a space and other control characters become "?". Line feeds stay only when asked
  // for; a carriage return is masked even then. The literal before "2J" is split because a hex
  // escape would otherwise take in the "2" as another digit.
  const struct {
    const char *text;
    int keep_line_feeds;
    const char *masked;
  } rows[] = {
      {"plain \xC3\xA9 text", 0, "plain \xC3\xA9 text"},
      {"a\nprogress 1.00 Ready", 0, "a?progress 1.00 Ready"},
      {"a\nb", 1, "a\nb"},
      {"tab\there", 0, "tab here"},
      {"\x1B[31mred\r\b\x7F", 1, "?[31mred???"},
      {"\xC2\x9B" "2J \xC2\xA0", 0, "?2J \xC2\xA0"}, // C1 CSI goes, a no-break space stays
      {"", 0, ""},
  };
  for (const auto &r : rows) {
    std::string s = r.text;
    text_mask_controls(s.data(), r.keep_line_feeds);
    // Masking is done in place and can shorten the text: the two bytes C2 9B become a single "?".
    // The string is cut to its new terminator, or the old length would make the comparison fail.
    s.resize(std::strlen(s.c_str()));
    EXPECT_EQ(s, r.masked) << r.text;
  }
}

// Only a space is turned into a line feed, so the length stays the same and the text can be
// wrapped in place. With width 10, "aaaa bbbb" takes 9 characters and " cccc" would make 14, so
// the space before "cccc" becomes the break. A word longer than the width is left whole.
TEST(TextWrapAtSpaces, LinesForAReader) {
  const struct {
    const char *text;
    size_t width;
    const char *wrapped;
  } rows[] = {
      {"aaaa bbbb cccc", 10, "aaaa bbbb\ncccc"},
      {"aaaa bbbbb cc", 10, "aaaa bbbbb\ncc"},      // exactly the width
      {"short", 10, "short"},
      {"one\ntwo three four", 9, "one\ntwo three\nfour"}, // line feeds stay and restart the count
      {"xxxxxxxxxxxxxxx yy zz", 10, "xxxxxxxxxxxxxxx\nyy zz"}, // a word longer than a line
      {"/a/very/long/path/without/spaces", 8, "/a/very/long/path/without/spaces"},
      // Characters, not bytes: five two-byte letters and a space fit in 6.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6,
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
      {"", 5, ""},
  };
  for (const auto &r : rows) {
    std::string s = r.text;
    text_wrap_at_spaces(s.data(), r.width);
    EXPECT_EQ(s, r.wrapped) << r.text;
  }
}
