/*
 * Checks the colour converter from table lookup through to YMC planes. It covers how a table file
 * is chosen by prefix, media, version and alternate flag, and the fallback to the built-in table
 * W18n_CCPPri on a missing, short, long or unreachable file. It checks tetrahedral interpolation
 * against a slow reference, the plane layout and padding, the raised-black input curves, the
 * shared corner-table transform and the ConvertBGR2YMC entry point. Test tables are written into
 * temporary directories, and each byte of a table is a tag, so the test can tell which file the
 * converter read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "ImagingTestUtil.h"
#include "imaging/ClrCvt.h"
#include "imaging/SheetKernels.h"
#include "PrintResults.h"

namespace {

// The cells CellAt can reach span 33 × 33 × 33 nodes of 3 bytes, 107,811 bytes, so checking bytes
// 0 and kSize - 1 covers both ends of a loaded table.
constexpr unsigned long kSize = kColorTableSize;

// Red varies fastest and blue slowest, 3 bytes per cell: (1,0,0) is at 3, (0,1,0) at 99 and
// (0,0,1) at 3267.
size_t CellAt(int r, int g, int b) { return ((size_t(b) * 33 + g) * 33 + r) * 3; }

// A table file whose every byte is the tag, so the table read can be told.
std::vector<unsigned char> TaggedTable(unsigned char tag, size_t n = kSize)
{
    return std::vector<unsigned char>(n, tag);
}

// Version goes above bit 16 and media in the low bits, so Packed(7, 2) is 0x20007.
unsigned long Packed(unsigned media, unsigned version) { return (unsigned long)version << 16 | media; }

// ---------------------------------------------------------------------------
// Table search
// ---------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    // Each entry is written as a whole-table file named by the first member, filled with the
    // second.
    std::vector<std::pair<std::string, unsigned char>> files;   // name, tag
    // Per the cases, 64 gives the prefix CCP, 0 gives CMP, 6 gives CMQ, 65 gives CCQ, and any
    // other value gives CCP.
    unsigned char prefix;
    unsigned media, version;
    // When set, the file name carries a 1 after "ro", as in CCPHaro1.bin.
    bool alt;
    EColorTableResult result;
    // A tag must fill the first and last byte, which shows that a whole file and not part of one
    // became the table.
    int tag;    // expected tag of the table in use; -1 for the built-in one
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SearchCase& Case, std::ostream* pOut)
{
    *pOut << Case.name;
}

class TableSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TableSearch, FindsTheRightFile)
{
    const SearchCase& c = GetParam();
    CTempDir dir;
    for (const auto& [name, tag] : c.files)
        dir.WriteFile(name, TaggedTable(tag));

    CClrCvt cvt;
    // Only the directory, prefix, packed media/version and alternate flag vary; 93 is passed
    // unchanged as in every other call here.
    EXPECT_EQ(cvt.LoadColorTable(dir.Path().c_str(), c.prefix, Packed(c.media, c.version), 93, c.alt),
              c.result);
    // Found or not, the converter always holds a table, so callers never see null after a load.
    ASSERT_NE(cvt.GetColorTable(), nullptr);
    if (c.tag < 0) {
        // The fallback is the built-in array itself, reported as not owned, whereas a table read
        // from a file is owned.
        EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
        EXPECT_FALSE(cvt.IsTableOwned());
    } else {
        EXPECT_TRUE(cvt.IsTableOwned());
        EXPECT_EQ(cvt.GetColorTable()[0], c.tag);
        EXPECT_EQ(cvt.GetColorTable()[kSize - 1], c.tag);
    }
}

// Names read prefix, media letter(s), version character, "ro", optional "1", ".bin". Versions 1–9
// are digits, 10 is "0", 11–36 are "a"–"z", 0 has no character, and above 36 starts at "z". Lookup
// tries the exact version and then steps down through the versions to the unversioned name, never
// up. For example, version 5 with CCPP3ro and CCPPro present tries 5, then 4, then 3, and reports
// kClrTblOtherVersion with tag 1. Media 0 keeps the built-in table yet still reports kClrTblExact.
const SearchCase kSearchCases[] = {
    {"ExactFile", {{"CCPP2ro.bin", 1}, {"CCPP1ro.bin", 2}, {"CCPPro.bin", 3}}, 64, 7, 2, false, kClrTblExact, 1},
    {"LowerVersion", {{"CCPP3ro.bin", 1}, {"CCPPro.bin", 2}}, 64, 7, 5, false, kClrTblOtherVersion, 1},
    {"UnversionedForVersion1", {{"CCPPro.bin", 4}}, 64, 7, 1, false, kClrTblOtherVersion, 4},
    {"VersionZeroAbsent", {{"CCPP1ro.bin", 4}}, 64, 7, 0, false, kClrTblNotFound, -1},
    {"NothingAtAll", {}, 64, 7, 3, false, kClrTblNotFound, -1},
    {"HigherVersionIsNotTaken", {{"CCPP4ro.bin", 4}}, 64, 7, 3, false, kClrTblNotFound, -1},
    {"Version40TakesZ", {{"CCPPzro.bin", 5}, {"CCPParo.bin", 6}}, 64, 7, 40, false, kClrTblOtherVersion, 5},
    {"Version40SearchesDown", {{"CCPParo.bin", 6}, {"CCPP9ro.bin", 7}}, 64, 7, 40, false, kClrTblOtherVersion, 6},
    {"Version40ReachesDigits", {{"CCPP0ro.bin", 8}, {"CCPP9ro.bin", 7}}, 64, 7, 40, false, kClrTblOtherVersion, 8},
    {"Version40ReachesNone", {{"CCPPro.bin", 9}}, 64, 7, 40, false, kClrTblOtherVersion, 9},
    {"Version10IsZero", {{"CCPP0ro.bin", 1}}, 64, 7, 10, false, kClrTblExact, 1},
    {"Version11IsA", {{"CCPParo.bin", 1}}, 64, 7, 11, false, kClrTblExact, 1},
    {"Version36IsZ", {{"CCPPzro.bin", 1}}, 64, 7, 36, false, kClrTblExact, 1},
    {"AlternateTable", {{"CCPHaro1.bin", 1}, {"CCPHaro.bin", 2}}, 64, 10, 11, true, kClrTblExact, 1},
    {"AlternateTableNotSet", {{"CCPHaro1.bin", 1}, {"CCPHaro.bin", 2}}, 64, 10, 11, false, kClrTblExact, 2},
    {"MediaCL", {{"CCPCL3ro.bin", 1}}, 64, 6, 3, false, kClrTblExact, 1},
    {"MediaT", {{"CCPT3ro.bin", 1}}, 64, 8, 3, false, kClrTblExact, 1},
    {"MediaM", {{"CCPM3ro.bin", 1}}, 64, 9, 3, false, kClrTblExact, 1},
    {"OtherMediaIsP", {{"CCPP3ro.bin", 1}}, 64, 3, 3, false, kClrTblExact, 1},
    {"MediaZeroLooksForNothing", {{"CCPPro.bin", 1}, {"CCPro.bin", 2}}, 64, 0, 0, false, kClrTblExact, -1},
    {"PrefixCMP", {{"CMPP1ro.bin", 1}}, 0, 7, 1, false, kClrTblExact, 1},
    {"PrefixCMQ", {{"CMQP1ro.bin", 1}}, 6, 7, 1, false, kClrTblExact, 1},
    {"PrefixCCQ", {{"CCQP1ro.bin", 1}}, 65, 7, 1, false, kClrTblExact, 1},
    {"OtherPrefixIsCCP", {{"CCPP1ro.bin", 1}}, 99, 7, 1, false, kClrTblExact, 1},
};

// Each instance is named after its case, so failures point to the row above.
INSTANTIATE_TEST_SUITE_P(ClrCvt, TableSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClrCvtLoad, ShortFileFallsBackToBuiltIn)
{
    CTempDir dir;
    dir.WriteFile("CCPP2ro.bin", TaggedTable(7, 100));
    CClrCvt cvt;
    // Only 100 bytes are present; the load reports a short file and keeps the built-in, not-owned
    // table.
    EXPECT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 2), 93, false), kClrTblShortFile);
    EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
    EXPECT_FALSE(cvt.IsTableOwned());
}

TEST(ClrCvtLoad, FileOneByteShortFallsBackToBuiltIn)
{
    CTempDir dir;
    // Even kSize - 1 bytes is refused: the length must match exactly.
    dir.WriteFile("CCPP2ro.bin", TaggedTable(7, kSize - 1));
    CClrCvt cvt;
    EXPECT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 2), 93, false), kClrTblShortFile);
    EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
}

// A file longer than a table is no table (a random file of 300,000 bytes
// would otherwise print through its first 107,811): refused like a short
// one, by one byte as by many.
TEST(ClrCvtLoad, LongFileFallsBackToBuiltIn)
{
    for (size_t nSize : {kSize + 1, kSize + 500, size_t{300000}}) {
        SCOPED_TRACE(nSize);
        CTempDir dir;
        dir.WriteFile("CCPP2ro.bin", TaggedTable(7, nSize));
        CClrCvt cvt;
        EXPECT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 2), 93, false), kClrTblLongFile);
        EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
        EXPECT_FALSE(cvt.IsTableOwned());
        // The path of the refused file is still recorded, so a caller can report which file was
        // rejected.
        EXPECT_EQ(cvt.TablePath(), dir.Path() + "/CCPP2ro.bin");
    }
}

TEST(ClrCvtLoad, NullDirectoryMeansCurrentDirectory)
{
    CTempDir dir;
    dir.WriteFile("CCPP2ro.bin", TaggedTable(5));
    // The old directory is saved so the process can return to it before any check, leaving later
    // tests and the temporary directory's removal unaffected.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    CClrCvt cvt;
    // A null directory makes the search relative to the current directory, which here is the
    // temporary one.
    const EColorTableResult result = cvt.LoadColorTable(nullptr, 64, Packed(7, 2), 93, false);
    const int tag = cvt.GetColorTable()[0];
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(result, kClrTblExact);
    EXPECT_EQ(tag, 5);
}

// The path is built in a 512-byte buffer: a path of 511 characters is
// opened, one of 512 is not tried at all (built-in table, result 2).
TEST(ClrCvtLoad, PathBufferLimit)
{
    CTempDir dir;
    const std::string name = "/CCPP2ro.bin";
    // Builds nested directories of 'd' names until the path reaches len characters, keeping each
    // name far below the usual 255-byte limit on one component.
    auto MakeDirOfLength = [&](size_t len) {
        std::string path = dir.Path();
        while (path.size() < len) {
            // A remainder of 1 cannot be filled, since each piece needs a '/' and at least one
            // 'd'. With 202 left, taking 200 would leave 1, so 150 is taken, leaving 51 for a
            // final piece of '/' and 50 'd's.
            const size_t remaining = len - path.size();   // never 1
            size_t n = remaining - 1;
            if (n > 200)
                n = remaining >= 203 ? 200 : 150;
            path.push_back('/');
            path.append(n, 'd');
        }
        std::filesystem::create_directories(path);
        return path;
    };
    // The name "/CCPP2ro.bin" is 12 characters, so the directory is 499 and the full path 511;
    // with its terminating zero it fills the 512 bytes exactly.
    const std::string fits = MakeDirOfLength(511 - name.size());
    ASSERT_EQ(fits.size() + name.size(), 511u);
    // WriteFile takes a path relative to the temporary directory, so its prefix and the following
    // '/' are stripped.
    dir.WriteFile(fits.substr(dir.Path().size() + 1) + name, TaggedTable(3));
    {
        CClrCvt cvt;
        EXPECT_EQ(cvt.LoadColorTable(fits.c_str(), 64, Packed(7, 2), 93, false), kClrTblExact);
        EXPECT_EQ(cvt.GetColorTable()[0], 3);
    }

    const std::string tooLong = MakeDirOfLength(512 - name.size());
    ASSERT_EQ(tooLong.size() + name.size(), 512u);
    dir.WriteFile(tooLong.substr(dir.Path().size() + 1) + name, TaggedTable(3));
    {
        CClrCvt cvt;
        // The file exists, yet the 512-character path is not tried at all, so the result is
        // not-found rather than a file error.
        EXPECT_EQ(cvt.LoadColorTable(tooLong.c_str(), 64, Packed(7, 2), 93, false), kClrTblNotFound);
        EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
    }

    // A directory text far beyond the buffer.
    const std::string huge(5000, 'x');
    CClrCvt cvt;
    // A 5000-character directory must also fail cleanly with the built-in table, not overrun the
    // buffer.
    EXPECT_EQ(cvt.LoadColorTable(huge.c_str(), 64, Packed(7, 0), 93, false), kClrTblNotFound);
    EXPECT_EQ(cvt.GetColorTable(), W18n_CCPPri);
}

struct MediaCase {
    unsigned media;
    // Whether the raised-black input curves are applied during Convert.
    bool curve;
    // The black level the converter reports after loading for that media.
    double black;
};

TEST(ClrCvtLoad, MediaSetsTheInputCurves)
{
    // Per media: 7 gives no curve and level 16, 8 gives curve and 20, 9 gives no curve and 0, 10
    // gives curve and 16.
    const MediaCase cases[] = {{7, false, 16.0}, {8, true, 20.0}, {9, false, 0.0}, {10, true, 16.0}};
    // The directory stays empty: curves and level are set from the media even when no table file
    // is found.
    CTempDir dir;
    for (const MediaCase& c : cases) {
        CClrCvt cvt;
        cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(c.media, 1), 93, false);
        EXPECT_EQ(cvt.IsCurveEnabled(), c.curve) << "media " << c.media;
        EXPECT_EQ(cvt.GetBlackLevel(), c.black) << "media " << c.media;
    }
}

// ---------------------------------------------------------------------------
// The built-in table
// ---------------------------------------------------------------------------

struct CellCase {
    // Node indices from 0 to 32 on each axis.
    int r, g, b;          // nodes
    int out[3];
};

TEST(BuiltinTable, TellingCells)
{
    // The black and white corners give 0 and 255 in every channel; the other cells pin the
    // built-in table's content so any change to it shows.
    const CellCase cases[] = {
        {0, 0, 0, {0, 0, 0}},        {32, 32, 32, {255, 255, 255}}, {16, 16, 16, {140, 143, 146}},
        {32, 0, 0, {255, 52, 37}},   {0, 32, 0, {61, 255, 42}},      {0, 0, 32, {11, 56, 253}},
        {32, 32, 0, {229, 253, 40}},
    };
    for (const CellCase& c : cases)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(W18n_CCPPri[CellAt(c.r, c.g, c.b) + k], c.out[k])
                << "node " << c.r << "," << c.g << "," << c.b << " channel " << k;
}

TEST(BuiltinTable, MonotoneAlongGreyAndPrimaries)
{
    struct Axis { int dr, dg, db; const char* name; };
    const Axis axes[] = {{1, 1, 1, "grey"}, {1, 0, 0, "red"}, {0, 1, 0, "green"}, {0, 0, 1, "blue"}};
    for (const Axis& a : axes)
        for (int n = 1; n <= 32; ++n)
            for (int k = 0; k < 3; ++k)
                EXPECT_GE(W18n_CCPPri[CellAt(n * a.dr, n * a.dg, n * a.db) + k],
                          W18n_CCPPri[CellAt((n - 1) * a.dr, (n - 1) * a.dg, (n - 1) * a.db) + k])
                    << a.name << " node " << n << " channel " << k;
    // The grey axis rises in every channel overall and without big jumps.
    for (int n = 1; n <= 32; ++n)
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(W18n_CCPPri[CellAt(n, n, n) + k] - W18n_CCPPri[CellAt(n - 1, n - 1, n - 1) + k], 24);
}

// ---------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------

// Slow reference of the tetrahedral interpolation: sort the axes by
// fraction and walk from the lower corner to the upper one.
void RefInterp(const unsigned char* table, const unsigned char in[3], unsigned char out[3])
{
    int n[3], f[3];
    for (int c = 0; c < 3; ++c) {
        // An input of 255 becomes node 31 with fraction 8, so all its weight lands on node 32. For
        // example, 247 gives node 30, fraction 7, and 248 gives node 31, fraction 0.
        n[c] = in[c] == 255 ? 31 : in[c] / 8;
        f[c] = in[c] == 255 ? 8 : in[c] % 8;
    }
    int order[3] = {0, 1, 2};
    // stable_sort keeps red, green, blue order on equal fractions; a tie only changes which corner
    // gets weight zero, never the sum.
    std::stable_sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
    int corner[3] = {n[0], n[1], n[2]};
    int sum[3] = {0, 0, 0};
    int prevF = 8;
    // The four weights 8 − f1, f1 − f2, f2 − f3 and f3 always add to 8. For input 247 on red only,
    // they are 1 on node 30 and 7 on node 31.
    for (int step = 0; step <= 3; ++step) {
        const int fNext = step < 3 ? f[order[step]] : 0;
        const int w = prevF - fNext;
        const unsigned char* cell = table + CellAt(corner[0], corner[1], corner[2]);
        for (int c = 0; c < 3; ++c)
            sum[c] += w * cell[c];
        if (step < 3)
            ++corner[order[step]];
        prevF = fNext;
    }
    // Integer division truncates, so the result is the weighted mean rounded down, matching the >>
    // 3 used below.
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<unsigned char>(sum[c] / 8);
}

struct InterpCase {
    const char* name;
    unsigned char in[3];                 // red, green, blue
    // The corners and weights a case expects; their weights add up to 8, and unused slots carry
    // weight 0.
    struct { int r, g, b, w; } corners[4];
};

void PrintTo(const InterpCase& Case, std::ostream* pOut)
{
    *pOut << Case.name;
}

class Interp : public ::testing::TestWithParam<InterpCase> {};

TEST_P(Interp, WeightsTheRightCorners)
{
    const InterpCase& c = GetParam();
    // A seeded random table makes each corner's contribution distinct, so a wrong corner or weight
    // changes the output.
    const std::vector<unsigned char> table = RandomBytes(kSize, 1234);
    unsigned expect[3] = {0, 0, 0};
    for (const auto& k : c.corners)
        for (int ch = 0; ch < 3; ++ch)
            expect[ch] += k.w * table[CellAt(k.r, k.g, k.b) + ch];

    CClrCvt cvt;
    unsigned char out[3];
    cvt.Interp33To256C3(out, c.in, table.data());
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(out[ch], expect[ch] >> 3) << "channel " << ch;
}

// Worked example for Corners200_100_50: the nodes are 25, 12 and 6 with fractions 0, 4 and 2.
// Green steps first with weight 8 − 4 = 4, then blue with 4 − 2 = 2, then red with 2 − 0 = 2, then
// the far corner with 0. In Blue255Green7, blue's fraction of 8 leaves node (0,0,31) weight 0.
const InterpCase kInterpCases[] = {
    {"White", {255, 255, 255}, {{32, 32, 32, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Black", {0, 0, 0}, {{0, 0, 0, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Red248IsNode31", {248, 0, 0}, {{31, 0, 0, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Red247", {247, 0, 0}, {{30, 0, 0, 1}, {31, 0, 0, 7}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Corners200_100_50", {200, 100, 50}, {{25, 12, 6, 4}, {25, 13, 6, 2}, {25, 13, 7, 2}, {26, 13, 7, 0}}},
    {"AllFractionsDiffer", {3, 14, 21}, {{0, 1, 2, 2}, {0, 2, 2, 1}, {0, 2, 3, 2}, {1, 2, 3, 3}}},
    {"TiedFractions", {13, 21, 2}, {{1, 2, 0, 3}, {2, 2, 0, 0}, {2, 3, 0, 3}, {2, 3, 1, 2}}},
    {"Grey128", {128, 128, 128}, {{16, 16, 16, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Blue255Green7", {0, 7, 255}, {{0, 0, 31, 0}, {0, 0, 32, 1}, {0, 1, 32, 7}, {1, 1, 32, 0}}},
};

INSTANTIATE_TEST_SUITE_P(ClrCvt, Interp, ::testing::ValuesIn(kInterpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClrCvtInterp, BuiltInWhiteAndBlackPlanes)
{
    // White gives no ink, black full ink, through ConvertBGR2YMC's table.
    CTempDir dir;
    // ConvertBGR2YMC takes its table directory from this variable; the directory is empty, so the
    // built-in table is used and the result is not-found.
    setenv("V93M_TABLE_DIR", dir.Path().c_str(), 1);
    const unsigned char src[6] = {255, 255, 255, 0, 0, 0};   // blue, green, red
    unsigned char dst[3 * 4] = {};
    // The source holds 2 pixels in 6 bytes. Planes are 4 bytes wide: the tests lay rows out at the
    // width rounded up to a multiple of four, so 2 becomes 4, 5 becomes 8, 37 becomes 40, 70
    // becomes 72 and 1843 becomes 1844.
    EXPECT_EQ(ConvertBGR2YMC(src, dst, 2, 6, 1, 0, 2, 93, 1, false, 7), kClrTblNotFound);
    unsetenv("V93M_TABLE_DIR");
    // Each plane shows white as 0 and black as 255, and the two padding bytes stay 0.
    const unsigned char expect[12] = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0};
    EXPECT_EQ(std::memcmp(dst, expect, 12), 0);
}

// The fast kernel against the reference over random tables, images and
// every pixel order.
TEST(ClrCvtConvert, MatchesReferenceOnRandomImages)
{
    // A pixel order code, its bytes per pixel, and the offsets of red, green and blue in a pixel;
    // codes 0 and 77 are expected to read like code 1.
    struct Order { unsigned char code, bpp, r, g, b; };
    const Order orders[] = {{1, 3, 2, 1, 0}, {2, 4, 2, 1, 0}, {3, 4, 3, 2, 1}, {4, 3, 0, 1, 2},
                            {5, 4, 0, 1, 2}, {6, 4, 1, 2, 3}, {0, 3, 2, 1, 0}, {77, 3, 2, 1, 0}};
    uint32_t seed = 1;
    for (const Order& o : orders) {
        // Five spare bytes per row make the stride differ from width × bpp, so a kernel that
        // ignores bpl fails.
        const unsigned long width = 37, height = 11, bpl = width * o.bpp + 5;
        std::vector<unsigned char> src = RandomBytes(bpl * height, seed++);
        // Runs of equal pixels exercise the cache.
        for (unsigned long x = 10; x < 20; ++x)
            std::memcpy(&src[x * o.bpp], &src[9 * o.bpp], o.bpp);
        const std::vector<unsigned char> table = RandomBytes(kSize, seed++);
        CTempDir dir;
        dir.WriteFile("CCPP1ro.bin", table);
        CClrCvt cvt;
        ASSERT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 1), 93, false), kClrTblExact);
        const unsigned long pitch = 40;
        // The fill value 0xEE marks padding, which must survive in columns 37 to 39.
        std::vector<unsigned char> dst(3 * pitch * height, 0xEE);
        ASSERT_TRUE(cvt.Convert(src.data(), dst.data(), bpl, width, height, o.code));
        for (unsigned long y = 0; y < height; ++y)
            for (unsigned long x = 0; x < pitch; ++x) {
                unsigned char expect[3] = {0xEE, 0xEE, 0xEE};
                if (x < width) {
                    const unsigned char* p = &src[y * bpl + x * o.bpp];
                    const unsigned char in[3] = {p[o.r], p[o.g], p[o.b]};
                    unsigned char out[3];
                    RefInterp(table.data(), in, out);
                    // Plane 0 is 255 minus the table's blue output, plane 1 minus green and plane
                    // 2 minus red, so yellow, magenta and cyan come from blue, green and red.
                    expect[0] = 255 - out[2], expect[1] = 255 - out[1], expect[2] = 255 - out[0];
                }
                for (int plane = 0; plane < 3; ++plane)
                    ASSERT_EQ(dst[plane * pitch * height + y * pitch + x], expect[plane])
                        << "order " << int(o.code) << " plane " << plane << " at " << x << "," << y;
            }
    }
}

// A table whose nodes hold their own input values reproduces every input
// up to 248 and 255 exactly.
TEST(ClrCvtConvert, IdentityTableReproducesInput)
{
    std::vector<unsigned char> table(kSize);
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                // Node 32 would be 256 and is capped at 255, so the top segment spans only 7
                // levels.
                table[CellAt(r, g, b) + 0] = static_cast<unsigned char>(std::min(255, r * 8));
                table[CellAt(r, g, b) + 1] = static_cast<unsigned char>(std::min(255, g * 8));
                table[CellAt(r, g, b) + 2] = static_cast<unsigned char>(std::min(255, b * 8));
            }
    CTempDir dir;
    dir.WriteFile("CCPPro.bin", table);
    CClrCvt cvt;
    // Version 0 looks for the unversioned name, which is present, so the lookup is exact.
    ASSERT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 0), 93, false), kClrTblExact);
    std::vector<unsigned char> src = RandomBytes(3 * 64 * 64, 99);
    // Between 248 and 255 the 7-level gap is spread over 8 steps, so 250 gives (6·248 + 2·255) / 8
    // = 249.75, which truncates to 249; such inputs are moved to 248.
    for (auto& v : src)
        if (v > 248 && v < 255)
            v = 248;
    std::vector<unsigned char> dst(3 * 64 * 64);
    ASSERT_TRUE(cvt.Convert(src.data(), dst.data(), 3 * 64, 64, 64, 1));
    for (size_t i = 0; i < 64 * 64; ++i) {
        ASSERT_EQ(255 - dst[i], src[3 * i + 0]) << i;                  // yellow from blue
        ASSERT_EQ(255 - dst[64 * 64 + i], src[3 * i + 1]) << i;        // magenta from green
        ASSERT_EQ(255 - dst[2 * 64 * 64 + i], src[3 * i + 2]) << i;    // cyan from red
    }
}

TEST(ClrCvtConvert, PitchForWidth1843LeavesPaddingAlone)
{
    // The width is 1843, so rows are padded to 1844, leaving one byte of padding per row.
    const unsigned long width = 1843, height = 2, bpl = 3 * width;
    std::vector<unsigned char> src(bpl * height, 200);
    std::vector<unsigned char> dst(3 * 1844 * height, 0x5A);
    CClrCvt cvt;
    // Media 0 keeps the built-in table without searching.
    cvt.LoadColorTable(nullptr, 64, Packed(0, 0), 93, false);
    ASSERT_TRUE(cvt.Convert(src.data(), dst.data(), bpl, width, height, 1));
    for (int plane = 0; plane < 3; ++plane)
        for (unsigned long y = 0; y < height; ++y) {
            const unsigned char* row = &dst[plane * 1844 * height + y * 1844];
            // Column 1843 is padding and keeps 0x5A. The last real pixel is written, and because
            // every source pixel is 200 it equals the first.
            EXPECT_EQ(row[1843], 0x5A) << "plane " << plane << " row " << y;
            EXPECT_NE(row[1842], 0x5A);
            EXPECT_EQ(row[0], row[1842]);
        }
}

// With the source released as it is converted, the planes are the same; the
// source's whole pages read as zeros afterwards, while its partial first and
// last pages and the memory around it keep their bytes.
TEST(ClrCvtConvert, ReleasedSourceGivesTheSamePlanesAndKeepsItsEdges)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const unsigned long width = 1000, height = 150, bpl = 3 * width;  // more rows than one release
    const size_t lead = 100, size = bpl * height;
    // 100 bytes before and two spare pages after the image let the check see that memory outside
    // the source stays intact.
    std::vector<unsigned char> block = RandomBytes(lead + size + 2 * page, 7);
    const std::vector<unsigned char> original = block;
    unsigned char* pSrc = block.data() + lead;

    CClrCvt kept;
    kept.LoadColorTable(nullptr, 64, Packed(0, 0), 93, false);
    std::vector<unsigned char> expected(3 * width * height);
    // A converter without release gives the reference planes before the source is touched.
    ASSERT_TRUE(kept.Convert(pSrc, expected.data(), bpl, width, height, 1));

    CClrCvt released;
    released.LoadColorTable(nullptr, 64, Packed(0, 0), 93, false);
    released.SetReleaseSource(true);
    std::vector<unsigned char> planes(3 * width * height);
    ASSERT_TRUE(released.Convert(pSrc, planes.data(), bpl, width, height, 1));
    EXPECT_EQ(planes, expected);

    const uintptr_t uSrc = reinterpret_cast<uintptr_t>(pSrc);
    // firstWhole is the offset of the first page boundary at or after the source, and endWhole the
    // last boundary at or before its end. If pSrc sits 100 bytes past a 4096-byte boundary,
    // firstWhole is 3996.
    const size_t firstWhole = ((uSrc + page - 1) & ~(page - 1)) - uSrc;
    const size_t endWhole = ((uSrc + size) & ~(page - 1)) - uSrc;
    ASSERT_LT(firstWhole, endWhole);
    for (size_t i = 0; i < block.size(); ++i) {
        const bool bInside = i >= lead + firstWhole && i < lead + endWhole;
        // Only whole pages inside the source may read as zero; every other byte must equal its
        // original value.
        ASSERT_EQ(block[i], bInside ? 0 : original[i]) << "byte " << i;
    }
}

TEST(ClrCvtConvert, EmptyImageWritesNothing)
{
    CClrCvt cvt;
    cvt.LoadColorTable(nullptr, 64, Packed(8, 0), 93, false);   // curves on
    unsigned char dst[4] = {1, 2, 3, 4};
    // Zero width or height is accepted even with a null source, and no output is written.
    EXPECT_TRUE(cvt.Convert(nullptr, dst, 0, 0, 0, 1));
    EXPECT_TRUE(cvt.Convert(nullptr, dst, 0, 0, 5, 1));
    EXPECT_EQ(dst[0], 1);
    // Pixels but no buffer: refused, nothing written.
    const unsigned char src[3] = {9, 9, 9};
    // A null source or destination with one real pixel is refused.
    EXPECT_FALSE(cvt.Convert(nullptr, dst, 3, 1, 1, 1));
    EXPECT_FALSE(cvt.Convert(src, nullptr, 3, 1, 1, 1));
    EXPECT_EQ(dst[0], 1);
}

// The row kernel's corner table, built from a table whose every cell holds
// its own red, green and blue node: every node and tetrahedron has an entry
// of its own inside the table, holding the node, the corner one step along
// the largest fraction's axis, the corner one step along the two largest,
// and the far corner, channel by channel.
TEST(ConvertCornerTable, EveryEntryHoldsItsOwnCorners)
{
    std::vector<unsigned char> table(kSize);
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                // Each cell holds its own node indices, so the corner bytes built from it name the
                // corners directly.
                table[CellAt(r, g, b)] = static_cast<unsigned char>(r);
                table[CellAt(r, g, b) + 1] = static_cast<unsigned char>(g);
                table[CellAt(r, g, b) + 2] = static_cast<unsigned char>(b);
            }
    std::vector<int32_t> corners(kConvertCornerInts);
    BuildConvertCorners(table.data(), corners.data());
    const auto* pBytes = reinterpret_cast<const unsigned char*>(corners.data());

    // One fraction order per tetrahedron number: the fractions of red,
    // green and blue, distinct, in the order the number stands for.
    const int aFractions[kConvertTetrahedra][3] = {{1, 2, 3}, {2, 1, 3}, {1, 3, 2}, {3, 1, 2}, {2, 3, 1}, {3, 2, 1}};
    // One flag per 16-byte entry, to show that no two node and tetrahedron pairs share an entry.
    std::vector<bool> used(4 * kConvertCornerInts / 16);
    for (unsigned t = 0; t < kConvertTetrahedra; ++t) {
        const int* f = aFractions[t];
        ASSERT_EQ(unsigned(f[0] >= f[1]) + 2 * (unsigned(f[1] >= f[2]) + unsigned(f[0] >= f[2])), t);
        const int nLargest = int(std::max_element(f, f + 3) - f), nSmallest = int(std::min_element(f, f + 3) - f);
        for (unsigned b = 0; b < 32; ++b)
            for (unsigned g = 0; g < 32; ++g)
                for (unsigned r = 0; r < 32; ++r) {
                    // The inputs 8r + 7, 8g and 8b + 3 lie inside node (r,g,b)'s cell, so the
                    // offset must depend only on the node and t, not on the fraction within the
                    // cell.
                    const uint32_t nOffset = ConvertEntryOffset(8 * r + 7, 8 * g, 8 * b + 3, t);
                    ASSERT_EQ(nOffset % 16, 0u);
                    ASSERT_LE(nOffset + 16, 4 * kConvertCornerInts);
                    ASSERT_FALSE(used[nOffset / 16]) << r << " " << g << " " << b << " " << t;
                    used[nOffset / 16] = true;
                    const unsigned node[3] = {r, g, b};
                    for (int c = 0; c < 3; ++c) {
                        // Each channel's word holds four corner bytes, and the entry's fourth word
                        // is zero.
                        const unsigned char* pWord = pBytes + nOffset + 4 * c;
                        ASSERT_EQ(pWord[0], node[c]);
                        // The second corner steps only along the largest fraction's axis.
                        ASSERT_EQ(pWord[1], node[c] + (c == nLargest));
                        // The third corner steps along every axis except the smallest fraction's.
                        ASSERT_EQ(pWord[2], node[c] + (c != nSmallest));
                        ASSERT_EQ(pWord[3], node[c] + 1);
                    }
                    ASSERT_EQ(std::memcmp(pBytes + nOffset + 12, "\0\0\0\0", 4), 0);
                }
    }
}

// ---------------------------------------------------------------------------
// Raised-black input curves
// ---------------------------------------------------------------------------

struct CurveCase {
    const char* name;
    unsigned media;
    std::vector<unsigned char> pixels;   // one value for all three channels
    // With a raised black, the entries fit a rounded straight rise from the level to 255: 20 +
    // 128·235/255 ≈ 137.96 gives 138, and 16 + 128·239/255 ≈ 135.97 gives 136.
    int at0, at128, at255;               // curve entries
};

void PrintTo(const CurveCase& Case, std::ostream* pOut)
{
    *pOut << Case.name;
}

class RgbCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(RgbCurve, Entries)
{
    const CurveCase& c = GetParam();
    CClrCvt cvt;
    CTempDir dir;
    // The directory is empty, so only the media's curve setting and black level matter here.
    cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(c.media, 0), 93, false);
    std::vector<unsigned char> src;
    for (unsigned char v : c.pixels)
        src.insert(src.end(), {v, v, v});
    unsigned char cr[256], cg[256], cb[256];
    // Arguments after the curve-free part are byte count, width, height, bytes per pixel, and the
    // red, green and blue offsets 2, 1, 0.
    ASSERT_TRUE(cvt.ModifyRGBCurve(src.data(), src.size(), c.pixels.size(), 1, 3, 2, 1, 0, cr, cg, cb));
    for (const unsigned char* curve : {cr, cg, cb}) {
        EXPECT_EQ(curve[0], c.at0);
        EXPECT_EQ(curve[128], c.at128);
        EXPECT_EQ(curve[255], c.at255);
        // Every curve must never fall from one entry to the next.
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(curve[i], curve[i - 1]);
    }
}

std::vector<unsigned char> Mix(size_t zeros, size_t others, unsigned char other)
{
    std::vector<unsigned char> v(zeros, 0);
    v.insert(v.end(), others, other);
    return v;
}

// A sheet counts as dark when more than 40% of pixels are 0, or more than 55% are at most 40. Four
// zeros in ten is exactly 40% and stays bright; 56 of 100 at 40 is dark.
const CurveCase kCurveCases[] = {
    {"Media8Dark", 8, Mix(10, 0, 0), 20, 138, 255},
    {"Media10Dark", 10, Mix(10, 0, 0), 16, 136, 255},
    {"Exactly40PercentIsNotDark", 8, Mix(4, 6, 100), 0, 128, 255},
    {"JustOver40PercentIsDark", 8, Mix(41, 59, 100), 20, 138, 255},
    {"Over55PercentUpTo40IsDark", 8, [] { auto v = Mix(0, 44, 200); v.insert(v.end(), 56, 40); return v; }(),
     20, 138, 255},
    {"Exactly55PercentUpTo40IsNotDark", 8,
     [] { auto v = Mix(0, 45, 200); v.insert(v.end(), 55, 40); return v; }(), 0, 128, 255},
    {"Bright", 8, Mix(0, 10, 200), 0, 128, 255},
};

INSTANTIATE_TEST_SUITE_P(ClrCvt, RgbCurve, ::testing::ValuesIn(kCurveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClrCvtCurve, OneDarkChannelIsEnough)
{
    CClrCvt cvt;
    cvt.LoadColorTable(nullptr, 64, Packed(8, 0), 93, false);
    // Only red is 0, which is enough for each pixel to count toward a dark sheet.
    const unsigned char src[6] = {200, 200, 0, 200, 200, 0};    // red dark only
    unsigned char cr[256], cg[256], cb[256];
    ASSERT_TRUE(cvt.ModifyRGBCurve(src, 6, 2, 1, 3, 2, 1, 0, cr, cg, cb));
    EXPECT_EQ(cb[0], 20);
    // After a dark sheet the converter is expected to report a level of 20.5, not the 20 set by
    // loading.
    EXPECT_EQ(cvt.GetBlackLevel(), 20.5);
}

TEST(ClrCvtCurve, EmptyImageGivesIdentityCurves)
{
    CClrCvt cvt;
    cvt.LoadColorTable(nullptr, 64, Packed(8, 0), 93, false);
    unsigned char cr[256], cg[256], cb[256];
    ASSERT_TRUE(cvt.ModifyRGBCurve(nullptr, 0, 0, 0, 3, 2, 1, 0, cr, cg, cb));
    // A width of 100 with height 0 is still an empty image.
    ASSERT_TRUE(cvt.ModifyRGBCurve(nullptr, 0, 100, 0, 3, 2, 1, 0, cr, cg, cb));
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(cr[i] == i && cg[i] == i && cb[i] == i);
    // With nothing to inspect, the level set by loading stays unchanged.
    EXPECT_EQ(cvt.GetBlackLevel(), 20.0);
}

TEST(ClrCvtCurve, NullCurveIsRefused)
{
    CClrCvt cvt;
    const unsigned char src[3] = {0, 0, 0};
    unsigned char c1[256], c2[256];
    // Each of the three curve pointers is checked on its own.
    EXPECT_FALSE(cvt.ModifyRGBCurve(src, 3, 1, 1, 3, 2, 1, 0, nullptr, c1, c2));
    EXPECT_FALSE(cvt.ModifyRGBCurve(src, 3, 1, 1, 3, 2, 1, 0, c1, nullptr, c2));
    EXPECT_FALSE(cvt.ModifyRGBCurve(src, 3, 1, 1, 3, 2, 1, 0, c1, c2, nullptr));
}

// Media 8 with an all-black sheet: input 0 goes through curve value 20.
TEST(ClrCvtCurve, Media8BlackSheetMapsThroughTwenty)
{
    for (unsigned media : {7u, 8u, 9u, 10u}) {
        CClrCvt cvt;
        CTempDir dir;
        cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(media, 0), 93, false);
        const std::vector<unsigned char> src(3 * 4 * 3, 0);
        std::vector<unsigned char> dst(3 * 4 * 3);
        ASSERT_TRUE(cvt.Convert(src.data(), dst.data(), 12, 4, 3, 1));
        // Media 7 reports a level of 16 but has its curve off, so black input goes through as 0,
        // as it does for media 9.
        const unsigned char level = media == 8 ? 20 : media == 10 ? 16 : 0;
        const unsigned char in[3] = {level, level, level};
        unsigned char out[3];
        RefInterp(W18n_CCPPri, in, out);
        // Width 4 equals its pitch and the height is 3, so bytes 0, 12 and 24 are the first pixel
        // of the yellow, magenta and cyan planes.
        EXPECT_EQ(dst[0], 255 - out[2]) << "media " << media;
        EXPECT_EQ(dst[12], 255 - out[1]) << "media " << media;
        EXPECT_EQ(dst[24], 255 - out[0]) << "media " << media;
    }
}

// A transform kept across conversions, as a job keeps it across its
// sheets: the corner table is built once for a table and again for another
// one, whose planes then follow the new table and not the old one.
TEST(ColorTransform, BuiltOncePerTableAndFollowsATableChange)
{
    const unsigned long width = 70, height = 3, bpl = 3 * width, pitch = 72;
    const std::vector<unsigned char> src = RandomBytes(bpl * height, 11);
    CTempDir dirA, dirB;
    dirA.WriteFile("CCPP1ro.bin", RandomBytes(kSize, 12));
    dirB.WriteFile("CCPP1ro.bin", RandomBytes(kSize, 13));
    // Each call uses a fresh converter; only the transform, when given, carries state from one
    // call to the next.
    const auto Planes = [&](const CTempDir& dir, CColorTransform* pTransform) {
        CClrCvt cvt;
        EXPECT_EQ(cvt.LoadColorTable(dir.Path().c_str(), 64, Packed(7, 1), 93, false), kClrTblExact);
        cvt.SetTransform(pTransform);
        std::vector<unsigned char> dst(3 * pitch * height, 0);
        EXPECT_TRUE(cvt.Convert(src.data(), dst.data(), bpl, width, height, 1));
        return dst;
    };
    const std::vector<unsigned char> planesA = Planes(dirA, nullptr), planesB = Planes(dirB, nullptr);
    // The two tables must give different planes, or the checks below could not tell which table
    // was used.
    ASSERT_NE(planesA, planesB);

    CColorTransform transform;
    EXPECT_EQ(Planes(dirA, &transform), planesA);
    EXPECT_EQ(Planes(dirA, &transform), planesA);
    // Converting twice with table A builds the corners once.
    EXPECT_EQ(transform.BuildCount(), 1u);
    EXPECT_EQ(Planes(dirB, &transform), planesB);
    EXPECT_EQ(transform.BuildCount(), 2u);
    EXPECT_EQ(Planes(dirA, &transform), planesA);
    // Going back to A rebuilds, so the transform keeps only the corners of the last table it
    // built.
    EXPECT_EQ(transform.BuildCount(), 3u);
    EXPECT_EQ(transform.CornersFor(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// ConvertBGR2YMC: table directory, packing of media and version
// ---------------------------------------------------------------------------

TEST(ConvertBGR2YMC, ReadsTheTableDirectoryAndRibbonVersion)
{
    CTempDir dir;
    std::vector<unsigned char> table(kSize);
    for (size_t i = 0; i < kSize; i += 3)
        table[i] = 10, table[i + 1] = 20, table[i + 2] = 30;
    dir.WriteFile("CCPP2ro1.bin", table);
    setenv("V93M_TABLE_DIR", dir.Path().c_str(), 1);
    const std::vector<unsigned char> src = RandomBytes(3 * 5 * 2, 5);
    std::vector<unsigned char> dst(3 * 8 * 2, 0);
    // Ribbon code 0x42: version 2 in the low six bits.
    const EColorTableResult result = ConvertBGR2YMC(src.data(), dst.data(), 5, 15, 2, 1, 0x42, 93, 1, true, 7);
    std::vector<unsigned char> dst2(3 * 8 * 2, 0);
    // Without the alternate flag only CCPP2ro.bin is sought, which is absent, so the result is
    // not-found.
    const EColorTableResult result2 = ConvertBGR2YMC(src.data(), dst2.data(), 5, 15, 2, 1, 0x42, 93, 1, false, 7);
    unsetenv("V93M_TABLE_DIR");
    EXPECT_EQ(result, kClrTblExact);
    EXPECT_EQ(result2, kClrTblNotFound);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            // Planes are 8 × 2 = 16 bytes apart: plane 0 is 255 − 30 from blue, plane 2 is 255 −
            // 10 from red.
            EXPECT_EQ(dst[0 * 16 + y * 8 + x], 255 - 30);
            EXPECT_EQ(dst[1 * 16 + y * 8 + x], 255 - 20);
            EXPECT_EQ(dst[2 * 16 + y * 8 + x], 255 - 10);
        }
}

}  // namespace
