/*
 * Drives the emulated printer: Feed hands host bytes to the frame parser, which calls back OnFrame
 * for each frame and OnBlockData and OnBlockEnd for a block's payload. OnFrame gets the reply from
 * the printer model, sends it through the callback and keeps job, sheet and print-byte counts. A
 * recorder, when set, receives each exchange and block. Finish counts a print block cut short,
 * tells the parser the stream ended and hands the counts to the recorder as a summary, after which
 * Feed does nothing.
 */
#include "emulator/Emulator.h"

#include <algorithm>

// The parser calls back into this object; m_tStart starts the clock that exchange times are
// measured from.
CEmulator::CEmulator(const tagEMU_SCENARIO& scenario, ReplyFn fnReply)
    : m_strDescription(scenario.strDescription), m_fnReply(std::move(fnReply)), m_Parser(this),
      m_Model(scenario), m_tStart(std::chrono::steady_clock::now())
{
}

CEmulator::~CEmulator() = default;

bool CEmulator::SetRecordDir(const std::string& strDir, std::string* pstrError, const tagEMU_RECORD_ACCESS* pAccess)
{
    // The recorder replaces any earlier one only if Open succeeds.
    auto pRecorder = std::make_unique<CRecorder>();
    if (!pRecorder->Open(strDir, pstrError, pAccess))
        return false;
    m_pRecorder = std::move(pRecorder);
    return true;
}

double CEmulator::Now() const
{
    // Seconds since construction, on the steady clock so wall-clock changes do not move exchange
    // times.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
}

void CEmulator::Feed(const unsigned char* pData, size_t nLen)
{
    if (!m_bFinished)
        m_Parser.Feed(pData, nLen);
}

bool CEmulator::OnFrame(const tagEMU_FRAME& frame)
{
    tagEMU_REPLY reply;
    m_Model.Answer(frame, &reply);
    if (reply.bSend && m_fnReply)
        m_fnReply(reply.byReply.data(), reply.byReply.size());

    // A block follows only a non-simple frame the model found well formed; this is the value
    // returned.
    const bool bBlock = frame.nKind != EMU_FRAME_SIMPLE && reply.bWellFormed;
    // For example 0x0500, 0x8100, then 0x0501 gives one job started and ended and one sheet
    // printed; a 0x0501 with no 0x8100 before it counts the job only.
    if (frame.wCode == 0x8100) {
        m_bSheetOpen = true;
        ++m_dwSheetsStarted;
    }

    // The sheet open when the frame came (a 0x0501 closes it below).
    const unsigned long dwSheet = m_bSheetOpen ? m_Model.GetSheet() : 0;
    const unsigned long dwSeq = ++m_dwFrames;
    if (frame.wCode == 0x0500)
        ++m_dwJobsStarted;
    if (frame.wCode == 0x0501) {
        ++m_dwJobsEnded;
        if (m_bSheetOpen)
            ++m_dwSheetsPrinted;
        m_bSheetOpen = false;
    }
    if (bBlock) {
        // Kept so OnBlockData and OnBlockEnd know whether the payload is print data (0x8309).
        m_wBlockCode = frame.wCode;
        m_dwBlockBytes = 0;
    }
    // The exchange is written out only when something records or keeps it.
    if (!m_pRecorder && !m_bKeepExchanges)
        return bBlock;

    tagEMU_EXCHANGE ex;
    ex.dTime = Now();
    ex.dwSeq = dwSeq;
    ex.wCode = frame.wCode;
    if (frame.ParamLen())
        ex.byParams.assign(frame.Params(), frame.Params() + frame.ParamLen());
    // A simple frame's data is its parameters; a block frame reports the block length it
    // announced.
    ex.dwDataLen = frame.nKind == EMU_FRAME_SIMPLE ? frame.ParamLen() : frame.dwBlockLen;
    ex.bReplied = reply.bSend;
    ex.byReply = std::move(reply.byReply);
    ex.pszFault = reply.pszFault;
    ex.dwSheet = dwSheet;
    ex.bBlockExpected = bBlock;
    if (m_pRecorder)
        m_pRecorder->Exchange(ex, frame);
    if (m_bKeepExchanges) {
        // the transcript in memory keeps at most 64 parameter bytes, like the file
        if (ex.byParams.size() > 64)
            ex.byParams.resize(64);
        m_vecExchanges.push_back(std::move(ex));
    }
    return bBlock;
}

void CEmulator::OnBlockData(const unsigned char* pData, size_t nLen)
{
    m_dwBlockBytes += nLen;
    if (m_wBlockCode == 0x8309)
        m_dwPrintBytes += nLen;
    if (m_pRecorder)
        m_pRecorder->BlockData(pData, nLen);
}

void CEmulator::OnBlockEnd()
{
    // The model learns of print data only at the block's end, with the whole byte count.
    if (m_wBlockCode == 0x8309)
        m_Model.OnPrintData(m_dwBlockBytes);
    if (m_pRecorder)
        m_pRecorder->BlockEnd();
    // Cleared so bytes outside a block are not taken as print data.
    m_wBlockCode = 0;
    m_dwBlockBytes = 0;
}

void CEmulator::OnProtocolError(const std::string& strText)
{
    // Stored errors stop at 1000, but the stream and the recorder still get every one.
    if (m_vecErrors.size() < 1000)
        m_vecErrors.push_back(strText);
    if (m_pErrStream)
        std::fprintf(m_pErrStream, "v93m-emulator: protocol error: %s\n", strText.c_str());
    if (m_pRecorder)
        m_pRecorder->ProtocolError(Now(), strText);
}

void CEmulator::Finish(int nExitStatus)
{
    // A second Finish is ignored.
    if (m_bFinished)
        return;
    // a print block cut off still counts for what arrived
    if (m_Parser.InBlock() && m_wBlockCode == 0x8309)
        m_Model.OnPrintData(m_dwBlockBytes);
    m_Parser.Finish();
    m_bFinished = true;
    if (!m_pRecorder)
        return;
    nlohmann::ordered_json summary;
    summary["description"] = m_strDescription;
    // A negative status is written as null, meaning unknown.
    if (nExitStatus >= 0)
        summary["exit_status"] = nExitStatus;
    else
        summary["exit_status"] = nullptr;
    summary["frames"] = m_dwFrames;
    summary["sheets_started"] = m_dwSheetsStarted;
    summary["sheets_printed"] = m_dwSheetsPrinted;
    summary["jobs_started"] = m_dwJobsStarted;
    summary["jobs_ended"] = m_dwJobsEnded;
    summary["print_bytes"] = m_dwPrintBytes;
    summary["protocol_error_count"] = m_vecErrors.size();
    summary["protocol_errors"] = m_vecErrors;
    m_pRecorder->Finish(summary);
}

const std::vector<std::string>& CEmulator::GetRecordErrors() const
{
    // With no recorder, a static empty list keeps the returned reference valid.
    static const std::vector<std::string> EMPTY;
    return m_pRecorder ? m_pRecorder->GetWriteErrors() : EMPTY;
}
