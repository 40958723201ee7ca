/*
 * Exercises the host services and the state streams through their public calls. The environment
 * prefix, the environment itself and the log ring belong to the process and outlast a single test,
 * so the cases set up the values they depend on, or log enough to know what the ring ends with.
 * Streams are driven through the function pointers in their `stream` member, which take that
 * member back as first argument; a failure is kept in the stream and read with
 * state_stream_failed.
 */
#include "base/stream/stream.h"
#include "base/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(HostGetenv, PrefixOrderAndEmptyValues)
{
    unsetenv("VENDREL_SWITCH_X");
    unsetenv("QS_SWITCH_X");
    // Set on purpose, so that a null result shows the bare name was passed over and not merely
    // absent.
    setenv("SWITCH_X", "bare", 1);
    host_set_env_prefix(nullptr);
    EXPECT_EQ(host_getenv("SWITCH_X"), nullptr) << "the bare name is never read";

    host_set_env_prefix("QS");
    setenv("QS_SWITCH_X", "prefixed", 1);
    EXPECT_STREQ(host_getenv("SWITCH_X"), "prefixed");
    // VENDREL_ ranks above the chosen prefix, but an empty value there must not hide the QS_ one.
    setenv("VENDREL_SWITCH_X", "", 1);
    EXPECT_STREQ(host_getenv("SWITCH_X"), "prefixed") << "empty counts as unset";
    setenv("VENDREL_SWITCH_X", "main", 1);
    EXPECT_STREQ(host_getenv("SWITCH_X"), "main");
    setenv("VENDREL_SWITCH_X", "", 1);
    setenv("QS_SWITCH_X", "", 1);
    EXPECT_EQ(host_getenv("SWITCH_X"), nullptr);
    // The prefix is process-wide, so it is put back for the tests that follow.
    host_set_env_prefix(nullptr);
}

TEST(HostLog, LineFormatAndRingOfTheLast160)
{
    testing::internal::CaptureStderr();
    host_log("hello %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(testing::internal::RE::FullMatch(err, "\\[host \\+[0-9]+\\.[0-9][0-9][0-9]s\\] hello 42\n")) << err;

    testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i)
        host_log("line %d %s", i, std::string(300, 'x').c_str());
    testing::internal::GetCapturedStderr();
    // The five spare slots show that the count returned is bounded by the ring and not by this
    // array.
    std::vector<host_log_entry> lines(HOST_LOG_RING_LINES + 5);
    int n = host_log_snapshot(lines.data(), (int)lines.size());
    ASSERT_EQ(n, HOST_LOG_RING_LINES);
    EXPECT_EQ(std::string(lines[0].text).rfind("line 40 ", 0), 0u);
    EXPECT_EQ(std::string(lines[n - 1].text).rfind("line 199 ", 0), 0u);
    EXPECT_EQ(std::strlen(lines[n - 1].text), (size_t)HOST_LOG_LINE_BYTES - 1) << "cut to 191 bytes";
}

