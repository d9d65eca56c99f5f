// The commandtoV93m program as CUPS runs it: under v93m-emulator (the
// printer on standard output and the back channel), with a command file,
// the scheduler's lines read from its standard error and the emulator's
// record telling what reached the printer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestFiles.h"

namespace {

using namespace std::chrono_literals;

// Starts argv with standard output and error going to files and descriptor
// 3 on /dev/null; returns the pid.
pid_t Spawn(const std::vector<std::string>& Args, const std::string& strOut, const std::string& strErr)
{
    // Any non-zero result returns to the caller: the child's pid, or -1 when fork fails.
    // Everything below runs only in the child.
    pid_t Pid = fork();
    if (Pid != 0)
        return Pid;
    // Standard input is /dev/null so the child reads end of file instead of the test's input. The
    // output files are truncated, so text from an earlier run in the same directory cannot mix in.
    int fdIn = open("/dev/null", O_RDONLY);
    int fdOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fdNull = open("/dev/null", O_RDONLY);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    // Descriptor 3 is where CUPS gives a filter its back channel; the spawned program gets
    // /dev/null there, read-only.
    dup2(fdNull, 3);
    // CUPS passes filters a PPD path in this variable; removing it keeps a value from the test's
    // own environment out of the child.
    unsetenv("PPD");
    std::vector<char*> Argv;
    for (const std::string& s : Args)
        Argv.push_back(const_cast<char*>(s.c_str()));
    Argv.push_back(nullptr);
    // execv does no PATH search, so Args[0] must be a full path. If exec fails, _exit(127) ends
    // the child without running the parent's copied exit handlers or buffers, and WaitExit then
    // reports 127.
    execv(Argv[0], Argv.data());
    _exit(127);
}

// The exit status (128 + signal when killed), or -2 after the time-out.
int WaitExit(pid_t Pid, std::chrono::seconds Timeout)
{
    // The loop polls every 20 ms. On time-out the child is killed and then reaped, so no zombie is
    // left; -2 can never collide with a real result, which is 0 to 255 or 128 plus a signal.
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    int nStatus = 0;
    while (waitpid(Pid, &nStatus, WNOHANG) != Pid) {
        if (std::chrono::steady_clock::now() > Deadline) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &nStatus, 0);
            return -2;
        }
        std::this_thread::sleep_for(20ms);
    }
    // A child killed by SIGTERM (15) gives 143, and SIGKILL (9) gives 137.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Holds the outcome of one run: the exit code, the filter's standard error, and what the emulator
// recorded.
struct tagRUN {
    int nExit = -1;
    std::string strStderr;
    std::vector<std::string> Codes;  // command codes the printer received, in order
    // Parsed without exceptions from the emulator's summary file.
    nlohmann::json Summary;
    double dSeconds = 0;

    // Keeps, in stderr order, the lines that start with strPrefix; compare(0, n, prefix) == 0 is a
    // starts-with test, so an empty prefix keeps every line.
    std::vector<std::string> Lines(const std::string& strPrefix) const
    {
        std::vector<std::string> Out;
        std::istringstream In(strStderr);
        std::string strLine;
        while (std::getline(In, strLine))
            if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
                Out.push_back(strLine);
        return Out;
    }
    // Using the line itself as the prefix narrows the search to candidates; the full comparison
    // then demands an exact match, so "INFO: x" does not match "INFO: xy".
    bool HasLine(const std::string& strLine) const
    {
        for (const std::string& s : Lines(strLine))
            if (s == strLine)
                return true;
        return false;
    }
    // A plain string comparison against the transcript's text, so codes must be written as the
    // transcript writes them, e.g. "0x040B" with upper-case hex digits.
    bool Received(const std::string& strCode) const
    {
        for (const std::string& s : Codes)
            if (s == strCode)
                return true;
        return false;
    }
    // Nothing of a print reached the printer.
    void ExpectNothingPrinted() const
    {
        // These five are print commands. The summary counters default to -1 when a key is absent,
        // so a missing counter fails the check instead of passing as zero.
        for (const char* pszCode : {"0x8100", "0x0500", "0x8202", "0x8309", "0x0501"})
            EXPECT_FALSE(Received(pszCode)) << pszCode << " was sent\n" << strStderr;
        EXPECT_EQ(Summary.value("sheets_started", -1), 0);
        EXPECT_EQ(Summary.value("print_bytes", -1), 0);
        EXPECT_EQ(Summary.value("protocol_error_count", -1), 0);
    }
};

