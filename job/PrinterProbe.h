#pragma once

#include <vector>

#include "base/StatusCodes.h"
#include "job/StatusSink.h"

class CPrtCmd;
enum class EDeviceStatus : unsigned long;  // protocol/PrtCmd.h
struct tagPAPER_CODE;

// Asking the printer how it is: the one place that makes the status,
// ribbon, media and paper exchanges and judges their replies. The checks
// before a sheet (COneJob::CheckPrinterStatus, CheckRealRibbon,
// CheckRealPaper), the maintenance report (COneJob::ReportPrinterState) and
// the printer application's status callback all go through it, so they ask
// the same questions in the same order and judge the answers alike.
//
// Reading and judging are apart: a reading keeps what each exchange
// returned, and the judgement (the pure functions of job/CheckVerdicts.h)
// comes after, once the caller knows the job was not cancelled meanwhile.
// When a broken reply is what decides a judgement (no ribbon class read,
// so "Ribbon missing!"), the judgement first tells the sink's Warning which
// exchange failed and how.

// One status poll.
struct tagSTATUS_READING {
    // The status query's result (CPrtCmd::CheckDeviceStatus: 0, 63, 97 or
    // 3115) and the error state it found, or the failed exchange's code.
    EDeviceStatus dwResult{};  // Clean
    unsigned long dwErrState = 0;
    // The busy query, made only when the status query returned 0.
    bool bAskedBusy = false;
    bool bBusy = false;
    // The busy query's reply carried status bytes; they follow (a byte the
    // reply did not reach is 0).
    bool bHasBytes = false;
    unsigned char byStatus[3] = {};

    // The printer could not be asked: an exchange failed, and its code is
    // dwErrState.
    bool Unreachable() const;
    // The printer answered without saying how it is: a status reply without
    // payload, or error bits that no alert query explained.
    bool Unexplained() const;
};

// The ribbon exchanges: media (0x040C), ribbon code (0x800F), counters
// (0x040B).
struct tagRIBBON_READING {
    ELinkResult byMediaResult = ELinkResult::Nothing;
    unsigned long dwMediaLen = 0;   // payload bytes of the media reply
    bool bClassRead = false;        // the media reply carried the class byte
    unsigned char byClass = 0;      // the loaded ribbon class; 0: none or not read
    ELinkResult byCodeResult = ELinkResult::Nothing;
    unsigned long dwCodeLen = 0;    // payload bytes of the ribbon code reply
    unsigned short wCode = 0;       // 0 unless the reply held exactly two bytes
    ELinkResult byCounterResult = ELinkResult::Nothing;
    bool bCountRead = false;        // the counters reply held a prints-left entry
    bool bHasCounters = false;      // the reply carried counters (dwPrintsLeft went to RibbonLevel)
    unsigned long dwPrintsLeft = 0; // 0 when not read
    unsigned long dwCounterLen = 0; // payload bytes of the counters reply
};

// The paper exchange (0x0401).
struct tagPAPER_READING {
    ELinkResult byResult = ELinkResult::Nothing;
    bool bClassRead = false;        // the reply reached the class byte (a reply cut short may)
    unsigned char byClass = 0;      // the loaded paper class; 0: none or not read
    unsigned long dwLen = 0;        // payload bytes of the reply
};

// A whole probe outside a print: the status, then (when the printer could
// be asked) the ribbon and the paper.
struct tagPRINTER_READINGS {
    tagSTATUS_READING Status;
    tagRIBBON_READING Ribbon;
    tagPAPER_READING Paper;
};

// What a whole probe found, judged.
struct tagPRINTER_FINDINGS {
    // The printer's error state, then the ribbon's and the paper's verdict,
    // each that is not 0.
    std::vector<EJobStatus> Problems;
    bool bBusy = false;
    bool bUnexplained = false;
    unsigned char byStatus[3] = {};
    bool bHasBytes = false;
};

class CPrinterProbe {
public:
    // Both must outlive the probe.
    CPrinterProbe(CPrtCmd& Cmd, CStatusSink& Sink) : m_Cmd(Cmd), m_Sink(Sink) {}

    // One status poll as a print makes it: the status query (with the alert
    // query an error bit calls for), then, when that returned 0, the busy
    // query. Nothing is waited for.
    tagSTATUS_READING ReadStatus();
    // The loaded ribbon class alone (the media query); 0 for none or no
    // answer.
    unsigned char ReadRibbonClass();
    // The media, ribbon code and counters queries, each made whatever the
    // others returned. The prints left go to the sink's RibbonLevel when the
    // counters reply carried counters.
    tagRIBBON_READING ReadRibbon();
    tagPAPER_READING ReadPaper();
    // The alternate-table flag of the printer's data record (0x8000): it
    // picks the alternate colour and heating tables. A broken reply reads as
    // clear, and the sink is warned.
    bool ReadAlternateBit();
    // Status, ribbon and paper; the ribbon and paper are not asked of a
    // printer that could not be asked its status.
    tagPRINTER_READINGS ReadAll();

    // The ribbon code to convert and heat with: the code read, with a
    // warning when a broken reply made it 0.
    unsigned short JudgeRibbonCode(const tagRIBBON_READING& Ribbon);
    // The ribbon's and the paper's verdict (job/CheckVerdicts.h): against
    // the paper layout, or without one (null) only what stops every layout.
    // A warning first names the exchange whose broken reply decided it.
    EJobStatus JudgeRibbon(const tagRIBBON_READING& Ribbon, const tagPAPER_CODE* pPaper);
    EJobStatus JudgePaper(const tagPAPER_READING& Paper, const tagPAPER_CODE* pPaper);
    // Everything a whole probe found. The ribbon code is not judged: outside
    // a print it picks nothing.
    tagPRINTER_FINDINGS Judge(const tagPRINTER_READINGS& Readings, const tagPAPER_CODE* pPaper);

    // Tells the sink what a whole probe found: each problem as
    // PrinterProblem with its message as Progress; a busy printer and a
    // status it did not explain as Progress. Only with none of them is the
    // printer ready (PrinterReady, "The printer is ready").
    void Report(const tagPRINTER_FINDINGS& Findings);

private:
    // "text" of a printf format, to the sink's Warning.
    void Warn(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    CPrtCmd& m_Cmd;
    CStatusSink& m_Sink;
};
