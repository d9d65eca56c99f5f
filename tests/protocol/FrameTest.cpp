// Command frames, reply handling, the three data disciplines, the extended
// frames and the 0x8000 record, over real pipes with a scripted printer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "CmdSession.h"
#include "tests/support/PrintStatus.h"

using namespace peer;

// A failing comparison of device statuses names them.
inline void PrintTo(EDeviceStatus eStatus, std::ostream* pOut)
{
    // Pairs each EDeviceStatus with its name, so a failing EXPECT_EQ on statuses prints the name
    // and not a raw value.
    static constexpr tagENUM_NAME<EDeviceStatus> kNames[] = {
        {EDeviceStatus::Clean, "Clean"},
        {EDeviceStatus::WaitDone, "WaitDone"},
        {EDeviceStatus::QueryFailed, "QueryFailed"},
        {EDeviceStatus::NoLink, "NoLink"},
        {EDeviceStatus::Attention, "Attention"},
    };
    PrintEnumName(eStatus, kNames, "device status", pOut);
}

namespace {

// A block of n copies of one byte; ErdcDecode uses it to fill the reply buffer with 0xEE and to
// check the 0xCC guard bytes.
Bytes Filled(unsigned long n, unsigned char by)
{
    return Bytes(n, by);
}

Bytes Counting(unsigned long n, unsigned char byFirst = 0)
{
    Bytes b(n);
    for (unsigned long i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(byFirst + i);
    return b;
}

// ---------------------------------------------------------------------------
// Frames of the simple, job and format commands.

struct FrameCase {
    // Names the generated test and is what PrintTo prints.
    const char* pszName;
    // Issues one command on the session's CPrtCmd and returns its link result.
    std::function<ELinkResult(CPrtCmd&)> fnSend;
    // The exact bytes the printer must receive.
    Bytes frame;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrames, SendsExactFrameAndReadsOneReply)
{
    const FrameCase& c = GetParam();
    // The scripted printer takes as many bytes as the frame holds and answers with an empty reply;
    // the lambda builds a fresh Session, runs the command and stores its result in the Outcome
    // that pc.Result() returns.
    PrinterCase pc({Expect(c.frame.size()), Send(Reply({}), true)}, [&](Outcome& o) {
        Session s;
        o.dwResult = ToRaw(c.fnSend(s.cmd));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    // Written holds every byte the printer received, so an extra or a missing byte fails here as
    // well as a wrong one.
    EXPECT_EQ(pc.Written(), c.frame);
    // Nothing was written ahead of the reply.
    EXPECT_EQ(pc.SeenBeforeSend(0), c.frame.size());
}

// Every field differs, so the expected ExtSublimationFormat frame shows where each lands: print
// size 3, then 300, 300, 1844 (0x0734) and 2434 (0x0982) as big-endian words, -3 as 0xFD, 2, plane
// flags 0xC7, 2 copies and mode 10.
tagSUBL_FORMAT SampleFormat()
{
    tagSUBL_FORMAT f{};
    f.wXResolution = 300;
    f.wYResolution = 300;
    f.wWidth = 1844;
    f.wHeight = 2434;
    f.byPrintSize = 3;
    f.byCalibOffset1 = -3;
    f.byCalibOffset2 = 2;
    f.byPlaneFlags = 0xC7;
    f.byCopies = 2;
    f.byPrintMode = 10;
    return f;
}

// Each frame is 0xA5, a big-endian length, 0x50, the big-endian command code and its parameters;
// the length counts the bytes after itself, e.g. DoCommand1 sends 7 bytes with length 4 and
// DoCommand3 sends 9 with length 6. QueryJobCompleted appends a word that is 1 for job 0x1234 and
// 0 for job 0, and the 0x040C query adds a parameter byte that the 0x8000 query lacks.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFrames,
    ::testing::Values(
        FrameCase{"DoCommand0", [](CPrtCmd& c) { return c.DoCommand0(CMD_QUERY_STATUS); },
                  {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}},
        FrameCase{"DoCommand1", [](CPrtCmd& c) { return c.DoCommand1(CMD_QUERY_SERIAL, 14); },
                  {0xA5, 0x00, 0x04, 0x50, 0x80, 0x07, 0x0E}},
        FrameCase{"DoCommand2", [](CPrtCmd& c) { return c.DoCommand2(CMD_HEATING_FALLBACK, 0, 1); },
                  {0xA5, 0x00, 0x05, 0x50, 0x81, 0x01, 0x00, 0x01}},
        FrameCase{"DoCommand3", [](CPrtCmd& c) { return c.DoCommand3(CMD_RESUME_JOB, 0, 0x12, 0x34); },
                  {0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, 0x12, 0x34}},
        FrameCase{"GetData_8000",
                  [](CPrtCmd& c) {
                      unsigned char rec[40];
                      return c.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, rec, sizeof(rec));
                  },
                  {0xA5, 0x00, 0x03, 0x50, 0x80, 0x00}},
        FrameCase{"GetData_040C_has_parameter_byte",
                  [](CPrtCmd& c) {
                      unsigned char rec[40];
                      return c.DoCmdGetDataOnlyForERDC_RS(CMD_QUERY_MEDIA, rec, sizeof(rec));
                  },
                  {0xA5, 0x00, 0x04, 0x50, 0x04, 0x0C, 0x00}},
        FrameCase{"StartJob", [](CPrtCmd& c) { return c.StartJob(nullptr); },
                  {0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00}},
        FrameCase{"EndJob", [](CPrtCmd& c) { return c.EndJob(0x1234); },
                  {0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00, 0x12, 0x34}},
        FrameCase{"QueryJobCompleted_id", [](CPrtCmd& c) { return c.QueryJobCompleted(0x1234); },
                  {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00, 0x12, 0x34, 0x00, 0x01}},
        FrameCase{"QueryJobCompleted_id0", [](CPrtCmd& c) { return c.QueryJobCompleted(0); },
                  {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        FrameCase{"QueryJobQueuedActive", [](CPrtCmd& c) { return c.QueryJobQueuedActive(0xBEEF, nullptr); },
                  {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0xBE, 0xEF}},
        FrameCase{"ExtSublimationFormat",
                  [](CPrtCmd& c) {
                      tagSUBL_FORMAT f = SampleFormat();
                      return c.ExtSublimationFormat(&f);
                  },
                  {0xA5, 0x00, 0x11, 0x50, 0x81, 0x00, 0x03, 0x01, 0x2C, 0x01, 0x2C, 0x07, 0x34, 0x09, 0x82, 0xFD,
                   0x02, 0xC7, 0x02, 0x0A}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.pszName); });

TEST(CommandFrames, DeviceControlRefusedReturnsAtOnce)
{
    // The printer answers the 7-byte frame with 0xA4 instead of 0xA5; the command must report
    // RC_BAD_HEADER at once instead of waiting for a read time-out, which the one-second bound
    // checks.
    PrinterCase pc({Expect(7), Send({0xA4, 0x00, 0x03, 0, 0, 0})}, [](Outcome& o) {
        Session s;
        Stopwatch sw;
        o.dwResult = ToRaw(s.cmd.DoCommand1(CMD_DEVICE_CONTROL, 2));
        o.dSeconds = sw.Seconds();
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_BAD_HEADER));
    EXPECT_EQ(pc.Written(), (Bytes{0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x02}));
    EXPECT_LT(pc.Result().dSeconds, 1.0);
}

// ---------------------------------------------------------------------------
// Reply handling: two status queries in a row, so that a reply that leaves
// the byte stream misaligned shows in the second.

struct ReplyCase {
    const char* pszName;
    Bytes first;          // what the printer sends to the first query
    // When set, the printer closes its side after the first reply, so the second query gets no
    // answer.
    bool bCloseAfterFirst;
    // Result of the first query.
    ELinkResult dwResult1;
    Bytes payload1;       // what GetRspData hands out after it
    // Result of the second query; its count and payload are checked only when this is RC_READ_OK.
    ELinkResult dwResult2;
    Bytes payload2;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class ReplyHandling : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyHandling, ResultPayloadAndAlignment)
{
    const ReplyCase& c = GetParam();
    // Each query frame is 6 bytes; after the first answer the printer either closes or takes a
    // second query and sends a well-formed reply, so a first reply that reads too many or too few
    // bytes corrupts the second.
    std::vector<Step> steps = {Expect(6), Send(c.first)};
    if (c.bCloseAfterFirst) {
        steps.push_back(CloseBack());
    } else {
        steps.insert(steps.end(), {Expect(6), Send(Reply(c.payload2))});
    }
    PrinterCase pc(steps, [](Outcome& o) {
        Session s;
        Stopwatch sw;
        o.dwResult = ToRaw(s.cmd.DoCommand0(CMD_QUERY_STATUS));
        // A non-null start value, so bNoPayload shows that GetRspData set the pointer to null and
        // did not just leave it.
        unsigned char* p = reinterpret_cast<unsigned char*>(1);
        s.cmd.GetRspData(&p, &o.dwCount);
        o.bNoPayload = p == nullptr;
        if (p != nullptr)
            std::memcpy(o.byData, p, std::min<unsigned long>(o.dwCount, sizeof(o.byData)));
        o.dwSecondResult = ToRaw(s.cmd.DoCommand0(CMD_QUERY_STATUS));
        s.cmd.GetRspData(&p, &o.dwSecondCount);
        // The second payload is reduced to a running hash (times 31 plus the byte), so payloads up
        // to 8192 bytes are compared without copying them.
        unsigned long dwSum = 0;
        for (unsigned long i = 0; p != nullptr && i < o.dwSecondCount; ++i)
            dwSum = dwSum * 31 + p[i];
        o.dwSecondPayloadSum = dwSum;
        o.dSeconds = sw.Seconds();
    });
    ASSERT_TRUE(pc.Run());
    const Outcome& o = pc.Result();
    EXPECT_EQ(o.dwResult, ToRaw(c.dwResult1));
    EXPECT_EQ(o.dwCount, c.payload1.size());
    EXPECT_EQ(o.bNoPayload, c.payload1.empty());
    EXPECT_TRUE(std::equal(c.payload1.begin(), c.payload1.end(), o.byData));
    EXPECT_EQ(o.dwSecondResult, ToRaw(c.dwResult2));
    unsigned long dwSum = 0;
    for (unsigned char b : c.payload2)
        dwSum = dwSum * 31 + b;
    // After a failed second query the case defines no count or payload, so these are checked only
    // on RC_READ_OK.
    if (c.dwResult2 == RC_READ_OK) {
        EXPECT_EQ(o.dwSecondCount, c.payload2.size());
        EXPECT_EQ(o.dwSecondPayloadSum, dwSum);
    }
    EXPECT_LT(o.dSeconds, 5.0);  // no case waits for a read time-out
}

// A reply is a 6-byte header whose length field is 3 plus the payload size, so RawReply(13, ...)
// promises 10 bytes; short_payload sends 7 and closes, giving RC_BAD_LENGTH with those 7 handed
// out. 8192 is the largest payload kept: field 8196 means 8193 bytes, the first 8192 are handed
// out and the extra byte is still consumed, so the second query reads {9}. Fields 0 and 2, below
// the header's own 3, are refused the same way.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyHandling,
    ::testing::Values(
        ReplyCase{"header_only", Reply({}), false, RC_READ_OK, {}, RC_READ_OK, {1, 2, 3}},
        ReplyCase{"with_payload", Reply({4, 5, 6}), false, RC_READ_OK, {4, 5, 6}, RC_READ_OK, {1, 2, 3}},
        ReplyCase{"bad_start_byte", {0xA4, 0x00, 0x03, 0, 0, 0}, false, RC_BAD_HEADER, {}, RC_READ_OK, {1, 2, 3}},
        ReplyCase{"short_payload", RawReply(13, {1, 2, 3, 4, 5, 6, 7}), true, RC_BAD_LENGTH,
                  {1, 2, 3, 4, 5, 6, 7}, RC_READ_NONE, {}},
        ReplyCase{"payload_missing", RawReply(13, {}), true, RC_BAD_LENGTH, {}, RC_READ_NONE, {}},
        ReplyCase{"partial_header", {0xA5, 0x00, 0x03, 0x00}, true, RC_READ_PARTIAL, {}, RC_READ_NONE, {}},
        ReplyCase{"no_reply", {}, true, RC_READ_NONE, {}, RC_READ_NONE, {}},
        ReplyCase{"largest_payload", Reply(Counting(8192)), false, RC_READ_OK, Counting(8192), RC_READ_OK, {9}},
        // Length fields no payload buffer can honour: refused with 34,
        // nothing made up, and the next reply is read where it starts.
        ReplyCase{"length_field_2", RawReply(2, {}), false, RC_BAD_LENGTH, {}, RC_READ_OK, {1, 2, 3}},
        ReplyCase{"length_field_0", RawReply(0, {}), false, RC_BAD_LENGTH, {}, RC_READ_OK, {1, 2, 3}},
        ReplyCase{"one_byte_too_long", RawReply(8196, Counting(8193)), false, RC_BAD_LENGTH, Counting(8192),
                  RC_READ_OK, {9}},
        ReplyCase{"length_field_FFFF", RawReply(0xFFFF, Counting(0xFFFC, 5)), false, RC_BAD_LENGTH,
                  Counting(8192, 5), RC_READ_OK, {7, 7}},
        ReplyCase{"too_long_and_cut", RawReply(0xFFFF, Counting(9000)), true, RC_BAD_LENGTH, Counting(8192),
                  RC_READ_NONE, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Data commands: which code follows which order of writes and reads.

struct DisciplineCase {
    const char* pszName;
    unsigned short wCmd;
    // Calls the three-argument DoCmdSendData overload instead of the one passed false.
    bool bThreeArgs;
    unsigned long dwBeforeReply;  // bytes written when the printer answers
    bool bPauses;                 // 10 ms + 200 ms around the block
};

void PrintTo(const DisciplineCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class DataDisciplines : public ::testing::TestWithParam<DisciplineCase> {};

TEST_P(DataDisciplines, OrderOfWritesAndReads)
{
    const DisciplineCase& c = GetParam();
    // Five bytes 0x40..0x44, so the frame is the 6 header bytes plus 5 data bytes, 11 in all, with
    // length field 8.
    const Bytes data = Counting(5, 0x40);
    // The printer's only step is the reply; SeenBeforeSend(0) then tells whether it came after the
    // 6-byte header (reply first) or after all 11 bytes (reply last).
    PrinterCase pc({Send(Reply({}), true)}, [&](Outcome& o) {
        Session s;
        // DoCmdSendData takes a mutable buffer, so a copy of the const data is passed.
        Bytes copy = data;
        Stopwatch sw;
        o.dwResult = ToRaw(c.bThreeArgs ? s.cmd.DoCmdSendData(c.wCmd, copy.data(), 5)
                              : s.cmd.DoCmdSendData(c.wCmd, copy.data(), 5, false));
        o.dSeconds = sw.Seconds();
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    const Bytes header = {0xA5, 0x00, 0x08, 0x50, static_cast<unsigned char>(c.wCmd >> 8),
                          static_cast<unsigned char>(c.wCmd & 0xFF)};
    EXPECT_EQ(pc.Written(), Concat({header, data}));
    EXPECT_EQ(pc.SeenBeforeSend(0), c.dwBeforeReply);
    // Only reply-first runs take the two pauses; 0.21 s is their 10 ms + 200 ms sum.
    if (c.bPauses) {
        EXPECT_GE(pc.Result().dSeconds, 0.21);
    }
}

// CMD_PAGE_DATA_BEGIN is reply-last in the four-argument call but reply-first in the
// three-argument one, so the overload alone changes the order.
INSTANTIATE_TEST_SUITE_P(
    Codes, DataDisciplines,
    ::testing::Values(DisciplineCase{"one_write_8403", CMD_DATA_8403, false, 11, false},
                      DisciplineCase{"reply_first_830B", CMD_HEATING_DATA, false, 6, true},
                      DisciplineCase{"reply_first_8308", CMD_DATA_8308, false, 6, true},
                      DisciplineCase{"reply_first_830C", CMD_DATA_830C, false, 6, true},
                      DisciplineCase{"reply_first_E002", CMD_DATA_E002, false, 6, true},
                      DisciplineCase{"reply_last_8200", CMD_PAGE_DATA_BEGIN, false, 11, false},
                      DisciplineCase{"three_args_always_reply_first", CMD_PAGE_DATA_BEGIN, true, 6, true}),
    [](const ::testing::TestParamInfo<DisciplineCase>& info) { return std::string(info.param.pszName); });

TEST(DataDisciplines, UnansweredHeaderKeepsTheBlockBack)
{
    // Reply-first code: nothing after the header, both pauses still taken.
    PrinterCase replyFirst({Expect(6), CloseBack()}, [](Outcome& o) {
        Session s;
        Bytes data = Counting(5);
        Stopwatch sw;
        o.dwResult = ToRaw(s.cmd.DoCmdSendData(CMD_HEATING_DATA, data.data(), 5, false));
        o.dSeconds = sw.Seconds();
    });
    // Reply-last code: header and block went out, then no reply.
    PrinterCase replyLast({Expect(11), CloseBack()}, [](Outcome& o) {
        Session s;
        Bytes data = Counting(5);
        o.dwResult = ToRaw(s.cmd.DoCmdSendData(CMD_PAGE_DATA_BEGIN, data.data(), 5, false));
    });
    // Both cases run together; replyLast shows that a reply-last code has already sent header and
    // block (11 bytes) when the unanswered reply gives RC_READ_NONE.
    ASSERT_TRUE(StartAndFinishAll({&replyFirst, &replyLast}));
    EXPECT_EQ(replyFirst.Result().dwResult, ToRaw(RC_READ_NONE));
    EXPECT_EQ(replyFirst.Written().size(), 6u);
    EXPECT_GE(replyFirst.Result().dSeconds, 0.21);
    EXPECT_EQ(replyLast.Result().dwResult, ToRaw(RC_READ_NONE));
    EXPECT_EQ(replyLast.Written().size(), 11u);
}

TEST(DataDisciplines, DataLimitIs0xFFFC)
{
    // 0xFFFD bytes, so one buffer serves both the largest length and the length one past it.
    const Bytes data = Counting(0xFFFD);
    // 0xFFFC data bytes make the length field 3 + 0xFFFC = 0xFFFF, the most 16 bits hold; 0xFFFD
    // would need 0x10000.
    PrinterCase largest({Expect(6 + 0xFFFC), Send(Reply({}))}, [&](Outcome& o) {
        Session s;
        Bytes copy = data;
        o.dwResult = ToRaw(s.cmd.DoCmdSendData(CMD_PAGE_DATA_BEGIN, copy.data(), 0xFFFC, false));
    });
    // An empty script: both calls must be refused before anything is written, and each reports
    // RC_NO_LINK, the code a missing link gives.
    PrinterCase tooLong({}, [&](Outcome& o) {
        Session s;
        Bytes copy = data;
        o.dwResult = ToRaw(s.cmd.DoCmdSendData(CMD_PAGE_DATA_BEGIN, copy.data(), 0xFFFD, false));
        o.dwSecondResult = ToRaw(s.cmd.DoCmdSendData(CMD_HEATING_DATA, copy.data(), 0xFFFD));
    });
    ASSERT_TRUE(StartAndFinishAll({&largest, &tooLong}));
    EXPECT_EQ(largest.Result().dwResult, ToRaw(RC_READ_OK));
    const Bytes written = largest.Written();
    ASSERT_EQ(written.size(), 6u + 0xFFFC);
    // The length field 0xFFFF followed by the 0x8200 code.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), (Bytes{0xA5, 0xFF, 0xFF, 0x50, 0x82, 0x00}));
    EXPECT_TRUE(std::equal(written.begin() + 6, written.end(), data.begin()));
    EXPECT_EQ(tooLong.Result().dwResult, ToRaw(RC_NO_LINK));
    EXPECT_EQ(tooLong.Result().dwSecondResult, ToRaw(RC_NO_LINK));
    EXPECT_TRUE(tooLong.Written().empty());
}

// ---------------------------------------------------------------------------
// Extended frames: 24-bit length split around the command code.

TEST(ExtendedFrames, PrintDataCarriesTheLengthInBytes1_2And6)
{
    struct Case {
        unsigned long dwLen;
        Bytes frame;
    };
    // The 24-bit length is dwLen + 8, with its high and middle bytes in bytes 1-2 and its low byte
    // in byte 6: 65536 gives 0x010008, 10 gives 0x000012, and 1844*3000 = 5532000 gives 0x546968.
    // Bytes 7-8 carry 0x0102 and bytes 9-10 carry 3000 (0x0BB8).
    const Case cases[] = {
        {65536, {0xA5, 0x01, 0x00, 0x50, 0x83, 0x09, 0x08, 0x01, 0x02, 0x0B, 0xB8}},
        {10, {0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x12, 0x01, 0x02, 0x0B, 0xB8}},
        {1844 * 3000, {0xA5, 0x54, 0x69, 0x50, 0x83, 0x09, 0x68, 0x01, 0x02, 0x0B, 0xB8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwLen);
        const Bytes data = Counting(c.dwLen);
        PrinterCase pc({Send(Reply({}), true)}, [&](Outcome& o) {
            Session s;
            Bytes copy = data;
            o.dwResult = ToRaw(s.cmd.ExtSendExtPrintData(0x0102, 3000, copy.data(), c.dwLen));
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
        // The reply is read after the 11-byte frame and before the block goes out.
        EXPECT_EQ(pc.SeenBeforeSend(0), 11u);
        const Bytes written = pc.Written();
        ASSERT_EQ(written.size(), 11 + c.dwLen);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 11), c.frame);
        EXPECT_TRUE(std::equal(written.begin() + 11, written.end(), data.begin()));
    }
}

TEST(ExtendedFrames, HeatingTableFrameThenTable)
{
    const Bytes table = Counting(300);
    PrinterCase pc({Send(Reply({}), true)}, [&](Outcome& o) {
        Session s;
        Bytes copy = table;
        o.dwResult = ToRaw(s.cmd.ExtSendHeatingTable(2, copy.data(), copy.size()));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    // A 300-byte table gives length 300 + 5 = 305 = 0x000131, split as 0x00 0x01 in bytes 1-2 and
    // 0x31 in byte 6, with table number 2 in byte 7; the reply comes after these 8 bytes.
    EXPECT_EQ(pc.SeenBeforeSend(0), 8u);
    EXPECT_EQ(pc.Written(), Concat({{0xA5, 0x00, 0x01, 0x50, 0x83, 0x04, 0x31, 0x02}, table}));
}

TEST(ExtendedFrames, UnansweredOrOversizedFramesSendNoBlock)
{
    // The printer takes the 11-byte print-data frame and closes; both calls then fail with
    // RC_READ_NONE without sending their blocks, so only the two frames, 19 bytes, arrive.
    PrinterCase unanswered({Expect(11), CloseBack()}, [](Outcome& o) {
        Session s;
        Bytes data = Counting(100);
        o.dwResult = ToRaw(s.cmd.ExtSendExtPrintData(0, 1, data.data(), data.size()));
        o.dwSecondResult = ToRaw(s.cmd.ExtSendHeatingTable(1, data.data(), data.size()));
    });
    // Lengths whose frame length would not fit 24 bits are refused before
    // anything is sent (the data pointer is never read).
    PrinterCase oversized({}, [](Outcome& o) {
        Session s;
        unsigned char byDummy[1] = {};
        // 0xFFFFF8 + 8 and 0xFFFFFB + 5 both equal 0x1000000, one past the 24-bit range, so a
        // one-byte buffer is enough.
        o.dwResult = ToRaw(s.cmd.ExtSendExtPrintData(0, 1, byDummy, 0xFFFFF8));
        o.dwSecondResult = ToRaw(s.cmd.ExtSendHeatingTable(1, byDummy, 0xFFFFFB));
    });
    ASSERT_TRUE(StartAndFinishAll({&unanswered, &oversized}));
    EXPECT_EQ(unanswered.Result().dwResult, ToRaw(RC_READ_NONE));
    EXPECT_EQ(unanswered.Result().dwSecondResult, ToRaw(RC_READ_NONE));
    // The print data frame and the heating table frame, no block.
    EXPECT_EQ(unanswered.Written().size(), 11u + 8u);
    EXPECT_EQ(oversized.Result().dwResult, ToRaw(RC_NO_LINK));
    EXPECT_EQ(oversized.Result().dwSecondResult, ToRaw(RC_NO_LINK));
    EXPECT_TRUE(oversized.Written().empty());
}

// ---------------------------------------------------------------------------
// The 0x8000 record.

void PutNative(Bytes& rec, unsigned long pos, unsigned short w)
{
    // Stores w in host byte order, the way the expected record holds its words; the payload
    // carries them big-endian.
    std::memcpy(rec.data() + pos, &w, 2);
}

struct ErdcCase {
    const char* pszName;
    Bytes payload;
    Bytes record;
};

void PrintTo(const ErdcCase& c, std::ostream* os)
{
    *os << c.pszName;
}

// The expected record for a payload of bytes 0x10, 0x11, ... of length n.
ErdcCase CountingPayloadCase(const char* pszName, unsigned long n)
{
    // The record the decoder must build: payload byte 0 at offset 0, six words from payload bytes
    // 1-12 at offsets 4-15, payload bytes 13-20 at 16-23, payload byte 21 at 28, and payload byte
    // 17 (0x21 here) copied to both 30 and 31; everything else stays 0.
    const Bytes p = Counting(n, 0x10);
    Bytes rec(40, 0);
    rec[0] = p[0];
    for (unsigned long i = 0; i < 6; ++i)
        PutNative(rec, 4 + 2 * i, static_cast<unsigned short>(p[1 + 2 * i] * 256 + p[2 + 2 * i]));
    for (unsigned long i = 0; i < 8; ++i)
        rec[16 + i] = p[13 + i];
    rec[28] = p[21];
    rec[30] = rec[31] = p[17];
    return ErdcCase{pszName, p, rec};
}

std::vector<ErdcCase> ErdcCases()
{
    std::vector<ErdcCase> v;
    v.push_back(CountingPayloadCase("payload_22", 22));
    // A 26-byte payload adds the words 0x2627 and 0x2829, taken from payload bytes 22-25, at
    // offsets 24 and 26.
    ErdcCase c26 = CountingPayloadCase("payload_26", 26);
    PutNative(c26.record, 24, 0x2627);
    PutNative(c26.record, 26, 0x2829);
    v.push_back(c26);
    ErdcCase c27 = c26;
    c27 = CountingPayloadCase("payload_27", 27);
    PutNative(c27.record, 24, 0x2627);
    PutNative(c27.record, 26, 0x2829);
    // The 27th byte (0x2A) goes to offset 29.
    c27.record[29] = 0x2A;
    v.push_back(c27);
    ErdcCase c29 = CountingPayloadCase("payload_29", 29);
    PutNative(c29.record, 24, 0x2627);
    PutNative(c29.record, 26, 0x2829);
    c29.record[29] = 0x2A;
    // With 29 bytes, payload bytes 27 and 28 replace the two copies of byte 17 at offsets 30 and
    // 31.
    c29.record[30] = 0x2B;
    c29.record[31] = 0x2C;
    v.push_back(c29);
    // Shorter than any printer sends: what did not come counts as 0, even
    // though the reply buffer still holds an earlier, longer reply.
    Bytes rec5(40, 0);
    // Five bytes fill only offset 0 and the words at 4 (0x1112) and 6 (0x1314).
    rec5[0] = 0x10;
    PutNative(rec5, 4, 0x1112);
    PutNative(rec5, 6, 0x1314);
    v.push_back(ErdcCase{"payload_5_after_long_reply", Counting(5, 0x10), rec5});
    return v;
}

class ErdcDecode : public ::testing::TestWithParam<ErdcCase> {};

TEST_P(ErdcDecode, FillsTheFortyBytes)
{
    const ErdcCase& c = GetParam();
    // The first reply leaves 200 bytes of 0xEE in the reply buffer, so a record byte read past the
    // second payload's end would show as 0xEE and not 0.
    PrinterCase pc({Expect(6), Send(Reply(Filled(200, 0xEE))), Expect(6), Send(Reply(c.payload))}, [](Outcome& o) {
        Session s;
        s.cmd.DoCommand0(CMD_QUERY_FW_INFO);  // leaves 0xEE bytes in the reply buffer
        // 48 bytes of 0xCC are passed with a size of 40, so the last 8 catch any write past the
        // stated size.
        unsigned char rec[48];
        std::memset(rec, 0xCC, sizeof(rec));
        o.dwResult = ToRaw(s.cmd.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, rec, 40));
        std::memcpy(o.byData, rec, sizeof(rec));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_EQ(Bytes(pc.Result().byData, pc.Result().byData + 40), c.record);
    // Exactly 40 bytes are written.
    EXPECT_EQ(Bytes(pc.Result().byData + 40, pc.Result().byData + 48), Filled(8, 0xCC));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ErdcDecode, ::testing::ValuesIn(ErdcCases()),
                         [](const ::testing::TestParamInfo<ErdcCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(ErdcDecode, RecordUntouchedUnlessComplete0x8000Reply)
{
    Bytes altPayload = Counting(22);
    altPayload[19] = 0x80;
    // The second reply's length field 30 promises 27 payload bytes, but only 22 come before the
    // printer closes.
    PrinterCase pc({Expect(6), Send(Reply(altPayload)), Expect(6), Send(RawReply(30, Counting(22))), CloseBack()},
                   [](Outcome& o) {
                       Session s;
                       unsigned char rec[40];
                       std::memset(rec, 0xCC, sizeof(rec));
                       // Another command: the payload stays in the reply buffer.
                       o.dwResult = ToRaw(s.cmd.DoCmdGetDataOnlyForERDC_RS(CMD_QUERY_MEDIA, rec, 40));
                       o.bRecordUntouched = rec[0] == 0xCC && rec[39] == 0xCC;
                       unsigned char* p = nullptr;
                       s.cmd.GetRspData(&p, &o.dwCount);
                       // Byte 19 (0x80) shows that the payload of the non-0x8000 command is still
                       // available through GetRspData.
                       o.dwPayloadByte19 = p != nullptr ? p[19] : 0;
                       // A short reply (34) leaves the record as it was.
                       o.dwSecondResult = ToRaw(s.cmd.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, rec, 40));
                       o.bSecondRecordUntouched = rec[0] == 0xCC && rec[39] == 0xCC;
                   });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_TRUE(pc.Result().bRecordUntouched);
    EXPECT_EQ(pc.Result().dwCount, 22u);
    EXPECT_EQ(pc.Result().dwPayloadByte19, 0x80u);
    EXPECT_EQ(pc.Result().dwSecondResult, ToRaw(RC_BAD_LENGTH));
    EXPECT_TRUE(pc.Result().bSecondRecordUntouched);
}

TEST(ErdcDecode, AlternateTableBitIsPayloadByte19Bit7)
{
    // A zero payload with only byte 19 set; by the layout CountingPayloadCase builds, payload byte
    // 19 lands at record offset 22, which the test reads as rec.byBytes[6].
    Bytes payload(29, 0);
    payload[19] = 0x80;
    PrinterCase pc({Expect(6), Send(Reply(payload))}, [](Outcome& o) {
        Session s;
        tagERDC_DATA rec{};
        o.dwResult = ToRaw(s.cmd.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, reinterpret_cast<unsigned char*>(&rec),
                                                  sizeof(rec)));
        o.bAlternateTables = ErdcHasAlternateTables(reinterpret_cast<unsigned char*>(&rec));
        o.dwAltTableByte = rec.byBytes[6];
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_TRUE(pc.Result().bAlternateTables);
    EXPECT_EQ(pc.Result().dwAltTableByte, 0x80u);
}

// ---------------------------------------------------------------------------
// Without a link nothing is sent and every exchange reports 97.

TEST(NoLink, EveryOperationReports97)
{
    // Never given a link through SetUsbLink.
    CPrtCmd cmd;
    unsigned char byBuf[64] = {};
    tagSUBL_FORMAT f = SampleFormat();
    // Outputs start at distinctive values, so any write to them shows.
    unsigned long dwErr = 77;
    unsigned short wJob = 5;
    unsigned long dwCount = 5;
    char szText[64] = "keep";
    // Results are collected in call order, and the index in the failure message names the
    // operation by its position.
    const std::vector<ELinkResult> results = {
        cmd.SendCommand(byBuf, 6), cmd.GetResponse(), cmd.DoCommand0(CMD_QUERY_STATUS),
        cmd.DoCommand1(CMD_DEVICE_CONTROL, 2), cmd.DoCommand2(CMD_HEATING_FALLBACK, 0, 1),
        cmd.DoCommand3(CMD_RESUME_JOB, 0, 0, 1), cmd.DoCmdSendData(CMD_HEATING_DATA, byBuf, 4, false),
        cmd.DoCmdSendData(CMD_HEATING_DATA, byBuf, 4), cmd.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, byBuf, 40),
        cmd.ExtSendExtPrintData(0, 1, byBuf, 4), cmd.ExtSendHeatingTable(1, byBuf, 4), cmd.ExtSublimationFormat(&f),
        cmd.StartJob(&wJob), cmd.EndJob(1), cmd.QueryJobCompleted(1), cmd.QueryJobQueuedActive(1, nullptr),
        cmd.ResumeAllSuspendedJob(), cmd.QueryCalibrationValue(byBuf, byBuf + 1), cmd.QueryRibbonCount(&dwCount),
        cmd.QueryFwVersion(szText), cmd.QuerySerial(szText, &dwCount)};
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(ToRaw(results[i]), ToRaw(RC_NO_LINK)) << "operation " << i;
    // The status queries report the same 97 in their own domain.
    EXPECT_EQ(cmd.CheckDeviceStatus(&dwErr), EDeviceStatus::NoLink);
    EXPECT_EQ(cmd.CheckDeviceAlert(CMD_QUERY_ALERT_0403, &dwErr), EDeviceStatus::NoLink);
    // Without a link, IsBusy reports not busy and WaitBusy returns done.
    EXPECT_FALSE(cmd.IsBusy(false));
    EXPECT_EQ(cmd.WaitBusy(1, true), PRT_WAIT_BUSY_DONE);
    // Outputs untouched.
    EXPECT_EQ(dwErr, 77u);
    EXPECT_EQ(wJob, 5);
    EXPECT_EQ(dwCount, 5u);
    EXPECT_STREQ(szText, "keep");
    // Pointer and length start non-null and non-zero, so the checks show that GetRspData cleared
    // both.
    unsigned char* p = byBuf;
    unsigned long dwLen = 9;
    cmd.GetRspData(&p, &dwLen);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dwLen, 0u);
}

}  // namespace