// One run of the command filter under the emulator, in a directory of its own.
class CCommandRun {
public:
    // "{}" leaves every emulator setting at its default.
    std::string Scenario = "{}";
    // Passed whole as the filter's options argument; empty means no options.
    std::string Options;
    // Bytes of the command file.
    std::string Commands = "#CUPS-COMMAND\nReportLevels\n";

    std::string CommandFile() const { return m_Dir.File("commands"); }

    // pfnDuring, when given, gets the emulator's pid once it has started.
    tagRUN Run(const std::function<void(pid_t)>& pfnDuring = {}) const
    {
        // Both files are rewritten on each Run, so changing the fields and calling Run again uses
        // the new content.
        WriteText(m_Dir.File("scenario.json"), Scenario);
        WriteText(CommandFile(), Commands);
        // The emulator's own options come first and "--" ends them. After it comes the filter's
        // CUPS command line: job id, user, title, copies, options, then the file.
        const std::vector<std::string> Args = {V93M_EMULATOR_PATH,
                                               "--scenario",
                                               m_Dir.File("scenario.json"),
                                               "--record",
                                               m_Dir.File("record"),
                                               "--",
                                               COMMANDTOV93M_PATH,
                                               "7",
                                               "user",
                                               "title",
                                               "1",
                                               Options,
                                               CommandFile()};
        tagRUN Result;
        const auto Start = std::chrono::steady_clock::now();
        const pid_t Pid = Spawn(Args, m_Dir.File("out"), m_Dir.File("err"));
        // The callback runs in the parent while the child is already started. WaitExit's deadline
        // starts only after the callback returns, but dSeconds counts from before the spawn, so
        // the callback's time is included.
        if (pfnDuring)
            pfnDuring(Pid);
        Result.nExit = WaitExit(Pid, 60s);
        Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        Result.strStderr = ReadText(m_Dir.File("err"));
        // The transcript has one JSON object per line. Lines that fail to parse give a non-object
        // value without throwing, and they are skipped like objects that have no "code".
        std::istringstream In(ReadText(m_Dir.File("record/transcript.jsonl")));
        std::string strLine;
        while (std::getline(In, strLine)) {
            const nlohmann::json Line = nlohmann::json::parse(strLine, nullptr, false);
            if (Line.is_object() && Line.contains("code"))
                Result.Codes.push_back(Line["code"].get<std::string>());
        }
        Result.Summary = nlohmann::json::parse(ReadText(m_Dir.File("record/summary.json")), nullptr, false);
        return Result;
    }

private:
    // Each run object has a directory of its own, so the files of one test never reach another's.
    CTempDir m_Dir;
};

// One line with a leading '-' clears all seven reasons the filter can raise. The reason tests
// require this line to be absent whenever a problem is found.
constexpr const char* kAllReasonsCleared =
    "STATE: -media-empty-error,media-needed-error,marker-supply-missing-error,marker-supply-empty-error,"
    "door-open-error,cover-open-error,media-jam-error";

// With the default command file (just ReportLevels), a healthy printer gets exactly one
// marker-names line, the levels line matched whole, the clear-all line, and no raised reason or
// error.
TEST(CommandFilter, ReportLevelsSetsTheLevelAndClearsTheReasonsWithoutPrinting)
{
    CCommandRun Job;
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr;
    // The same supply lines as a print.
    EXPECT_EQ(Run.Lines("ATTR: marker-names=").size(), 1u) << Run.strStderr;
    EXPECT_TRUE(Run.HasLine("ATTR: marker-levels=75 marker-message=\"300 prints left on the ribbon\""))
        << Run.strStderr;
    EXPECT_TRUE(Run.HasLine(kAllReasonsCleared)) << Run.strStderr;
    EXPECT_TRUE(Run.Lines("STATE: +").empty()) << Run.strStderr;
    EXPECT_TRUE(Run.Lines("ERROR:").empty()) << Run.strStderr;
    // 0x040B is asked even though nothing is printed.
    EXPECT_TRUE(Run.Received("0x040B"));
    Run.ExpectNothingPrinted();
}

// One printer problem scenario with the lines it must produce.
struct ReasonCase {
    const char* pszName;
    const char* pszScenario;
    const char* pszOptions;
    std::vector<std::string> Raised;  // "STATE: +" lines, in order
    // Used as a prefix that exactly one line must match. The trailing space in "ATTR:
    // marker-levels=75 " keeps a level such as 750 from matching.
    const char* pszLevel;             // the marker-levels line's start
};

