// The cases that must wait: a silent printer (10 s read and write
// time-outs) and the 5 s pause after the device control command. Each group
// runs its cases side by side so that it costs one wait.
#include <gtest/gtest.h>

#include <memory>

#include "CmdSession.h"

using namespace peer;

namespace {

struct SlowCase {
    const char* pszName;
    std::vector<Step> steps;
    PrinterCase::Body body;
    unsigned long dwResult;       // what the operation returned
    unsigned long dwCount;        // the count it handed back
    unsigned long dwWritten;      // bytes the printer got
    double dMinSeconds;
    double dMaxSeconds;
    unsigned long dwErrState = 0; // the error state a status query handed back
};

using Group = std::vector<std::unique_ptr<PrinterCase>>;

void RunGroup(const std::vector<SlowCase>& cases, Group& pcs)
{
    std::vector<PrinterCase*> raw;
    for (const SlowCase& c : cases) {
        PrinterCase::Body body = c.body;
        pcs.push_back(std::make_unique<PrinterCase>(c.steps, [body](Outcome& o) {
            Stopwatch sw;
            body(o);
            o.dSeconds = sw.Seconds();
        }));
        raw.push_back(pcs.back().get());
    }
    ASSERT_TRUE(StartAndFinishAll(raw));
    for (size_t i = 0; i < cases.size(); ++i) {
        const SlowCase& c = cases[i];
        SCOPED_TRACE(c.pszName);
        const Outcome& o = pcs[i]->Result();
        EXPECT_EQ(o.dwResult, c.dwResult);
        EXPECT_EQ(o.dwCount, c.dwCount);
        EXPECT_EQ(o.dwErrState, c.dwErrState);
        EXPECT_EQ(pcs[i]->Written().size(), c.dwWritten);
        EXPECT_GE(o.dSeconds, c.dMinSeconds);
        EXPECT_LT(o.dSeconds, c.dMaxSeconds);
    }
}

TEST(SilentPrinter, TimeOutsAfterTenSeconds)
{
    std::vector<SlowCase> cases;
    cases.push_back({"read_nothing", {}, [](Outcome& o) {
                         CCupsLink link;
                         unsigned char by[6];
                         o.dwResult = ToRaw(link.ReadData(by, 6, &o.dwCount));
                     },
                     ToRaw(RC_READ_NONE), 0, 0, 10.0, 14.0});
    cases.push_back({"read_four_of_six", {Send({1, 2, 3, 4})}, [](Outcome& o) {
                         CCupsLink link;
                         unsigned char by[6];
                         o.dwResult = ToRaw(link.ReadData(by, 6, &o.dwCount));
                     },
                     ToRaw(RC_READ_PARTIAL), 4, 0, 10.0, 14.0});
    cases.push_back({"status_unanswered", {}, [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.CheckDeviceStatus(&o.dwErrState));
                     },
                     ToRaw(PRT_STATUS_QUERY_FAILED), 0, 6, 10.0, 14.0, ToRaw(RC_READ_NONE)});
    cases.push_back({"heating_data_header_unanswered", {}, [](Outcome& o) {
                         Session s;
                         unsigned char by[100] = {};
                         o.dwResult = ToRaw(s.cmd.DoCmdSendData(CMD_HEATING_DATA, by, sizeof(by), false));
                     },
                     ToRaw(RC_READ_NONE), 0, 6, 10.2, 14.0});
    cases.push_back({"identity_unanswered", {}, [](Outcome& o) {
                         CCupsLink link;
                         o.dwResult = link.OpenUsbPrinter();  // the identity, 0 without a reply
                     },
                     0, 0, 6, 10.0, 14.0});
    // The excess of an over-long reply stops coming: one more time-out,
    // no hang.
    cases.push_back({"overlong_reply_stops", {Expect(6), Send(RawReply(0xFFFF, Bytes(9000, 1)))}, [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.DoCommand0(CMD_QUERY_STATUS));
                         s.cmd.GetRspData(nullptr, &o.dwCount);
                     },
                     ToRaw(RC_BAD_LENGTH), 8192, 6, 10.0, 14.0});
    // Standard output never drains: the pipe takes eight chunks, the ninth
    // wait times out and the count shows what went out.
    cases.push_back({"stdout_blocked", {Hold(12500)}, [](Outcome& o) {
                         CCupsLink link;
                         Bytes data(100000, 0x5A);
                         o.dwResult = ToRaw(link.WriteData(data.data(), data.size(), &o.dwCount));
                     },
                     ToRaw(RC_WRITE_TIMEOUT), 65536, 65536, 10.0, 12.0});
    // The reader takes one page of a full pipe and stops: the link writes
    // what fits and then waits, instead of blocking inside the write
    // beyond its 10 s.
    cases.push_back({"reader_stops_mid_chunk", {Hold(300), Expect(4096), Hold(12500)}, [](Outcome& o) {
                         CCupsLink link;
                         Bytes data(100000, 0x5A);
                         o.dwResult = ToRaw(link.WriteData(data.data(), data.size(), &o.dwCount));
                     },
                     ToRaw(RC_WRITE_TIMEOUT), 65536 + 4096, 65536 + 4096, 10.0, 12.0});
    Group pcs;
    RunGroup(cases, pcs);
}

