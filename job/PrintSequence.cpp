// The print sequence of one sheet: adjustments, checks, conversion to the
// three colour planes and the printer job that carries them.
#include "job/OneJob.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "base/PrinterCodes.h"
#include "imaging/ClrCvt.h"
#include "imaging/TableDir.h"
#include "imaging/TableMaping.h"
#include "imaging/VxSharpen.h"
#include "job/SheetImaging.h"
#include "job/SheetLayout.h"
#include "job/SheetPlan.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

namespace {

constexpr unsigned short kLinesPerBlock = 3000;

// A failed write leaves nothing to talk to (the printer stopped reading or
// went away) or leaves it inside a data block; either way no further frame
// may follow.
bool IsWriteFailure(ELinkResult byResult)
{
    return byResult == RC_WRITE_TIMEOUT || byResult == RC_WRITE_NONE || byResult == RC_WRITE_WAIT_FAIL;
}

} // namespace

unsigned long COneJob::ApplyTableMap(tagBITMAP* pSrc, tagBITMAP* pDst)
{
    // The job's kept curves when it has them (a job's sheets share their
    // settings), else curves of this call's own.
    std::optional<CTableMaping> Own;
    CTableMaping* pKept = m_pImaging ? m_pImaging->TonesFor(m_JobProperty) : nullptr;
    if (pKept == nullptr)
        SetToneCurves(Own.emplace(), m_JobProperty);
    CTableMaping& Maping = pKept ? *pKept : *Own;
    // The raster delivers red, green, blue; everything from here on works
    // in blue, green, red order. The exchange and the curves go in one pass
    // over the sheet; an image the fused pass does not take is swapped on
    // its own and mapped as before.
    if (!Maping.SwapAndMapTableImage(*pSrc, *pDst)) {
        for (int64_t y = 0; y < pSrc->bmHeight; ++y) {
            unsigned char* p = pSrc->bmBits + y * pSrc->bmWidthBytes;
            for (int64_t x = 0; x < pSrc->bmWidth; ++x, p += 3)
                std::swap(p[0], p[2]);
        }
        (void)Maping.MapTableImage(*pSrc, *pDst);
    }
    // Without its curve (tables not obtained) saturation is left out rather
    // than applied from an unfilled curve.
    if (m_JobProperty.nSaturation != 0 && Maping.SetSaturateTable(m_JobProperty.nSaturation))
        Maping.ApplySaturate(*pSrc, *pDst);
    return 0;
}

ELinkResult COneJob::SendPlaneData(unsigned char* pData, unsigned short wBytesPerLine, unsigned short wLines,
                                   short sFirstLine, unsigned short wLinesPerBlock)
{
    ELinkResult byResult = ELinkResult::Nothing;
    if (wLinesPerBlock == 0)
        return byResult;
    unsigned long dwRemaining = wLines;
    unsigned short wLine = static_cast<unsigned short>(sFirstLine);
    unsigned char* p = pData;
    while (dwRemaining > 0) {
        const unsigned short wBlock = static_cast<unsigned short>(std::min<unsigned long>(dwRemaining, wLinesPerBlock));
        const unsigned long dwBytes = static_cast<unsigned long>(wBytesPerLine) * wBlock;
        byResult = m_pCmd->ExtSendExtPrintData(wLine, wBlock, p, dwBytes);
        // A block that did not go out whole ends the plane: the printer
        // would take whatever follows as the rest of it.
        if (byResult != RC_READ_OK)
            break;
        dwRemaining -= wBlock;
        wLine = static_cast<unsigned short>(wLine + wLinesPerBlock);
        p += dwBytes;
    }
    return byResult;
}

