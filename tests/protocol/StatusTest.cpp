// Status and alert judgement, job commands and printer queries over real
// pipes with a scripted printer.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "CmdSession.h"
#include "tests/support/PrintStatus.h"

using namespace peer;

namespace {

// Returns the bytes from index nSkip to the end, or an empty vector when nSkip is at or past the
// size. The tests use Tail(Written(), 6) to drop the 6-byte query of the first exchange: 12
// written bytes leave the last 6, which are then compared with the query under test alone.
Bytes Tail(const Bytes& b, size_t nSkip)
{
    return nSkip < b.size() ? Bytes(b.begin() + static_cast<long>(nSkip), b.end()) : Bytes();
}

// Copies the characters of psz without its terminating zero, so Text("SN12") gives four bytes.
Bytes Text(const char* psz)
{
    return Bytes(psz, psz + std::strlen(psz));
}

// The reply buffer is filled with this by an earlier exchange, so that a
// read past the bytes of a short reply would show.
const Bytes kStale(300, 0x03);

// ---------------------------------------------------------------------------

struct StatusCase {
    // Also serves as the gtest case name through the instantiation's lambda, so each name must be
    // unique and hold only letters, digits and '_'.
    const char* pszName;
    Bytes statusReply;
    unsigned short wAlertQuery;  // 0: none expected
    Bytes alertReply;
    // Expected raw result of CheckDeviceStatus and the expected error state. The test sets the
    // error state to 12345 before the call, so an expected 0 shows that the method wrote it rather
    // than leaving it alone.
    unsigned long dwResult;
    unsigned long dwErrState;
};

// gtest prints a parameter through this overload in failure messages; printing only the name keeps
// the byte vectors out of the output.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class DeviceStatus : public ::testing::TestWithParam<StatusCase> {};

// The first exchange (the firmware-info query answered with kStale) fills the reply buffer with
// 0x03 bytes. The second exchange is the status query under test. A third exchange, for an alert
// query, is scripted only when the case expects one.
TEST_P(DeviceStatus, PrecedenceAndResult)
{
    const StatusCase& c = GetParam();
    std::vector<Step> steps = {Expect(6), Send(Reply(kStale)), Expect(6), Send(c.statusReply)};
    // When wAlertQuery is 0 no third exchange is scripted, so a stray alert query from
    // CheckDeviceStatus would find no scripted reply.
    if (c.wAlertQuery != 0)
        steps.insert(steps.end(), {Expect(6), Send(c.alertReply)});
    PrinterCase pc(steps, [](Outcome& o) {
        Session s;
        s.cmd.DoCommand0(CMD_QUERY_FW_INFO);
        // Sentinel value, so the test can tell whether CheckDeviceStatus wrote the error state.
        o.dwErrState = 12345;
        o.dwResult = ToRaw(s.cmd.CheckDeviceStatus(&o.dwErrState));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, c.dwResult);
    EXPECT_EQ(pc.Result().dwErrState, c.dwErrState);
    // Requires exactly these queries in this order: firmware info, status and, when expected, one
    // alert query. Any extra or missing query fails the comparison.
    Bytes expected = Concat({Query(CMD_QUERY_FW_INFO), Query(CMD_QUERY_STATUS)});
    if (c.wAlertQuery != 0)
        expected = Concat({expected, Query(c.wAlertQuery)});
    EXPECT_EQ(pc.Written(), expected);
}

// Alert reply shared by the cases that reach an alert query: count byte 0x01, then 0x03, 0x00,
// 0x00. AlertDecode's state_24_bit case shows this payload gives error state 0x30000, which is the
// state these cases expect.
const Bytes kJam = Reply({0x01, 0x03, 0x00, 0x00});

// Case names call the three status payload bytes S0, S1 and S2. In S2_bit1_wins, S2 0x0E sets bits
// 1 to 3 and S1 0x0B sets bits 0, 1 and 3, yet only alert 0407 is queried, so S2 bit 1 is tested
// first. Clearing bits one by one gives the order S2 bit 1, bit 2, bit 3, then S1 bit 1, bit 3,
// bit 0, and only then S0 bit 2 (attention, with no alert query). S0 0x81 and 0x60 count as clean.
INSTANTIATE_TEST_SUITE_P(
    Bits, DeviceStatus,
    ::testing::Values(
        StatusCase{"clean", Reply({0x00, 0x00, 0x00}), 0, {}, 0, 0},
        StatusCase{"busy_is_clean", Reply({0x81, 0x00, 0x00}), 0, {}, 0, 0},
        StatusCase{"S2_bit1_wins", Reply({0x00, 0x0B, 0x0E}), CMD_QUERY_ALERT_0407, kJam, 0, 0x30000},
        StatusCase{"S2_bit2", Reply({0x00, 0x0B, 0x0C}), CMD_QUERY_ALERT_0408, kJam, 0, 0x30000},
        StatusCase{"S2_bit3", Reply({0x00, 0x0B, 0x08}), CMD_QUERY_ALERT_0406, kJam, 0, 0x30000},
        StatusCase{"S1_bit1", Reply({0x00, 0x0B, 0x00}), CMD_QUERY_ALERT_0405, kJam, 0, 0x30000},
        StatusCase{"S1_bit3", Reply({0x00, 0x09, 0x00}), CMD_QUERY_ALERT_0403, kJam, 0, 0x30000},
        StatusCase{"S1_bit0", Reply({0x64, 0x01, 0x00}), CMD_QUERY_ALERT_040A, kJam, 0, 0x30000},
        StatusCase{"S0_bit2_alone", Reply({0x04, 0x00, 0x00}), 0, {}, ToRaw(PRT_STATUS_ATTENTION), 0},
        StatusCase{"S0_bit2_with_untested_S1_bit", Reply({0x04, 0x04, 0x01}), 0, {}, ToRaw(PRT_STATUS_ATTENTION), 0},
        StatusCase{"S0_bits5_6", Reply({0x60, 0x00, 0x00}), 0, {}, 0, 0},
        StatusCase{"alert_count_0", Reply({0x00, 0x00, 0x02}), CMD_QUERY_ALERT_0407,
                   Reply({0x00, 0x03, 0x00, 0x00, 0x00, '0', '2', '0', '1'}), 0, 0},
        StatusCase{"alert_unanswered", Reply({0x00, 0x08, 0x00}), CMD_QUERY_ALERT_0403, {0xA4, 0, 3, 0, 0, 0},
                   ToRaw(PRT_STATUS_QUERY_FAILED), ToRaw(RC_BAD_HEADER)},
        StatusCase{"no_status_payload", Reply({}), 0, {}, ToRaw(PRT_STATUS_QUERY_FAILED), 0},
        StatusCase{"status_bad_start", {0x5A, 0, 6, 0, 0, 0}, 0, {}, ToRaw(PRT_STATUS_QUERY_FAILED),
                   ToRaw(RC_BAD_HEADER)},
        // One status byte: S1 and S2 did not come and count as 0, not as
        // the stale 0x03 bytes of the earlier reply.
        StatusCase{"one_status_byte", Reply({0x00}), 0, {}, 0, 0}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------

struct AlertCase {
    const char* pszName;
    Bytes reply;
    // When set, CloseBack follows the scripted reply, so the read on the host side ends early.
    bool bClose;
    // Expected raw result and error state. The state starts at 12345, so the no_payload case's
    // expected 0 shows it is written even when nothing came.
    unsigned long dwResult;
    unsigned long dwErrState;
};

void PrintTo(const AlertCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class AlertDecode : public ::testing::TestWithParam<AlertCase> {};

// The first exchange leaves 300 'A' (0x41) bytes in the reply buffer. A decoder that read past a
// short reply would then pick up 'A's, which are also valid hex digits.
TEST_P(AlertDecode, ErrorState)
{
    const AlertCase& c = GetParam();
    std::vector<Step> steps = {Expect(6), Send(Reply(Bytes(300, 0x41))), Expect(6), Send(c.reply)};
    if (c.bClose)
        steps.push_back(CloseBack());
    PrinterCase pc(steps, [](Outcome& o) {
        Session s;
        s.cmd.DoCommand0(CMD_QUERY_FW_INFO);  // stale 'A' characters in the buffer
        o.dwErrState = 12345;
        o.dwResult = ToRaw(s.cmd.CheckDeviceAlert(CMD_QUERY_ALERT_0405, &o.dwErrState));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, c.dwResult);
    EXPECT_EQ(pc.Result().dwErrState, c.dwErrState);
    // Only the firmware-info query and the single alert query may be written; the alert code is
    // fixed at 0405 for every case.
    EXPECT_EQ(pc.Written(), Concat({Query(CMD_QUERY_FW_INFO), Query(CMD_QUERY_ALERT_0405)}));
}

// Payload layout as these cases show it: a count byte, three state bytes read big-endian (0x03
// 0x00 0x00 gives 0x30000, 0x05 0x00 0x01 gives 0x50001), one more byte, then four hex digit
// characters. Four valid digits, upper or lower case, replace the state: '0','2','0','1' gives
// 0x0201 and '0','a','0','b' gives 0x0A0B, with trailing bytes ignored. Fewer than four digits, or
// a non-hex character, keeps the 24-bit value. A count of 0 gives 0. In the two closed-link cases
// the result is QUERY_FAILED and the error state holds the link code.
INSTANTIATE_TEST_SUITE_P(
    Replies, AlertDecode,
    ::testing::Values(
        AlertCase{"state_24_bit", Reply({0x01, 0x03, 0x00, 0x00}), false, 0, 0x30000},
        AlertCase{"state_cover", Reply({0x02, 0x05, 0x00, 0x01, 0x00}), false, 0, 0x50001},
        AlertCase{"eight_bytes_keep_24_bit", Reply({0x01, 0x05, 0x00, 0x01, 0x00, '0', '2', '0'}), false, 0, 0x50001},
        AlertCase{"four_digits", Reply({0x01, 0x03, 0x00, 0x00, 0x00, '0', '2', '0', '1'}), false, 0, 0x0201},
        AlertCase{"four_lowercase_digits", Reply({0x01, 0x03, 0x00, 0x00, 0x00, '0', 'a', '0', 'b', 'x'}), false, 0,
                  0x0A0B},
        AlertCase{"bad_digits_keep_24_bit", Reply({0x01, 0x03, 0x00, 0x00, 0x00, 'z', 'z', '0', '1'}), false, 0,
                  0x30000},
        AlertCase{"one_byte_of_digits_keeps_24_bit", Reply({0x01, 0x03, 0x00, 0x00, 0x00, '1', '2', ' ', 'z'}),
                  false, 0, 0x30000},
        AlertCase{"count_0", Reply({0x00, 0x03, 0x00, 0x00, 0x00, '0', '2', '0', '1'}), false, 0, 0},
        AlertCase{"no_payload", Reply({}), false, 0, 0},
        // Bytes that did not come count as 0 (not the stale 'A's).
        AlertCase{"short_state", Reply({0x01, 0x03}), false, 0, 0x30000},
        AlertCase{"cut_reply", RawReply(12, {0x01, 0x03, 0x00, 0x00, 0x00, '0', '2'}), true,
                  ToRaw(PRT_STATUS_QUERY_FAILED), ToRaw(RC_BAD_LENGTH)},
        AlertCase{"no_reply", {}, true, ToRaw(PRT_STATUS_QUERY_FAILED), ToRaw(RC_READ_NONE)}),
    [](const ::testing::TestParamInfo<AlertCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------

TEST(IsBusy, BusyBitsOfS0)
{
    // One status reply and whether IsBusy(false) should report busy for it.
    struct Case {
        Bytes reply;
        bool bBusy;
    };
    // S0 0x80 and 0x01 are busy, while 0x7E with S1 and S2 all ones is not, so only bits 7 and 0
    // of S0 decide. An empty payload and a reply with a bad start byte both count as not busy.
    const Case cases[] = {
        {Reply({0x80, 0, 0}), true}, {Reply({0x01, 0, 0}), true}, {Reply({0x7E, 0xFF, 0xFF}), false},
        {Reply({}), false},          {{0xA4, 0, 3, 0, 0, 0}, false},
    };
    // pcs owns every PrinterCase and raw only borrows pointers for StartAndFinishAll, so pcs must
    // outlive that call and the result loop below.
    std::vector<std::unique_ptr<PrinterCase>> pcs;
    std::vector<PrinterCase*> raw;
    for (const Case& c : cases) {
        pcs.push_back(std::make_unique<PrinterCase>(std::vector<Step>{Expect(6), Send(c.reply)}, [](Outcome& o) {
            Session s;
            o.bBusy = s.cmd.IsBusy(false);
        }));
        raw.push_back(pcs.back().get());
    }
    ASSERT_TRUE(StartAndFinishAll(raw));
    for (size_t i = 0; i < pcs.size(); ++i) {
        EXPECT_EQ(pcs[i]->Result().bBusy, cases[i].bBusy) << "case " << i;
        // Each case sends exactly one status query, with no retry.
        EXPECT_EQ(pcs[i]->Written(), Query(CMD_QUERY_STATUS));
    }
}

TEST(WaitBusy, PollsWhileBusy)
{
    struct Case {
        const char* pszName;
        std::vector<Bytes> replies;
        bool bStopOnError;
        EDeviceStatus eResult;
    };
    // One scripted reply per expected poll. busy_twice polls three times, because S0 0x80 and then
    // 0x01 are both busy. An empty payload leads to another poll. With bStopOnError, an S1 error
    // bit ends the wait at the first busy reply; without it the wait continues until S0 is clear.
    // A bad-header reply mid-wait gives the status mapped from RC_BAD_HEADER.
    const Case cases[] = {
        {"busy_twice", {Reply({0x80, 0, 0}), Reply({0x01, 0, 0}), Reply({0, 0, 0})}, false, PRT_WAIT_BUSY_DONE},
        {"no_payload_polls_again", {Reply({}), Reply({0, 0, 0})}, false, PRT_WAIT_BUSY_DONE},
        {"stop_on_error", {Reply({0x80, 0x01, 0})}, true, PRT_WAIT_BUSY_DONE},
        {"error_ignored_while_busy", {Reply({0x80, 0x01, 0}), Reply({0x00, 0x01, 0})}, false, PRT_WAIT_BUSY_DONE},
        {"failed_poll", {Reply({0x80, 0, 0}), {0xA4, 0, 3, 0, 0, 0}}, false, DeviceStatusOfExchange(RC_BAD_HEADER)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<Step> steps;
        for (const Bytes& r : c.replies)
            steps.insert(steps.end(), {Expect(6), Send(r)});
        // Capturing c by reference holds because pc.Run() finishes inside this iteration.
        PrinterCase pc(steps, [&](Outcome& o) {
            Session s;
            o.dwResult = ToRaw(s.cmd.WaitBusy(10, c.bStopOnError));
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, ToRaw(c.eResult));
        // Each poll writes one 6-byte status query, so the byte count proves the number of polls:
        // three replies, 18 bytes.
        EXPECT_EQ(pc.Written().size(), 6 * c.replies.size());
    }
}

// The device status keeps its 64 bits and its values, and a failed status
// exchange that WaitBusy reports keeps the link's code and is never taken
// for one of the named results ("done" above all).
static_assert(sizeof(EDeviceStatus) == sizeof(unsigned long) && sizeof(unsigned long) == 8);
// Pins the raw numbers of these statuses, so any change to the enum's values stops the build here.
static_assert(ToRaw(EDeviceStatus::Clean) == 0 && ToRaw(PRT_WAIT_BUSY_DONE) == 1 &&
              ToRaw(PRT_STATUS_QUERY_FAILED) == 63 && ToRaw(EDeviceStatus::NoLink) == 97 &&
              ToRaw(PRT_STATUS_ATTENTION) == 3115);
// For every failing link result, checks that DeviceStatusOfExchange keeps the same raw number and
// that the mapped status equals none of the five named statuses. Being constexpr, it runs at
// compile time through the static_assert below.
constexpr bool FailedExchangesStayApart()
{
    for (ELinkResult eFailed : {RC_WRITE_TIMEOUT, RC_WRITE_NONE, RC_WRITE_WAIT_FAIL, RC_BAD_HEADER, RC_BAD_LENGTH,
                                RC_READ_NONE, RC_READ_PARTIAL}) {
        const EDeviceStatus eStatus = DeviceStatusOfExchange(eFailed);
        if (ToRaw(eStatus) != ToRaw(eFailed))
            return false;
        for (EDeviceStatus eNamed : {EDeviceStatus::Clean, EDeviceStatus::WaitDone, EDeviceStatus::QueryFailed,
                                     EDeviceStatus::NoLink, EDeviceStatus::Attention})
            if (eStatus == eNamed)
                return false;
    }
    return true;
}
static_assert(FailedExchangesStayApart());

// ---------------------------------------------------------------------------

TEST(JobCommands, StartJobIdGoesIntoEndJob)
{
    // StartJob's reply payload 0x00 0x12 0x34 gives job id 0x1234 from the second and third bytes.
    // EndJob must send that id back, high byte first.
    PrinterCase pc({Expect(9), Send(Reply({0x00, 0x12, 0x34})), Expect(9), Send(Reply({}))}, [](Outcome& o) {
        Session s;
        unsigned short wJobId = 0;
        o.dwResult = ToRaw(s.cmd.StartJob(&wJobId));
        o.dwJobId = wJobId;
        o.dwSecondResult = ToRaw(s.cmd.EndJob(wJobId));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_EQ(pc.Result().dwJobId, 0x1234u);
    EXPECT_EQ(pc.Result().dwSecondResult, ToRaw(RC_READ_OK));
    // Two 9-byte frames: the StartJob frame ends in four zero bytes, and the EndJob frame differs
    // in its sixth byte and carries 0x12 0x34 as its last two bytes.
    EXPECT_EQ(pc.Written(), (Bytes{0xA5, 0x00, 0x06, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x06, 0x50,
                                   0x05, 0x01, 0x00, 0x12, 0x34}));
}

TEST(JobCommands, StartJobWritesIdZeroWhenNoIdCame)
{
    // Each case's reply and expected result. Every case expects job id 0, whatever the result.
    struct Case {
        const char* pszName;
        Bytes reply;
        bool bClose;
        unsigned long dwResult;
    };
    // The id starts as 0xFFFF, and every case, failures included, expects 0. one_byte_after_stale
    // shows a 1-byte payload does not take the missing id byte from the stale 0x77 bytes of the
    // first exchange.
    const Case cases[] = {
        {"no_payload", Reply({}), false, ToRaw(RC_READ_OK)},
        {"one_byte_after_stale", Reply({0x00}), false, ToRaw(RC_READ_OK)},
        {"cut", RawReply(6, {0x00, 0x12}), true, ToRaw(RC_BAD_LENGTH)},
        {"none", {}, true, ToRaw(RC_READ_NONE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The first exchange fills the reply buffer with 50 bytes of 0x77.
        std::vector<Step> steps = {Expect(6), Send(Reply(Bytes(50, 0x77))), Expect(9), Send(c.reply)};
        if (c.bClose)
            steps.push_back(CloseBack());
        PrinterCase pc(steps, [](Outcome& o) {
            Session s;
            s.cmd.DoCommand0(CMD_QUERY_FW_INFO);
            unsigned short wJobId = 0xFFFF;
            o.dwResult = ToRaw(s.cmd.StartJob(&wJobId));
            o.dwJobId = wJobId;
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, c.dwResult);
        EXPECT_EQ(pc.Result().dwJobId, 0u);
    }
}

TEST(JobCommands, QueuedActiveCountWheneverAPayloadCame)
{
    struct Case {
        Bytes reply;
        bool bClose;
        unsigned long dwResult;
        long lCount;  // -1: untouched
    };
    // The count is the first payload byte. It is written whenever any payload came, even when the
    // read then fails with RC_BAD_LENGTH (the 5 in the second case). An empty payload leaves the
    // caller's -1.
    const Case cases[] = {
        {Reply({0x02, 0, 0x12, 0x34, 0x01, 0, 0x12, 0x35, 0x03}), false, ToRaw(RC_READ_OK), 2},
        {RawReply(20, {0x05, 0x00}), true, ToRaw(RC_BAD_LENGTH), 5},
        {Reply({}), false, ToRaw(RC_READ_OK), -1},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = {Expect(9), Send(c.reply)};
        if (c.bClose)
            steps.push_back(CloseBack());
        PrinterCase pc(steps, [](Outcome& o) {
            Session s;
            long lCount = -1;
            o.dwResult = ToRaw(s.cmd.QueryJobQueuedActive(7, &lCount));
            o.lQueuedCount = lCount;
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, c.dwResult);
        EXPECT_EQ(pc.Result().lQueuedCount, c.lCount);
    }
}

// ---------------------------------------------------------------------------

TEST(Queries, CalibrationValues)
{
    struct Case {
        const char* pszName;
        Bytes reply;
        bool bClose;
        unsigned long dwResult;
        unsigned long dwFirst, dwSecond;  // 0xAA: not written
    };
    // The two values are the first two payload bytes; a byte that did not come counts as 0, not as
    // the stale 0x03. When the exchange fails, both stay at the caller's 0xAA.
    const Case cases[] = {
        {"two_values", Reply({0x06, 0x04}), false, ToRaw(RC_READ_OK), 6, 4},
        {"no_payload", Reply({}), false, ToRaw(RC_READ_OK), 0, 0},
        {"one_byte_after_stale", Reply({0x09}), false, ToRaw(RC_READ_OK), 9, 0},
        {"failed", {}, true, ToRaw(RC_READ_NONE), 0xAA, 0xAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<Step> steps = {Expect(6), Send(Reply(kStale)), Expect(6), Send(c.reply)};
        if (c.bClose)
            steps.push_back(CloseBack());
        PrinterCase pc(steps, [](Outcome& o) {
            Session s;
            s.cmd.DoCommand0(CMD_QUERY_FW_INFO);
            unsigned char by1 = 0xAA, by2 = 0xAA;
            o.dwResult = ToRaw(s.cmd.QueryCalibrationValue(&by1, &by2));
            o.dwCalibFirst = by1;
            o.dwCalibSecond = by2;
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, c.dwResult);
        EXPECT_EQ(pc.Result().dwCalibFirst, c.dwFirst);
        EXPECT_EQ(pc.Result().dwCalibSecond, c.dwSecond);
        // Tail skips the 6-byte firmware-info query of the first exchange.
        EXPECT_EQ(Tail(pc.Written(), 6), Query(CMD_QUERY_CALIBRATION));
    }
}

struct RibbonCase {
    const char* pszName;
    Bytes reply;
    bool bClose;
    unsigned long dwResult;
    unsigned long dwCount;
};

void PrintTo(const RibbonCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class RibbonCount : public ::testing::TestWithParam<RibbonCase> {};

// The payload is a count byte, then 5-byte entries: a type byte and a 4-byte big-endian value. In
// "example", the type-3 entry 0x03 0 0 0x01 0x2C gives 300. The stale 0x03 bytes would look like
// type-3 entries if the walk read past the reply.
TEST_P(RibbonCount, PrintsLeftFromType3Entries)
{
    const RibbonCase& c = GetParam();
    std::vector<Step> steps = {Expect(6), Send(Reply(kStale)), Expect(6), Send(c.reply)};
    if (c.bClose)
        steps.push_back(CloseBack());
    PrinterCase pc(steps, [](Outcome& o) {
        Session s;
        s.cmd.DoCommand0(CMD_QUERY_FW_INFO);  // stale 0x03 bytes: type 3 everywhere
        // The failed case expects 0, not this sentinel, so the count is written even when no reply
        // came.
        o.dwCount = 12345;
        o.dwResult = ToRaw(s.cmd.QueryRibbonCount(&o.dwCount));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, c.dwResult);
    EXPECT_EQ(pc.Result().dwCount, c.dwCount);
    EXPECT_EQ(Tail(pc.Written(), 6), Query(CMD_QUERY_RIBBON_COUNTERS));
}

// In last_type3_wins, type-3 values 9 and then 0x01020304 come before a type-2 entry, and the
// result 0x01020304 shows the last type-3 entry is the one kept. In cut_entry, the second entry's
// value bytes stop after 0x00 0x00 and count as 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, RibbonCount,
    ::testing::Values(
        RibbonCase{"example", Reply({0x02, 0x01, 0, 0, 0, 0x05, 0x03, 0, 0, 0x01, 0x2C}), false, ToRaw(RC_READ_OK),
                   300},
        RibbonCase{"last_type3_wins", Reply({0x03, 0x03, 0, 0, 0, 0x09, 0x03, 0x01, 0x02, 0x03, 0x04, 0x02, 0, 0, 0, 1}),
                   false, ToRaw(RC_READ_OK), 0x01020304},
        RibbonCase{"no_type3", Reply({0x01, 0x02, 0, 0, 0x10, 0x00}), false, ToRaw(RC_READ_OK), 0},
        RibbonCase{"no_payload", Reply({}), false, ToRaw(RC_READ_OK), 0},
        // More entries announced than came: the walk ends with the bytes
        // that came; a cut entry's missing bytes count as 0.
        RibbonCase{"announced_more_than_came", Reply({0x05, 0x03, 0, 0, 0, 0x07}), false, ToRaw(RC_READ_OK), 7},
        RibbonCase{"cut_entry", Reply({0x02, 0x01, 0, 0, 0, 0x05, 0x03, 0x00, 0x00}), false, ToRaw(RC_READ_OK), 0},
        RibbonCase{"failed", {}, true, ToRaw(RC_READ_NONE), 0}),
    [](const ::testing::TestParamInfo<RibbonCase>& info) { return std::string(info.param.pszName); });

// The 0x0100 reply: 33 bytes, the length of a skipped text, the text, the
// version length, the version.
Bytes FwReply(const char* pszSkipped, const char* pszVersion)
{
    // Example: FwReply("Main", "1.02.3") gives 33 spaces, 4, "Main", 6, "1.02.3": a 45-byte
    // payload.
    Bytes p(33, 0x20);
    p.push_back(static_cast<unsigned char>(std::strlen(pszSkipped)));
    const Bytes skipped = Text(pszSkipped);
    p.insert(p.end(), skipped.begin(), skipped.end());
    p.push_back(static_cast<unsigned char>(std::strlen(pszVersion)));
    const Bytes version = Text(pszVersion);
    p.insert(p.end(), version.begin(), version.end());
    return Reply(p);
}

// The caller's buffer as it was: 63 'x' characters.
const char kUntouched[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
// 63 'x' characters plus the terminator match the 64-byte buffer of the FwVersion test, so the
// failed case can compare it whole.
static_assert(sizeof(kUntouched) == 64);

struct FwCase {
    const char* pszName;
    Bytes fwReply;
    Bytes identityReply;
    bool bCloseAfterFw;
    unsigned long dwResult;
    const char* pszText;
};

void PrintTo(const FwCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class FwVersion : public ::testing::TestWithParam<FwCase> {};

TEST_P(FwVersion, VersionTextAndRegionSuffix)
{
    const FwCase& c = GetParam();
    // The identity query, which supplies the region suffix, is scripted only when the firmware
    // reply succeeds. When bCloseAfterFw is set, the link closes right after the firmware reply.
    std::vector<Step> steps = {Expect(6), Send(Reply(Bytes(300, 'Q'))), Expect(6), Send(c.fwReply)};
    if (c.bCloseAfterFw)
        steps.push_back(CloseBack());
    else
        steps.insert(steps.end(), {Expect(6), Send(c.identityReply)});
    PrinterCase pc(steps, [](Outcome& o) {
        Session s;
        s.cmd.DoCommand0(CMD_QUERY_SERIAL);  // stale 'Q' characters
        // The buffer is filled with 'x' and no terminator, so text QueryFwVersion leaves unwritten
        // shows up as 'x'.
        char szText[64];
        std::memset(szText, 'x', sizeof(szText));
        o.dwResult = ToRaw(s.cmd.QueryFwVersion(szText));
        std::memcpy(o.szText, szText, sizeof(szText));
        // Terminated here so EXPECT_STREQ stops within the buffer even if QueryFwVersion wrote no
        // terminator.
        o.szText[63] = '\0';
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, c.dwResult);
    EXPECT_STREQ(pc.Result().szText, c.pszText);
}

// The third identity payload byte picks the suffix, added after a space: 0x11 to 0x17 and 0x22 map
// as listed, while 0x18 or a 2-byte identity payload adds none. A failed identity query returns
// RC_BAD_HEADER but keeps the version text. In announced_beyond_reply, version length 10 meets
// only '1' and '.', giving "1." and then " EU".
INSTANTIATE_TEST_SUITE_P(
    Replies, FwVersion,
    ::testing::Values(
        FwCase{"GB", FwReply("Main", "1.02.3"), Reply({5, 16, 0x11}), false, ToRaw(RC_READ_OK), "1.02.3 GB"},
        FwCase{"CN", FwReply("M", "1.0"), Reply({5, 16, 0x12}), false, ToRaw(RC_READ_OK), "1.0 CN"},
        FwCase{"NA", FwReply("", "1.0"), Reply({5, 16, 0x13}), false, ToRaw(RC_READ_OK), "1.0 NA"},
        FwCase{"SA", FwReply("M", "1.0"), Reply({5, 16, 0x14}), false, ToRaw(RC_READ_OK), "1.0 SA"},
        FwCase{"EU", FwReply("M", "1.0"), Reply({5, 16, 0x15}), false, ToRaw(RC_READ_OK), "1.0 EU"},
        FwCase{"IN", FwReply("M", "1.0"), Reply({5, 16, 0x16}), false, ToRaw(RC_READ_OK), "1.0 IN"},
        FwCase{"DB", FwReply("M", "1.0"), Reply({5, 16, 0x17}), false, ToRaw(RC_READ_OK), "1.0 DB"},
        FwCase{"CN2", FwReply("M", "1.0"), Reply({5, 16, 0x22}), false, ToRaw(RC_READ_OK), "1.0 CN2"},
        FwCase{"unknown_region", FwReply("M", "1.0"), Reply({5, 16, 0x18}), false, ToRaw(RC_READ_OK), "1.0"},
        FwCase{"identity_without_region", FwReply("M", "1.0"), Reply({5, 16}), false, ToRaw(RC_READ_OK), "1.0"},
        FwCase{"identity_failed_keeps_text", FwReply("M", "1.0"), {0xA4, 0, 3, 0, 0, 0}, false, ToRaw(RC_BAD_HEADER),
               "1.0"},
        // A version text longer than the 23-character work area is cut.
        FwCase{"long_version_cut", FwReply("M", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), Reply({5, 16, 0x22}), false,
               ToRaw(RC_READ_OK), "ABCDEFGHIJKLMNOPQRSTUVW CN2"},
        // A reply shorter than the positions it announces: what did not
        // come counts as 0, not the stale 'Q's.
        FwCase{"announced_beyond_reply", Reply(Concat({Bytes(33, 0x20), {2, 'a', 'b', 10, '1', '.'}})),
               Reply({5, 16, 0x15}), false, ToRaw(RC_READ_OK), "1. EU"},
        FwCase{"reply_without_version", Reply(Bytes(10, 0x20)), Reply({5, 16, 0x11}), false, ToRaw(RC_READ_OK), " GB"},
        FwCase{"fw_query_failed", {}, {}, true, ToRaw(RC_READ_NONE), kUntouched}),
    [](const ::testing::TestParamInfo<FwCase>& info) { return std::string(info.param.pszName); });

TEST(FwVersion, NullBufferSendsNothing)
{
    // No scripted steps: any byte written to the printer would show up in Written().
    PrinterCase pc({}, [](Outcome& o) {
        Session s;
        o.dwResult = ToRaw(s.cmd.QueryFwVersion(nullptr));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, 0u);
    EXPECT_TRUE(pc.Written().empty());
}

TEST(Serial, FourteenCharactersAlwaysTerminated)
{
    struct Case {
        const char* pszName;
        Bytes reply;
        bool bClose;
        unsigned long dwResult;
        const char* pszText;
    };
    // An 18-character reply is cut to its first 14 characters. On failure the 26-letter buffer is
    // still cut to "abcdefghijklmn", so the terminator at index 14 is written in every case, and
    // dwCount is that length.
    const Case cases[] = {
        {"full", Reply(Text("SN0123456789ABCDEF")), false, ToRaw(RC_READ_OK), "SN0123456789AB"},
        {"short_after_stale", Reply(Text("SN12")), false, ToRaw(RC_READ_OK), "SN12"},
        {"failed_keeps_buffer", {}, true, ToRaw(RC_READ_NONE), "abcdefghijklmn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<Step> steps = {Expect(6), Send(Reply(kStale)), Expect(7), Send(c.reply)};
        if (c.bClose)
            steps.push_back(CloseBack());
        PrinterCase pc(steps, [](Outcome& o) {
            Session s;
            s.cmd.DoCommand0(CMD_QUERY_FW_INFO);
            // Preloaded with 26 letters inside a 32-byte array, so a missing terminator at index
            // 14 would leave the longer text.
            char szSerial[32] = "abcdefghijklmnopqrstuvwxyz";
            o.dwResult = ToRaw(s.cmd.QuerySerial(szSerial, &o.dwCount));
            std::memcpy(o.szText, szSerial, sizeof(szSerial));
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, c.dwResult);
        EXPECT_STREQ(pc.Result().szText, c.pszText);
        EXPECT_EQ(pc.Result().dwCount, std::strlen(c.pszText));
        EXPECT_EQ(Tail(pc.Written(), 6),
                  (Bytes{0xA5, 0x00, 0x04, 0x50, 0x80, 0x07, 0x0E}));
    }
}

// Without entries there is nothing to resume: no device control command.
TEST(ResumeAllSuspendedJob, EmptyListSendsNothingMore)
{
    struct Case {
        Bytes reply;
        bool bClose;
        unsigned long dwResult;
    };
    // A payload of 0x00, an empty payload, a bad start byte and no reply at all each end after the
    // single 9-byte list query; only the result code differs.
    const Case cases[] = {
        {Reply({0x00}), false, ToRaw(RC_READ_OK)},
        {Reply({}), false, ToRaw(RC_READ_OK)},
        {{0xA4, 0, 3, 0, 0, 0}, false, ToRaw(RC_BAD_HEADER)},
        {{}, true, ToRaw(RC_READ_NONE)},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = {Expect(9), Send(c.reply)};
        if (c.bClose)
            steps.push_back(CloseBack());
        PrinterCase pc(steps, [](Outcome& o) {
            Session s;
            o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
        });
        ASSERT_TRUE(pc.Run());
        EXPECT_EQ(pc.Result().dwResult, c.dwResult);
        EXPECT_EQ(pc.Written(), (Bytes{0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x00, 0x00}));
    }
}

}  // namespace
