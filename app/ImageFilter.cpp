#include "app/ImageFilter.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "app/Driver.h"
#include "imaging/ExifOrientation.h"
#include "imaging/PageFit.h"

namespace {

// libjpeg's memory for a decode: beyond this the decode stops with
// JERR_NO_BACKING_STORE and the picture is refused, so no accepted JPEG
// takes more. A baseline picture of any size needs little (it is decoded a
// band of lines at a time, scaled down as it is). A progressive one keeps
// every DCT coefficient of the picture until its last scan, whatever the
// scale it is decoded at: 2 bytes a coefficient, 1.5 coefficients a pixel
// with 4:2:0 chroma (3 bytes a pixel: 72 MB for a camera's 24 MP), 2 with
// 4:2:2 and 3 with 4:4:4. 160 MB takes a 24 MP picture whatever its
// chroma, and 4:2:0 pictures up to about 53 MP.
constexpr long kJpegMemoryLimit = 160L * 1024 * 1024;
// An interlaced PNG is decoded whole (its passes fill every line again):
// at most this many pixels.
constexpr unsigned long kMaxWholePngPixels = 16UL * 1024 * 1024;
// Sides of more pixels are refused before anything is allocated.
constexpr unsigned long kMaxSide = 65535;
// libjpeg takes no larger side (JPEG_MAX_DIMENSION).
constexpr int kMaxJpegSide = 65500;

// Hands a decoded picture over: its own size and the reduced pixels.
void TakeDecoded(long lSourceWidth, long lSourceHeight, CBoxReducer& Reducer, tagDECODED_IMAGE* pImage)
{
    pImage->lSourceWidth = lSourceWidth;
    pImage->lSourceHeight = lSourceHeight;
    pImage->lWidth = Reducer.Width();
    pImage->lHeight = Reducer.Height();
    pImage->Pixels = Reducer.TakePixels();
}

struct tagFILE_CLOSER {
    void operator()(FILE* p) const { std::fclose(p); }
};
using FilePtr = std::unique_ptr<FILE, tagFILE_CLOSER>;

// The block factor that brings a picture decoded at lDecoded pixels a side
// down towards what the page needs, never below it (dScale: page pixels per
// pixel of the picture's own size, lSource of them). Above twice the page
// it is reduced; up to that it is kept as decoded.
int BoxFactor(double dScale, long lSource, long lDecoded)
{
    const double dResidual = dScale * static_cast<double>(lSource) / static_cast<double>(lDecoded);
    if (dResidual >= 0.5)
        return 1;
    return static_cast<int>(std::min(std::floor(1.0 / dResidual), 4096.0));
}

// ---- Orientation and scaling ----------------------------------------

// How a picture is decoded for its page: the scale (page pixels per pixel
// of the picture's own size), how it goes onto the page, and the part of it
// that is kept, in the picture's stored pixels at that scale.
struct tagDECODE_PLAN {
    EPrintScaling eRequest = EPrintScaling::Auto;  // print-scaling as asked
    double dScale = 0;
    EPageScaling eScaling = EPageScaling::Fill;
    tagREDUCE_WINDOW Window;  // empty: all of it
};

// Fill and fit decode the whole picture with the detail filling the page
// needs (fitting needs no more). None prints one picture pixel a page pixel
// (300 dpi): only the centre part the page shows is kept, so a picture
// larger than the page never takes more memory than the page. The picture
// is shown as nOrientation says and turned as imaging/PageFit.h turns a
// page whose orientation differs from the sheet's.
tagDECODE_PLAN PlanDecode(long lWidth, long lHeight, int nOrientation, long lPageWidth, long lPageHeight,
                          EPrintScaling eRequest)
{
    tagDECODE_PLAN Plan;
    Plan.eRequest = eRequest;
    Plan.dScale = FillScale(lWidth, lHeight, lPageWidth, lPageHeight);
    const bool bTransposed = nOrientation >= 5 && nOrientation <= 8;
    const long lShownWidth = bTransposed ? lHeight : lWidth;
    const long lShownHeight = bTransposed ? lWidth : lHeight;
    Plan.eScaling = ResolvePageScaling(eRequest, true, tagPAGE_FIT{lShownWidth, lShownHeight, lPageWidth, lPageHeight});
    if (Plan.eScaling != EPageScaling::None || Plan.dScale <= 0)
        return Plan;
    Plan.dScale = 1.0;
    const bool bTurn = TurnsOnto(lShownWidth, lShownHeight, lPageWidth, lPageHeight);
    const long lShownWindowWidth = bTurn ? lPageHeight : lPageWidth;
    const long lShownWindowHeight = bTurn ? lPageWidth : lPageHeight;
    Plan.Window.lWidth = std::min(bTransposed ? lShownWindowHeight : lShownWindowWidth, lWidth);
    Plan.Window.lHeight = std::min(bTransposed ? lShownWindowWidth : lShownWindowHeight, lHeight);
    Plan.Window.lLeft = (lWidth - Plan.Window.lWidth) / 2;
    Plan.Window.lTop = (lHeight - Plan.Window.lHeight) / 2;
    return Plan;
}

// Records how the picture was turned and how it goes onto the page.
void TakePlan(const tagDECODE_PLAN& Plan, int nOrientation, tagDECODED_IMAGE* pImage)
{
    pImage->nOrientation = nOrientation;
    pImage->eScaling = Plan.eScaling;
}

// ---- JPEG ------------------------------------------------------------

struct tagJPEG_ERROR {
    jpeg_error_mgr Mgr;
    jmp_buf Jump;
    char szMessage[JMSG_LENGTH_MAX];
    int nCode;
};

[[noreturn]] void OnJpegError(j_common_ptr pInfo)
{
    tagJPEG_ERROR* pError = reinterpret_cast<tagJPEG_ERROR*>(pInfo->err);
    pError->nCode = pInfo->err->msg_code;
    (*pInfo->err->format_message)(pInfo, pError->szMessage);
    std::longjmp(pError->Jump, 1);
}

// A warning is damaged data (the file cut short, bytes that are no JPEG
// data): libjpeg would fill the rest grey and go on; the job stops instead.
void OnJpegMessage(j_common_ptr pInfo, int nLevel)
{
    if (nLevel < 0)
        OnJpegError(pInfo);
}

// CMYK (as Adobe writes it, inverted) or plain CMYK to RGB.
void CmykLineToRgb(const unsigned char* pIn, long lWidth, bool bInverted, unsigned char* pOut)
{
    for (long x = 0; x < lWidth; ++x, pIn += 4, pOut += 3) {
        const unsigned k = bInverted ? pIn[3] : 255u - pIn[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = bInverted ? pIn[c] : 255u - pIn[c];
            pOut[c] = static_cast<unsigned char>((v * k + 127) / 255);
        }
    }
}

// The EXIF orientation of the APP1 segments libjpeg kept (the first
// that has one); 1 when none has.
int JpegOrientation(const jpeg_decompress_struct* pInfo)
{
    for (jpeg_saved_marker_ptr pMarker = pInfo->marker_list; pMarker != nullptr; pMarker = pMarker->next)
        if (pMarker->marker == JPEG_APP0 + 1)
            if (const int nOrientation = ExifOrientationFromApp1(pMarker->data, pMarker->data_length))
                return nOrientation;
    return 1;
}

// Runs the decode; everything that must outlive a longjmp lives in the
// caller's objects, so this function holds no object with a destructor.
bool RunJpegDecode(jpeg_decompress_struct* pInfo, tagJPEG_ERROR* pError, FILE* pFile, long lPageWidth,
                   long lPageHeight, CBoxReducer* pReducer, std::vector<unsigned char>* pLine,
                   std::vector<unsigned char>* pRgb, long* plSourceWidth, long* plSourceHeight,
                   tagDECODE_PLAN* pPlan, int* pnOrientation,
                   tagPICTURE_COLOUR* pColour)
{
    if (setjmp(pError->Jump) != 0)
        return false;
    jpeg_create_decompress(pInfo);
    pInfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_stdio_src(pInfo, pFile);
    // EXIF (APP1) is kept for its orientation: at most one segment's
    // 64 KB each.
    jpeg_save_markers(pInfo, JPEG_APP0 + 1, 0xFFFF);
    SaveJpegColourMarkers(pInfo);
    (void)jpeg_read_header(pInfo, TRUE);
    ReadJpegColour(pInfo, pColour);
    *plSourceWidth = static_cast<long>(pInfo->image_width);
    *plSourceHeight = static_cast<long>(pInfo->image_height);
    *pnOrientation = JpegOrientation(pInfo);

    // The 1/8 step that keeps at least the detail the page shows.
    *pPlan = PlanDecode(*plSourceWidth, *plSourceHeight, *pnOrientation, lPageWidth, lPageHeight, pPlan->eRequest);
    const double dScale = pPlan->dScale;
    if (dScale <= 0) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage), "it has no pixels");
        return false;
    }
    const int nEighths = static_cast<int>(std::clamp(std::ceil(8.0 * dScale - 1e-9), 1.0, 8.0));
    pInfo->scale_num = static_cast<unsigned>(nEighths);
    pInfo->scale_denom = 8;
    const bool bCmyk = pInfo->jpeg_color_space == JCS_CMYK || pInfo->jpeg_color_space == JCS_YCCK;
    pInfo->out_color_space = bCmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(pInfo);
    const long lWidth = static_cast<long>(pInfo->output_width);
    const long lHeight = static_cast<long>(pInfo->output_height);
    const int nFactor = BoxFactor(dScale, *plSourceWidth, lWidth);
    if (!pReducer->Start(lWidth, lHeight, nFactor, *pnOrientation, pPlan->Window)) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage), "Out of memory.");
        return false;
    }
    pLine->resize(static_cast<std::size_t>(lWidth) * static_cast<std::size_t>(pInfo->output_components));
    pRgb->resize(3 * static_cast<std::size_t>(lWidth));

    (void)jpeg_start_decompress(pInfo);
    const bool bInverted = pInfo->saw_Adobe_marker != 0;
    while (pInfo->output_scanline < pInfo->output_height) {
        JSAMPROW pRow = pLine->data();
        if (jpeg_read_scanlines(pInfo, &pRow, 1) != 1)
            break;
        if (bCmyk) {
            CmykLineToRgb(pLine->data(), lWidth, bInverted, pRgb->data());
            pReducer->AddLine(pRgb->data());
        } else {
            pReducer->AddLine(pLine->data());
        }
    }
    (void)jpeg_finish_decompress(pInfo);
    return true;
}

