// The real filter against printers that misbehave, under the emulator. Each
// case ends in one of three ways: a clear "ERROR:" line and exit 1 within
// the protocol's own waits (10 s each, and no second wait once the first
// proved the printer gone), a clean cancel, or a correct print. None hangs,
// none exits 0 with a lost plane, none leaves the printer inside a data
// block. The cases run side by side, so their waits overlap.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "E2eHarness.h"
#include "HeatFileWriter.h"

using nlohmann::json;

namespace {

enum class EEnd { Error, Cancel, Print };

// Room on top of the protocol's waits for the cases' own work (a sheet's
// conversion, the pauses of a print) when they all run at once.
constexpr double kSlackSeconds = 25;

struct HostileCase {
    const char* pszName;
    json Scenario;
    EEnd eEnd;
    const char* pszError;     // the ERROR line's text, for EEnd::Error
    double dWaits;            // the protocol's 10 s waits the case may take (a print: its pauses)
    bool bPrinterLeft = false;  // the printer itself went away or stopped reading
    double dCancelAfter = 0;  // SIGTERM after this many seconds
};

json FaultOn(const char* pszCommand, json Fault)
{
    Fault["command"] = pszCommand;
    return Fault;
}

std::vector<HostileCase> Cases()
{
    // About 2.3 MB of output reach the middle of the first 6 x 4 plane.
    constexpr unsigned long kMidPlane = 1500000;
    std::vector<HostileCase> v;
    v.push_back({"silent_printer",
                 {{"faults",
                   {FaultOn("0x8009", {{"kind", "no_reply"}}), FaultOn("0x040C", {{"kind", "no_reply"}}),
                    FaultOn("0x0400", {{"kind", "no_reply"}})}}},
                 EEnd::Error, "Printer has no response.", 30});
    v.push_back({"one_byte_at_a_time", {{"link", {{"reply_piece", 1}, {"reply_pause_ms", 3}}}}, EEnd::Print, "", 10});
    v.push_back({"garbage_status_replies", {{"faults", {FaultOn("0x0400", {{"kind", "bad_start"}, {"byte", "0x5A"}})}}},
                 EEnd::Error, "Read header error.", 0});
    v.push_back({"absurd_length", {{"faults", {FaultOn("0x0400", {{"kind", "bad_length"}, {"length", "0xFFFF"}})}}},
                 EEnd::Error, "Read length error.", 10});
    v.push_back({"length_below_header", {{"faults", {FaultOn("0x040B", {{"kind", "bad_length"}, {"length", 0}})}}},
                 EEnd::Error, "Out of ribbon!", 0});
    // The media query answered with a status reply's payload.
    v.push_back({"reply_of_another_command", {{"payloads", {{"0x040C", "00 00 00"}}}}, EEnd::Error,
                 "Ribbon missing!", 0});
    v.push_back({"no_reply_to_print_data", {{"faults", {FaultOn("0x8309", {{"kind", "no_reply"}})}}}, EEnd::Error,
                 "Printer has no response.", 10});
    v.push_back({"ribbon_code_garbled", {{"faults", {FaultOn("0x800F", {{"kind", "bad_start"}})}}}, EEnd::Print, "",
                 10});
    v.push_back({"stuck_busy_cancelled", {{"status", "81 00 00"}}, EEnd::Cancel, "", 0, false, 3.0});
    v.push_back({"disappears_mid_plane", {{"link", {{"vanish_after", kMidPlane}}}}, EEnd::Error,
                 "Printer has no response.", 0, true});
    v.push_back({"stops_reading_mid_plane", {{"link", {{"stop_reading_after", kMidPlane}}}}, EEnd::Error,
                 "WriteFile time out.", 10, true});
    return v;
}

TEST(HostilePrinter, EveryCaseEndsInAnErrorACancelOrAPrint)
{
    const std::vector<HostileCase> Table = Cases();
    std::vector<std::unique_ptr<CE2eJob>> Jobs;
    std::vector<E2eResult> Results(Table.size());
    std::vector<std::thread> Threads;
    for (size_t i = 0; i < Table.size(); ++i) {
        Jobs.push_back(std::make_unique<CE2eJob>());
        CE2eJob& Job = *Jobs.back();
        Job.Options = "PageSize=P6x4";
        Job.Chart = {"-p", "P6x4"};
        Job.Scenario = Table[i].Scenario;
        Job.Scenario["media"] = {{"ribbon_class", 1}};
        const double dCancel = Table[i].dCancelAfter;
        Threads.emplace_back([&Job, &Result = Results[i], dCancel] {
            std::function<void(pid_t)> pfnDuring;
            if (dCancel > 0)
                pfnDuring = [dCancel](pid_t Pid) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(dCancel));
                    kill(Pid, SIGTERM);  // the emulator passes it on to the filter
                };
            Result = Job.Run(pfnDuring);
        });
    }
    for (std::thread& t : Threads)
        t.join();

    for (size_t i = 0; i < Table.size(); ++i) {
        const HostileCase& c = Table[i];
        const E2eResult& R = Results[i];
        SCOPED_TRACE(c.pszName);
        // The protocol's waits, plus what eleven jobs side by side need on a
        // busy machine; the exact count of waits is checked in process by
        // the engine tests on virtual time.
        EXPECT_LT(R.dSeconds, c.dWaits + kSlackSeconds) << R.strStderr;
        const std::vector<std::string> Errors = R.Lines("ERROR:");
        const json& Summary = R.Summary;
        ASSERT_TRUE(Summary.is_object()) << R.strStderr;
        switch (c.eEnd) {
        case EEnd::Error:
            EXPECT_EQ(R.nExit, 1) << R.strStderr;
            EXPECT_EQ(Errors, std::vector<std::string>{std::string("ERROR: ") + c.pszError}) << R.strStderr;
            break;
        case EEnd::Cancel:
            EXPECT_EQ(R.nExit, 0) << R.strStderr;
            EXPECT_TRUE(Errors.empty()) << R.strStderr;
            EXPECT_EQ(R.Lines("INFO: Job canceled.").size(), 1u) << R.strStderr;
            break;
        case EEnd::Print:
            EXPECT_EQ(R.nExit, 0) << R.strStderr;
            EXPECT_TRUE(Errors.empty()) << R.strStderr;
            EXPECT_EQ(Summary["sheets_printed"], 1);
            break;
        }
        // Never a lost plane with success: every sheet the printer saw
        // either has all its lines and was ended, or the job failed.
        for (const json& Sheet : Summary["sheets"]) {
            const bool bWhole = Sheet["ended"] == true && Sheet["lines"] == json::array({1240, 1240, 1240});
            if (R.nExit == 0) {
                EXPECT_TRUE(bWhole) << Sheet.dump();
            }
        }
        // Every printer job started was ended, unless the printer itself
        // went away or stopped reading in the middle of a plane.
        if (!c.bPrinterLeft) {
            EXPECT_EQ(Summary["jobs_ended"], Summary["jobs_started"]) << R.strStderr;
            EXPECT_EQ(Summary["protocol_error_count"], 0) << R.strStderr;
        }
    }
}

