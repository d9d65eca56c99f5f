// The print sequence of one sheet: adjustments, checks, conversion to the
// three colour planes and the printer job that carries them.
#include "job/OneJob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/ClrCvt.h"
#include "imaging/TableMaping.h"
#include "imaging/VxSharpen.h"
#include "job/SheetLayout.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

namespace {

constexpr unsigned short kLinesPerBlock = 3000;
// The printer counts copies in one byte.
constexpr int kMaxCopiesPerJob = 255;

// A failed write leaves nothing to talk to (the printer stopped reading or
// went away) or leaves it inside a data block; either way no further frame
// may follow.
bool IsWriteFailure(unsigned char byResult)
{
    return byResult == RC_WRITE_TIMEOUT || byResult == RC_WRITE_NONE || byResult == RC_WRITE_WAIT_FAIL;
}

} // namespace

unsigned long COneJob::ApplyTableMap(tagBITMAP* pSrc, tagBITMAP* pDst)
{
    CTableMaping Maping;

    Maping.SetBrightTable(m_JobProperty.sBrightness);
    Maping.SetContrastTable(m_JobProperty.sContrast);
    Maping.SetColorBalanceTable(m_JobProperty.sRed, 0);
    Maping.SetColorBalanceTable(m_JobProperty.sGreen, 1);
    Maping.SetColorBalanceTable(m_JobProperty.sBlue, 2);
    Maping.SetGammaTableByfloat(m_JobProperty.sGamma);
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

unsigned char COneJob::SendPlaneData(unsigned char* pData, unsigned short wBytesPerLine, unsigned short wLines,
                                     short sFirstLine, unsigned short wLinesPerBlock)
{
    unsigned char byResult = 0;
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

unsigned long COneJob::PrintOnePage(int nCopies)
{
    if (IsCanceled())
        return kStatusCanceled;
    if (m_SheetBitmap.bmBits == nullptr)
        return 0;

    const tagSHEET_LAYOUT& Layout = GetSheetLayout(m_JobProperty.byPaperType);
    const unsigned long dwHeight = static_cast<unsigned long>(m_SheetBitmap.bmHeight);

    tagSUBL_FORMAT Format;
    std::memset(&Format, 0, sizeof(Format));
    Format.wXResolution = 300;
    Format.wYResolution = 300;
    Format.wWidth = static_cast<unsigned short>(m_SheetBitmap.bmWidth);
    Format.byPlaneFlags = 0x87;
    Format.byPrintMode = 8;
    if (m_JobProperty.byPrintQuality == 1)
        Format.byPrintMode |= 0x02;
    if (m_JobProperty.byEnableMatte == 1)
        Format.byPlaneFlags |= 0xC0;
    // The height follows the layout (one half of a split sheet); the copy
    // count is set per printer job.
    unsigned long dwFirstLine = 0;
    if (Layout.eKind == ESheetKind::Split && m_bSecondHalf) {
        Format.byPrintSize = Layout.byPrintSizeLower;
        Format.wHeight = Layout.wLinesLower;
        dwFirstLine = kLowerHalfLine;
    } else {
        Format.byPrintSize = Layout.byPrintSize;
        Format.wHeight = Layout.wLines;
    }

    Progress("Preparing the sheet");
    // The adjustments and the conversion run in the printer job's first
    // long protocol pause (the one after the heating upload), or just
    // before the planes are sent when there is none: the CPU time then
    // hides in a wait the printer needs anyway. The guard drops work still
    // pending when this sheet ends early, as it refers to this frame.
    bool bPrepared = false;
    const auto Prepare = [&] {
        if (bPrepared)
            return;
        bPrepared = true;
        // Both always return 0.
        (void)ApplyTableMap(&m_SheetBitmap, &m_SheetBitmap);
        (void)SharpenImage(m_SheetBitmap.bmBits, m_SheetBitmap.bmBits,
                           static_cast<unsigned long>(m_SheetBitmap.bmWidthBytes),
                           static_cast<unsigned long>(m_SheetBitmap.bmWidth), dwHeight,
                           static_cast<unsigned char>(m_JobProperty.sSharpness),
                           static_cast<unsigned long>(m_SheetBitmap.bmBitsPixel));
    };
    struct tagPAUSE_WORK_GUARD {
        CUsbLink* pLink;
        ~tagPAUSE_WORK_GUARD()
        {
            if (pLink != nullptr)
                pLink->SetPauseWork(nullptr);
        }
    } Guard{m_pUsbLink.get()};

    // More copies than the printer's one-byte count are printed as several
    // printer jobs of at most 255 copies each.
    const int nTotal = nCopies < 1 ? 1 : nCopies;
    std::unique_ptr<unsigned char[]> pPlanes;
    unsigned short wConvertedFor = 0;  // the ribbon code the planes were converted for
    const unsigned long dwStride = dwHeight * kSheetWidth;
    for (int nDone = 0; nDone < nTotal;) {
        const int nChunk = std::min(nTotal - nDone, kMaxCopiesPerJob);
        if (IsCanceled())
            return kStatusCanceled;

        Progress("Checking the printer");
        unsigned long dwStatus = CheckPrinterStatus();
        if (dwStatus == 0)
            dwStatus = CheckRealRibbon();
        if (dwStatus == 0)
            dwStatus = CheckRealPaper();
        // A cancel can cut an exchange short; its failure is not the printer's.
        if (IsCanceled())
            return kStatusCanceled;
        if (dwStatus != 0) {
            m_pSink->PrinterProblem(dwStatus);
            return dwStatus;
        }
        m_pSink->PrinterReady();

        // The ribbon code picks the colour table; a ribbon changed between
        // two printer jobs of one sheet needs the sheet converted again.
        if (!pPlanes || m_wRibbonCode != wConvertedFor) {
            // Left unset: the conversion writes every byte of rows as wide
            // as the planes' lines, and pages the conversion has not
            // reached yet cost no memory.
            if (!pPlanes) {
                pPlanes.reset(new (std::nothrow) unsigned char[dwStride * 3]);
                if (!pPlanes)
                    return kStatusNoMemory;
                if (m_SheetBitmap.bmWidth != static_cast<int64_t>(kSheetWidth))
                    std::memset(pPlanes.get(), 0, dwStride * 3);
            }
            wConvertedFor = m_wRibbonCode;
            const bool bAlternate = QueryAlternateBit();
            Progress("Converting the sheet to colour planes");
            const unsigned short wRibbonCode = m_wRibbonCode;
            if (!m_pColorTransform)
                m_pColorTransform.reset(new (std::nothrow) CColorTransform);
            const auto Convert = [&, wRibbonCode, bAlternate] {
                Prepare();
                // The result names the colour table used; the converter
                // always falls back on its built-in table, so the planes are
                // filled.
                // A sheet printed in one printer job is not needed once
                // converted: its memory goes back as the planes fill, so the
                // two are never both resident in full. Several printer jobs
                // (a ribbon swapped between them) may need it again.
                (void)ConvertBGR2YMC(m_SheetBitmap.bmBits, pPlanes.get(),
                                     static_cast<unsigned long>(m_SheetBitmap.bmWidth),
                                     static_cast<unsigned long>(m_SheetBitmap.bmWidthBytes), dwHeight,
                                     m_JobProperty.byPrintQuality, wRibbonCode, m_dwDeviceCode, 1, bAlternate,
                                     m_JobProperty.byMediaType, nTotal <= kMaxCopiesPerJob,
                                     m_pColorTransform.get());
            };
            if (m_pUsbLink)
                m_pUsbLink->SetPauseWork(Convert);
            else
                Convert();
        }

        if (nTotal > kMaxCopiesPerJob)
            Progress("Printing copies %d to %d of %d", nDone + 1, nDone + nChunk, nTotal);
        dwStatus = SendOnePrinterJob(Format, pPlanes.get(), dwStride, dwFirstLine, nChunk);
        if (dwStatus != 0)
            return dwStatus;
        nDone += nChunk;
    }
    return 0;
}

unsigned long COneJob::SendOnePrinterJob(tagSUBL_FORMAT Format, unsigned char* pPlanes, unsigned long dwPlaneStride,
                                         unsigned long dwFirstLine, int nCopies)
{
    unsigned char byCalib1 = 0, byCalib2 = 0;
    if (m_pCmd->QueryCalibrationValue(&byCalib1, &byCalib2) != RC_READ_OK)
        byCalib1 = byCalib2 = 0;
    if (byCalib1 >= 1 && byCalib1 <= 11 && byCalib2 >= 1 && byCalib2 <= 8) {
        Format.byCalibOffset1 = static_cast<signed char>(4 * (byCalib1 - 6));
        Format.byCalibOffset2 = static_cast<signed char>(4 * (5 - byCalib2));
    }
    Format.byCopies = static_cast<unsigned char>(nCopies);

    // The results of the sequence's own exchanges are not examined: a
    // printer that did not take them reports it in the status poll that
    // follows each plane.
    (void)m_pCmd->ExtSublimationFormat(&Format);
    unsigned short wJobId = 0;
    (void)m_pCmd->StartJob(&wJobId);
    m_bNoMemory = false;
    if (!SendHeatingTableForRoller()) {
        if (m_bNoMemory) {
            // The job was started: close it before giving up.
            (void)m_pCmd->EndJob(wJobId);
            return kStatusNoMemory;
        }
        (void)m_pCmd->DoCommand2(CMD_HEATING_FALLBACK, 0, 1);
    }
    // The planes must be ready now, whether or not a pause came for them.
    if (m_pUsbLink)
        m_pUsbLink->RunPauseWork();
    (void)m_pCmd->DoCommand0(CMD_PAGE_DATA_BEGIN);

    // Every plane holds dwPlaneStride / kSheetWidth lines; what is sent
    // stays inside it whatever the format says.
    const unsigned long dwPlaneLines = dwPlaneStride / kSheetWidth;
    const unsigned long dwLines =
        dwFirstLine >= dwPlaneLines ? 0 : std::min<unsigned long>(Format.wHeight, dwPlaneLines - dwFirstLine);
    static constexpr unsigned short kPlaneCommands[3] = {CMD_PLANE1_BEGIN, CMD_PLANE2_BEGIN, CMD_PLANE3_BEGIN};
    unsigned char* pPlane = pPlanes + dwFirstLine * kSheetWidth;
    for (int k = 0; k < 3; ++k) {
        if (IsCanceled()) {
            // Close the printer job so the printer does not wait for planes
            // that will never come.
            (void)m_pCmd->EndJob(wJobId);  // best effort: the job is ending anyway
            return kStatusCanceled;
        }
        Progress("Sending plane %d of 3", k + 1);
        (void)m_pCmd->DoCommand0(kPlaneCommands[k]);
        const unsigned char byResult = SendPlaneData(pPlane, static_cast<unsigned short>(kSheetWidth),
                                                     static_cast<unsigned short>(dwLines), 0, kLinesPerBlock);
        const bool bPlaneSent = byResult == RC_READ_OK || dwLines == 0;
        if (IsCanceled()) {
            // A cancel during the data write cuts the block short; the
            // printer then takes whatever follows as plane data and would
            // never answer, so the job is closed only after a whole block.
            if (bPlaneSent)
                (void)m_pCmd->EndJob(wJobId);  // best effort: the job is ending anyway
            return kStatusCanceled;
        }
        if (!bPlaneSent) {
            // The plane did not reach the printer: the sheet has failed.
            // After a broken or missing reply the block was never started,
            // so the printer job can still be closed; after a failed write
            // nothing more is sent.
            if (!IsWriteFailure(byResult))
                (void)m_pCmd->EndJob(wJobId);  // best effort: the sheet has failed anyway
            return byResult;
        }
        const unsigned long dwStatus = CheckPrinterStatus();
        if (IsCanceled()) {
            (void)m_pCmd->EndJob(wJobId);  // best effort: the job is ending anyway
            return kStatusCanceled;
        }
        if (dwStatus != 0) {
            m_pSink->PrinterProblem(dwStatus);
            return dwStatus;
        }
        pPlane += dwPlaneStride;
    }
    (void)m_pCmd->DoCommand0(CMD_PAGE_DATA_END);
    (void)m_pCmd->EndJob(wJobId);
    Progress("Sheet sent to the printer");
    return 0;
}
