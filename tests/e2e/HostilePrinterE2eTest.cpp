// The real filter against printers that misbehave, under the emulator. Each
// case ends in one of three ways: a clear "ERROR:" line and exit 1 within
// the protocol's own waits (10 s each, and no second wait once the first
// proved the printer gone), a clean cancel, or a correct print. None hangs,
// none exits 0 with a lost plane, none leaves the printer inside a data
// block. The cases run side by side, so their waits overlap.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "E2eHarness.h"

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

}  // namespace
