// Runs the filter program as CUPS would: arguments, options, raster on a
// file or standard input, standard output and standard error captured and
// descriptor 3 (the back channel) on /dev/null.

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr const char* kProgramName = "v93m-test-queue";

struct RunResult {
    bool bExited = false;
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
    double dSeconds = 0;
};

struct RunOptions {
    std::vector<std::string> extraEnv;        // NAME=value added to the environment
    std::function<void(pid_t, int)> onStart;  // gets the child and its stdin pipe
    bool bLimitMemory = false;                // make a huge allocation fail
    bool bNoBackChannel = false;              // start with descriptor 3 closed
};

// Runs in the child before exec: caps the address space so that a huge
// allocation fails (AddressSanitizer reserves far more, so under it the
// allocator's own limit in ASAN_OPTIONS does this instead).
void LimitAddressSpace()
{
#ifndef __SANITIZE_ADDRESS__
    struct rlimit lim = {512UL << 20, 512UL << 20};
    setrlimit(RLIMIT_AS, &lim);
#endif
}

RunResult RunFilter(const std::vector<std::string>& args, const RunOptions& opts = {})
{
    std::vector<std::string> argv = {RASTERTOV93M_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child(argv);
    // The program name CUPS gives a filter is the queue's.
    child.SetArgv0(kProgramName);
    for (const std::string& strEnv : opts.extraEnv) {
        const std::size_t nEq = strEnv.find('=');
        child.SetEnv(strEnv.substr(0, nEq), nEq == std::string::npos ? "" : strEnv.substr(nEq + 1));
    }
    if (opts.bLimitMemory) {
        child.SetEnv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1");
        child.SetChildHook(LimitAddressSpace);
    }
    child.Redirect(0, tagREDIRECT::MakePipe());
    child.Redirect(1, tagREDIRECT::MakeCapture());
    child.Redirect(2, tagREDIRECT::MakeCapture());
    child.Redirect(3, opts.bNoBackChannel ? tagREDIRECT::MakeClosed() : tagREDIRECT::MakeDevNull());

    RunResult result;
    EXPECT_TRUE(child.Start()) << child.Result().strError;
    if (child.Pid() <= 0)
        return result;
    if (opts.onStart)
        opts.onStart(child.Pid(), child.StdinFd());
    const tagCHILD_RESULT& r = child.Wait(std::chrono::seconds(60));
    EXPECT_FALSE(r.bKilledAtDeadline);
    EXPECT_EQ(0, r.nExecErrno);
    result.strOut = r.strOut;
    result.strErr = r.strErr;
    result.dSeconds = r.dSeconds;
    result.bExited = r.bExited;
    result.nStatus = r.bExited ? r.nExitCode : -1;
    return result;
}

// Raster files for one test, in a directory of their own.
class FilterProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.Path().empty());
        m_strDir = m_Dir.Path();
    }

    // A raster file holding one page header (and no pixels) with this
    // geometry: enough for everything the filter checks before the job.
    std::string WriteRasterHeader(const char* pszName, unsigned nWidth, unsigned nHeight, unsigned nBytesPerLine)
    {
        std::string strPath = m_strDir + "/" + pszName;
        int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        cups_raster_t* pRaster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof(header));
        header.cupsWidth = nWidth;
        header.cupsHeight = nHeight;
        header.cupsBytesPerLine = nBytesPerLine;
        header.cupsBitsPerPixel = 24;
        header.cupsBitsPerColor = 8;
        header.cupsColorSpace = CUPS_CSPACE_RGB;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsNumColors = 3;
        header.NumCopies = 1;
        EXPECT_NE(0u, cupsRasterWriteHeader2(pRaster, &header));
        cupsRasterClose(pRaster);
        close(fd);
        return strPath;
    }

    CTempDir m_Dir;
    std::string m_strDir;
};

TEST_F(FilterProcessTest, WrongArgumentCountPrintsTheUsageLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {"1", "user", "title", "1"},                                     // 5 with the program name
        {"1", "user", "title", "1", "PageSize=P6x8", "file", "extra"},  // 8
        {},
    };
    for (const auto& args : cases) {
        RunResult r = RunFilter(args);
        EXPECT_TRUE(r.bExited);
        EXPECT_EQ(1, r.nStatus) << args.size();
        EXPECT_EQ(std::string("Usage: ") + kProgramName + " job user title copies options [filename]\n", r.strErr);
        EXPECT_EQ("", r.strOut);
    }
}

