// The picture decoder's reading of a picture's colour space: the profile
// it hands the engine for a JPEG's ICC marker or EXIF, and a PNG's iCCP,
// sRGB, gAMA and cHRM chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include "app/ImageFilter.h"
#include "app/PictureColour.h"
#include "tests/pappl/TestJpeg.h"
#include "tests/support/TestProfiles.h"

namespace {

std::string WriteFile(const std::vector<unsigned char>& data)
{
    char szPath[] = "/tmp/v93m-colour-unit-XXXXXX";
    const int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }
    return szPath;
}

// An EXIF block (little-endian TIFF): IFD0 -> Exif IFD with ColorSpace and
// an interoperability IFD with the index.
std::vector<unsigned char> Exif(unsigned colourSpace, const char* index)
{
    std::vector<unsigned char> e = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { e.push_back(v & 0xFF), e.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(1);                          // IFD0 at 8
    u16(0x8769), u16(4), u32(1), u32(26);
    u32(0);
    u16(2);                          // Exif IFD at 26
    u16(0xA001), u16(3), u32(1), u32(colourSpace);
    u16(0xA005), u16(4), u32(1), u32(56);
    u32(0);
    u16(1);                          // interoperability IFD at 56
    u16(0x0001), u16(2), u32(4);
    for (int i = 0; i < 4; ++i)
        e.push_back(static_cast<unsigned char>(index[i]));
    u32(0);
    return e;
}

// A 16 x 8 JPEG, with an ICC profile and an EXIF block when given.
std::vector<unsigned char> Jpeg(const std::vector<unsigned char>& icc, const std::vector<unsigned char>& exif)
{
    std::vector<unsigned char> app1;
    if (!exif.empty()) {
        app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
    }
    return EncodeTestJpeg(std::vector<unsigned char>(3 * 16 * 8, 200), 16, 8, app1, icc);
}

struct PngChunks {
    std::vector<unsigned char> icc;
    bool srgb = false;
    double gamma = 0;      // gAMA when not 0
    bool chrm = false;     // cHRM with the values below
    double chrmValues[8] = {};
    bool grey = false;
};

std::vector<unsigned char> Png(const PngChunks& c)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, 16, 8, 8, c.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_benign_errors(png, 1);
    if (!c.icc.empty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, c.icc.data(), static_cast<png_uint_32>(c.icc.size()));
    if (c.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (c.gamma > 0)
        png_set_gAMA(png, info, c.gamma);
    if (c.chrm) {
        const double* v = c.chrmValues;
        png_set_cHRM(png, info, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    png_write_info(png, info);
    std::vector<unsigned char> line(3 * 16, 200);
    for (int y = 0; y < 8; ++y)
        png_write_row(png, line.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

tagPICTURE_COLOUR Decode(const std::vector<unsigned char>& file)
{
    const std::string path = WriteFile(file);
    tagDECODED_IMAGE image;
    std::string error;
    EXPECT_TRUE(DecodePicture(path.c_str(), 16, 8, &image, &error)) << error;
    std::remove(path.c_str());
    return image.Colour;
}

TEST(PictureColourTest, JpegProfileAndExif)
{
    const std::vector<unsigned char> p3 = test_profiles::DisplayP3();
    const std::vector<unsigned char> adobe = test_profiles::AdobeRgb();
    // The embedded profile, byte for byte (also over EXIF's word).
    EXPECT_EQ(Decode(Jpeg(p3, {})).Profile, p3);
    EXPECT_EQ(Decode(Jpeg(p3, Exif(0xFFFF, "R03"))).Profile, p3);
    // A profile longer than one marker (split over several APP2s).
    std::vector<unsigned char> big = adobe;
    EXPECT_EQ(Decode(Jpeg(big, {})).Profile, adobe);
    // EXIF alone: Adobe RGB only with R03 and an uncalibrated space.
    struct Case {
        unsigned colourSpace;
        const char* index;
        bool adobe;
    } cases[] = {{0xFFFF, "R03", true}, {2, "R03", true}, {1, "R98", false}, {0xFFFF, "R98", false}, {1, "R03", false}};
    for (const Case& c : cases) {
        const tagPICTURE_COLOUR colour = Decode(Jpeg({}, Exif(c.colourSpace, c.index)));
        EXPECT_EQ(!colour.Profile.empty(), c.adobe) << c.colourSpace << " " << c.index;
    }
    // Untagged.
    const tagPICTURE_COLOUR none = Decode(Jpeg({}, {}));
    EXPECT_TRUE(none.Profile.empty());
    EXPECT_TRUE(none.strIgnored.empty());
}

// The EXIF reader stays inside the block whatever it says.
TEST(PictureColourTest, ExifReaderIsBounded)
{
    const std::vector<unsigned char> good = Exif(0xFFFF, "R03");
    ASSERT_TRUE(ExifSaysAdobeRgb(good.data(), good.size()));
    for (size_t n = 0; n < good.size() - 4; ++n)
        EXPECT_FALSE(ExifSaysAdobeRgb(good.data(), n)) << n;
    // Offsets and counts pointing outside, and an IFD pointing at itself.
    for (size_t at : {4u, 10u, 18u, 28u, 48u, 58u, 62u, 66u}) {
        std::vector<unsigned char> bad = good;
        bad[at] = bad[at + 1] = 0xFF;
        EXPECT_FALSE(ExifSaysAdobeRgb(bad.data(), bad.size())) << at;
    }
    std::vector<unsigned char> loop = good;
    loop[18] = 8;  // the Exif IFD pointer back to IFD0
    EXPECT_FALSE(ExifSaysAdobeRgb(loop.data(), loop.size()));
    EXPECT_FALSE(ExifSaysAdobeRgb(nullptr, 100));
}

TEST(PictureColourTest, PngChunks)
{
    const std::vector<unsigned char> p3 = test_profiles::DisplayP3();
    const double srgbChrm[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const double wideChrm[8] = {0.3127, 0.3290, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    struct Case {
        const char* name;
        PngChunks chunks;
        bool profile;
        bool ignored;
    };
    std::vector<Case> cases;
    cases.push_back({"untagged", {}, false, false});
    PngChunks c;
    c.icc = p3;
    cases.push_back({"iCCP", c, true, false});
    c = {};
    c.srgb = true;
    c.gamma = 1 / 2.2;
    cases.push_back({"sRGB", c, false, false});
    c = {};
    c.gamma = 1 / 2.2;
    std::copy(srgbChrm, srgbChrm + 8, c.chrmValues);
    c.chrm = true;
    cases.push_back({"sRGB's gAMA and cHRM", c, false, false});
    c = {};
    c.gamma = 1 / 1.8;
    cases.push_back({"gAMA 1.8", c, true, false});
    c = {};
    c.gamma = 1 / 2.2;
    std::copy(wideChrm, wideChrm + 8, c.chrmValues);
    c.chrm = true;
    cases.push_back({"wide cHRM", c, true, false});
    for (const Case& k : cases) {
        const tagPICTURE_COLOUR colour = Decode(Png(k.chunks));
        EXPECT_EQ(!colour.Profile.empty(), k.profile) << k.name;
        EXPECT_EQ(!colour.strIgnored.empty(), k.ignored) << k.name << ": " << colour.strIgnored;
    }
    EXPECT_EQ(Decode(Png(cases[1].chunks)).Profile, p3);
}

}  // namespace
