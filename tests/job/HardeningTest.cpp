// The engine against a printer whose replies go wrong: a broken reply is
// judged by itself and never read by the exchange after it, a plane that
// does not reach the printer fails the sheet, a printer that stops reading
// costs one time-out, and the copy count has a ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "base/StatusCodes.h"
#include "protocol/PrtCmd.h"
#include "tests/support/TestFiles.h"
#include "tests/support/PrintStatus.h"

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// A scenario of one fault, in the emulator's format.
std::string Fault(const char* pszCommand, const char* pszKind, const std::string& strMore = "")
{
    return std::string(R"({"faults": [{"command": ")") + pszCommand + R"(", "kind": ")" + pszKind + "\"" + strMore +
           "}]}";
}

struct ReplyCase {
    const char* pszName;
    std::string strScenario;
    EJobStatus dwStatus;    // of the sheet
    unsigned long nSheets;  // sheets printed whole
};

void PrintTo(const ReplyCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class BrokenReply : public ::testing::TestWithParam<ReplyCase> {};

// Whatever the sheet's outcome, every printer job started is ended and the
// printer is never left inside a data block.
TEST_P(BrokenReply, IsJudgedAloneAndLeavesNoTrace)
{
    const ReplyCase& c = GetParam();
    CEngineRig Rig(c.strScenario);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), c.dwStatus);
    EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), c.nSheets);
    EXPECT_EQ(Rig.Printer().GetJobsEnded(), Rig.Printer().GetJobsStarted());
    EXPECT_TRUE(Rig.Printer().GetProtocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenReply,
    ::testing::Values(
        // The exchanges that follow a broken reply read their own replies.
        ReplyCase{"ribbon_code_bad_start", Fault("0x800F", "bad_start", R"(, "nth": 1)"), kStatusOk, 1},
        ReplyCase{"table_bit_bad_start", Fault("0x8000", "bad_start", R"(, "nth": 1)"), kStatusOk, 1},
        ReplyCase{"rewind_query_bad_start", Fault("0x040C", "bad_start", R"(, "nth": 1)"), kStatusOk, 1},
        ReplyCase{"calibration_cut_short", Fault("0x8001", "short", R"(, "send": 7)"), kStatusOk, 1},
        ReplyCase{"format_bad_length", Fault("0x8100", "bad_length", R"(, "length": 0)"), kStatusOk, 1},
        ReplyCase{"start_job_bad_start", Fault("0x0500", "bad_start"), kStatusOk, 1},
        // The failed exchange itself keeps its meaning.
        ReplyCase{"media_query_fails", Fault("0x040C", "bad_start", R"(, "nth": 2)"), kStatusRibbonMissing, 0},
        ReplyCase{"counters_fail", Fault("0x040B", "bad_start"), kStatusRibbonEmpty, 0},
        ReplyCase{"paper_query_fails", Fault("0x0401", "bad_start"), kStatusPaperMissing, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& Info) { return std::string(Info.param.pszName); });

struct PlaneCase {
    const char* pszName;
    std::string strScenario;
    EJobStatus dwStatus;
    const char* pszMessage;
};

void PrintTo(const PlaneCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class LostPlane : public ::testing::TestWithParam<PlaneCase> {};

// A print-data block the printer did not take ends the sheet with the
// fault's message; the printer job is closed and no later plane is sent.
TEST_P(LostPlane, FailsTheSheetAndClosesThePrinterJob)
{
    const PlaneCase& c = GetParam();
    CEngineRig Rig(c.strScenario);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    const EJobStatus dwStatus = Rig.SendPage(rec, 1844, 2434);
    EXPECT_EQ(dwStatus, c.dwStatus);
    char szMessage[kStatusMessageSize];
    GetStatusMessage(dwStatus, szMessage);
    EXPECT_STREQ(szMessage, c.pszMessage);
    EXPECT_EQ(Rig.Printer().GetPrintBytes(), 0u);
    EXPECT_EQ(Rig.CountOf(0x8204), 0u);
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), 1u);
    EXPECT_EQ(Rig.Printer().GetJobsEnded(), 1u);
    EXPECT_FALSE(Rig.Sink.SawProgress("Sheet sent to the printer"));
}

INSTANTIATE_TEST_SUITE_P(
    Planes, LostPlane,
    ::testing::Values(PlaneCase{"no_reply", Fault("0x8309", "no_reply"), StatusOfExchange(RC_READ_NONE),
                                "Printer has no response."},
                      PlaneCase{"bad_start", Fault("0x8309", "bad_start"), StatusOfExchange(RC_BAD_HEADER),
                                "Read header error."},
                      PlaneCase{"header_cut", Fault("0x8309", "short", R"(, "send": 3)"),
                                StatusOfExchange(RC_READ_PARTIAL), "Printer has no response."},
                      PlaneCase{"bad_length", Fault("0x8309", "bad_length", R"(, "length": 1)"),
                                StatusOfExchange(RC_BAD_LENGTH), "Read length error."}),
    [](const ::testing::TestParamInfo<PlaneCase>& Info) { return std::string(Info.param.pszName); });