bool DecodeJpeg(FILE* pFile, long lPageWidth, long lPageHeight, tagDECODED_IMAGE* pImage,
                std::string* pstrError)
{
    tagDECODE_PLAN Plan;
    Plan.eRequest = pImage->eRequest;
    int nOrientation = 1;
    jpeg_decompress_struct Info;
    tagJPEG_ERROR Error;
    std::memset(&Info, 0, sizeof(Info));
    std::memset(&Error, 0, sizeof(Error));
    Info.err = jpeg_std_error(&Error.Mgr);
    Error.Mgr.error_exit = OnJpegError;
    Error.Mgr.emit_message = OnJpegMessage;
    CBoxReducer Reducer;
    std::vector<unsigned char> Line, Rgb;
    long lSourceWidth = 0, lSourceHeight = 0;
    bool bOk = false;
    try {
        bOk = RunJpegDecode(&Info, &Error, pFile, lPageWidth, lPageHeight, &Reducer, &Line, &Rgb, &lSourceWidth,
                            &lSourceHeight, &Plan, &nOrientation, &pImage->Colour);
    } catch (const std::bad_alloc&) {
        std::snprintf(Error.szMessage, sizeof(Error.szMessage), "Out of memory.");
    }
    jpeg_destroy_decompress(&Info);
    if (!bOk) {
        if (Error.nCode == JERR_NO_BACKING_STORE || Error.nCode == JERR_OUT_OF_MEMORY)
            *pstrError = "The JPEG picture (" + std::to_string(lSourceWidth) + " x " + std::to_string(lSourceHeight) +
                         ", progressive) is too large to print: it would need more than " +
                         std::to_string(kJpegMemoryLimit >> 20) + " MB to decode.";
        else
            *pstrError = std::string("The JPEG picture is damaged: ") + Error.szMessage + ".";
        return false;
    }
    TakeDecoded(lSourceWidth, lSourceHeight, Reducer, pImage);
    TakePlan(Plan, nOrientation, pImage);
    return true;
}

