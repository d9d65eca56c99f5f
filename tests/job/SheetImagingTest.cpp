/*
 * Checks that the tone curves kept by tagSHEET_IMAGING map pixels exactly as curves set up fresh
 * by SetToneCurves for the same adjustments. One tagSHEET_IMAGING serves every step, while a new
 * CTableMaping is built for each. Both tables map the same ramp in place, and the resulting bytes
 * are compared. The steps repeat a setting, return to the defaults and change one channel at a
 * time, so a kept table that was not rebuilt, or was rebuilt wrongly, shows up as a difference.
 */
#include <gtest/gtest.h>

#include <vector>

#include "job/SheetImaging.h"

namespace {

// A 64-pixel ramp through every byte value in each channel.
std::vector<unsigned char> Ramp()
{
    std::vector<unsigned char> Pixels(64 * 4 * 3);
    for (size_t i = 0; i < Pixels.size(); ++i)
        Pixels[i] = static_cast<unsigned char>(i * 7 + i / 3);
    return Pixels;
}

std::vector<unsigned char> Mapped(CTableMaping& Maping)
{
    std::vector<unsigned char> Pixels = Ramp();
    // A 64 × 4 image with 192 bytes a line and 24 bits a pixel; it is both the source and the
    // destination.
    tagBITMAP Image{kBitmapType, 64, 4, 64 * 3, 1, 24, Pixels.data()};
    EXPECT_TRUE(Maping.SwapAndMapTableImage(Image, Image));
    return Pixels;
}

// The kept tone curves follow every change of the adjustments, back and
// forth, and map exactly as curves set up fresh for those settings.
TEST(SheetImaging, KeptToneCurvesMatchFreshOnesAsSettingsChange)
{
    struct Step {
        const char* name;
        int16_t sBrightness, sContrast, sRed, sGreen, sBlue, sGamma;
    };
    const Step steps[] = {
        {"defaults", 0, 0, 0, 0, 0, 100},
        {"same again", 0, 0, 0, 0, 0, 100},
        {"brighter", 40, 0, 0, 0, 0, 100},
        {"back to defaults", 0, 0, 0, 0, 0, 100},
        {"contrast and gamma", 0, -30, 0, 0, 0, 180},
        {"blue balance only", 0, -30, 0, 0, 25, 180},
        {"red and green balance", 0, -30, -50, 60, 25, 180},
        {"everything at an end", 100, 100, 100, -100, 100, 10},
    };
    tagSHEET_IMAGING Imaging;
    // One Imaging serves every step, so its kept curves carry over from the previous step.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        tagORBA_JOB_PROPERTY_RT Property{};
        Property.sBrightness = s.sBrightness;
        Property.sContrast = s.sContrast;
        Property.sRed = s.sRed;
        Property.sGreen = s.sGreen;
        Property.sBlue = s.sBlue;
        Property.sGamma = s.sGamma;
        CTableMaping Fresh;
        SetToneCurves(Fresh, Property);
        CTableMaping* pKept = Imaging.TonesFor(Property);
        ASSERT_NE(pKept, nullptr);
        EXPECT_EQ(Mapped(*pKept), Mapped(Fresh));
    }
}

}  // namespace
