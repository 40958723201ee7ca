// The netplay chat box on a headless Dear ImGui context against the test
// component's server chat: what is sent (trimmed, blanks never), what a
// failure leaves, whose lines are hidden, and the small helpers beside it.
#include "tests/launcher/pages/headless_ui.h"

#include "launcher/emoji/emoji.h"
#include "launcher/netplay/moderation.h"
#include "launcher/pages/netplay_pages.h"
#include "tests/support/netplay_scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using headless::has;

// Joins the chat box to the test component: chat holds the component's own chat functions, the box
// calls them as it is drawn, and the component's log shows what was sent. Members are destroyed in
// reverse order, so the model goes before the host and the component it was set up with.
class NetplayChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::path dir = launcher_harness::fresh_dir("chat-" + headless::ui::test_name());
        // The moderation calls take no model, so their list is shared by the whole process;
        // loading it from a fresh folder keeps one test's ignored senders out of the next.
        moderation_load(dir.string().c_str());
        host.console_family = "snes";
        host.netplay_available = 1;
        host.netplay_ops = component.table();
        model = headless::model_for(host);
        chat.context = component.ops.context;
        chat.send = component.ops.server_chat_send;
        chat.count = component.ops.server_chat_count;
        chat.get = component.ops.server_chat_get;
    }

    std::function<void()> body()
    {
        // Reads the fixture's members on each frame, so a test can change chat or the model
        // between frames.
        return [this] {
            lobby_chat_draw(model.get(), ui.theme(), &chat, "server_chat", "SERVER CHAT", "Nobody said anything.",
                            "Say something", "Chat is not available right now.", model->server_chat_edit,
                            sizeof model->server_chat_edit, &model->server_chat_seen, &model->server_chat_refocus);
        };
    }

    void add(const std::string &line) { ASSERT_EQ(netplay_fake::scenario_line(component, line), ""); }

    netplay_fake::fake component;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> model;
    chat_ops chat{};
    headless::ui ui{"chat"};
};

TEST_F(NetplayChat, SendsTheTrimmedLineAndNeverABlankOne)
{
    struct send_case {
        const char *typed;
        const char *sent; // null: nothing goes out
        const char *left; // the input afterwards
    };
    // Blanks and tabs at both ends go, inner ones stay. A line of nothing but blanks is not sent
    // and is left in the input untouched.
    const send_case cases[] = {
        {"  hi  ", "hi", ""},
        {"\thello there \t", "hello there", ""},
        {"   ", nullptr, "   "},
        {"", nullptr, ""},
    };
    for (const send_case &c : cases) {
        SCOPED_TRACE(c.typed);
        component.log.clear();
        std::snprintf(model->server_chat_edit, sizeof model->server_chat_edit, "%s", c.typed);
        ui.frames(2, body());
        ASSERT_TRUE(ui.click_item("Send", body()));
        if (c.sent)
            EXPECT_TRUE(component.called(std::string("server_chat_send(\"") + c.sent + "\")")) << c.sent;
        else
            EXPECT_EQ(component.calls("server_chat_send"), 0);
        EXPECT_STREQ(model->server_chat_edit, c.left);
        // A blank line does not count as a failure, so no status is set for it either.
        EXPECT_STREQ(model->netplay_status, "");
    }
}

TEST_F(NetplayChat, EnterSendsAndTheInputTakesTheKeyboardBack)
{
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("##chat_edit", body()));
    ui.type("  gg  ", body());
    ui.key(ImGuiKey_Enter, body());
    EXPECT_TRUE(component.called("server_chat_send(\"gg\")"));
    EXPECT_STREQ(model->server_chat_edit, "");
    // Focus went back to the field: the next characters land there.
    ui.type("again", body());
    // While a field is active, Dear ImGui edits its own copy of the text. Finding "again" alone,
    // without "gg" in front, shows that this copy was emptied along with the model's buffer.
    EXPECT_STREQ(model->server_chat_edit, "again");
}

TEST_F(NetplayChat, AFailedSendKeepsTheLineAndSaysSo)
{
    component.value["server_chat_send"] = 1;
    std::snprintf(model->server_chat_edit, sizeof model->server_chat_edit, "%s", "hello");
    ui.frames(2, body());
    ASSERT_TRUE(ui.click_item("Send", body()));
    EXPECT_STREQ(model->netplay_status, "Chat is not available right now.");
    EXPECT_STREQ(model->server_chat_edit, "hello");

    // A chat without a send entry fails the same way.
    chat.send = nullptr;
    // Without the reset, the message of the first failure would satisfy the check below. The input
    // still holds "hello", so the click is not dropped as a blank line.
    model->netplay_status[0] = '\0';
    ASSERT_TRUE(ui.click_item("Send", body()));
    EXPECT_STREQ(model->netplay_status, "Chat is not available right now.");
}