// ---- PNG -------------------------------------------------------------

struct tagPNG_ERROR {
    char szMessage[200];
};

[[noreturn]] void OnPngError(png_structp pPng, png_const_charp pszMessage)
{
    tagPNG_ERROR* pError = static_cast<tagPNG_ERROR*>(png_get_error_ptr(pPng));
    std::snprintf(pError->szMessage, sizeof(pError->szMessage), "%s", pszMessage != nullptr ? pszMessage : "error");
    png_longjmp(pPng, 1);
}

// Warnings (an unknown chunk, a colour profile it ignores) leave the
// picture whole: it prints.
void OnPngWarning(png_structp, png_const_charp) {}

// The EXIF orientation of an eXIf chunk libpng read before the pixels; 1
// when there is none (or libpng does not read the chunk).
int PngOrientation(png_structp pPng, png_infop pInfo)
{
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 uSize = 0;
    png_bytep pExif = nullptr;
    if (png_get_eXIf_1(pPng, pInfo, &uSize, &pExif) != 0 && pExif != nullptr)
        if (const int nOrientation = ExifOrientationFromTiff(pExif, uSize))
            return nOrientation;
#else
    (void)pPng;
    (void)pInfo;
#endif
    return 1;
}

bool RunPngDecode(png_structp pPng, png_infop pInfo, tagPNG_ERROR* pError, FILE* pFile, long lPageWidth,
                  long lPageHeight, CBoxReducer* pReducer, std::vector<unsigned char>* pWhole,
                  long* plSourceWidth, long* plSourceHeight, tagDECODE_PLAN* pPlan, int* pnOrientation,
                  tagPICTURE_COLOUR* pColour)
{
    if (setjmp(png_jmpbuf(pPng)) != 0)
        return false;
    png_init_io(pPng, pFile);
    png_set_user_limits(pPng, kMaxSide, kMaxSide);
    png_read_info(pPng, pInfo);
    ReadPngColour(pPng, pInfo, pColour);
    const png_uint_32 uWidth = png_get_image_width(pPng, pInfo);
    const png_uint_32 uHeight = png_get_image_height(pPng, pInfo);
    *plSourceWidth = static_cast<long>(uWidth);
    *plSourceHeight = static_cast<long>(uHeight);
    const int nColorType = png_get_color_type(pPng, pInfo);

    // Everything becomes 8-bit RGB; transparency is laid over white paper.
    png_set_expand(pPng);
    png_set_strip_16(pPng);
    if (nColorType == PNG_COLOR_TYPE_GRAY || nColorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(pPng);
    png_color_16 White{};
    White.red = White.green = White.blue = White.gray = 255;
    if ((nColorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(pPng, pInfo, PNG_INFO_tRNS) != 0)
        png_set_background(pPng, &White, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    const int nPasses = png_set_interlace_handling(pPng);
    png_read_update_info(pPng, pInfo);
    if (png_get_rowbytes(pPng, pInfo) != 3 * static_cast<std::size_t>(uWidth)) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage), "unsupported pixel format");
        return false;
    }

    *pnOrientation = PngOrientation(pPng, pInfo);
    *pPlan = PlanDecode(*plSourceWidth, *plSourceHeight, *pnOrientation, lPageWidth, lPageHeight, pPlan->eRequest);
    const double dScale = pPlan->dScale;
    if (dScale <= 0) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage), "it has no pixels");
        return false;
    }
    const int nFactor = BoxFactor(dScale, *plSourceWidth, *plSourceWidth);
    if (nPasses > 1 && static_cast<unsigned long>(uWidth) * uHeight > kMaxWholePngPixels) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage),
                      "an interlaced picture of %lu x %lu pixels is more than this printer decodes (%lu megapixels)",
                      static_cast<unsigned long>(uWidth), static_cast<unsigned long>(uHeight),
                      kMaxWholePngPixels >> 20);
        return false;
    }
    if (!pReducer->Start(*plSourceWidth, *plSourceHeight, nFactor, *pnOrientation, pPlan->Window)) {
        std::snprintf(pError->szMessage, sizeof(pError->szMessage), "out of memory");
        return false;
    }
    const std::size_t nRowBytes = 3 * static_cast<std::size_t>(uWidth);
    if (nPasses > 1) {
        // Each pass fills in more of every line: the picture is read whole.
        pWhole->assign(nRowBytes * uHeight, 0);
        for (int nPass = 0; nPass < nPasses; ++nPass)
            for (png_uint_32 y = 0; y < uHeight; ++y)
                png_read_row(pPng, pWhole->data() + y * nRowBytes, nullptr);
        for (png_uint_32 y = 0; y < uHeight; ++y)
            pReducer->AddLine(pWhole->data() + y * nRowBytes);
    } else {
        pWhole->resize(nRowBytes);
        for (png_uint_32 y = 0; y < uHeight; ++y) {
            png_read_row(pPng, pWhole->data(), nullptr);
            pReducer->AddLine(pWhole->data());
        }
    }
    png_read_end(pPng, nullptr);
    return true;
}

