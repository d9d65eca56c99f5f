// The v93memu backend run as CUPS runs it, without a scheduler: device
// listing, refusal of bad URIs and job ids, replies on descriptor 3, the
// printer's state kept from job to job in the record directory, the access
// of the recordings and a record directory that cannot be written. The
// filters run beside it as cupsd runs them: the filter's output is the
// backend's input, the back channel a pipe between them, one standard error
// for both and the umask 077.
#include <gtest/gtest.h>

#include "base/ModelIdentity.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class CTempDir {
public:
    CTempDir()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "v93m-backend-XXXXXX").string();
        if (char* psz = mkdtemp(strTemplate.data()))
            m_strPath = psz;
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath, ec);
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// cupsd starts filters and backends with umask 077.
void CupsdUmask()
{
    umask(077);
}

// A user id the children switch to before exec (root's tests run them as an
// unprivileged user, as cupsd runs them as lp), or 0 to stay.
uid_t g_uidRunAs = 0;
gid_t g_gidRunAs = 0;

void CupsdChild()
{
    umask(077);
    if (g_uidRunAs != 0 && (setgroups(0, nullptr) != 0 || setgid(g_gidRunAs) != 0 || setuid(g_uidRunAs) != 0))
        _exit(126);
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct tagRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
    std::vector<unsigned char> vecBackChannel;
    std::string strSideReply;
};

// Runs the backend with the given arguments (after argv[0]), DEVICE_URI
// (null: unset) and standard input bytes; descriptor 3 is a pipe whose
// contents are returned. With a side-channel request, descriptor 4 is a
// socket that carries it, and what comes back is returned.
tagRun RunBackend(const std::vector<std::string>& vecArgs, const char* pszUri, const std::string& strInput,
                  const CTempDir& dir, const std::string& strSideRequest = "")
{
    tagRun run;
    std::string strIn = dir.Path() + "/stdin";
    std::ofstream(strIn, std::ios::binary) << strInput;
    int afdSide[2] = {-1, -1};
    if (!strSideRequest.empty()) {
        if (socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, afdSide) != 0)
            return run;
        if (write(afdSide[0], strSideRequest.data(), strSideRequest.size())
            != static_cast<ssize_t>(strSideRequest.size()))
            return run;
    }
    std::vector<std::string> vecArgv = {V93MEMU_PATH};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    CChildProcess child(vecArgv);
    child.Redirect(0, tagREDIRECT::MakeReadFile(strIn));
    child.Redirect(1, tagREDIRECT::MakeCapture());
    child.Redirect(2, tagREDIRECT::MakeCapture());
    child.Redirect(3, tagREDIRECT::MakeCapture());
    if (afdSide[1] >= 0)
        child.Redirect(4, tagREDIRECT::MakeDescriptor(afdSide[1]));
    child.SetChildHook(CupsdUmask);
    if (pszUri != nullptr)
        child.SetEnv("DEVICE_URI", pszUri);
    else
        child.UnsetEnv("DEVICE_URI");
    const tagCHILD_RESULT& result = child.Run(std::chrono::seconds(60));
    EXPECT_FALSE(result.bKilledAtDeadline);
    EXPECT_EQ(result.nExecErrno, 0);
    if (afdSide[0] >= 0) {
        close(afdSide[1]);
        char szBuf[4096];
        ssize_t nSide;
        while ((nSide = read(afdSide[0], szBuf, sizeof(szBuf))) > 0)
            run.strSideReply.append(szBuf, static_cast<size_t>(nSide));
        close(afdSide[0]);
    }
    run.nExit = result.ShellStatus();
    run.strOut = result.strOut;
    run.strErr = result.strErr;
    run.vecBackChannel.assign(result.strFd3.begin(), result.strFd3.end());
    return run;
}

const std::vector<std::string> kJobArgs = {"7", "alice", "photo", "1", "PageSize=P6x8"};