tagSHEET_PLAN PlanSheet(const tagORBA_JOB_PROPERTY_RT& Property, const tagBITMAP& Sheet, bool bSecondHalf,
                        int nCopies)
{
    tagSHEET_PLAN Plan;
    const tagSHEET_LAYOUT& Layout = GetSheetLayout(Property.byPaperType);
    Plan.dwSheetLines = Sheet.bmHeight > 0 ? static_cast<unsigned long>(Sheet.bmHeight) : 0;
    Plan.dwPlaneStride = Plan.dwSheetLines * static_cast<unsigned long>(kSheetWidth);

    tagSUBL_FORMAT& Format = Plan.Format;
    Format.wXResolution = 300;
    Format.wYResolution = 300;
    Format.wWidth = static_cast<unsigned short>(Sheet.bmWidth);
    Format.byPlaneFlags = PlaneFlagsForFinish(Property.byEnableMatte);
    Format.byPrintMode = 8;
    if (Property.byPrintQuality == 1)
        Format.byPrintMode |= 0x02;
    // The height follows the layout (one half of a split sheet).
    if (Layout.eKind == ESheetKind::Split && bSecondHalf) {
        Format.byPrintSize = Layout.byPrintSizeLower;
        Format.wHeight = Layout.wLinesLower;
        Plan.dwFirstLine = Layout.wLowerSlotLine;
    } else {
        Format.byPrintSize = Layout.byPrintSize;
        Format.wHeight = Layout.wLines;
    }
    // What is sent stays inside the planes whatever the format says.
    Plan.dwLinesSent = Plan.dwFirstLine >= Plan.dwSheetLines
                           ? 0
                           : std::min<unsigned long>(Format.wHeight, Plan.dwSheetLines - Plan.dwFirstLine);

    // More copies than the printer's one-byte count are printed as several
    // printer jobs of at most 255 copies each.
    Plan.nTotalCopies = nCopies < 1 ? 1 : nCopies;
    for (int nLeft = Plan.nTotalCopies; nLeft > 0; nLeft -= kMaxCopiesPerJob)
        Plan.CopyChunks.push_back(std::min(nLeft, kMaxCopiesPerJob));
    return Plan;
}

EJobStatus CSheetConversion::Arm(unsigned short wRibbonCode, bool bAlternate)
{
    // Left unset: the conversion writes every byte of rows as wide as the
    // planes' lines, and pages the conversion has not reached yet cost no
    // memory.
    if (!m_pPlanes) {
        m_pPlanes.reset(new (std::nothrow) unsigned char[m_Plan.dwPlaneStride * 3]);
        if (!m_pPlanes)
            return kStatusNoMemory;
        if (m_Job.m_SheetBitmap.bmWidth != static_cast<int64_t>(kSheetWidth))
            std::memset(m_pPlanes.get(), 0, m_Plan.dwPlaneStride * 3);
    }
    m_wRibbonCode = wRibbonCode;
    m_bAlternate = bAlternate;
    m_bPending = true;
    if (!m_Job.m_pImaging)
        m_Job.m_pImaging.reset(new (std::nothrow) tagSHEET_IMAGING);
    return kStatusOk;
}

void CSheetConversion::RunInPause()
{
    if (!m_Job.IsCanceled())
        MakeReady();
}

