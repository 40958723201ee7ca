// The TOML dialect's lexical rules and value parsers.
#include "mods/mod_toml.h"

#include <gtest/gtest.h>

TEST(TomlLexical, CommentsAndTrim) {
    // A # inside double quotes is text. The space before the comment stays, as trimming is a
    // separate step.
    EXPECT_EQ(toml_strip_comment("key = \"a # b\" # note"), "key = \"a # b\" ");
    // An escaped quote does not close the string, so the # after it is still text.
    EXPECT_EQ(toml_strip_comment("key = \"say \\\"#\\\" here\" #x"), "key = \"say \\\"#\\\" here\" ");
    EXPECT_EQ(toml_strip_comment("# only"), "");
    // Outside quotes a backslash protects nothing, and the # starts a comment.
    EXPECT_EQ(toml_strip_comment("a \\# b"), "a \\");
    // Single quotes do not open a string in this dialect.
    EXPECT_EQ(toml_strip_comment("'#'"), "'");
    EXPECT_EQ(toml_trim(" \t\v\f x y \r\n"), "x y");
    std::string key, value;
    // The split is at the first equals sign, and the value keeps its quotes for the value parsers.
    ASSERT_TRUE(toml_split_key_line("name = \"a = b\"", key, value));
    EXPECT_EQ(key, "name");
    EXPECT_EQ(value, "\"a = b\"");
    EXPECT_FALSE(toml_split_key_line("[single]", key, value));
    // The carriage return stays on its line for toml_trim to remove. An empty line in the middle
    // counts, but a final newline adds no extra line.
    EXPECT_EQ(toml_split_lines("a\n\nb\r\nc"), (std::vector<std::string>{"a", "", "b\r", "c"}));
    EXPECT_EQ(toml_split_lines("a\n"), (std::vector<std::string>{"a"}));
}

TEST(TomlValues, Strings) {
    struct row {
        const char *in;
        bool ok;
        const char *out;
    };
    // The outermost quotes delimit the string, so a bare quote inside is accepted. In the row with
    // ends, the last quote is escaped and nothing closes the string. Unicode escapes are refused,
    // not passed through.
    const row rows[] = {
        {"\"plain\"", true, "plain"},
        {"  \"padded\"  ", true, "padded"},
        {"\"\"", true, ""},
        {"\"a\\\"b\\\\c\\nd\\re\\tf\"", true, "a\"b\\c\nd\re\tf"},
        {"\"in\"side\"", true, "in\"side"},
        {"\"\\u0041\"", false, ""},
        {"\"ends\\\"", false, ""},
        {"'single'", false, ""},
        {"\"", false, ""},
        {"bare", false, ""},
    };
    for (const row &r : rows) {
        std::string out;
        EXPECT_EQ(toml_parse_string(r.in, out), r.ok) << r.in;
        if (r.ok) {
            EXPECT_EQ(out, r.out) << r.in;
        }
    }
    for (const std::string text : {"", "plain", "q\"uote", "back\\slash", "tab\tcr\rlf\n", "é ✓ \x01"}) {
        std::string back;
        ASSERT_TRUE(toml_parse_string(toml_quote_string(text), back)) << text;
        EXPECT_EQ(back, text);
    }
}

