#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Bitmap.h"
#include "base/JobProperty.h"
#include "imaging/ClrCvt.h"
#include "protocol/PrtCmd.h"
#include "protocol/UsbLink.h"

class COneJob;

// What one sheet sends, worked out before anything is sent: the print
// format, where the planes' lines start and how many go, and how the copies
// split into printer jobs (the printer counts copies in one byte).
struct tagSHEET_PLAN {
    // The print format; its copy count and calibration offsets are set for
    // each printer job.
    tagSUBL_FORMAT Format{};
    // The sheet's lines; each plane holds this many lines of kSheetWidth
    // bytes (dwPlaneStride bytes).
    unsigned long dwSheetLines = 0;
    unsigned long dwPlaneStride = 0;
    // The first plane line sent (the lower half of a split sheet starts
    // further down) and the lines sent from it: the format's height, cut to
    // what the planes hold.
    unsigned long dwFirstLine = 0;
    unsigned long dwLinesSent = 0;
    // The copies of each printer job, in order: at most kMaxCopiesPerJob
    // each, together the sheet's copy count (at least 1).
    std::vector<int> CopyChunks;
    int nTotalCopies = 1;
};

// The most copies one printer job carries.
inline constexpr int kMaxCopiesPerJob = 255;

// The plan of a sheet of these settings: the canvas (its width and lines),
// the half of a split sheet (bSecondHalf) and the copy count asked for
// (below 1 counts as 1).
tagSHEET_PLAN PlanSheet(const tagORBA_JOB_PROPERTY_RT& Property, const tagBITMAP& Sheet, bool bSecondHalf,
                        int nCopies);

// The conversion of one sheet into its three planes, owned by the sheet
// while it is sent. It adjusts the canvas (tone curves, saturation,
// sharpening; once per sheet) and converts it for a ribbon code. Armed
// once the checks have read the ribbon code, it is made ready in the
// printer job's first long pause (CUsbLink::SetPauseWork: the CPU time
// hides in a wait the printer needs anyway), or when the planes are needed
// if no such pause came.
class CSheetConversion final : public CPauseWork {
public:
    CSheetConversion(COneJob& Job, const tagSHEET_PLAN& Plan) : m_Job(Job), m_Plan(Plan) {}
    CSheetConversion(const CSheetConversion&) = delete;
    CSheetConversion& operator=(const CSheetConversion&) = delete;

    // True when the planes exist and hold the sheet for this ribbon code
    // (also while that conversion is still pending).
    bool IsFor(unsigned short wRibbonCode) const { return m_pPlanes && m_wRibbonCode == wRibbonCode; }
    // Makes the planes (the first time) and a conversion for this ribbon
    // code and alternate-table bit pending. kStatusOk, or kStatusNoMemory when the
    // planes could not be allocated.
    EJobStatus Arm(unsigned short wRibbonCode, bool bAlternate);
    // A conversion is pending.
    bool IsPending() const { return m_bPending; }
    // Runs the pending conversion, unless the job was cancelled (the steps
    // that follow end the sheet then).
    void RunInPause() override;
    // Runs the pending conversion now; the planes are ready after it.
    void MakeReady();
    // The three planes, one after the other, dwPlaneStride bytes each.
    unsigned char* Planes() const { return m_pPlanes.get(); }

private:
    // Warns when the colour table asked for could not be used.
    void WarnColourTable(EColorTableResult eTable, const std::string& strTable);

    COneJob& m_Job;
    const tagSHEET_PLAN& m_Plan;
    std::unique_ptr<unsigned char[]> m_pPlanes;
    unsigned short m_wRibbonCode = 0;  // the ribbon code of the (pending) conversion
    bool m_bAlternate = false;         // and its alternate-table bit
    bool m_bPending = false;
    bool m_bAdjusted = false;          // the canvas has had its adjustments
};
