#pragma once

// Codes the printer and the settings record share, each named once: the
// media types, the ribbon classes and the plane flags of the print format.

// The settings record's media type: the paper style option (0 to 3) as 7
// to 10. It picks the finish of the heat file and the colour table's media.
inline constexpr unsigned char kMediaStandardGlossy = 7;  // paper style 0, the default
inline constexpr unsigned char kMediaLuster = 8;          // paper style 1
inline constexpr unsigned char kMediaMetallic = 9;        // paper style 2
inline constexpr unsigned char kMediaHighGloss = 10;      // paper style 3

// The ribbon class the printer reports for the loaded ribbon, and that a
// paper layout needs (0: none loaded, or no ribbon serves the layout).
inline constexpr unsigned char kRibbonNone = 0;
inline constexpr unsigned char kRibbon6x4 = 1;
inline constexpr unsigned char kRibbon5x7 = 2;
inline constexpr unsigned char kRibbon6x8Alt = 3;  // a second class of 6 x 8 in ribbon
inline constexpr unsigned char kRibbon6x8 = 4;

// True for either class of 6 x 8 in ribbon: a layout that needs a 6 x 8 in
// ribbon prints on both.
inline bool IsRibbon6x8(unsigned char byRibbonClass)
{
    return byRibbonClass == kRibbon6x8Alt || byRibbonClass == kRibbon6x8;
}

// The plane flags of the print format, which also select the planes of
// the heat file (job/HeatSelection.h names the bits): the three colour
// planes and the finish plane, glossy or matte.
inline constexpr unsigned char kPlaneFlagsGlossy = 0x87;
inline constexpr unsigned char kPlaneFlagsMatte = 0xC7;
// The plane flags for the settings record's EnableMatte value (1: matte).
inline unsigned char PlaneFlagsForFinish(unsigned char byEnableMatte)
{
    return byEnableMatte == 1 ? kPlaneFlagsMatte : kPlaneFlagsGlossy;
}