TEST(TomlValues, BoolAndIntegers) {
    bool flag = false;
    EXPECT_TRUE(toml_parse_bool(" true ", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(toml_parse_bool("false", flag));
    EXPECT_FALSE(flag);
    for (const char *bad : {"True", "FALSE", "1", "yes", ""})
        EXPECT_FALSE(toml_parse_bool(bad, flag)) << bad;

    int64_t v = 0;
    EXPECT_TRUE(toml_parse_i64("+42", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(toml_parse_i64("-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_TRUE(toml_parse_i64("9223372036854775807", v));
    EXPECT_EQ(v, INT64_MAX);
    // A known value goes in first, so that a parser which writes before it fails would be noticed.
    // The first bad number is INT64_MAX + 1.
    v = 7;
    for (const char *bad : {"9223372036854775808", "0x10", "1_000", "1.5", "12a", "", "-", "+"}) {
        EXPECT_FALSE(toml_parse_i64(bad, v)) << bad;
        EXPECT_EQ(v, 7) << "output untouched on failure";
    }

    struct row {
        const char *in;
        bool ok;
        uint32_t out;
    };
    // A leading 0 means octal: 017 is 1 x 8 + 7 = 15, while 08 and 09 have digits that octal
    // lacks. Double quotes around the number are allowed. The longest row is 2 to the 64th, which
    // would wrap to 0 in a 64-bit sum and must still be refused.
    const row rows[] = {
        {"10", true, 10},          {"0x1F", true, 31},        {"0X1f", true, 31},
        {"017", true, 15},         {"0", true, 0},            {"\"0x20\"", true, 32},
        {"\" 12 \"", true, 12},    {"4294967295", true, UINT32_MAX},
        {"-0", true, 0},           {"+7", true, 7},           {"4294967296", false, 0},
        {"08", false, 0},          {"09", false, 0},          {"0x", false, 0},
        {"'12'", false, 0},        {"-1", false, 0},          {"", false, 0},
        {"\"\"", false, 0},        {"12 34", false, 0},       {"18446744073709551616", false, 0},
    };
    for (const row &r : rows) {
        uint32_t out = 123;
        EXPECT_EQ(toml_parse_u32(r.in, out), r.ok) << r.in;
        EXPECT_EQ(out, r.ok ? r.out : 123u) << r.in;
    }
}

TEST(TomlLists, References) {
    std::vector<std::string> refs;
    ASSERT_TRUE(toml_parse_string_array(" a/b ,\tc.d/e ", refs));
    EXPECT_EQ(refs, (std::vector<std::string>{"a/b", "c.d/e"}));
    // A reference needs exactly one slash with text on both sides, and empty items are errors,
    // unlike in the boot poke list.
    for (const char *bad : {"", "a/b,", "a/b,,c/d", "a/b/c", "/a", "a/", "plain", " , "})
        EXPECT_FALSE(toml_parse_string_array(bad, refs)) << bad;
}

TEST(TomlLists, BootPokesAndSelector) {
    std::vector<mod_boot_poke> pokes;
    // Splitting at the commas gives four items, two of them blank; the blank ones are skipped.
    ASSERT_TRUE(toml_parse_boot_pokes("0x7E0010=1, ,8=0xff,", pokes));
    ASSERT_EQ(pokes.size(), 2u);
    EXPECT_EQ(pokes[0].address, 0x7E0010u);
    EXPECT_EQ(pokes[1].value, 0xFF);
    // An empty list is valid and clears the two pokes left from the call before.
    EXPECT_TRUE(toml_parse_boot_pokes("", pokes));
    EXPECT_TRUE(pokes.empty());
    // Eight pokes are the most a list may hold; the ninth makes the whole parse fail.
    EXPECT_TRUE(toml_parse_boot_pokes("1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8", pokes));
    EXPECT_FALSE(toml_parse_boot_pokes("1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9", pokes));
    // Addresses end at 0xFFFFFF and values at 255, so both of these are one too high.
    EXPECT_FALSE(toml_parse_boot_pokes("0x1000000=1", pokes));
    EXPECT_FALSE(toml_parse_boot_pokes("1=256", pokes));
    EXPECT_FALSE(toml_parse_boot_pokes("12", pokes));

    uint32_t address = 5;
    uint8_t value = 6;
    ASSERT_TRUE(toml_parse_selector_wram("0x1FFFF=255", address, value));
    EXPECT_EQ(address, 0x1FFFFu);
    EXPECT_EQ(value, 255);
    // 0x1FFFF is the last offset in 128 KiB, so 0x20000 is the first one outside.
    EXPECT_FALSE(toml_parse_selector_wram("0x20000=1", address, value));
    EXPECT_FALSE(toml_parse_selector_wram("1=256", address, value));
    EXPECT_FALSE(toml_parse_selector_wram("", address, value));
    EXPECT_EQ(address, 0x1FFFFu) << "untouched on failure";
}
