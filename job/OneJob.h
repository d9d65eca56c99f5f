#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Bitmap.h"
#include "base/CancelToken.h"
#include "base/JobProperty.h"
#include "base/StatusCodes.h"
#include "job/StatusSink.h"

class CUsbLink;
class CPrtCmd;
struct tagSHEET_IMAGING;
struct tagPAPER_CODE;
class CPrinterTransport;
struct tagSUBL_FORMAT;
struct tagSHEET_PLAN;
class CSheetConversion;
class CSheetSender;
class CSinkLinkDebug;

// Deletes a job's own imaging state, leaves one it shares alone.
struct tagSHEET_IMAGING_DELETE {
    bool bOwned = true;
    void operator()(tagSHEET_IMAGING* pImaging) const;
};

// The print job engine: one per job. It owns the link to the printer, the
// command object and the sheet canvas; the front end hands it every raster
// page and calls EndJob once after the last one.
//
// The front end gives it three seams, which must outlive it: the transport
// to the printer, the cancel token it consults at its safe points (kStatusCanceled
// then ends the job quietly), and the sink its reports go to. Null stands
// for none: no printer (every exchange fails), never cancelled, reports
// dropped. The constructor talks to nobody: Begin makes the identification
// exchange and reads the printer's rewind state.
class COneJob {
public:
    // The most copies of a page a job takes (the CUPS scheduler's default
    // ceiling); a page asking for more gets kStatusTooManyCopies.
    static constexpr int kMaxCopies = 9999;

    COneJob(CPrinterTransport* pTransport, const CCancelToken* pCancel, CStatusSink* pSink);
    COneJob() : COneJob(nullptr, nullptr, nullptr) {}
    ~COneJob();
    COneJob(const COneJob&) = delete;
    COneJob& operator=(const COneJob&) = delete;

    // The engine's first talk with the printer: the identification exchange,
    // then the printer's rewind state. kStatusOk when the printer identified
    // itself, else the failed exchange's result code; the job goes on either
    // way (the identity is not used, and the checks find a printer that does
    // not answer). It runs once: later calls return the first one's status,
    // and every operation below that talks to the printer calls it first
    // when the front end has not.
    EJobStatus Begin();

    // Places one page on the sheet and prints the sheet when it is
    // complete. kStatusOk when the page was accepted (printed or held for its
    // partner), otherwise a status code. A page of the sheet's exact
    // geometry on a one-page layout is printed where it lies: its pixels
    // are changed.
    EJobStatus SendOnePageData(tagORBA_JOB_PROPERTY_RT* pJobProperty, tagBITMAP* pPage,
                               int nCopies, int nPageNumber);
    // Prints a sheet left half filled; kStatusOk when nothing was left.
    EJobStatus EndJob();
    // The ribbon level the job leaves, for the front end to call once when
    // the job ends, whatever its outcome: the prints left at the last
    // counters read, less one per copy of each printer job that ran to its
    // end since, go to the sink's RibbonLevel. Nothing is said when no
    // counters were read or nothing was printed since (the level reported
    // then still holds). No exchange with the printer.
    void ReportRibbonAfterJob();

    // --- Maintenance: the command filter's operations; none prints ------
    // Each returns kStatusOk when the printer answered (what it said went to the
    // sink), kStatusCanceled on a cancel, or the failed exchange's code when
    // the printer could not be asked.

    // The printer's state without a print, through the printer probe
    // (job/PrinterProbe.h): one status poll (no wait while the printer is
    // busy), the ribbon counters (RibbonLevel) and the ribbon and paper
    // checks, all three made whatever the others found. Every problem found
    // goes to PrinterProblem with its message as Progress; a busy printer or
    // a status it does not explain is said as Progress; only with none of
    // these does the sink hear PrinterReady. With a paper layout the ribbon and paper must
    // suit it, as for a print of that layout; without one (null) only what
    // no layout prints with counts: no ribbon, a used-up ribbon, no paper.
    EJobStatus ReportPrinterState(const tagPAPER_CODE* pPaper);
    // The firmware version (with its region) and the serial number, as one
    // Progress text. Bytes of the printer's texts that are not printable
    // ASCII show as '?'.
    EJobStatus ReportFirmware();
    // Resumes the printer jobs the printer holds suspended. When the printer
    // reports a problem instead, they stay suspended and the problem is
    // reported as ReportPrinterState(nullptr) does.
    EJobStatus ResumeSuspendedJobs();

