/*
 * Runs a filter under the printer emulator from start to finish. CE2eJob's constructor fixes every
 * path inside the job's own temporary directory. Run writes the scenario, makes the raster with
 * v93m-testchart unless another Program is set, and starts the emulator with the filter's command
 * line after "--". It then reads back standard error, the transcript and the summary from the
 * record directory. TranscriptSoFar, FindChildOf and SignalFilter are for a pfnDuring callback:
 * they watch the running job and reach the filter process through /proc.
 */
#include "E2eHarness.h"

#include "tests/support/ChildProcess.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

namespace {

// Runs argv with standard input on /dev/null and standard output and error
// going to files; pfnDuring, when given, gets the pid right after the start.
// Returns the exit status, 128 + the signal, or -2 when the deadline passed
// and the process was killed.
int RunToFiles(const std::vector<std::string>& Args, const std::string& strOut, const std::string& strErr,
               const std::string& strTables, std::chrono::seconds Deadline,
               const std::function<void(pid_t)>& pfnDuring = {})
{
    // The filter finds its tables through V93M_TABLE_DIR, and PPD is removed from its environment,
    // so only the files the test put in this job's tables directory are seen.
    CChildProcess Child(Args);
    Child.Redirect(0, tagREDIRECT::MakeDevNull());
    Child.Redirect(1, tagREDIRECT::MakeWriteFile(strOut));
    Child.Redirect(2, tagREDIRECT::MakeWriteFile(strErr));
    Child.SetEnv("V93M_TABLE_DIR", strTables);
    Child.UnsetEnv("PPD");
    // A child that cannot be started gives 127, which callers treat like any other non-zero exit.
    if (!Child.Start())
        return 127;
    // pfnDuring runs on the calling thread before the wait, so the child keeps running while the
    // callback polls or signals it.
    if (pfnDuring)
        pfnDuring(Child.Pid());
    const tagCHILD_RESULT& Result = Child.Wait(Deadline);
    // -2 cannot be an exit status or 128 + a signal, so a run killed at the deadline stays
    // distinguishable.
    return Result.bKilledAtDeadline ? -2 : Result.ShellStatus();
}

} // namespace

std::vector<std::string> E2eResult::Codes() const
{
    std::vector<std::string> Out;
    // Lines without a "code" key are skipped; this includes unparsable lines, which Run keeps as
    // discarded values.
    for (const nlohmann::json& Line : Transcript)
        if (Line.contains("code"))
            Out.push_back(Line["code"].get<std::string>());
    return Out;
}

std::vector<std::string> E2eResult::Lines(const std::string& strPrefix) const
{
    std::vector<std::string> Out;
    std::istringstream In(strStderr);
    std::string strLine;
    // compare(0, n, prefix) == 0 means the line begins with the prefix; an empty prefix matches
    // every line.
    while (std::getline(In, strLine))
        if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
            Out.push_back(strLine);
    return Out;
}

bool E2eResult::Sent(const std::string& strCode) const
{
    // The code text must match exactly, so "0x830B" and "0x830b" differ.
    for (const std::string& s : Codes())
        if (s == strCode)
            return true;
    return false;
}

CE2eJob::CE2eJob()
{
    m_strTables = m_Dir.File("tables");
    m_strRecord = m_Dir.File("record");
    m_strWire = m_Dir.File("wire.bin");
    m_strRaster = m_Dir.File("job.ras");
    // AddTable writes into this directory and RunToFiles points V93M_TABLE_DIR at it, so it must
    // exist before any table is added.
    mkdir(m_strTables.c_str(), 0755);
}

void CE2eJob::AddTable(const std::string& strName, const std::vector<unsigned char>& Bytes) const
{
    m_Dir.WriteFile("tables/" + strName, Bytes);
}

