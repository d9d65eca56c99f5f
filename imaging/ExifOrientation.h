#pragma once

#include <cstddef>

// The EXIF orientation of a picture: how its stored pixels are to be shown
// (tag 0x0112 of the first image directory, IFD0). 1 is as stored; 2
// mirrored left to right; 3 turned a half; 4 mirrored top to bottom; 5
// transposed (mirrored about the top-left to bottom-right diagonal); 6
// turned a quarter clockwise (a phone's portrait photo, stored landscape);
// 7 transposed about the other diagonal; 8 turned a quarter anticlockwise.
//
// The data comes from the picture's file and is not trusted: every offset
// and count is checked against the bytes given before it is followed, only
// the one directory is read (no links are followed, so no loop), and
// anything unreadable (a bad byte-order mark, an offset past the end, the
// tag of another type or count, a value outside 1..8) gives 0: the picture
// is then printed as stored.

// From a TIFF structure: a JPEG APP1 segment's payload after "Exif\0\0",
// or a PNG eXIf chunk. 0 when there is no usable orientation.
int ExifOrientationFromTiff(const unsigned char* pData, std::size_t nSize);

// From a JPEG APP1 segment's payload (starting "Exif\0\0"); 0 for another
// APP1 segment (XMP) or no usable orientation.
int ExifOrientationFromApp1(const unsigned char* pData, std::size_t nSize);
