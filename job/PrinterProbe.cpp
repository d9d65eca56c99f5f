#include "job/PrinterProbe.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/PaperTable.h"
#include "base/PrinterCodes.h"
#include "base/StatusCodes.h"
#include "job/CheckVerdicts.h"
#include "protocol/PrtCmd.h"

namespace {

// Payload bytes a reply must reach for the byte the judgement reads (the
// media reply's ribbon class is decoded by the protocol): the paper class
// is paper byte 1, the alternate-table flag data-record byte 19 (record
// position 22); the ribbon code is exactly two bytes.
constexpr unsigned long kPaperClassBytes = 2;
constexpr unsigned long kAlternateFlagBytes = 20;
constexpr unsigned long kRibbonCodeBytes = 2;

// A sentence part that says how an exchange went wrong: "failed (result
// 0x27: Printer has no response.)", or, for an exchange that completed,
// what was wrong with its reply (pszShort, with the payload length).
struct tagFAULT_TEXT {
    char szText[160];
};
tagFAULT_TEXT DescribeFault(ELinkResult byResult, unsigned long dwLen, const char* pszShort)
{
    tagFAULT_TEXT Text{};
    if (byResult != RC_READ_OK) {
        char szMessage[kStatusMessageSize] = {};
        GetStatusMessage(StatusOfExchange(byResult), szMessage);
        std::snprintf(Text.szText, sizeof(Text.szText), "failed (result 0x%02X%s%s)", ToRaw(byResult),
                      szMessage[0] != '\0' ? ": " : "", szMessage);
    } else {
        std::snprintf(Text.szText, sizeof(Text.szText), "answered with %lu payload byte%s, %s", dwLen,
                      dwLen == 1 ? "" : "s", pszShort);
    }
    return Text;
}

// The payload length of the command object's last reply.
unsigned long LastReplyLength(CPrtCmd& Cmd)
{
    unsigned char* pData = nullptr;
    unsigned long dwLen = 0;
    Cmd.GetRspData(&pData, &dwLen);
    return pData != nullptr ? dwLen : 0;
}

} // namespace

bool tagSTATUS_READING::Unreachable() const
{
    // A failed status or alert exchange hands its result code on as the
    // error state; without a link nothing was sent at all.
    return (dwResult == PRT_STATUS_QUERY_FAILED || dwResult == EDeviceStatus::NoLink) && dwErrState != 0;
}

bool tagSTATUS_READING::Unexplained() const
{
    if (Unreachable() || dwErrState != 0)
        return false;
    // A status reply without payload: the status query returns 63 with no
    // error state.
    if (dwResult == PRT_STATUS_QUERY_FAILED)
        return true;
    if (!bAskedBusy)
        return false;
    if (!bHasBytes)
        return true;
    // Error bits set, and the alert query they call for found nothing.
    return DecideStatus(byStatus).wAlert != 0;
}

tagSTATUS_READING CPrinterProbe::ReadStatus()
{
    tagSTATUS_READING Status;
    Status.dwResult = m_Cmd.CheckDeviceStatus(&Status.dwErrState);
    if (Status.dwResult != EDeviceStatus::Clean)
        return Status;
    Status.bAskedBusy = true;
    Status.bBusy = m_Cmd.IsBusy(false);
    // The busy query's reply is the command object's last one.
    unsigned char* pData = nullptr;
    unsigned long dwLen = 0;
    m_Cmd.GetRspData(&pData, &dwLen);
    if (pData != nullptr && dwLen > 0) {
        Status.bHasBytes = true;
        for (unsigned long i = 0; i < sizeof(Status.byStatus) && i < dwLen; ++i)
            Status.byStatus[i] = pData[i];
    }
    return Status;
}

unsigned char CPrinterProbe::ReadRibbonClass()
{
    tagMEDIA_STATE Media{};
    return m_Cmd.QueryMediaState(&Media) == RC_READ_OK ? Media.byRibbonClass : kRibbonNone;
}

