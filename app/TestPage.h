#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <vector>

// The test page of the web interface's "Print Test Page": a chart of the
// printer's colours (eight bars: red, green, blue, cyan, magenta, yellow,
// black, white), a grey ramp from black to white and a hue sweep, framed by
// a thin black border, as 8-bit RGB.

inline constexpr long kTestPageWidth = 1844;   // the 6 x 4 in layout at 300 dpi
inline constexpr long kTestPageHeight = 1240;

// The chart's pixels (RGB, lWidth * 3 bytes a line); empty for a size too
// small to draw (under 64 x 64).
std::vector<unsigned char> MakeTestChart(long lWidth, long lHeight);

// PAPPL's test page callback: writes the chart as a PNG file into PAPPL's
// temporary directory (PAPPL removes it when the job ends) and returns its
// name in pszBuffer, or null when it could not be written.
const char* TestPageCallback(pappl_printer_t* pPrinter, char* pszBuffer, std::size_t nBufSize);