// Where the first 0x8309 frame starts in what the engine wrote.
size_t FindPrintData(const std::vector<unsigned char>& Written)
{
    for (size_t i = 0; i + 6 <= Written.size(); ++i)
        if (Written[i] == 0xA5 && Written[i + 3] == 0x50 && Written[i + 4] == 0x83 && Written[i + 5] == 0x09)
            return i;
    return Written.size();
}

// A printer that stops reading in the middle of a plane: one write
// time-out, then nothing more is sent and the sheet fails with it.
TEST(StalledPrinter, OneTimeOutAndNothingAfterIt)
{
    size_t nPlaneStart = 0;
    {
        CEngineRig Healthy;
        tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
        ASSERT_EQ(Healthy.SendPage(rec, 1844, 2434), kStatusOk);
        nPlaneStart = FindPrintData(Healthy.Transport.Written());
        ASSERT_LT(nPlaneStart, Healthy.Transport.Written().size());
    }
    CEngineRig Rig;
    const unsigned long dwRoom = static_cast<unsigned long>(nPlaneStart + 11 + 100000);
    Rig.Transport.LimitWrites(dwRoom);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), StatusOfExchange(RC_WRITE_TIMEOUT));
    EXPECT_EQ(Rig.Transport.Written().size(), dwRoom);
    // Time spent waiting, beyond the protocol's own pauses: one time-out.
    const auto Waited = Rig.Transport.Elapsed() - Rig.Transport.Paused();
    EXPECT_GE(Waited, 10s);
    EXPECT_LT(Waited, 11s);
}

TEST(CopyCeiling, MoreThan9999CopiesAreRefusedBeforeThePrinterIsAsked)
{
    for (int nCopies : {10000, 100000, 33554432}) {
        CEngineRig Rig;
        tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
        const EJobStatus dwStatus = Rig.SendPage(rec, 1844, 2434, nCopies);
        EXPECT_EQ(dwStatus, kStatusTooManyCopies) << nCopies;
        EXPECT_EQ(Rig.Printer().GetJobsStarted(), 0u);
        char szMessage[kStatusMessageSize];
        GetStatusMessage(dwStatus, szMessage);
        EXPECT_STREQ(szMessage, "Too many copies: at most 9999 a page.");
    }
}

// More than 255 copies go out as several printer jobs; a ribbon swapped
// between them is printed with its own colour table.
TEST(CopiesInSeveralJobs, ARibbonChangedBetweenJobsGetsItsOwnConversion)
{
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    const std::string strTables = Dir.File("tables");
    const std::string strRecord = Dir.File("record");
    ASSERT_EQ(0, mkdir(strTables.c_str(), 0755));
    // Table files of one device value each: plane bytes are 255 - value.
    WriteBytes(strTables + "/CCPP5ro.bin", std::vector<unsigned char>(107811, 0x00));
    WriteBytes(strTables + "/CCPP3ro.bin", std::vector<unsigned char>(107811, 0x80));
    ASSERT_EQ(0, setenv("V93M_TABLE_DIR", strTables.c_str(), 1));

    CEngineRig Rig;
    std::string strError;
    ASSERT_TRUE(Rig.Printer().SetRecordDir(strRecord, &strError)) << strError;
    // The second ribbon-code reply names a ribbon of version 3.
    int nCodeReplies = 0;
    Rig.FilterReplies([&](std::vector<unsigned char>& Reply) {
        if (Reply.size() == 8 && Reply[4] == 0x80 && Reply[5] == 0x0F && ++nCodeReplies == 2)
            Reply[7] = 0x03;
    });
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434, 256), kStatusOk);
    Rig.Printer().Finish(0);
    unsetenv("V93M_TABLE_DIR");

    EXPECT_EQ(nCodeReplies, 2);
    ASSERT_EQ(Rig.Printer().GetSheetsPrinted(), 2u);
    const std::vector<unsigned char> First = ReadBytes(strRecord + "/sheet-1-plane-1.bin");
    const std::vector<unsigned char> Second = ReadBytes(strRecord + "/sheet-2-plane-1.bin");
    ASSERT_EQ(First.size(), 1844u * 2434);
    ASSERT_EQ(Second.size(), 1844u * 2434);
    EXPECT_TRUE(std::all_of(First.begin(), First.end(), [](unsigned char b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(Second.begin(), Second.end(), [](unsigned char b) { return b == 0x7F; }));
}

}  // namespace