bool DecodePng(FILE* pFile, long lPageWidth, long lPageHeight, tagDECODED_IMAGE* pImage,
               std::string* pstrError)
{
    tagDECODE_PLAN Plan;
    Plan.eRequest = pImage->eRequest;
    int nOrientation = 1;
    tagPNG_ERROR Error{};
    png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Error, OnPngError, OnPngWarning);
    png_infop pInfo = pPng != nullptr ? png_create_info_struct(pPng) : nullptr;
    if (pInfo == nullptr) {
        png_destroy_read_struct(&pPng, nullptr, nullptr);
        *pstrError = "Out of memory.";
        return false;
    }
    CBoxReducer Reducer;
    std::vector<unsigned char> Whole;
    long lSourceWidth = 0, lSourceHeight = 0;
    bool bOk = false;
    try {
        bOk = RunPngDecode(pPng, pInfo, &Error, pFile, lPageWidth, lPageHeight, &Reducer, &Whole, &lSourceWidth,
                           &lSourceHeight, &Plan, &nOrientation, &pImage->Colour);
    } catch (const std::bad_alloc&) {
        std::snprintf(Error.szMessage, sizeof(Error.szMessage), "out of memory");
    }
    png_destroy_read_struct(&pPng, &pInfo, nullptr);
    if (!bOk) {
        *pstrError = std::string("The PNG picture cannot be printed: ") + Error.szMessage + ".";
        return false;
    }
    TakeDecoded(lSourceWidth, lSourceHeight, Reducer, pImage);
    TakePlan(Plan, nOrientation, pImage);
    return true;
}

} // namespace