void CSheetConversion::MakeReady()
{
    if (!m_bPending)
        return;
    m_bPending = false;
    tagBITMAP& Sheet = m_Job.m_SheetBitmap;
    const tagORBA_JOB_PROPERTY_RT& Property = m_Job.m_JobProperty;
    if (!m_bAdjusted) {
        m_bAdjusted = true;
        // Both always return 0.
        (void)m_Job.ApplyTableMap(&Sheet, &Sheet);
        // The job's sharpener keeps its tables from sheet to sheet; without
        // one (no memory) a sharpener of the sheet's own does the same.
        CVxSharpen SheetSharpen;
        CVxSharpen& Sharpen = m_Job.m_pImaging ? m_Job.m_pImaging->Sharpen : SheetSharpen;
        (void)SharpenImage(Sharpen, Sheet.bmBits, Sheet.bmBits, static_cast<unsigned long>(Sheet.bmWidthBytes),
                           static_cast<unsigned long>(Sheet.bmWidth), m_Plan.dwSheetLines,
                           static_cast<unsigned char>(Property.sSharpness),
                           static_cast<unsigned long>(Sheet.bmBitsPixel));
        // Sharpening is left out when its buffers cannot be had; the sheet
        // prints unsharpened, as it always did, and the warning says so.
        if (Sharpen.LastResult() == ESharpenResult::NoMemory)
            m_Job.Warn("Not enough memory to sharpen the sheet: it prints unsharpened");
    }
    // The result names the colour table used; the converter always falls
    // back on its built-in table, so the planes are filled. A sheet printed
    // in one printer job is not needed once converted: its memory goes back
    // as the planes fill, so the two are never both resident in full.
    // Several printer jobs (a ribbon swapped between them) may need it
    // again.
    std::string strTable;
    // A picture with a profile of its own: its colour space folded into
    // the table, once per job (the job's folds) and profile.
    tagSOURCE_COLOUR Source;
    const bool bProfile = !m_Job.m_SourceProfile.empty();
    if (bProfile) {
        Source.pIcc = m_Job.m_SourceProfile.data();
        Source.nIcc = m_Job.m_SourceProfile.size();
        Source.eIntent = static_cast<ERenderingIntent>(Property.byRenderingIntent <= 2 ? Property.byRenderingIntent : 0);
        Source.pFolds = m_Job.m_pImaging ? &m_Job.m_pImaging->Folds : nullptr;
    }
    const EColorTableResult eTable =
        ConvertBGR2YMC(Sheet.bmBits, m_pPlanes.get(), static_cast<unsigned long>(Sheet.bmWidth),
                       static_cast<unsigned long>(Sheet.bmWidthBytes), m_Plan.dwSheetLines,
                       Property.byPrintQuality, m_wRibbonCode, m_Job.m_dwDeviceCode, 1, m_bAlternate,
                       Property.byMediaType, m_Plan.CopyChunks.size() == 1,
                       m_Job.m_pImaging ? &m_Job.m_pImaging->Transform : nullptr, &strTable,
                       bProfile ? &Source : nullptr);
    WarnColourTable(eTable, strTable);
    if (bProfile && Source.eResult == EFoldResult::BadProfile)
        m_Job.Warn("The picture's colour profile cannot be used: it prints as sRGB");
    else if (bProfile && Source.eResult == EFoldResult::NoMemory)
        m_Job.Warn("Not enough memory to apply the picture's colour profile: it prints as sRGB");
}

void CSheetConversion::WarnColourTable(EColorTableResult eTable, const std::string& strTable)
{
    const char* pszFile = strTable.empty() ? "(none)" : strTable.c_str();
    switch (eTable) {
    case kClrTblNotFound:
        // Without any colour table installed the built-in one is the
        // normal way: said on the debug channel only.
        if (HasTablesOfKind(GetTableDirectory(), "CCP"))
            m_Job.Warn("No colour table file %s (nor an older version of it): the built-in colour table is used",
                       pszFile);
        else
            m_Job.m_pSink->Debug(("No colour tables in " + std::string(GetTableDirectory()) +
                                  ": the built-in colour table is used").c_str());
        break;
    case kClrTblShortFile:
        m_Job.Warn("The colour table file %s is shorter than %lu bytes: the built-in colour table is used", pszFile,
                   kColorTableSize);
        break;
    case kClrTblLongFile:
        m_Job.Warn("The colour table file %s is longer than %lu bytes, so it is no colour table: the built-in colour "
                   "table is used",
                   pszFile, kColorTableSize);
        break;
    case kClrTblNoMemory:
        m_Job.Warn("No memory to read the colour table file %s: the built-in colour table is used", pszFile);
        break;
    case kClrTblExact:
    case kClrTblOtherVersion:
        break;
    }
}

// What a failed step means for the sheet.
enum class EOnFail : unsigned char {
    // Noted in the link's log; the next step runs. The sequence's own
    // exchanges are not judged one by one: a printer that did not take one
    // says so in the status poll that follows each plane.
    GoOn,
    // The printer job is closed (when one is open and a frame may still
    // follow), then the sheet ends with the step's status.
    CloseJob,
    // The sheet ends with the step's status; nothing more is sent.
    Abandon,
};

// Sends one planned sheet: for each copy chunk one printer job, as the flat
// list of steps below. The runner looks at the cancel token before and
// after every step: a cancelled sheet closes the printer job it opened (if
// a frame may still follow) and ends with kStatusCanceled.
class CSheetSender {
public:
    CSheetSender(COneJob& Job, const tagSHEET_PLAN& Plan) : m_Job(Job), m_Plan(Plan), m_Conversion(Job, Plan) {}

    EJobStatus Send();

private:
    struct tagSTEP {
        EJobStatus (CSheetSender::*pfnRun)(int nArg);
        int nArg;
        EOnFail eOnFail;
        const char* pszName;  // for the debug channel: the step and its exchange
    };
    static const tagSTEP kPrinterJobSteps[];

