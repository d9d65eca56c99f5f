#pragma once

// JPEG pictures written by the application's tests with libjpeg.

#include <cstddef>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// An RGB picture (3 bytes a pixel, nWidth x nHeight) as JPEG at quality 95,
// with an APP1 segment (whole, "Exif\0\0" included) and an ICC profile
// (APP2) when given.
inline std::vector<unsigned char> EncodeTestJpeg(const std::vector<unsigned char>& Rgb, int nWidth, int nHeight,
                                                 const std::vector<unsigned char>& App1 = {},
                                                 const std::vector<unsigned char>& Icc = {})
{
    jpeg_compress_struct Info{};
    jpeg_error_mgr Error{};
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char* pData = nullptr;
    unsigned long dwSize = 0;
    jpeg_mem_dest(&Info, &pData, &dwSize);
    Info.image_width = static_cast<JDIMENSION>(nWidth);
    Info.image_height = static_cast<JDIMENSION>(nHeight);
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    jpeg_start_compress(&Info, TRUE);
    if (!App1.empty())
        jpeg_write_marker(&Info, JPEG_APP0 + 1, App1.data(), static_cast<unsigned>(App1.size()));
    if (!Icc.empty())
        jpeg_write_icc_profile(&Info, Icc.data(), static_cast<unsigned>(Icc.size()));
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW pRow = const_cast<unsigned char*>(Rgb.data()) + 3 * static_cast<std::size_t>(nWidth) * Info.next_scanline;
        jpeg_write_scanlines(&Info, &pRow, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    std::vector<unsigned char> Jpeg(pData, pData + dwSize);
    std::free(pData);
    return Jpeg;
}