TEST_F(NetplayChat, IgnoredAndBlockedSendersAreHiddenButOwnAndSystemLinesShow)
{
    const std::string empty = ui.frames(2, body());
    EXPECT_TRUE(has(empty, "text", "Nobody said anything.")) << empty;

    add("server_chat sender_name=Ann sender_account_id=acc-ann text=hello sequence=1");
    add("server_chat sender_name=Bob sender_account_id=acc-bob text=spam sequence=2");
    add("server_chat sender_name=Cat sender_account_id=acc-cat text=rude sequence=3");
    // Carries the account that is ignored below but is marked as the player's own, so it shows
    // that the mark wins over the moderation list.
    add("server_chat sender_account_id=acc-bob text=mine is_own=1 sequence=4");
    // Spaces separate the fields of a scenario line, so those inside the text are written as \x20.
    add("server_chat text=Server\\x20restarts\\x20soon is_system=1 sequence=5");
    add("server_chat text=anon sequence=6");
    // Set only after the lines have arrived, so the hiding has to happen when the box is drawn.
    moderation_set("acc-bob", "Bob", MODERATION_IGNORED);
    moderation_set("acc-cat", "Cat", MODERATION_BLOCKED);

    const std::string &items = ui.frames(2, body());
    EXPECT_FALSE(has(items, "text", "Nobody said anything."));
    EXPECT_TRUE(has(items, "text", "Ann"));
    EXPECT_TRUE(has(items, "text", "hello"));
    EXPECT_FALSE(has(items, "text", "spam")) << "ignored";
    EXPECT_FALSE(has(items, "text", "rude")) << "blocked";
    EXPECT_TRUE(has(items, "text", "mine")) << "an own line is never hidden";
    EXPECT_TRUE(has(items, "text", "Server restarts soon"));
    EXPECT_TRUE(has(items, "text", "?")) << "a sender without a name";
    // Six lines arrived but only four are shown, so this is not the number of visible lines.
    EXPECT_EQ(model->server_chat_seen, 6) << "scrolled to the newest line";
}

TEST(NetplayHelpers, CodePointsBecomeStandardUtf8)
{
    struct utf8_case {
        uint32_t cp;
        const char *bytes;
    };
    // The first four cases take one to four bytes. 0xE9 needs two: 0xC0 | (0xE9 >> 6) is C3 and
    // 0x80 | (0xE9 & 0x3F) is A9. 0x10FFFF is the last code point; the surrogate 0xD800 and
    // 0x110000, one past the end, become U+FFFD, which is EF BF BD.
    const utf8_case cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x2014, "\xE2\x80\x94"},
        {0x1F1E6, "\xF0\x9F\x87\xA6"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const utf8_case &c : cases) {
        char out[4];
        // Four bytes leave no room for a terminator after the longest form, so the returned length
        // marks the end of the text.
        int n = codepoint_to_utf8(c.cp, out);
        EXPECT_EQ(std::string(out, (size_t)n), c.bytes) << std::hex << c.cp;
    }
}

TEST(NetplayHelpers, FlagsNeedTwoLetters)
{
    headless::ui ui("flags");
    struct flag_case {
        const char *code;
        const char *shown; // with neither a colour font nor a flag sheet
    };
    // Lower case is accepted and shown in capitals. A digit, or a length other than two, draws
    // nothing.
    const flag_case cases[] = {{"se", "[SE]"}, {"US", "[US]"}, {"u1", nullptr}, {"U", nullptr},
                               {"USA", nullptr}, {"", nullptr}};
    for (const flag_case &c : cases) {
        SCOPED_TRACE(c.code);
        const std::string &items = ui.frames(1, [&] { country_flag_draw(ui.theme(), c.code); });
        std::vector<std::string> texts = headless::labels(items, "text");
        if (c.shown && emoji_backend_available()) {
            // The regional indicator pair (no glyphs are cached without a
            // font build, so the text stays as it is).
            std::string pair;
            // Starts at 1 to skip the bracket. In "[SE]", S is 18 letters after A and gives
            // 0x1F1F8, and E is 4 after it and gives 0x1F1EA.
            for (int i = 1; i <= 2; ++i) {
                char out[4];
                int n = codepoint_to_utf8(0x1F1E6u + (uint32_t)(c.shown[i] - 'A'), out);
                pair.append(out, (size_t)n);
            }
            EXPECT_EQ(texts, std::vector<std::string>{pair});
        } else if (c.shown)
            EXPECT_EQ(texts, std::vector<std::string>{c.shown});
        else
            EXPECT_TRUE(texts.empty()) << items;
    }
}

} // namespace
