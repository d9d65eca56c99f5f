/*
 * Checks a CUPS raster page header and builds a bitmap descriptor for it. CheckPageHeader gives
 * the byte size to allocate, and DescribePage then wraps those pixels without checking anything
 * itself.
 */
#include "job/PageHeader.h"

#include "base/StatusCodes.h"

EJobStatus CheckPageHeader(const cups_page_header2_t& header, uint64_t* pqwSize)
{
    const uint64_t qwLineBits = static_cast<uint64_t>(header.cupsWidth) * header.cupsBitsPerPixel;
    // Rounds the line's bits up to whole bytes. For example, 3 pixels at 1 bit each make 3 bits,
    // which need 1 byte.
    const uint64_t qwNeeded = (qwLineBits + 7) / 8;
    if (header.cupsBytesPerLine == 0 || header.cupsHeight == 0 || header.cupsBytesPerLine < qwNeeded)
        return kStatusDataFormat;
    const uint64_t qwSize = static_cast<uint64_t>(header.cupsHeight) * header.cupsBytesPerLine;
    // The product is taken in 64 bits so that an oversized page is caught here rather than
    // wrapping.
    if (qwSize > UINT32_MAX)
        return kStatusDataFormat;
    *pqwSize = qwSize;
    return kStatusOk;
}

tagBITMAP DescribePage(const cups_page_header2_t& Header, unsigned char* pBits)
{
    tagBITMAP Page{};
    Page.bmType = kBitmapType;
    Page.bmWidth = Header.cupsWidth;
    Page.bmHeight = Header.cupsHeight;
    Page.bmWidthBytes = Header.cupsBytesPerLine;
    Page.bmPlanes = 1;
    Page.bmBitsPixel = static_cast<int16_t>(Header.cupsBitsPerPixel);
    Page.bmBits = pBits;
    return Page;
}
