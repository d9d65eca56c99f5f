#pragma once

#include <pappl/pappl.h>

#include "imaging/PageFit.h"
#include <vector>

// The V93m driver for PAPPL: its name, the driver list of the main loop,
// the driver callback that describes the printer (media, resolution,
// options) and wires the raster, status and identify callbacks, and the
// auto-add callback that recognises the printer by its device ID.

inline constexpr const char* kDriverName = "v93m";

// The drivers papplMainloop offers (one).
pappl_pr_driver_t* AppDrivers(int* pnCount);

bool DriverCallback(pappl_system_t* pSystem, const char* pszDriverName, const char* pszDeviceUri,
                    const char* pszDeviceId, pappl_pr_driver_data_t* pDriverData, ipp_t** ppDriverAttrs,
                    void* pData);

const char* AutoAddCallback(const char* pszDeviceInfo, const char* pszDeviceUri, const char* pszDeviceId,
                            void* pData);

// The page a job's pages are printed on: the pixels of the paper layout
// chosen for it (its media on the loaded ribbon). A page of another size
// is turned and scaled onto it (imaging/PageFit.h).
struct tagAPP_PAGE_GEOMETRY {
    long lWidth = 0;
    long lHeight = 0;
};
// The page of a started job (after the driver's start-job callback); false
// for a job the driver did not start.
bool AppJobPageGeometry(pappl_job_t* pJob, tagAPP_PAGE_GEOMETRY* pPage);
// How the pages the picture filter gives a started job go onto its
// layout: decided for the picture's own size before it was decoded
// smaller (other pages follow the job's print-scaling).
void AppJobSetPictureScaling(pappl_job_t* pJob, EPageScaling eScaling);
// Gives a started job's engine the colour profile (ICC bytes) of the pages
// that follow (job/OneJob.h SetSourceProfile); false for a job the driver
// did not start.
bool AppJobSetSourceProfile(pappl_job_t* pJob, const std::vector<unsigned char>& Profile);
// Makes a raster header describe a page of that size: sRGB, 8 bits, 300
// dpi. A page of the layout's size goes to the engine as it is.
void SetLayoutPageHeader(const tagAPP_PAGE_GEOMETRY& Page, cups_page_header2_t* pHeader);
