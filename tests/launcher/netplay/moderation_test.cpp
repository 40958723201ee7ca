/*
 * Drives the moderation list through real files in a temporary folder: which lines are taken in,
 * what is held in memory and which bytes a save leaves behind. The list is state shared by the
 * moderation functions: moderation_load() picks the folder and fills the list, moderation_set()
 * changes it and saves at once, and the queries answer from memory. Tests therefore compare read()
 * with exact text, and load again where the file alone must prove the result. Kind 1 is ignored, 2
 * is blocked, and 0 means not listed or, when set, remove.
 */
#include "launcher/netplay/moderation.h"
#include "tests/support/as_nobody.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Compared byte for byte, so a change to the header's wording must be made here too. It is
// expected in files the launcher starts itself; a file that already has text is saved without
// gaining it.
const char k_header[] = "# Players you have chosen not to hear from, or not to meet.\n"
                        "#\n"
                        "# The key on the left is an opaque account id from the lobby server.\n"
                        "# The name on the right is only a LABEL, so this file is readable --\n"
                        "# it is never matched on, and it is whatever the player was last\n"
                        "# called. Renaming does not escape this list, and nobody inherits an\n"
                        "# entry by taking a name.\n"
                        "#\n"
                        "#   [ignored]  their chat is hidden\n"
                        "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                        "#              pair you\n"
                        "#\n"
                        "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct Moderation : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // A writable array, not a string literal pointer, because mkdtemp() replaces the X's in
        // place with the name it created.
        char tmpl[] = "/tmp/vendrel-moderation-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path file() const { return dir / "moderation.ini"; }
    // Binary mode keeps the \r\n endings as given. The temporary stream closes at the end of the
    // statement, so the bytes are in the file before a load follows.
    void write(const std::string &bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
    std::string read() const
    {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Flattens an entry to "id|label|kind" so one comparison covers all three. The buffers hold 39
    // and 63 characters plus the terminator, and an index out of range gives "none".
    std::string entry(int n) const
    {
        char id[40], label[64];
        int kind = -1;
        if (!moderation_entry_at(n, id, sizeof id, label, sizeof label, &kind))
            return "none";
        return std::string(id) + "|" + label + "|" + std::to_string(kind);
    }
};

TEST_F(Moderation, WritesHeaderAndSectionsIgnoredFirst)
{
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_save(), 0);
    EXPECT_EQ(read(), k_header); // empty list: header only

    moderation_set("b1", "Blocky", 2);
    moderation_set("i1", "Iggy", 1);
    moderation_set("i2", "", 1);
    // No moderation_save() comes before this read: the three calls above saved by themselves. They
    // added b1 first, yet [ignored] is written first, and an empty label still leaves "i2 = ".
    EXPECT_EQ(read(), std::string(k_header) + "\n[ignored]\ni1 = Iggy\ni2 = \n\n[blocked]\nb1 = Blocky\n");
    EXPECT_EQ(moderation_path(), (dir / "moderation.ini").string());

    // Read back: same entries, same order (the file's order: ignored first).
    moderation_load(dir.c_str());
    ASSERT_EQ(moderation_count(), 3);
    EXPECT_EQ(entry(0), "i1|Iggy|1");
    EXPECT_EQ(entry(1), "i2||1");
    EXPECT_EQ(entry(2), "b1|Blocky|2");
    EXPECT_EQ(entry(3), "none");
    EXPECT_EQ(entry(-1), "none");
}