void UsePictureColour(pappl_job_t* pJob, const tagPICTURE_COLOUR& Colour)
{
    if (!Colour.strIgnored.empty())
        papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "The picture's colour: %s; it prints as sRGB.", Colour.strIgnored.c_str());
    if (Colour.Profile.empty())
        return;
    papplLogJob(pJob, PAPPL_LOGLEVEL_INFO, "The picture's colour space: %s (%zu bytes), converted to sRGB.",
                Colour.strSource.c_str(), Colour.Profile.size());
    AppJobSetSourceProfile(pJob, Colour.Profile);
}

double FillScale(long lWidth, long lHeight, long lPageWidth, long lPageHeight)
{
    if (lWidth <= 0 || lHeight <= 0 || lPageWidth <= 0 || lPageHeight <= 0)
        return 0;
    const bool bTurn = TurnsOnto(lWidth, lHeight, lPageWidth, lPageHeight);
    const double dWidth = static_cast<double>(bTurn ? lHeight : lWidth);
    const double dHeight = static_cast<double>(bTurn ? lWidth : lHeight);
    return std::max(static_cast<double>(lPageWidth) / dWidth, static_cast<double>(lPageHeight) / dHeight);
}

bool DecodePicture(const char* pszPath, long lPageWidth, long lPageHeight, tagDECODED_IMAGE* pImage,
                   std::string* pstrError)
{
    FilePtr pFile(pszPath != nullptr ? std::fopen(pszPath, "rb") : nullptr);
    if (!pFile) {
        *pstrError = std::string("Unable to open the picture: ") + std::strerror(errno) + ".";
        return false;
    }
    unsigned char abyMagic[8] = {};
    const std::size_t nMagic = std::fread(abyMagic, 1, sizeof(abyMagic), pFile.get());
    std::rewind(pFile.get());
    if (nMagic >= 3 && abyMagic[0] == 0xFF && abyMagic[1] == 0xD8 && abyMagic[2] == 0xFF)
        return DecodeJpeg(pFile.get(), lPageWidth, lPageHeight, pImage, pstrError);
    if (nMagic == 8 && png_sig_cmp(abyMagic, 0, 8) == 0)
        return DecodePng(pFile.get(), lPageWidth, lPageHeight, pImage, pstrError);
    *pstrError = nMagic == 0 ? "The picture is empty." : "The document is neither a JPEG nor a PNG picture.";
    return false;
}

