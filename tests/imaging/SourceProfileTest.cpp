#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lcms2.h>

#include "ImagingTestUtil.h"
#include "imaging/ClrCvt.h"
#include "imaging/SourceProfile.h"
#include "tests/support/TestProfiles.h"

namespace {

// Saturated colours and a few tones, as red, green, blue. Several lie
// outside sRGB in the wide spaces (they are clipped the same way by both
// paths), most inside.
const std::vector<unsigned char> kPatches = {
    255, 0,   0,   0,   255, 0,   0,   0,   255,  // the primaries
    230, 60,  40,  40,  200, 80,  60,  80,  220,  // saturated
    250, 200, 20,  200, 30,  160, 20,  190, 200,
    128, 128, 128, 255, 255, 255, 0,   0,   0,    // grey, white, black
    180, 120, 90,  90,  140, 60,  33,  77,  150,  // skin, foliage, sky
};

// Points the built-in table at, whatever table directory the machine has.
class BuiltInTable : public ::testing::Test {
protected:
    void SetUp() override { setenv("V93M_TABLE_DIR", m_Dir.Path().c_str(), 1); }
    void TearDown() override { unsetenv("V93M_TABLE_DIR"); }

    // The three planes of one row of RGB pixels, converted as a job
    // converts a sheet (blue, green, red bytes; media 7), with the profile
    // when one is given.
    static std::vector<unsigned char> Planes(const std::vector<unsigned char>& rgb,
                                             const std::vector<unsigned char>* pProfile = nullptr,
                                             ERenderingIntent eIntent = ERenderingIntent::Auto,
                                             EFoldResult* peResult = nullptr, CProfileFolds* pFolds = nullptr)
    {
        const unsigned long w = rgb.size() / 3;
        std::vector<unsigned char> bgr(rgb.size());
        for (size_t i = 0; i < rgb.size(); i += 3)
            bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
        const unsigned long pitch = (w + 3) & ~3UL;
        std::vector<unsigned char> planes(3 * pitch, 0);
        tagSOURCE_COLOUR source;
        if (pProfile != nullptr) {
            source.pIcc = pProfile->data();
            source.nIcc = pProfile->size();
            source.eIntent = eIntent;
            source.pFolds = pFolds;
        }
        ConvertBGR2YMC(bgr.data(), planes.data(), w, 3 * w, 1, 0, 0x42, 93, 1, false, 7, false, nullptr, nullptr,
                       pProfile != nullptr ? &source : nullptr);
        if (peResult != nullptr)
            *peResult = source.eResult;
        return planes;
    }

private:
    CTempDir m_Dir;
};

struct WideCase {
    const char* name;
    std::vector<unsigned char> (*profile)();
};

class TaggedPatches : public BuiltInTable, public ::testing::WithParamInterface<WideCase> {};

// A patch tagged with a wide space prints as the same patch converted to
// sRGB by Little CMS and printed untagged, within the table's
// interpolation; without the profile it would print far off.
TEST_P(TaggedPatches, PrintAsTheirSrgbConversion)
{
    const std::vector<unsigned char> profile = GetParam().profile();
    ASSERT_FALSE(profile.empty());
    const std::vector<unsigned char> converted = test_profiles::ToSrgb(profile, kPatches);
    EFoldResult eResult = EFoldResult::BadProfile;
    const std::vector<unsigned char> tagged = Planes(kPatches, &profile, ERenderingIntent::Auto, &eResult);
    const std::vector<unsigned char> untagged = Planes(converted);
    const std::vector<unsigned char> asSrgb = Planes(kPatches);
    EXPECT_EQ(eResult, EFoldResult::Folded);
    const size_t w = kPatches.size() / 3, pitch = (w + 3) & ~size_t(3);
    int nWorst = 0, nFarOff = 0;
    for (int plane = 0; plane < 3; ++plane)
        for (size_t x = 0; x < w; ++x) {
            const size_t i = plane * pitch + x;
            const int d = std::abs(int(tagged[i]) - int(untagged[i]));
            nWorst = std::max(nWorst, d);
            EXPECT_LE(d, 2) << "patch " << x << " plane " << plane;
            nFarOff = std::max(nFarOff, std::abs(int(asSrgb[i]) - int(untagged[i])));
        }
    // The patches do tell the spaces apart.
    EXPECT_GE(nFarOff, 10);
    RecordProperty("worst", nWorst);
}

INSTANTIATE_TEST_SUITE_P(WideSpaces, TaggedPatches,
                         ::testing::Values(WideCase{"DisplayP3", &test_profiles::DisplayP3},
                                           WideCase{"AdobeRgb", &test_profiles::AdobeRgb},
                                           WideCase{"AdobeRgbBuiltHere", &MakeAdobeRgbProfile}),
                         [](const auto& info) { return std::string(info.param.name); });

// An RGB profile with a perceptual table of its own (A2B0 as a CLUT): a
// device space that is sRGB with its red channel pulled in.
std::vector<unsigned char> ClutProfile()
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const cmsUInt16Number rgb[3] = {static_cast<cmsUInt16Number>(in[0] * 0.8), in[1], in[2]};
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, out, 1);
            return TRUE;
        },
        toLab, 0);
    // lutAtoBType: A curves, the CLUT, B curves.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB0Tag, pipe);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipe);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return test_profiles::Save(h);
}

