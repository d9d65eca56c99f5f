// Golden transcripts: whole jobs through the real filter and the printer
// emulator, compared with transcripts recorded from the code as it was when
// the files were made (tests/golden/data/<job>.txt). A transcript holds the
// job's inputs, every exchange with the printer, the length and hash of every
// plane, heating image and of the whole byte stream the filter wrote, the
// emulator's summary, the exit status and every line of standard error.
//
// With V93M_GOLDEN_UPDATE=1 in the environment the files are written instead
// of compared. Re-record only when a change in what the printer receives, or
// in what the filter reports, is wanted.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "E2eHarness.h"
#include "HeatFileWriter.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// The jobs.

// A signal for the filter while the job runs: sent once nCount exchanges
// with command pszCode have been recorded after the first exchange with
// command pszAfter (from the start when empty). The filter pauses a second
// between two busy polls, so a count that ends a poll lands the signal in
// that pause.
struct tagSIGNAL {
    int nSignal = 0;  // 0: none
    const char* pszAfter = "";
    const char* pszCode = "";
    int nCount = 0;
};

struct tagGOLDEN_JOB {
    const char* pszName;  // also the file name: data/<name>.txt
    std::string strOptions;
    std::vector<std::string> Chart;  // arguments of v93m-testchart
    json Scenario = json::object();
    std::vector<std::pair<std::string, Bytes>> Tables = {};  // files of the table directory
    tagSIGNAL Signal = {};
};

// The ribbon and paper the emulated printer has loaded.
json Loaded(int nRibbonClass, int nPaperClass = 1)
{
    return json{{"media", {{"ribbon_class", nRibbonClass}}}, {"paper_class", nPaperClass}};
}

json With(json Scenario, const json& More)
{
    Scenario.update(More);
    return Scenario;
}

// One sheet of a paper code; the chart maker gives split and two-up layouts
// the two pages of a full sheet.
tagGOLDEN_JOB Paper(const char* pszName, const std::string& strPageSize, int nRibbonClass, int nPaperClass = 1)
{
    return {pszName, "PageSize=" + strPageSize, {"-p", strPageSize}, Loaded(nRibbonClass, nPaperClass)};
}

// A 6 x 4 sheet with picture options.
tagGOLDEN_JOB Adjusted(const char* pszName, const std::string& strOptions)
{
    return {pszName, "PageSize=P6x4 " + strOptions, {"-p", "P6x4"}, Loaded(1)};
}

// A 6 x 8 sheet on a printer set up by the scenario.
tagGOLDEN_JOB Printer(const char* pszName, const json& Scenario)
{
    return {pszName, "PageSize=P6x8", {"-p", "P6x8"}, With(Loaded(4), Scenario)};
}