TEST_F(Moderation, BlockingAnIgnoredPlayerAndRemoval)
{
    moderation_load(dir.c_str());
    moderation_set("acc", "Name", 1);
    moderation_set("acc", "", 2); // label kept
    ASSERT_EQ(moderation_count(), 1);
    EXPECT_EQ(entry(0), "acc|Name|2");
    EXPECT_EQ(moderation_kind_of("acc"), 2);
    EXPECT_EQ(moderation_is_blocked("acc"), 1);
    EXPECT_EQ(moderation_is_listed("acc"), 1);
    // The entry has moved to the other section, and the [ignored] heading that held nothing else
    // is gone with it.
    EXPECT_EQ(read(), std::string(k_header) + "\n[blocked]\nacc = Name\n");
    moderation_set("acc", "", 0);
    EXPECT_EQ(moderation_count(), 0);
    EXPECT_EQ(moderation_kind_of("acc"), 0);
    EXPECT_EQ(moderation_is_listed("acc"), 0);
    EXPECT_EQ(moderation_kind_of(""), 0);
    EXPECT_EQ(moderation_kind_of(nullptr), 0);
    moderation_set("nobody", "", 0); // removing what is not there does nothing

    moderation_set("a", "A", 1);
    moderation_set("b", "B", 1);
    moderation_set("c", "C", 2);
    moderation_set("a", "", 0); // the last entry moves into the freed place
    // [a, b, c] has become [c, b], so an index held across a removal may now mean another player.
    EXPECT_EQ(entry(0), "c|C|2");
    EXPECT_EQ(entry(1), "b|B|1");
}

TEST_F(Moderation, ReadingTheFile)
{
    // Spaces, tabs and \r around ids and labels are trimmed, and a line without "=" is an id with
    // no label. Lines before a section, in an unknown section, with an empty id, a control
    // character in the id or an id of 40 characters are passed over; 39 characters fit. A repeated
    // id gives two entries. The over-long line keeps its entry with the label cut, and reading
    // resumes at "tail".
    write("; comment\n"
          "stray = before any section\n"
          "[blocked]\r\n"
          "abc =\r\n"
          "  spaced   =   Some Name  \t\r\n"
          "noequals\n"
          "[friends]\n"
          "f1 = skipped\n"
          "[ignored]\n"
          " = empty id\n"
          "0123456789012345678901234567890123456789 = forty bytes\n"
          "012345678901234567890123456789012345678 = thirty-nine\n"
          "dup = one\n"
          "dup = two\n"
          "ctl\x01id = control\n"
          "# comment = no\n"
          "long = " +
          std::string(600, 'x') + "\n" + "tail = after long\n");
    moderation_load(dir.c_str());
    std::vector<std::string> got;
    for (int i = 0; i < moderation_count(); ++i)
        got.push_back(entry(i));
    // 63 characters are what entry()'s 64-byte label buffer holds beside the terminator.
    std::string cut_label(63, 'x');
    EXPECT_EQ(got, (std::vector<std::string>{"abc||2", "spaced|Some Name|2", "noequals||2",
                                             "012345678901234567890123456789012345678|thirty-nine|1", "dup|one|1",
                                             "dup|two|1", "long|" + cut_label + "|1", "tail|after long|1"}));
}

TEST_F(Moderation, OverLongLineTailIsNeverALine)
{
    // The tail past 511 bytes would read as a [blocked] entry if it were a line.
    std::string filler(511 - 8, 'y');
    // "first = " is 8 bytes and the filler 503, so "evil" begins exactly after byte 511. A reader
    // that took the rest of the line as a new one would list it as an account.
    write("[ignored]\nfirst = " + filler + "evil = injected\n");
    moderation_load(dir.c_str());
    ASSERT_EQ(moderation_count(), 1);
    EXPECT_EQ(moderation_kind_of("evil"), 0);
    EXPECT_EQ(moderation_count(), 1);
}

TEST_F(Moderation, RefusedIdsAndLabelsThatCannotAddEntries)
{
    moderation_load(dir.c_str());
    // Written to the file, these ids would not read back as themselves: "=" would split them, "[",
    // "#" and ";" would start a heading or a comment, outer spaces would be trimmed, and a line
    // break would end the line. The last is 40 characters, one too many.
    for (const char *bad : {"", "a=b", "[x", "#x", ";x", " x", "x ", "x\ny", "x\ty",
                            "0123456789012345678901234567890123456789"})
        moderation_set(bad, "L", 2);
    EXPECT_EQ(moderation_count(), 0);
    moderation_set(nullptr, "L", 2);
    EXPECT_EQ(moderation_count(), 0);

    // Line breaks in a label become spaces when it is stored, so it stays on one line. The reader
    // splits at the first "=", which lets the later one remain part of the label.
    moderation_set("victim", "Mallory\n[blocked]\nfriend = x", 1);
    moderation_load(dir.c_str());
    ASSERT_EQ(moderation_count(), 1);
    EXPECT_EQ(entry(0), "victim|Mallory [blocked] friend = x|1");
    EXPECT_EQ(moderation_kind_of("friend"), 0);
}