TEST_F(FilterProcessTest, EmptyOptionsEndTheRunSilently)
{
    const std::string strRaster = WriteRasterHeader("page.ras", 10, 4, 30);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1", "user", "title", "1", ""},
          std::vector<std::string>{"1", "user", "title", "1", "", strRaster}}) {
        RunResult r = RunFilter(args);
        EXPECT_TRUE(r.bExited);
        EXPECT_EQ(1, r.nStatus);
        EXPECT_EQ("", r.strErr);
        EXPECT_EQ("", r.strOut);
    }
}

TEST_F(FilterProcessTest, MissingRasterFileNeverContactsThePrinter)
{
    RunResult r = RunFilter({"1", "user", "title", "1", "PageSize=P6x8", m_strDir + "/no-such.ras"});
    EXPECT_TRUE(r.bExited);
    EXPECT_EQ(1, r.nStatus);
    EXPECT_EQ("ERROR: Unable to open raster file - : No such file or directory\n", r.strErr);
    EXPECT_EQ("", r.strOut);
    // The filter pauses about a second before it gives up.
    EXPECT_GE(r.dSeconds, 0.9);
}

TEST_F(FilterProcessTest, InputThatIsNotRasterIsRefusedBeforeThePrinterIsContacted)
{
    const std::string strGarbage = m_strDir + "/garbage.ras";
    std::ofstream(strGarbage) << "%!PS-Adobe-3.0\n";
    std::vector<RunResult> runs;
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8", strGarbage}));
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8", m_strDir}));
    RunOptions opts;
    opts.onStart = [](pid_t, int fdIn) { ASSERT_EQ(7, write(fdIn, "garbage", 7)); };
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8"}, opts));
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8"}));  // empty input
    for (const RunResult& r : runs) {
        EXPECT_TRUE(r.bExited);
        EXPECT_EQ(1, r.nStatus);
        EXPECT_EQ(0u, r.strErr.rfind("ERROR: Unable to open raster file - : ", 0)) << r.strErr;
        EXPECT_EQ(std::string::npos, r.strErr.find("No such file")) << r.strErr;
        EXPECT_EQ("", r.strOut);
    }
    EXPECT_NE(std::string::npos, runs[1].strErr.find("Is a directory")) << runs[1].strErr;
}

// Started without a back channel, the filter keeps descriptor 3 on
// /dev/null, so the raster file it opens lands elsewhere and is never read
// as printer replies.
TEST_F(FilterProcessTest, RasterFileNeverTakesTheBackChannelDescriptor)
{
    const std::string strFifo = m_strDir + "/input.fifo";
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0600));
    std::string strFd3;
    bool bFifoSeen = false;
    RunOptions opts;
    opts.bNoBackChannel = true;
    opts.onStart = [&](pid_t pid, int) {
        // Opening the writing end returns once the filter has opened the
        // reading end; it then waits for raster data.
        int fdWrite = open(strFifo.c_str(), O_WRONLY);
        ASSERT_GE(fdWrite, 0);
        const std::string strFdDir = "/proc/" + std::to_string(pid) + "/fd/";
        char szLink[512];
        ssize_t n = readlink((strFdDir + "3").c_str(), szLink, sizeof(szLink) - 1);
        strFd3 = n > 0 ? std::string(szLink, static_cast<std::size_t>(n)) : "(closed)";
        for (int fd = 4; fd < 64 && !bFifoSeen; ++fd) {
            n = readlink((strFdDir + std::to_string(fd)).c_str(), szLink, sizeof(szLink) - 1);
            bFifoSeen = n > 0 && std::string(szLink, static_cast<std::size_t>(n)) == strFifo;
        }
        // A raster stream without pages lets the run end.
        EXPECT_EQ(4, write(fdWrite, "RaS2", 4));
        close(fdWrite);
    };
    RunResult r = RunFilter({"1", "user", "title", "1", "PageSize=P6x8", strFifo}, opts);
    EXPECT_TRUE(r.bExited);
    EXPECT_EQ("/dev/null", strFd3);
    EXPECT_TRUE(bFifoSeen);
}

