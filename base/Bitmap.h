#pragma once

#include <cstdint>

// An image descriptor. It never owns its pixels: whoever allocated them
// frees them. Lines run top to bottom, bmWidthBytes apart.
struct tagBITMAP {
    int64_t bmType;        // 0x5250 whenever the filter fills it
    int64_t bmWidth;       // pixels
    int64_t bmHeight;      // lines
    int64_t bmWidthBytes;  // bytes per line
    uint16_t bmPlanes;     // 1
    int16_t bmBitsPixel;   // 24 on the print path
    unsigned char* bmBits; // the pixels
};

inline constexpr int64_t kBitmapType = 0x5250;