E2eResult CE2eJob::Run(const std::function<void(pid_t)>& pfnDuring)
{
    E2eResult Result;
    const std::string& strRaster = m_strRaster;
    const std::string strScenario = m_Dir.File("scenario.json");
    {
        std::ofstream Out(strScenario);
        Out << Scenario.dump(2);
    }

    std::vector<std::string> ChartArgs = {V93M_TESTCHART_PATH};
    ChartArgs.insert(ChartArgs.end(), Chart.begin(), Chart.end());
    ChartArgs.push_back("-o");
    ChartArgs.push_back(strRaster);
    // The chart runs only for the raster filter. If it fails, nExit stays -1 from E2eResult's
    // default, so a caller's exit check fails and the chart's stderr explains why.
    if (Program.empty() &&
        RunToFiles(ChartArgs, m_Dir.File("chart.out"), m_Dir.File("chart.err"), m_strTables, std::chrono::seconds(60))
            != 0) {
        Result.strStderr = "v93m-testchart failed: " + ReadText(m_Dir.File("chart.err"));
        return Result;
    }

    // The filter's arguments follow the CUPS order: job id, user, title, copies, options, then the
    // input file. That file is the chart's raster, or ProgramInput when another Program is set.
    std::vector<std::string> Args = {V93M_EMULATOR_PATH,
                                     "--scenario",
                                     strScenario,
                                     "--record",
                                     m_strRecord,
                                     "--wire",
                                     m_strWire,
                                     "--",
                                     Program.empty() ? V93M_FILTER_PATH : Program,
                                     "42",
                                     "user",
                                     "title",
                                     "1",
                                     Options,
                                     Program.empty() ? strRaster : ProgramInput};
    const auto Start = std::chrono::steady_clock::now();
    // The deadline is 240 s; a run killed there reports -2.
    Result.nExit = RunToFiles(Args, m_Dir.File("emulator.out"), m_Dir.File("emulator.err"), m_strTables,
                              std::chrono::seconds(240), pfnDuring);
    Result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Result.strStderr = ReadText(m_Dir.File("emulator.err"));

    std::istringstream In(ReadText(m_strRecord + "/transcript.jsonl"));
    std::string strLine;
    while (std::getline(In, strLine))
        if (!strLine.empty())
            Result.Transcript.push_back(nlohmann::json::parse(strLine, nullptr, false));
    std::string strSummary = ReadText(m_strRecord + "/summary.json");
    if (!strSummary.empty())
        Result.Summary = nlohmann::json::parse(strSummary, nullptr, false);
    return Result;
}

std::vector<nlohmann::json> CE2eJob::TranscriptSoFar() const
{
    std::vector<nlohmann::json> Lines;
    const std::string strText = ReadText(m_strRecord + "/transcript.jsonl");
    size_t nAt = 0;
    // A line still being written has no newline yet: left for the next call.
    for (size_t nEnd = strText.find('\n'); nEnd != std::string::npos; nEnd = strText.find('\n', nAt)) {
        nlohmann::json Line = nlohmann::json::parse(strText.substr(nAt, nEnd - nAt), nullptr, false);
        // Unparsable complete lines are dropped here, unlike in Run.
        if (!Line.is_discarded())
            Lines.push_back(std::move(Line));
        nAt = nEnd + 1;
    }
    return Lines;
}

std::vector<unsigned char> CE2eJob::Wire() const
{
    return ReadBytes(m_strWire);
}

nlohmann::json CE2eJob::Format(int nSheet) const
{
    std::string str = ReadText(m_strRecord + "/sheet-" + std::to_string(nSheet) + "-format.json");
    return str.empty() ? nlohmann::json() : nlohmann::json::parse(str, nullptr, false);
}

std::vector<unsigned char> CE2eJob::Plane(int nSheet, int nPlane) const
{
    return ReadBytes(m_strRecord + "/sheet-" + std::to_string(nSheet) + "-plane-" + std::to_string(nPlane) + ".bin");
}

std::vector<unsigned char> CE2eJob::Heating(int nSheet) const
{
    return ReadBytes(m_strRecord + "/sheet-" + std::to_string(nSheet) + "-heating.bin");
}

bool CE2eJob::HasRecord(const std::string& strName) const
{
    return access((m_strRecord + "/" + strName).c_str(), F_OK) == 0;
}

// Returns the first process readdir lists whose parent is Parent; if there are several children,
// which one is found depends on /proc's order.
pid_t FindChildOf(pid_t Parent)
{
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr)
        return -1;
    pid_t Found = -1;
    while (dirent* pEntry = readdir(pDir)) {
        char* pEnd = nullptr;
        long lPid = std::strtol(pEntry->d_name, &pEnd, 10);
        // Skips entries that are not all digits, such as "self".
        if (*pEnd != '\0' || lPid <= 0)
            continue;
        std::string strStat = ReadText(std::string("/proc/") + pEntry->d_name + "/stat");
        // pid (comm) state ppid ...: comm may hold blanks, so look after ')'.
        size_t nClose = strStat.rfind(')');
        if (nClose == std::string::npos)
            continue;
        char chState = 0;
        long lParent = 0;
        // After ')' come the state and the parent pid. For example, "123 (a b) S 77 ..." gives 'S'
        // and 77; a match ends the search.
        if (std::sscanf(strStat.c_str() + nClose + 1, " %c %ld", &chState, &lParent) == 2 && lParent == Parent) {
            Found = static_cast<pid_t>(lPid);
            break;
        }
    }
    closedir(pDir);
    return Found;
}

bool SignalFilter(pid_t Emulator, int nSignal)
{
    const pid_t Filter = FindChildOf(Emulator);
    // False both when no child is found and when kill fails, for instance because the child has
    // already been reaped.
    return Filter > 0 && kill(Filter, nSignal) == 0;
}
