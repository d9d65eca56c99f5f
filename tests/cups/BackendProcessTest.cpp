// The v93memu backend run as CUPS runs it, without a scheduler: device
// listing, refusal of bad URIs and job ids, and replies on descriptor 3.
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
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
    EXPECT_EQ(run.strOut.rfind("direct v93memu ", 0), 0u) << run.strOut;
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
    const std::string strId = "MFG:Quorvane;MDL:V93m;CMD:V93m;CLS:PRINTER;";
    // Command, CUPS_SC_STATUS_OK (1), big-endian length, the device id.
    std::string strExpected("\x04\x01\x00", 3);
    strExpected += static_cast<char>(strId.size());
    strExpected += strId;
    EXPECT_EQ(run.strSideReply, strExpected);
}

} // namespace
