#pragma once

// A status sink that keeps every report as a value, for tests of the
// engine and its front ends.

#include <string>
#include <vector>

#include "job/StatusSink.h"
#include "tests/support/PrintStatus.h"

class CRecordingSink final : public CStatusSink {
public:
    std::vector<std::string> Progresses;
    std::vector<EJobStatus> Problems;
    int nReadyCount = 0;
    std::vector<unsigned long> RibbonLevels;
    std::vector<std::pair<int, int>> Pages;
    std::vector<EJobStatus> Errors;
    std::vector<std::string> Warnings;
    // The kind of every report, in order ("progress", "problem", "ready",
    // "ribbon", "page", "error", "warning").
    std::vector<std::string> Kinds;

    void Progress(const char* pszText) override
    {
        Progresses.emplace_back(pszText);
        Kinds.emplace_back("progress");
    }
    void PrinterProblem(EJobStatus dwStatus) override
    {
        Problems.push_back(dwStatus);
        Kinds.emplace_back("problem");
    }
    void PrinterReady() override
    {
        ++nReadyCount;
        Kinds.emplace_back("ready");
    }
    void RibbonLevel(unsigned long dwPrintsLeft) override
    {
        RibbonLevels.push_back(dwPrintsLeft);
        Kinds.emplace_back("ribbon");
    }
    void Page(int nPage, int nCopies) override
    {
        Pages.emplace_back(nPage, nCopies);
        Kinds.emplace_back("page");
    }
    void JobError(EJobStatus dwStatus) override
    {
        Errors.push_back(dwStatus);
        Kinds.emplace_back("error");
    }
    void Warning(const char* pszText) override
    {
        Warnings.emplace_back(pszText);
        Kinds.emplace_back("warning");
    }

    bool SawProgress(const std::string& strText) const
    {
        for (const std::string& s : Progresses)
            if (s == strText)
                return true;
        return false;
    }
};
