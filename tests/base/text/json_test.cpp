// The JSON structure reader: what is JSON and what is not, members found as
// keys of the right object, texts cut at a limit, and a nesting no stack
// could hold.
#include "base/text/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vendrel::json;

// Passing a null visitor makes walk report only its verdict. With one argument the ending is
// ending::whole, so the text has to be complete.
bool is_json(const std::string &text, ending end = ending::whole) { return walk(text, end, nullptr); }

TEST(Json, WhatIsJsonAndWhatIsNot)
{
    // Each row is judged twice, once as a whole text and once as one that a limit may have cut.
    // False then true marks a text that stops midway, such as "tru" or "1.", while false twice
    // marks one refused even as a cut text. Empty and blank texts are refused both ways.
    const struct {
        const char *text;
        bool whole, cut;
    } rows[] = {
        {R"({"a":1})", true, true},
        {" \t\r\n{ \"a\" :\n[ 1 , -2.5e+3 , 0 , true , false , null , \"s\" , { } , [ ] ] } \n", true, true},
        {"[]", true, true},
        {"\"just a string\"", true, true},
        {"12", true, true},
        {"-0.5E-7", true, true},
        {"NaN", true, true},
        {"-Infinity", true, true},
        {"[Infinity, -Infinity, NaN]", true, true},
        // Inside a string a backslash escapes any byte, and raw control
        // bytes pass: the strings' readers decide what they mean.
        {"{\"a\":\"\\q \\u00zz \x01\"}", true, true},
        {"", false, false},
        {"   ", false, false},
        {R"({"a":1,})", false, false},
        {R"({"a" 1})", false, false},
        {R"({a:1})", false, false},
        {R"({"a":1}{"b":2})", false, false},
        {R"({"a":1} x)", false, false},
        {R"([1,,2])", false, false},
        {R"([1 2])", false, false},
        {"01", false, false},
        {"1.", false, true},
        {"-", false, true},
        {".5", false, false},
        {"+1", false, false},
        {"-NaN", false, false},
        {"-nan", false, false},
        {"inf", false, false},
        {"tru", false, true},
        {"nulls", false, false},
        {R"({"a":1)", false, true},
        {R"({"a":"cut here)", false, true},
        {R"({"a":"cut after a backslash\)", false, true},
        {R"({"a)", false, true},
        {R"({"a":[1,{"b":)", false, true},
        {R"({"a":1]})", false, false},
        {R"([1}])", false, false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(is_json(r.text), r.whole) << r.text;
        EXPECT_EQ(is_json(r.text, ending::may_be_cut), r.cut) << r.text;
    }
}

TEST(Json, MembersAreTheOuterObjectsOwnKeys)
{
    value v;
    // The two raw literals join into one text. It holds "name" as a nested key, an array element,
    // a key inside an array and escaped text within a string, all before the outer object's own
    // two.
    const std::string text = R"({"nested":{"name":"inner"},"list":["name",{"name":"in a list"}],)"
                             R"("text":"\"name\":\"in a string\"","name" : "outer","name":"second"})";
    // The outer object has "name" twice, and the first one, "outer", is the answer.
    ASSERT_TRUE(member(text, "name", ending::whole, v));
    EXPECT_EQ(v.kind, kind::string);
    EXPECT_EQ(v.text, "outer");
    EXPECT_FALSE(v.cut);
    ASSERT_TRUE(member(text, "nested", ending::whole, v));
    EXPECT_EQ(v.kind, kind::object);
    ASSERT_TRUE(member(text, "list", ending::whole, v));
    EXPECT_EQ(v.kind, kind::array);
    EXPECT_FALSE(member(text, "missing", ending::whole, v));
    EXPECT_FALSE(member(R"(["name","x"])", "name", ending::whole, v));
    // The key stands before the stray comma, yet the answer is false: a match counts only if the
    // rest of the text is JSON too.
    EXPECT_FALSE(member(R"({"name":"x",})", "name", ending::whole, v)); // not JSON
    ASSERT_TRUE(member(R"({"n": -1.5e2, "t": true})", "n", ending::whole, v));
    EXPECT_EQ(v.kind, kind::number);
    // A number comes back as it was spelled, not converted.
    EXPECT_EQ(v.text, "-1.5e2");
    ASSERT_TRUE(member(R"({"n": -1.5e2, "t": true})", "t", ending::whole, v));
    EXPECT_EQ(v.kind, kind::literal);
    EXPECT_EQ(v.text, "true");

    // Every member of a name, at any depth, in the order of the text.
    std::vector<std::pair<int, std::string>> seen;
    ASSERT_TRUE(walk(text, ending::whole, [&](int depth, std::string_view key, const value &m) {
        if (key_equals(key, "name") && m.kind == kind::string)
            seen.emplace_back(depth, std::string(m.text));
    }));
    // Arrays count towards the depth as objects do: the name in the list lies in the outer object,
    // the array and an inner object, hence 3.
    const std::vector<std::pair<int, std::string>> want = {
        {2, "inner"}, {3, "in a list"}, {1, "outer"}, {1, "second"}};
    EXPECT_EQ(seen, want);
}

