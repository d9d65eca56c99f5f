#pragma once

#include <cstdint>

#include <cups/raster.h>

#include "base/Bitmap.h"
#include "base/StatusCodes.h"

// A page's CUPS raster header, as both front ends receive it: the CUPS
// filter reads it from the raster stream, the printer application gets it
// from PAPPL for each page.

// Checks a page header before anything is allocated for it. The page must
// have lines, each line must hold cupsWidth pixels of cupsBitsPerPixel
// bits, and the whole page must fit the 32-bit length that
// cupsRasterReadPixels takes. Returns kStatusOk (the page's size in bytes goes to
// *pqwSize) or kStatusDataFormat.
EJobStatus CheckPageHeader(const cups_page_header2_t& Header, uint64_t* pqwSize);

// The descriptor of a page of this header whose pixels are at pBits.
tagBITMAP DescribePage(const cups_page_header2_t& Header, unsigned char* pBits);