TEST_F(Moderation, FullListAndBlockListText)
{
    moderation_load(dir.c_str());
    moderation_set("aa", "", 2);
    moderation_set("ig", "", 1);
    moderation_set("bb", "", 2);
    moderation_set("cc", "", 2);
    char out[32];
    // The return value is the length of the full text without the terminator, 2+1+2+1+2 = 8,
    // whatever the buffer holds. The ignored "ig" is left out.
    EXPECT_EQ(moderation_block_list_text(out, sizeof out), 8u);
    EXPECT_STREQ(out, "aa;bb;cc");
    char small[6];
    EXPECT_EQ(moderation_block_list_text(small, sizeof small), 8u);
    EXPECT_STREQ(small, "aa;bb");
    // One character would fit, but an id is never cut in half, since a partial id would name
    // another account. The result is an empty string.
    char tiny[2] = "z";
    EXPECT_EQ(moderation_block_list_text(tiny, sizeof tiny), 8u);
    EXPECT_STREQ(tiny, "");
    // A null buffer of size 0 is allowed, so a caller can ask for the length first.
    EXPECT_EQ(moderation_block_list_text(nullptr, 0), 8u);

    std::string lines = "[ignored]\n";
    for (int i = 0; i < 600; ++i)
        lines += "id" + std::to_string(i) + " = x\n";
    write(lines);
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 512);
    testing::internal::CaptureStderr();
    moderation_set("new", "N", 2); // full: refused, and said so
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[moderation] the list is full (512 entries); new was not added\n");
    EXPECT_EQ(moderation_kind_of("new"), 0);
    // The cap applies to new ids only. The empty label keeps the stored "x", which the last check
    // of this test finds in the file.
    moderation_set("id0", "", 2); // an existing entry still changes
    EXPECT_EQ(moderation_kind_of("id0"), 2);
    // The entries past the cap were not applied, but the save kept them.
    const std::string saved = read();
    EXPECT_NE(saved.find("id599 = x\n"), std::string::npos);
    // rfind() with position 0 is a starts-with test: id0 has left [ignored], id1 now leads it, and
    // no header was put in front.
    EXPECT_EQ(saved.rfind("[ignored]\nid1 = x\n", 0), 0u) << saved.substr(0, 200);
    // The expected ending is 19 bytes: a blank line, the new [blocked] heading and id0's line.
    EXPECT_EQ(saved.substr(saved.size() - 19), "\n[blocked]\nid0 = x\n");
}

TEST_F(Moderation, ASaveKeepsWhatThePersonWrote)
{
    // Comments, another section, an id too long to hold and the line order
    // survive a save; only the entry that changed changes.
    const std::string before = "# my own notes\n"
                               "[ignored]\n"
                               "; quiet ones\n"
                               "a1 = Alpha\n"
                               "0123456789012345678901234567890123456789 = forty bytes\n"
                               "a2 = Beta\n"
                               "\n"
                               "[friends]\n"
                               "f1 = kept\n"
                               "[blocked]\n"
                               "b1 = Bad\n";
    write(before);
    moderation_load(dir.c_str());
    // Only a2's line should move, to the end of [blocked] and with its label Beta; the blank line
    // and the id of 40 characters stay where they are.
    moderation_set("a2", "", 2);
    EXPECT_EQ(read(), "# my own notes\n"
                      "[ignored]\n"
                      "; quiet ones\n"
                      "a1 = Alpha\n"
                      "0123456789012345678901234567890123456789 = forty bytes\n"
                      "\n"
                      "[friends]\n"
                      "f1 = kept\n"
                      "[blocked]\n"
                      "b1 = Bad\n"
                      "a2 = Beta\n");
    // A new entry goes to the end of its section, after the blank line there and before [friends].
    moderation_set("n1", "New", 1);
    EXPECT_NE(read().find("a1 = Alpha\n0123456789012345678901234567890123456789 = forty bytes\n\nn1 = New\n"),
              std::string::npos)
        << read();

    // An id under both sections: removing it removes it from the file.
    write("[ignored]\ndup = one\n[blocked]\ndup = two\n");
    moderation_load(dir.c_str());
    // One call has to drop both entries. If only the first went, the second would still answer in
    // moderation_kind_of() and come back on the next load.
    moderation_set("dup", "", 0);
    EXPECT_EQ(moderation_kind_of("dup"), 0);
    EXPECT_EQ(read(), "[ignored]\n[blocked]\n");
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 0);
}

