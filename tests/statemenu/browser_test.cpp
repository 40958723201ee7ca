// The browser's input: the chord, the cursor with its repeat, the keys, the
// pad filter; its entries loaded and saved through the state library with
// their status texts, toasts and thumbnail files; and the modal loop.
#include "tests/statemenu/statemenu_support.h"

#include "base/hash/hash.h"
#include "core/snes.h"

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each call passes the whole pad word, and the answer depends on the word of the call before it,
// so the order of these calls is the test itself: only the step from "not both held" to "both
// held" answers 1.
TEST_F(BrowserTest, TheChordOpensOnlyWhenNewlyCompleted)
{
    EXPECT_EQ(statemenu_check_open(kR), 0);
    EXPECT_EQ(statemenu_check_open(kR | kSelect), 1) << "R held, then Select";
    EXPECT_EQ(statemenu_is_open(), 1);
    EXPECT_EQ(statemenu_check_open(kR | kSelect), 0) << "already open";
    statemenu_close();
    EXPECT_EQ(statemenu_check_open(kR | kSelect), 0) << "both still held: no reopening";
    EXPECT_EQ(statemenu_is_open(), 0);
    // Letting go of either button is enough to arm the chord again. Here R is missing for one
    // call, and the extra A in the next call does not spoil the chord.
    EXPECT_EQ(statemenu_check_open(kSelect), 0);
    EXPECT_EQ(statemenu_check_open(kSelect | kR | kA), 1) << "R let go and pressed again";
}

TEST_F(BrowserTest, PadClosesOnBOrTheChordAgain)
{
    open_browser();
    statemenu_input(kR, 0);
    EXPECT_EQ(statemenu_is_open(), 1) << "R alone is not the chord";
    // R was already held in the call before, so adding Select completes the chord. Closing follows
    // the same edge rule as opening.
    statemenu_input(kR | kSelect, 0);
    EXPECT_EQ(statemenu_is_open(), 0) << "the chord completed again";

    open_browser();
    statemenu_input(kB, 0);
    EXPECT_EQ(statemenu_is_open(), 0);
}

// There are 13 entries, 0 to 11 and the quick slot as 12. The time is passed in as a plain number,
// so the repeat is tested to the millisecond without waiting.
TEST_F(BrowserTest, TheCursorWrapsAndRepeats)
{
    open_browser();
    statemenu_input(kUp, 0);
    EXPECT_EQ(statemenu_selection(), 12) << "entry 0 up wraps to the quick slot";
    statemenu_input(0, 1);
    statemenu_input(kDown, 2);
    EXPECT_EQ(statemenu_selection(), 0) << "the quick slot down wraps to entry 0";
    // The release makes Down at t = 1000 a new press. Its first repeat is due 350 ms later, at
    // 1350, then at 1440, 1530 and 1620; the rows for 1349, 1439 and 1619 check that nothing moves
    // one millisecond early.
    statemenu_input(0, 3);

    // Down held from t = 1000: once, again at 1350, then every 90 ms.
    const struct {
        uint64_t t;
        int selection;
    } steps[] = {{1000, 1}, {1100, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1530, 4}, {1619, 4}, {1620, 5}};
    for (const auto &s : steps) {
        statemenu_input(kDown, s.t);
        EXPECT_EQ(statemenu_selection(), s.selection) << "t = " << s.t;
    }
    // The last repeat was at 1620, so the next is due at 1710. Adding Up neither cancels nor
    // restarts it, and the cursor goes from 5 to 6.
    statemenu_input(kDown | kUp, 1710);
    EXPECT_EQ(statemenu_selection(), 6) << "Down wins over Up: its repeat goes on";
    statemenu_input(kUp, 1701);
    EXPECT_EQ(statemenu_selection(), 5) << "a new direction moves at once";
    statemenu_input(0, 1702);
    // Only 2 ms have passed since the last move, far less than the repeat delay, so this step can
    // only come from the new press.
    statemenu_input(kUp, 1703);
    EXPECT_EQ(statemenu_selection(), 4) << "released and pressed again moves at once";
}

