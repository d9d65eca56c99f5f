#pragma once

#include <string>

#include "base/PaperTable.h"

// The paper table as IPP media. Every layout is offered under a PWG
// self-describing name, "oe_<layout>_<W>x<H>in", whose dimensions are the
// layout's page pixels at 300 dpi. Sizes are kept in hundredths of a
// millimetre, rounded up, so that a raster made for the size at 300 dpi
// (which truncates) has exactly the layout's pixels; the inch figures carry
// four decimals, enough to spell the hundredths exactly. The layout part is
// the page-size name in lower case ("P6x8_6x4_2split" gives "6x8-6x4-2split"),
// so layouts of the same page size (6 x 4 in alone, or two of them on a
// 6 x 8 in sheet) keep distinct names.

// Hundredths of a millimetre for a pixel count at 300 dpi, rounded up.
int PixelsToHundredthsMm(unsigned nPixels);

// The media name of a paper row.
std::string PwgMediaName(const tagPAPER_CODE& Paper);

// The paper row of a media name; null for a name no row has.
const tagPAPER_CODE* FindPaperByPwgName(const char* pszName);

// The paper row of a media size in hundredths of a millimetre (within 2 of
// the layout's size, for sizes that went through points and back), the
// first in table order where layouts share a size: a client that sends only
// media-col's size gets the plain layout of that size. Null for none.
const tagPAPER_CODE* FindPaperBySize(int nWidth, int nLength);

// The media-type keywords of the four paper styles, in PaperStyle order
// (0: standard glossy, 1: luster, 2: metallic, 3: high gloss).
inline constexpr const char* kMediaTypes[] = {
    "photographic-glossy", "photographic-semi-gloss", "photographic-metallic", "photographic-high-gloss"};
inline constexpr int kMediaTypeCount = sizeof(kMediaTypes) / sizeof(kMediaTypes[0]);
// The PaperStyle of a media-type keyword; 0 (standard glossy) for null or
// a keyword not in the list.
int PaperStyleForMediaType(const char* pszType);
