// The emulated printer as one object: bytes from the host go in through
// Feed, replies come out through a callback. Transport-agnostic, so a pipe
// to the filter's descriptor 3 and a CUPS backend's back channel both use it.
#pragma once

#include "emulator/FrameParser.h"
#include "emulator/PrinterModel.h"
#include "emulator/PrinterState.h"
#include "emulator/Recorder.h"
#include "emulator/Scenario.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CEmulator : public IFrameSink {
public:
    using ReplyFn = std::function<void(const unsigned char* pData, size_t nLen)>;

    CEmulator(const tagEMU_SCENARIO& scenario, ReplyFn fnReply);
    ~CEmulator() override;
    CEmulator(const CEmulator&) = delete;
    CEmulator& operator=(const CEmulator&) = delete;

    // Record into this directory (before the first Feed). pAccess: the
    // permission bits of what is recorded (null: as the umask leaves them).
    bool SetRecordDir(const std::string& strDir, std::string* pstrError,
                      const tagEMU_RECORD_ACCESS* pAccess = nullptr);
    // The state the printer keeps between jobs (see PrinterState.h): set it
    // before the first Feed to go on from an earlier job, read it after
    // Finish to save it.
    const tagEMU_PRINTER_STATE& GetPrinterState() const { return m_Model.GetState(); }
    void SetPrinterState(const tagEMU_PRINTER_STATE& state) { m_Model.SetState(state); }
    // Where protocol errors are printed (stderr by default; null: nowhere).
    void SetErrorStream(FILE* pStream) { m_pErrStream = pStream; }

    void Feed(const unsigned char* pData, size_t nLen);
    // The host's stream has ended: reports a frame cut short, writes the
    // open sheet and summary.json. nExitStatus goes into the summary (-1:
    // unknown). Feed must not be called afterwards.
    void Finish(int nExitStatus);

    // From now on every exchange is also kept in memory, for GetExchanges
    // (tests). Without it memory stays flat however long the job: the
    // recording streams each exchange to its transcript file.
    void KeepExchanges() { m_bKeepExchanges = true; }
    // The exchanges since KeepExchanges (none without it).
    const std::vector<tagEMU_EXCHANGE>& GetExchanges() const { return m_vecExchanges; }
    // Frames handled so far.
    unsigned long GetFrameCount() const { return m_dwFrames; }
    const std::vector<std::string>& GetProtocolErrors() const { return m_vecErrors; }
    unsigned long GetSheetsPrinted() const { return m_dwSheetsPrinted; }
    unsigned long GetJobsStarted() const { return m_dwJobsStarted; }
    unsigned long GetJobsEnded() const { return m_dwJobsEnded; }
    // Bytes received in print data blocks so far.
    unsigned long GetPrintBytes() const { return m_dwPrintBytes; }
    const std::vector<std::string>& GetRecordErrors() const;

    // IFrameSink
    bool OnFrame(const tagEMU_FRAME& frame) override;
    void OnBlockData(const unsigned char* pData, size_t nLen) override;
    void OnBlockEnd() override;
    void OnProtocolError(const std::string& strText) override;

private:
    double Now() const;

    std::string m_strDescription;
    ReplyFn m_fnReply;
    CFrameParser m_Parser;
    CPrinterModel m_Model;
    std::unique_ptr<CRecorder> m_pRecorder;
    FILE* m_pErrStream = stderr;
    std::chrono::steady_clock::time_point m_tStart;

    std::vector<tagEMU_EXCHANGE> m_vecExchanges;
    bool m_bKeepExchanges = false;
    unsigned long m_dwFrames = 0;
    std::vector<std::string> m_vecErrors;
    bool m_bSheetOpen = false;
    unsigned short m_wBlockCode = 0;
    unsigned long m_dwBlockBytes = 0;
    unsigned long m_dwSheetsStarted = 0;
    unsigned long m_dwSheetsPrinted = 0;
    unsigned long m_dwJobsStarted = 0;
    unsigned long m_dwJobsEnded = 0;
    unsigned long m_dwPrintBytes = 0;
    bool m_bFinished = false;
};