TEST_F(BrowserTest, KeysSelectAndClose)
{
    // An entry is the key's place in the number row counted from 0, so '5' picks entry 4 and '='
    // picks entry 11. The quick slot, which is last, has 'q'.
    const struct {
        uint32_t key;
        int entry;
    } keys[] = {{'1', 0}, {'5', 4}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}};
    open_browser();
    for (const auto &k : keys) {
        statemenu_move(1);
        statemenu_key(k.key, 0);
        EXPECT_EQ(statemenu_selection(), k.entry) << "key " << (char)k.key;
    }
    // The second argument marks a key event as a repeat. The selection is still 12 from the last
    // row of the table, and '3' would have made it 2.
    statemenu_key('3', 1);
    EXPECT_EQ(statemenu_selection(), 12) << "a repeated key event is ignored";
    statemenu_key('x', 0);
    EXPECT_EQ(statemenu_selection(), 12);

    statemenu_activate(0); // the quick slot is empty: a status text
    ASSERT_STREQ(statemenu_status(), "QUICK SLOT IS EMPTY");
    statemenu_key('2', 0);
    EXPECT_STREQ(statemenu_status(), "") << "a selection by key clears the status";

    // The '2' above left the selection at 1, so a '4' that got through while closed would show as
    // 3. Each turn opens the browser again, because the next closing key needs it open.
    for (uint32_t close : {STATEMENU_KEY_ESCAPE, STATEMENU_KEY_BACKSPACE}) {
        statemenu_key(close, 0);
        EXPECT_EQ(statemenu_is_open(), 0);
        statemenu_key('4', 0);
        EXPECT_EQ(statemenu_selection(), 1) << "keys are ignored while closed";
        open_browser();
        EXPECT_EQ(statemenu_selection(), 1) << "the selection is kept between openings";
    }
}

// Buttons held when the browser closes are hidden one by one, each until a call shows it released.
// Without this the B that closed the browser would also act in the game.
TEST_F(BrowserTest, AButtonHeldAtTheCloseReachesTheGameOnlyAfterRelease)
{
    EXPECT_EQ(statemenu_filter_pad(kB | kA), kB | kA) << "nothing is hidden before a close";
    open_browser();
    statemenu_input(kB | kDown, 0);
    ASSERT_EQ(statemenu_is_open(), 0);
    // A passes because it was not held at the close. The next call lacks Down, which frees Down
    // while B stays hidden, and the empty call after it frees B.
    EXPECT_EQ(statemenu_filter_pad(kB | kDown | kA), kA);
    EXPECT_EQ(statemenu_filter_pad(kB), 0u) << "B still held since the close";
    EXPECT_EQ(statemenu_filter_pad(0), 0u);
    EXPECT_EQ(statemenu_filter_pad(kB | kDown), kB | kDown) << "pressed again after a release";
}

