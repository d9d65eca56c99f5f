/*
 * Tests CMapingTable's single curves and the per-channel tables it combines from them. The
 * parameterised rows build one curve into a 256-entry buffer and check chosen entries against
 * worked values. The other tests cover several things: saturation at the ends, the gamma range
 * where the dark end is a plain power curve, the composition rule, identity on a fresh or reset
 * object, clamping of the bit depth, and mapping of blue-green-red images with padding, in place
 * and at depths other than 8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ImagingTestUtil.h"
#include "imaging/MapTable.h"

namespace {

// Power and Gamma both call MakeGammaTable; the cast of param to unsigned char picks the byte
// overload, and Gamma passes a double instead.
enum class Curve { Brightness, Contrast, Power, Gamma };

struct CurveRow {
    const char* name;
    Curve curve;
    int param;          // byte parameter (brightness, contrast, power)
    double gamma;       // gamma curve
    // Pairs of (index, expected value); only these indices are checked exactly, while every entry
    // is still bounded by 255.
    std::vector<std::pair<int, int>> entries;
};

// Lets GoogleTest print a failing row by its name rather than as raw bytes.
void PrintTo(const CurveRow& Case, std::ostream* pOut)
{
    *pOut << Case.name;
}

// A fresh object for each row, so no earlier curve can leak into the result; 256 entries matches
// the default 8-bit table size that FreshObjectAndResetAreIdentity checks.
std::vector<uint16_t> Build(const CurveRow& row)
{
    CMapingTable map;
    std::vector<uint16_t> t(256);
    switch (row.curve) {
    case Curve::Brightness: map.MakeBrightnessTable(t.data(), static_cast<unsigned char>(row.param)); break;
    case Curve::Contrast: map.MakeContrastTable(t.data(), static_cast<unsigned char>(row.param)); break;
    case Curve::Power: map.MakeGammaTable(t.data(), static_cast<unsigned char>(row.param)); break;
    case Curve::Gamma: map.MakeGammaTable(t.data(), row.gamma); break;
    }
    return t;
}

class CurveRows : public ::testing::TestWithParam<CurveRow> {};

TEST_P(CurveRows, Entries)
{
    const CurveRow& row = GetParam();
    const std::vector<uint16_t> t = Build(row);
    for (const auto& [index, value] : row.entries)
        EXPECT_EQ(t[index], value) << "index " << index;
    for (int j = 0; j < 256; ++j)
        EXPECT_LE(t[j], 255) << "index " << j;
}

// The brightness rows shift by (param - 128) / 2, truncated and clamped: 192 gives +32, so 100
// maps to 132 and 223 reaches 255, while 0 gives -64, so 65 maps to 1. With gamma 0 every entry is
// 0 except 255.
const CurveRow kCurveRows[] = {
    {"Brightness192", Curve::Brightness, 192, 0, {{0, 32}, {100, 132}, {222, 254}, {223, 255}, {255, 255}}},
    {"Brightness63", Curve::Brightness, 63, 0, {{0, 0}, {32, 0}, {100, 68}, {255, 223}}},
    {"Brightness0", Curve::Brightness, 0, 0, {{0, 0}, {64, 0}, {65, 1}, {255, 191}}},
    {"Brightness255", Curve::Brightness, 255, 0, {{0, 63}, {191, 254}, {192, 255}, {255, 255}}},
    {"Brightness128", Curve::Brightness, 128, 0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
    {"Contrast192", Curve::Contrast, 192, 0, {{31, 0}, {32, 0}, {33, 1}, {100, 91}, {222, 254}, {223, 255}}},
    {"Contrast63", Curve::Contrast, 63, 0, {{0, 32}, {100, 107}, {128, 128}, {255, 223}}},
    {"Contrast0", Curve::Contrast, 0, 0, {{0, 64}, {128, 128}, {255, 191}}},
    {"Contrast255", Curve::Contrast, 255, 0, {{63, 0}, {64, 2}, {191, 253}, {192, 255}}},
    {"Contrast128", Curve::Contrast, 128, 0, {{0, 0}, {77, 77}, {255, 255}}},
    {"Power0", Curve::Power, 0, 0, {{64, 4}, {128, 32}, {192, 108}, {255, 255}}},
    {"Power64", Curve::Power, 64, 0, {{16, 1}, {64, 16}, {128, 64}, {192, 144}}},
    {"Power192", Curve::Power, 192, 0, {{1, 9}, {64, 112}, {128, 169}}},
    {"Power255", Curve::Power, 255, 0, {{1, 84}, {64, 193}, {128, 222}, {254, 254}}},
    {"Power128", Curve::Power, 128, 0, {{0, 0}, {99, 99}, {255, 255}}},
    {"Gamma1_0", Curve::Gamma, 0, 1.0, {{0, 0}, {1, 1}, {31, 31}, {32, 32}, {128, 128}, {255, 255}}},
    {"Gamma1_2", Curve::Gamma, 0, 1.2, {{1, 2}, {32, 45}, {128, 143}}},
    {"Gamma2_2", Curve::Gamma, 0, 2.2, {{1, 4}, {2, 8}, {31, 97}, {32, 99}, {128, 186}}},
    {"Gamma0_5", Curve::Gamma, 0, 0.5, {{16, 2}, {31, 3}, {32, 4}, {64, 16}, {128, 64}}},
    {"Gamma0_7", Curve::Gamma, 0, 0.7, {{2, 1}, {4, 2}, {31, 12}, {32, 13}, {128, 95}}},
    // Out of range: a negative gamma gets the neutral curve.
    {"GammaNegative", Curve::Gamma, 0, -1.0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
    {"GammaNaN", Curve::Gamma, 0, std::nan(""), {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
    {"GammaZero", Curve::Gamma, 0, 0.0, {{0, 0}, {1, 0}, {254, 0}, {255, 255}}},
};

// The row name becomes the test name suffix, so GoogleTest requires each name to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MapTable, CurveRows, ::testing::ValuesIn(kCurveRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapTable, CurvesSaturateAtTheEnds)
{
    CMapingTable map;
    std::vector<uint16_t> up(256), down(256);
    map.MakeBrightnessTable(up.data(), 255);
    map.MakeBrightnessTable(down.data(), 0);
    for (int j = 0; j < 256; ++j) {
        // Comparing the two booleans checks both directions: 255 appears exactly from index 192
        // on, never before it.
        EXPECT_EQ(up[j] == 255, j >= 192) << j;
        EXPECT_EQ(down[j] == 0, j <= 64) << j;
    }
    // Contrast for p < 128 never reaches the ends.
    std::vector<uint16_t> low(256);
    // Contrast 0 maps 0 to 64 and 255 to 191, so every entry stays within that band.
    map.MakeContrastTable(low.data(), 0);
    for (int j = 0; j < 256; ++j)
        EXPECT_TRUE(low[j] >= 64 && low[j] <= 191) << j;
}

// The plain power curve holds for gammas 0.71 .. 1.41; outside, the dark end
// follows the ramp.
TEST(MapTable, GammaWindow)
{
    CMapingTable map;
    std::vector<uint16_t> t(256);
    // Each call overwrites t, and only the first 32 entries are compared against the truncated
    // value of 255 * (j / 255)^(1/g).
    auto IsPlain = [&](double g) {
        map.MakeGammaTable(t.data(), g);
        for (int j = 0; j < 32; ++j)
            if (t[j] != static_cast<uint16_t>(255.0 * std::pow(j / 255.0, 1.0 / g)))
                return false;
        return true;
    };
    // Steps through gammas 0.71 to 1.41 in hundredths, both ends included.
    for (int g100 = 71; g100 <= 141; ++g100)
        EXPECT_TRUE(IsPlain(g100 / 100.0)) << g100;
    for (double g : {0.5, 0.7, 1.42, 2.2, 3.0})
        EXPECT_FALSE(IsPlain(g)) << g;
}

// Channels 1 and 2 carry no balance and give 131 at index 100 and 56 at index 0. Balance 153 on
// channel 0 adds 12 to both, giving 143 and 68; gamma 1.0 leaves the chain unchanged.
TEST(MapTable, ComposedExample)
{
    CMapingTable map;
    map.ModifyBrightTable(192);
    map.ModifyContrastTable(63);
    map.ModifyGammaTable(1.0);
    map.ModifyColorBalanceTable(153, 0);
    EXPECT_EQ(map.GetCombinedTable(0)[100], 143);
    EXPECT_EQ(map.GetCombinedTable(1)[100], 131);
    EXPECT_EQ(map.GetCombinedTable(2)[100], 131);
    EXPECT_EQ(map.GetCombinedTable(0)[0], 68);
    EXPECT_EQ(map.GetCombinedTable(1)[0], 56);
    EXPECT_EQ(map.GetCombinedTable(2)[0], 56);

    // The invariant holds for every entry, whatever order the curves were
    // set in.
    map.ModifyGammaTable(static_cast<unsigned char>(64));
    map.ModifyColorBalanceTable(90, 2);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            // The composition order is gamma first, then brightness, then contrast, then the
            // channel's balance curve.
            const uint16_t k = map.GetContrastTable()[map.GetBrightTable()[map.GetGammaTable()[i]]];
            ASSERT_EQ(map.GetCombinedTable(c)[i], map.GetColorBalanceTable(c)[k]);
        }
}

TEST(MapTable, FreshObjectAndResetAreIdentity)
{
    CMapingTable map;
    EXPECT_EQ(map.GetBitCount(), 8);
    EXPECT_EQ(map.GetMaxValue(), 255);
    EXPECT_EQ(map.GetTableSize(), 256u);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(map.GetCombinedTable(c)[i], i);

    // Uses 5 lines of 17 pixels with 51 bytes per line, so there is no padding and the whole
    // identity-mapped buffer must come back equal.
    const std::vector<unsigned char> src = RandomBytes(3 * 17 * 5, 3);
    std::vector<unsigned char> dst(src.size());
    map.MapTableToImage(src.data(), dst.data(), 5, 17, 51, 8);
    EXPECT_EQ(dst, src);

    map.ModifyBrightTable(200);
    // After a change, ResetAll must restore identity in the combined tables too, not just in the
    // single curves.
    map.ResetAll();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(map.GetCombinedTable(0)[i], i);
}

TEST(MapTable, DepthIsClampedAndEveryEntryVisited)
{
    struct DepthCase { uint16_t asked, got; };
    for (const DepthCase& c : {DepthCase{20, 16}, DepthCase{16, 16}, DepthCase{12, 12}, DepthCase{8, 8},
                               DepthCase{4, 8}, DepthCase{0, 8}}) {
        CMapingTable map;
        // CreatTable returns 0 on success and clamps the depth: 20 becomes 16, while 4 and 0
        // become 8.
        ASSERT_EQ(map.CreatTable(c.asked), 0);
        EXPECT_EQ(map.GetBitCount(), c.got);
        const unsigned long size = 1UL << c.got;
        EXPECT_EQ(map.GetTableSize(), size);
        EXPECT_EQ(map.GetMaxValue(), size - 1);
        // Every curve fills every entry within 0..M; the combination then
        // indexes within the tables.
        map.ModifyBrightTable(200);
        map.ModifyContrastTable(30);
        map.ModifyGammaTable(static_cast<unsigned char>(10));
        map.ModifyGammaTable(2.2);
        map.ModifyColorBalanceTable(250, 1);
        EXPECT_EQ(map.GetBrightTable()[size - 1], size - 1);
        // The dark end of brightness 200 grows with the bit count, not with the range: 36 at 8
        // bits, 54 at 12 and 72 at 16.
        EXPECT_EQ(map.GetBrightTable()[0], ((200 - 128) * c.got) / 16);
        EXPECT_EQ(map.GetGammaTable()[size - 1], size - 1);
        EXPECT_EQ(map.GetColorBalanceTable(1)[size - 1], size - 1);
    }
}

TEST(MapTable, MapsBlueGreenRedAndInPlace)
{
    CMapingTable map;
    // Table 0 is red and table 2 is blue, while the bytes in memory run blue, green, red, so byte
    // 0 goes through table 2.
    map.ModifyColorBalanceTable(200, 0);   // red
    map.ModifyColorBalanceTable(60, 2);    // blue
    map.ModifyContrastTable(170);
    // Three padding bytes end each line, and dst starts at zero, so the check of dst[3 * w] (the
    // first padding byte) shows that padding is not written.
    const unsigned long w = 23, h = 7, bpl = 3 * w + 3;
    const std::vector<unsigned char> src = RandomBytes(bpl * h, 11);
    std::vector<unsigned char> dst(src.size(), 0);
    map.MapTableToImage(src.data(), dst.data(), h, w, bpl, 8);
    for (unsigned long y = 0; y < h; ++y)
        for (unsigned long x = 0; x < w; ++x) {
            const size_t o = y * bpl + 3 * x;
            ASSERT_EQ(dst[o + 0], map.GetCombinedTable(2)[src[o + 0]]);
            ASSERT_EQ(dst[o + 1], map.GetCombinedTable(1)[src[o + 1]]);
            ASSERT_EQ(dst[o + 2], map.GetCombinedTable(0)[src[o + 2]]);
        }
    // Line padding is not touched.
    EXPECT_EQ(dst[3 * w], 0);

    // Mapping in place must give the same pixels as mapping into a separate buffer.
    std::vector<unsigned char> inPlace = src;
    map.MapTableToImage(inPlace.data(), inPlace.data(), h, w, bpl, 8);
    for (unsigned long y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&inPlace[y * bpl], &dst[y * bpl], 3 * w)) << y;
}

TEST(MapTable, OtherDepthLeavesImageAlone)
{
    CMapingTable map;
    // Brightness 0 would turn 200 into 136, so an unchanged dst of 7s shows nothing was written at
    // depths 0, 7, 9 and 16.
    map.ModifyBrightTable(0);
    const std::vector<unsigned char> src(30, 200);
    std::vector<unsigned char> dst(30, 7);
    for (unsigned char depth : {0, 7, 9, 16})
        map.MapTableToImage(src.data(), dst.data(), 2, 5, 15, depth);
    EXPECT_EQ(dst, std::vector<unsigned char>(30, 7));
}

TEST(MapTable, BalanceChannelOutsideRangeIsIgnored)
{
    CMapingTable map;
    // Channel 3 is past red, green and blue, and no combined table may change.
    map.ModifyColorBalanceTable(0, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(map.GetCombinedTable(c)[100], 100);
}

}  // namespace
