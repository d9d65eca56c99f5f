// v93m-bench-print: prints one P6x8 sheet through the printer emulator and
// reports the filter's wall time against the protocol's own pauses, its CPU
// time and its peak resident memory.
//
//   v93m-bench-print [RUNS]
//
// The emulator starts this program again in wrapper mode (--wrap), which
// runs the filter, waits for it (wait4, through the tests' child-process
// helper) and writes the filter's own wall time and rusage to a file, so the
// figures are the filter's alone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

// The pauses the protocol itself takes for one P6x8 sheet with a heating
// upload: each data block (three planes and the heating image) waits 10 ms
// before and 200 ms after its data, and each plane (2434 x 1844 bytes, more
// than 1 MiB) adds the 1 s pause after a large write.
constexpr double kPlaneBlocks = 3;
constexpr double kHeatingBlocks = 1;
constexpr double kFloorSeconds = (kPlaneBlocks + kHeatingBlocks) * (0.010 + 0.200) + kPlaneBlocks * 1.0;
constexpr double kSheetMegabytes = 13.785744;  // the 1844 x 2492 x 3 sheet

// Longest a chart, a print or the wrapped filter may take.
constexpr auto kRunLimit = std::chrono::minutes(10);

int Wrap(const char* pszStats, char** argv)
{
    std::vector<std::string> Args;
    for (char** pp = argv; *pp != nullptr; ++pp)
        Args.emplace_back(*pp);
    if (Args.empty())
        return 127;
    // The filter gets the emulator's descriptors as they are: standard
    // input, output, error and the back channel.
    CChildProcess Child(Args);
    Child.Redirect(3, tagREDIRECT::MakeInherit());
    const tagCHILD_RESULT& Result = Child.Run(kRunLimit);
    if (!Result.bStarted || Result.bKilledAtDeadline)
        return 127;
    const struct rusage& Usage = Result.Usage;
    if (FILE* pFile = std::fopen(pszStats, "w")) {
        std::fprintf(pFile, "%.6f %ld %.6f\n", Result.dSeconds, Usage.ru_maxrss,
                     Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 + Usage.ru_stime.tv_sec +
                         Usage.ru_stime.tv_usec / 1e6);
        std::fclose(pFile);
    }
    return Result.ShellStatus();
}

int Run(const std::vector<std::string>& Args, const char* pszTables)
{
    CChildProcess Child(Args);
    for (int fd = 0; fd <= 2; ++fd)
        Child.Redirect(fd, tagREDIRECT::MakeDevNull());
    if (pszTables != nullptr)
        Child.SetEnv("V93M_TABLE_DIR", pszTables);
    Child.UnsetEnv("PPD");
    const tagCHILD_RESULT& Result = Child.Run(kRunLimit);
    return Result.bKilledAtDeadline ? 127 : Result.ShellStatus();
}

// The smallest heat file the selection takes, so the sheet carries an upload.
void WriteHeatFile(const std::string& strPath)
{
    std::vector<unsigned char> Bytes = {6};
    const unsigned char Ids[6] = {1, 2, 3, 32, 64, 129};
    for (int k = 0; k < 6; ++k) {
        const unsigned char Entry[9] = {Ids[k], 4, 0, 0, 0, static_cast<unsigned char>(55 + 8 * k), 0, 0, 0};
        Bytes.insert(Bytes.end(), Entry, Entry + 9);
    }
    for (int k = 0; k < 6; ++k)
        Bytes.insert(Bytes.end(), 8, Ids[k]);
    if (FILE* pFile = std::fopen(strPath.c_str(), "wb")) {
        std::fwrite(Bytes.data(), 1, Bytes.size(), pFile);
        std::fclose(pFile);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--wrap") == 0 && std::strcmp(argv[3], "--") == 0)
        return Wrap(argv[2], argv + 4);

    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char szDir[] = "/tmp/v93m-bench-print-XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strDir = szDir;
    const std::string strTables = strDir + "/tables";
    mkdir(strTables.c_str(), 0755);
    WriteHeatFile(strTables + "/hea5tcro.bin");
    const std::string strRaster = strDir + "/sheet.ras";
    const std::string strStats = strDir + "/stats.txt";
    const std::string strScenario = strDir + "/scenario.json";
    if (FILE* pFile = std::fopen(strScenario.c_str(), "w")) {
        std::fputs("{\"description\": \"healthy printer, P6x8\"}\n", pFile);
        std::fclose(pFile);
    }
    if (Run({V93M_TESTCHART_PATH, "-p", "P6x8", "-o", strRaster}, nullptr) != 0) {
        std::fputs("v93m-bench-print: the chart could not be made\n", stderr);
        return 1;
    }

    char szSelf[4096] = {};
    const ssize_t nLen = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (nLen <= 0) {
        std::perror("readlink");
        return 1;
    }

    std::vector<double> Walls, Cpus;
    long lMaxRssKb = 0;
    for (int i = 0; i < nRuns; ++i) {
        std::remove(strStats.c_str());
        const int nExit = Run({V93M_EMULATOR_PATH, "--scenario", strScenario, "--", szSelf, "--wrap", strStats, "--",
                               V93M_FILTER_PATH, "1", "bench", "sheet", "1", "PageSize=P6x8", strRaster},
                              strTables.c_str());
        double dWall = 0, dCpu = 0;
        long lRss = 0;
        FILE* pFile = std::fopen(strStats.c_str(), "r");
        const bool bRead = pFile != nullptr && std::fscanf(pFile, "%lf %ld %lf", &dWall, &lRss, &dCpu) == 3;
        if (pFile != nullptr)
            std::fclose(pFile);
        if (nExit != 0 || !bRead) {
            std::fprintf(stderr, "v93m-bench-print: run %d failed (exit %d)\n", i + 1, nExit);
            return 1;
        }
        Walls.push_back(dWall);
        Cpus.push_back(dCpu);
        lMaxRssKb = std::max(lMaxRssKb, lRss);
    }
    std::sort(Walls.begin(), Walls.end());
    std::sort(Cpus.begin(), Cpus.end());
    const double dMedian = Walls[Walls.size() / 2];
    const double dOverhead = (dMedian / kFloorSeconds - 1.0) * 100.0;
    const double dRssMb = lMaxRssKb / 1000.0;

    std::printf("one P6x8 sheet through the emulator, %d run(s)\n", nRuns);
    std::printf("  filter wall time   median %.3f s (min %.3f, max %.3f)\n", dMedian, Walls.front(), Walls.back());
    std::printf("  protocol pauses    %.3f s (floor)\n", kFloorSeconds);
    std::printf("  above the floor    %+.1f %%  (target at most +3 %%) %s\n", dOverhead,
                dOverhead <= 3.0 ? "met" : "MISSED");
    std::printf("  filter CPU time    median %.3f s\n", Cpus[Cpus.size() / 2]);
    std::printf("  peak resident      %.1f MB = %.2f x the %.1f MB sheet (target at most 2.6 x) %s\n", dRssMb,
                dRssMb / kSheetMegabytes, kSheetMegabytes, dRssMb <= 2.6 * kSheetMegabytes ? "met" : "MISSED");

    std::error_code ec;
    std::filesystem::remove_all(strDir, ec);
    return 0;
}
