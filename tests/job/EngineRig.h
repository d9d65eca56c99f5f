// The engine in one process: COneJob on the in-memory transport, answered
// by the printer emulator's core, with a recording sink. Virtual time makes
// the protocol's seconds of pauses free.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "job/OneJob.h"
#include "job/OptionTable.h"
#include "protocol/MemoryTransport.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/PrintStatus.h"

// One job against the emulated printer of a scenario (JSON text).
class CEngineRig {
public:
    explicit CEngineRig(const std::string& strScenario = "{}")
    {
        std::string strError;
        EXPECT_TRUE(ParseScenario(strScenario, &m_Scenario, &strError)) << strError;
        m_pEmulator = std::make_unique<CEmulator>(m_Scenario, [this](const unsigned char* p, size_t n) {
            if (m_pfnReplyFilter) {
                std::vector<unsigned char> Reply(p, p + n);
                m_pfnReplyFilter(Reply);
                Transport.QueueReply(Reply);
            } else {
                Transport.QueueReply(p, n);
            }
        });
        m_pEmulator->SetErrorStream(nullptr);
        // The tests compare the exchanges and the bytes written.
        m_pEmulator->KeepExchanges();
        Transport.KeepWritten();
        Transport.SetPrinter([this](const unsigned char* p, unsigned long n) { m_pEmulator->Feed(p, n); });
    }

    COneJob& Job(const CCancelToken* pCancel = nullptr)
    {
        if (!m_pJob) {
            m_pJob = std::make_unique<COneJob>(&Transport, pCancel, &Sink);
            (void)m_pJob->Begin();
        }
        return *m_pJob;
    }

    // Settings as the option parsing builds them for a paper code, every
    // other setting at the option table's default.
    static tagORBA_JOB_PROPERTY_RT Settings(unsigned char byPaperType)
    {
        tagORBA_JOB_PROPERTY_RT rec{};
        ApplyJobSettings([](const char*) -> const char* { return nullptr; }, nullptr, &rec);
        rec.byPaperType = byPaperType;
        rec.bySizeClass = 0;
        rec.wPageWidth = 0;
        rec.wPageHeight = 0;
        return rec;
    }

    // A page of one grey level.
    EJobStatus SendPage(tagORBA_JOB_PROPERTY_RT& rec, long lWidth, long lHeight, int nCopies = 1)
    {
        m_Pages.emplace_back(static_cast<size_t>(lWidth * lHeight * 3), 128);
        tagBITMAP Page{kBitmapType, lWidth, lHeight, lWidth * 3, 1, 24, m_Pages.back().data()};
        return Job().SendOnePageData(&rec, &Page, nCopies, static_cast<int>(m_Pages.size()));
    }

    const CEmulator& Printer() const { return *m_pEmulator; }
    CEmulator& Printer() { return *m_pEmulator; }
    // Lets a test change each reply of the emulated printer before the
    // engine reads it.
    void FilterReplies(std::function<void(std::vector<unsigned char>&)> pfn) { m_pfnReplyFilter = std::move(pfn); }
    std::vector<unsigned short> Codes() const
    {
        std::vector<unsigned short> v;
        for (const tagEMU_EXCHANGE& x : m_pEmulator->GetExchanges())
            v.push_back(x.wCode);
        return v;
    }
    unsigned long CountOf(unsigned short wCode) const
    {
        unsigned long n = 0;
        for (unsigned short w : Codes())
            n += w == wCode;
        return n;
    }

    CMemoryTransport Transport;
    CRecordingSink Sink;

private:
    tagEMU_SCENARIO m_Scenario;
    std::unique_ptr<CEmulator> m_pEmulator;
    std::unique_ptr<COneJob> m_pJob;
    std::function<void(std::vector<unsigned char>&)> m_pfnReplyFilter;
    std::vector<std::vector<unsigned char>> m_Pages;
};

