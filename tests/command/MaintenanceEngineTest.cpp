// The engine's maintenance operations (the command filter's ReportLevels,
// ReportFirmware and ResumeSuspendedJobs) in one process: COneJob on the
// in-memory transport, answered by the emulator's core, reports recorded as
// values. Virtual time makes the protocol's pauses free.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/PaperTable.h"
#include "base/StatusCodes.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "job/OneJob.h"
#include "protocol/MemoryTransport.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/PrintStatus.h"

namespace {

// Command codes a print sends and a maintenance operation must not.
constexpr unsigned short kPrintCodes[] = {0x8100, 0x0500, 0x0501, 0x8200, 0x8201, 0x8202,
                                          0x8204, 0x8206, 0x8309, 0x830B, 0x8304, 0x8101};

// The engine against the emulated printer of a scenario (JSON text).
class CMaintenanceRig {
public:
    explicit CMaintenanceRig(const std::string& strScenario = "{}", const CCancelToken* pCancel = nullptr)
    {
        std::string strError;
        EXPECT_TRUE(ParseScenario(strScenario, &m_Scenario, &strError)) << strError;
        m_pEmulator = std::make_unique<CEmulator>(
            m_Scenario, [this](const unsigned char* p, size_t n) { Transport.QueueReply(p, n); });
        m_pEmulator->SetErrorStream(nullptr);
        m_pEmulator->KeepExchanges();
        Transport.SetPrinter([this](const unsigned char* p, unsigned long n) { m_pEmulator->Feed(p, n); });
        Job = std::make_unique<COneJob>(&Transport, pCancel, &Sink);
        (void)Job->Begin();
        // What Begin asked (identity, rewind state) is not the operation's.
        m_nConstructionFrames = m_pEmulator->GetExchanges().size();
    }

    // The exchanges of the operation, after the construction's.
    std::vector<tagEMU_EXCHANGE> Exchanges() const
    {
        const auto& All = m_pEmulator->GetExchanges();
        return std::vector<tagEMU_EXCHANGE>(All.begin() + static_cast<long>(m_nConstructionFrames), All.end());
    }
    unsigned long CountOf(unsigned short wCode) const
    {
        unsigned long n = 0;
        for (const tagEMU_EXCHANGE& x : Exchanges())
            n += x.wCode == wCode;
        return n;
    }
    void ExpectNothingPrinted() const
    {
        for (unsigned short wCode : kPrintCodes)
            EXPECT_EQ(CountOf(wCode), 0u) << "print command 0x" << std::hex << wCode << " was sent";
        EXPECT_EQ(m_pEmulator->GetJobsStarted(), 0u);
        EXPECT_EQ(m_pEmulator->GetPrintBytes(), 0u);
        EXPECT_TRUE(m_pEmulator->GetProtocolErrors().empty());
    }

