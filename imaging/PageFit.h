#pragma once

#include "base/Bitmap.h"

// Puts a page made for one paper size onto the page a sheet layout takes,
// as a borderless photo print does:
// - turned a quarter turn clockwise when the paper's orientation (portrait
//   or landscape) differs from the layout's, which brings a landscape
//   picture that an upstream filter turned onto portrait paper upright again;
// - then scaled, with bilinear interpolation, as print-scaling asks: so
//   that it covers the whole layout, the excess cut equally from both sides
//   (fill); so that all of it shows, centred, with even white borders on the
//   two sides it does not reach (fit); or not at all, one paper pixel a
//   layout pixel (both are 300 dpi), centred, cut where it overhangs and
//   white around where it is smaller (none).
// The raster may be smaller than its paper (some filters trim it to the
// picture): it is taken as centred on the paper, and paper it does not
// cover is white.

// How a page goes onto the layout, once print-scaling's auto values are
// decided (ResolvePageScaling).
enum class EPageScaling : unsigned char { Fill, Fit, None };

struct tagPAGE_FIT {
    long lPaperWidth;   // the paper the page was made for, in pixels
    long lPaperHeight;
    long lWidth;        // the layout's page, in pixels
    long lHeight;
    EPageScaling eScaling = EPageScaling::Fill;
};

// print-scaling's values (PWG 5100.16), in the order the job option table
// numbers them.
enum class EPrintScaling : unsigned char { Auto, AutoFit, Fill, Fit, None };
// The print-scaling keyword's value; false for another word.
bool ParsePrintScaling(const char* pszKeyword, EPrintScaling* peScaling);

// What a request comes to for a page of Fit's paper on its layout. The
// layouts are borderless (their margins are 0), so IPP's auto is fill for a
// page larger than the layout and none (its own size, centred) for one
// that fits within it; auto-fit is fit for a larger page and none
// otherwise. A page within 1 % of the layout's size counts as neither:
// it is filled (auto) or fitted (auto-fit), never left with a sliver of
// white. bAutoFills makes auto fill whatever the size: a photo printer
// fills its sheet with a picture (a JPEG or PNG, or a raster page a client
// made for a photo size).
EPageScaling ResolvePageScaling(EPrintScaling eRequest, bool bAutoFills, const tagPAGE_FIT& Fit);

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
