#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestFiles.h"

// One filter run under the printer emulator, in a directory of its own:
// the scenario, the table directory (V93M_TABLE_DIR), the raster made by
// v93m-testchart, the emulator's record and the raw bytes the filter wrote
// (the emulator's --wire file).
struct E2eResult {
    int nExit = -1;
    std::string strStderr;
    std::vector<nlohmann::json> Transcript;
    nlohmann::json Summary;
    double dSeconds = 0;

    // Command codes in the order the printer received them ("0x8100").
    std::vector<std::string> Codes() const;
    // Standard error lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& strPrefix) const;
    bool Sent(const std::string& strCode) const;
};

class CE2eJob {
public:
    CE2eJob();

    nlohmann::json Scenario = nlohmann::json::object();
    std::string Options = "PageSize=P6x8";
    // Arguments of v93m-testchart for the raster of the job.
    std::vector<std::string> Chart = {"-p", "P6x8"};
    // Another filter program with its input file (such as commandtoV93m
    // and a command file) instead of the raster filter and the chart.
    std::string Program;
    std::string ProgramInput;

    const std::string& Tables() const { return m_strTables; }
    // Writes a file into the table directory.
    void AddTable(const std::string& strName, const std::vector<unsigned char>& Bytes) const;

    // Runs the job. pfnDuring, when given, is called with the emulator's pid
    // right after it started (and before the run is waited for).
    E2eResult Run(const std::function<void(pid_t)>& pfnDuring = {});

    // The transcript lines recorded so far (complete lines only): usable
    // while the job runs, from pfnDuring.
    std::vector<nlohmann::json> TranscriptSoFar() const;

    nlohmann::json Format(int nSheet) const;
    std::vector<unsigned char> Plane(int nSheet, int nPlane) const;
    std::vector<unsigned char> Heating(int nSheet) const;
    bool HasRecord(const std::string& strName) const;
    const std::string& RecordDir() const { return m_strRecord; }
    // Every byte the filter wrote to the printer, as written.
    std::vector<unsigned char> Wire() const;
    // The raster the job printed (after Run).
    const std::string& RasterPath() const { return m_strRaster; }

private:
    CTempDir m_Dir;
    std::string m_strTables;
    std::string m_strRecord;
    std::string m_strWire;
    std::string m_strRaster;
};

// The filter process the emulator started, or -1.
pid_t FindChildOf(pid_t Parent);
// Sends the signal to the filter the emulator started (CUPS's cancel is
// SIGTERM); false when there is no such process (yet or any more).
bool SignalFilter(pid_t Emulator, int nSignal);

// Plane geometry: every plane line is 1844 bytes.
inline constexpr int kPlaneWidth = 1844;
