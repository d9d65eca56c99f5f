/*
 * Checks CTableMaping, which turns slider settings into one-byte curve parameters and back and
 * lets each curve's slider range be changed. It also feeds a saturation setting into its
 * CSaturation and applies the curves and saturation to 24-bit bitmaps. Conversions are checked on
 * default ranges and after each setter. Bitmap calls are checked for an unchanged sheet at neutral
 * settings, for the values settings reach, and for refused descriptors that leave both buffers
 * untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImagingTestUtil.h"
#include "imaging/TableMaping.h"

namespace {

// By default -100..100 maps onto 0..255 with 0 at 128, so 50 gives 192 and -50 gives 63. Values
// past the ends clamp to 0 or 255. Every getter and each of the three balance channels shares this
// mapping.
TEST(TableMaping, GetRealValueWithDefaults)
{
    const std::pair<int, int> rows[] = {
        {-100, 0}, {-99, 0}, {-98, 2}, {-75, 31}, {-50, 63}, {-25, 95}, {-2, 124}, {-1, 126}, {0, 128},
        {1, 129}, {2, 131}, {25, 160}, {50, 192}, {75, 223}, {98, 252}, {99, 254}, {100, 255},
        {150, 255}, {-150, 0}, {1000000, 255}, {-1000000, 0},
    };
    CTableMaping tm;
    for (const auto& [value, param] : rows) {
        EXPECT_EQ(tm.GetRealValue(value, -100, 100, 0, 255), param) << value;
        EXPECT_EQ(tm.GetRealBright(value), param) << value;
        EXPECT_EQ(tm.GetRealContrast(value), param) << value;
        EXPECT_EQ(tm.GetRealGamma(value), param) << value;
        for (unsigned char c = 0; c < 3; ++c)
            EXPECT_EQ(tm.GetRealColorBalance(value, c), param) << value;
    }
    // A channel past 2 gives the neutral 128.
    EXPECT_EQ(tm.GetRealColorBalance(100, 3), 128);
}

TEST(TableMaping, GetSliderValueWithDefaults)
{
    // The reverse mapping: 128 gives 0, 64 gives -50 and 192 gives 50.
    const std::pair<int, int> rows[] = {
        {0, -100}, {1, -99}, {63, -51}, {64, -50}, {127, -1}, {128, 0}, {129, 1}, {192, 50}, {254, 99}, {255, 100},
    };
    CTableMaping tm;
    for (const auto& [param, value] : rows) {
        EXPECT_EQ(tm.GetSliderValue(static_cast<unsigned char>(param), -100, 100, 0, 255), value) << param;
        EXPECT_EQ(tm.GetSliderBright(static_cast<unsigned char>(param)), value) << param;
        EXPECT_EQ(tm.GetSliderContrast(static_cast<unsigned char>(param)), value) << param;
        EXPECT_EQ(tm.GetSliderGamma(static_cast<unsigned char>(param)), value) << param;
        EXPECT_EQ(tm.GetSliderColorB(static_cast<unsigned char>(param), 2), value) << param;
    }
    EXPECT_EQ(tm.GetSliderColorB(0, 3), 0);
}

TEST(TableMaping, RangeEdges)
{
    CTableMaping tm;
    // A range whose maximum is 0 still maps 0 to 128; bounds with high 128
    // still map 128 to 0.
    EXPECT_EQ(tm.GetRealValue(0, -100, 0, 0, 255), 128);
    EXPECT_EQ(tm.GetRealValue(50, -100, 0, 0, 255), 128);
    EXPECT_EQ(tm.GetSliderValue(128, -100, 100, 0, 128), 0);
    EXPECT_EQ(tm.GetSliderValue(200, -100, 100, 0, 128), 0);
    // Narrow bounds are clamped to.
    EXPECT_EQ(tm.GetSliderValue(0, -100, 100, 64, 192), -100);
    EXPECT_EQ(tm.GetSliderValue(255, -100, 100, 64, 192), 100);
}

// One range for a setter: its minimum and maximum, the two bytes passed after them, whether the
// setter accepts the range, and probes read back through the matching getter.
struct SliderCase {
    const char* name;
    int min, max;
    unsigned char down, up;
    bool accepted;
    // Probes after the call: slider value -> parameter.
    std::vector<std::pair<int, int>> probes;
};

TEST(TableMaping, SliderSetters)
{
    // After Narrow, -100 reads as -50 and gives 63. With PositiveMinimum or NegativeMaximum,
    // values on the far side of 0 give 128. Refused ranges leave the defaults, so -100 and 100
    // still give 0 and 255.
    const SliderCase cases[] = {
        {"Narrow", -50, 50, 64, 64, true, {{-50, 63}, {-100, 63}, {50, 192}, {25, 160}}},
        {"WideSpans", -10, 10, 200, 200, true, {{-10, 0}, {10, 255}, {5, 192}}},
        {"PositiveMinimum", 10, 100, 128, 127, true, {{-5, 128}, {0, 128}, {100, 255}}},
        {"NegativeMaximum", -100, -10, 128, 127, true, {{10, 128}, {-100, 0}}},
        {"EqualIsRefused", 5, 5, 10, 10, false, {{-100, 0}, {100, 255}}},
        {"ReversedIsRefused", 50, -50, 10, 10, false, {{-100, 0}, {100, 255}}},
    };
    for (const SliderCase& c : cases) {
        using Setter = bool (CTableMaping::*)(int, int, unsigned char, unsigned char);
        using Getter = unsigned char (CTableMaping::*)(int);
        // Member pointers let one loop drive the three single-curve setters, each on a fresh
        // object so that no range carries into the next.
        const std::pair<Setter, Getter> pairs[] = {
            {&CTableMaping::SetBrightSlider, &CTableMaping::GetRealBright},
            {&CTableMaping::SetContrastSlider, &CTableMaping::GetRealContrast},
            {&CTableMaping::SetGammaSlider, &CTableMaping::GetRealGamma},
        };
        for (const auto& [set, get] : pairs) {
            CTableMaping tm;
            EXPECT_EQ((tm.*set)(c.min, c.max, c.down, c.up), c.accepted) << c.name;
            for (const auto& [value, param] : c.probes)
                EXPECT_EQ((tm.*get)(value), param) << c.name << " value " << value;
        }
        for (unsigned char ch = 0; ch < 3; ++ch) {
            CTableMaping tm;
            EXPECT_EQ(tm.SetColorBalanceSlider(c.min, c.max, ch, c.down, c.up), c.accepted) << c.name;
            for (const auto& [value, param] : c.probes)
                EXPECT_EQ(tm.GetRealColorBalance(value, ch), param) << c.name << " value " << value;
            // The other channels keep their defaults.
            EXPECT_EQ(tm.GetRealColorBalance(-100, (ch + 1) % 3), 0);
        }
    }
    CTableMaping tm;
    EXPECT_FALSE(tm.SetColorBalanceSlider(-50, 50, 3, 10, 10));
}

TEST(TableMaping, SaturationSetting)
{
    // Setting -> saturation curve parameter, seen through the curve.
    struct Case { int setting; int param; };
    // Each setting must give the same 256 entries as a CSaturation built from the listed
    // parameter. Here 1, -1 and 50 give 129, 126 and 192, matching the default slider mapping.
    for (const Case& c : {Case{1, 129}, Case{-1, 126}, Case{100, 255}, Case{-100, 0}, Case{50, 192}}) {
        CTableMaping tm;
        ASSERT_TRUE(tm.SetSaturateTable(c.setting));
        CSaturation ref;
        ASSERT_EQ(ref.MakeSaturationTable(static_cast<unsigned char>(c.param)), 1);
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(tm.GetSaturation().GetSaturationCurve()[j], ref.GetSaturationCurve()[j]) << c.setting;
    }
    CTableMaping tm;
    // With the slider narrowed to -50..50, 50 becomes its top and gives 255 instead of 192.
    ASSERT_TRUE(tm.SetSaturateSlider(-50, 50, 128, 127));
    ASSERT_TRUE(tm.SetSaturateTable(50));
    EXPECT_EQ(tm.GetSaturation().GetSaturationCurve()[100], 1.0);   // p = 255
}

// The descriptor points at the vector's bytes without copying them, so the vector must outlive it.
// It is always one plane of 24 bits.
tagBITMAP Bitmap(std::vector<unsigned char>& pixels, int64_t width, int64_t height, int64_t bpl)
{
    tagBITMAP bm{};
    bm.bmType = kBitmapType;
    bm.bmWidth = width;
    bm.bmHeight = height;
    bm.bmWidthBytes = bpl;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 24;
    bm.bmBits = pixels.data();
    return bm;
}

// The print sequence's calls with the default settings change nothing.
TEST(TableMaping, DefaultSettingsLeaveTheSheetAlone)
{
    std::vector<unsigned char> pixels = RandomBytes(3 * 31 * 9, 21);
    const std::vector<unsigned char> original = pixels;
    // 93 = 3 * 31, so the lines carry no padding. Every setting below is neutral, gamma 100
    // included.
    tagBITMAP bm = Bitmap(pixels, 31, 9, 93);
    CTableMaping tm;
    tm.SetBrightTable(0);
    tm.SetContrastTable(0);
    tm.SetColorBalanceTable(0, 0);
    tm.SetColorBalanceTable(0, 1);
    tm.SetColorBalanceTable(0, 2);
    tm.SetGammaTableByfloat(100);
    EXPECT_TRUE(tm.MapTableImage(bm, bm));
    EXPECT_EQ(pixels, original);
}

TEST(TableMaping, SettingsReachTheCurves)
{
    // Brightness 100 lifts entry 0 to 63, while -100 lowers entry 255 to 191, 64 below the top.
    CTableMaping tm;
    tm.SetBrightTable(150);     // as 100: parameter 255
    EXPECT_EQ(tm.GetMapingTable().GetBrightTable()[0], 63);
    tm.SetBrightTable(-150);    // as -100: parameter 0
    EXPECT_EQ(tm.GetMapingTable().GetBrightTable()[255], 191);
    tm.SetContrastTable(50);    // parameter 192
    EXPECT_EQ(tm.GetMapingTable().GetContrastTable()[100], 91);
    tm.SetColorBalanceTable(50, 1);
    EXPECT_EQ(tm.GetMapingTable().GetColorBalanceTable(1)[0], 32);
    tm.SetColorBalanceTable(50, 3);   // ignored
    EXPECT_EQ(tm.GetMapingTable().GetColorBalanceTable(0)[0], 0);
    // 255 * (128 / 255) ^ 2.015625 is about 63.6, so entry 128 falls below 64 while entry 255
    // stays fixed.
    tm.SetGammaTable(-50);            // byte power curve, parameter 63 (e = 2.015625)
    EXPECT_EQ(tm.GetMapingTable().GetGammaTable()[255], 255);
    EXPECT_LT(tm.GetMapingTable().GetGammaTable()[128], 64);
    tm.ResetAllTable();
    EXPECT_EQ(tm.GetMapingTable().GetBrightTable()[0], 0);
}

struct GammaCase {
    int setting;
    std::vector<std::pair<int, int>> entries;
};

// At index 128 the values match 255 * (128 / 255) ^ (100 / setting) with the fraction dropped:
// 143.6 gives 143 at 120, and 186.4 gives 186 at 220. Index 1 at 220 gives 4, below that curve.
// The lowest int is written as -2147483647 - 1 because 2147483648 is not an int literal.
TEST(TableMaping, GammaSetting)
{
    const GammaCase cases[] = {
        {100, {{1, 1}, {32, 32}, {128, 128}}},
        {220, {{1, 4}, {31, 97}, {32, 99}, {128, 186}}},
        {120, {{1, 2}, {32, 45}, {128, 143}}},
        // 0 and below: the neutral gamma 1.0.
        {0, {{1, 1}, {128, 128}, {254, 254}}},
        {-50, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {-2147483647 - 1, {{0, 0}, {128, 128}, {255, 255}}},
    };
    for (const GammaCase& c : cases) {
        CTableMaping tm;
        // With brightness also active, every entry of combined table 0 must still fit a byte.
        tm.SetBrightTable(20);     // the other curves keep working
        tm.SetGammaTableByfloat(c.setting);
        for (const auto& [index, value] : c.entries)
            EXPECT_EQ(tm.GetMapingTable().GetGammaTable()[index], value) << c.setting << " index " << index;
        for (int i = 0; i < 256; ++i)
            ASSERT_LE(tm.GetMapingTable().GetCombinedTable(0)[i], 255);
    }
}

struct RefuseCase {
    const char* name;
    void (*spoil)(tagBITMAP& src, tagBITMAP& dst);
};

// Each spoiled pair must make MapTableImage false and ApplySaturate 0, with both buffers
// unchanged. Lines of 20 bytes are shorter than 10 three-byte pixels. NegativeSize keeps the
// heights equal so that only the sign differs.
TEST(TableMaping, DescriptorsThatDoNotQualify)
{
    const RefuseCase cases[] = {
        {"TwoPlanes", [](tagBITMAP& s, tagBITMAP&) { s.bmPlanes = 2; }},
        {"DstTwoPlanes", [](tagBITMAP&, tagBITMAP& d) { d.bmPlanes = 2; }},
        {"ThirtyTwoBits", [](tagBITMAP& s, tagBITMAP&) { s.bmBitsPixel = 32; }},
        {"DstSixteenBits", [](tagBITMAP&, tagBITMAP& d) { d.bmBitsPixel = 16; }},
        {"HeightsDiffer", [](tagBITMAP&, tagBITMAP& d) { d.bmHeight -= 1; }},
        {"WidthsDiffer", [](tagBITMAP&, tagBITMAP& d) { d.bmWidth -= 1; }},
        {"NegativeSize", [](tagBITMAP& s, tagBITMAP& d) { s.bmHeight = d.bmHeight = -4; }},
        {"LinesTooShort", [](tagBITMAP& s, tagBITMAP& d) { s.bmWidthBytes = d.bmWidthBytes = 20; }},
        {"NoPixels", [](tagBITMAP& s, tagBITMAP&) { s.bmBits = nullptr; }},
    };
    for (const RefuseCase& c : cases) {
        std::vector<unsigned char> a = RandomBytes(3 * 10 * 4, 1), b = RandomBytes(3 * 10 * 4, 2);
        const std::vector<unsigned char> a0 = a, b0 = b;
        tagBITMAP src = Bitmap(a, 10, 4, 30), dst = Bitmap(b, 10, 4, 30);
        c.spoil(src, dst);
        CTableMaping tm;
        tm.SetBrightTable(80);
        ASSERT_TRUE(tm.SetSaturateTable(80));
        EXPECT_FALSE(tm.MapTableImage(src, dst)) << c.name;
        EXPECT_EQ(tm.ApplySaturate(src, dst), 0) << c.name;
        EXPECT_EQ(a, a0) << c.name;
        EXPECT_EQ(b, b0) << c.name;
    }
}

// The zeroed destination must come out as each source byte plus 32, capped at 255. Setting 50
// means parameter 192, so the pixel ends as 51, 150, 249, as CSaturation gives at 192.
TEST(TableMaping, MapAndSaturateIntoAnotherImage)
{
    std::vector<unsigned char> a = RandomBytes(3 * 10 * 4, 1), b(3 * 10 * 4, 0);
    tagBITMAP src = Bitmap(a, 10, 4, 30), dst = Bitmap(b, 10, 4, 30);
    CTableMaping tm;
    tm.SetBrightTable(50);
    ASSERT_TRUE(tm.MapTableImage(src, dst));
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], std::min(255, a[i] + 32)) << i;

    // Saturation through the front end uses red, green, blue at 2, 1, 0.
    std::vector<unsigned char> px = {100, 150, 200};
    tagBITMAP one = Bitmap(px, 1, 1, 3);
    ASSERT_TRUE(tm.SetSaturateTable(50));
    EXPECT_EQ(tm.ApplySaturate(one, one), 1);
    EXPECT_EQ(px, (std::vector<unsigned char>{51, 150, 249}));
}

// Without SetSaturateTable there is no curve, so the call returns 0 and the pixel is unchanged.
TEST(TableMaping, SaturationBeforeAnyCurveIsRefused)
{
    std::vector<unsigned char> px = {100, 150, 200};
    tagBITMAP one = Bitmap(px, 1, 1, 3);
    CTableMaping tm;
    EXPECT_EQ(tm.ApplySaturate(one, one), 0);
    EXPECT_EQ(px, (std::vector<unsigned char>{100, 150, 200}));
}

}  // namespace