TEST(BackendProcess, ListsItsDeviceWithoutArguments)
{
    CTempDir dir;
    tagRun run = RunBackend({}, nullptr, "", dir);
    EXPECT_EQ(run.nExit, 0);
    // The emulator keeps its own copy of the printer's names: they must be
    // the ones the PPD and the printer application use.
    EXPECT_EQ(run.strOut, std::string("direct v93memu \"") + kModelIdentity.pszMakeAndModel +
                              "\" \"V93m printer emulator\" \"" + kModelIdentity.pszDeviceId + "\" \"\"\n");
}

struct tagRefusal {
    const char* pszName;
    std::vector<std::string> vecArgs;
    const char* pszUri;
    int nExit; // CUPS_BACKEND_FAILED 1, CUPS_BACKEND_STOP 4
    const char* pszMessage;
};

void PrintTo(const tagRefusal& c, std::ostream* os)
{
    *os << c.pszName;
}

class BackendRefusalTest : public testing::TestWithParam<tagRefusal> {};

TEST_P(BackendRefusalTest, RefusesWithAReason)
{
    const tagRefusal& c = GetParam();
    CTempDir dir;
    std::string strUri = c.pszUri == nullptr ? "" : c.pszUri;
    size_t nAt = strUri.find("@DIR@");
    if (nAt != std::string::npos)
        strUri.replace(nAt, 5, dir.Path());
    tagRun run = RunBackend(c.vecArgs, c.pszUri == nullptr ? nullptr : strUri.c_str(), "", dir);
    EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
    EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << run.strErr;
    EXPECT_TRUE(run.vecBackChannel.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendRefusalTest,
    testing::Values(
        tagRefusal{"TooFewArguments", {"7", "alice", "photo"}, "v93memu:/", 1, "Usage:"},
        tagRefusal{"ForeignScheme", kJobArgs, "usb://V93m", 4, "ERROR: Bad emulator device URI"},
        tagRefusal{"RelativeRecordDir", kJobArgs, "v93memu:/?record=rec", 4, "ERROR: Bad emulator device URI"},
        tagRefusal{"Traversal", kJobArgs, "v93memu:/?record=/tmp/../etc", 4, "ERROR: Bad emulator device URI"},
        tagRefusal{"MissingScenario", kJobArgs, "v93memu:/?scenario=@DIR@/none.json", 4, "ERROR: Emulator scenario"},
        tagRefusal{"JobIdWithPath", {"1/..", "alice", "photo", "1", ""}, "v93memu:/", 1, "ERROR: Bad job id"},
        tagRefusal{"MissingInputFile",
                   {"7", "alice", "photo", "1", "", "/nonexistent/print.bin"},
                   "v93memu:/",
                   1,
                   "ERROR: Cannot open"}),
    [](const testing::TestParamInfo<tagRefusal>& info) { return std::string(info.param.pszName); });

TEST(BackendProcess, AnswersOnTheBackChannelAndRecordsPerJob)
{
    CTempDir dir;
    std::string strScenario = dir.Path() + "/busy.json";
    std::ofstream(strScenario) << R"({"description": "busy", "status": {"default": "81 00 00"}})";
    std::string strUri = "v93memu:/?scenario=" + strScenario + "&record=" + dir.Path() + "/rec";
    // Two status queries (0x0400), as the filter sends them.
    const std::string strQuery("\xA5\x00\x03\x50\x04\x00", 6);
    tagRun run = RunBackend(kJobArgs, strUri.c_str(), strQuery + strQuery, dir);
    EXPECT_EQ(run.nExit, 0) << run.strErr;

    const std::vector<unsigned char> vecReply = {0xA5, 0x00, 0x06, 0x00, 0x04, 0x00, 0x81, 0x00, 0x00};
    std::vector<unsigned char> vecExpected = vecReply;
    vecExpected.insert(vecExpected.end(), vecReply.begin(), vecReply.end());
    EXPECT_EQ(run.vecBackChannel, vecExpected);

    std::string strJobDir = dir.Path() + "/rec/job-7";
    std::string strTranscript = ReadFile(strJobDir + "/transcript.jsonl");
    EXPECT_EQ(std::count(strTranscript.begin(), strTranscript.end(), '\n'), 2) << strTranscript;
    std::string strSummary = ReadFile(strJobDir + "/summary.json");
    EXPECT_NE(strSummary.find("\"busy\""), std::string::npos) << strSummary;
    EXPECT_NE(strSummary.find("\"sheets_printed\": 0"), std::string::npos) << strSummary;
}

TEST(BackendProcess, AnswersSideChannelRequests)
{
    CTempDir dir;
    // CUPS_SC_CMD_GET_DEVICE_ID (4), no status, no data.
    tagRun run = RunBackend(kJobArgs, "v93memu:/", "", dir, std::string("\x04\x00\x00\x00", 4));
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const std::string strId = kModelIdentity.pszDeviceId;
    // Command, CUPS_SC_STATUS_OK (1), big-endian length, the device id.
    std::string strExpected("\x04\x01\x00", 3);
    strExpected += static_cast<char>(strId.size());
    strExpected += strId;
    EXPECT_EQ(run.strSideReply, strExpected);
}

// --- The printer's state from job to job -------------------------------------

// Frames as the filter sends them.
std::string Frame(unsigned short wCode, const std::string& strParams = "")
{
    const size_t nLen = strParams.size() + 3;
    std::string str = {'\xA5', static_cast<char>(nLen >> 8), static_cast<char>(nLen), '\x50',
                       static_cast<char>(wCode >> 8), static_cast<char>(wCode)};
    return str + strParams;
}

// One sheet of one line on plane 1, ended: print format, plane command,
// one print data block, end job.
std::string OneLineSheet()
{
    const size_t nLine = 1844;
    const size_t nLen = nLine + 8;
    std::string strData = {'\xA5',
                           static_cast<char>(nLen >> 16),
                           static_cast<char>(nLen >> 8),
                           '\x50',
                           '\x83',
                           '\x09',
                           static_cast<char>(nLen),
                           0,
                           0,
                           0,
                           1};
    return Frame(0x8100, std::string(14, '\0')) + Frame(0x8202) + strData + std::string(nLine, '\x40')
           + Frame(0x0501, std::string("\x00\x00\x01", 3));
}

const std::string kCountersQuery = Frame(0x040B);
// The default scenario's counters: 400 of type 1, 300 prints left (type 3).
const std::vector<unsigned char> kFreshCounters = {0xA5, 0x00, 0x0E, 0x00, 0x04, 0x0B, 0x02, 0x01, 0x00,
                                                   0x00, 0x01, 0x90, 0x03, 0x00, 0x00, 0x01, 0x2C};

struct tagCHAIN {
    int nFilterExit = -1;
    int nBackendExit = -1;
    std::string strErr; // both programs' standard error, in the order written
};

// Runs a filter and the backend as cupsd does for a queue on the emulator:
// the filter's output is the backend's input, the back channel a pipe from
// the backend to the filter (non-blocking on the filter's side), one
// standard error for both, umask 077. vecArgs: job id, user, title,
// copies, options; the filter also gets strFile.
tagCHAIN RunChain(const char* pszFilter, const std::vector<std::string>& vecArgs, const std::string& strFile,
                  const std::string& strUri, const CTempDir& dir)
{
    tagCHAIN chain;
    int afdData[2] = {-1, -1};
    int afdBack[2] = {-1, -1};
    const std::string strErrPath = dir.Path() + "/stderr.txt";
    const int fdErr = open(strErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fdErr < 0 || pipe2(afdData, O_CLOEXEC) != 0 || pipe2(afdBack, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return chain;
    }
    fcntl(afdBack[0], F_SETFL, O_NONBLOCK);

    std::vector<std::string> vecBackendArgv = {V93MEMU_PATH};
    vecBackendArgv.insert(vecBackendArgv.end(), vecArgs.begin(), vecArgs.end());
    CChildProcess backend(vecBackendArgv);
    backend.Redirect(0, tagREDIRECT::MakeDescriptor(afdData[0]));
    backend.Redirect(1, tagREDIRECT::MakeDevNull());
    backend.Redirect(2, tagREDIRECT::MakeDescriptor(fdErr));
    backend.Redirect(3, tagREDIRECT::MakeDescriptor(afdBack[1]));
    backend.SetEnv("DEVICE_URI", strUri);
    backend.SetChildHook(CupsdChild);

    std::vector<std::string> vecFilterArgv = {pszFilter};
    vecFilterArgv.insert(vecFilterArgv.end(), vecArgs.begin(), vecArgs.end());
    vecFilterArgv.push_back(strFile);
    CChildProcess filter(vecFilterArgv);
    filter.SetArgv0("V93m-emu"); // cupsd passes the queue name
    filter.Redirect(0, tagREDIRECT::MakeDevNull());
    filter.Redirect(1, tagREDIRECT::MakeDescriptor(afdData[1]));
    filter.Redirect(2, tagREDIRECT::MakeDescriptor(fdErr));
    filter.Redirect(3, tagREDIRECT::MakeDescriptor(afdBack[0]));
    filter.SetEnv("DEVICE_URI", strUri);
    filter.SetChildHook(CupsdChild);

    const bool bStarted = backend.Start() && filter.Start();
    for (int fd : {afdData[0], afdData[1], afdBack[0], afdBack[1], fdErr})
        close(fd);
    if (!bStarted) {
        ADD_FAILURE() << "could not start: " << backend.Result().strError << filter.Result().strError;
        return chain;
    }
    const tagCHILD_RESULT& filterResult = filter.Wait(std::chrono::seconds(120));
    EXPECT_FALSE(filterResult.bKilledAtDeadline) << "the filter hung";
    const tagCHILD_RESULT& backendResult = backend.Wait(std::chrono::seconds(30));
    EXPECT_FALSE(backendResult.bKilledAtDeadline) << "the backend hung";
    chain.nFilterExit = filterResult.ShellStatus();
    chain.nBackendExit = backendResult.ShellStatus();
    chain.strErr = ReadFile(strErrPath);
    return chain;
}

// The last ribbon report of a filter: marker level and prints left, or -1s.
std::pair<int, long> LastRibbonReport(const std::string& strErr)
{
    static const std::regex re(R"(ATTR: marker-levels=(\d+) marker-message="(\d+) prints? left)");
    std::pair<int, long> report = {-1, -1};
    for (std::sregex_iterator it(strErr.begin(), strErr.end(), re), end; it != end; ++it)
        report = {std::stoi((*it)[1]), std::stol((*it)[2])};
    return report;
}

#if defined(V93M_FILTER_PATH) && defined(V93M_COMMAND_FILTER_PATH) && defined(V93M_TESTCHART_PATH)
constexpr bool kHaveFilters = true;
#else
constexpr bool kHaveFilters = false;
#define V93M_FILTER_PATH ""
#define V93M_COMMAND_FILTER_PATH ""
#define V93M_TESTCHART_PATH ""
#endif

// A raster file of PAGES pages of the page size, made by the chart tool.
std::string MakeRaster(const CTempDir& dir, const char* pszPageSize, int nPages)
{
    const std::string strPath = dir.Path() + "/chart.ras";
    CChildProcess chart({V93M_TESTCHART_PATH, "-p", pszPageSize, "-n", std::to_string(nPages), "-o", strPath});
    const tagCHILD_RESULT& result = chart.Run(std::chrono::seconds(60));
    EXPECT_EQ(result.ShellStatus(), 0) << result.strErr;
    chmod(strPath.c_str(), 0644);
    return strPath;
}

// A ReportLevels command job before and after a print of two sheets: the
// prints left the filter reports drop by the sheets the print made.
TEST(BackendState, PrintsLeftDropByTheSheetsPrintedFromJobToJob)
{
    if (!kHaveFilters)
        GTEST_SKIP() << "needs rastertoV93m, commandtoV93m and v93m-testchart";
    CTempDir dir;
    const std::string strRaster = MakeRaster(dir, "P6x8", 2);
    const std::string strLevels = dir.Path() + "/levels.cmd";
    std::ofstream(strLevels) << "#CUPS-COMMAND\nReportLevels\n";
    const std::string strUri = "v93memu:/?record=" + dir.Path() + "/rec";

    tagCHAIN before = RunChain(V93M_COMMAND_FILTER_PATH, {"1", "alice", "levels", "1", ""}, strLevels, strUri, dir);
    EXPECT_EQ(before.nFilterExit, 0) << before.strErr;
    EXPECT_EQ(before.nBackendExit, 0) << before.strErr;
    EXPECT_EQ(LastRibbonReport(before.strErr), std::make_pair(75, 300L)) << before.strErr;

    tagCHAIN print = RunChain(V93M_FILTER_PATH, {"2", "alice", "chart", "1", "PageSize=P6x8"}, strRaster, strUri, dir);
    EXPECT_EQ(print.nFilterExit, 0) << print.strErr;
    EXPECT_EQ(print.nBackendExit, 0) << print.strErr;
    const std::string strSummary = ReadFile(dir.Path() + "/rec/job-2/summary.json");
    EXPECT_NE(strSummary.find("\"sheets_printed\": 2"), std::string::npos) << strSummary;

    tagCHAIN after = RunChain(V93M_COMMAND_FILTER_PATH, {"3", "alice", "levels", "1", ""}, strLevels, strUri, dir);
    EXPECT_EQ(after.nBackendExit, 0) << after.strErr;
    EXPECT_EQ(LastRibbonReport(after.strErr), std::make_pair(74, 298L)) << after.strErr;
    const std::string strState = ReadFile(dir.Path() + "/rec/printer-state.json");
    EXPECT_NE(strState.find("\"sheets_printed\": 2"), std::string::npos) << strState;
}

// The printer's job ids go on from job to job too.
TEST(BackendState, JobIdsGoOnFromJobToJob)
{
    CTempDir dir;
    const std::string strUri = "v93memu:/?record=" + dir.Path() + "/rec";
    const std::string strStart = Frame(0x0500, std::string(3, '\0'));
    tagRun first = RunBackend({"1", "alice", "a", "1", ""}, strUri.c_str(), strStart + strStart, dir);
    tagRun second = RunBackend({"2", "alice", "b", "1", ""}, strUri.c_str(), strStart, dir);
    EXPECT_EQ(first.nExit, 0) << first.strErr;
    EXPECT_EQ(second.nExit, 0) << second.strErr;
    ASSERT_EQ(second.vecBackChannel.size(), 9u);
    EXPECT_EQ(second.vecBackChannel[7] << 8 | second.vecBackChannel[8], 3) << "ids 1 and 2 went to the first job";
}

// Two queues recording into one directory share one printer: a job waits
// while another holds the printer's state, then goes on from what that job
// left.
TEST(BackendState, WaitsForTheJobThatHoldsThePrinter)
{
    CTempDir dir;
    const std::string strRec = dir.Path() + "/rec";
    ASSERT_EQ(mkdir(strRec.c_str(), 0755), 0);
    const std::string strLock = strRec + "/printer-state.lock";
    int fdLock = open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fdLock, 0);
    ASSERT_EQ(flock(fdLock, LOCK_EX), 0);
    std::ofstream(strRec + "/printer-state.json") << R"({"format": 1,
      "ribbon": {"code": 4101, "class": 4, "loaded_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 300}]},
      "ribbon_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 41}],
      "next_job_id": 9, "sheets_printed": 259})";

    const std::string strErrPath = dir.Path() + "/stderr.txt";
    CChildProcess child({V93MEMU_PATH, "8", "bob", "b", "1", ""});
    child.Redirect(0, tagREDIRECT::MakePipe());
    child.Redirect(2, tagREDIRECT::MakeWriteFile(strErrPath));
    child.Redirect(3, tagREDIRECT::MakeCapture());
    child.SetEnv("DEVICE_URI", "v93memu:/?record=" + strRec);
    child.SetChildHook(CupsdUmask);
    ASSERT_TRUE(child.Start()) << child.Result().strError;
    ASSERT_EQ(write(child.StdinFd(), kCountersQuery.data(), kCountersQuery.size()),
              static_cast<ssize_t>(kCountersQuery.size()));
    bool bWaiting = false;
    for (int i = 0; i < 300 && !bWaiting; ++i) {
        bWaiting = ReadFile(strErrPath).find("INFO: Waiting for another job") != std::string::npos;
        if (!bWaiting)
            usleep(20 * 1000);
    }
    EXPECT_TRUE(bWaiting) << ReadFile(strErrPath);
    EXPECT_EQ(ReadFile(strRec + "/job-8/transcript.jsonl"), "") << "nothing answered while the other job holds it";
    close(fdLock); // the other job ends
    const tagCHILD_RESULT& result = child.Wait(std::chrono::seconds(60));
    EXPECT_EQ(result.ShellStatus(), 0) << ReadFile(strErrPath);
    // 41 prints left, as the other job left them
    const std::vector<unsigned char> vecExpected = {0xA5, 0x00, 0x0E, 0x00, 0x04, 0x0B, 0x02, 0x01, 0x00,
                                                    0x00, 0x01, 0x90, 0x03, 0x00, 0x00, 0x00, 0x29};
    EXPECT_EQ(std::vector<unsigned char>(result.strFd3.begin(), result.strFd3.end()), vecExpected);
}