TEST_F(BrowserTest, SavingEntryFourWritesTheStateAndItsThumbnail)
{
    g_source_picture = test_picture();
    statemenu_set_frame_source(source);
    open_browser();
    // Key '5' selects entry 4. The status text counts from 1 and says 05, while the toast and the
    // file name count from 0 and say 4.
    statemenu_key('5', 0);
    statemenu_input(kX, 0);
    EXPECT_STREQ(statemenu_status(), "SAVED SLOT 05");
    EXPECT_STREQ(osd_toast_text(), "Slot 4 saved");
    EXPECT_EQ(statemenu_is_open(), 1) << "the browser stays open after a save";
    EXPECT_GT(fs::file_size("saves/save4.sav"), 0u);
    EXPECT_FALSE(fs::exists("saves/save4.sav.thumb.tmp"));

    std::vector<uint8_t> thumb;
    ASSERT_TRUE(read_file("saves/save4.sav.thumb", thumb));
    // The size is a 12-byte header (magic, width and height) plus 128 * 112 pixels of 4 bytes,
    // 57344 in all. Pixel (3, 57) lies at 12 + 4 * (57 * 128 + 3) = 29208 and must read
    // 0xFF000672, from source column 6 and row 114.
    ASSERT_EQ(thumb.size(), 57356u);
    EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 4), "STHB");
    EXPECT_EQ(le32(thumb, 4), 128u);
    EXPECT_EQ(le32(thumb, 8), 112u);
    // Nearest neighbour with alpha forced: (x, y) takes source (2x, 2y).
    for (int y : {0, 1, 57, 111})
        for (int x : {0, 3, 64, 127})
            EXPECT_EQ(le32(thumb, 12 + 4 * (size_t)(y * 128 + x)), 0xFF000000u | (uint32_t)(2 * x) << 8 | (uint32_t)(2 * y))
                << x << "," << y;
    EXPECT_EQ(statemenu_thumb_present(4), 1) << "the cache was reloaded";
    EXPECT_EQ(statemenu_thumb_present(3), 0);
}

TEST_F(BrowserTest, LoadingRestoresTheSlotAndCloses)
{
    open_browser();
    statemenu_key('3', 0);
    // An argument of 0 loads the selected entry and 1 saves it. Loading an empty slot is reported
    // but does not close the browser.
    statemenu_activate(0);
    EXPECT_STREQ(statemenu_status(), "SLOT 03 IS EMPTY");
    EXPECT_STREQ(osd_toast_text(), "Slot 2 empty");
    EXPECT_EQ(statemenu_is_open(), 1);

    statemenu_activate(1);
    const uint32_t saved = crc32_buffer(g_ram, SNES_WRAM_SIZE);
    // The game has to change its memory between the save and the load; otherwise the equal
    // checksums after the load would prove nothing.
    floor_game_run(30, 0);
    ASSERT_NE(crc32_buffer(g_ram, SNES_WRAM_SIZE), saved);
    EXPECT_FALSE(fs::exists("saves/save2.sav.thumb")) << "no picture yet, no thumbnail file";
    // Button A takes the same path as statemenu_activate(0). Once the load succeeds the browser
    // closes, unlike after a save.
    statemenu_input(kA, 0);
    EXPECT_EQ(crc32_buffer(g_ram, SNES_WRAM_SIZE), saved);
    EXPECT_STREQ(osd_toast_text(), "Slot 2 loaded");
    EXPECT_EQ(statemenu_is_open(), 0);
}

TEST_F(BrowserTest, TheQuickSlotHasItsOwnTexts)
{
    open_browser();
    statemenu_key('q', 0);
    statemenu_activate(0);
    EXPECT_STREQ(osd_toast_text(), "Quick slot is empty");
    statemenu_activate(1);
    EXPECT_STREQ(statemenu_status(), "QUICK STATE SAVED");
    EXPECT_STREQ(osd_toast_text(), "Quick state saved");
    EXPECT_TRUE(fs::exists("saves/savequick.sav"));
    statemenu_activate(0);
    EXPECT_STREQ(osd_toast_text(), "Quick state loaded");
    EXPECT_EQ(statemenu_is_open(), 0);
}

TEST_F(BrowserTest, FailuresKeepTheBrowserOpenWithTheirTexts)
{
    fs::create_directories("saves");
    { std::ofstream("saves/save6.sav") << "not a state at all"; }
    { std::ofstream("saves/savequick.sav") << "nor this"; }
    // A refused load must leave the guest's memory as it was, which is checked by comparing this
    // checksum after both failed loads.
    const uint32_t before = crc32_buffer(g_ram, SNES_WRAM_SIZE);
    open_browser();
    statemenu_key('7', 0);
    statemenu_activate(0);
    EXPECT_STREQ(statemenu_status(), "LOAD FAILED: SLOT 07");
    statemenu_key('q', 0);
    statemenu_activate(0);
    EXPECT_STREQ(statemenu_status(), "QUICK LOAD FAILED");
    EXPECT_EQ(statemenu_is_open(), 1);
    EXPECT_EQ(crc32_buffer(g_ram, SNES_WRAM_SIZE), before);

    // A saves "folder" that is a file: nothing can be written under it.
    { std::ofstream("blocked") << "x"; }
    // The folder is accepted although its name belongs to a plain file, so the failure shows only
    // when a save tries to write there.
    ASSERT_EQ(saves_set_folder("blocked"), 1);
    statemenu_activate(1);
    EXPECT_STREQ(statemenu_status(), "QUICK SAVE FAILED");
    statemenu_key('1', 0);
    statemenu_activate(1);
    EXPECT_STREQ(statemenu_status(), "SAVE FAILED: SLOT 01");
    EXPECT_EQ(statemenu_is_open(), 1);
}