TEST(Json, ACutTextCountsUpToTheCut)
{
    value v;
    const std::string text = R"({"event":"phase","message":"a long message that the limit cuts)";
    EXPECT_FALSE(member(text, "message", ending::whole, v));
    ASSERT_TRUE(member(text, "message", ending::may_be_cut, v));
    EXPECT_TRUE(v.cut);
    EXPECT_EQ(v.text, "a long message that the limit cuts");
    // This string closed before the cut, so it is not marked cut even though the text is.
    ASSERT_TRUE(member(text, "event", ending::may_be_cut, v));
    EXPECT_EQ(v.text, "phase");
    EXPECT_FALSE(v.cut);
    // A number the cut may have shortened says so.
    ASSERT_TRUE(member(R"({"pct":0.5)", "pct", ending::may_be_cut, v));
    EXPECT_TRUE(v.cut);
    // What comes after the cut is not there.
    EXPECT_FALSE(member(R"({"a":"x","b)", "b", ending::may_be_cut, v));
}

TEST(Json, KeysAreComparedDecoded)
{
    EXPECT_TRUE(key_equals("name", "name"));
    EXPECT_FALSE(key_equals("name", "nam"));
    EXPECT_FALSE(key_equals("nam", "name"));
    // The first argument is the key as written in the text, escapes included; the second is plain
    // UTF-8.
    EXPECT_TRUE(key_equals("n\\u0061me", "name"));
    EXPECT_TRUE(key_equals("a\\\"b", "a\"b"));
    EXPECT_TRUE(key_equals("caf\\u00e9", "caf\xC3\xA9"));
    // The surrogate pair d83d, de00 joins into the one code point U+1F600, which takes four bytes
    // in UTF-8.
    EXPECT_TRUE(key_equals("\\ud83d\\ude00", "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(key_equals("\\ud83d", "?"));
    EXPECT_FALSE(key_equals("\\u00zz", "?"));
    // A lone backslash at the end escapes nothing, so the key matches nothing, not even the same
    // bytes.
    EXPECT_FALSE(key_equals("end\\", "end\\"));
}

// Nested far deeper than any call stack would take: read, never a crash.
TEST(Json, DeepNestingCostsNoStack)
{
    // 1u << 20 is 1,048,576 levels.
    const size_t depth = 1u << 20;
    std::string text(depth, '[');
    EXPECT_FALSE(is_json(text));
    EXPECT_TRUE(is_json(text, ending::may_be_cut));
    text += std::string(depth, ']');
    EXPECT_TRUE(is_json(text));
    std::string objects;
    for (size_t i = 0; i < depth; ++i)
        objects += "{\"a\":";
    // The innermost value is 1, and one brace closes each object opened above.
    objects += "1" + std::string(depth, '}');
    int deepest = 0;
    EXPECT_TRUE(walk(objects, ending::whole, [&](int d, std::string_view, const value &) { deepest = std::max(deepest, d); }));
    // The innermost "a" is reported at a depth equal to the number of objects around it.
    EXPECT_EQ(deepest, (int)depth);
}

} // namespace