// A file holding only one section gains the other in its own place:
// [ignored] always comes before [blocked], whichever the file had.
TEST_F(Moderation, ANewSectionTakesItsPlaceInAFileThatHasTheOther)
{
    // Each row gives the text after the header, the change, and the text expected afterwards. A
    // new [ignored] goes directly above [blocked], below any comment already there, with a blank
    // line between the two; a new [blocked] goes at the end. The label is "Iggy" in every row.
    const struct {
        const char *before, *id;
        int kind;
        const char *after;
    } cases[] = {
        {"\n[blocked]\nb1 = Bad\n", "i1", 1, "\n[ignored]\ni1 = Iggy\n\n[blocked]\nb1 = Bad\n"},
        {"# mine\n[blocked]\nb1 = Bad\n", "i1", 1, "# mine\n[ignored]\ni1 = Iggy\n\n[blocked]\nb1 = Bad\n"},
        {"\n[ignored]\ni0 = Old\n", "b1", 2, "\n[ignored]\ni0 = Old\n\n[blocked]\nb1 = Iggy\n"},
        // A hand-written file with [blocked] first keeps its order.
        {"[blocked]\nb1 = Bad\n[ignored]\ni0 = Old\n", "i1", 1,
         "[blocked]\nb1 = Bad\n[ignored]\ni0 = Old\ni1 = Iggy\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        write(std::string(k_header) + c.before);
        moderation_load(dir.c_str());
        moderation_set(c.id, "Iggy", c.kind);
        EXPECT_EQ(read(), std::string(k_header) + c.after);
        // Loading again makes the kind come from the file just written rather than from memory.
        moderation_load(dir.c_str());
        EXPECT_EQ(moderation_kind_of(c.id), c.kind);
    }
}

TEST_F(Moderation, SaveNeedsALoadAndUnwritableFolderKeepsMemory)
{
    // A list never loaded refuses to save (each test runs in its own process).
    EXPECT_EQ(moderation_save(), -1);
    // A folder that is not there: the change stays in memory only.
    moderation_load((dir / "missing-folder").c_str());
    moderation_set("acc", "A", 2);
    EXPECT_EQ(moderation_kind_of("acc"), 2); // kept in memory
    // A load has been made this time, so the -1 comes from the folder that isn't there. Saving
    // doesn't create it, as the next check shows.
    EXPECT_EQ(moderation_save(), -1);
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

TEST_F(Moderation, UnreadableFileIsNeverRewritten)
{
    const std::string original = "[blocked]\nkeep = me\n";
    write(original);
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    // mkdtemp() gives the folder to its owner alone. Opening it up lets user nobody write there,
    // so a refused save is due to the unreadable file and not to the folder's rights.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    // Root reads anything: the check runs as user nobody.
    int result = as_nobody([&] {
        moderation_load(dir.c_str());
        moderation_set("other", "O", 2);
        // The count of 1 is the new entry alone, as "keep" could not be read. Saving that list
        // would lose "keep", so the save must fail; 0 is returned only if both hold.
        return moderation_count() == 1 && moderation_save() == -1 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(read(), original);
}

} // namespace