std::vector<tagGOLDEN_JOB> Jobs()
{
    std::vector<tagGOLDEN_JOB> Jobs = {
        // Every page size the filter knows, and none at all (the default
        // 6 x 4 code). P6x9 has no ribbon the checks accept.
        {"default_6x4", "Resolution=300dpi", {"-p", "P6x4"}, Loaded(1)},
        Paper("P5x7", "P5x7", 2, 2),
        Paper("P6x8", "P6x8", 4),
        Paper("P6x9", "P6x9", 4),
        Paper("P6x8_split", "P6x8_split", 4),
        Paper("P6x9_split", "P6x9_split", 4),
        Paper("P6x4_2split", "P6x4_2split", 1),
        Paper("P6x4_3split", "P6x4_3split", 1),
        Paper("P5x7_2up", "P5x7_2up", 2, 2),
        Paper("P6x8_2up", "P6x8_2up", 4),
        Paper("P6x8_6x4_2split", "P6x8_6x4_2split", 4),
        Paper("P6x8_6x4_3split", "P6x8_6x4_3split", 4),
        Paper("P6x3_94", "P6x3.94", 1),
        Paper("P6x6", "P6x6", 4),

        // Composition: a half sheet at the end, the rewind, two-up.
        {"split_odd_page_count", "PageSize=P6x8_6x4_2split", {"-p", "P6x8_6x4_2split", "-n", "3"}, Loaded(4)},
        {"split_rewind",
         "PageSize=P6x8_6x4_2split",
         {"-p", "P6x8_6x4_2split", "-n", "3"},
         {{"media", {{"ribbon_class", 4}, {"rewind", true}}}, {"paper_class", 1}}},
        {"two_up_odd_page_count", "PageSize=P5x7_2up", {"-p", "P5x7_2up", "-n", "3"}, Loaded(2, 2)},

        // More copies than one printer job carries: 255 + 45.
        {"copies_300", "PageSize=P6x4", {"-p", "P6x4", "-c", "300"}, Loaded(1)},

        // Picture adjustments.
        Adjusted("brightness_contrast_gamma", "U_Brightness=20 U_Contrast=-30 U_Gamma=150"),
        Adjusted("colour_balance_saturation", "U_Red=30 U_Green=-20 U_Blue=10 U_Saturation=40"),
        Adjusted("sharpness_100_mode_0", "U_Sharpness=100 SharpenMode=0"),
        Adjusted("matte_fine", "EnableMatte=1 PrintQuality=1"),
        Adjusted("paper_style_metallic", "PaperStyle=2"),

        // The checks refuse the sheet.
        Printer("ribbon_missing", {{"media", {{"ribbon_class", 0}}}}),
        Printer("ribbon_mismatch", {{"media", {{"ribbon_class", 2}}}}),
        Printer("ribbon_empty", {{"ribbon_counters", json::array({{{"type", 1}, {"count", 400}},
                                                                  {{"type", 3}, {"count", 0}}})}}),
        Printer("paper_missing", {{"paper_class", 0}}),
        Printer("paper_mismatch", {{"paper_class", 2}}),

        // A jam found in the poll after plane 2.
        Printer("jam_after_plane_2",
                {{"status", {{"after_plane", json::array({{{"plane", 2}, {"bytes", "00 00 02"}}})}}},
                 {"alerts", {{"0x0407", {{"count", 1}, {"state", "0x030000"}}}}}}),

        // Busy for three polls, then prints.
        Printer("busy_then_prints", {{"status", {{"sequence", json::array({{{"bytes", "81 00 00"}, {"polls", 6}}})}}}}),
    };

    // Cancelled (SIGTERM) while the printer is busy for ever: before the
    // sheet, and after its first plane.
    tagGOLDEN_JOB Cancel = Printer("cancel_while_busy", {{"status", "81 00 00"}});
    Cancel.Signal = {SIGTERM, "", "0x0400", 6};
    Jobs.push_back(Cancel);
    tagGOLDEN_JOB CancelAfterPlane =
        Printer("cancel_busy_after_plane_1",
                {{"status", {{"after_plane", json::array({{{"plane", 1}, {"bytes", "81 00 00"}}})}}}});
    CancelAfterPlane.Signal = {SIGTERM, "0x8309", "0x0400", 4};
    Jobs.push_back(CancelAfterPlane);

    // A heating table from the table directory: a complete heat file.
    Jobs.push_back({"heat_table_upload", "PageSize=P6x4", {"-p", "P6x4"}, Loaded(1),
                    {{"hea5tcro.bin", BuildHeatFile(PlanesOf(AllPlaneIds(), 64))}}});

    // Refused before anything prints, and a job without any option.
    Jobs.push_back({"sixteen_bit_page", "PageSize=P6x4", {"-s", "1844x1240", "--bits", "16"}, Loaded(1)});
    Jobs.push_back({"no_options", "", {"-p", "P6x4"}, Loaded(1)});
    return Jobs;
}

// ---------------------------------------------------------------------------
// The transcript text.

uint64_t Fnv1a64(const Bytes& Data)
{
    uint64_t qwHash = 0xcbf29ce484222325ull;
    for (unsigned char by : Data) {
        qwHash ^= by;
        qwHash *= 0x100000001b3ull;
    }
    return qwHash;
}

