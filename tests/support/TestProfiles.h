#pragma once

// ICC profiles the colour tests build with Little CMS from published
// facts, apart from the code under test: Display P3 (its primaries, D65,
// the sRGB curve) and Adobe RGB (1998) (its primaries, D65, gamma 563/256),
// and Little CMS's conversion of 8-bit pixels from a profile to sRGB.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace test_profiles {

inline std::vector<unsigned char> Save(cmsHPROFILE h)
{
    std::vector<unsigned char> bytes;
    cmsUInt32Number n = 0;
    if (h != nullptr && cmsSaveProfileToMem(h, nullptr, &n)) {
        bytes.resize(n);
        if (!cmsSaveProfileToMem(h, bytes.data(), &n))
            bytes.clear();
    }
    if (h != nullptr)
        cmsCloseProfile(h);
    return bytes;
}

inline std::vector<unsigned char> Rgb(double wx, double wy, double rx, double ry, double gx, double gy, double bx,
                                      double by, cmsToneCurve* curve)
{
    const cmsCIExyY white = {wx, wy, 1.0};
    const cmsCIExyYTRIPLE primaries = {{rx, ry, 1.0}, {gx, gy, 1.0}, {bx, by, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<unsigned char> bytes = Save(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

inline std::vector<unsigned char> DisplayP3()
{
    // The sRGB curve: parametric type 4.
    const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return Rgb(0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, cmsBuildParametricToneCurve(nullptr, 4, params));
}

inline std::vector<unsigned char> AdobeRgb()
{
    return Rgb(0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, cmsBuildGamma(nullptr, 563.0 / 256.0));
}

inline std::vector<unsigned char> Srgb()
{
    return Save(cmsCreate_sRGBProfile());
}

// Little CMS's 8-bit conversion of RGB pixels from the profile to sRGB,
// relative colorimetric.
inline std::vector<unsigned char> ToSrgb(const std::vector<unsigned char>& profile, const std::vector<unsigned char>& rgb)
{
    cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE dst = cmsCreate_sRGBProfile();
    cmsHTRANSFORM x = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<unsigned char> out(rgb.size());
    cmsDoTransform(x, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    cmsDeleteTransform(x);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return out;
}

}  // namespace test_profiles
