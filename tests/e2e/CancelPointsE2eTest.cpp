// Every wait of the filters ends within a second of CUPS's cancel
// (SIGTERM): the wait for the raster stream or the command file, the
// protocol's pauses, the wait for a reply and the resume loop's pauses.
// A cancelled job ends as a cancel wherever it is: exit status 0, an INFO
// line, no ERROR line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <cups/raster.h>

#include "E2eHarness.h"
#include "tests/support/ChildProcess.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Where the program waits when the signal comes.
enum class EWhere {
    RasterStdin,   // rastertoV93m reading standard input, which stays open
    CommandStdin,  // commandtoV93m reading standard input, which stays open
    RasterOpen,    // rastertoV93m opening its file argument, a FIFO nobody writes
    CommandOpen,   // commandtoV93m opening its file argument, a FIFO nobody writes
    Print,         // rastertoV93m printing under the emulator
    Command,       // commandtoV93m under the emulator
};

struct tagCANCEL_POINT {
    const char* pszName;
    EWhere eWhere;
    std::string strInput;  // stdin rows: the bytes written (the pipe stays open); Command: the command file
    json Scenario;         // emulator rows
    const char* pszCode;   // emulator rows: the signal goes once the printer got this command...
    int nCount;            // ...this many times (the wait follows that exchange)
};