// The verdict of every command the filter sends on a 6 x 4 sheet, times
// every way the emulator can break its reply (each occurrence of the
// command broken): the exit status, the ERROR line (empty: none), the
// sheets the printer printed whole and whether every printer job started
// was ended. A change of any verdict fails here.
enum class EFault { NoReply, Short, BadStart, BadLength, ErrorStatus };

const char* FaultName(EFault eFault)
{
    static const char* const kNames[] = {"no_reply", "short", "bad_start", "bad_length", "error_status"};
    return kNames[static_cast<int>(eFault)];
}

json FaultOfKind(EFault eFault)
{
    switch (eFault) {
    case EFault::Short: return {{"kind", "short"}, {"send", 4}};  // the header cut
    case EFault::BadLength: return {{"kind", "bad_length"}, {"length", "0xFFFF"}};
    default: return {{"kind", FaultName(eFault)}};
    }
}

struct tagVERDICT {
    int nExit;
    const char* pszError;  // "" when there is no ERROR line
    int nSheets;           // sheets the printer ended with every line of every plane
    bool bJobsClosed;      // jobs_ended == jobs_started
};

struct tagVERDICT_ROW {
    const char* pszCommand;
    bool bHeatFile;  // a heat file in the table directory (0x830B is sent instead of 0x8101)
    tagVERDICT aVerdict[5];  // by EFault
};

// A printed sheet; a job refused with its message before any printer job
// (or, for the print data, after the printer job was closed).
constexpr tagVERDICT kPrints{0, "", 1, true};
constexpr tagVERDICT Fails(const char* pszError) { return {1, pszError, 0, true}; }

