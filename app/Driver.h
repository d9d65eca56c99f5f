#pragma once

#include <pappl/pappl.h>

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