// A long line is cut before a character that would not fit whole: the ring
// and the log hold valid UTF-8.
TEST(HostLog, ALongLineIsCutAtACharacterBoundary)
{
    // kept is ascii plus as many whole characters as fit in the remaining 191 - ascii bytes: with
    // 1 plain byte and a 3-byte character, 190 / 3 gives 63, so 1 + 189 = 190.
    const struct {
        size_t ascii;     // plain bytes before the run of characters
        const char *ch;   // one UTF-8 character, repeated
        size_t kept;      // bytes kept of the line
    } rows[] = {
        {0, "\xC3\xA9", 190},          // 2-byte: 95 whole ones
        {1, "\xC3\xA9", 191},          // 1 + 95 x 2 fits exactly
        {0, "\xE3\x81\x82", 189},      // 3-byte: 63 whole ones
        {1, "\xE3\x81\x82", 190},
        {2, "\xE3\x81\x82", 191},
        {3, "\xF0\x9F\x98\x80", 191}, // 4-byte: 3 + 47 x 4
        {0, "\xF0\x9F\x98\x80", 188},
    };
    for (const auto &r : rows) {
        std::string line(r.ascii, 'a');
        while (line.size() < 400)
            line += r.ch;
        testing::internal::CaptureStderr();
        host_log("%s", line.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        // With room for a single entry the snapshot must hand back the newest line, the one just
        // logged.
        host_log_entry last[1];
        ASSERT_EQ(host_log_snapshot(last, 1), 1);
        EXPECT_EQ(std::string(last[0].text), line.substr(0, r.kept)) << r.ascii << " " << r.kept;
        // The newline straight after the kept bytes shows that stderr is cut at the same place as
        // the ring.
        EXPECT_NE(err.find("] " + line.substr(0, r.kept) + "\n"), std::string::npos) << r.ascii;
    }
}

TEST(HostFatal, RecordsLogsAndExitsWithOne)
{
    // The call runs in a child process, so its exit does not end the test run.
    EXPECT_EXIT(host_fatal("unable to load rom"), testing::ExitedWithCode(1),
                "\\[host \\+[0-9.]+s\\] FATAL: unable to load rom\nError: unable to load rom\n");
}

TEST(StateStreams, MemoryRoundTripCountOnlyAndOverflow)
{
    uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    state_stream_memory_driver counter;
    // Saving with a null buffer stores nothing and just advances the position, which gives the
    // size a real buffer needs: 10 + 3 = 13.
    state_stream_memory_init(&counter, nullptr, 0, 0, 1);
    counter.stream.transfer(&counter.stream, src, 10);
    counter.stream.transfer(&counter.stream, src, 3);
    EXPECT_FALSE(state_stream_failed(&counter.stream));
    EXPECT_EQ(counter.ctx.position, 13u);

    uint8_t buf[13] = {};
    state_stream_memory_driver saver;
    state_stream_memory_init(&saver, buf, sizeof buf, 0, 1);
    saver.stream.transfer(&saver.stream, src, 10);
    saver.stream.transfer(&saver.stream, src, 3);
    EXPECT_FALSE(state_stream_failed(&saver.stream));
    saver.stream.transfer(&saver.stream, src, 1);
    EXPECT_TRUE(state_stream_failed(&saver.stream)) << "past the capacity";

    state_stream_memory_driver loader;
    state_stream_memory_init(&loader, buf, sizeof buf, 0, 0);
    uint8_t peeked[2] = {};
    EXPECT_TRUE(loader.stream.peek(&loader.stream, 1, peeked, 2));
    EXPECT_EQ(peeked[0], 2);
    // Two bytes from offset 12 would end at 14, one past the 13 held.
    EXPECT_FALSE(loader.stream.peek(&loader.stream, 12, peeked, 2)) << "beyond the data";
    uint8_t out[10] = {};
    loader.stream.transfer(&loader.stream, out, 10);
    EXPECT_EQ(std::memcmp(out, src, 10), 0);
    EXPECT_EQ(loader.ctx.position, 10u) << "peek does not move the position";
    // Three bytes are left after the first ten, so asking for four fails.
    loader.stream.transfer(&loader.stream, out, 4);
    EXPECT_TRUE(state_stream_failed(&loader.stream));
    EXPECT_FALSE(loader.stream.peek(&loader.stream, 0, peeked, 1)) << "sticky error";

    // A null buffer means counting only when saving; a load has nothing to read from and fails
    // even within the stated capacity.
    state_stream_memory_driver no_buffer_load;
    state_stream_memory_init(&no_buffer_load, nullptr, 100, 0, 0);
    no_buffer_load.stream.transfer(&no_buffer_load.stream, out, 1);
    EXPECT_TRUE(state_stream_failed(&no_buffer_load.stream));

    state_stream_memory_driver near_end;
    // Position plus 5 would wrap round to 2, which a plain comparison of the sum with the capacity
    // of 13 would accept.
    state_stream_memory_init(&near_end, buf, sizeof buf, UINT64_MAX - 2, 1);
    near_end.stream.transfer(&near_end.stream, src, 5);
    EXPECT_TRUE(state_stream_failed(&near_end.stream)) << "a 64-bit position never wraps";
}

TEST(StateStreams, FileStreamShortReadFails)
{
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    state_stream_file_driver w;
    state_stream_file_init(&w, f, 1);
    uint32_t value = 0xDEADBEEF;
    w.stream.transfer(&w.stream, &value, 4);
    EXPECT_FALSE(state_stream_failed(&w.stream));
    // C requires a repositioning call between writing and reading the same FILE; this one also
    // returns to the first byte.
    std::rewind(f);
    state_stream_file_driver r;
    state_stream_file_init(&r, f, 0);
    uint32_t back = 0;
    r.stream.transfer(&r.stream, &back, 4);
    EXPECT_EQ(back, value);
    // The file holds four bytes and all are consumed, so this read meets the end of the file.
    r.stream.transfer(&r.stream, &back, 4);
    EXPECT_TRUE(state_stream_failed(&r.stream));
    std::fclose(f);
}
