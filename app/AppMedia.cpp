/*
 * Turns what a job asks for (a PWG media name, a size in hundredths of a millimetre, or nothing)
 * into an entry of kAppMedia, and then into a paper-table layout for the loaded ribbon.
 * ChooseLayout tries the name, then the size, then the ribbon's whole sheet. It reports in pszWhy
 * a missing ribbon, an unknown media or a ribbon that cannot print it. ApplyLayout copies the
 * chosen layout into the job's settings. ERibbonKind, converted here from and to the printer's
 * ribbon class, indexes each entry's layout array.
 */
#include "app/AppMedia.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/StatusCodes.h"
#include "job/CheckVerdicts.h"
#include "base/PrinterCodes.h"

// Sizes in hundredths of a millimetre: 2540 to the inch.
const tagAPP_MEDIA kAppMedia[] = {
    // The prints of each size; a request by size alone gets the first
    // entry of its size.
    {"na_index-4x6_4x6in", 10160, 15240, "4 x 6 in", {nullptr, "P6x4", nullptr, "P6x8_6x4_2split"}},
    {"om_small-photo_100x150mm", 10000, 15000, "10 x 15 cm", {nullptr, "P6x3.94", nullptr, "P6x8_6x4_2split"}},
    {"na_5x7_5x7in", 12700, 17780, "5 x 7 in", {nullptr, nullptr, "P5x7", nullptr}},
    {"oe_photo-l_3.5x5in", 8890, 12700, "3.5 x 5 in (two on a 5 x 7 in sheet)", {nullptr, nullptr, "P5x7_2up", nullptr}},
    {"na_index-4x6-ext_6x8in", 15240, 20320, "6 x 8 in", {nullptr, nullptr, nullptr, "P6x8"}},
    {"oe_square-photo_6x6in", 15240, 15240, "6 x 6 in", {nullptr, nullptr, nullptr, "P6x6"}},
    // Choices of cuts and placement: same sizes, distinct names.
    {"oe_4x6-2-strips_4x6in", 10160, 15240, "4 x 6 in, cut into two 2 x 6 in strips",
     {nullptr, "P6x4_2split", nullptr, nullptr}},
    {"oe_4x6-3-strips_4x6in", 10160, 15240, "4 x 6 in, cut into three strips", {nullptr, "P6x4_3split", nullptr, nullptr}},
    {"oe_4x6-3-cuts_4x6in", 10160, 15240, "4 x 6 in, two on a 6 x 8 in sheet, three cuts",
     {nullptr, nullptr, nullptr, "P6x8_6x4_3split"}},
    {"oe_4x6-2up_4x6in", 10160, 15240, "4 x 6 in, two-up on a 6 x 8 in sheet", {nullptr, nullptr, nullptr, "P6x8_2up"}},
    {"oe_6x8-cut-in-2_6x8in", 15240, 20320, "6 x 8 in, cut in two", {nullptr, nullptr, nullptr, "P6x8_split"}},
};
const std::size_t kAppMediaCount = sizeof(kAppMedia) / sizeof(kAppMedia[0]);

ERibbonKind RibbonKindForClass(unsigned char byRibbonClass)
{
    // Every class IsRibbon6x8 accepts maps to R6x8; any other unknown class, 0 included, gives
    // None.
    if (IsRibbon6x8(byRibbonClass))
        return ERibbonKind::R6x8;
    switch (byRibbonClass) {
    case kRibbon6x4: return ERibbonKind::R6x4;
    case kRibbon5x7: return ERibbonKind::R5x7;
    default: return ERibbonKind::None;
    }
}

unsigned char RibbonClassForKind(ERibbonKind eKind)
{
    switch (eKind) {
    case ERibbonKind::R6x4: return kRibbon6x4;
    case ERibbonKind::R5x7: return kRibbon5x7;
    // Both 6 x 8 classes come back as kRibbon6x8, so a round trip need not return the class the
    // printer reported.
    case ERibbonKind::R6x8: return kRibbon6x8;
    case ERibbonKind::None: break;
    }
    return kRibbonNone;
}

std::string RibbonKindText(ERibbonKind eKind)
{
    return RibbonClassText(RibbonClassForKind(eKind));
}

const tagAPP_MEDIA* FindAppMediaByName(const char* pszName)
{
    if (pszName != nullptr)
        for (const tagAPP_MEDIA& Media : kAppMedia)
            if (std::strcmp(Media.pszName, pszName) == 0)
                return &Media;
    return nullptr;
}