TEST_F(BrowserTest, OnlyWellFormedThumbnailFilesAreTaken)
{
    g_source_picture = test_picture();
    statemenu_set_frame_source(source);
    open_browser();
    statemenu_activate(1); // slot 0 with its thumbnail
    std::vector<uint8_t> good;
    ASSERT_TRUE(read_file("saves/save0.sav.thumb", good));

    // Each variant cuts the good file to length and then overwrites the byte at offset at. Offsets
    // 4 and 8 are the low bytes of width and height, so 127 and 111 are each one less than the
    // right value. The offset must stay below the length, since the byte is written after the cut.
    struct variant {
        const char *what;
        size_t at;
        uint8_t value;
        size_t length;
        bool taken;
    } variants[] = {
        {"as written", 0, 'S', good.size(), true},
        {"height 111", 8, 111, good.size(), false},
        {"width 127", 4, 127, good.size(), false},
        {"another magic", 3, 'X', good.size(), false},
        {"one pixel short", 0, 'S', good.size() - 1, false},
        {"header only", 0, 'S', 12, false},
    };
    for (const variant &v : variants) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + (long)v.length);
        bytes[v.at] = v.value;
        for (int slot : {1, 2}) {
            std::ofstream out("saves/save" + std::to_string(slot) + ".sav.thumb", std::ios::binary);
            out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
        }
        // Files written behind the browser's back are seen only after this reload. The well-formed
        // variant comes first, so the later ones also show that a bad file does not leave the
        // earlier picture in place.
        statemenu_load_thumbs();
        EXPECT_EQ(statemenu_thumb_present(1), v.taken ? 1 : 0) << v.what;
    }
}

// The loop on scripted pumps: pad events by pump, a key, the clock.
struct script {
    std::vector<uint32_t> pads;
    std::vector<uint32_t> keys; // per pump, 0 for none
    // This is both the index into pads and keys and the source of the clock. Only scripted_wait
    // advances it, so the loop has to wait once per pump for the script to go on.
    uint32_t pump = 0;
    bool quit_at_end = false;
    // The start value is no pad word used here, so a leave call that passes 0 can be told from no
    // call at all.
    uint32_t left_with = 0xFFFFFFFFu;
    int entered = 0, after_load = 0, frames = 0;
};
// The loop's hooks are plain functions without a context argument, so they share their script
// through this global. Each run must reset it first, or the pump and the counters carry on from
// the run before.
script g_script;

void scripted_events(int *running, void (*handler)(uint32_t, int))
{
    // A key list shorter than the run, or an empty one, simply means no more keys. The handler's 0
    // marks a fresh press, since a repeat would be ignored.
    if (g_script.pump < g_script.keys.size() && g_script.keys[g_script.pump])
        handler(g_script.keys[g_script.pump], 0);
    // The flag is cleared in the events call of the last scripted pad. With three pads that is
    // pump 2.
    if (g_script.quit_at_end && g_script.pump + 1 >= g_script.pads.size())
        *running = 0;
}
uint32_t scripted_pad() { return g_script.pump < g_script.pads.size() ? g_script.pads[g_script.pump] : 0; }
// A pump lasts 8 ms, so seven pumps span 48 ms, too short for a held direction to repeat.
uint64_t scripted_ms() { return 1000 + 8 * (uint64_t)g_script.pump; }
void scripted_frame() { ++g_script.frames; }
void scripted_wait(uint32_t) { ++g_script.pump; }
void scripted_enter() { ++g_script.entered; }
void scripted_leave(uint32_t held) { g_script.left_with = held; }
void scripted_after_load() { ++g_script.after_load; }