std::string Measure(const Bytes& Data)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "%zu bytes, fnv1a64 %016llx", Data.size(),
                  static_cast<unsigned long long>(Fnv1a64(Data)));
    return sz;
}

std::string SignalName(int nSignal)
{
    switch (nSignal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(nSignal);
    }
}

std::string Text(const json& J, const char* pszKey)
{
    if (!J.contains(pszKey))
        return "?";
    const json& V = J[pszKey];
    return V.is_string() ? V.get<std::string>() : V.dump();
}

// One exchange as one line; the time and sequence number are left out.
std::string RenderExchange(const json& J)
{
    if (J.contains("error"))
        return "protocol error: " + Text(J, "error");
    std::string s = Text(J, "code") + " " + Text(J, "name");
    s += " params=[" + Text(J, "params") + (J.value("params_truncated", false) ? " ...]" : "]");
    s += " data_len=" + Text(J, "data_len");
    s += !J.contains("reply") || J["reply"].is_null() ? " reply=none" : " reply=[" + Text(J, "reply") + "]";
    if (J.contains("fault"))
        s += " fault=" + Text(J, "fault");
    if (J.contains("sheet"))
        s += " sheet=" + Text(J, "sheet");
    return s;
}

// Runs of identical consecutive lines become one line; with bCount it says
// how many there were ("  (x6)"), without it the run's length is left out
// because it depends on timing.
std::vector<std::string> Collapse(const std::vector<std::string>& Lines, bool bCount)
{
    std::vector<std::string> Out;
    for (size_t i = 0; i < Lines.size();) {
        size_t j = i + 1;
        while (j < Lines.size() && Lines[j] == Lines[i])
            ++j;
        Out.push_back(bCount && j - i > 1 ? Lines[i] + "  (x" + std::to_string(j - i) + ")" : Lines[i]);
        i = j;
    }
    return Out;
}

// The byte stream cut into frames: every frame is 3 bytes plus its length
// field (24 bits for 0x8309 print data and 0x8304 heating tables, 16 bits
// otherwise), then identical consecutive frames kept once. Bytes that do
// not form a frame stay as they are.
Bytes CollapseFrames(const Bytes& Wire)
{
    Bytes Out;
    size_t nAt = 0;
    size_t nLastAt = 0, nLastLen = 0;
    while (nAt < Wire.size()) {
        size_t nLen = Wire.size() - nAt;
        if (Wire[nAt] == 0xA5 && nLen >= 7) {
            const unsigned wCode = Wire[nAt + 4] << 8 | Wire[nAt + 5];
            const size_t nField = wCode == 0x8309 || wCode == 0x8304
                                      ? (size_t{Wire[nAt + 1]} << 16 | size_t{Wire[nAt + 2]} << 8 | Wire[nAt + 6])
                                      : (size_t{Wire[nAt + 1]} << 8 | Wire[nAt + 2]);
            nLen = std::min(nLen, 3 + nField);
        }
        const bool bRepeat = nLastLen == nLen && nLen > 0 &&
                             std::memcmp(Wire.data() + nLastAt, Wire.data() + nAt, nLen) == 0;
        if (!bRepeat)
            Out.insert(Out.end(), Wire.begin() + static_cast<long>(nAt), Wire.begin() + static_cast<long>(nAt + nLen));
        nLastAt = nAt;
        nLastLen = nLen;
        nAt += nLen;
    }
    return Out;
}

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> Lines;
    std::istringstream In(strText);
    for (std::string s; std::getline(In, s);)
        Lines.push_back(s);
    return Lines;
}

