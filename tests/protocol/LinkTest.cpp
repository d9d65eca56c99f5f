// The byte transport over real pipes: chunking, the pause after large
// transfers, short and missing replies, the identification exchange and
// cancel handling.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "PrinterPeer.h"
#include "filter/CupsReport.h"
#include "protocol/MemoryTransport.h"
#include "protocol/UsbLink.h"
#include "tests/support/CupsLink.h"
#include "tests/support/PrintStatus.h"
#include "tests/support/CaseName.h"

using namespace peer;

namespace {

Bytes Pattern(unsigned long n)
{
    Bytes b(n);
    for (unsigned long i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return b;
}

// Number of write calls the link made, from its step-by-step log.
std::vector<std::string> WriteCallLines(const std::string& strLog)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    const std::string strKey = "CUsbLink::WriteData:: fwrite(), ";
    while ((pos = strLog.find(strKey, pos)) != std::string::npos) {
        size_t end = strLog.find('\n', pos);
        lines.push_back(strLog.substr(pos + strKey.size(), end - pos - strKey.size()));
        pos = end;
    }
    return lines;
}

struct ChunkCase {
    unsigned long dwLen;
    std::vector<std::string> calls;  // "dwWriteLen = .., dwBytesWritten = ..," per call
};

void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << c.dwLen << " bytes";
}