const std::vector<tagVERDICT_ROW>& VerdictTable()
{
    constexpr const char* kNoResponse = "Printer has no response.";
    constexpr const char* kHeader = "Read header error.";
    constexpr const char* kLength = "Read length error.";
    static const std::vector<tagVERDICT_ROW> Table = {
        // clang-format off
        // command  heat file  no_reply, short (header cut), bad_start, bad_length (0xFFFF), error_status
        // The identity is not used.
        {"0x8009", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // The media query: rewind state, then the loaded ribbon class.
        {"0x040C", false, {Fails("Ribbon missing!"), Fails("Ribbon missing!"), Fails("Ribbon missing!"),
                           Fails("Ribbon missing!"), kPrints}},
        // Every status poll.
        {"0x0400", false, {Fails(kNoResponse), Fails(kNoResponse), Fails(kHeader), Fails(kLength), kPrints}},
        // The ribbon code picks tables only: it reads as 0.
        {"0x800F", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x040B", false, {Fails("Out of ribbon!"), Fails("Out of ribbon!"), Fails("Out of ribbon!"),
                           Fails("Out of ribbon!"), kPrints}},
        // A paper reply counts by the bytes that arrived: an absurd length
        // still brings the class.
        {"0x0401", false, {Fails("Paper box missing!"), Fails("Paper box missing!"), Fails("Paper box missing!"),
                           kPrints, kPrints}},
        // The alternate-table bit reads as clear; the calibration as none.
        {"0x8000", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x8001", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // The sequence's own exchanges are not judged one by one.
        {"0x8100", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x0500", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // The heating fallback's reply is not used.
        {"0x8101", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // An upload the printer did not take falls back on 0x8101.
        {"0x830B", true, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x8200", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x8202", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x8204", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x8206", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // A plane the printer did not take fails the sheet; the printer job
        // is closed.
        {"0x8309", false, {Fails(kNoResponse), Fails(kNoResponse), Fails(kHeader), Fails(kLength), kPrints}},
        {"0x8201", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        {"0x0501", false, {kPrints, kPrints, kPrints, kPrints, kPrints}},
        // clang-format on
    };
    return Table;
}

TEST(HostilePrinter, EachCommandTimesEachFaultKeepsItsVerdict)
{
    struct tagCELL {
        const tagVERDICT_ROW* pRow;
        EFault eFault;
        E2eResult Result;
    };
    std::vector<tagCELL> Cells;
    for (const tagVERDICT_ROW& Row : VerdictTable())
        for (EFault eFault : {EFault::NoReply, EFault::Short, EFault::BadStart, EFault::BadLength,
                              EFault::ErrorStatus})
            Cells.push_back({&Row, eFault, {}});

    // A few jobs at a time: most wait out a 10 s reply time-out or more.
    constexpr size_t kWorkers = 6;
    std::atomic<size_t> NextCell{0};
    std::vector<std::thread> Workers;
    for (size_t w = 0; w < kWorkers; ++w)
        Workers.emplace_back([&] {
            for (size_t i = NextCell++; i < Cells.size(); i = NextCell++) {
                tagCELL& Cell = Cells[i];
                CE2eJob Job;
                Job.Options = "PageSize=P6x4";
                Job.Chart = {"-p", "P6x4"};
                Job.Scenario = {{"media", {{"ribbon_class", 1}}},
                                {"faults", json::array({FaultOn(Cell.pRow->pszCommand, FaultOfKind(Cell.eFault))})}};
                if (Cell.pRow->bHeatFile)
                    Job.AddTable("hea5tcro.bin", BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, 2)));
                Cell.Result = Job.Run();
            }
        });
    for (std::thread& t : Workers)
        t.join();

    for (const tagCELL& Cell : Cells) {
        const E2eResult& R = Cell.Result;
        const tagVERDICT& Want = Cell.pRow->aVerdict[static_cast<int>(Cell.eFault)];
        const std::vector<std::string> Errors = R.Lines("ERROR:");
        const std::string strError = Errors.empty() ? "" : Errors.front().substr(7);
        ASSERT_TRUE(R.Summary.is_object()) << R.strStderr;
        int nSheets = 0;
        for (const json& Sheet : R.Summary["sheets"])
            if (Sheet["ended"] == true && Sheet["lines"] == json::array({1240, 1240, 1240}))
                ++nSheets;
        const bool bClosed = R.Summary["jobs_ended"] == R.Summary["jobs_started"];
        std::ostringstream Got;
        Got << Cell.pRow->pszCommand << (Cell.pRow->bHeatFile ? " (heat file)" : "") << " x "
            << FaultName(Cell.eFault) << ": exit " << R.nExit << ", error \"" << strError << "\", sheets " << nSheets
            << ", jobs " << (bClosed ? "closed" : "left open");
        SCOPED_TRACE(Got.str());
        EXPECT_EQ(R.nExit, Want.nExit);
        EXPECT_EQ(strError, Want.pszError);
        EXPECT_LE(Errors.size(), 1u) << R.strStderr;
        EXPECT_EQ(nSheets, Want.nSheets);
        EXPECT_EQ(bClosed, Want.bJobsClosed);
        // A failure the sheet goes on after leaves a trace naming the step,
        // the exchange and what failed.
        for (const auto& [strCell, strLine] : std::vector<std::pair<std::string, std::string>>{
                 {"0x8100 bad_start", "DEBUG: Sheet step format (0x8100) failed: Read header error. (0x21); "
                                      "the sheet goes on"},
                 {"0x8201 no_reply", "DEBUG: Sheet step page end (0x8201) failed: Printer has no response. "
                                     "(0x27); the sheet goes on"},
                 {"0x8101 bad_start", "WARNING: The heating fallback command (0x8101) failed: Read header error. "
                                      "(0x21); the sheet goes on"},
                 {"0x830B bad_length", "WARNING: The heating table upload (0x830B) of "}}) {
            if (strCell == std::string(Cell.pRow->pszCommand) + " " + FaultName(Cell.eFault)) {
                EXPECT_NE(R.strStderr.find(strLine), std::string::npos) << strLine << "\n" << R.strStderr;
            }
        }
        // However it ends, never a lost plane with success.
        if (R.nExit == 0) {
            for (const json& Sheet : R.Summary["sheets"])
                EXPECT_EQ(Sheet["lines"], json::array({1240, 1240, 1240})) << Sheet.dump();
        }
    }
}

}  // namespace

namespace {

// A cancel while a plane's data block is on its way to a printer that takes
// its data slowly: the filter ends the block with blank bytes, closes the
// printer job and ends as a cancel. The printer is never left inside the
// block with its job open.
TEST(HostilePrinter, ACancelInsideAPlaneEndsItsBlockAndClosesThePrinterJob)
{
    CE2eJob Job;
    Job.Options = "PageSize=P6x4";
    Job.Chart = {"-p", "P6x4"};
    // About 1.3 MB a second: a 6 x 4 plane (2.3 MB) takes almost 2 s.
    Job.Scenario = {{"media", {{"ribbon_class", 1}}}, {"link", {{"read_pause_ms", 50}}}};
    bool bCanceled = false;
    const E2eResult R = Job.Run([&Job, &bCanceled](pid_t Emulator) {
        const auto tLimit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < tLimit) {
            bool bPlaneBegun = false;
            for (const json& Line : Job.TranscriptSoFar())
                if (Line.value("code", "") == "0x8202")
                    bPlaneBegun = true;
            if (bPlaneBegun)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The first plane's block follows its begin command at once: this
        // is well inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        bCanceled = SignalFilter(Emulator, SIGTERM);
    });
    ASSERT_TRUE(bCanceled);
    EXPECT_EQ(R.nExit, 0) << R.strStderr;
    EXPECT_TRUE(R.Lines("ERROR:").empty()) << R.strStderr;
    EXPECT_EQ(R.Lines("INFO: Job canceled.").size(), 1u) << R.strStderr;
    EXPECT_EQ(R.Lines("DEBUG: Finishing a data block cut short").size(), 1u) << R.strStderr;
    ASSERT_TRUE(R.Summary.is_object()) << R.strStderr;
    EXPECT_EQ(R.Summary["protocol_error_count"], 0) << R.Summary.dump();
    EXPECT_EQ(R.Summary["jobs_started"], 1);
    EXPECT_EQ(R.Summary["jobs_ended"], 1);
    // The first plane's block is whole (blank where the cancel cut it); no
    // further plane was begun, and the end-job frame came right after it.
    ASSERT_EQ(R.Summary["sheets"].size(), 1u);
    EXPECT_EQ(R.Summary["sheets"][0]["lines"], json::array({1240, 0, 0}));
    const std::vector<std::string> Codes = R.Codes();
    ASSERT_GE(Codes.size(), 2u);
    EXPECT_EQ(Codes[Codes.size() - 2], "0x8309");
    EXPECT_EQ(Codes.back(), "0x0501");
}

}  // namespace