    CMemoryTransport Transport;
    CRecordingSink Sink;
    std::unique_ptr<COneJob> Job;

private:
    tagEMU_SCENARIO m_Scenario;
    std::unique_ptr<CEmulator> m_pEmulator;
    size_t m_nConstructionFrames = 0;
};

TEST(MaintenanceReport, HealthyPrinterReportsTheLevelAndReadyWithoutPrinting)
{
    CMaintenanceRig Rig;
    EXPECT_EQ(Rig.Job->ReportPrinterState(nullptr), kStatusOk);
    EXPECT_EQ(Rig.Sink.RibbonLevels, std::vector<unsigned long>{300});
    EXPECT_EQ(Rig.Sink.nReadyCount, 1);
    EXPECT_TRUE(Rig.Sink.Problems.empty());
    EXPECT_TRUE(Rig.Sink.SawProgress("The printer is ready"));
    // Status (with its busy query, as one poll of a print), ribbon counters
    // and paper are asked; nothing of a print.
    EXPECT_EQ(Rig.CountOf(0x0400), 2u);
    EXPECT_EQ(Rig.CountOf(0x040B), 1u);
    EXPECT_EQ(Rig.CountOf(0x0401), 1u);
    Rig.ExpectNothingPrinted();
}

struct StateCase {
    const char* pszName;
    const char* pszScenario;
    const char* pszPaper;  // page size the command job names; null: none
    std::vector<EJobStatus> Problems;
    std::vector<unsigned long> RibbonLevels;
};

void PrintTo(const StateCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class MaintenanceStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(MaintenanceStates, RaiseEveryProblemFoundAndStillReportTheLevel)
{
    const StateCase& c = GetParam();
    CMaintenanceRig Rig(c.pszScenario);
    const tagPAPER_CODE* pPaper = c.pszPaper != nullptr ? &FindPaperByName(c.pszPaper) : nullptr;
    EXPECT_EQ(Rig.Job->ReportPrinterState(pPaper), kStatusOk) << "the printer answered";
    EXPECT_EQ(Rig.Sink.Problems, c.Problems);
    EXPECT_EQ(Rig.Sink.RibbonLevels, c.RibbonLevels);
    EXPECT_EQ(Rig.Sink.nReadyCount, c.Problems.empty() ? 1 : 0);
    // Each problem's message becomes the state message.
    for (EJobStatus dwProblem : c.Problems) {
        char szMessage[kStatusMessageSize] = {};
        GetStatusMessage(dwProblem, szMessage);
        EXPECT_TRUE(Rig.Sink.SawProgress(szMessage)) << szMessage;
    }
    Rig.ExpectNothingPrinted();
}

constexpr const char* kJam = R"({"status": "00 00 02", "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}})";

INSTANTIATE_TEST_SUITE_P(
    Report, MaintenanceStates,
    ::testing::Values(
        StateCase{"no_paper", R"({"paper_class": 0})", nullptr, {kStatusPaperMissing}, {300}},
        StateCase{"no_ribbon", R"({"media": {"ribbon_class": 0}})", nullptr, {kStatusRibbonMissing}, {300}},
        StateCase{"ribbon_used_up", R"({"ribbon_counters": [{"type": 3, "count": 0}]})", nullptr,
                  {kStatusRibbonEmpty}, {0}},
        // The printer's own error does not hide the ribbon level.
        StateCase{"jam", kJam, nullptr, {StatusOfPrinterError(0x30000)}, {300}},
        StateCase{"no_paper_and_used_up", R"({"paper_class": 0, "ribbon_counters": [{"type": 3, "count": 0}]})",
                  nullptr, {kStatusRibbonEmpty, kStatusPaperMissing}, {0}},
        // Without a layout there is nothing to mismatch.
        StateCase{"other_ribbon_without_layout", R"({"media": {"ribbon_class": 2}, "paper_class": 2})", nullptr,
                  {}, {300}},
        // With one, ribbon and paper must suit it as for a print.
        StateCase{"ribbon_mismatch_for_6x8", R"({"media": {"ribbon_class": 2}})", "P6x8",
                  {kStatusRibbonMismatch}, {300}},
        StateCase{"paper_mismatch_for_5x7", R"({"media": {"ribbon_class": 2}})", "P5x7",
                  {kStatusPaperMismatch}, {300}},
        StateCase{"suits_6x8", "{}", "P6x8", {}, {300}}),
    [](const ::testing::TestParamInfo<StateCase>& Info) { return std::string(Info.param.pszName); });

// A printer that is busy, or whose status says nothing it can explain, is
// not reported ready; a busy one is not waited for.
struct UnsettledCase {
    const char* pszName;
    const char* pszScenario;
    std::vector<std::string> Said;  // progress lines after "Asking the printer for its state"
    std::vector<EJobStatus> Problems;
};

