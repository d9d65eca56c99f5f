// Allocations that throw: the engine turns std::bad_alloc from its sheet
// buffers and from the heat file's lists into "System resource is
// insufficient to print this page." instead of letting it escape. This
// test program replaces the global operator new so that one allocation of
// a chosen size fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "EngineRig.h"
#include "HeatFileWriter.h"
#include "base/StatusCodes.h"
#include "job/HeatSelection.h"
#include "job/SheetLayout.h"
#include "tests/support/TestFiles.h"
#include "tests/support/PrintStatus.h"

namespace {

std::atomic<std::size_t> g_nFailSize{0};  // 0: no failure armed
std::atomic<int> g_nSkip{0};              // matching allocations let through first
std::atomic<bool> g_bFailed{false};

// Fails the (nSkip + 1)-th allocation of exactly nSize bytes from now on.
void ArmFailure(std::size_t nSize, int nSkip)
{
    g_bFailed = false;
    g_nSkip = nSkip;
    g_nFailSize = nSize;
}

}  // namespace

void* operator new(std::size_t nSize)
{
    if (nSize != 0 && nSize == g_nFailSize.load() && g_nSkip.fetch_sub(1) <= 0) {
        g_nFailSize = 0;
        g_bFailed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(nSize != 0 ? nSize : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Buffers the engine allocates without exceptions fail the same way.
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(nSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t nSize, const std::nothrow_t& Tag) noexcept { return ::operator new(nSize, Tag); }
void* operator new[](std::size_t nSize) { return ::operator new(nSize); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {


TEST(AllocationFailure, SheetBuffersGiveTheNoMemoryStatus)
{
    // The canvas, then the next buffers of the sheet's size (the planes).
    // The page's lines are padded so that it goes onto the canvas: a page
    // of the sheet's exact geometry is printed where it lies, with no canvas.
    const tagSHEET_LAYOUT& Layout = GetSheetLayout(9);
    const std::size_t nSheetBytes = static_cast<std::size_t>(3 * Layout.lWidth * Layout.lHeight);
    for (int nSkip : {0, 1, 2}) {
        SCOPED_TRACE(nSkip);
        CEngineRig Rig;
        tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
        constexpr long kStride = 1844 * 3 + 4;
        std::vector<unsigned char> Pixels(kStride * 2434, 128);
        tagBITMAP Page{kBitmapType, 1844, 2434, kStride, 1, 24, Pixels.data()};
        ArmFailure(nSheetBytes, nSkip);
        const EJobStatus dwStatus = Rig.Job().SendOnePageData(&rec, &Page, 1, 1);
        const bool bFailed = g_bFailed;
        ArmFailure(0, 0);
        if (nSkip < 2) {
            ASSERT_TRUE(bFailed) << "no allocation of the sheet's size to fail";
        }
        if (!bFailed)
            continue;
        EXPECT_EQ(dwStatus, kStatusNoMemory);
        EXPECT_EQ(Rig.Printer().GetSheetsPrinted(), 0u);
        EXPECT_EQ(Rig.Printer().GetJobsEnded(), Rig.Printer().GetJobsStarted());
    }
}

TEST(AllocationFailure, HeatFileListsStopTheSheetAndCloseThePrinterJob)
{
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    // 200 directory entries: the directory list is 200 entries of
    // HEATTB_HEADER, a size nothing else of the sheet asks for.
    std::vector<HeatPlane> Planes = PlanesOf({1, 2, 3, 32, 64, 129}, 2);
    while (Planes.size() < 200)
        Planes.push_back(HeatPlane{200, 1});
    Dir.WriteFile("hea5tcro.bin", BuildHeatFile(Planes));
    ASSERT_EQ(0, setenv("V93M_TABLE_DIR", Dir.Path().c_str(), 1));

    CEngineRig Rig;
    tagORBA_JOB_PROPERTY_RT rec = CEngineRig::Settings(9);
    std::vector<unsigned char> Pixels(1844 * 2434 * 3, 128);
    tagBITMAP Page{kBitmapType, 1844, 2434, 1844 * 3, 1, 24, Pixels.data()};
    ArmFailure(200 * sizeof(HEATTB_HEADER), 0);
    const EJobStatus dwStatus = Rig.Job().SendOnePageData(&rec, &Page, 1, 1);
    const bool bFailed = g_bFailed;
    ArmFailure(0, 0);
    unsetenv("V93M_TABLE_DIR");

    ASSERT_TRUE(bFailed);
    EXPECT_EQ(dwStatus, kStatusNoMemory);
    char szMessage[kStatusMessageSize];
    GetStatusMessage(dwStatus, szMessage);
    EXPECT_STREQ(szMessage, "System resource is insufficient to print this page.");
    EXPECT_EQ(Rig.Printer().GetJobsStarted(), 1u);
    EXPECT_EQ(Rig.Printer().GetJobsEnded(), 1u);
    EXPECT_EQ(Rig.Printer().GetPrintBytes(), 0u);
}

}  // namespace
