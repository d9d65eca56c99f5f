// Reply layouts and frames, decoded and built without a printer.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Frame.h"
#include "protocol/PrtCmd.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One ribbon payload with the prints-left value DecodeRibbonPrintsLeft must return for it.
struct CounterCase {
    const char* pszName;
    Bytes payload;
    unsigned long dwPrintsLeft;
};

// Google Test prints a parameter through PrintTo, so failures show the case name instead of a raw
// byte dump.
void PrintTo(const CounterCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class RibbonCounters : public ::testing::TestWithParam<CounterCase> {};

TEST_P(RibbonCounters, LastWholeType3EntryWins)
{
    const CounterCase& c = GetParam();
    // An empty payload is passed as a null pointer with size 0, which the "none" case requires to
    // give 0.
    EXPECT_EQ(DecodeRibbonPrintsLeft(c.payload.empty() ? nullptr : c.payload.data(), c.payload.size()),
              c.dwPrintsLeft);
}

// The payloads are a count byte followed by 5-byte entries, each a type byte and a big-endian
// 32-bit value. In "one", 03 00 00 01 2C gives 0x12C = 300. Only type 3 counts, and the last whole
// entry wins. In "cut_entry_ignored" the second entry has 3 of its 5 bytes, so the first entry's 7
// stays, and in "count_beyond_reply" a count of 0xFF with one whole entry still gives 9.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RibbonCounters,
    ::testing::Values(CounterCase{"none", {}, 0}, CounterCase{"no_entries", {0x00}, 0},
                      CounterCase{"one", {0x01, 0x03, 0x00, 0x00, 0x01, 0x2C}, 300},
                      CounterCase{"other_type_only", {0x01, 0x01, 0x00, 0x00, 0x01, 0x90}, 0},
                      CounterCase{"last_wins", {0x02, 0x03, 0, 0, 0, 5, 0x03, 0, 0, 0, 0}, 0},
                      CounterCase{"big_endian_32", {0x01, 0x03, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
                      // More announced than came: a cut entry is not read
                      // as a number with made-up bytes.
                      CounterCase{"cut_entry_ignored", {0x02, 0x03, 0, 0, 0, 7, 0x03, 0x12, 0x34}, 7},
                      CounterCase{"count_beyond_reply", {0xFF, 0x03, 0, 0, 0, 9}, 9}),
    [](const ::testing::TestParamInfo<CounterCase>& Info) { return std::string(Info.param.pszName); });

// Three status bytes and the verdict DecideStatus must reach for them.
struct StatusCase {
    const char* pszName;
    Bytes status;
    bool bClean;
    bool bBusy;
    unsigned short wAlert;
    bool bAttention;
};

void PrintTo(const StatusCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, Verdict)
{
    const StatusCase& c = GetParam();
    const tagSTATUS_VERDICT v = DecideStatus(c.status.data());
    EXPECT_EQ(v.bClean, c.bClean);
    EXPECT_EQ(v.bBusy, c.bBusy);
    EXPECT_EQ(v.wAlert, c.wAlert);
    EXPECT_EQ(v.bAttention, c.bAttention);
}

// Byte 0 bit 7 means busy and bit 2 attention. Byte 2 is checked before byte 1: in "S2_bit1_first"
// both bytes have bits set, and bit 1 of byte 2 picks alert 0407. "busy_with_error" shows busy and
// an alert together, with bClean false.
INSTANTIATE_TEST_SUITE_P(
    Bits, Status,
    ::testing::Values(StatusCase{"clean", {0x00, 0x00, 0x00}, true, false, 0, false},
                      StatusCase{"busy", {0x81, 0x00, 0x00}, true, true, 0, false},
                      StatusCase{"busy_bit7", {0x80, 0x00, 0x00}, true, true, 0, false},
                      StatusCase{"S2_bit1_first", {0x00, 0x0B, 0x0E}, false, false, CMD_QUERY_ALERT_0407, false},
                      StatusCase{"S2_bit2", {0x00, 0x00, 0x04}, false, false, CMD_QUERY_ALERT_0408, false},
                      StatusCase{"S2_bit3", {0x00, 0x00, 0x08}, false, false, CMD_QUERY_ALERT_0406, false},
                      StatusCase{"S1_bit1", {0x00, 0x02, 0x00}, false, false, CMD_QUERY_ALERT_0405, false},
                      StatusCase{"S1_bit3", {0x00, 0x08, 0x00}, false, false, CMD_QUERY_ALERT_0403, false},
                      StatusCase{"S1_bit0", {0x00, 0x01, 0x00}, false, false, CMD_QUERY_ALERT_040A, false},
                      StatusCase{"attention_alone", {0x04, 0x00, 0x00}, false, false, 0, true},
                      StatusCase{"bits_5_6_no_error", {0x60, 0x00, 0x00}, false, false, 0, false},
                      StatusCase{"busy_with_error", {0x81, 0x00, 0x02}, false, true, CMD_QUERY_ALERT_0407, false}),
    [](const ::testing::TestParamInfo<StatusCase>& Info) { return std::string(Info.param.pszName); });

// Command frames are A5, a 16-bit length of parameters plus 3, 0x50, the command high and low
// bytes, then the parameters. For example, 0x0501 with 3 parameters has length 6 and is 9 bytes
// long. The data header's declared 0xFFFC appears as FF FF, the same +3.
TEST(Frames, CommandDataAndExtendedForms)
{
    unsigned char byFrame[kMaxCommandFrame];
    EXPECT_EQ(BuildCommandFrame(byFrame, 0x0400, nullptr, 0), 6u);
    EXPECT_EQ(Bytes(byFrame, byFrame + 6), (Bytes{0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}));

    const unsigned char byParams[3] = {0x00, 0x12, 0x34};
    EXPECT_EQ(BuildCommandFrame(byFrame, 0x0501, byParams, 3), 9u);
    EXPECT_EQ(Bytes(byFrame, byFrame + 9), (Bytes{0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00, 0x12, 0x34}));

    BuildDataHeader(byFrame, 0x830B, 0xFFFC);
    EXPECT_EQ(Bytes(byFrame, byFrame + 6), (Bytes{0xA5, 0xFF, 0xFF, 0x50, 0x83, 0x0B}));

    // A 24-bit length: high bytes in 1-2, low byte in 6.
    const unsigned char byLines[4] = {0x00, 0x00, 0x0B, 0xB8};
    EXPECT_EQ(BuildExtendedFrame(byFrame, 0x8309, 0x547E30, byLines, 4), 11u);
    EXPECT_EQ(Bytes(byFrame, byFrame + 11),
              (Bytes{0xA5, 0x54, 0x7E, 0x50, 0x83, 0x09, 0x30, 0x00, 0x00, 0x0B, 0xB8}));
}

}  // namespace
