#pragma once

#include <cstdint>

// The job settings record: built once from the job options by
// GetUISettings and copied whole into the job with every page. It holds no
// pointers and owns nothing, so a copy is a plain byte copy.
struct tagORBA_JOB_PROPERTY_RT {
    int64_t dwModelNumber;    // the PPD's model number, 0 without a PPD
    int16_t wCopies;          // written by the job for every page
    uint8_t byPrintQuality;   // "PrintQuality"
    uint8_t byPaperType;      // paper code from the page-size option
    uint8_t bySplitLayout;    // 1 for split and two-up layouts
    uint8_t bySizeClass;      // 1 to 4
    uint8_t byEnableMatte;    // "EnableMatte"
    uint8_t bySharpenMode;    // "SharpenMode"
    uint8_t byMediaType;      // "PaperStyle" as a media type (base/PrinterCodes.h)
    int16_t sBrightness;      // "U_Brightness"
    int16_t sContrast;        // "U_Contrast"
    int16_t nSaturation;      // "U_Saturation"
    int16_t sRed;             // "U_Red"
    int16_t sGreen;           // "U_Green"
    int16_t sBlue;            // "U_Blue"
    int16_t sSharpness;       // "U_Sharpness"
    int16_t sGamma;           // "U_Gamma" (gamma x 100)
    uint16_t wReserved;       // 2
    uint16_t wPageWidth;      // page width in pixels
    uint16_t wPageHeight;     // page height in pixels
    uint8_t byPrintScaling;   // "print-scaling": 0 auto, 1 auto-fit, 2 fill, 3 fit, 4 none
    uint8_t byRenderingIntent;  // "RenderingIntent": 0 auto, 1 perceptual, 2 relative
                                // colorimetric, for a picture with a colour profile
};