bool PrintImageCallback(pappl_job_t* pJob, pappl_device_t* pDevice, void*)
{
    pappl_pr_driver_data_t DriverData;
    papplPrinterGetDriverData(papplJobGetPrinter(pJob), &DriverData);
    pappl_pr_options_t* pOptions = papplJobCreatePrintOptions(pJob, 1, false);
    if (pOptions == nullptr)
        return false;
    papplJobSetImpressions(pJob, 1);
    if (!DriverData.rstartjob_cb(pJob, pOptions, pDevice)) {
        papplJobDeletePrintOptions(pOptions);
        return false;
    }

    // The picture is decoded for the layout's page; the driver turns and
    // scales it onto the page as it does every page of another size.
    tagAPP_PAGE_GEOMETRY Page;
    bool bOk = AppJobPageGeometry(pJob, &Page);
    tagDECODED_IMAGE Image;
    std::string strError;
    // PAPPL 1.3.1 takes a Cancel-Job that comes while the job thread is
    // starting for a job not yet begun: it removes the document and marks
    // the job cancelled, and the thread then processes it anyway. A
    // document gone before it was opened is that cancel.
    const char* pszFile = papplJobGetFilename(pJob);
    if (bOk && pszFile != nullptr && access(pszFile, F_OK) != 0 && errno == ENOENT) {
        papplLogJob(pJob, PAPPL_LOGLEVEL_INFO, "The document was removed by a cancel before the job began.");
        papplJobCancel(pJob);
        bOk = false;
    }
    Image.eRequest = PrintScalingRequest(pOptions->print_scaling);
    if (bOk && !DecodePicture(pszFile, Page.lWidth, Page.lHeight, &Image, &strError)) {
        papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "%s", strError.c_str());
        papplJobSetMessage(pJob, "%s", strError.c_str());
        papplJobSetReasons(pJob, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        bOk = false;
    }
    if (bOk) {
        papplLogJob(pJob, PAPPL_LOGLEVEL_INFO,
                    "Picture %ld x %ld (EXIF orientation %d), decoded at %ld x %ld for a %ld x %ld page.",
                    Image.lSourceWidth, Image.lSourceHeight, Image.nOrientation, Image.lWidth, Image.lHeight,
                    Page.lWidth, Page.lHeight);
        // The picture goes onto the page as decided for its own size.
        AppJobSetPictureScaling(pJob, Image.eScaling);
        UsePictureColour(pJob, Image.Colour);
        tagAPP_PAGE_GEOMETRY Picture;
        Picture.lWidth = Image.lWidth;
        Picture.lHeight = Image.lHeight;
        SetLayoutPageHeader(Picture, &pOptions->header);
        bOk = DriverData.rstartpage_cb(pJob, pOptions, pDevice, 1);
        const tagRGB_IMAGE View = Image.View();
        for (long y = 0; bOk && y < View.lHeight && !papplJobIsCanceled(pJob); ++y)
            bOk = DriverData.rwriteline_cb(pJob, pOptions, pDevice, static_cast<unsigned>(y),
                                           View.pPixels + static_cast<std::size_t>(y) * View.nStride);
        // The driver holds its own copy now.
        std::vector<unsigned char>().swap(Image.Pixels);
        bOk = DriverData.rendpage_cb(pJob, pOptions, pDevice, 1) && bOk;
        if (bOk)
            papplJobSetImpressionsCompleted(pJob, 1);
    }
    bOk = DriverData.rendjob_cb(pJob, pOptions, pDevice) && bOk;
    papplJobDeletePrintOptions(pOptions);
    return bOk;
}

EPrintScaling PrintScalingRequest(pappl_scaling_t eScaling)
{
    switch (eScaling) {
    case PAPPL_SCALING_AUTO_FIT: return EPrintScaling::AutoFit;
    case PAPPL_SCALING_FILL: return EPrintScaling::Fill;
    case PAPPL_SCALING_FIT: return EPrintScaling::Fit;
    case PAPPL_SCALING_NONE: return EPrintScaling::None;
    default: return EPrintScaling::Auto;
    }
}

void RegisterImageFilters(pappl_system_t* pSystem)
{
    // What jpeg-x-dimension-supported and jpeg-y-dimension-supported say:
    // libjpeg's largest side. Every baseline JPEG up to it prints in
    // bounded memory; a progressive one also needs its coefficients within
    // kJpegMemoryLimit (refused with a message otherwise).
    papplSystemSetMaxImageSize(pSystem, static_cast<size_t>(kJpegMemoryLimit), kMaxJpegSide, kMaxJpegSide);
    papplSystemAddMIMEFilter(pSystem, "image/jpeg", kDriverFormat, PrintImageCallback, nullptr);
    papplSystemAddMIMEFilter(pSystem, "image/png", kDriverFormat, PrintImageCallback, nullptr);
}
