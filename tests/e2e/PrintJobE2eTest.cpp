// Whole jobs through the real filter and the printer emulator: command
// order, print formats, checks and their errors, page composition, copies
// and cancel.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "E2eHarness.h"
#include "HeatFileWriter.h"

using nlohmann::json;

namespace {

const std::vector<std::string> kOneSheetWithHeatFile = {
    "0x8009", "0x040C",                                        // job start: identity, rewind
    "0x0400", "0x0400", "0x040C", "0x800F", "0x040B", "0x0401",  // checks
    "0x8000", "0x8001", "0x8100", "0x0500",                    // table bit, calibration, format, start
    "0x8000", "0x830B", "0x8200",                              // heating table, page begin
    "0x8202", "0x8309", "0x0400", "0x0400",                    // plane 1 and its status poll
    "0x8204", "0x8309", "0x0400", "0x0400",                    // plane 2
    "0x8206", "0x8309", "0x0400", "0x0400",                    // plane 3
    "0x8201", "0x0501"};                                       // page end, job end

// The smallest heat file the selection accepts, two words a plane; plane k
// holds bytes k + 1.
std::vector<unsigned char> SmallHeatFile()
{
    return BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, 2));
}

int CountOf(const std::vector<std::string>& Codes, const std::string& strCode)
{
    int n = 0;
    for (const std::string& s : Codes)
        n += s == strCode;
    return n;
}

