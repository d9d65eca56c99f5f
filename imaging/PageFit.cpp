#include "imaging/PageFit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A source position along one axis of the raster, for bilinear sampling:
// the lower of the two pixels, and the weight of the upper one in 1/256.
// Positions outside the raster are marked so the pixel comes out white.
struct tagTAP {
    long lLow;
    int nWeight;   // 0..256
    bool bInside;
};

// Positions of the output's pixel centres on one axis of the raster.
// dStart is the raster coordinate of output position 0's left edge, dStep
// raster pixels per output pixel; lSize raster pixels along the axis.
std::vector<tagTAP> Taps(long lCount, double dStart, double dStep, long lSize)
{
    std::vector<tagTAP> v(static_cast<size_t>(lCount));
    for (long i = 0; i < lCount; ++i) {
        // The centre of output pixel i, less half a pixel: the sample sits
        // between raster pixel centres.
        const double dPos = dStart + (static_cast<double>(i) + 0.5) * dStep - 0.5;
        tagTAP& t = v[static_cast<size_t>(i)];
        t.bInside = dPos > -1.0 && dPos < static_cast<double>(lSize);
        const double dClamped = std::clamp(dPos, 0.0, static_cast<double>(lSize - 1));
        t.lLow = std::min(static_cast<long>(dClamped), lSize - 1);
        t.nWeight = t.lLow + 1 < lSize ? static_cast<int>((dClamped - static_cast<double>(t.lLow)) * 256.0 + 0.5) : 0;
    }
    return v;
}

} // namespace

bool ParsePrintScaling(const char* pszKeyword, EPrintScaling* peScaling)
{
    static const struct {
        const char* pszKeyword;
        EPrintScaling eScaling;
    } kKeywords[] = {{"auto", EPrintScaling::Auto}, {"auto-fit", EPrintScaling::AutoFit},
                     {"fill", EPrintScaling::Fill}, {"fit", EPrintScaling::Fit}, {"none", EPrintScaling::None}};
    for (const auto& Keyword : kKeywords)
        if (pszKeyword != nullptr && std::strcmp(pszKeyword, Keyword.pszKeyword) == 0) {
            *peScaling = Keyword.eScaling;
            return true;
        }
    return false;
}

EPageScaling ResolvePageScaling(EPrintScaling eRequest, bool bAutoFills, const tagPAGE_FIT& Fit)
{
    switch (eRequest) {
    case EPrintScaling::Fill: return EPageScaling::Fill;
    case EPrintScaling::Fit: return EPageScaling::Fit;
    case EPrintScaling::None: return EPageScaling::None;
    case EPrintScaling::Auto:
    case EPrintScaling::AutoFit: break;
    }
    if (eRequest == EPrintScaling::Auto && bAutoFills)
        return EPageScaling::Fill;
    // Smaller: the paper, as it lies on the layout, short of it by more
    // than the 1 % a page of the layout's size may differ, and beyond it
    // nowhere. A page of the layout's size is scaled the little it needs
    // (no sliver of white beside it).
    const bool bTurn = TurnsOnto(Fit.lPaperWidth, Fit.lPaperHeight, Fit.lWidth, Fit.lHeight);
    const long lWidth = bTurn ? Fit.lPaperHeight : Fit.lPaperWidth;
    const long lHeight = bTurn ? Fit.lPaperWidth : Fit.lPaperHeight;
    const bool bLarger = (lWidth - Fit.lWidth) * 100 > Fit.lWidth || (lHeight - Fit.lHeight) * 100 > Fit.lHeight;
    const bool bShort = (Fit.lWidth - lWidth) * 100 > Fit.lWidth || (Fit.lHeight - lHeight) * 100 > Fit.lHeight;
    if (!bLarger && bShort)
        return EPageScaling::None;
    return eRequest == EPrintScaling::Auto ? EPageScaling::Fill : EPageScaling::Fit;
}

bool TurnsOnto(double dWidth, double dHeight, double dOntoWidth, double dOntoHeight)
{
    return dWidth != dHeight && dOntoWidth != dOntoHeight && (dWidth < dHeight) != (dOntoWidth < dOntoHeight);
}

bool PageNeedsFit(const tagPAGE_FIT& Fit)
{
    if (Fit.lPaperWidth <= 0 || Fit.lPaperHeight <= 0 || Fit.lWidth <= 0 || Fit.lHeight <= 0)
        return false;
    if (TurnsOnto(Fit.lPaperWidth, Fit.lPaperHeight, Fit.lWidth, Fit.lHeight))
        return true;
    return std::labs(Fit.lPaperWidth - Fit.lWidth) * 100 > Fit.lWidth ||
           std::labs(Fit.lPaperHeight - Fit.lHeight) * 100 > Fit.lHeight;
}