const tagAPP_MEDIA* FindAppMediaBySize(int nWidth, int nLength)
{
    // 1 mm either way: a size sent in points (CUPS) or rounded by a phone
    // still names its print; no two sizes of the list are that close.
    constexpr int kSlack = 100;
    const auto Near = [](int a, int b) { return std::abs(a - b) <= kSlack; };
    // Entries are tried in table order, so a 4 x 6 size finds the plain print before the strip and
    // two-up choices. Example: 10 x 15 cm sent as 283 x 425 points comes back as 9983 x 14993,
    // within 100 of 10000 x 15000.
    for (const tagAPP_MEDIA& Media : kAppMedia)
        if ((Near(nWidth, Media.nWidth) && Near(nLength, Media.nLength)) ||
            (Near(nWidth, Media.nLength) && Near(nLength, Media.nWidth)))
            return &Media;
    return nullptr;
}

const tagPAPER_CODE* LayoutForMedia(const tagAPP_MEDIA& Media, ERibbonKind eRibbon)
{
    // None is index 0, which is null in every entry, so no ribbon never yields a layout.
    const char* pszLayout = Media.apszLayout[static_cast<int>(eRibbon)];
    return pszLayout != nullptr ? &FindPaperByName(pszLayout) : nullptr;
}

const tagAPP_MEDIA* LoadedMedia(ERibbonKind eRibbon)
{
    switch (eRibbon) {
    case ERibbonKind::R6x4: return FindAppMediaByName("na_index-4x6_4x6in");
    case ERibbonKind::R5x7: return FindAppMediaByName("na_5x7_5x7in");
    case ERibbonKind::R6x8: return FindAppMediaByName("na_index-4x6-ext_6x8in");
    case ERibbonKind::None: break;
    }
    return nullptr;
}

const tagPAPER_CODE* ChooseLayout(const char* pszMediaName, int nWidth, int nLength, ERibbonKind eRibbon,
                                  char* pszWhy, std::size_t nWhy)
{
    const bool bNamed = pszMediaName != nullptr && pszMediaName[0] != '\0';
    const bool bSized = nWidth > 0 && nLength > 0;
    // By name; a name of no entry (a size PAPPL named itself) by its size.
    const tagAPP_MEDIA* pMedia = bNamed ? FindAppMediaByName(pszMediaName) : nullptr;
    // An unknown name falls back to the size only when one was given; with neither, the loaded
    // media is used.
    if (pMedia == nullptr && bSized)
        pMedia = FindAppMediaBySize(nWidth, nLength);
    if (!bNamed && !bSized)
        pMedia = LoadedMedia(eRibbon);

    // The ribbon is checked before the media, so without a ribbon every job fails with this
    // message whatever it asked for.
    if (eRibbon == ERibbonKind::None) {
        std::snprintf(pszWhy, nWhy, "Ribbon missing! Load a ribbon to print.");
        return nullptr;
    }
    if (pMedia == nullptr) {
        // Example: 12700 x 17780 is reported as 127.0 x 177.8 mm; %.60s bounds an echoed name.
        if (bNamed)
            std::snprintf(pszWhy, nWhy, "The printer has no media \"%.60s\".", pszMediaName);
        else
            std::snprintf(pszWhy, nWhy, "The printer has no media of %.1f x %.1f mm.", nWidth / 100.0, nLength / 100.0);
        return nullptr;
    }
    const tagPAPER_CODE* pLayout = LayoutForMedia(*pMedia, eRibbon);
    // pszWhy is written only on failure; a found layout leaves it as it was.
    if (pLayout == nullptr) {
        // In the words of the CUPS filter's two ERROR lines.
        char szStatus[kStatusMessageSize] = {};
        GetStatusMessage(kStatusRibbonMismatch, szStatus);
        std::snprintf(pszWhy, nWhy, "%s %s", szStatus,
                      RibbonMismatchText(RibbonClassForKind(eRibbon), pMedia->pszLabel).c_str());
    }
    return pLayout;
}

void ApplyLayout(const tagPAPER_CODE& Layout, tagORBA_JOB_PROPERTY_RT* pJobProperty)
{
    pJobProperty->byPaperType = Layout.byPaperType;
    pJobProperty->bySizeClass = Layout.bySizeClass;
    pJobProperty->wPageWidth = Layout.wPageWidth;
    pJobProperty->wPageHeight = Layout.wPageHeight;
    pJobProperty->bySplitLayout = Layout.bySplitLayout;
}

// The index found is the PaperStyle, so the order of kMediaTypes is part of the result.
int PaperStyleForMediaType(const char* pszType)
{
    if (pszType != nullptr)
        for (int i = 0; i < kMediaTypeCount; ++i)
            if (std::strcmp(kMediaTypes[i], pszType) == 0)
                return i;
    return 0;
}