class WriteChunking : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(WriteChunking, WritesEveryByteInChunksOfAtMost8192)
{
    const ChunkCase& c = GetParam();
    const Bytes data = Pattern(c.dwLen);
    const std::string strName = UniqueLogName("chunk");
    PrinterCase pc({Expect(c.dwLen)}, [&](Outcome& o) {
        CCupsLink link;
        link.SetLogEnable(2, strName.c_str(), false);
        o.dwCount = 12345;
        o.dwResult = ToRaw(link.WriteData(data.data(), c.dwLen, &o.dwCount));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_WRITE_OK));
    EXPECT_EQ(pc.Result().dwCount, c.dwLen);
    EXPECT_EQ(pc.Written(), data);
    const std::string strLog = ReadTextFile("/tmp/" + strName + ".log");
    unlink(("/tmp/" + strName + ".log").c_str());
    EXPECT_EQ(WriteCallLines(strLog), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, WriteChunking,
    ::testing::Values(ChunkCase{0, {}}, ChunkCase{1, {"dwWriteLen = 1, dwBytesWritten = 1,"}},
                      ChunkCase{8192, {"dwWriteLen = 8192, dwBytesWritten = 8192,"}},
                      ChunkCase{8193,
                                {"dwWriteLen = 8192, dwBytesWritten = 8192,", "dwWriteLen = 1, dwBytesWritten = 1,"}},
                      ChunkCase{20000,
                                {"dwWriteLen = 8192, dwBytesWritten = 8192,", "dwWriteLen = 8192, dwBytesWritten = 8192,",
                                 "dwWriteLen = 3616, dwBytesWritten = 3616,"}}), PrintedCaseName());

// A successful transfer of more than 1 MiB is followed by a 1 s pause;
// exactly 1 MiB, or a failed transfer, is not.
TEST(LinkWrite, PausesOneSecondOnlyAfterSuccessfulTransfersAboveOneMebibyte)
{
    struct Case {
        unsigned long dwLen;
        bool bPrinterReads;
        unsigned char byResult;
        bool bPause;
    };
    const Case cases[] = {
        {1048576, true, ToRaw(RC_WRITE_OK), false},
        {1048577, true, ToRaw(RC_WRITE_OK), true},
        {1048577, false, ToRaw(RC_WRITE_NONE), false},  // the printer end is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwLen);
        const Bytes data = Pattern(c.dwLen);
        std::vector<Step> steps;
        if (c.bPrinterReads)
            steps.push_back(Expect(c.dwLen));
        else
            steps.push_back(CloseOut());
        PrinterCase pc(steps, [&](Outcome& o) {
            CCupsLink link;
            Stopwatch sw;
            o.dwResult = ToRaw(link.WriteData(data.data(), c.dwLen, &o.dwCount));
            o.dSeconds = sw.Seconds();
        });
        if (!c.bPrinterReads) {
            // Let the printer end close before the child starts writing.
            pc.Start();
            ASSERT_TRUE(pc.Finish());
        } else {
            ASSERT_TRUE(pc.Run());
        }
        EXPECT_EQ(pc.Result().dwResult, c.byResult);
        if (c.bPrinterReads) {
            EXPECT_EQ(pc.Result().dwCount, c.dwLen);
            EXPECT_TRUE(pc.Written() == data);
        }
        if (c.bPause) {
            EXPECT_GE(pc.Result().dSeconds, 1.0);
        } else {
            EXPECT_LT(pc.Result().dSeconds, 0.9);
        }
    }
}

struct ReadCase {
    const char* pszName;
    std::vector<Step> steps;
    unsigned long dwSize;
    unsigned char byResult;
    unsigned long dwCount;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class LinkRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LinkRead, ReportsWhatArrived)
{
    const ReadCase& c = GetParam();
    Bytes expected;
    for (const Step& s : c.steps)
        if (s.eKind == Step::Send)
            expected.insert(expected.end(), s.bytes.begin(), s.bytes.end());
    PrinterCase pc(c.steps, [&](Outcome& o) {
        CCupsLink link;
        Stopwatch sw;
        static unsigned char byBuf[20000];
        o.dwCount = 999;
        o.dwResult = ToRaw(link.ReadData(byBuf, c.dwSize, &o.dwCount));
        o.dSeconds = sw.Seconds();
        o.dwBytes = o.dwCount < sizeof(o.byData) ? o.dwCount : sizeof(o.byData);
        std::copy(byBuf, byBuf + o.dwBytes, o.byData);
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, c.byResult);
    EXPECT_EQ(pc.Result().dwCount, c.dwCount);
    const unsigned long n = std::min<unsigned long>(c.dwCount, sizeof(pc.Result().byData));
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + n, pc.Result().byData));
    // None of these cases waits for the 10 s read time-out.
    EXPECT_LT(pc.Result().dSeconds, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRead,
    ::testing::Values(ReadCase{"whole", {Send({1, 2, 3, 4, 5, 6})}, 6, ToRaw(RC_READ_OK), 6},
                      ReadCase{"in_two_pieces", {Send({1, 2, 3}), Hold(300), Send({4, 5, 6})}, 6, ToRaw(RC_READ_OK), 6},
                      ReadCase{"more_than_one_chunk", {Send(Pattern(20000))}, 20000, ToRaw(RC_READ_OK), 20000},
                      ReadCase{"four_then_end", {Send({1, 2, 3, 4}), CloseBack()}, 6, ToRaw(RC_READ_PARTIAL), 4},
                      ReadCase{"nothing_then_end", {CloseBack()}, 6, ToRaw(RC_READ_NONE), 0},
                      ReadCase{"zero_wanted", {}, 0, ToRaw(RC_READ_OK), 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.pszName); });

// A closed back channel (a filter run by hand) is nothing read, at once:
// the library's own read would spin on it forever.
TEST(LinkRead, ClosedOrInvalidBackChannelReadsNothingAtOnce)
{
    PrinterCase pc({}, [](Outcome& o) {
        close(3);
        CCupsLink link;
        unsigned char byBuf[6];
        Stopwatch sw;
        o.dwResult = ToRaw(link.ReadData(byBuf, sizeof(byBuf), &o.dwCount));
        o.dSeconds = sw.Seconds();
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_NONE));
    EXPECT_EQ(pc.Result().dwCount, 0u);
    EXPECT_LT(pc.Result().dSeconds, 1.0);
}

void IgnoreSignal(int) {}

// A signal that is not a cancel (no SA_RESTART, so the wait is interrupted)
// does not cut the wait short; a cancel gives up at once.
TEST(LinkRead, InterruptedWaitGoesOnUnlessCancelled)
{
    PrinterCase plain({Hold(300), Signal(SIGUSR1), Hold(300), Send({9, 8, 7})}, [](Outcome& o) {
        struct sigaction sa {};
        sa.sa_handler = IgnoreSignal;
        sigaction(SIGUSR1, &sa, nullptr);
        CCupsLink link;
        unsigned char byBuf[3];
        o.dwResult = ToRaw(link.ReadData(byBuf, sizeof(byBuf), &o.dwCount));
    });
    PrinterCase cancel({Hold(300), Signal(SIGTERM), Hold(1000), Send({9, 8, 7})}, [](Outcome& o) {
        InstallCancelHandler();
        CCupsLink link;
        unsigned char byBuf[3];
        Stopwatch sw;
        o.dwResult = ToRaw(link.ReadData(byBuf, sizeof(byBuf), &o.dwCount));
        o.dSeconds = sw.Seconds();
    });
    ASSERT_TRUE(StartAndFinishAll({&plain, &cancel}));
    EXPECT_EQ(plain.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_EQ(plain.Result().dwCount, 3u);
    EXPECT_EQ(cancel.Result().dwResult, ToRaw(RC_READ_NONE));
    EXPECT_LT(cancel.Result().dSeconds, 1.0);
}

// A cancel while standard output is blocked ends the write with 26, keeping
// the count of what went out; another signal does not end the wait.
TEST(LinkWrite, InterruptedWaitFailsWith26OnlyWhenCancelled)
{
    const Bytes data = Pattern(100000);
    PrinterCase cancel({Hold(500), Signal(SIGTERM), Hold(1500)}, [&](Outcome& o) {
        InstallCancelHandler();
        CCupsLink link;
        Stopwatch sw;
        o.dwResult = ToRaw(link.WriteData(data.data(), data.size(), &o.dwCount));
        o.dSeconds = sw.Seconds();
    });
    PrinterCase plain({Hold(500), Signal(SIGUSR1), Hold(500), Expect(data.size())}, [&](Outcome& o) {
        struct sigaction sa {};
        sa.sa_handler = IgnoreSignal;
        sigaction(SIGUSR1, &sa, nullptr);
        CCupsLink link;
        o.dwResult = ToRaw(link.WriteData(data.data(), data.size(), &o.dwCount));
    });
    ASSERT_TRUE(StartAndFinishAll({&cancel, &plain}));
    EXPECT_EQ(cancel.Result().dwResult, ToRaw(RC_WRITE_WAIT_FAIL));
    EXPECT_GT(cancel.Result().dwCount, 0u);
    EXPECT_LT(cancel.Result().dwCount, data.size());
    EXPECT_LT(cancel.Result().dSeconds, 1.5);
    EXPECT_EQ(plain.Result().dwResult, ToRaw(RC_WRITE_OK));
    EXPECT_EQ(plain.Result().dwCount, data.size());
    EXPECT_TRUE(plain.Written() == data);
}

struct IdentityCase {
    const char* pszName;
    std::vector<Step> steps;
    unsigned long dwIdentity;
};

void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class OpenUsbPrinterTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(OpenUsbPrinterTest, SendsIdentityRequestAndBuildsValue)
{
    const IdentityCase& c = GetParam();
    PrinterCase pc(c.steps, [](Outcome& o) {
        CCupsLink link;
        o.dwIdentity = link.OpenUsbPrinter();
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwIdentity, c.dwIdentity);
    EXPECT_EQ(pc.Written(), (Bytes{0xA5, 0x00, 0x03, 0x50, 0x80, 0x09}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OpenUsbPrinterTest,
    ::testing::Values(
        IdentityCase{"identity", {Expect(6), Send(Reply({0x05, 0x10, 0x17}))}, 0x0D160510},
        // The header is not examined: a wrong start byte still counts.
        IdentityCase{"header_not_examined", {Expect(6), Send({0x00, 0x00, 0x00, 0, 0, 0, 0x01, 0x02, 0x03})},
                     0x0D160102},
        IdentityCase{"no_answer", {Expect(6), CloseBack()}, 0},
        IdentityCase{"header_only", {Expect(6), Send({0xA5, 0x00, 0x03, 0, 0, 0}), CloseBack()}, 0},
        IdentityCase{"payload_cut", {Expect(6), Send({0xA5, 0x00, 0x06, 0, 0, 0, 0x05, 0x10}), CloseBack()}, 0}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.pszName); });

}  // namespace

// Work handed to the link for the next long pause runs once, inside the
// first pause of at least 100 ms, and shortens that pause by the time it
// took; the printer never waits less than the protocol's pauses.
struct PauseWorkCase {
    const char* pszName;
    std::vector<unsigned long> Pauses;  // the link's pauses, in order
    unsigned long dwWorkMs;             // virtual time the work takes
    int nRunsAfterPauses;               // 1 when one of the pauses ran it
    long lPausedMs;                     // total virtual time paused
};

void PrintTo(const PauseWorkCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class LinkPauseWork : public ::testing::TestWithParam<PauseWorkCase> {};

// Work that counts its runs and takes the given virtual time.
class CCountingWork final : public CPauseWork {
public:
    CCountingWork(CMemoryTransport* pTransport, unsigned long dwWorkMs) : m_pTransport(pTransport), m_dwWorkMs(dwWorkMs) {}
    void RunInPause() override
    {
        ++nRuns;
        if (m_pTransport != nullptr && m_dwWorkMs != 0)
            m_pTransport->Pause(m_dwWorkMs);  // the work's own time, on the virtual clock
    }
    int nRuns = 0;

private:
    CMemoryTransport* m_pTransport;
    unsigned long m_dwWorkMs;
};

TEST_P(LinkPauseWork, RunsOnceInTheFirstLongPauseAndKeepsItsLength)
{
    const PauseWorkCase& c = GetParam();
    CMemoryTransport Transport;
    CUsbLink Link;
    Link.SetTransport(&Transport);
    CCountingWork Work(&Transport, c.dwWorkMs);
    {
        CPauseWorkScope Scope(&Link, &Work);
        for (unsigned long dwMs : c.Pauses)
            Link.Pause(dwMs);
        EXPECT_EQ(Work.nRuns, c.nRunsAfterPauses);
        EXPECT_EQ(Transport.Paused().count(), c.lPausedMs);
        // Done work is not run again.
        Link.Pause(1000);
        EXPECT_EQ(Work.nRuns, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPauseWork,
    ::testing::Values(PauseWorkCase{"LongPauseTakesTheWork", {10, 200, 200}, 0, 1, 410},
                      PauseWorkCase{"WorkShortensItsPause", {10, 200}, 150, 1, 210},
                      PauseWorkCase{"WorkLongerThanThePauseAddsNoWait", {200, 10}, 300, 1, 310},
                      PauseWorkCase{"ShortPausesLeaveIt", {10, 50, 99}, 0, 0, 159},
                      PauseWorkCase{"NoPauseLeavesIt", {}, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PauseWorkCase>& info) { return std::string(info.param.pszName); });

TEST(LinkPauseWork, TheScopeTakesTheWorkBack)
{
    CMemoryTransport Transport;
    CUsbLink Link;
    CCountingWork Work(nullptr, 0);
    {
        // Without a transport there is no pause to run it in.
        CPauseWorkScope Scope(&Link, &Work);
        Link.Pause(1000);
        EXPECT_EQ(Work.nRuns, 0);
    }
    // Once its owner took it back, a long pause leaves it alone.
    Link.SetTransport(&Transport);
    Link.Pause(1000);
    EXPECT_EQ(Work.nRuns, 0);
    EXPECT_EQ(Transport.Paused().count(), 1000);
}