TEST(DeviceControl, FiveSecondPauseAndResume)
{
    const Bytes kOk = Reply({});
    const Bytes kClean = Reply({0, 0, 0});
    const Bytes kListQuery = {0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x00, 0x00};
    const Bytes kControl = {0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x02};
    auto Resume = [](unsigned char h, unsigned char l) { return Bytes{0xA5, 0x00, 0x06, 0x50, 0x05, 0x10, 0x00, h, l}; };

    std::vector<SlowCase> cases;
    cases.push_back({"device_control_pause", {Expect(7), Send(kOk)}, [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.DoCommand1(CMD_DEVICE_CONTROL, 2));
                     },
                     ToRaw(RC_READ_OK), 0, 7, 5.0, 6.5});

    // Two entries, the second suspended: one resume with its id.
    const Bytes list2 = Reply({0x02, 0x00, 0x11, 0x11, 0x01, 0x00, 0x22, 0x33, 0x03});
    cases.push_back({"resume_second_entry",
                     {Expect(9), Send(list2), Expect(7), Send(kOk), Expect(6), Send(kClean), Expect(9), Send(kOk)},
                     [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
                     },
                     ToRaw(RC_READ_OK), 0, 9 + 7 + 6 + 9, 5.5, 7.0});

    cases.push_back({"status_not_clean",
                     {Expect(9), Send(list2), Expect(7), Send(kOk), Expect(6), Send(Reply({0, 0, 0x02}))},
                     [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
                     },
                     ToRaw(PRT_RESUME_NOT_CLEAN), 0, 9 + 7 + 6, 5.0, 6.5});

    cases.push_back({"status_query_fails",
                     {Expect(9), Send(list2), Expect(7), Send(kOk), Expect(6), Send({0xA4, 0, 3, 0, 0, 0})},
                     [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
                     },
                     ToRaw(RC_BAD_HEADER), 0, 9 + 7 + 6, 5.0, 6.5});

    // A list of 40 entries: only 31 fit the work area. Entries 31 (the
    // last kept) and 32 (the first dropped) are suspended.
    Bytes list40 = {40};
    for (unsigned char i = 0; i < 40; ++i)
        list40.insert(list40.end(), {0x00, 0x0A, i, static_cast<unsigned char>(i == 30 || i == 31 ? 3 : 1)});
    cases.push_back({"at_most_31_entries",
                     {Expect(9), Send(Reply(list40)), Expect(7), Send(kOk), Expect(6), Send(kClean), Expect(9),
                      Send(kOk)},
                     [](Outcome& o) {
                         Session s;
                         o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
                     },
                     ToRaw(RC_READ_OK), 0, 9 + 7 + 6 + 9, 5.5, 7.0});

    // A list that announces five entries but brings one (not suspended),
    // after a reply that left 0x03 bytes in the buffer: nothing is resumed.
    cases.push_back({"announced_more_than_came",
                     {Expect(6), Send(Reply(Bytes(300, 0x03))), Expect(9),
                      Send(Reply({0x05, 0x00, 0x12, 0x34, 0x01})), Expect(7), Send(kOk), Expect(6), Send(kClean)},
                     [](Outcome& o) {
                         Session s;
                         s.cmd.DoCommand0(CMD_QUERY_FW_INFO);
                         o.dwResult = ToRaw(s.cmd.ResumeAllSuspendedJob());
                     },
                     ToRaw(RC_READ_OK), 0, 6 + 9 + 7 + 6, 5.0, 6.5});
    Group pcs;
    RunGroup(cases, pcs);
    ASSERT_EQ(pcs.size(), cases.size());
    EXPECT_EQ(pcs[1]->Written(), Concat({kListQuery, kControl, Query(CMD_QUERY_STATUS), Resume(0x22, 0x33)}));
    const Bytes w31 = pcs[4]->Written();
    EXPECT_EQ(Bytes(w31.end() - 9, w31.end()), Resume(0x0A, 30));
}

}  // namespace
