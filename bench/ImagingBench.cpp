// Benchmarks of the per-sheet image processing on a 1844 x 2492 sheet, with
// two anchors in the same binary: memcpy of the sheet and Little CMS 2
// transforming the sheet through the same 33 x 33 x 33 table on its
// optimised 8-bit path. A summary of ratios is printed at the end.
//
//   v93m-bench-imaging [--benchmark_filter=...] [other Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/ClrCvt.h"
#include "imaging/SheetKernels.h"
#include "imaging/SourceProfile.h"
#include "imaging/TableMaping.h"
#include "imaging/VxSharpen.h"

namespace {

constexpr unsigned long kWidth = 1844;
constexpr unsigned long kHeight = 2492;
constexpr unsigned long kBytesPerLine = 3 * kWidth;
constexpr unsigned long kSheetBytes = kBytesPerLine * kHeight;
constexpr unsigned long kPitch = (kWidth + 3) & ~3UL;
constexpr unsigned long kPlanesBytes = 3 * kPitch * kHeight;

enum Pattern { kPhoto = 0, kFlat = 1, kNoise = 2 };

// Photo-like: smooth gradients in every channel plus noise of +-12, so
// neighbouring pixels almost never repeat. Flat: one colour. Noise: every
// byte random, so no two neighbouring pixels share a colour and table
// look-ups land all over their tables.
const std::vector<unsigned char>& Sheet(int nPattern)
{
    static std::vector<unsigned char> s_sheets[3];
    std::vector<unsigned char>& sheet = s_sheets[nPattern];
    if (!sheet.empty())
        return sheet;
    sheet.resize(kSheetBytes);
    uint32_t seed = 12345;
    for (unsigned long y = 0; y < kHeight; ++y)
        for (unsigned long x = 0; x < kWidth; ++x) {
            unsigned char* p = &sheet[y * kBytesPerLine + 3 * x];
            if (nPattern == kFlat) {
                p[0] = 60, p[1] = 120, p[2] = 180;
                continue;
            }
            if (nPattern == kNoise) {
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    p[c] = static_cast<unsigned char>(seed >> 24);
                }
                continue;
            }
            const double base[3] = {128 + 90 * std::sin((x + y) / 400.0),
                                    128 + 100 * std::cos(y / 250.0 - x / 700.0),
                                    128 + 100 * std::sin(x / 300.0 + y / 500.0)};
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>((seed >> 24) % 25) - 12;
                p[c] = static_cast<unsigned char>(std::clamp(static_cast<int>(base[c]) + noise, 0, 255));
            }
        }
    return sheet;
}

std::vector<unsigned char>& WorkBuffer()
{
    static std::vector<unsigned char> s_work(kSheetBytes);
    return s_work;
}

std::vector<unsigned char>& PlaneBuffer()
{
    static std::vector<unsigned char> s_planes(kPlanesBytes);
    return s_planes;
}

tagBITMAP SheetBitmap(unsigned char* pBits)
{
    tagBITMAP bm{};
    bm.bmType = kBitmapType;
    bm.bmWidth = kWidth;
    bm.bmHeight = kHeight;
    bm.bmWidthBytes = kBytesPerLine;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 24;
    bm.bmBits = pBits;
    return bm;
}

// The colour table directory holding the built-in table as the media-7
// version-2 file, so ConvertBGR2YMC reads a file as on a real system.
const std::string& TableDir()
{
    static std::string s_dir = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "v93m-bench-tables").string();
        std::filesystem::create_directories(dir);
        FILE* f = std::fopen((dir + "/CCPP2ro.bin").c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(W18n_CCPPri, 1, kColorTableSize, f);
            std::fclose(f);
        }
        setenv("V93M_TABLE_DIR", dir.c_str(), 1);
        return dir;
    }();
    return s_dir;
}

// The curves with non-neutral settings.
void SetCurves(CTableMaping& tm)
{
    tm.SetBrightTable(10);
    tm.SetContrastTable(15);
    tm.SetColorBalanceTable(5, 0);
    tm.SetColorBalanceTable(-5, 1);
    tm.SetColorBalanceTable(0, 2);
    tm.SetGammaTableByfloat(120);
}

void Curves(unsigned char* pSheet)
{
    CTableMaping tm;
    SetCurves(tm);
    tagBITMAP bm = SheetBitmap(pSheet);
    tm.MapTableImage(bm, bm);
}