tagRIBBON_READING CPrinterProbe::ReadRibbon()
{
    tagRIBBON_READING Ribbon;
    tagMEDIA_STATE Media{};
    Ribbon.byMediaResult = m_Cmd.QueryMediaState(&Media);
    Ribbon.dwMediaLen = LastReplyLength(m_Cmd);
    Ribbon.bClassRead = Ribbon.byMediaResult == RC_READ_OK && Media.bHasClass;
    Ribbon.byClass = Ribbon.bClassRead ? Media.byRibbonClass : kRibbonNone;

    // The ribbon code decides the colour table and the heat file.
    Ribbon.byCodeResult = m_Cmd.QueryRibbonCode(&Ribbon.wCode);
    Ribbon.dwCodeLen = LastReplyLength(m_Cmd);

    // The counters are asked whatever the class said.
    bool bHasCounters = false;
    Ribbon.byCounterResult = m_Cmd.QueryRibbonPrintsLeft(&Ribbon.dwPrintsLeft, &bHasCounters);
    Ribbon.dwCounterLen = LastReplyLength(m_Cmd);
    if (Ribbon.byCounterResult != RC_READ_OK) {
        Ribbon.dwPrintsLeft = 0;
    } else {
        unsigned char* pData = nullptr;
        unsigned long dwLen = 0;
        m_Cmd.GetRspData(&pData, &dwLen);
        Ribbon.bCountRead = FindRibbonPrintsLeft(pData, dwLen, nullptr);
        Ribbon.bHasCounters = bHasCounters;
        if (bHasCounters)
            m_Sink.RibbonLevel(Ribbon.dwPrintsLeft);
    }
    return Ribbon;
}

tagPAPER_READING CPrinterProbe::ReadPaper()
{
    tagPAPER_READING Paper;
    // A reply cut short still counts by the bytes that did arrive.
    Paper.byResult = m_Cmd.QueryPaperClass(&Paper.byClass);
    Paper.dwLen = LastReplyLength(m_Cmd);
    Paper.bClassRead = Paper.dwLen >= kPaperClassBytes;
    return Paper;
}

bool CPrinterProbe::ReadAlternateBit()
{
    tagERDC_DATA Record;
    std::memset(&Record, 0, sizeof(Record));
    // A failed query leaves the record zero: the alternate bit is clear.
    const ELinkResult byResult = m_Cmd.DoCmdGetDataOnlyForERDC_RS(
        CMD_GET_ERDC_DATA, reinterpret_cast<unsigned char*>(&Record), sizeof(Record));
    const unsigned long dwLen = LastReplyLength(m_Cmd);
    if (byResult != RC_READ_OK || dwLen < kAlternateFlagBytes) {
        const tagFAULT_TEXT Fault = DescribeFault(byResult, dwLen, "too few for the alternate-table flag");
        Warn("Printer data query (0x%04X) %s: the alternate-table flag counts as clear, so the ordinary colour "
             "and heating tables are used",
             CMD_GET_ERDC_DATA, Fault.szText);
    }
    return ErdcHasAlternateTables(reinterpret_cast<const unsigned char*>(&Record));
}

tagPRINTER_READINGS CPrinterProbe::ReadAll()
{
    tagPRINTER_READINGS Readings;
    Readings.Status = ReadStatus();
    if (Readings.Status.Unreachable())
        return Readings;
    Readings.Ribbon = ReadRibbon();
    Readings.Paper = ReadPaper();
    return Readings;
}

unsigned short CPrinterProbe::JudgeRibbonCode(const tagRIBBON_READING& Ribbon)
{
    if (Ribbon.byCodeResult != RC_READ_OK || Ribbon.dwCodeLen != kRibbonCodeBytes) {
        const tagFAULT_TEXT Fault = DescribeFault(Ribbon.byCodeResult, Ribbon.dwCodeLen, "not 2");
        Warn("Ribbon code query (0x%04X) %s: ribbon code 0 is used, which picks the colour and heating tables "
             "of version 0",
             CMD_QUERY_RIBBON_CODE, Fault.szText);
    }
    return Ribbon.wCode;
}

