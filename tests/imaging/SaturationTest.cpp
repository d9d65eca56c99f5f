/*
 * Checks CSaturation, which builds a 256-entry curve from a one-byte parameter p with
 * MakeSaturationTable, then rewrites pixels with DoImageSaturation. DoImageSaturation takes
 * source, destination, height, width, bytes per line, bytes per pixel and the offsets of red,
 * green and blue. A curve must exist before that call, or it is refused. Results are checked
 * against worked pixels, fixed tables and curve points, and against RefPixel, a slow per-pixel
 * version of the rule run on random images in place and into a second buffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ImagingTestUtil.h"
#include "imaging/CSaturation.h"

namespace {

using Pixel = std::array<unsigned char, 3>;   // blue, green, red

// Runs one pixel in place through a fresh object: height and width 1, three bytes per line and per
// pixel, red at offset 2, green 1, blue 0.
Pixel Saturate(unsigned char param, Pixel in)
{
    CSaturation sat;
    EXPECT_EQ(sat.MakeSaturationTable(param), 1);
    EXPECT_EQ(sat.DoImageSaturation(in.data(), in.data(), 1, 1, 3, 3, 2, 1, 0), 1);
    return in;
}

struct SatRow {
    Pixel in;
    Pixel out[5];    // p = 0, 64, 128, 192, 255
};

TEST(Saturation, WorkedTable)
{
    const unsigned char params[5] = {0, 64, 128, 192, 255};
    // In the p = 0 column every pixel turns grey at half of largest plus smallest, so 0,0,255
    // gives 127.5, rounded up to 128. The last row has a spread of one, which reads curve entry 0
    // and so stays grey at 101 for every p.
    const SatRow rows[] = {
        {{100, 150, 200}, {{150, 150, 150}, {126, 150, 174}, {101, 150, 199}, {51, 150, 249}, {45, 150, 255}}},
        {{10, 20, 30}, {{20, 20, 20}, {15, 20, 25}, {11, 20, 29}, {1, 20, 39}, {0, 20, 40}}},
        {{0, 0, 255}, {{128, 128, 128}, {65, 65, 190}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}},
        {{250, 240, 245}, {{245, 245, 245}, {247, 243, 245}, {249, 241, 245}, {254, 236, 245}, {255, 235, 245}}},
        {{100, 101, 100}, {{101, 101, 101}, {101, 101, 101}, {101, 101, 101}, {101, 101, 101}, {101, 101, 101}}},
    };
    for (const SatRow& row : rows)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(Saturate(params[k], row.in), row.out[k])
                << "pixel " << int(row.in[0]) << "," << int(row.in[1]) << "," << int(row.in[2]) << " p "
                << int(params[k]);
}

TEST(Saturation, EdgeCases)
{
    struct Case { const char* name; unsigned char param; Pixel in, out; };
    // 27 + 227 = 254 still takes the dark formula, since RefPixel's test is l <= 254, while 28 +
    // 228 = 256 takes the light one. In ZeroTurnsGrey, 250 + 10 halves to 130.
    const Case cases[] = {
        {"GreyStaysGrey", 200, {128, 128, 128}, {128, 128, 128}},
        {"BlackStaysBlack", 255, {0, 0, 0}, {0, 0, 0}},
        {"WhiteStaysWhite", 255, {255, 255, 255}, {255, 255, 255}},
        {"ChromaOneTurnsGrey", 255, {100, 101, 100}, {101, 101, 101}},
        {"LightnessSum254UsesDarkFormula", 192, {27, 127, 227}, {0, 127, 254}},
        {"LightnessSum255UsesLightFormula", 192, {28, 128, 228}, {1, 128, 255}},
        {"PrimaryKept", 150, {0, 0, 255}, {0, 0, 255}},
        {"SecondaryKept", 200, {0, 255, 255}, {0, 255, 255}},
        {"LargestAndMiddleTied", 192, {200, 200, 100}, {249, 249, 51}},
        {"AllOrdersRedLargest", 192, {150, 100, 200}, {150, 51, 249}},
        {"BlueLargest", 192, {200, 150, 100}, {249, 150, 51}},
        {"GreenLargest", 192, {100, 200, 150}, {51, 249, 150}},
        {"GreenLargestRedSmallest", 192, {150, 200, 100}, {150, 249, 51}},
        {"ZeroTurnsGrey", 0, {10, 250, 90}, {130, 130, 130}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Saturate(c.param, c.in), c.out) << c.name;
}

TEST(Saturation, PrimariesAndSecondariesKeptAboveNeutral)
{
    // Here the spread and the sum of largest and smallest are both 255, so the curve index is 255
    // * 254 / 255 = 254. Where that entry is 1, the light formula gives 255 and 0 again.
    const Pixel pure[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    for (unsigned p = 129; p <= 255; ++p)
        for (const Pixel& px : pure)
            ASSERT_EQ(Saturate(static_cast<unsigned char>(p), px), px) << "p " << p;
}

// These tables do not depend on p. The chroma scale holds 255 * (k - 1) for a spread k, and 0 for
// k = 0. The light inverse holds 1 / l up to 255 and 1 / (510 - l) above, with 1 at 0 and 510.
TEST(Saturation, FixedTables)
{
    CSaturation sat;
    ASSERT_EQ(sat.InitialParameter(), 1);
    EXPECT_EQ(sat.GetChromaScale()[0], 0);
    EXPECT_EQ(sat.GetChromaScale()[1], 0);
    EXPECT_EQ(sat.GetChromaScale()[2], 255);
    EXPECT_EQ(sat.GetChromaScale()[255], 255 * 254);
    EXPECT_EQ(sat.GetLightInverse()[0], 1.0);
    EXPECT_EQ(sat.GetLightInverse()[510], 1.0);
    EXPECT_EQ(sat.GetLightInverse()[4], 0.25);
    EXPECT_EQ(sat.GetLightInverse()[255], 1.0 / 255);
    EXPECT_EQ(sat.GetLightInverse()[506], 0.25);
}

// p = 128 gives nearly j / 255, ending just above 1. p = 129 reaches 1 at entry 253, p = 254 at
// entry 3 and p = 255 at entry 1. Entry 0 is 0 for every p, which sends spreads of 0 and 1 to
// grey.
TEST(Saturation, Curves)
{
    CSaturation sat;
    ASSERT_EQ(sat.MakeSaturationTable(128), 1);
    const double* c = sat.GetSaturationCurve();
    EXPECT_EQ(c[0], 0.0);
    EXPECT_NEAR(c[255], 1.0000000591, 1e-10);
    EXPECT_NEAR(c[254], 0.99607849, 1e-8);
    EXPECT_GT(c[255], 1.0);

    ASSERT_EQ(sat.MakeSaturationTable(1), 1);
    EXPECT_NEAR(sat.GetSaturationCurve()[255], 0.0039, 1e-4);
    ASSERT_EQ(sat.MakeSaturationTable(127), 1);
    EXPECT_NEAR(sat.GetSaturationCurve()[255], 0.9844, 1e-4);
    ASSERT_EQ(sat.MakeSaturationTable(129), 1);
    EXPECT_EQ(sat.GetSaturationCurve()[252], 252.0 / 253);
    EXPECT_EQ(sat.GetSaturationCurve()[253], 1.0);
    ASSERT_EQ(sat.MakeSaturationTable(254), 1);
    EXPECT_EQ(sat.GetSaturationCurve()[2], 2.0 / 3);
    EXPECT_EQ(sat.GetSaturationCurve()[3], 1.0);
    ASSERT_EQ(sat.MakeSaturationTable(255), 1);
    EXPECT_EQ(sat.GetSaturationCurve()[0], 0.0);
    EXPECT_EQ(sat.GetSaturationCurve()[1], 1.0);
    for (unsigned p = 0; p < 256; ++p) {
        ASSERT_EQ(sat.MakeSaturationTable(static_cast<unsigned char>(p)), 1);
        EXPECT_EQ(sat.GetSaturationCurve()[0], 0.0) << p;
    }
}

// Slow reference of the per-pixel rule, written from the HSL description:
// sort, index, new extremes, middle kept at its relative position.
Pixel RefPixel(const double* curve, Pixel in)
{
    // Channel values at offsets 2, 1, 0: red, green, blue.
    const int v[3] = {in[2], in[1], in[0]};
    // Ties: the largest is the last of equal maxima, the smallest the first
    // of equal minima (red, green, blue order).
    int hi = 0, lo = 0;
    for (int i = 1; i < 3; ++i) {
        if (v[i] >= v[hi]) hi = i;
        if (v[i] < v[lo]) lo = i;
    }
    // The indices sum to 3, so the third is the middle. Even with all channels equal, hi ends at 2
    // and lo stays 0, so the two never coincide.
    const int mid = 3 - hi - lo;
    const double l = v[hi] + v[lo], k = v[hi] - v[lo], m = v[mid] - v[lo];
    const double inv = (l == 0 || l == 510) ? 1.0 : l <= 255 ? 1.0 / l : 1.0 / (510 - l);
    const double scale = k == 0 ? 0.0 : 255.0 * (k - 1);
    // The index stays at most 254. The spread k is at most l when l <= 255, and at most 510 - l
    // above that, so 255 * (k - 1) over that bound stays below 255.
    const double S = curve[static_cast<int>(inv * scale)];
    double out[3];
    // Spreads of 0 and 1 arrive here through entry 0, so m / k is never evaluated with k = 0.
    if (S < 0.00001) {
        out[0] = out[1] = out[2] = l * 0.5;
    } else {
        // L = l - H keeps the sum of largest and smallest, so l / 2 is unchanged. The middle keeps
        // its fraction m / k of the way from L to H.
        const double H = l <= 254 ? (l * 0.5) * (S + 1) : S * 255 + ((1 - S) * 0.5) * l;
        const double L = l - H;
        out[hi] = H, out[lo] = L, out[mid] = L + (m / k) * (H - L);
    }
    Pixel r;
    r[2] = static_cast<unsigned char>(static_cast<int>(out[0] + 0.5));
    r[1] = static_cast<unsigned char>(static_cast<int>(out[1] + 0.5));
    r[0] = static_cast<unsigned char>(static_cast<int>(out[2] + 0.5));
    return r;
}

// Lines are 3 * 50 + 2 bytes, so each ends in two bytes no pixel uses. The seed differs per p.
TEST(Saturation, MatchesReferenceOnRandomImagesInPlaceAndApart)
{
    for (unsigned char p : {0, 40, 128, 129, 192, 254, 255}) {
        const unsigned long w = 50, h = 6, bpl = 3 * w + 2;
        const std::vector<unsigned char> src = RandomBytes(bpl * h, 100 + p);
        std::vector<unsigned char> apart(src.size(), 0), inPlace = src;
        CSaturation sat;
        ASSERT_EQ(sat.MakeSaturationTable(p), 1);
        ASSERT_EQ(sat.DoImageSaturation(src.data(), apart.data(), h, w, bpl, 3, 2, 1, 0), 1);
        ASSERT_EQ(sat.DoImageSaturation(inPlace.data(), inPlace.data(), h, w, bpl, 3, 2, 1, 0), 1);
        for (unsigned long y = 0; y < h; ++y)
            for (unsigned long x = 0; x < w; ++x) {
                const size_t o = y * bpl + 3 * x;
                const Pixel expect = RefPixel(sat.GetSaturationCurve(), {src[o], src[o + 1], src[o + 2]});
                ASSERT_EQ((Pixel{apart[o], apart[o + 1], apart[o + 2]}), expect) << "p " << int(p) << " " << x;
                ASSERT_EQ((Pixel{inPlace[o], inPlace[o + 1], inPlace[o + 2]}), expect) << "p " << int(p);
            }
    }
}

// Only the three offsets are rewritten, so 77 and 88 survive. The colours equal the p = 192 column
// of the worked table.
TEST(Saturation, FourBytePixelsKeepTheFourthByte)
{
    std::vector<unsigned char> px = {100, 150, 200, 77, 10, 20, 30, 88};
    CSaturation sat;
    ASSERT_EQ(sat.MakeSaturationTable(192), 1);
    ASSERT_EQ(sat.DoImageSaturation(px.data(), px.data(), 1, 2, 8, 4, 2, 1, 0), 1);
    EXPECT_EQ(px, (std::vector<unsigned char>{51, 150, 249, 77, 1, 20, 39, 88}));
}

// Each refusal returns 0 and leaves the buffer as it was. The cases are no curve, pixels under
// three bytes, and offset 3 in a three-byte pixel.
TEST(Saturation, RefusedLeavesImageAlone)
{
    struct Case { const char* name; bool build; unsigned char bpp, f, s, t; };
    const Case cases[] = {
        {"NoCurveYet", false, 3, 2, 1, 0},
        {"TwoBytesPerPixel", true, 2, 1, 0, 0},
        {"OneBytePerPixel", true, 1, 0, 0, 0},
        {"OffsetOutsidePixel", true, 3, 3, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> img = RandomBytes(60, 5);
        const std::vector<unsigned char> orig = img;
        CSaturation sat;
        if (c.build) {
            ASSERT_EQ(sat.MakeSaturationTable(200), 1);
        }
        EXPECT_EQ(sat.DoImageSaturation(img.data(), img.data(), 2, 10, 30, c.bpp, c.f, c.s, c.t), 0) << c.name;
        EXPECT_EQ(img, orig) << c.name;
    }
}

// StopProcess lets the first of three lines finish, then the call returns 0.
TEST(Saturation, StopEndsAfterTheFirstLine)
{
    std::vector<unsigned char> img(3 * 2 * 3);
    for (size_t i = 0; i < img.size(); i += 3)
        img[i] = 100, img[i + 1] = 150, img[i + 2] = 200;
    CSaturation sat;
    ASSERT_EQ(sat.MakeSaturationTable(192), 1);
    sat.StopProcess();
    EXPECT_EQ(sat.DoImageSaturation(img.data(), img.data(), 3, 2, 6, 3, 2, 1, 0), 0);
    EXPECT_EQ(img[0], 51);     // line 0 done
    EXPECT_EQ(img[6], 100);    // line 1 untouched
    // A new curve clears the request.
    ASSERT_EQ(sat.MakeSaturationTable(192), 1);
    EXPECT_EQ(sat.DoImageSaturation(img.data(), img.data(), 3, 2, 6, 3, 2, 1, 0), 1);
}

}  // namespace
