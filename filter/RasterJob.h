#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <cups/raster.h>
#include <sys/types.h>

#include "base/Bitmap.h"
#include "base/CancelToken.h"
#include "imaging/PageFit.h"
#include "job/PageHeader.h"  // CheckPageHeader, DescribePage
#include "job/StatusSink.h"

// Where the raster stream comes from: a descriptor (the job's file or
// standard input) or bytes in memory. Its read callback, for
// cupsRasterOpenIO, remembers whether the input reached its end: libcups
// answers both the end of the stream and a page header it refuses with 0
// from cupsRasterReadHeader2, and only the input can tell the two apart.
// A read from the descriptor waits on the cancel token too: a cancel ends
// it at once, as a read error (libcups then stops reading).
class CRasterInput {
public:
    explicit CRasterInput(int fd, const CCancelToken& Cancel = s_NeverCanceled) : m_fd(fd), m_Cancel(Cancel) {}
    CRasterInput(const unsigned char* pData, size_t nLen) : m_pData(pData), m_nLen(nLen), m_Cancel(s_NeverCanceled) {}
    CRasterInput(const CRasterInput&) = delete;
    CRasterInput& operator=(const CRasterInput&) = delete;

    // The raster stream on this input, or null when it is not CUPS raster.
    // libcups reads the 4-byte synchronisation word here, unbuffered.
    cups_raster_t* Open() { return cupsRasterOpenIO(Read, this, CUPS_RASTER_READ); }
    // True once a read found nothing more to read.
    bool AtEnd() const { return m_bAtEnd; }
    // Bytes handed to libcups so far.
    uint64_t BytesRead() const { return m_qwRead; }

private:
    static ssize_t Read(void* pCtx, unsigned char* pBuffer, size_t nLen);
    static const CNeverCanceled s_NeverCanceled;

    int m_fd = -1;
    const unsigned char* m_pData = nullptr;
    size_t m_nLen = 0;
    size_t m_nPos = 0;
    uint64_t m_qwRead = 0;
    bool m_bAtEnd = false;
    const CCancelToken& m_Cancel;
};

// The two calls of the job the page loop drives.
struct tagPAGE_TARGET {
    // One page with its copy count and 1-based number: kStatusOk when
    // accepted.
    std::function<EJobStatus(tagBITMAP* pPage, int nCopies, int nPage)> SendPage;
    // After the last page: kStatusOk when the job ended well.
    std::function<EJobStatus()> EndJob;
    // Pages of more bytes are refused as memory the filter cannot have
    // (the filter takes what fits cupsRasterReadPixels's 32-bit length).
    uint64_t qwMaxPageBytes = UINT32_MAX;
    // The page the sheet layout takes, in pixels (0: pages go as they
    // come). A page whose header names another paper size (its
    // orientation, or a side more than 1 % off) is first fitted to it:
    // turned and scaled as eScaling says (imaging/PageFit.h). Such pages come
    // from queues whose page sizes are the standard photo sizes.
    long lLayoutWidth = 0;
    long lLayoutHeight = 0;
    // How such a page is fitted (the job's print-scaling): auto fills, as
    // for a photo.
    EPrintScaling eScaling = EPrintScaling::Auto;
};

// Reads every page of the stream and hands it to the job, then ends the
// job; reports pages, the first failure and a cancel through the sink.
// Returns the exit status: 0 when the job ended without a failure (or was
// cancelled before any failure was reported), 1 otherwise.
//
// A page header that libcups refuses while input remains is a data format
// error: the job is not ended, so no half-filled sheet is printed. So is a
// stream that ends inside its first page header. A page whose pixel data
// ends early is printed with the missing part blank.
int RunPageLoop(cups_raster_t* pRaster, const CRasterInput& Input, const tagPAGE_TARGET& Target,
                CStatusSink& Sink, const CCancelToken& Cancel);