// The work of the adjustments step: the raster's red, green, blue turned
// into blue, green, red and mapped through the curves, in place.
void SwapAndCurves(unsigned char* pSheet)
{
    CTableMaping tm;
    SetCurves(tm);
    tagBITMAP bm = SheetBitmap(pSheet);
    tm.SwapAndMapTableImage(bm, bm);
}

void Saturate(unsigned char* pSheet)
{
    CTableMaping tm;
    tm.SetSaturateTable(30);
    tagBITMAP bm = SheetBitmap(pSheet);
    tm.ApplySaturate(bm, bm);
}

void Sharpen(unsigned char* pSheet)
{
    SharpenImage(pSheet, pSheet, kBytesPerLine, kWidth, kHeight, 50, 24);
}

EColorTableResult Convert(const unsigned char* pSheet, unsigned char* pPlanes, CColorTransform* pTransform = nullptr)
{
    return ConvertBGR2YMC(pSheet, pPlanes, kWidth, kBytesPerLine, kHeight, 0, 0x42, 93, 1, false, 7, false,
                          pTransform);
}

// Runs an in-place step on a fresh copy of the sheet each iteration; the
// copy is not timed.
template <typename Step>
void InPlace(benchmark::State& state, Step step)
{
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& work = WorkBuffer();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), sheet.data(), kSheetBytes);
        state.ResumeTiming();
        step(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& work = WorkBuffer();
    for (auto _ : state) {
        std::memcpy(work.data(), sheet.data(), kSheetBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_SwapCurves(benchmark::State& state) { InPlace(state, SwapAndCurves); }
void BM_CurvesOnly(benchmark::State& state) { InPlace(state, Curves); }
void BM_Saturation(benchmark::State& state) { InPlace(state, Saturate); }
void BM_Sharpen(benchmark::State& state) { InPlace(state, Sharpen); }

void BM_ConvertBGR2YMC(benchmark::State& state)
{
    TableDir();
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& planes = PlaneBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Convert(sheet.data(), planes.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A job of ten sheets: each sheet converted as the job engine converts it,
// with the colour transform the job keeps across its sheets.
constexpr int kJobSheets = 10;
void BM_ConvertJob10(benchmark::State& state)
{
    TableDir();
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& planes = PlaneBuffer();
    for (auto _ : state) {
        CColorTransform transform;
        for (int i = 0; i < kJobSheets; ++i)
            benchmark::DoNotOptimize(Convert(sheet.data(), planes.data(), &transform));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kJobSheets * kWidth * kHeight);
}

// What a job of several sheets saves per sheet after the first: building
// the corner table from the colour table.
void BM_BuildCorners(benchmark::State& state)
{
    std::vector<int32_t> corners(kConvertCornerInts);
    for (auto _ : state) {
        BuildConvertCorners(W18n_CCPPri, corners.data());
        benchmark::ClobberMemory();
    }
}

void BM_WholeChain(benchmark::State& state)
{
    TableDir();
    InPlace(state, [](unsigned char* p) {
        SwapAndCurves(p);
        Saturate(p);
        Sharpen(p);
        Convert(p, PlaneBuffer().data());
    });
}

// Little CMS 2: a device link holding the same table as a 33-point CLUT, so
// the transform does the same lookup; Little CMS picks its optimised 8-bit
// prelinearised tetrahedral path for 8-bit input.
cmsHTRANSFORM MakeLcmsTransform(cmsUInt32Number dwOutFormat)
{
    cmsContext ctx = nullptr;
    std::vector<cmsUInt16Number> clut(kColorTableSize);
    // Little CMS's first input channel varies slowest: red, green, blue.
    for (int r = 0; r < 33; ++r)
        for (int g = 0; g < 33; ++g)
            for (int b = 0; b < 33; ++b)
                for (int c = 0; c < 3; ++c)
                    clut[((r * 33 + g) * 33 + b) * 3 + c] =
                        static_cast<cmsUInt16Number>(W18n_CCPPri[((b * 33 + g) * 33 + r) * 3 + c] * 257);
    cmsPipeline* pipe = cmsPipelineAlloc(ctx, 3, 3);
    cmsStage* stage = cmsStageAllocCLut16bit(ctx, 33, 3, 3, clut.data());
    cmsPipelineInsertStage(pipe, cmsAT_END, stage);

    cmsHPROFILE link = cmsCreateProfilePlaceholder(ctx);
    cmsSetProfileVersion(link, 4.3);
    cmsSetDeviceClass(link, cmsSigLinkClass);
    cmsSetColorSpace(link, cmsSigRgbData);
    cmsSetPCS(link, cmsSigRgbData);
    cmsWriteTag(link, cmsSigAToB0Tag, pipe);
    cmsPipelineFree(pipe);

    cmsHTRANSFORM xform = cmsCreateTransform(link, TYPE_BGR_8, nullptr, dwOutFormat, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(link);
    return xform;
}

// Chunky red, green, blue out.
void BM_Lcms2Chunky(benchmark::State& state)
{
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& out = WorkBuffer();
    cmsHTRANSFORM xform = MakeLcmsTransform(TYPE_RGB_8);
    if (xform == nullptr) {
        state.SkipWithError("cmsCreateTransform failed");
        return;
    }
    for (auto _ : state) {
        cmsDoTransformLineStride(xform, sheet.data(), out.data(), kWidth, kHeight, kBytesPerLine,
                                 kBytesPerLine, 0, 0);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(xform);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The same job as ConvertBGR2YMC: three planes, yellow, magenta, cyan
// (blue, green, red reversed to 255 - v).
void BM_Lcms2Planar(benchmark::State& state)
{
    const std::vector<unsigned char>& sheet = Sheet(static_cast<int>(state.range(0)));
    std::vector<unsigned char>& planes = PlaneBuffer();
    cmsHTRANSFORM xform = MakeLcmsTransform(COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(1) | PLANAR_SH(1)
                                            | DOSWAP_SH(1) | FLAVOR_SH(1));
    if (xform == nullptr) {
        state.SkipWithError("cmsCreateTransform failed");
        return;
    }
    for (auto _ : state) {
        cmsDoTransformLineStride(xform, sheet.data(), planes.data(), kWidth, kHeight, kBytesPerLine, kPitch,
                                 0, kPitch * kHeight);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(xform);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A picture's profile folded into the colour table: the cost a job with a
// tagged picture pays once (per colour table and profile). Display P3 (the
// sRGB curve, a phone's photo) and Adobe RGB (a pure gamma, a camera's).
std::vector<unsigned char> DisplayP3Profile()
{
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<unsigned char> bytes(n);
    cmsSaveProfileToMem(h, bytes.data(), &n);
    cmsCloseProfile(h);
    return bytes;
}

void BM_FoldProfile(benchmark::State& state)
{
    const std::vector<unsigned char> profile = state.range(0) == 0 ? DisplayP3Profile() : MakeAdobeRgbProfile();
    state.SetLabel(state.range(0) == 0 ? "Display P3" : "Adobe RGB");
    std::vector<unsigned char> folded(kColorTableSize);
    for (auto _ : state) {
        if (FoldProfileIntoTable(profile.data(), profile.size(), ERenderingIntent::Auto, W18n_CCPPri,
                                 folded.data()) != EFoldResult::Folded)
            state.SkipWithError("the profile did not fold");
        benchmark::ClobberMemory();
    }
}

// Every later sheet of the job: the kept fold found again (the profile's
// and the table's hashes and comparisons).
void BM_FoldKept(benchmark::State& state)
{
    const std::vector<unsigned char> profile = DisplayP3Profile();
    CProfileFolds folds;
    (void)folds.TableFor(W18n_CCPPri, profile.data(), profile.size(), ERenderingIntent::Auto);
    for (auto _ : state)
        benchmark::DoNotOptimize(folds.TableFor(W18n_CCPPri, profile.data(), profile.size(), ERenderingIntent::Auto));
    if (folds.FoldCount() != 1)
        state.SkipWithError("the fold was not kept");
}

void PatternArgs(benchmark::internal::Benchmark* b)
{
    // CPU time: the machines this runs on are shared, and the wall clock
    // counts other processes' time too.
    // With repetitions, the fastest one is reported too: on a shared
    // machine it is the steadiest estimate of a step's own cost.
    b->ArgName("sheet")->Arg(kPhoto)->Arg(kFlat)->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// The steps whose cost depends on how much neighbouring pixels differ run
// on the noise sheet too.
void PatternArgsWithNoise(benchmark::internal::Benchmark* b)
{
    PatternArgs(b);
    b->Arg(kNoise);
}

BENCHMARK(BM_Memcpy)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_SwapCurves)->Apply(PatternArgs);
BENCHMARK(BM_CurvesOnly)->Apply(PatternArgs);
BENCHMARK(BM_Saturation)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_Sharpen)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_ConvertBGR2YMC)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_ConvertJob10)->Apply(PatternArgs);
BENCHMARK(BM_BuildCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldProfile)->ArgName("profile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lcms2Chunky)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_Lcms2Planar)->Apply(PatternArgsWithNoise);
BENCHMARK(BM_WholeChain)->Apply(PatternArgsWithNoise);

// Console output as usual, plus the CPU time of every run kept for the
// summary (the fastest and the median repetition when repetitions are
// asked for, else the last run).
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    m_median[name] = run.GetAdjustedCPUTime();
                else if (run.aggregate_name == "min")
                    m_min[name] = run.GetAdjustedCPUTime();
            } else {
                m_last[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    double Time(const std::string& name) const
    {
        auto it = m_min.find(name);
        if (it != m_min.end())
            return it->second;
        it = m_median.find(name);
        if (it != m_median.end())
            return it->second;
        it = m_last.find(name);
        return it != m_last.end() ? it->second : 0.0;
    }

    double Median(const std::string& name) const
    {
        auto it = m_median.find(name);
        return it != m_median.end() ? it->second : 0.0;
    }

private:
    std::map<std::string, double> m_min, m_median, m_last;
};

void PrintSummary(const CSummaryReporter& rep)
{
    std::printf("\nRow kernels run on: %s\n", KernelTargetName());
    const char* const aName[] = {"photo-like", "flat", "noise"};
    for (int nPattern : {kPhoto, kFlat, kNoise}) {
        const std::string suffix = "/sheet:" + std::to_string(nPattern);
        const double memcpyMs = rep.Time("BM_Memcpy" + suffix);
        const double lcmsChunky = rep.Time("BM_Lcms2Chunky" + suffix);
        const double lcmsPlanar = rep.Time("BM_Lcms2Planar" + suffix);
        const double lcms = std::min(lcmsChunky > 0 ? lcmsChunky : 1e300, lcmsPlanar > 0 ? lcmsPlanar : 1e300);
        if (memcpyMs <= 0)
            continue;
        std::printf("\nSummary, %s sheet %lu x %lu (CPU ms of the fastest repetition, ratios to the anchors):\n",
                    aName[nPattern], kWidth, kHeight);
        std::printf("  %-26s %9.2f\n", "memcpy of the sheet", memcpyMs);
        if (lcms < 1e300)
            std::printf("  %-26s %9.2f (chunky %.2f, planar %.2f)\n", "Little CMS 2 (faster)", lcms, lcmsChunky,
                        lcmsPlanar);
        // The targets hold for the photo-like sheet; the other sheets show
        // how far the figures move with the content.
        struct Row { const char* label; const char* bench; double target; bool vsLcms; };
        const Row rows[] = {
            {"swap + curves", "BM_SwapCurves", 3.0, false},
            {"  of which curves", "BM_CurvesOnly", 0.0, false},
            {"saturation", "BM_Saturation", 10.0, false},
            {"sharpening", "BM_Sharpen", 8.0, false},
            {"ConvertBGR2YMC", "BM_ConvertBGR2YMC", 0.08, true},
            {"whole chain", "BM_WholeChain", 40.0, false},
        };
        for (const Row& row : rows) {
            const double t = rep.Time(row.bench + suffix);
            if (t <= 0)
                continue;
            std::printf("  %-26s %9.2f  %6.2f x memcpy", row.label, t, t / memcpyMs);
            if (rep.Median(row.bench + suffix) > 0 && rep.Median("BM_Memcpy" + suffix) > 0)
                std::printf("  (median %6.2f x)", rep.Median(row.bench + suffix) / rep.Median("BM_Memcpy" + suffix));
            if (lcms < 1e300)
                std::printf("  %5.3f x Little CMS", t / lcms);
            if (row.target > 0) {
                const double ratio = row.vsLcms ? (lcms < 1e300 ? t / lcms : 1e300) : t / memcpyMs;
                std::printf("  target <= %g x %s: %s", row.target, row.vsLcms ? "Little CMS" : "memcpy",
                            nPattern != kPhoto ? "(photo-like sheet only)" : ratio <= row.target ? "met" : "NOT met");
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "v93m-bench-tables", ec);
    return 0;
}
