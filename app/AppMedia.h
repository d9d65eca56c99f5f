#pragma once

#include <cstddef>
#include <string>

#include "base/JobProperty.h"
#include "base/PaperTable.h"

// The media the printer application offers, and the paper layout that
// prints each on the ribbon that is loaded.
//
// Clients name sizes the way people know them: phones and CUPS driverless
// queues send standard PWG names ("na_index-4x6_4x6in") or a media-col size
// in hundredths of a millimetre, short edge first, with zero margins. Each
// entry below is one such print, with the layout (base/PaperTable.h) that
// prints it on each kind of ribbon; a size is printed borderless, the page
// filling the layout's pixels (which bleed a little past the nominal size).
//
// Layouts that are a choice rather than a size (a 4 x 6 print cut into
// strips, two 4 x 6 prints two-up on a 6 x 8 sheet, ...) are media of their
// own, with self-describing names ("oe_4x6-2-strips_4x6in") and their
// print's nominal size: every client shows and sends media names, so each
// choice is reachable and every name is distinct, while a request by size
// alone gets the plain print of that size (the first entry of the size).

// The ribbon kinds, by the class the printer reports: 1 is the 6 x 4 in
// ribbon, 2 the 5 x 7 in ribbon, 3 and 4 the 6 x 8 in ribbons (every 6 x 8
// layout takes either).
enum class ERibbonKind : unsigned char { None, R6x4, R5x7, R6x8 };
inline constexpr int kRibbonKindCount = 4;
ERibbonKind RibbonKindForClass(unsigned char byRibbonClass);
// The ribbon class that stands for a kind (4 for the 6 x 8 in ribbons); 0
// for none.
unsigned char RibbonClassForKind(ERibbonKind eKind);
// "6 x 4 in ribbon", ... for messages, in the words of both front ends
// (job/CheckVerdicts.h).
std::string RibbonKindText(ERibbonKind eKind);

struct tagAPP_MEDIA {
    const char* pszName;   // media keyword (PWG 5101.1)
    int nWidth;            // nominal size in hundredths of a millimetre,
    int nLength;           // short edge first
    const char* pszLabel;  // for people
    // The layout (page-size name of the paper table) that prints it on
    // each ribbon kind, in ERibbonKind order; null where that ribbon
    // cannot print it.
    const char* apszLayout[kRibbonKindCount];
};

extern const tagAPP_MEDIA kAppMedia[];
extern const std::size_t kAppMediaCount;

// The entry of a media keyword; null for a name no entry has.
const tagAPP_MEDIA* FindAppMediaByName(const char* pszName);
// The first entry of a size, either way round, within 1 mm (sizes that went
// through points and back); null for none.
const tagAPP_MEDIA* FindAppMediaBySize(int nWidth, int nLength);
// The layout that prints the media on a ribbon kind; null when that ribbon
// cannot print it.
const tagPAPER_CODE* LayoutForMedia(const tagAPP_MEDIA& Media, ERibbonKind eRibbon);
// The media a printer with this ribbon loaded prints when a job names none:
// the whole sheet of the ribbon. Null for no ribbon.
const tagAPP_MEDIA* LoadedMedia(ERibbonKind eRibbon);

// The layout for a job: its media (by name, else by size), on the loaded
// ribbon. A job that names no media prints the loaded media. On failure
// returns null and fills pszWhy (at least 256 bytes) with the reason; a
// ribbon that does not fit is worded as the CUPS filter words it
// ("Ribbon type mismatch! The 6 x 8 in ribbon loaded cannot print 5 x 7 in.
// It prints 6 x 8 in and 6 x 6 in.").
const tagPAPER_CODE* ChooseLayout(const char* pszMediaName, int nWidth, int nLength, ERibbonKind eRibbon,
                                  char* pszWhy, std::size_t nWhy);

// Sets the layout's fields of a job's settings record (paper code, size
// class, split flag, page pixels) as the CUPS filter sets them from its
// page-size option.
void ApplyLayout(const tagPAPER_CODE& Layout, tagORBA_JOB_PROPERTY_RT* pJobProperty);

// The media-type keywords of the four paper styles, in PaperStyle order
// (0: standard glossy, 1: luster, 2: metallic, 3: high gloss).
inline constexpr const char* kMediaTypes[] = {
    "photographic-glossy", "photographic-semi-gloss", "photographic-metallic", "photographic-high-gloss"};
inline constexpr int kMediaTypeCount = sizeof(kMediaTypes) / sizeof(kMediaTypes[0]);
// The PaperStyle of a media-type keyword; 0 (standard glossy) for null or
// a keyword not in the list.
int PaperStyleForMediaType(const char* pszType);