void PrintTo(const UnsettledCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class MaintenanceUnsettled : public ::testing::TestWithParam<UnsettledCase> {};

TEST_P(MaintenanceUnsettled, IsNeverReportedReady)
{
    const UnsettledCase& c = GetParam();
    CMaintenanceRig Rig(c.pszScenario);
    EXPECT_EQ(Rig.Job->ReportPrinterState(nullptr), kStatusOk) << "the printer answered";
    EXPECT_EQ(Rig.Sink.nReadyCount, 0);
    EXPECT_FALSE(Rig.Sink.SawProgress("The printer is ready"));
    ASSERT_FALSE(Rig.Sink.Progresses.empty());
    EXPECT_EQ(std::vector<std::string>(Rig.Sink.Progresses.begin() + 1, Rig.Sink.Progresses.end()), c.Said);
    EXPECT_EQ(Rig.Sink.Problems, c.Problems);
    // The ribbon level is still reported, and nothing is waited for.
    EXPECT_EQ(Rig.Sink.RibbonLevels, std::vector<unsigned long>{300});
    EXPECT_LE(Rig.CountOf(0x0400), 2u);
    EXPECT_LT(Rig.Transport.Elapsed(), std::chrono::seconds(1));
    Rig.ExpectNothingPrinted();
}

INSTANTIATE_TEST_SUITE_P(
    Report, MaintenanceUnsettled,
    ::testing::Values(
        UnsettledCase{"busy", R"({"status": "81 00 00"})", {"The printer is busy"}, {}},
        // Every bit set, and the alert query the error bits call for finds
        // no alert.
        UnsettledCase{"all_bits_unexplained",
                      R"({"status": "FF FF FF", "alerts": {"0x0407": {"count": 0}}})",
                      {"The printer reports a status it does not explain (FF FF FF)", "The printer is busy"},
                      {}},
        // The same bits explained by the alert: the problem, and busy.
        UnsettledCase{"all_bits_jam", R"({"status": "FF FF FF", "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}})",
                      {"Paper Jam!", "The printer is busy"}, {StatusOfPrinterError(0x30000)}},
        // A status reply without payload says nothing.
        UnsettledCase{"empty_status_reply", R"({"payloads": {"0x0400": ""}})",
                      {"The printer's status is unknown (its status reply was empty)"}, {}}),
    [](const ::testing::TestParamInfo<UnsettledCase>& Info) { return std::string(Info.param.pszName); });

TEST(MaintenanceReport, PrinterThatCannotBeAskedFailsAndRaisesNothing)
{
    // No transport: every exchange fails.
    CRecordingSink Sink;
    COneJob Job(nullptr, nullptr, &Sink);
    const EJobStatus dwStatus = Job.ReportPrinterState(nullptr);
    EXPECT_EQ(dwStatus, StatusOfExchange(RC_WRITE_WAIT_FAIL));
    EXPECT_TRUE(Sink.Problems.empty());
    EXPECT_EQ(Sink.nReadyCount, 0);
    EXPECT_TRUE(Sink.RibbonLevels.empty());

    // A printer that does not answer the status query.
    CMaintenanceRig Rig(R"({"faults": [{"command": "0x0400", "kind": "no_reply"}]})");
    EXPECT_NE(Rig.Job->ReportPrinterState(nullptr), kStatusOk);
    EXPECT_TRUE(Rig.Sink.Problems.empty());
    EXPECT_EQ(Rig.Sink.nReadyCount, 0);
    EXPECT_EQ(Rig.CountOf(0x040B), 0u) << "nothing more is asked of a printer that did not answer";
}

TEST(MaintenanceReport, CancelledBeforehandAsksNothing)
{
    CCancelFlag Cancel;
    CMaintenanceRig Rig("{}", &Cancel);
    Cancel.Cancel();
    EXPECT_EQ(Rig.Job->ReportPrinterState(nullptr), kStatusCanceled);
    EXPECT_EQ(Rig.Job->ReportFirmware(), kStatusCanceled);
    EXPECT_EQ(Rig.Job->ResumeSuspendedJobs(), kStatusCanceled);
    EXPECT_TRUE(Rig.Exchanges().empty());
}

struct FirmwareCase {
    const char* pszName;
    const char* pszScenario;
    const char* pszExpected;
};