EJobStatus CPrinterProbe::JudgeRibbon(const tagRIBBON_READING& Ribbon, const tagPAPER_CODE* pPaper)
{
    const EJobStatus dwVerdict = pPaper != nullptr ? RibbonVerdict(*pPaper, Ribbon.byClass, Ribbon.dwPrintsLeft)
                                                   : RibbonPresenceVerdict(Ribbon.byClass, Ribbon.dwPrintsLeft);
    char szVerdict[kStatusMessageSize] = {};
    GetStatusMessage(dwVerdict, szVerdict);
    if (dwVerdict == kStatusRibbonMismatch && pPaper != nullptr)
        m_Sink.ProblemDetail(dwVerdict, RibbonMismatchText(Ribbon.byClass, pPaper->pszText).c_str());
    if (dwVerdict == kStatusRibbonMissing && !Ribbon.bClassRead) {
        const tagFAULT_TEXT Fault =
            DescribeFault(Ribbon.byMediaResult, Ribbon.dwMediaLen, "too few for the ribbon class");
        Warn("Media query (0x%04X) %s: no ribbon class read, judged \"%s\"", CMD_QUERY_MEDIA, Fault.szText,
             szVerdict);
    } else if (dwVerdict == kStatusRibbonEmpty && !Ribbon.bCountRead) {
        const tagFAULT_TEXT Fault =
            DescribeFault(Ribbon.byCounterResult, Ribbon.dwCounterLen, "without a prints-left entry");
        Warn("Ribbon counter query (0x%04X) %s: no prints left read, judged \"%s\"", CMD_QUERY_RIBBON_COUNTERS,
             Fault.szText, szVerdict);
    }
    return dwVerdict;
}

EJobStatus CPrinterProbe::JudgePaper(const tagPAPER_READING& Paper, const tagPAPER_CODE* pPaper)
{
    const EJobStatus dwVerdict =
        pPaper != nullptr ? PaperVerdict(*pPaper, Paper.byClass) : PaperPresenceVerdict(Paper.byClass);
    if (dwVerdict == kStatusPaperMissing && (Paper.byResult != RC_READ_OK || !Paper.bClassRead)) {
        char szVerdict[kStatusMessageSize] = {};
        GetStatusMessage(dwVerdict, szVerdict);
        const tagFAULT_TEXT Fault = DescribeFault(Paper.byResult, Paper.dwLen, "too few for the paper class");
        // A reply cut short after the class byte is judged by that byte.
        Warn("Paper query (0x%04X) %s: %s \"%s\"", CMD_QUERY_PAPER, Fault.szText,
             Paper.bClassRead ? "judged by the bytes that arrived," : "no paper class read, judged", szVerdict);
    }
    return dwVerdict;
}

tagPRINTER_FINDINGS CPrinterProbe::Judge(const tagPRINTER_READINGS& Readings, const tagPAPER_CODE* pPaper)
{
    tagPRINTER_FINDINGS Findings;
    const tagSTATUS_READING& Status = Readings.Status;
    Findings.bBusy = Status.bBusy;
    Findings.bUnexplained = Status.Unexplained();
    Findings.bHasBytes = Status.bHasBytes;
    std::memcpy(Findings.byStatus, Status.byStatus, sizeof(Findings.byStatus));
    // The attention state alone (3115) counts as no error, as in a print.
    if (Status.dwErrState != 0)
        Findings.Problems.push_back(StatusOfPrinterError(Status.dwErrState));
    if (EJobStatus dwRibbon = JudgeRibbon(Readings.Ribbon, pPaper); dwRibbon != kStatusOk)
        Findings.Problems.push_back(dwRibbon);
    if (EJobStatus dwPaper = JudgePaper(Readings.Paper, pPaper); dwPaper != kStatusOk)
        Findings.Problems.push_back(dwPaper);
    return Findings;
}

void CPrinterProbe::Report(const tagPRINTER_FINDINGS& Findings)
{
    for (EJobStatus dwStatus : Findings.Problems) {
        m_Sink.PrinterProblem(dwStatus);
        char szMessage[kStatusMessageSize] = {};
        GetStatusMessage(dwStatus, szMessage);
        m_Sink.Progress(szMessage);
    }
    char szText[96];
    if (Findings.bUnexplained) {
        if (Findings.bHasBytes)
            std::snprintf(szText, sizeof(szText), "The printer reports a status it does not explain (%02X %02X %02X)",
                          Findings.byStatus[0], Findings.byStatus[1], Findings.byStatus[2]);
        else
            std::snprintf(szText, sizeof(szText), "The printer's status is unknown (its status reply was empty)");
        m_Sink.Progress(szText);
    }
    if (Findings.bBusy)
        m_Sink.Progress("The printer is busy");
    if (Findings.Problems.empty() && !Findings.bUnexplained && !Findings.bBusy) {
        m_Sink.PrinterReady();
        m_Sink.Progress("The printer is ready");
    }
}

void CPrinterProbe::Warn(const char* pszFormat, ...)
{
    char szText[320];
    va_list Args;
    va_start(Args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, Args);
    va_end(Args);
    m_Sink.Warning(szText);
}
