#pragma once

#include "base/Bitmap.h"

// Puts a page made for one paper size onto the page a sheet layout takes,
// as a borderless photo print does:
// - turned a quarter turn clockwise when the paper's orientation (portrait
//   or landscape) differs from the layout's, which brings a landscape
//   picture that an upstream filter turned onto portrait paper upright again;
// - then scaled so that it covers the whole layout, the excess cut equally
//   from both sides, with bilinear interpolation.
// The raster may be smaller than its paper (some filters trim it to the
// picture): it is taken as centred on the paper, and paper it does not
// cover is white.

struct tagPAGE_FIT {
    long lPaperWidth;   // the paper the page was made for, in pixels
    long lPaperHeight;
    long lWidth;        // the layout's page, in pixels
    long lHeight;
};

// True when a page of one size is turned a quarter turn to lie on a page
// of the other: both have an orientation (neither is square), portrait
// for one and landscape for the other. The fit here, the application's
// pictures and its PDF pages all turn by this rule.
bool TurnsOnto(double dWidth, double dHeight, double dOntoWidth, double dOntoHeight);

// True when a page made for this paper needs fitting: its orientation
// differs from the layout's, or a side differs by more than 1 % (a
// layout-sized page, to the pixel rounding of its size in points, is taken
// as it is).
bool PageNeedsFit(const tagPAGE_FIT& Fit);

// Writes the fitted page into pOut: lWidth x lHeight pixels of 3 bytes,
// lines packed. Page is 24-bit (3 bytes a pixel, any channel order, kept).
// False, writing nothing, for a page that is not 24-bit or sizes that are
// not positive.
bool FitPage(const tagBITMAP& Page, const tagPAGE_FIT& Fit, unsigned char* pOut);