    // The printer job of the current copy chunk, step by step.
    EJobStatus RunPrinterJob();
    // Closes the open printer job when a frame may still follow: not after
    // a write that failed (the printer stopped reading, or would take the
    // frame as the rest of a data block).
    void CloseJob();

    // The steps. Each returns kStatusOk or the status that failed it.
    EJobStatus CheckPrinter(int);
    EJobStatus ArmConversion(int);
    EJobStatus SendFormat(int);
    EJobStatus StartJob(int);
    EJobStatus SendHeating(int);
    EJobStatus ReadyPlanes(int);
    EJobStatus Command(int nCommand);
    EJobStatus BeginPlane(int nPlane);
    EJobStatus SendPlane(int nPlane);
    EJobStatus PollAfterPlane(int nPlane);
    EJobStatus EndJob(int);

    COneJob& m_Job;
    const tagSHEET_PLAN& m_Plan;
    CSheetConversion m_Conversion;
    int m_nChunk = 0;            // the copy chunk being sent
    int m_nCopiesBefore = 0;     // copies of the chunks before it
    unsigned short m_wJobId = 0;
    bool m_bJobOpen = false;     // a printer job was started and not ended
};

// The steps of one printer job, in order.
const CSheetSender::tagSTEP CSheetSender::kPrinterJobSteps[] = {
    {&CSheetSender::CheckPrinter, 0, EOnFail::Abandon, "checks"},
    {&CSheetSender::ArmConversion, 0, EOnFail::Abandon, "conversion"},
    {&CSheetSender::SendFormat, 0, EOnFail::GoOn, "format (0x8100)"},
    {&CSheetSender::StartJob, 0, EOnFail::GoOn, "start job (0x0500)"},
    {&CSheetSender::SendHeating, 0, EOnFail::CloseJob, "heating table (0x830B, 0x8101)"},
    {&CSheetSender::ReadyPlanes, 0, EOnFail::Abandon, "planes ready"},
    {&CSheetSender::Command, CMD_PAGE_DATA_BEGIN, EOnFail::GoOn, "page begin (0x8200)"},
    {&CSheetSender::BeginPlane, 0, EOnFail::GoOn, "plane 1 begin (0x8202)"},
    {&CSheetSender::SendPlane, 0, EOnFail::CloseJob, "plane 1 data (0x8309)"},
    {&CSheetSender::PollAfterPlane, 0, EOnFail::Abandon, "plane 1 status (0x0400)"},
    {&CSheetSender::BeginPlane, 1, EOnFail::GoOn, "plane 2 begin (0x8204)"},
    {&CSheetSender::SendPlane, 1, EOnFail::CloseJob, "plane 2 data (0x8309)"},
    {&CSheetSender::PollAfterPlane, 1, EOnFail::Abandon, "plane 2 status (0x0400)"},
    {&CSheetSender::BeginPlane, 2, EOnFail::GoOn, "plane 3 begin (0x8206)"},
    {&CSheetSender::SendPlane, 2, EOnFail::CloseJob, "plane 3 data (0x8309)"},
    {&CSheetSender::PollAfterPlane, 2, EOnFail::Abandon, "plane 3 status (0x0400)"},
    {&CSheetSender::Command, CMD_PAGE_DATA_END, EOnFail::GoOn, "page end (0x8201)"},
    {&CSheetSender::EndJob, 0, EOnFail::GoOn, "end job (0x0501)"},
};

EJobStatus CSheetSender::Send()
{
    m_nCopiesBefore = 0;
    for (m_nChunk = 0; m_nChunk < static_cast<int>(m_Plan.CopyChunks.size()); ++m_nChunk) {
        const EJobStatus dwStatus = RunPrinterJob();
        if (dwStatus != kStatusOk)
            return dwStatus;
        m_nCopiesBefore += m_Plan.CopyChunks[static_cast<size_t>(m_nChunk)];
    }
    return kStatusOk;
}

