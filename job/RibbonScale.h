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
