#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "app/BoxReducer.h"
#include "imaging/PageFit.h"
#include "app/PictureColour.h"

// The printer application's own JPEG and PNG printing, in place of PAPPL
// 1.3.1's, which decodes the whole picture into memory whatever its size
// (a 16384 x 16384 JPEG took the server to about 840 MB), prints a damaged
// picture as far as it got without a word, and turns a picture only when it
// is landscape on portrait media.
//
// Here a picture is decoded no larger than the sheet needs: libjpeg scales
// by 1/8 steps while it decodes (DCT scaling) and lines are then averaged
// in blocks as they come (PNG is read line by line the same way), so
// memory stays near a few sheets whatever the picture's size. A
// progressive JPEG is held by libjpeg as coefficients until its last scan:
// up to 160 MB of them are taken (a camera's 24 MP picture needs 72 MB),
// a larger one is refused with a message. The picture is shown as its EXIF
// orientation says (JPEG APP1, PNG eXIf before the pixels): turned and
// mirrored as the reduced lines are stored, at no cost in memory. Every libjpeg warning (a picture cut
// short, corrupt data) and every libpng error ends the job with a message
// naming the cause. The picture is then turned and scaled onto the layout's
// pixels as every page is (imaging/PageFit.h: turned when its orientation
// differs from the sheet's, never cropped by a wrong orientation, and
// filling the borderless sheet, or fitted or at its own size as
// print-scaling asks; auto fills).

// The MIME filter callback for image/jpeg and image/png; pData is unused.
bool PrintImageCallback(pappl_job_t* pJob, pappl_device_t* pDevice, void* pData);

// PAPPL 1.3.1 work-around, the one place it is made. papplSystemCreate
// registers PAPPL's own JPEG and PNG filters for image/jpeg and image/png to
// image/pwg-raster, and papplSystemAddMIMEFilter keeps the first filter of a
// pair of formats, so a filter of ours under that pair is never used. A
// job's filter is looked up first from its format to the driver's own
// format (pappl_pr_driver_data_t.format), and only then to
// image/pwg-raster: so the driver names image/jpeg as its format
// (kDriverFormat) and our filters are registered to it.
//   - document-format-supported is unchanged (image/jpeg was in it);
//   - no job is sent to the printer raw: every format that reaches the
//     job thread has a filter to image/jpeg or image/pwg-raster, or is PWG
//     or Apple raster (PAPPL prints those as they stream in);
//   - a document PAPPL cannot type (application/octet-stream it does not
//     recognise) is taken for the driver's format and our filter ends it
//     with "neither a JPEG nor a PNG picture", instead of the job thread
//     comparing a null driver format.
inline constexpr const char* kDriverFormat = "image/jpeg";
// Registers the filters (before the system runs).
void RegisterImageFilters(pappl_system_t* pSystem);

// A decoded picture, already reduced towards the size it is needed at.
struct tagDECODED_IMAGE {
    std::vector<unsigned char> Pixels;  // RGB
    long lWidth = 0;
    long lHeight = 0;
    long lSourceWidth = 0;  // the picture's own size, as stored
    long lSourceHeight = 0;
    // Asked before the decode: print-scaling (none keeps only the part of
    // the picture the page shows, one pixel a page pixel).
    EPrintScaling eRequest = EPrintScaling::Auto;
    // Found by the decode: the EXIF orientation applied (1 as stored) and
    // how the picture goes onto the page.
    int nOrientation = 1;
    EPageScaling eScaling = EPageScaling::Fill;
    tagPICTURE_COLOUR Colour;  // the picture's colour space (app/PictureColour.h)
    tagRGB_IMAGE View() const
    {
        return tagRGB_IMAGE{Pixels.data(), lWidth, lHeight, 3 * static_cast<std::size_t>(lWidth)};
    }
};

// Decodes a JPEG or PNG file (told apart by its first bytes) for a page of
// lPageWidth x lPageHeight pixels, keeping at least the detail the page can
// show (a picture more than twice as detailed is averaged down towards
// it), shown upright as its EXIF orientation says, and scaled as
// pImage->eRequest asks. False with the reason
// in *pstrError (for people, naming the cause).
bool DecodePicture(const char* pszPath, long lPageWidth, long lPageHeight, tagDECODED_IMAGE* pImage,
                   std::string* pstrError);

// print-scaling as PAPPL gives it.
EPrintScaling PrintScalingRequest(pappl_scaling_t eScaling);
// Gives the started job the picture's colour space (its profile goes to
// the engine) and logs it, or why a profile found is not used.
void UsePictureColour(pappl_job_t* pJob, const tagPICTURE_COLOUR& Colour);

// Page pixels per picture pixel when a picture of this size fills the page,
// turned when the orientations differ (as imaging/PageFit.h places it); 0
// for an empty size.
double FillScale(long lWidth, long lHeight, long lPageWidth, long lPageHeight);