// The case's name in test output.
void PrintTo(const tagCANCEL_POINT& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// A raster stream: the synchronisation word, one page header of a 24-bit
// 64 x 64 page and nPixelBytes bytes of its pixels.
std::string RasterPrefix(size_t nPixelBytes)
{
    std::string strOut;
    cups_raster_t* pRaster = cupsRasterOpenIO(
        [](void* pCtx, unsigned char* pBuffer, size_t nLen) -> ssize_t {
            static_cast<std::string*>(pCtx)->append(reinterpret_cast<const char*>(pBuffer), nLen);
            return static_cast<ssize_t>(nLen);
        },
        &strOut, CUPS_RASTER_WRITE);
    cups_page_header2_t Header;
    std::memset(&Header, 0, sizeof(Header));
    Header.cupsWidth = 64;
    Header.cupsHeight = 64;
    Header.cupsBitsPerPixel = 24;
    Header.cupsBitsPerColor = 8;
    Header.cupsBytesPerLine = 64 * 3;
    Header.cupsColorSpace = CUPS_CSPACE_RGB;
    Header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    Header.NumCopies = 1;
    Header.HWResolution[0] = Header.HWResolution[1] = 300;
    cupsRasterWriteHeader2(pRaster, &Header);
    std::vector<unsigned char> Pixels(nPixelBytes, 0x80);
    if (!Pixels.empty())
        cupsRasterWritePixels(pRaster, Pixels.data(), static_cast<unsigned>(Pixels.size()));
    cupsRasterClose(pRaster);
    return strOut;
}

std::vector<tagCANCEL_POINT> CancelPoints()
{
    const json Suspended = json::array({{{"id", 5}, {"state", 3}}, {{"id", 6}, {"state", 3}},
                                        {{"id", 7}, {"state", 3}}, {{"id", 8}, {"state", 3}}});
    return {
        {"raster_stream_not_begun", EWhere::RasterStdin, "", {}, "", 0},
        {"raster_page_half_read", EWhere::RasterStdin, RasterPrefix(64 * 3 * 10), {}, "", 0},
        {"command_file_not_begun", EWhere::CommandStdin, "", {}, "", 0},
        {"command_line_half_read", EWhere::CommandStdin, "#CUPS-COMMAND\nReportLe", {}, "", 0},
        // The open of a file argument that is a FIFO without a writer.
        {"raster_file_open", EWhere::RasterOpen, "", {}, "", 0},
        {"command_file_open", EWhere::CommandOpen, "", {}, "", 0},
        // The 1 s pause between two polls of a busy printer.
        {"busy_poll_pause", EWhere::Print, "", {{"status", "81 00 00"}}, "0x0400", 3},
        // The 10 s wait for a reply that never comes.
        {"reply_wait", EWhere::Print, "",
         {{"faults", json::array({{{"command", "0x0401"}, {"kind", "no_reply"}}})}}, "0x0401", 1},
        // The pauses after a plane's data block.
        {"pause_after_plane_data", EWhere::Print, "", json::object(), "0x8309", 1},
        // The 5 s pause after the device control command.
        {"device_control_pause", EWhere::Command, "#CUPS-COMMAND\nResumeSuspendedJobs\n", {{"job_list", Suspended}},
         "0x0301", 1},
        // The pause after each resumed job.
        {"resume_loop_pause", EWhere::Command, "#CUPS-COMMAND\nResumeSuspendedJobs\n", {{"job_list", Suspended}},
         "0x0510", 1},
    };
}

// True once the process has ended (a zombie not yet reaped counts).
bool HasEnded(pid_t Pid)
{
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string strStat;
    if (!std::getline(Stat, strStat))
        return true;
    const size_t nParen = strStat.rfind(')');
    return nParen == std::string::npos || nParen + 2 >= strStat.size() || strStat[nParen + 2] == 'Z' ||
           strStat[nParen + 2] == 'X';
}

// True once the process catches SIGTERM (its handler is installed).
bool CatchesSigterm(pid_t Pid)
{
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    std::string strLine;
    while (std::getline(Status, strLine))
        if (strLine.rfind("SigCgt:", 0) == 0)
            return (std::stoull(strLine.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Sends SIGTERM to the program and returns the seconds until it ended
// (at most 10: a wait the cancel did not end).
double CancelAndTime(pid_t Pid)
{
    const Clock::time_point tSent = Clock::now();
    kill(Pid, SIGTERM);
    while (!HasEnded(Pid) && Clock::now() - tSent < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::chrono::duration<double>(Clock::now() - tSent).count();
}

size_t CountOf(const std::vector<json>& Transcript, const std::string& strCode)
{
    size_t n = 0;
    for (const json& Line : Transcript)
        if (Line.is_object() && Line.value("code", "") == strCode)
            ++n;
    return n;
}

class CancelPoint : public ::testing::TestWithParam<tagCANCEL_POINT> {};

TEST_P(CancelPoint, EndsWithinASecondAsACancel)
{
    const tagCANCEL_POINT& c = GetParam();
    double dSeconds = -1;
    int nExit = -1;
    std::string strStderr;
    if (c.eWhere != EWhere::Print && c.eWhere != EWhere::Command) {
        const bool bRaster = c.eWhere == EWhere::RasterStdin || c.eWhere == EWhere::RasterOpen;
        const bool bOpen = c.eWhere == EWhere::RasterOpen || c.eWhere == EWhere::CommandOpen;
        std::vector<std::string> Args = {bRaster ? V93M_FILTER_PATH : V93M_COMMAND_PATH, "42", "user", "title",
                                         "1", "PageSize=P6x8"};
        CTempDir FifoDir;
        if (bOpen) {
            Args.push_back(FifoDir.File("input"));
            ASSERT_EQ(mkfifo(Args.back().c_str(), 0600), 0);
        }
        CChildProcess Child(Args);
        Child.Redirect(0, bOpen ? tagREDIRECT::MakeDevNull() : tagREDIRECT::MakePipe());
        Child.Redirect(1, tagREDIRECT::MakeDevNull());
        Child.Redirect(2, tagREDIRECT::MakeCapture());
        Child.Redirect(3, tagREDIRECT::MakeDevNull());
        Child.UnsetEnv("PPD");
        ASSERT_TRUE(Child.Start()) << Child.Result().strError;
        if (!c.strInput.empty()) {
            ASSERT_EQ(write(Child.StdinFd(), c.strInput.data(), c.strInput.size()),
                      static_cast<ssize_t>(c.strInput.size()));
        }
        for (int i = 0; i < 500 && !CatchesSigterm(Child.Pid()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(CatchesSigterm(Child.Pid()));
        // Time to read what was written and block in the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_FALSE(HasEnded(Child.Pid())) << "the program did not wait";
        dSeconds = CancelAndTime(Child.Pid());
        const tagCHILD_RESULT& Result = Child.Wait(std::chrono::seconds(30));
        nExit = Result.ShellStatus();
        strStderr = Result.strErr;
    } else {
        CE2eJob Job;
        Job.Scenario = c.Scenario;
        CTempDir Dir;
        if (c.eWhere == EWhere::Command) {
            Job.Program = V93M_COMMAND_PATH;
            Job.ProgramInput = Dir.File("commands");
            WriteText(Job.ProgramInput, c.strInput);
        }
        const E2eResult R = Job.Run([&](pid_t Emulator) {
            for (int i = 0; i < 6000; ++i) {
                if (CountOf(Job.TranscriptSoFar(), c.pszCode) >= static_cast<size_t>(c.nCount))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Into the wait that follows the exchange.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const pid_t Filter = FindChildOf(Emulator);
            if (Filter > 0 && !HasEnded(Filter))
                dSeconds = CancelAndTime(Filter);
        });
        nExit = R.nExit;
        strStderr = R.strStderr;
    }
    ASSERT_GE(dSeconds, 0) << "no signal was sent: the program never reached the wait\n" << strStderr;
    EXPECT_LT(dSeconds, 1.0) << strStderr;
    EXPECT_EQ(nExit, 0) << strStderr;
    EXPECT_NE(strStderr.find("INFO: Job canceled.\n"), std::string::npos) << strStderr;
    EXPECT_EQ(strStderr.find("ERROR:"), std::string::npos) << strStderr;
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelPoint, ::testing::ValuesIn(CancelPoints()),
                         [](const ::testing::TestParamInfo<tagCANCEL_POINT>& Info) {
                             return std::string(Info.param.pszName);
                         });

} // namespace