void PrintTo(const ReasonCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class CommandFilterReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(CommandFilterReasons, RaiseTheReasonsAndEndWell)
{
    const ReasonCase& c = GetParam();
    CCommandRun Job;
    Job.Scenario = c.pszScenario;
    Job.Options = c.pszOptions;
    const tagRUN Run = Job.Run();
    // A report that finds a problem still exits 0; only a failure to ask the printer is an error.
    EXPECT_EQ(Run.nExit, 0) << "a problem found is no failure of the report\n" << Run.strStderr;
    EXPECT_EQ(Run.Lines("STATE: +"), c.Raised) << Run.strStderr;
    // The whole-vector comparison above fails on an extra, missing or reordered reason. Clearing
    // is checked apart from it.
    EXPECT_FALSE(Run.HasLine(kAllReasonsCleared)) << Run.strStderr;
    ASSERT_EQ(Run.Lines(c.pszLevel).size(), 1u) << Run.strStderr;
    Run.ExpectNothingPrinted();
}

// jam_and_no_paper fixes the order: the jam is raised before the missing paper. The mismatch case
// needs the PageSize option; the test after this suite runs the same scenario without it.
INSTANTIATE_TEST_SUITE_P(
    Problems, CommandFilterReasons,
    ::testing::Values(
        ReasonCase{"no_paper", R"({"paper_class": 0})", "", {"STATE: +media-empty-error"}, "ATTR: marker-levels=75 "},
        ReasonCase{"ribbon_used_up", R"({"ribbon_counters": [{"type": 3, "count": 0}]})", "",
                   {"STATE: +marker-supply-empty-error"}, "ATTR: marker-levels=0 "},
        ReasonCase{"jam_and_no_paper",
                   R"({"status": "00 00 02", "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}, "paper_class": 0})",
                   "", {"STATE: +media-jam-error", "STATE: +media-empty-error"}, "ATTR: marker-levels=75 "},
        // The layout the job names decides the ribbon check, as in a print.
        ReasonCase{"ribbon_mismatch_for_named_layout", R"({"media": {"ribbon_class": 2}})",
                   "job-uuid=urn:uuid:1 PageSize=P6x8", {"STATE: +media-needed-error"},
                   "ATTR: marker-levels=75 "}),
    [](const ::testing::TestParamInfo<ReasonCase>& Info) { return std::string(Info.param.pszName); });

// Same printer as ribbon_mismatch_for_named_layout but with no PageSize: nothing is raised, and
// all reasons are cleared.
TEST(CommandFilter, OtherRibbonWithoutANamedLayoutIsNoProblem)
{
    CCommandRun Job;
    Job.Scenario = R"({"media": {"ribbon_class": 2}})";
    Job.Options = "job-uuid=urn:uuid:1";
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0);
    EXPECT_TRUE(Run.Lines("STATE: +").empty()) << Run.strStderr;
    EXPECT_TRUE(Run.HasLine(kAllReasonsCleared)) << Run.strStderr;
}

TEST(CommandFilter, UnknownCommandsArePassedOverAndTheRestIsCarriedOut)
{
    CCommandRun Job;
    // CR LF line ends, comments, blank lines, arguments, another case.
    Job.Commands = "#CUPS-COMMAND\r\n# a comment\r\n\r\n   \r\nClean all\r\n  reportfirmware  extra args \r\n"
                   "PrintSelfTestPage\r\n";
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr;
    const std::vector<std::string> Errors = Run.Lines("ERROR:");
    ASSERT_EQ(Errors.size(), 2u) << Run.strStderr;
    // rfind(s, 0) only searches at position 0, so == 0 is a starts-with test.
    EXPECT_EQ(Errors[0].rfind("ERROR: Unsupported printer command \"Clean\" (line 5) ignored; this printer offers "
                              "ReportLevels, ReportStatus, ReportFirmware, ResumeSuspendedJobs.",
                              0),
              0u)
        << Errors[0];
    // For the second error only the quoted name and its line number are checked.
    EXPECT_NE(Errors[1].find("\"PrintSelfTestPage\" (line 7)"), std::string::npos) << Errors[1];
    EXPECT_TRUE(Run.HasLine("INFO: Printer firmware 1.00.00 EU, serial number V93M0000000001")) << Run.strStderr;
    // The same as a printer attribute, which the scheduler keeps after the job.
    EXPECT_TRUE(Run.HasLine(
        "ATTR: printer-alert-description=\"Printer firmware 1.00.00 EU, serial number V93M0000000001\""))
        << Run.strStderr;
    Run.ExpectNothingPrinted();
}

// "Clean" is not offered and "# ReportLevels" is a comment, so no command is left. An empty
// transcript means the printer got no exchange at all, not even an identity query.
TEST(CommandFilter, FileWithoutAnOfferedCommandAsksThePrinterNothing)
{
    CCommandRun Job;
    Job.Commands = "#CUPS-COMMAND\nClean\n# ReportLevels\n";
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr;
    EXPECT_TRUE(Run.Codes.empty()) << Run.strStderr;
}