EJobStatus CSheetSender::RunPrinterJob()
{
    // The conversion may run in this printer job's long pauses; it is taken
    // back from the link when the job ends, however it ends.
    CPauseWorkScope PauseWork(m_Job.m_pUsbLink.get(), &m_Conversion);
    for (const tagSTEP& Step : kPrinterJobSteps) {
        EJobStatus dwStatus = m_Job.IsCanceled() ? kStatusCanceled : (this->*Step.pfnRun)(Step.nArg);
        // A cancel can cut an exchange short: its failure is not the
        // printer's, and the job ends as a cancel.
        if (m_Job.IsCanceled()) {
            CloseJob();
            return kStatusCanceled;
        }
        if (dwStatus == kStatusOk)
            continue;
        switch (Step.eOnFail) {
        case EOnFail::GoOn:
            m_Job.m_pUsbLink->LOG_STRING(1, "Sheet step %s failed: %s; the sheet goes on", Step.pszName,
                                         COneJob::StatusText(dwStatus).c_str());
            break;
        case EOnFail::CloseJob:
            CloseJob();
            return dwStatus;
        case EOnFail::Abandon:
            return dwStatus;
        }
    }
    // Every step ran: the printer job's copies came off the ribbon.
    m_Job.m_dwPrintsSinceCount += static_cast<unsigned long>(m_Plan.CopyChunks[static_cast<size_t>(m_nChunk)]);
    return kStatusOk;
}

void CSheetSender::CloseJob()
{
    if (!m_bJobOpen)
        return;
    m_bJobOpen = false;
    // A block cut short (a cancel in the middle of a plane) is ended with
    // blank bytes first: the printer would take the end-job frame as part
    // of it and stay inside the block.
    if (m_Job.m_pCmd->BlockOwed() > 0)
        (void)m_Job.m_pCmd->FinishCutBlock();
    if (IsWriteFailure(m_Job.m_pUsbLink->LastWriteResult()))
        return;
    (void)m_Job.m_pCmd->EndJob(m_wJobId);  // best effort: the sheet is ending anyway
}

EJobStatus CSheetSender::CheckPrinter(int)
{
    m_Job.Progress("Checking the printer");
    EJobStatus dwStatus = m_Job.CheckPrinterStatus();
    if (dwStatus == kStatusOk)
        dwStatus = m_Job.CheckRealRibbon();
    if (dwStatus == kStatusOk)
        dwStatus = m_Job.CheckRealPaper();
    if (m_Job.IsCanceled())
        return kStatusCanceled;
    if (dwStatus != kStatusOk) {
        m_Job.m_pSink->PrinterProblem(dwStatus);
        return dwStatus;
    }
    m_Job.m_pSink->PrinterReady();
    return kStatusOk;
}

EJobStatus CSheetSender::ArmConversion(int)
{
    // The ribbon code picks the colour table; a ribbon changed between two
    // printer jobs of one sheet needs the sheet converted again.
    const unsigned short wRibbonCode = m_Job.m_wRibbonCode;
    if (m_Conversion.IsFor(wRibbonCode))
        return kStatusOk;
    const bool bAlternate = m_Job.QueryAlternateBit();
    m_Job.Progress("Converting the sheet to colour planes");
    return m_Conversion.Arm(wRibbonCode, bAlternate);
}

EJobStatus CSheetSender::SendFormat(int)
{
    const int nCopies = m_Plan.CopyChunks[static_cast<size_t>(m_nChunk)];
    if (m_Plan.CopyChunks.size() > 1)
        m_Job.Progress("Printing copies %d to %d of %d", m_nCopiesBefore + 1, m_nCopiesBefore + nCopies,
                       m_Plan.nTotalCopies);
    tagSUBL_FORMAT Format = m_Plan.Format;
    unsigned char byCalib1 = 0, byCalib2 = 0;
    if (m_Job.m_pCmd->QueryCalibrationValue(&byCalib1, &byCalib2) != RC_READ_OK)
        byCalib1 = byCalib2 = 0;
    if (byCalib1 >= 1 && byCalib1 <= 11 && byCalib2 >= 1 && byCalib2 <= 8) {
        Format.byCalibOffset1 = static_cast<signed char>(4 * (byCalib1 - 6));
        Format.byCalibOffset2 = static_cast<signed char>(4 * (5 - byCalib2));
    }
    Format.byCopies = static_cast<unsigned char>(nCopies);
    const ELinkResult byResult = m_Job.m_pCmd->ExtSublimationFormat(&Format);
    return StatusOfExchange(byResult);
}

