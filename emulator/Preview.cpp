/*
 * Turns three colour planes into an RGB preview and writes it as a PNG through libpng's simplified
 * write API. PreviewHeight picks the line count, MakePreviewRgb builds an interleaved pixel buffer
 * of that size, and WritePreviewPng checks the buffer against the width and height before writing.
 */
#include "emulator/Preview.h"

#include <png.h>

#include <algorithm>
#include <cstring>

// Integer division drops a plane's partial last line; e.g. with width 1844, a plane of 5000 bytes
// gives 2 lines.
unsigned long PreviewHeight(const std::vector<unsigned char>* pPlanes, unsigned long dwWidth)
{
    if (dwWidth == 0)
        return 0;
    unsigned long dwLines = 0;
    for (int i = 0; i < 3; ++i)
        dwLines = std::max<unsigned long>(dwLines, pPlanes[i].size() / dwWidth);
    return dwLines;
}

void MakePreviewRgb(const std::vector<unsigned char>* pPlanes, unsigned long dwWidth, unsigned long dwHeight,
                    std::vector<unsigned char>* pRgb)
{
    const size_t nPixels = static_cast<size_t>(dwWidth) * dwHeight;
    // Starting from white means pixels past the end of a short plane keep 255 in that channel.
    pRgb->assign(nPixels * 3, 255);
    // channel c of the preview is the complement of plane 3 - c
    for (int c = 0; c < 3; ++c) {
        const std::vector<unsigned char>& plane = pPlanes[2 - c];
        // Bytes of a plane beyond width x height are ignored.
        const size_t n = std::min(plane.size(), nPixels);
        unsigned char* pOut = pRgb->data() + c;
        for (size_t i = 0; i < n; ++i)
            pOut[i * 3] = static_cast<unsigned char>(255 - plane[i]);
    }
}

bool WritePreviewPng(const char* pszPath, const std::vector<unsigned char>& byRgb, unsigned long dwWidth,
                     unsigned long dwHeight, std::string* pstrError)
{
    // The width limit keeps the row stride dwWidth * 3 within png_int_32.
    if (dwWidth == 0 || dwHeight == 0 || dwWidth > 0x7FFFFFFF / 3 || byRgb.size() < dwWidth * dwHeight * 3) {
        if (pstrError)
            *pstrError = "empty or inconsistent preview";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(dwWidth);
    image.height = static_cast<png_uint_32>(dwHeight);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, pszPath, 0, byRgb.data(), static_cast<png_int_32>(dwWidth * 3), nullptr)) {
        if (pstrError)
            *pstrError = std::string(pszPath) + ": " + image.message;
        // The image is released on the failure path.
        png_image_free(&image);
        return false;
    }
    return true;
}
