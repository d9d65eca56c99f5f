#pragma once

// A status sink that keeps every report as a value, for tests of the
// engine and its front ends.

#include <string>
#include <vector>

#include "job/StatusSink.h"

class CRecordingSink final : public CStatusSink {
public:
    std::vector<std::string> Progresses;
    std::vector<unsigned long> Problems;
    int nReadyCount = 0;
    std::vector<unsigned long> RibbonLevels;
    std::vector<std::pair<int, int>> Pages;
    std::vector<unsigned long> Errors;

    void Progress(const char* pszText) override { Progresses.emplace_back(pszText); }
    void PrinterProblem(unsigned long dwStatus) override { Problems.push_back(dwStatus); }
    void PrinterReady() override { ++nReadyCount; }
    void RibbonLevel(unsigned long dwPrintsLeft) override { RibbonLevels.push_back(dwPrintsLeft); }
    void Page(int nPage, int nCopies) override { Pages.emplace_back(nPage, nCopies); }
    void JobError(unsigned long dwStatus) override { Errors.push_back(dwStatus); }

    bool SawProgress(const std::string& strText) const
    {
        for (const std::string& s : Progresses)
            if (s == strText)
                return true;
        return false;
    }
};
