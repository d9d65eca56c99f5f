#pragma once

#include <pappl/pappl.h>

// PDF documents, rendered with Poppler's C++ library at the printer's
// 300 dpi and handed to the driver's raster callbacks page by page.
// Registered for application/pdf with papplSystemAddMIMEFilter.
bool PrintPdfCallback(pappl_job_t* pJob, pappl_device_t* pDevice, void* pData);

// How a page of wPt x hPt points goes onto a raster of nWidth x nHeight
// pixels: the resolution to render at, whether it is turned a quarter, and
// the part of the rendered page that is kept (centred; larger than the
// raster only where the raster is not covered).
struct tagPAGE_PLACEMENT {
    double dDpi;
    bool bRotate;
    int nRenderWidth;   // the rendered page, after the turn
    int nRenderHeight;
};
// print-scaling: fill covers the raster, cutting off what overhangs; fit
// shows the whole page; none prints it at its own size (300 dpi), centred.
// auto follows IPP (PWG 5100.16) on borderless media: fill for a page
// larger than the raster, none for one that fits within it; auto-fit is
// fit for a larger page and none otherwise. A page whose orientation
// differs from the raster's is turned to match (the printer's sheets have
// no up).
tagPAGE_PLACEMENT PlacePdfPage(double dWidthPt, double dHeightPt, int nWidth, int nHeight, pappl_scaling_t eScaling);