// The entries are matched by position, so their order must follow the struct. The second hook is
// left null, and the loop has to run without it.
const statemenu_loop_ops kOps = {scripted_events, nullptr,        scripted_pad,   scripted_ms,        scripted_frame,
                                 scripted_wait,   scripted_enter, scripted_leave, scripted_after_load};

TEST_F(BrowserTest, TheLoopSavesAndLoadsThroughKeysAndPad)
{
    // Pump 0: key "4"; 1: X saves entry 3; 2: nothing; 3: Down; 4: nothing;
    // 5: Up; 6: A loads entry 3, which closes the browser.
    g_script = script();
    g_script.keys = {'4', 0, 0, 0, 0, 0, 0};
    g_script.pads = {0, kX, 0, kDown, 0, kUp, kA};
    open_browser();
    testing::internal::CaptureStderr();
    int running = 1;
    const uint32_t pumps = statemenu_loop(&kOps, &running);
    const std::string log = testing::internal::GetCapturedStderr();
    // The pump in which A loads and closes is still finished and counted, which is why the frame
    // count below is also 7.
    EXPECT_EQ(pumps, 7u);
    EXPECT_EQ(running, 1);
    EXPECT_TRUE(fs::exists("saves/save3.sav"));
    // Down moved the cursor to entry 4 and Up brought it back, so a toast naming slot 3 also shows
    // that both presses were taken.
    EXPECT_STREQ(osd_toast_text(), "Slot 3 loaded");
    EXPECT_EQ(statemenu_is_open(), 0);
    EXPECT_EQ(g_script.entered, 1);
    EXPECT_EQ(g_script.after_load, 1);
    EXPECT_EQ(g_script.frames, 7);
    EXPECT_NE(log.find("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the "
                       "keyboard)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("save-state browser CLOSED after 7 pumps - guest resuming"), std::string::npos) << log;
}

TEST_F(BrowserTest, TheLoopEndsOnEscapeOrAQuit)
{
    g_script = script();
    g_script.keys = {0, 0, STATEMENU_KEY_ESCAPE};
    g_script.pads = {kB, 0, 0};
    // An empty pad word clears whatever the browser last saw, so the chord in the next call counts
    // as newly completed.
    statemenu_check_open(0);
    ASSERT_EQ(statemenu_check_open(kSelect | kR | kB), 1) << "B already held at the opening closes nothing";
    int running = 1;
    testing::internal::CaptureStderr();
    // Pump 0 still has B held from the opening. Were that taken as a new press, the loop would end
    // after one pump instead of lasting until Escape in pump 2.
    EXPECT_EQ(statemenu_loop(&kOps, &running), 3u) << "the Escape pump still ends its turn";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(statemenu_is_open(), 0);
    EXPECT_EQ(g_script.left_with, 0u) << "leave gets the buttons held now";

    g_script = script();
    g_script.pads = {0, 0, 0};
    g_script.quit_at_end = true;
    open_browser();
    testing::internal::CaptureStderr();
    // Pumps 0 and 1 run in full. The quit arrives in the events of pump 2, and that pump is not
    // counted, unlike the one that Escape ended above.
    EXPECT_EQ(statemenu_loop(&kOps, &running), 2u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, 0);
    EXPECT_EQ(statemenu_is_open(), 0) << "a quit closes the browser";
    // Nothing was loaded in this run, so the hook being called once shows that it also runs when
    // the loop ends by a quit.
    EXPECT_EQ(g_script.after_load, 1);
}

} // namespace