std::string Transcript(const tagGOLDEN_JOB& C, const CE2eJob& Job, const E2eResult& R)
{
    // A signal lands at a moment that depends on timing: how often a poll
    // repeated, and so the stream's length, may vary.
    const bool bTimed = C.Signal.nSignal != 0;
    std::ostringstream Out;
    Out << "# Golden transcript of one job (tests/golden/GoldenTest.cpp).\n";
    Out << "# Re-record only when what the printer receives is meant to change: V93M_GOLDEN_UPDATE=1.\n";
    Out << "job: " << C.pszName << "\n";
    Out << "filter arguments: 42 user title 1 \"" << C.strOptions << "\" job.ras\n";
    std::string strChart;
    for (const std::string& s : C.Chart)
        strChart += (strChart.empty() ? "" : " ") + s;
    Out << "chart: " << strChart << "\n";
    Out << "raster: " << Measure(ReadBytes(Job.RasterPath())) << "\n";
    Out << "scenario: " << C.Scenario.dump() << "\n";
    for (const auto& [strName, Data] : C.Tables)
        Out << "table file: " << strName << ", " << Measure(Data) << "\n";
    if (bTimed) {
        Out << "signal: " << SignalName(C.Signal.nSignal) << " to the filter after " << C.Signal.nCount << " x "
            << C.Signal.pszCode << (*C.Signal.pszAfter ? std::string(" after the first ") + C.Signal.pszAfter : "")
            << "\n";
        Out << "normalised: identical consecutive exchanges, frames and stderr lines are kept once, without a count;"
               " the summary's frame count is left out\n";
    }

    Out << "\n== exchanges (identical consecutive ones collapsed)\n";
    std::vector<std::string> Exchanges;
    for (const json& J : R.Transcript)
        Exchanges.push_back(RenderExchange(J));
    for (const std::string& s : Collapse(Exchanges, !bTimed))
        Out << s << "\n";

    Out << "\n== sheets\n";
    for (int nSheet = 1;; ++nSheet) {
        const std::string strBase = "sheet-" + std::to_string(nSheet);
        if (!Job.HasRecord(strBase + "-format.json"))
            break;
        const ordered_json Format =
            ordered_json::parse(ReadText(Job.RecordDir() + "/" + strBase + "-format.json"), nullptr, false);
        for (const auto& [strKey, Value] : Format.items())
            Out << "sheet " << nSheet << " " << strKey << ": " << Value.dump() << "\n";
        if (Job.HasRecord(strBase + "-heating.bin"))
            Out << "sheet " << nSheet << " heating image: " << Measure(Job.Heating(nSheet)) << "\n";
        for (int nPlane = 1; nPlane <= 3; ++nPlane)
            if (Job.HasRecord(strBase + "-plane-" + std::to_string(nPlane) + ".bin"))
                Out << "sheet " << nSheet << " plane " << nPlane << ": " << Measure(Job.Plane(nSheet, nPlane))
                    << "\n";
    }

    Out << "\n== byte stream the filter wrote\n";
    if (bTimed)
        Out << "wire, identical consecutive frames kept once: " << Measure(CollapseFrames(Job.Wire())) << "\n";
    else
        Out << "wire: " << Measure(Job.Wire()) << "\n";

    Out << "\n== emulator summary\n";
    for (const auto& [strKey, Value] : R.Summary.items()) {
        if (strKey == "sheets" || (bTimed && strKey == "frames"))
            continue;
        Out << strKey << ": " << Value.dump() << "\n";
    }

    Out << "\n== exit status\n" << R.nExit << "\n";

    // The engine's debug channel (every exchange's bytes, for the
    // scheduler's debug log) is left out: what is pinned here is what the
    // printer receives and what the queue shows.
    std::vector<std::string> Shown;
    for (const std::string& s : SplitLines(R.strStderr))
        if (s.rfind("DEBUG: ", 0) != 0)
            Shown.push_back(s);
    Out << "\n== standard error (identical consecutive lines collapsed)\n";
    for (const std::string& s : Collapse(Shown, !bTimed))
        Out << s << "\n";
    return Out.str();
}

// ---------------------------------------------------------------------------
// Running, recording and comparing.

bool UpdateMode()
{
    const char* psz = std::getenv("V93M_GOLDEN_UPDATE");
    return psz != nullptr && std::strcmp(psz, "1") == 0;
}