struct tagDAMAGE {
    const char* pszName;
    void (*pfnMake)(const std::string& strState, const std::string& strDir);
    bool bMovedAside; // the damaged entry is found as printer-state.json.bad afterwards
};

void PrintTo(const tagDAMAGE& c, std::ostream* os)
{
    *os << c.pszName;
}

void WriteState(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

// A valid state with 5 prints left on the default ribbon.
const char* const kFivePrintsLeft = R"({"format": 1,
  "ribbon": {"code": 4101, "class": 4, "loaded_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 300}]},
  "ribbon_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 5}], "next_job_id": 9, "sheets_printed": 295})";

class BackendDamagedStateTest : public testing::TestWithParam<tagDAMAGE> {};

// A damaged or planted state file never stops the printer: it is set aside
// with a warning that names it, the job meets the scenario's fresh ribbon,
// and a sound state file replaces it.
TEST_P(BackendDamagedStateTest, WarnsAndStartsFromTheScenario)
{
    const tagDAMAGE& c = GetParam();
    CTempDir dir;
    const std::string strRec = dir.Path() + "/rec";
    std::filesystem::create_directory(strRec);
    const std::string strState = strRec + "/printer-state.json";
    c.pfnMake(strState, dir.Path());
    const std::string strUri = "v93memu:/?record=" + strRec;

    tagRun run = RunBackend(kJobArgs, strUri.c_str(), kCountersQuery, dir);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("WARNING: Emulated printer state " + strState), std::string::npos) << run.strErr;
    EXPECT_EQ(run.vecBackChannel, kFreshCounters);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(strState, ec)));
    EXPECT_NE(ReadFile(strState).find("\"format\": 1"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(strState + ".bad", ec)), c.bMovedAside);
    // whatever a planted link pointed at is left as it was
    EXPECT_EQ(ReadFile(dir.Path() + "/elsewhere.json"), kFivePrintsLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendDamagedStateTest,
    testing::Values(
        tagDAMAGE{"NotJson", [](const std::string& s, const std::string& d) {
                      WriteState(s, "{\"format\": 1, \"ribb");
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true},
        tagDAMAGE{"CountAbove32Bits", [](const std::string& s, const std::string& d) {
                      std::string str = kFivePrintsLeft;
                      str.replace(str.find("\"count\": 5"), 10, "\"count\": 4294967296");
                      WriteState(s, str);
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true},
        tagDAMAGE{"NegativeCount", [](const std::string& s, const std::string& d) {
                      std::string str = kFivePrintsLeft;
                      str.replace(str.find("\"count\": 5"), 10, "\"count\": -5");
                      WriteState(s, str);
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true},
        tagDAMAGE{"Huge", [](const std::string& s, const std::string& d) {
                      WriteState(s, std::string(1 << 20, ' ') + kFivePrintsLeft);
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true},
        tagDAMAGE{"SymbolicLink", [](const std::string& s, const std::string& d) {
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                      std::filesystem::create_symlink(d + "/elsewhere.json", s);
                  }, true},
        tagDAMAGE{"Fifo", [](const std::string& s, const std::string& d) {
                      mkfifo(s.c_str(), 0600);
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true},
        tagDAMAGE{"Directory", [](const std::string& s, const std::string& d) {
                      std::filesystem::create_directory(s);
                      WriteState(d + "/elsewhere.json", kFivePrintsLeft);
                  }, true}),
    [](const testing::TestParamInfo<tagDAMAGE>& info) { return std::string(info.param.pszName); });

struct tagACCESS_CASE {
    const char* pszName;
    mode_t RecordDirMode; // 0: the backend makes the record directory
    bool bOtherGroup;     // the record directory belongs to another group (with set-group-ID)
    mode_t ExpectDir;
    mode_t ExpectFile;
};

void PrintTo(const tagACCESS_CASE& c, std::ostream* os)
{
    *os << c.pszName;
}

class BackendRecordAccessTest : public testing::TestWithParam<tagACCESS_CASE> {};

// Under cupsd's umask 077 the recordings still get the access the record
// directory gives: its readers may read them, nobody else may write them.
TEST_P(BackendRecordAccessTest, RecordingsAreAsReadableAsTheRecordDirectory)
{
    const tagACCESS_CASE& c = GetParam();
    CTempDir dir;
    const std::string strRec = dir.Path() + "/rec";
    gid_t gidExpected = getegid();
    if (c.RecordDirMode != 0) {
        ASSERT_EQ(mkdir(strRec.c_str(), 0700), 0);
        if (c.bOtherGroup) {
            if (geteuid() != 0)
                GTEST_SKIP() << "giving the directory another group needs root";
            gidExpected = 65534;
            ASSERT_EQ(chown(strRec.c_str(), static_cast<uid_t>(-1), gidExpected), 0);
        }
        ASSERT_EQ(chmod(strRec.c_str(), c.RecordDirMode), 0);
    }
    const std::string strUri = "v93memu:/?record=" + strRec;
    tagRun run = RunBackend(kJobArgs, strUri.c_str(), OneLineSheet(), dir);
    ASSERT_EQ(run.nExit, 0) << run.strErr;

    struct stat st;
    if (c.RecordDirMode == 0) {
        ASSERT_EQ(stat(strRec.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << "the record directory the backend made";
    }
    const std::string strJob = strRec + "/job-7";
    ASSERT_EQ(stat(strJob.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.ExpectDir) << "job-7";
    EXPECT_EQ(st.st_gid, gidExpected) << "job-7";
    for (const std::string& strFile :
         {strJob + "/transcript.jsonl", strJob + "/summary.json", strJob + "/sheet-1-format.json",
          strJob + "/sheet-1-plane-1.bin", strJob + "/sheet-1.png", strRec + "/printer-state.json",
          strRec + "/printer-state.lock"}) {
        ASSERT_EQ(stat(strFile.c_str(), &st), 0) << strFile;
        EXPECT_EQ(st.st_mode & 07777, c.ExpectFile) << strFile;
        EXPECT_EQ(st.st_gid, gidExpected) << strFile;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendRecordAccessTest,
    testing::Values(tagACCESS_CASE{"PrivateDirectory", 0700, false, 0700, 0600},
                    tagACCESS_CASE{"GroupReadable", 0750, false, 0750, 0640},
                    tagACCESS_CASE{"GroupWritableStaysOwnerWritable", 0770, false, 0750, 0640},
                    tagACCESS_CASE{"WorldReadable", 0755, false, 0755, 0644},
                    tagACCESS_CASE{"SharedWithItsGroup", 02750, true, 0750, 0640},
                    tagACCESS_CASE{"MadeByTheBackend", 0, false, 0755, 0644}),
    [](const testing::TestParamInfo<tagACCESS_CASE>& info) { return std::string(info.param.pszName); });

struct tagSTOP_CASE {
    const char* pszName;
    const char* pszRecord; // below the test's directory
    void (*pfnMake)(const std::string& strDir);
    const char* pszScenario = nullptr; // below the test's directory, when the URI names one
    const char* pszMessage = "record directory @RECORD@ ";
};

void PrintTo(const tagSTOP_CASE& c, std::ostream* os)
{
    *os << c.pszName;
}

class BackendStopTest : public testing::TestWithParam<tagSTOP_CASE> {};

// A record directory the backend cannot write fails the job and stops the
// queue with a message that names the directory, and that message is the
// job's last word: the filter gives up at once and what it says comes
// before it. So does a scenario the backend cannot use.
TEST_P(BackendStopTest, NamesTheFaultAsTheJobsLastMessage)
{
    if (!kHaveFilters)
        GTEST_SKIP() << "needs rastertoV93m and v93m-testchart";
    const tagSTOP_CASE& c = GetParam();
    CTempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string strRaster = MakeRaster(dir, "P6x4", 1);
    c.pfnMake(dir.Path());
    // Root could write anywhere: the programs run as nobody, as cupsd runs them as lp.
    if (geteuid() == 0) {
        g_uidRunAs = 65534;
        g_gidRunAs = 65534;
    }
    const std::string strRecord = dir.Path() + c.pszRecord;
    std::string strUri = "v93memu:/?record=" + strRecord;
    if (c.pszScenario != nullptr)
        strUri += "&scenario=" + dir.Path() + c.pszScenario;
    std::string strMessage = c.pszMessage;
    if (strMessage.find("@RECORD@") != std::string::npos)
        strMessage.replace(strMessage.find("@RECORD@"), 8, strRecord);
    tagCHAIN chain =
        RunChain(V93M_FILTER_PATH, {"7", "alice", "chart", "1", "PageSize=P6x4"}, strRaster, strUri, dir);
    g_uidRunAs = 0;
    g_gidRunAs = 0;

    EXPECT_EQ(chain.nBackendExit, 4) << "CUPS_BACKEND_STOP\n" << chain.strErr;
    EXPECT_NE(chain.nFilterExit, 0) << chain.strErr;
    const size_t nLastError = chain.strErr.rfind("ERROR: ");
    ASSERT_NE(nLastError, std::string::npos) << chain.strErr;
    const std::string strLast = chain.strErr.substr(nLastError, chain.strErr.find('\n', nLastError) - nLastError);
    EXPECT_NE(strLast.find(strMessage), std::string::npos) << chain.strErr;
    EXPECT_EQ(chain.strErr.find("ERROR: ", chain.strErr.find('\n', nLastError)), std::string::npos) << chain.strErr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendStopTest,
    testing::Values(
        tagSTOP_CASE{"ReadOnlyDirectory", "/ro",
                      [](const std::string& d) {
                          mkdir((d + "/ro").c_str(), 0555);
                          chmod((d + "/ro").c_str(), 0555);
                      }},
        tagSTOP_CASE{"ParentCannotTakeIt", "/ro/rec",
                      [](const std::string& d) {
                          mkdir((d + "/ro").c_str(), 0555);
                          chmod((d + "/ro").c_str(), 0555);
                      }},
        tagSTOP_CASE{"RegularFile", "/file", [](const std::string& d) { std::ofstream(d + "/file") << "x"; }},
        tagSTOP_CASE{"BelowARegularFile", "/file/rec",
                      [](const std::string& d) { std::ofstream(d + "/file") << "x"; }},
        tagSTOP_CASE{"BadScenario", "/rec",
                      [](const std::string& d) { std::ofstream(d + "/bad.json") << R"({"paper_class": 256})"; },
                      "/bad.json", "ERROR: Emulator scenario "}),
    [](const testing::TestParamInfo<tagSTOP_CASE>& info) { return std::string(info.param.pszName); });

} // namespace