TEST(PrintJob, OneSheetCommandOrder)
{
    CE2eJob Job;
    Job.AddTable("hea5tcro.bin", SmallHeatFile());
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_EQ(R.Codes(), kOneSheetWithHeatFile);
    EXPECT_EQ(R.Lines("PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
    EXPECT_TRUE(R.Lines("ERROR:").empty()) << R.strStderr;
    // Progress a person can follow, and the ribbon level.
    EXPECT_EQ(R.Lines("INFO: Sending plane 2 of 3").size(), 1u);
    EXPECT_FALSE(R.Lines("ATTR: marker-levels=").empty());
    json F = Job.Format(1);
    EXPECT_EQ(F["byCopies"], 1);
    EXPECT_EQ(F["heating_upload"], true);
    EXPECT_EQ(F["ended"], true);
}

struct FormatCase {
    const char* pszName;
    std::string strOptions;
    std::vector<std::string> Chart;
    int nRibbonClass;
    int nPaperClass;
    std::vector<int> Calibration;
    int nPrintSize;
    int nHeight;
    int nPlaneFlags;
    int nPrintMode;
    int nOffset1;
    int nOffset2;
};

void PrintTo(const FormatCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class PrintFormat : public ::testing::TestWithParam<FormatCase> {};

// Every paper code prints one full sheet with the print size and line count
// of its layout.
TEST_P(PrintFormat, FieldsOfTheSheet)
{
    const FormatCase& C = GetParam();
    CE2eJob Job;
    Job.Options = C.strOptions;
    Job.Chart = C.Chart;
    Job.Scenario["media"] = {{"ribbon_class", C.nRibbonClass}};
    Job.Scenario["paper_class"] = C.nPaperClass;
    Job.Scenario["calibration"] = C.Calibration;
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_EQ(CountOf(R.Codes(), "0x8100"), 1);
    json F = Job.Format(1);
    EXPECT_EQ(F["byPrintSize"], C.nPrintSize);
    EXPECT_EQ(F["wXResolution"], 300);
    EXPECT_EQ(F["wYResolution"], 300);
    EXPECT_EQ(F["wWidth"], 1844);
    EXPECT_EQ(F["wHeight"], C.nHeight);
    EXPECT_EQ(F["byPlaneFlags"], C.nPlaneFlags);
    EXPECT_EQ(F["byPrintMode"], C.nPrintMode);
    EXPECT_EQ(F["byCalibOffset1"], C.nOffset1);
    EXPECT_EQ(F["byCalibOffset2"], C.nOffset2);
    EXPECT_EQ(F["byCopies"], 1);
    EXPECT_EQ(F["heating_fallback"], true);  // the table directory is empty
    EXPECT_EQ(F["ended"], true);
    ASSERT_EQ(F["planes"].size(), 3u);
    for (const json& Plane : F["planes"])
        EXPECT_EQ(Plane["lines"], C.nHeight);
}

INSTANTIATE_TEST_SUITE_P(
    PaperCodes, PrintFormat,
    ::testing::Values(
        FormatCase{"P6x4MatteFine", "PageSize=P6x4 PrintQuality=1 EnableMatte=1", {"-p", "P6x4"}, 1, 1, {6, 5}, 0,
                   1240, 0xC7, 10, 0, 0},
        FormatCase{"P6x394Quality17", "PageSize=P6x3.94 PrintQuality=17", {"-p", "P6x3.94"}, 1, 1, {6, 5}, 0, 1216,
                   0x87, 8, 0, 0},
        FormatCase{"P5x7", "PageSize=P5x7", {"-p", "P5x7"}, 2, 2, {6, 5}, 2, 2140, 0x87, 8, 0, 0},
        FormatCase{"P6x8CalibrationHigh", "PageSize=P6x8", {"-p", "P6x8"}, 4, 1, {11, 1}, 3, 2434, 0x87, 8, 20, 16},
        FormatCase{"P6x8_6x4_2splitCalibrationLow", "PageSize=P6x8_6x4_2split", {"-p", "P6x8_6x4_2split"}, 4, 1,
                   {1, 8}, 17, 2492, 0x87, 8, -20, -12},
        FormatCase{"P6x8_6x4_3splitCalibrationOutOfRange", "PageSize=P6x8_6x4_3split", {"-p", "P6x8_6x4_3split"}, 3,
                   1, {12, 5}, 24, 2492, 0x87, 8, 0, 0},
        FormatCase{"P6x8_split", "PageSize=P6x8_split", {"-p", "P6x8_split"}, 4, 1, {6, 0}, 7, 2492, 0x87, 8, 0, 0},
        FormatCase{"P6x8_2upMatte", "PageSize=P6x8_2up EnableMatte=1", {"-p", "P6x8_2up"}, 4, 1, {7, 4}, 7, 2492,
                   0xC7, 8, 4, 4},
        FormatCase{"P6x4_2split", "PageSize=P6x4_2split", {"-p", "P6x4_2split"}, 1, 1, {6, 5}, 9, 1248, 0x87, 8, 0,
                   0},
        FormatCase{"P5x7_2up", "PageSize=P5x7_2up", {"-p", "P5x7_2up"}, 2, 2, {6, 5}, 11, 2152, 0x87, 8, 0, 0},
        FormatCase{"P6x4_3split", "PageSize=P6x4_3split", {"-p", "P6x4_3split"}, 1, 1, {6, 5}, 16, 1248, 0x87, 8, 0,
                   0},
        FormatCase{"P6x6Fine", "PageSize=P6x6 PrintQuality=1", {"-p", "P6x6"}, 4, 1, {6, 5}, 21, 1844, 0x87, 10, 0,
                   0}),
    [](const ::testing::TestParamInfo<FormatCase>& Info) { return std::string(Info.param.pszName); });

struct RefusalCase {
    const char* pszName;
    std::string strOptions;
    json Scenario;
    const char* pszError;
    const char* pszState;  // "" when no printer-state reason fits
    const char* pszDetail = nullptr;  // a second ERROR line that explains, or null
};

void PrintTo(const RefusalCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class CheckRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A failing pre-print check abandons the sheet before anything of it is
// sent, prints the message and tells the scheduler the printer's state.
TEST_P(CheckRefusal, StopsBeforeTheSheet)
{
    const RefusalCase& C = GetParam();
    CE2eJob Job;
    Job.Options = C.strOptions;
    Job.Scenario = C.Scenario;
    E2eResult R = Job.Run();
    EXPECT_EQ(R.nExit, 1);
    std::vector<std::string> Errors{C.pszError};
    if (C.pszDetail != nullptr)
        Errors.push_back(C.pszDetail);
    EXPECT_EQ(R.Lines("ERROR:"), Errors) << R.strStderr;
    EXPECT_FALSE(R.Sent("0x8100"));
    EXPECT_FALSE(R.Sent("0x0500"));
    if (*C.pszState != '\0') {
        EXPECT_EQ(R.Lines(std::string("STATE: +") + C.pszState).size(), 1u) << R.strStderr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, CheckRefusal,
    ::testing::Values(
        RefusalCase{"RibbonMissing", "PageSize=P6x8", {{"media", {{"ribbon_class", 0}}}}, "ERROR: Ribbon missing!",
                    "marker-supply-missing-error"},
        // A ribbon of the wrong kind: the ribbon loaded and what it prints
        // follow the written text.
        RefusalCase{"RibbonMismatch", "PageSize=P6x8", {{"media", {{"ribbon_class", 2}}}},
                    "ERROR: Ribbon type mismatch!", "media-needed-error",
                    "ERROR: The 5 x 7 in ribbon loaded cannot print 6 x 8 in. It prints 5 x 7 in."},
        RefusalCase{"RibbonMismatchBeatsEmpty",
                    "PageSize=P6x8",
                    {{"media", {{"ribbon_class", 1}}}, {"ribbon_counters", json::array({{{"type", 3}, {"count", 0}}})}},
                    "ERROR: Ribbon type mismatch!", "media-needed-error",
                    "ERROR: The 6 x 4 in ribbon loaded cannot print 6 x 8 in. It prints 6 x 4 in and 6 x 3.94 in "
                    "(15 x 10 cm)."},
        RefusalCase{"RibbonOut",
                    "PageSize=P6x8",
                    {{"ribbon_counters", json::array({{{"type", 3}, {"count", 5}}, {{"type", 3}, {"count", 0}}})}},
                    "ERROR: Out of ribbon!", "marker-supply-empty-error"},
        RefusalCase{"P6x9MeetsNoRibbon", "PageSize=P6x9", {{"media", {{"ribbon_class", 4}}}},
                    "ERROR: Ribbon type mismatch!", "media-needed-error",
                    "ERROR: The 6 x 8 in ribbon loaded cannot print 6 x 9 in. It prints 6 x 8 in and 6 x 6 in."},
        // A class no layout takes is named as such.
        RefusalCase{"UnknownRibbonClass", "PageSize=P6x8", {{"media", {{"ribbon_class", 7}}}},
                    "ERROR: Ribbon type mismatch!", "media-needed-error",
                    "ERROR: The unknown ribbon (class 7) loaded cannot print 6 x 8 in. It prints none of the sizes "
                    "offered."},
        RefusalCase{"PaperMissing", "PageSize=P6x8", {{"paper_class", 0}}, "ERROR: Paper box missing!",
                    "media-empty-error"},
        RefusalCase{"PaperMismatch", "PageSize=P6x8", {{"paper_class", 2}}, "ERROR: Paper roll mismatch!",
                    "media-needed-error"},
        RefusalCase{"AlertWith24BitState",
                    "PageSize=P6x8",
                    {{"status", "00 00 02"}, {"alerts", {{"0x0407", {{"count", 1}, {"state", "0x030000"}}}}}},
                    "ERROR: Paper Jam!", "media-jam-error"},
        RefusalCase{"AlertWithFourHexDigits",
                    "PageSize=P6x8",
                    {{"status", "00 02 00"},
                     {"alerts", {{"0x0405", {{"count", 1}, {"state", "0x050001"}, {"code", "0201"}}}}}},
                    "ERROR: 0201 Ribbon missing.", "marker-supply-missing-error"},
        // Replies too short for what is read from them.
        RefusalCase{"MediaReplyWithoutClassByte", "PageSize=P6x8", {{"payloads", {{"0x040C", "00 00"}}}},
                    "ERROR: Ribbon missing!", "marker-supply-missing-error"},
        RefusalCase{"PaperReplyWithoutClassByte", "PageSize=P6x8", {{"payloads", {{"0x0401", "00"}}}},
                    "ERROR: Paper box missing!", "media-empty-error"},
        // Two entries announced, one and a half present: the cut entry is
        // not read beyond the reply.
        RefusalCase{"CounterEntryCutShort", "PageSize=P6x8", {{"payloads", {{"0x040B", "02 03 00 00 00 00 03 00 00 07"}}}},
                    "ERROR: Out of ribbon!", "marker-supply-empty-error"}),
    [](const ::testing::TestParamInfo<RefusalCase>& Info) { return std::string(Info.param.pszName); });

TEST(PrintJob, BusyPrinterIsWaitedForThenPrints)
{
    CE2eJob Job;
    // Each poll asks twice (status, then busy): three busy polls.
    Job.Scenario["status"] = {{"sequence", json::array({{{"bytes", "81 00 00"}, {"polls", 6}}})}};
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    std::vector<std::string> Codes = R.Codes();
    // Eight status queries before the ribbon check: three busy polls and the idle one.
    int nPolls = 0;
    size_t k = 2;
    for (; k < Codes.size() && Codes[k] == "0x0400"; ++k)
        ++nPolls;
    EXPECT_EQ(nPolls, 8);
    ASSERT_LT(k, R.Transcript.size());
    const double dWaited = R.Transcript[k]["t"].get<double>() - R.Transcript[2]["t"].get<double>();
    EXPECT_GE(dWaited, 2.8);
    EXPECT_LT(dWaited, 6.0);
    EXPECT_EQ(R.Lines("INFO: Waiting for the printer (busy)").size(), 1u);
    EXPECT_EQ(Job.Format(1)["ended"], true);
}

TEST(PrintJob, ErrorAfterTheSecondPlaneLeavesTheJobOpen)
{
    CE2eJob Job;
    Job.Scenario["status"] = {{"after_plane", json::array({{{"plane", 2}, {"bytes", "00 00 02"}}})}};
    Job.Scenario["alerts"] = {{"0x0407", {{"count", 1}, {"state", "0x030000"}}}};
    E2eResult R = Job.Run();
    EXPECT_EQ(R.nExit, 1);
    EXPECT_EQ(R.Lines("ERROR:"), std::vector<std::string>{"ERROR: Paper Jam!"});
    std::vector<std::string> Codes = R.Codes();
    // The poll after plane 2: status (error bit), its alert query, busy query.
    ASSERT_GE(Codes.size(), 5u);
    const std::vector<std::string> Tail(Codes.end() - 5, Codes.end());
    EXPECT_EQ(Tail, (std::vector<std::string>{"0x8204", "0x8309", "0x0400", "0x0407", "0x0400"}));
    EXPECT_FALSE(R.Sent("0x8206"));
    EXPECT_FALSE(R.Sent("0x8201"));
    EXPECT_FALSE(R.Sent("0x0501"));
    EXPECT_EQ(Job.Format(1)["ended"], false);
}

TEST(PrintJob, SixteenBitPageIsRefusedBeforeAnythingPrints)
{
    CE2eJob Job;
    Job.Chart = {"-s", "1844x1240", "--bits", "16"};
    E2eResult R = Job.Run();
    EXPECT_EQ(R.nExit, 1);
    EXPECT_EQ(R.Lines("PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
    // The refusal names its cause (the message table has no row for it).
    EXPECT_EQ(R.Lines("ERROR:"),
              std::vector<std::string>{"ERROR: Page format not supported (24-bit RGB needed)."});
    EXPECT_EQ(R.Codes(), (std::vector<std::string>{"0x8009", "0x040C"}));
}

TEST(PrintJob, ThreeHundredCopiesGoOutAsTwoPrinterJobs)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4";
    Job.Chart = {"-p", "P6x4", "-c", "300"};
    Job.Scenario["media"] = {{"ribbon_class", 1}};
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_EQ(R.Lines("PAGE:"), std::vector<std::string>{"PAGE: 1 300"});
    EXPECT_EQ(CountOf(R.Codes(), "0x0500"), 2);
    EXPECT_EQ(CountOf(R.Codes(), "0x0501"), 2);
    EXPECT_EQ(Job.Format(1)["byCopies"], 255);
    EXPECT_EQ(Job.Format(2)["byCopies"], 45);
    for (int nSheet : {1, 2}) {
        EXPECT_EQ(Job.Format(nSheet)["ended"], true);
        EXPECT_EQ(Job.Format(nSheet)["planes"].size(), 3u);
    }
    // Both jobs carry the same sheet.
    EXPECT_EQ(Job.Plane(1, 2), Job.Plane(2, 2));
}

// The queue's ribbon level after a job is what its prints left: the last
// counters read less the copies printed since, said after the last sheet
// (the check before each sheet reads the counters the printer keeps).
struct LevelAfterJobCase {
    const char* pszName;
    std::vector<std::string> Chart;
    const char* pszLastLevel;
};

void PrintTo(const LevelAfterJobCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class RibbonLevelAfterJob : public ::testing::TestWithParam<LevelAfterJobCase> {};

TEST_P(RibbonLevelAfterJob, LastLevelIsWhatThePrintsLeft)
{
    const LevelAfterJobCase& Case = GetParam();
    CE2eJob Job;
    Job.Chart = Case.Chart;
    Job.Scenario["ribbon_counters"] = json::array({{{"type", 3}, {"count", 2}}});
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    const std::vector<std::string> Levels = R.Lines("ATTR: marker-levels=");
    ASSERT_FALSE(Levels.empty()) << R.strStderr;
    EXPECT_EQ(Levels.front(), "ATTR: marker-levels=1 marker-message=\"2 prints left on the ribbon\"");
    EXPECT_EQ(Levels.back(), Case.pszLastLevel) << R.strStderr;
}

INSTANTIATE_TEST_SUITE_P(
    PrintJob, RibbonLevelAfterJob,
    ::testing::Values(
        LevelAfterJobCase{"OnePrint", {"-p", "P6x8"}, "ATTR: marker-levels=1 marker-message=\"1 print left on the ribbon\""},
        LevelAfterJobCase{"TwoSheets", {"-p", "P6x8", "-n", "2"},
                          "ATTR: marker-levels=0 marker-message=\"0 prints left on the ribbon\""},
        LevelAfterJobCase{"TwoCopiesOfOneSheet", {"-p", "P6x8", "-c", "2"},
                          "ATTR: marker-levels=0 marker-message=\"0 prints left on the ribbon\""}),
    [](const ::testing::TestParamInfo<LevelAfterJobCase>& Info) { return std::string(Info.param.pszName); });

// CUPS's cancel: SIGTERM to the filter the emulator started.
struct tagCANCEL {
    bool bSent = false;
    std::chrono::steady_clock::time_point At;

    void Send(pid_t Emulator)
    {
        if (SignalFilter(Emulator, SIGTERM)) {
            At = std::chrono::steady_clock::now();
            bSent = true;
        }
    }
};

// A cancelled job ends promptly and quietly: an INFO line, no ERROR line,
// status 0.
void ExpectQuietCancel(const tagCANCEL& Cancel, const E2eResult& R)
{
    // The run's end also waits for the emulator to write its records (the
    // PNG preview of a part-sent sheet), which a loaded machine stretches;
    // the bound stays well below one of the protocol's 10 s waits, which is
    // what a cancel that was not honoured would cost. The engine's own
    // promptness is checked on virtual time in tests/job/EngineTest.cpp.
    const double dAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - Cancel.At).count();
    EXPECT_LT(dAfter, 5.0);
    EXPECT_EQ(R.nExit, 0);
    EXPECT_EQ(R.Lines("INFO: Job canceled.").size(), 1u) << R.strStderr;
    EXPECT_TRUE(R.Lines("ERROR:").empty()) << R.strStderr;
}

TEST(PrintJob, CancelWhileThePrinterIsBusyEndsPromptly)
{
    CE2eJob Job;
    Job.Scenario["status"] = "81 00 00";  // busy for ever
    tagCANCEL Cancel;
    E2eResult R = Job.Run([&](pid_t Emulator) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Cancel.Send(Emulator);
    });
    ASSERT_TRUE(Cancel.bSent);
    ExpectQuietCancel(Cancel, R);
    EXPECT_FALSE(R.Sent("0x8100"));
    EXPECT_FALSE(R.Sent("0x0500"));
}

TEST(PrintJob, CancelWhileBusyAfterAPlaneClosesThePrinterJob)
{
    CE2eJob Job;
    // After plane 1 the printer stays busy; the job is cancelled meanwhile.
    Job.Scenario["status"] = {{"after_plane", json::array({{{"plane", 1}, {"bytes", "81 00 00"}}})}};
    tagCANCEL Cancel;
    E2eResult R = Job.Run([&](pid_t Emulator) {
        const std::string strTranscript = Job.RecordDir() + "/transcript.jsonl";
        for (int i = 0; i < 1000 && !Cancel.bSent; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string strText = ReadText(strTranscript);
            // Plane 1 sent and a few busy polls after it.
            size_t nPlane = strText.find("\"0x8309\"");
            if (nPlane == std::string::npos)
                continue;
            int nPolls = 0;
            for (size_t at = strText.find("\"0x0400\"", nPlane); at != std::string::npos;
                 at = strText.find("\"0x0400\"", at + 1))
                ++nPolls;
            if (nPolls >= 4)
                Cancel.Send(Emulator);
        }
    });
    ASSERT_TRUE(Cancel.bSent);
    ExpectQuietCancel(Cancel, R);
    std::vector<std::string> Codes = R.Codes();
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.back(), "0x0501");
    EXPECT_FALSE(R.Sent("0x8204"));
    EXPECT_FALSE(R.Sent("0x8201"));
}

// ---------------------------------------------------------------------------
// Composition, seen in the planes the printer received. The built-in colour
// table (the table directory is empty) turns white into 0 in every plane and
// black or strong colours into clearly non-zero values.

class CSheetPlanes {
public:
    CSheetPlanes(const CE2eJob& Job, int nSheet)
    {
        for (int k = 1; k <= 3; ++k)
            m_Planes[k - 1] = Job.Plane(nSheet, k);
    }
    long Lines() const { return static_cast<long>(m_Planes[0].size() / kPlaneWidth); }
    // The three plane values of pixel (x, y).
    std::vector<int> At(long x, long y) const
    {
        std::vector<int> v;
        for (const auto& P : m_Planes)
            v.push_back(P.at(static_cast<size_t>(y * kPlaneWidth + x)));
        return v;
    }
    bool IsWhite(long x, long y) const { return At(x, y) == std::vector<int>{0, 0, 0}; }
    // True when every pixel of the columns [x0, x1) of line y is white (or
    // none is).
    bool RunIsWhite(long x0, long x1, long y, bool bWhite) const
    {
        for (long x = x0; x < x1; ++x)
            if (IsWhite(x, y) != bWhite)
                return false;
        return true;
    }

private:
    std::vector<unsigned char> m_Planes[3];
};

TEST(Composition, SplitThreePagesWithoutRewind)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x8_6x4_2split";
    Job.Chart = {"-s", "1844x1240", "-n", "3", "--fill", "ff0000,0000ff,ff0000"};
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    ASSERT_EQ(CountOf(R.Codes(), "0x8100"), 2);
    EXPECT_EQ(Job.Format(1)["byPrintSize"], 17);
    EXPECT_EQ(Job.Format(1)["wHeight"], 2492);
    EXPECT_EQ(Job.Format(2)["byPrintSize"], 9);
    EXPECT_EQ(Job.Format(2)["wHeight"], 1240);

    CSheetPlanes Full(Job, 1), Lower(Job, 2);
    ASSERT_EQ(Full.Lines(), 2492);
    ASSERT_EQ(Lower.Lines(), 1240);
    const std::vector<int> Red = Full.At(900, 1800);   // page 1, lower half
    const std::vector<int> Blue = Full.At(900, 600);   // page 2, top half
    // Planes are yellow, magenta, cyan: red takes no cyan, blue no yellow
    // (so the raster's red, green, blue order reached the conversion right).
    EXPECT_GT(Red[0], 150);
    EXPECT_LT(Red[2], 40);
    EXPECT_LT(Blue[0], 40);
    EXPECT_GT(Blue[2], 150);
    // Lines between the halves are never written: white.
    for (long y = 1240; y < 1252; ++y)
        EXPECT_TRUE(Full.RunIsWhite(0, 1844, y, true)) << y;
    // The last sheet is page 3 (red again) alone, from the lower half.
    EXPECT_EQ(Lower.At(900, 600), Red);
    EXPECT_EQ(Lower.At(10, 5), Red);
}

TEST(Composition, SplitWithRewindPrintsTheFirstPageAlone)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x8_6x4_2split";
    Job.Chart = {"-s", "1844x1240", "-n", "4", "--fill", "ff0000,0000ff,00ff00,000000"};
    Job.Scenario["media"] = {{"ribbon_class", 4}, {"rewind", true}};
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    // Page 1 alone, pages 2 and 3 together, page 4 alone at the end.
    ASSERT_EQ(CountOf(R.Codes(), "0x8100"), 3);
    EXPECT_EQ(Job.Format(1)["wHeight"], 1240);
    EXPECT_EQ(Job.Format(2)["wHeight"], 2492);
    EXPECT_EQ(Job.Format(3)["wHeight"], 1240);
    CSheetPlanes First(Job, 1), Pair(Job, 2), Last(Job, 3);
    EXPECT_NE(First.At(900, 600), Pair.At(900, 1800));
    EXPECT_NE(Pair.At(900, 1800), Pair.At(900, 600));
    EXPECT_NE(Last.At(900, 600), Pair.At(900, 600));
}

TEST(Composition, SplitWithRewindAndOnePage)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x8_2up";
    Job.Chart = {"-s", "1844x1240", "-n", "1", "--fill", "000000"};
    Job.Scenario["media"] = {{"ribbon_class", 4}, {"rewind", true}};
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    ASSERT_EQ(CountOf(R.Codes(), "0x8100"), 1);
    EXPECT_EQ(Job.Format(1)["byPrintSize"], 0);
    EXPECT_EQ(Job.Format(1)["wHeight"], 1240);
}

TEST(Composition, TwoUpWithOnePage)
{
    CE2eJob Job;
    Job.Options = "PageSize=P5x7_2up";
    Job.Chart = {"-s", "1548x1072", "-n", "1", "--fill", "000000"};
    Job.Scenario["media"] = {{"ribbon_class", 2}};
    Job.Scenario["paper_class"] = 2;
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    ASSERT_EQ(CountOf(R.Codes(), "0x8100"), 1);
    EXPECT_EQ(Job.Format(1)["byPrintSize"], 11);
    CSheetPlanes Sheet(Job, 1);
    ASSERT_EQ(Sheet.Lines(), 2152);
    for (long y : {0L, 500L, 1075L})
        EXPECT_TRUE(Sheet.RunIsWhite(0, 1844, y, true)) << y;
    for (long y : {1082L, 1600L, 2149L}) {
        EXPECT_TRUE(Sheet.RunIsWhite(0, 146, y, true)) << y;
        EXPECT_TRUE(Sheet.RunIsWhite(150, 1694, y, false)) << y;
        EXPECT_TRUE(Sheet.RunIsWhite(1698, 1844, y, true)) << y;
    }
}

struct PageFitCase {
    const char* pszName;
    std::string strPageSize;
    std::string strPage;  // WIDTHxHEIGHT
    int nRibbonClass;
    int nPaperClass;
    int nLines;                   // lines of the sheet
    long lLeft, lRight;           // black columns [lLeft, lRight) on the sample lines
    std::vector<long> BlackLines;
    std::vector<long> WhiteLines;
};

void PrintTo(const PageFitCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class PageFit : public ::testing::TestWithParam<PageFitCase> {};

// Pages of another size than the layout are centred, cropped or padded
// with white.
TEST_P(PageFit, PageLandsCentredOnWhite)
{
    const PageFitCase& C = GetParam();
    CE2eJob Job;
    Job.Options = "PageSize=" + C.strPageSize;
    Job.Chart = {"-s", C.strPage, "--fill", "000000"};
    Job.Scenario["media"] = {{"ribbon_class", C.nRibbonClass}};
    Job.Scenario["paper_class"] = C.nPaperClass;
    E2eResult R = Job.Run();
    ASSERT_EQ(R.nExit, 0) << R.strStderr;
    CSheetPlanes Sheet(Job, 1);
    ASSERT_EQ(Sheet.Lines(), C.nLines);
    for (long y : C.BlackLines) {
        if (C.lLeft > 2) {
            EXPECT_TRUE(Sheet.RunIsWhite(0, C.lLeft - 2, y, true)) << y;
        }
        EXPECT_TRUE(Sheet.RunIsWhite(C.lLeft + 2, C.lRight - 2, y, false)) << y;
        if (C.lRight < 1842) {
            EXPECT_TRUE(Sheet.RunIsWhite(C.lRight + 2, 1844, y, true)) << y;
        }
    }
    for (long y : C.WhiteLines)
        EXPECT_TRUE(Sheet.RunIsWhite(0, 1844, y, true)) << y;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageFit,
    ::testing::Values(PageFitCase{"NarrowP5x7", "P5x7", "1548x2140", 2, 2, 2140, 148, 1696, {5, 1000, 2135}, {}},
                      PageFitCase{"TallP6x8", "P6x8", "1844x2500", 4, 1, 2434, 0, 1844, {5, 2430}, {}},
                      PageFitCase{"ShortP6x6", "P6x6", "1844x1800", 4, 1, 1844, 0, 1844, {1795}, {1802, 1843}},
                      PageFitCase{"WideP6x8", "P6x8", "2000x2434", 4, 1, 2434, 0, 1844, {100, 2000}, {}},
                      PageFitCase{"ShortNarrowP6x4", "P6x4", "1000x600", 1, 1, 1240, 422, 1422, {10, 595}, {602, 1239}},
                      PageFitCase{"NarrowSplitHalfAlone", "P6x8_6x4_2split", "1000x1240", 4, 1, 1240, 422,
                                  1422, {10, 600, 1235}, {}}),
    [](const ::testing::TestParamInfo<PageFitCase>& Info) { return std::string(Info.param.pszName); });

} // namespace
