// The vector kernels against the plain per-pixel rules (ReferenceKernels.h),
// byte for byte, on every instruction set the kernels are compiled for that
// this processor runs: random settings, odd widths and heights, padded
// lines, in place and into another buffer, and noise images in which no two
// neighbouring pixels agree.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ImagingTestUtil.h"
#include "ReferenceKernels.h"
#include "imaging/CSaturation.h"
#include "imaging/ClrCvt.h"
#include "imaging/TableMaping.h"
#include "imaging/VxSharpen.h"
#include "PrintResults.h"

namespace {

// Runs the body once per instruction set; the name goes into failure
// messages. The dispatcher is set back to the best one afterwards.
template <typename Body>
void ForEachTarget(Body body)
{
    // Only the instruction sets that are both compiled into the kernels and run by this processor
    // are visited, so a missing set is skipped, not failed.
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // Restricting the dispatcher to this one target makes every kernel call inside the body
        // run on it.
        hwy::SetSupportedTargetsForTest(target);
        // A fatal assertion inside the body returns from that call only, so the remaining targets
        // still run and the reset below is still reached.
        body(std::string(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Widths around the vector lengths (16, 32 and 64 pixels) and an odd sheet
// width; heights from one line up.
const unsigned long kWidths[] = {1, 2, 15, 17, 63, 64, 65, 130, 1843};
// A height of 1 gives an image with no line above or below any pixel.
const unsigned long kHeights[] = {1, 3, 4};

// A noise image, or (nKind 1) one of few values, so that channels and
// neighbours tie often, or (nKind 2) dark and smooth with a little noise.
std::vector<unsigned char> TestImage(size_t n, uint32_t seed, int nKind)
{
    // kind 0 is this raw noise; the other kinds rewrite it in place, so the same seed keeps the
    // same underlying pattern.
    std::vector<unsigned char> v = RandomBytes(n, seed);
    if (nKind == 1) {
        // The low three bits of each noise byte pick one of eight values, all at the ends or the
        // middle of the range.
        const unsigned char few[] = {0, 1, 2, 127, 128, 253, 254, 255};
        for (auto& b : v)
            b = few[b & 7];
    } else if (nKind == 2) {
        // The base steps every 7 bytes, which does not line up with 3-byte pixels, and wraps after
        // 168 bytes; values stay within 0..30 (base 0..23 plus noise 0..7).
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<unsigned char>((i / 7) % 24 + (v[i] & 7));
    }
    return v;
}

// The descriptor points into the caller's vector without copying, so the vector must stay alive
// and unresized while bm is used; bmWidthBytes is the line stride, padding included.
tagBITMAP Bitmap(std::vector<unsigned char>& bytes, unsigned long w, unsigned long h, unsigned long bpl)
{
    tagBITMAP bm{};
    bm.bmType = kBitmapType;
    bm.bmWidth = static_cast<int64_t>(w);
    bm.bmHeight = static_cast<int64_t>(h);
    bm.bmWidthBytes = static_cast<int64_t>(bpl);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 24;
    bm.bmBits = bytes.data();
    return bm;
}

// ---------------------------------------------------------------------------
// Swap and curves
// ---------------------------------------------------------------------------

TEST(KernelEquivalence, SwapAndCurves)
{
    // A fixed seed makes failures repeat; the generator runs on across targets and sizes, so each
    // target gets its own settings and images.
    std::mt19937 rng(11);
    ForEachTarget([&](const std::string& target) {
        for (unsigned long w : kWidths)
            for (unsigned long h : kHeights) {
                // Slider values -100..100 and a gamma of 0.3..2.5.
                auto Slider = [&] { return static_cast<int>(rng() % 201) - 100; };
                CTableMaping tm;
                tm.SetBrightTable(Slider());
                tm.SetContrastTable(Slider());
                tm.SetColorBalanceTable(Slider(), 0);
                tm.SetColorBalanceTable(Slider(), 1);
                tm.SetColorBalanceTable(Slider(), 2);
                tm.SetGammaTableByfloat(30 + static_cast<int>(rng() % 221));
                // The padding is w % 3 bytes, so some widths have none: 17 gives 51 + 2 = 53, 15
                // gives 45, 64 gives 193.
                const unsigned long bpl = 3 * w + (w % 3);
                // The padding bytes are noise too, so a kernel that wrote them would change the
                // result.
                const std::vector<unsigned char> src = TestImage(bpl * h, rng(), 0);
                const std::string where = target + " " + std::to_string(w) + "x" + std::to_string(h);

                std::vector<unsigned char> expect = src;
                // The reference swaps first and then maps, which is the order the combined kernel
                // must reproduce.
                Reference::SwapRedBlue(expect.data(), h, w, bpl);
                Reference::MapCurves(tm.GetMapingTable(), expect.data(), expect.data(), h, w, bpl);
                std::vector<unsigned char> inPlace = src;
                tagBITMAP bm = Bitmap(inPlace, w, h, bpl);
                // Passing the same descriptor as source and destination makes this the in-place
                // case.
                ASSERT_TRUE(tm.SwapAndMapTableImage(bm, bm));
                EXPECT_EQ(inPlace, expect) << "swap and map in place, " << where;

                // The curves alone, into another buffer: the line padding is
                // not written.
                expect = src;
                Reference::MapCurves(tm.GetMapingTable(), src.data(), expect.data(), h, w, bpl);
                std::vector<unsigned char> apart = src;
                // A separate mutable copy backs the source descriptor, since bmBits is not a
                // pointer to const and src must stay unchanged.
                std::vector<unsigned char> source = src;
                tagBITMAP bmSrc = Bitmap(source, w, h, bpl), bmDst = Bitmap(apart, w, h, bpl);
                ASSERT_TRUE(tm.MapTableImage(bmSrc, bmDst));
                EXPECT_EQ(apart, expect) << "map apart, " << where;
            }
    });
}

// No setter is called, so the test requires the default curves to map every byte to itself.
TEST(KernelEquivalence, SwapWithNeutralCurvesOnlySwaps)
{
    // Here the stride is exactly 3 * w, with no padding.
    const unsigned long w = 70, h = 2, bpl = 3 * w;
    std::vector<unsigned char> img = TestImage(bpl * h, 3, 0);
    std::vector<unsigned char> expect = img;
    Reference::SwapRedBlue(expect.data(), h, w, bpl);
    CTableMaping tm;
    tagBITMAP bm = Bitmap(img, w, h, bpl);
    ASSERT_TRUE(tm.SwapAndMapTableImage(bm, bm));
    EXPECT_EQ(img, expect);
}

TEST(KernelEquivalence, SwapRefusedForUnusableDescriptor)
{
    std::vector<unsigned char> img = TestImage(3 * 8, 4, 0);
    const std::vector<unsigned char> orig = img;
    CTableMaping tm;
    tagBITMAP bm = Bitmap(img, 8, 1, 3 * 8);
    // Only the bit depth is changed; the test requires the call to fail and the buffer to come
    // back byte for byte unchanged.
    bm.bmBitsPixel = 32;
    EXPECT_FALSE(tm.SwapAndMapTableImage(bm, bm));
    EXPECT_EQ(img, orig);
}

// ---------------------------------------------------------------------------
// Saturation
// ---------------------------------------------------------------------------

TEST(KernelEquivalence, Saturation)
{
    // The curve's special cases (0, 128, 255), both sides of neutral and
    // random settings.
    std::vector<unsigned> params = {0, 1, 40, 127, 128, 129, 192, 254, 255};
    std::mt19937 rng(12);
    // Four more settings in 0..255 drawn from the fixed seed.
    for (int i = 0; i < 4; ++i)
        params.push_back(rng() % 256);
    for (unsigned p : params)
        for (unsigned long w : {1UL, 17UL, 64UL, 130UL, 1843UL})
            for (int kind : {0, 1}) {
                // One padding byte per line.
                const unsigned long h = 3, bpl = 3 * w + 1;
                const std::vector<unsigned char> src = TestImage(bpl * h, rng(), kind);
                CSaturation sat;
                // A return of 1 is the success value here and for DoImageSaturation below.
                ASSERT_EQ(sat.MakeSaturationTable(static_cast<unsigned char>(p)), 1);
                std::vector<unsigned char> expect = src;
                // The reference runs once, outside the target loop, because every target must give
                // this same result; 3 is the bytes per pixel, then the three channel positions.
                Reference::Saturate(sat.GetSaturationCurve(), src.data(), expect.data(), h, w, bpl, 3, 2, 1, 0);
                ForEachTarget([&](const std::string& target) {
                    // Fresh copies per target, so one target's output never becomes the next one's
                    // input.
                    std::vector<unsigned char> inPlace = src, apart = src;
                    ASSERT_EQ(sat.DoImageSaturation(inPlace.data(), inPlace.data(), h, w, bpl, 3, 2, 1, 0), 1);
                    // Reading from src and writing to apart is the separate-buffer case.
                    ASSERT_EQ(sat.DoImageSaturation(src.data(), apart.data(), h, w, bpl, 3, 2, 1, 0), 1);
                    const std::string where = target + " p " + std::to_string(p) + " width " + std::to_string(w)
                                              + " kind " + std::to_string(kind);
                    EXPECT_EQ(inPlace, expect) << where;
                    EXPECT_EQ(apart, expect) << where;
                });
            }
}

// Every channel order a caller may pass, including repeated positions.
TEST(KernelEquivalence, SaturationChannelOrders)
{
    // The last two orders repeat positions, so two or all three channels read the same byte.
    const unsigned orders[][3] = {{2, 1, 0}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 0, 1}, {2, 2, 2}};
    ForEachTarget([&](const std::string& target) {
        for (const auto& o : orders) {
            const unsigned long w = 67, h = 2, bpl = 3 * w;
            // The fixed seed gives the same few-values image for every order, so only the order
            // differs between runs.
            const std::vector<unsigned char> src = TestImage(bpl * h, 77, 1);
            CSaturation sat;
            ASSERT_EQ(sat.MakeSaturationTable(200), 1);
            std::vector<unsigned char> expect = src, img = src;
            Reference::Saturate(sat.GetSaturationCurve(), src.data(), expect.data(), h, w, bpl, 3, o[0], o[1], o[2]);
            // The positions are narrowed to the byte type the method takes.
            ASSERT_EQ(sat.DoImageSaturation(img.data(), img.data(), h, w, bpl, 3, static_cast<unsigned char>(o[0]),
                                            static_cast<unsigned char>(o[1]), static_cast<unsigned char>(o[2])),
                      1);
            EXPECT_EQ(img, expect) << target << " order " << o[0] << o[1] << o[2];
        }
    });
}

// ---------------------------------------------------------------------------
// Sharpening
// ---------------------------------------------------------------------------

TEST(KernelEquivalence, Sharpening)
{
    std::mt19937 rng(13);
    // The random level is drawn once, in 0..100; 101 lies past the top of the range.
    for (unsigned level : {0u, 25u, 50u, 100u, 101u, static_cast<unsigned>(rng() % 101)})
        for (unsigned long w : kWidths)
            for (unsigned long h : {3UL, 8UL})
                for (int kind : {0, 2}) {
                    // Two padding bytes per line.
                    const unsigned long bpl = 3 * w + 2;
                    const std::vector<unsigned char> src = TestImage(bpl * h, rng(), kind);
                    std::vector<unsigned char> expect = src;
                    // The reference takes bytes per pixel (3) where SharpenImage below takes bits
                    // per pixel (24).
                    Reference::Sharpen(src.data(), expect.data(), bpl, w, h, level, 3);
                    ForEachTarget([&](const std::string& target) {
                        std::vector<unsigned char> inPlace = src, apart = src;
                        // SharpenImage works in place and CVxSharpen into another buffer, so both
                        // entry points are held to the one reference.
                        SharpenImage(inPlace.data(), inPlace.data(), bpl, w, h, static_cast<unsigned char>(level), 24);
                        CVxSharpen sh;
                        sh.SetBitsPerPixel(24);
                        // Levels above 100 are clamped here, so for level 101 the test requires
                        // CVxSharpen at 100 to match SharpenImage at 101.
                        sh.SetLevel(static_cast<unsigned char>(std::min(level, 100u)));
                        // Done is the only result accepted as success.
                        ASSERT_EQ(sh.DoSharpenImg(src.data(), apart.data(), bpl, w, h), ESharpenResult::Done);
                        const std::string where = target + " level " + std::to_string(level) + " " + std::to_string(w)
                                                  + "x" + std::to_string(h) + " kind " + std::to_string(kind);
                        EXPECT_EQ(inPlace, expect) << where;
                        EXPECT_EQ(apart, expect) << where;
                    });
                }
}

// Lightness (sum of three bytes) as pixel bytes.
void PutLight(unsigned char* p, long nLight)
{
    // Fills the first byte, then the second, then the third: 600 gives 255, 255, 90, whose sum is
    // 600; the sum is exact for 0..765.
    p[0] = static_cast<unsigned char>(std::min(nLight, 255L));
    p[1] = static_cast<unsigned char>(std::clamp(nLight - 255, 0L, 255L));
    p[2] = static_cast<unsigned char>(std::clamp(nLight - 510, 0L, 255L));
}

// Every kernel sum -9180..9180: one 3 x 3 block per sum, its centre
// pixel's neighbourhood built to give that sum. Levels 25 and 100 have
// corrections whose fraction lies a hair from one half, which only the
// floating-point rule rounds right.
TEST(KernelEquivalence, SharpeningEveryKernelSum)
{
    // 9180 is 12 times the largest lightness 765: the largest sum comes from a full centre with
    // dark neighbours, the smallest from a dark centre with full neighbours (4 * 765 + 2 * 4 *
    // 765).
    constexpr long kSpan = 12 * 765;
    // Each block is 3 pixels wide, one per sum, 18361 blocks in all; only each block's centre
    // pixel has a neighbourhood built for its sum.
    const unsigned long w = 3 * (2 * kSpan + 1), h = 3, bpl = 3 * w;
    // Unset pixels stay 0, so each block's centre sees only what is written into its own block.
    std::vector<unsigned char> src(bpl * h, 0);
    for (long n = -kSpan; n <= kSpan; ++n) {
        // 12 Z - n = K + 2 N with K (four diagonals) and N (four edges) each
        // at most 4 * 765.
        const long Z = n > 0 ? (n + 11) / 12 : 0;
        const long T = 12 * Z - n;
        // Edges take as much as they can, up to 3060, and the diagonals the rest: n = -9180 gives
        // T = 9180, N = 3060, K = 3060.
        const long N = std::min(4 * 765L, T / 2), K = T - 2 * N;
        // Block n starts at pixel column 3 * (n + 9180), so n = -9180 is the first block.
        const unsigned long x0 = 3 * static_cast<unsigned long>(n + kSpan);
        // At gives the pixel at column x0 + dx on line y of the block.
        auto At = [&](unsigned long dx, unsigned long y) { return &src[y * bpl + 3 * (x0 + dx)]; };
        PutLight(At(1, 1), Z);
        // The total is spread over four pixels that differ by at most one, each at most 765 so
        // that PutLight holds it exactly: N = 5 gives 2, 1, 1, 1.
        const long aEdge[4] = {N / 4 + (N % 4 > 0), N / 4 + (N % 4 > 1), N / 4 + (N % 4 > 2), N / 4};
        const long aDiag[4] = {K / 4 + (K % 4 > 0), K / 4 + (K % 4 > 1), K / 4 + (K % 4 > 2), K / 4};
        PutLight(At(1, 0), aEdge[0]), PutLight(At(0, 1), aEdge[1]), PutLight(At(2, 1), aEdge[2]), PutLight(At(1, 2), aEdge[3]);
        PutLight(At(0, 0), aDiag[0]), PutLight(At(2, 0), aDiag[1]), PutLight(At(0, 2), aDiag[2]), PutLight(At(2, 2), aDiag[3]);
    }
    for (unsigned level : {0u, 1u, 25u, 50u, 99u, 100u}) {
        std::vector<unsigned char> expect = src;
        // One reference per level, shared by every target.
        Reference::Sharpen(src.data(), expect.data(), bpl, w, h, level, 3);
        ForEachTarget([&](const std::string& target) {
            std::vector<unsigned char> img = src;
            SharpenImage(img.data(), img.data(), bpl, w, h, static_cast<unsigned char>(level), 24);
            ASSERT_EQ(img, expect) << target << " level " << level;
        });
    }
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

// Every paper (media 7..10, with and without the raised-black curves of a
// dark image), both print qualities, a random table from the table
// directory, and noise images that defeat the last-pixel cache.
TEST(KernelEquivalence, ConversionEveryPaperAndQuality)
{
    CTempDir dir;
    // The four table files share one random content of the table's size.
    const std::vector<unsigned char> table = RandomBytes(kColorTableSize, 21);
    for (const char* name : {"CCPP2ro.bin", "CCPT2ro.bin", "CCPM2ro.bin", "CCPH2ro.bin"})
        dir.WriteFile(name, table);
    // ConvertBGR2YMC takes no directory argument; the variable points its table lookup at dir,
    // where the reference also loads from. The last argument 1 overwrites any value already set.
    setenv("V93M_TABLE_DIR", dir.Path().c_str(), 1);
    std::mt19937 rng(14);
    for (unsigned char media = 7; media <= 10; ++media)
        for (unsigned char quality : {0, 1})
            for (int kind : {0, 2})   // noise; dark (raised-black curves on media 8 and 10)
                for (unsigned long w : kWidths) {
                    // Wide images get fewer lines to keep the run short; odd widths get one
                    // padding byte.
                    const unsigned long h = w > 100 ? 2 : 5, bpl = 3 * w + (w & 1);
                    const std::vector<unsigned char> src = TestImage(bpl * h, rng(), kind);
                    // The output line width is w rounded up to a multiple of 4: 17 gives 20, 1843
                    // gives 1844.
                    const unsigned long pitch = (w + 3) & ~3UL;
                    // Both output buffers start with the same fill, so any byte the converter
                    // leaves unwritten must also be left by the reference.
                    std::vector<unsigned char> expect(3 * pitch * h, 0xA5);
                    CClrCvt ref;
                    ref.LoadColorTable(dir.Path().c_str(), 64, (2UL << 16) | media, 93, false);
                    // The reference is built once per image, outside the target loop, since every
                    // target must give the same bytes.
                    Reference::Convert(ref, src.data(), expect.data(), bpl, w, h, 3, 2, 1, 0);
                    ForEachTarget([&](const std::string& target) {
                        std::vector<unsigned char> got(3 * pitch * h, 0xA5);
                        // The fatal check below returns from the lambda only, so the environment
                        // variable is still unset at the end.
                        EXPECT_EQ(ConvertBGR2YMC(src.data(), got.data(), w, bpl, h, quality, 0x42, 93, 1, false, media),
                                  kClrTblExact);
                        ASSERT_EQ(got, expect) << target << " media " << int(media) << " quality " << int(quality)
                                               << " kind " << kind << " width " << w;
                    });
                }
    // Unsetting keeps later tests from finding the temporary tables.
    unsetenv("V93M_TABLE_DIR");
}

// The three-byte pixel orders and one four-byte order, with the built-in
// table.
TEST(KernelEquivalence, ConversionPixelOrders)
{
    // code is the pixel layout cvt.Convert takes; bpp, r, g and b describe the same layout to the
    // reference.
    struct Order { unsigned char code; unsigned bpp, r, g, b; };
    // Codes 1 and 0 are both given the layout 3, 2, 1, 0.
    const Order orders[] = {{1, 3, 2, 1, 0}, {4, 3, 0, 1, 2}, {0, 3, 2, 1, 0}, {6, 4, 1, 2, 3}};
    ForEachTarget([&](const std::string& target) {
        for (const Order& o : orders)
            for (unsigned char media : {7, 8}) {
                // No padding here: the stride is exactly w pixels of bpp bytes.
                const unsigned long w = 131, h = 3, bpl = w * o.bpp;
                // Media 8 gets the dark image, the case the curves comment above names for media
                // 8.
                const std::vector<unsigned char> src = TestImage(bpl * h, o.code + media, media == 8 ? 2 : 0);
                const unsigned long pitch = (w + 3) & ~3UL;
                std::vector<unsigned char> got(3 * pitch * h, 0), expect(3 * pitch * h, 0);
                CClrCvt cvt, ref;
                // Two separate converters, so state kept by one, such as the last-pixel cache, is
                // not shared with the reference.
                cvt.LoadColorTable(nullptr, 64, media, 93, false);
                ref.LoadColorTable(nullptr, 64, media, 93, false);
                ASSERT_TRUE(cvt.Convert(src.data(), got.data(), bpl, w, h, o.code));
                Reference::Convert(ref, src.data(), expect.data(), bpl, w, h, o.bpp, o.r, o.g, o.b);
                EXPECT_EQ(got, expect) << target << " order " << int(o.code) << " media " << int(media);
            }
    });
}

}  // namespace