void PrintTo(const FirmwareCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class MaintenanceFirmware : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(MaintenanceFirmware, ReportsVersionAndSerialOnOneSafeLine)
{
    const FirmwareCase& c = GetParam();
    CMaintenanceRig Rig(c.pszScenario);
    EXPECT_EQ(Rig.Job->ReportFirmware(), kStatusOk);
    ASSERT_FALSE(Rig.Sink.Progresses.empty());
    EXPECT_EQ(Rig.Sink.Progresses.back(), c.pszExpected);
    Rig.ExpectNothingPrinted();
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, MaintenanceFirmware,
    ::testing::Values(
        FirmwareCase{"default", "{}", "Printer firmware 1.00.00 EU, serial number V93M0000000001"},
        FirmwareCase{"region_without_suffix", R"({"region": "0x01", "firmware": {"first": "x", "version": "2.10"}})",
                     "Printer firmware 2.10, serial number V93M0000000001"},
        // A line break from the printer would start a status line of its
        // own: it shows as '?'. The serial is 14 bytes at most.
        FirmwareCase{"line_break_in_serial", R"({"serial": "AB\nSTATE: +cov"})",
                     "Printer firmware 1.00.00 EU, serial number AB?STATE: +cov"},
        FirmwareCase{"control_bytes_in_version", R"({"firmware": {"first": "", "version": "1.0\u0007\r"}})",
                     "Printer firmware 1.0?? EU, serial number V93M0000000001"},
        FirmwareCase{"empty_texts", R"({"serial": "", "firmware": {"first": "", "version": ""}, "region": "0x00"})",
                     "Printer firmware unknown, serial number unknown"}),
    [](const ::testing::TestParamInfo<FirmwareCase>& Info) { return std::string(Info.param.pszName); });

TEST(MaintenanceFirmware, PrinterThatCannotBeAskedFails)
{
    CRecordingSink Sink;
    COneJob Job(nullptr, nullptr, &Sink);
    EXPECT_EQ(Job.ReportFirmware(), StatusOfExchange(RC_WRITE_WAIT_FAIL));
    for (const std::string& s : Sink.Progresses)
        EXPECT_EQ(s.find("firmware"), std::string::npos) << s;
}

TEST(MaintenanceResume, ResumesOnlyTheSuspendedJobs)
{
    CMaintenanceRig Rig(R"({"job_list": [{"id": 5, "state": 3}, {"id": 6, "state": 1}, {"id": 258, "state": 3}]})");
    EXPECT_EQ(Rig.Job->ResumeSuspendedJobs(), kStatusOk);
    EXPECT_EQ(Rig.CountOf(0x0301), 1u) << "one device control before the resumes";
    std::vector<std::vector<unsigned char>> Resumed;
    for (const tagEMU_EXCHANGE& x : Rig.Exchanges())
        if (x.wCode == 0x0510)
            Resumed.push_back(x.byParams);
    const std::vector<std::vector<unsigned char>> Expected = {{0x00, 0x00, 0x05}, {0x00, 0x01, 0x02}};
    EXPECT_EQ(Resumed, Expected);
    EXPECT_TRUE(Rig.Sink.SawProgress("No printer job is left suspended"));
    Rig.ExpectNothingPrinted();
}

TEST(MaintenanceResume, NothingSuspendedSendsNoDeviceControl)
{
    CMaintenanceRig Rig;
    EXPECT_EQ(Rig.Job->ResumeSuspendedJobs(), kStatusOk);
    EXPECT_EQ(Rig.CountOf(0x0503), 1u);
    EXPECT_EQ(Rig.CountOf(0x0301), 0u);
    EXPECT_EQ(Rig.CountOf(0x0510), 0u);
}

TEST(MaintenanceResume, PrinterWithAProblemKeepsItsJobsAndTheProblemIsRaised)
{
    // The list is read while the status is clean; after the device control
    // the printer reports a jam.
    CMaintenanceRig Rig(R"({"job_list": [{"id": 5, "state": 3}],
                            "status": {"default": "00 00 02"},
                            "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}})");
    EXPECT_EQ(Rig.Job->ResumeSuspendedJobs(), kStatusOk);
    EXPECT_EQ(Rig.CountOf(0x0510), 0u);
    EXPECT_TRUE(Rig.Sink.SawProgress("The printer reports a problem: its suspended jobs stay suspended"));
    EXPECT_EQ(Rig.Sink.Problems, std::vector<EJobStatus>{StatusOfPrinterError(0x30000)});
    EXPECT_EQ(Rig.Sink.RibbonLevels, std::vector<unsigned long>{300});
}

} // namespace