EJobStatus CSheetSender::StartJob(int)
{
    m_wJobId = 0;
    const ELinkResult byResult = m_Job.m_pCmd->StartJob(&m_wJobId);
    // Closed at the end whatever the start said: the printer may have
    // started it although its reply was lost.
    m_bJobOpen = true;
    return StatusOfExchange(byResult);
}

EJobStatus CSheetSender::SendHeating(int)
{
    m_Job.m_bNoMemory = false;
    if (m_Job.SendHeatingTableForRoller())
        return kStatusOk;
    if (m_Job.m_bNoMemory)
        return kStatusNoMemory;
    if (m_Job.IsCanceled())
        return kStatusCanceled;
    // The printer's own heating instead. Its reply is not used: a printer
    // that answers it badly still prints (the status poll after each plane
    // finds a printer that did not take the sheet); the failure is said.
    const ELinkResult byResult = m_Job.m_pCmd->DoCommand2(CMD_HEATING_FALLBACK, 0, 1);
    if (byResult != RC_READ_OK && !m_Job.IsCanceled())
        m_Job.Warn("The heating fallback command (0x8101) failed: %s; the sheet goes on",
                   m_Job.StatusText(StatusOfExchange(byResult)).c_str());
    return kStatusOk;
}

EJobStatus CSheetSender::ReadyPlanes(int)
{
    // The planes must be ready now, whether or not a pause came for them.
    m_Conversion.MakeReady();
    return kStatusOk;
}

EJobStatus CSheetSender::Command(int nCommand)
{
    const ELinkResult byResult = m_Job.m_pCmd->DoCommand0(static_cast<unsigned short>(nCommand));
    return StatusOfExchange(byResult);
}

EJobStatus CSheetSender::BeginPlane(int nPlane)
{
    static constexpr unsigned short kPlaneCommands[3] = {CMD_PLANE1_BEGIN, CMD_PLANE2_BEGIN, CMD_PLANE3_BEGIN};
    m_Job.Progress("Sending plane %d of 3", nPlane + 1);
    return Command(kPlaneCommands[nPlane]);
}

EJobStatus CSheetSender::SendPlane(int nPlane)
{
    if (m_Plan.dwLinesSent == 0)
        return kStatusOk;
    unsigned char* pPlane =
        m_Conversion.Planes() + static_cast<unsigned long>(nPlane) * m_Plan.dwPlaneStride +
        m_Plan.dwFirstLine * static_cast<unsigned long>(kSheetWidth);
    // A plane that did not reach the printer fails the sheet. After a
    // broken or missing reply the block was never started, so the printer
    // job can still be closed; after a failed write nothing more is sent
    // (CloseJob sees it).
    const ELinkResult byResult =
        m_Job.SendPlaneData(pPlane, static_cast<unsigned short>(kSheetWidth),
                            static_cast<unsigned short>(m_Plan.dwLinesSent), 0, kLinesPerBlock);
    return StatusOfExchange(byResult);
}

EJobStatus CSheetSender::PollAfterPlane(int)
{
    const EJobStatus dwStatus = m_Job.CheckPrinterStatus();
    if (dwStatus != kStatusOk && !m_Job.IsCanceled())
        m_Job.m_pSink->PrinterProblem(dwStatus);
    return dwStatus;
}

EJobStatus CSheetSender::EndJob(int)
{
    m_bJobOpen = false;
    const ELinkResult byResult = m_Job.m_pCmd->EndJob(m_wJobId);

    m_Job.Progress("Sheet sent to the printer");
    return StatusOfExchange(byResult);
}

EJobStatus COneJob::PrintOnePage(int nCopies)
{
    if (IsCanceled())
        return kStatusCanceled;
    if (m_SheetBitmap.bmBits == nullptr)
        return kStatusOk;
    const tagSHEET_PLAN Plan = PlanSheet(m_JobProperty, m_SheetBitmap, m_bSecondHalf, nCopies);
    Progress("Preparing the sheet");
    return SendSheet(Plan);
}

EJobStatus COneJob::SendSheet(const tagSHEET_PLAN& Plan)
{
    CSheetSender Sender(*this, Plan);
    return Sender.Send();
}
