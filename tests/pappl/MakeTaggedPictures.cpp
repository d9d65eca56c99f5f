// Writes the pictures of the colour test (colour_test.sh) into a folder: four
// saturated patches (2 x 2) tagged with a wide colour space, and the same
// patches converted to sRGB by Little CMS and saved untagged.
//   p3.png               Display P3, as a PNG iCCP profile
//   p3-as-srgb.png       converted, untagged
//   p3-untagged.png      the P3 pixels without their profile
//   adobe-exif.jpg       Adobe RGB said only by EXIF (ColorSpace uncalibrated, R03)
//   adobe-as-srgb.jpg    converted, untagged
//
//   MakeTaggedPictures FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "tests/support/TestProfiles.h"

namespace {

constexpr int kSide = 64;

// The four patches' colours in the tagged space, one per quadrant.
const unsigned char kColours[4][3] = {{230, 60, 40}, {40, 200, 80}, {60, 80, 220}, {250, 200, 20}};

std::vector<unsigned char> Patches()
{
    std::vector<unsigned char> rgb(3 * kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const unsigned char* c = kColours[(y >= kSide / 2) * 2 + (x >= kSide / 2)];
            for (int k = 0; k < 3; ++k)
                rgb[3 * (y * kSide + x) + k] = c[k];
        }
    return rgb;
}

bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, const std::vector<unsigned char>& icc)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty())
        png_set_iCCP(png, info, "Display P3", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, rgb.data() + 3 * y * kSide);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The EXIF block of a camera's Adobe RGB picture (little-endian TIFF).
std::vector<unsigned char> AdobeExif()
{
    std::vector<unsigned char> e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { e.push_back(v & 0xFF), e.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);
    u16(2), u16(0xA001), u16(3), u32(1), u32(0xFFFF), u16(0xA005), u16(4), u32(1), u32(56), u32(0);
    u16(1), u16(0x0001), u16(2), u32(4);
    for (char c : {'R', '0', '3', '\0'})
        e.push_back(static_cast<unsigned char>(c));
    u32(0);
    return e;
}

bool WriteJpeg(const std::string& path, const std::vector<unsigned char>& rgb, bool exif)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // No chroma subsampling: the patches keep their colours to the edge.
    for (int c = 0; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    if (exif) {
        const std::vector<unsigned char> block = AdobeExif();
        jpeg_write_marker(&info, JPEG_APP0 + 1, block.data(), static_cast<unsigned>(block.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + 3 * info.next_scanline * kSide;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: MakeTaggedPictures FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<unsigned char> rgb = Patches();
    const std::vector<unsigned char> p3 = test_profiles::DisplayP3();
    const bool ok = !p3.empty() && WritePng(dir + "/p3.png", rgb, p3) &&
                    WritePng(dir + "/p3-as-srgb.png", test_profiles::ToSrgb(p3, rgb), {}) &&
                    WritePng(dir + "/p3-untagged.png", rgb, {}) &&
                    WriteJpeg(dir + "/adobe-exif.jpg", rgb, true) &&
                    WriteJpeg(dir + "/adobe-as-srgb.jpg", test_profiles::ToSrgb(test_profiles::AdobeRgb(), rgb), false);
    if (!ok)
        std::perror("MakeTaggedPictures");
    return ok ? 0 : 1;
}