// Pages the filter cannot take are refused before anything is allocated or
// read for them: no "PAGE:" line, the table's message, exit 1.
struct RefusedPage {
    const char* pszName;
    unsigned nWidth, nHeight, nBytesPerLine;
    bool bLimitMemory;
    const char* pszError;
    off_t nCutAt = 0;  // the file cut to this many bytes (0: whole)
};

void PrintTo(const RefusedPage& c, std::ostream* os)
{
    *os << c.pszName;
}

class RefusedPageTest : public FilterProcessTest, public ::testing::WithParamInterface<RefusedPage> {};

TEST_P(RefusedPageTest, FromFileAndFromStandardInput)
{
    const RefusedPage& c = GetParam();
    const std::string strRaster = WriteRasterHeader(c.pszName, c.nWidth, c.nHeight, c.nBytesPerLine);
    if (c.nCutAt != 0) {
        ASSERT_EQ(0, truncate(strRaster.c_str(), c.nCutAt));
    }
    RunOptions opts;
    opts.bLimitMemory = c.bLimitMemory;
    std::vector<RunResult> runs;
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8", strRaster}, opts));

    std::ifstream in(strRaster, std::ios::binary);
    const std::string strBytes((std::istreambuf_iterator<char>(in)), {});
    opts.onStart = [&strBytes](pid_t, int fdIn) {
        ASSERT_EQ(static_cast<ssize_t>(strBytes.size()), write(fdIn, strBytes.data(), strBytes.size()));
    };
    runs.push_back(RunFilter({"1", "user", "title", "1", "PageSize=P6x8"}, opts));

    for (const RunResult& r : runs) {
        EXPECT_TRUE(r.bExited);
        EXPECT_EQ(1, r.nStatus);
        EXPECT_NE(std::string::npos, r.strErr.find(std::string("ERROR: ") + c.pszError + "\n")) << r.strErr;
        EXPECT_EQ(std::string::npos, r.strErr.find("PAGE:")) << r.strErr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RefusedPageTest,
    ::testing::Values(
        // Lines too short for their pixels.
        RefusedPage{"short-lines.ras", 100, 4, 30, false, "Data format error!"},
        // 50000 lines of 90000 bytes: beyond a 32-bit pixel read.
        RefusedPage{"huge.ras", 30000, 50000, 90000, false, "Data format error!"},
        // 1.2 GB when memory is limited to far less.
        RefusedPage{"no-memory.ras", 20000, 20000, 60000, true,
                    "System resource is insufficient to print this page."},
        // A good header, cut inside (head -c 1000 of a raster file).
        RefusedPage{"cut-header.ras", 1844, 2434, 5532, false, "Data format error!", 1000}),
    [](const ::testing::TestParamInfo<RefusedPage>& info) {
        std::string s = info.param.pszName;
        s.erase(s.find('.'));
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

// A cancel (SIGTERM) before the next page ends the run quietly: the job is
// not finished, an INFO line says why and the exit status is 0.
TEST_F(FilterProcessTest, CancelBeforeAPageEndsTheRunWithoutAnError)
{
    RunOptions opts;
    opts.onStart = [](pid_t pid, int fdIn) {
        // Wait until the filter catches SIGTERM (bit 15 of its caught set).
        const std::string strStatus = "/proc/" + std::to_string(pid) + "/status";
        bool bCaught = false;
        for (int i = 0; i < 1000 && !bCaught; ++i) {
            std::ifstream status(strStatus);
            std::string strLine;
            while (std::getline(status, strLine))
                if (strLine.rfind("SigCgt:", 0) == 0)
                    bCaught = (std::stoull(strLine.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
            if (!bCaught)
                usleep(10000);
        }
        ASSERT_TRUE(bCaught);
        kill(pid, SIGTERM);
        // Then a raster stream without pages.
        ASSERT_EQ(4, write(fdIn, "RaS2", 4));
    };
    RunResult r = RunFilter({"1", "user", "title", "1", "PageSize=P6x8"}, opts);
    EXPECT_TRUE(r.bExited);
    EXPECT_EQ(0, r.nStatus);
    EXPECT_NE(std::string::npos, r.strErr.find("INFO: Job canceled.\n")) << r.strErr;
    EXPECT_EQ(std::string::npos, r.strErr.find("ERROR:")) << r.strErr;
}

} // namespace