bool FitPage(const tagBITMAP& Page, const tagPAGE_FIT& Fit, unsigned char* pOut)
{
    if (Page.bmBitsPixel != 24 || Page.bmBits == nullptr || Page.bmWidth <= 0 || Page.bmHeight <= 0 ||
        Page.bmWidthBytes < 3 * Page.bmWidth || Fit.lPaperWidth <= 0 || Fit.lPaperHeight <= 0 || Fit.lWidth <= 0 ||
        Fit.lHeight <= 0)
        return false;

    // The paper as it lies on the layout: turned when the orientations
    // differ (a square side has none).
    const bool bTurn = TurnsOnto(Fit.lPaperWidth, Fit.lPaperHeight, Fit.lWidth, Fit.lHeight);
    const double dTurnedWidth = static_cast<double>(bTurn ? Fit.lPaperHeight : Fit.lPaperWidth);
    const double dTurnedHeight = static_cast<double>(bTurn ? Fit.lPaperWidth : Fit.lPaperHeight);
    // Fill covers the layout: the larger of the two scales, the excess
    // centred. Fit shows all: the smaller, the borders centred. None keeps
    // the paper's pixels.
    const double dScaleX = static_cast<double>(Fit.lWidth) / dTurnedWidth;
    const double dScaleY = static_cast<double>(Fit.lHeight) / dTurnedHeight;
    const double dScale = Fit.eScaling == EPageScaling::Fit    ? std::min(dScaleX, dScaleY)
                          : Fit.eScaling == EPageScaling::None ? 1.0
                                                               : std::max(dScaleX, dScaleY);
    const double dStep = 1.0 / dScale;
    const double dLeft = (dTurnedWidth - static_cast<double>(Fit.lWidth) * dStep) / 2.0;
    const double dTop = (dTurnedHeight - static_cast<double>(Fit.lHeight) * dStep) / 2.0;
    // The raster, centred on its paper.
    const double dRasterLeft = (static_cast<double>(Fit.lPaperWidth) - static_cast<double>(Page.bmWidth)) / 2.0;
    const double dRasterTop = (static_cast<double>(Fit.lPaperHeight) - static_cast<double>(Page.bmHeight)) / 2.0;

    // A clockwise quarter turn maps turned-paper (u, v) to paper
    // (x, y) = (v, PaperHeight - u): output columns walk up the paper's
    // lines, output lines walk along its columns.
    std::vector<tagTAP> Cols, Rows;
    if (bTurn) {
        // Output x runs along paper y, downwards from the bottom: y = H - u.
        // Sample positions are taken at mirrored centres and reversed.
        Cols = Taps(Fit.lWidth, static_cast<double>(Fit.lPaperHeight) - dLeft - static_cast<double>(Fit.lWidth) * dStep -
                                    dRasterTop,
                    dStep, Page.bmHeight);
        std::reverse(Cols.begin(), Cols.end());
        Rows = Taps(Fit.lHeight, dTop - dRasterLeft, dStep, Page.bmWidth);
    } else {
        Cols = Taps(Fit.lWidth, dLeft - dRasterLeft, dStep, Page.bmWidth);
        Rows = Taps(Fit.lHeight, dTop - dRasterTop, dStep, Page.bmHeight);
    }

    const unsigned char* pBits = Page.bmBits;
    const int64_t lStride = Page.bmWidthBytes;
    // The pixel at raster column c, line r.
    auto At = [&](long c, long r) { return pBits + r * lStride + 3 * c; };
    for (long y = 0; y < Fit.lHeight; ++y) {
        const tagTAP& Ry = Rows[static_cast<size_t>(y)];
        unsigned char* pDst = pOut + static_cast<size_t>(y) * static_cast<size_t>(Fit.lWidth) * 3;
        for (long x = 0; x < Fit.lWidth; ++x, pDst += 3) {
            const tagTAP& Cx = Cols[static_cast<size_t>(x)];
            if (!Cx.bInside || !Ry.bInside) {
                pDst[0] = pDst[1] = pDst[2] = 255;
                continue;
            }
            // Turned: the output column picks the raster line, the output
            // line the raster column.
            const long c0 = bTurn ? Ry.lLow : Cx.lLow;
            const long r0 = bTurn ? Cx.lLow : Ry.lLow;
            const int wc = bTurn ? Ry.nWeight : Cx.nWeight;
            const int wr = bTurn ? Cx.nWeight : Ry.nWeight;
            const long c1 = wc != 0 ? c0 + 1 : c0;
            const long r1 = wr != 0 ? r0 + 1 : r0;
            const unsigned char* p00 = At(c0, r0);
            const unsigned char* p01 = At(c1, r0);
            const unsigned char* p10 = At(c0, r1);
            const unsigned char* p11 = At(c1, r1);
            for (int k = 0; k < 3; ++k) {
                // Weights in 1/256 on each axis: the sum is in 1/65536,
                // rounded to nearest.
                const int nTop = p00[k] * (256 - wc) + p01[k] * wc;
                const int nBottom = p10[k] * (256 - wc) + p11[k] * wc;
                pDst[k] = static_cast<unsigned char>((nTop * (256 - wr) + nBottom * wr + 32768) >> 16);
            }
        }
    }
    return true;
}
