#pragma once

// The ribbon's level as people see it, from the prints the printer counts
// left on it. Both front ends report it this way: the CUPS filter as the
// queue's marker-levels, the printer application as its supply level.

// A ribbon holds a few hundred prints at most; the level is a share of
// this many, so the gauge shows something sensible.
inline constexpr unsigned long kFullRibbonPrints = 400;

// The level in percent: the share of kFullRibbonPrints, rounded down and at
// most 100. A ribbon with prints left never shows as empty (at least 1).
constexpr int RibbonLevelPercent(unsigned long dwPrintsLeft)
{
    if (dwPrintsLeft >= kFullRibbonPrints)
        return 100;
    const unsigned long dwLevel = dwPrintsLeft * 100 / kFullRibbonPrints;
    return dwPrintsLeft > 0 && dwLevel == 0 ? 1 : static_cast<int>(dwLevel);
}

// Below this level the ribbon is low: the CUPS queue's marker-low-levels
// and the printer application's marker-supply-low both follow it, so the
// two front ends call the same ribbon low.
inline constexpr int kRibbonLowPercent = 5;
// The same in prints left: 20 of kFullRibbonPrints.
inline constexpr unsigned long kRibbonLowPrints = kFullRibbonPrints * kRibbonLowPercent / 100;

// True when dwPrintsLeft is worth a low-ribbon warning: some left, fewer
// than kRibbonLowPrints (an empty ribbon is reported as empty instead).
constexpr bool RibbonIsLow(unsigned long dwPrintsLeft)
{
    return dwPrintsLeft > 0 && dwPrintsLeft < kRibbonLowPrints;
}