struct MalformedCase {
    const char* pszName;
    std::string strBytes;
};

void PrintTo(const MalformedCase& Case, std::ostream* pOut)
{
    *pOut << Case.pszName;
}

class CommandFilterMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Every case is rejected before the printer is contacted, and the filter exits 1.
TEST_P(CommandFilterMalformed, NotACommandFileFailsClearlyAndSendsNothing)
{
    CCommandRun Job;
    Job.Commands = GetParam().strBytes;
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 1) << Run.strStderr;
    EXPECT_TRUE(Run.HasLine("ERROR: Not a CUPS command file: the first line must be #CUPS-COMMAND."))
        << Run.strStderr;
    EXPECT_TRUE(Run.Codes.empty());
}

// "longer_word" shows that the header must be the whole first line, not a prefix of it. The raster
// bytes hold NULs, so the length 10 is given to keep them in the string.
INSTANTIATE_TEST_SUITE_P(
    Files, CommandFilterMalformed,
    ::testing::Values(MalformedCase{"empty", ""}, MalformedCase{"no_header", "ReportLevels\n"},
                      MalformedCase{"header_not_first", "\n#CUPS-COMMAND\nReportLevels\n"},
                      MalformedCase{"longer_word", "#CUPS-COMMANDS\nReportLevels\n"},
                      MalformedCase{"raster", std::string("RaS2\0\0\0\0\xff\xfe", 10)}),
    [](const ::testing::TestParamInfo<MalformedCase>& Info) { return std::string(Info.param.pszName); });

// A line that never ends stops the reading with an error, whether it is the
// first line (which begins like the header) or a later one; the printer is
// not asked.
TEST(CommandFilter, ALineThatNeverEndsIsAnError)
{
    // 10 << 20 is 10 MiB, more than the 8388608-byte (8 MiB) limit in the expected errors, so the
    // limit is hit in the middle of the line.
    const std::string strEndless = std::string(10 << 20, 'A');
    const struct {
        std::string strBytes;
        const char* pszError;
    } kCases[] = {
        {"#CUPS-COMMAND " + strEndless,
         "ERROR: Line 1 of the command file does not end within 8388608 bytes; the rest of the file is not read."},
        {"#CUPS-COMMAND\n" + strEndless,
         "ERROR: Line 2 of the command file does not end within 8388608 bytes; the rest of the file is not read."},
    };
    for (const auto& c : kCases) {
        CCommandRun Job;
        Job.Commands = c.strBytes;
        const tagRUN Run = Job.Run();
        SCOPED_TRACE(c.pszError);
        EXPECT_EQ(Run.nExit, 1) << Run.strStderr.substr(0, 2000);
        // The vector comparison requires exactly one ERROR line, the expected one.
        EXPECT_EQ(Run.Lines("ERROR:"), std::vector<std::string>{c.pszError}) << Run.strStderr.substr(0, 2000);
        EXPECT_TRUE(Run.Codes.empty());
    }
}

// A 1 MiB line is over the 1024-byte command limit but under the 8 MiB reading limit, so it is
// skipped and the run goes on to exit 0. The 10 bytes are "Rep", ESC, "[2J", NUL and "rt"; ESC and
// NUL each show as '?'.
TEST(CommandFilter, OverlongLinesAndStrayBytesAreReportedAndPassedOver)
{
    CCommandRun Job;
    // A megabyte without a line end, a name with control and NUL bytes,
    // then a good command.
    Job.Commands = "#CUPS-COMMAND\n" + std::string(1 << 20, 'A') + "\n" + std::string("Rep\x1b[2J\0rt", 10) +
                   "\nReportLevels";
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr.substr(0, 2000);
    const std::vector<std::string> Errors = Run.Lines("ERROR:");
    ASSERT_EQ(Errors.size(), 2u) << Run.strStderr.substr(0, 2000);
    EXPECT_EQ(Errors[0], "ERROR: Line 2 of the command file is longer than 1024 bytes; ignored.");
    EXPECT_EQ(Errors[1].rfind("ERROR: Unsupported printer command \"Rep?[2J?rt\" (line 3)", 0), 0u) << Errors[1];
    // The last line, without a line end, still counts.
    EXPECT_EQ(Run.Lines("ATTR: marker-levels=75").size(), 1u);
}

