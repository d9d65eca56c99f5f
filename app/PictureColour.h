#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

// A picture's own colour space, as its file says it: an embedded ICC
// profile (JPEG APP2, PNG iCCP), a PNG's gAMA and cHRM without one, or a
// camera's EXIF saying Adobe RGB without a profile. The engine folds it
// into the colour table (imaging/SourceProfile.h); a picture that says
// nothing, or says sRGB, keeps today's path.
struct tagPICTURE_COLOUR {
    std::vector<unsigned char> Profile;  // ICC bytes; empty: sRGB
    std::string strSource;               // what gave it, for the job's log
    std::string strIgnored;              // a profile found but not used, and why
};

// Asks libjpeg to keep the markers the colour space is read from (APP1
// EXIF, APP2 ICC); before jpeg_read_header.
void SaveJpegColourMarkers(j_decompress_ptr pInfo);
// Reads the colour space from the markers kept (after jpeg_read_header).
// A damaged ICC marker is ignored, not an error. May throw std::bad_alloc.
void ReadJpegColour(j_decompress_ptr pInfo, tagPICTURE_COLOUR* pColour);
// The same for a PNG (after png_read_info): iCCP, else sRGB (nothing to
// do), else gAMA and cHRM.
void ReadPngColour(png_structp pPng, png_infop pInfo, tagPICTURE_COLOUR* pColour);

// True when an EXIF block (the APP1 payload after "Exif\0\0": a TIFF
// header and its IFDs) says Adobe RGB: ColorSpace (0xA001) uncalibrated
// (0xFFFF, or 2 as some cameras write) with the interoperability index
// "R03". Reads only within the nExif bytes and follows at most a few IFDs.
bool ExifSaysAdobeRgb(const unsigned char* pExif, std::size_t nExif);