// "expected" and "actual" lines at the first difference, or "" when equal.
std::string FirstDifference(const std::string& strExpected, const std::string& strActual)
{
    const std::vector<std::string> Expected = SplitLines(strExpected), Actual = SplitLines(strActual);
    for (size_t i = 0; i < std::max(Expected.size(), Actual.size()); ++i) {
        const bool bHasE = i < Expected.size(), bHasA = i < Actual.size();
        if (bHasE && bHasA && Expected[i] == Actual[i])
            continue;
        return "first difference at line " + std::to_string(i + 1) + ":\n  expected: " +
               (bHasE ? Expected[i] : "(end of file)") + "\n  actual:   " + (bHasA ? Actual[i] : "(end of file)");
    }
    if (strExpected != strActual)
        return "the files differ in their line ends";
    return "";
}

// Test names end in the job's name (not a dump of the parameter's bytes).
void PrintTo(const tagGOLDEN_JOB& C, std::ostream* pOut)
{
    *pOut << C.pszName;
}

class Golden : public ::testing::TestWithParam<tagGOLDEN_JOB> {};

TEST_P(Golden, TranscriptMatches)
{
    const tagGOLDEN_JOB& C = GetParam();
    CE2eJob Job;
    Job.Options = C.strOptions;
    Job.Chart = C.Chart;
    Job.Scenario = C.Scenario;
    for (const auto& [strName, Data] : C.Tables)
        Job.AddTable(strName, Data);

    bool bSignalSent = false;
    std::function<void(pid_t)> During;
    if (C.Signal.nSignal != 0) {
        During = [&](pid_t Emulator) {
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!bSignalSent && std::chrono::steady_clock::now() < Deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                bool bAfter = *C.Signal.pszAfter == '\0';
                int nSeen = 0;
                for (const json& J : Job.TranscriptSoFar()) {
                    const std::string strCode = J.value("code", "");
                    if (!bAfter)
                        bAfter = strCode == C.Signal.pszAfter;
                    else if (strCode == C.Signal.pszCode)
                        ++nSeen;
                }
                if (nSeen >= C.Signal.nCount)
                    bSignalSent = SignalFilter(Emulator, C.Signal.nSignal);
            }
        };
    }
    const E2eResult R = Job.Run(During);
    ASSERT_GE(R.nExit, 0) << "the job did not run to its end:\n" << R.strStderr;
    if (C.Signal.nSignal != 0) {
        ASSERT_TRUE(bSignalSent) << "the signal was not sent:\n" << R.strStderr;
    }

    const std::string strActual = Transcript(C, Job, R);
    const std::string strGolden = std::string(V93M_GOLDEN_DIR) + "/" + C.pszName + ".txt";
    const std::string strActualFile = std::string(V93M_GOLDEN_ACTUAL_DIR) + "/" + C.pszName + ".txt";
    if (UpdateMode()) {
        WriteText(strGolden, strActual);
        ASSERT_EQ(ReadText(strGolden), strActual) << "cannot write " << strGolden;
        std::printf("recorded %s\n", strGolden.c_str());
        return;
    }

    std::error_code ec;
    std::filesystem::remove(strActualFile, ec);
    const bool bHaveGolden = std::filesystem::exists(strGolden, ec);
    const std::string strDifference =
        bHaveGolden ? FirstDifference(ReadText(strGolden), strActual) : "there is no golden file";
    if (strDifference.empty())
        return;
    std::filesystem::create_directories(V93M_GOLDEN_ACTUAL_DIR, ec);
    WriteText(strActualFile, strActual);
    ADD_FAILURE() << "the job's transcript differs from " << strGolden << "\n"
                  << strDifference << "\n"
                  << "whole transcript of this run: " << strActualFile << "\n"
                  << "  diff -u " << strGolden << " " << strActualFile << "\n"
                  << "Re-record (V93M_GOLDEN_UPDATE=1) only when what the printer receives is meant to change.";
}

INSTANTIATE_TEST_SUITE_P(Jobs, Golden, ::testing::ValuesIn(Jobs()),
                         [](const ::testing::TestParamInfo<tagGOLDEN_JOB>& Info) {
                             return std::string(Info.param.pszName);
                         });

} // namespace