// After the status reply fails, the filter exits 1 with a single error, reports no attribute, and
// sends none of the later commands; 0x0100 would be the firmware query.
TEST(CommandFilter, PrinterThatCannotBeAskedFailsTheJobAndIsNotAskedAgain)
{
    CCommandRun Job;
    // The printer answers the identity and rewind queries, then its status
    // reply is broken.
    Job.Scenario = R"({"faults": [{"command": "0x0400", "kind": "bad_start"}]})";
    Job.Commands = "#CUPS-COMMAND\nReportLevels\nReportFirmware\n";
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 1) << Run.strStderr;
    EXPECT_EQ(Run.Lines("ERROR:").size(), 1u) << Run.strStderr;
    EXPECT_TRUE(Run.Lines("ATTR:").empty());
    EXPECT_FALSE(Run.Received("0x0100")) << "the firmware query came after the failure";
}

// The status query gets no reply, and after 1 s the emulator gets SIGTERM. A cancel counts as a
// normal end: exit 0 with no ERROR line.
TEST(CommandFilter, CancelWhileWaitingForAReplyEndsQuietly)
{
    CCommandRun Job;
    Job.Scenario = R"({"faults": [{"command": "0x0400", "kind": "no_reply"}]})";
    const tagRUN Run = Job.Run([](pid_t Pid) {
        std::this_thread::sleep_for(1s);
        kill(Pid, SIGTERM);  // the emulator passes it on to the filter
    });
    // The 5 s limit includes the callback's 1 s sleep.
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr;
    EXPECT_LT(Run.dSeconds, 5.0) << "the 10 s read time-out was not cut short";
    EXPECT_TRUE(Run.HasLine("INFO: Job canceled.")) << Run.strStderr;
    EXPECT_TRUE(Run.Lines("ERROR:").empty()) << Run.strStderr;
}

// Runs the filter without the emulator, on a path in a fresh directory where no file was created.
// Only the start of the error is checked.
TEST(CommandFilter, CommandFileThatCannotBeOpenedFails)
{
    CTempDir Dir;
    const pid_t Pid = Spawn({COMMANDTOV93M_PATH, "7", "user", "title", "1", "", Dir.File("missing")},
                            Dir.File("out"), Dir.File("err"));
    EXPECT_EQ(WaitExit(Pid, 30s), 1);
    EXPECT_EQ(ReadText(Dir.File("err")).rfind("ERROR: Unable to open command file - ", 0), 0u)
        << ReadText(Dir.File("err"));
}

// The PPD routes command jobs to this filter, keeps the raster filter's
// line first, and names only commands the filter carries out.
TEST(CommandFilter, EveryCommandThePpdNamesIsCarriedOut)
{
    // Both filter lines must appear with exactly this text, and the raster filter's line must come
    // first.
    const std::string strPpd = ReadText(V93M_PPD_PATH);
    const size_t nRaster = strPpd.find(
        "*cupsFilter2: \"application/vnd.cups-raster application/vnd.quorvane-v93m 0 rastertoV93m\"");
    const size_t nCommand = strPpd.find(
        "*cupsFilter2: \"application/vnd.cups-command application/vnd.quorvane-v93m 0 commandtoV93m\"");
    ASSERT_NE(nRaster, std::string::npos);
    ASSERT_NE(nCommand, std::string::npos);
    EXPECT_LT(nRaster, nCommand);

    const std::string strKey = "*cupsCommands: \"";
    const size_t nStart = strPpd.find(strKey);
    ASSERT_NE(nStart, std::string::npos);
    // The search starts after the opening quote, so it finds the closing one. The substring length
    // is nEnd minus the value's start.
    const size_t nEnd = strPpd.find('"', nStart + strKey.size());
    ASSERT_NE(nEnd, std::string::npos);
    // Command names are split on whitespace, and each becomes a line of the command file.
    std::istringstream Names(strPpd.substr(nStart + strKey.size(), nEnd - nStart - strKey.size()));
    CCommandRun Job;
    Job.Commands = "#CUPS-COMMAND\n";
    int nNames = 0;
    for (std::string strName; Names >> strName; ++nNames)
        Job.Commands += strName + "\n";
    // An empty cupsCommands value would otherwise pass with nothing run.
    ASSERT_GE(nNames, 1);
    const tagRUN Run = Job.Run();
    EXPECT_EQ(Run.nExit, 0) << Run.strStderr;
    EXPECT_TRUE(Run.Lines("ERROR:").empty()) << Run.strStderr;
    // One "DEBUG: Line " line per name is expected, which shows that every name the PPD lists was
    // carried out.
    EXPECT_EQ(Run.Lines("DEBUG: Line ").size(), static_cast<size_t>(nNames)) << Run.strStderr;
    Run.ExpectNothingPrinted();
}

} // namespace
