// The printer probe names the failed exchange behind a judgement: a broken
// reply that makes the ribbon code 0, clears the alternate-table flag, or
// ends as "Ribbon missing!", "Out of ribbon!" or "Paper box missing!" gives
// one warning naming the exchange and its result, before the judgement is
// reported. The judgement itself stays, and a printer that really has no
// ribbon or paper gives no warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "base/StatusCodes.h"
#include "tests/support/PrintStatus.h"

namespace {

struct WarningCase {
    const char* pszName;
    const char* pszScenario;
    EJobStatus dwStatus;   // of the sheet
    // Parts of the warning expected (empty: no warning at all), once for
    // each broken exchange.
    std::vector<std::string> Parts;
    size_t nWarnings = 1;
};

void PrintTo(const WarningCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class ProbeWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(ProbeWarning, NamesTheFailedExchangeBeforeTheJudgement)
{
    const WarningCase& c = GetParam();
    CEngineRig Rig(c.pszScenario);
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);  // 6 x 8: ribbon class 4, paper class 1
    EXPECT_EQ(Rig.SendPage(rec, 1844, 2434), c.dwStatus);
    // The rig has no table files: the colour and heating table fallbacks
    // warn on their own, which is not the probe's business here.
    std::vector<std::string> Warnings;
    for (const std::string& strWarning : Rig.Sink.Warnings)
        if (strWarning.find("table file") == std::string::npos)
            Warnings.push_back(strWarning);
    if (c.Parts.empty()) {
        EXPECT_TRUE(Warnings.empty()) << Warnings.front();
        return;
    }
    ASSERT_EQ(Warnings.size(), c.nWarnings);
    for (const std::string& strWarning : Warnings)
        for (const std::string& strPart : c.Parts)
            EXPECT_NE(strWarning.find(strPart), std::string::npos) << strWarning << "\nlacks: " << strPart;
    // A judgement that stops the sheet is reported after the warning.
    if (c.dwStatus != kStatusOk) {
        EXPECT_EQ(Rig.Sink.Problems, std::vector<EJobStatus>{c.dwStatus});
        const auto itWarning = std::find(Rig.Sink.Kinds.begin(), Rig.Sink.Kinds.end(), "warning");
        const auto itProblem = std::find(Rig.Sink.Kinds.begin(), Rig.Sink.Kinds.end(), "problem");
        EXPECT_LT(itWarning, itProblem);
    }
}

// The 0x040C query is first made by the job's start (the rewind state):
// the ribbon check's is its second.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, ProbeWarning,
    ::testing::Values(
        // The ribbon code picks the colour and heating tables; the sheet prints.
        WarningCase{"ribbon_code_fails",
                    R"({"faults": [{"command": "0x800F", "kind": "bad_start"}]})", kStatusOk,
                    {"Ribbon code query (0x800F) failed (result 0x21: Read header error.)", "ribbon code 0"}},
        WarningCase{"ribbon_code_three_bytes", R"({"payloads": {"0x800F": "10 05 00"}})", kStatusOk,
                    {"Ribbon code query (0x800F) answered with 3 payload bytes", "ribbon code 0"}},
        // The alternate-table flag of the data record, asked for the colour
        // table and again for the heat file: each broken reply is named.
        WarningCase{"data_record_fails",
                    R"({"erdc": {"alternate": true},
                        "faults": [{"command": "0x8000", "kind": "bad_start", "nth": 1, "times": 1}]})",
                    kStatusOk, {"(0x8000) failed (result 0x21", "ordinary colour"}},
        WarningCase{"data_record_too_short", R"({"erdc": {"length": 12, "alternate": true}})", kStatusOk,
                    {"(0x8000) answered with 12 payload bytes", "ordinary colour"}, 2},
        // The ribbon check's judgements.
        WarningCase{"media_fails",
                    R"({"faults": [{"command": "0x040C", "kind": "bad_start", "nth": 2}]})", kStatusRibbonMissing,
                    {"Media query (0x040C) failed (result 0x21", "\"Ribbon missing!\""}},
        WarningCase{"counters_fail", R"({"faults": [{"command": "0x040B", "kind": "bad_start"}]})",
                    kStatusRibbonEmpty, {"Ribbon counter query (0x040B) failed (result 0x21", "\"Out of ribbon!\""}},
        WarningCase{"counters_without_prints_left", R"({"ribbon_counters": [{"type": 1, "count": 400}]})",
                    kStatusRibbonEmpty, {"(0x040B) answered with 6 payload bytes, without a prints-left entry",
                                         "\"Out of ribbon!\""}},
        // The paper check's.
        WarningCase{"paper_fails", R"({"faults": [{"command": "0x0401", "kind": "bad_start"}]})",
                    kStatusPaperMissing, {"Paper query (0x0401) failed (result 0x21", "\"Paper box missing!\""}},
        // What the printer really says is no news.
        WarningCase{"no_ribbon", R"({"media": {"ribbon_class": 0}})", kStatusRibbonMissing, {}},
        WarningCase{"ribbon_used_up", R"({"ribbon_counters": [{"type": 3, "count": 0}]})", kStatusRibbonEmpty, {}},
        WarningCase{"no_paper", R"({"paper_class": 0})", kStatusPaperMissing, {}}),
    [](const ::testing::TestParamInfo<WarningCase>& Info) { return std::string(Info.param.pszName); });

}  // namespace