    // The colour profile (ICC bytes) of the pages the job is given from now
    // on: their colour space, converted to the colour table's sRGB with the
    // job's rendering intent (byRenderingIntent; imaging/SourceProfile.h).
    // Empty (the default): the pages are sRGB, and print as they always
    // did. One profile for every sheet: the printer application prints
    // one picture a job.
    void SetSourceProfile(std::vector<unsigned char> Profile) { m_SourceProfile = std::move(Profile); }

    // Test seam: the job converts and sharpens its sheets with this imaging
    // state (not owned; it must outlive the job) instead of one of its own,
    // so that many short jobs (a fuzz run) build the corner table and the
    // sharpening tables once. Null goes back to the job's own.
    void ShareImaging(tagSHEET_IMAGING* pImaging);

private:
    // The sheet's conversion and its steps (job/SheetPlan.h) work on the
    // job's canvas, link and command object.
    friend class CSheetConversion;
    friend class CSheetSender;

    bool CheckNeedRewind();
    EJobStatus PrintOnePage(int nCopies);
    unsigned long ApplyTableMap(tagBITMAP* pSrc, tagBITMAP* pDst);
    ELinkResult SendPlaneData(unsigned char* pData, unsigned short wBytesPerLine,
                              unsigned short wLines, short sFirstLine,
                              unsigned short wLinesPerBlock);

    EJobStatus CheckPrinterStatus();
    EJobStatus CheckRealRibbon();
    EJobStatus CheckRealPaper();

    bool SendHeatingTableForRoller();

    // Sends a planned sheet: for each copy chunk one printer job (checks,
    // conversion, calibration, format, start, heating table, the three
    // planes with their status polls, end).
    EJobStatus SendSheet(const tagSHEET_PLAN& Plan);
    // Finds the heat file, builds the upload image and sends it; may throw
    // std::bad_alloc (SendHeatingTableForRoller catches it).
    bool SendHeatingTable();
    // Reads the 0x8000 record and returns its alternate-table bit (a
    // broken reply reads as clear, with a warning).
    bool QueryAlternateBit();
    // Describes the canvas for the layout and makes sure its pixels exist.
    // False when they could not be allocated.
    bool PrepareCanvas(long lWidth, long lHeight);
    bool IsCanceled() const { return m_pCancel->IsCanceled(); }
    // Formats a progress message for the sink.
    void Progress(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // Formats a warning for the sink: a fallback the job takes, or a
    // failure it goes on after.
    void Warn(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // A status's message with its code in hexadecimal ("Read header error.
    // (0x21)"), for warnings and the debug channel.
    static std::string StatusText(EJobStatus dwStatus);
    // The pause between status polls, in short slices so that a cancel ends
    // it at once. False when the job was cancelled.
    bool PausePoll();

    // Stand-ins for the seams the front end did not give.
    CNeverCanceled m_NeverCanceled;
    CNullStatusSink m_NullSink;
    const CCancelToken* m_pCancel;  // not owned
    CStatusSink* m_pSink;           // not owned
    tagORBA_JOB_PROPERTY_RT m_JobProperty;
    std::unique_ptr<CUsbLink> m_pUsbLink;
    std::unique_ptr<CSinkLinkDebug> m_pLinkDebug;  // the link's log lines to the sink's Debug
    std::unique_ptr<CPrtCmd> m_pCmd;
    // The colour transform and the sharpener kept across the job's sheets,
    // made at the first conversion (or shared): the corner table is built
    // once per colour table, the sharpening tables once per level.
    std::unique_ptr<tagSHEET_IMAGING, tagSHEET_IMAGING_DELETE> m_pImaging;
    unsigned long m_dwDeviceCode;
    unsigned short m_wRibbonCode;
    unsigned short m_wPageCount;
    tagBITMAP m_PageBitmap;
    tagBITMAP m_SheetBitmap;
    std::vector<unsigned char> m_SheetPixels;  // the canvas pixels
    bool m_bSheetAllocated;
    bool m_bSecondHalf;
    bool m_bNeedRewind;
    bool m_bNoMemory = false;  // the heating upload could not allocate
    std::vector<std::string> m_Warned;  // the warnings given, each said once a job
    bool m_bBegun = false;             // Begin has run
    EJobStatus m_dwBeginStatus = kStatusOk;  // and what it returned
    // The ribbon's prints left at the last counters read, and the copies
    // printed since (ReportRibbonAfterJob).
    bool m_bCountersRead = false;
    unsigned long m_dwCountedPrintsLeft = 0;
    unsigned long m_dwPrintsSinceCount = 0;
    int m_nCopies;  // copy count of the last page, unclipped (wCopies holds 16 bits)
    std::vector<unsigned char> m_SourceProfile;  // SetSourceProfile
};