TEST(RenderingIntent, AutoIsPerceptualOnlyWithAPerceptualTable)
{
    const std::vector<unsigned char> p3 = test_profiles::DisplayP3();
    const std::vector<unsigned char> clut = ClutProfile();
    std::string why;
    ASSERT_TRUE(IsUsableRgbProfile(clut.data(), clut.size(), &why)) << why << " (" << clut.size() << " bytes)";
    EXPECT_EQ(ResolveRenderingIntent(p3.data(), p3.size(), ERenderingIntent::Auto), ERenderingIntent::Relative);
    EXPECT_EQ(ResolveRenderingIntent(clut.data(), clut.size(), ERenderingIntent::Auto), ERenderingIntent::Perceptual);
    EXPECT_EQ(ResolveRenderingIntent(clut.data(), clut.size(), ERenderingIntent::Relative), ERenderingIntent::Relative);
    EXPECT_EQ(ResolveRenderingIntent(p3.data(), p3.size(), ERenderingIntent::Perceptual), ERenderingIntent::Perceptual);
}

class ProfileFallback : public BuiltInTable {};

// An untagged picture, one tagged sRGB and one whose profile cannot be
// used all print the bytes an untagged picture always printed.
TEST_F(ProfileFallback, SrgbAndUnusableProfilesKeepTheUntaggedBytes)
{
    const std::vector<unsigned char> pixels = RandomBytes(3 * 257, 7);
    const std::vector<unsigned char> untagged = Planes(pixels);
    // Pinned: the planes of the untagged row through the built-in table
    // (a change to the untagged path shows here).
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char b : untagged)
        hash = (hash ^ b) * 1099511628211ULL;
    EXPECT_EQ(hash, 0x450F82FF4A49AF89ULL) << std::hex << hash;

    struct Case {
        const char* name;
        std::vector<unsigned char> profile;
        EFoldResult result;
    };
    std::vector<unsigned char> gray;
    {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        gray = test_profiles::Save(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        cmsFreeToneCurve(curve);
    }
    std::vector<unsigned char> cut = test_profiles::DisplayP3();
    cut.resize(cut.size() / 2);
    const Case cases[] = {
        {"sRGB", test_profiles::Srgb(), EFoldResult::Identity},
        {"grey profile", gray, EFoldResult::BadProfile},
        {"cut short", cut, EFoldResult::BadProfile},
        {"not a profile", std::vector<unsigned char>(600, 0x41), EFoldResult::BadProfile},
    };
    for (const Case& c : cases) {
        EFoldResult eResult = EFoldResult::Folded;
        EXPECT_EQ(Planes(pixels, &c.profile, ERenderingIntent::Auto, &eResult), untagged) << c.name;
        EXPECT_EQ(eResult, c.result) << c.name;
    }
}

// The folds a job keeps: one per colour table, profile and intent.
TEST_F(ProfileFallback, FoldsAreKeptPerProfileAndIntent)
{
    const std::vector<unsigned char> p3 = test_profiles::DisplayP3();
    const std::vector<unsigned char> adobe = test_profiles::AdobeRgb();
    CProfileFolds folds;
    const std::vector<unsigned char> first = Planes(kPatches, &p3, ERenderingIntent::Auto, nullptr, &folds);
    EXPECT_EQ(folds.FoldCount(), 1u);
    EXPECT_EQ(Planes(kPatches, &p3, ERenderingIntent::Auto, nullptr, &folds), first);
    EXPECT_EQ(folds.FoldCount(), 1u);
    const std::vector<unsigned char> other = Planes(kPatches, &adobe, ERenderingIntent::Auto, nullptr, &folds);
    EXPECT_EQ(folds.FoldCount(), 2u);
    EXPECT_NE(other, first);
    (void)Planes(kPatches, &p3, ERenderingIntent::Perceptual, nullptr, &folds);
    EXPECT_EQ(folds.FoldCount(), 3u);
    EXPECT_EQ(Planes(kPatches, &p3, ERenderingIntent::Auto, nullptr, &folds), first);
    EXPECT_EQ(folds.FoldCount(), 3u);
}

// The profiles made for pictures that carry only numbers.
TEST(MakeRgbProfile, RefusesDegenerateValues)
{
    EXPECT_FALSE(MakeAdobeRgbProfile().empty());
    tagRGB_CHROMATICITIES flat = kSrgbChromaticities;
    flat.dGreenX = flat.dRedX, flat.dGreenY = flat.dRedY;
    EXPECT_TRUE(MakeRgbProfile(flat, 2.2).empty());
    EXPECT_TRUE(MakeRgbProfile(kSrgbChromaticities, 0.0).empty());
    EXPECT_TRUE(MakeRgbProfile(kSrgbChromaticities, -1.0).empty());
    tagRGB_CHROMATICITIES outside = kSrgbChromaticities;
    outside.dWhiteY = 0.0;
    EXPECT_TRUE(MakeRgbProfile(outside, 2.2).empty());
}

}  // namespace
