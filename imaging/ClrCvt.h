#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct tagSOURCE_COLOUR;

// RGB to yellow, magenta and cyan planes through a 33 x 33 x 33 colour table
// with tetrahedral interpolation.
//
// Colour table layout (file and built-in table alike): 35937 cells of three
// bytes, no header. Node n of an input axis stands for the value 8 * n (node
// 32 for 255). The cell of blue node b, green node g and red node r starts at
// byte ((b * 33 + g) * 33 + r) * 3; it holds the device red, green and blue
// values, 255 meaning no ink.

inline constexpr unsigned long kColorTableSize = 107811;   // 35937 cells x 3 bytes
inline constexpr int kColorGridNodes = 33;

// The table the converter falls back on when no table file can be read.
extern const unsigned char W18n_CCPPri[kColorTableSize];

// Result codes of LoadColorTable (and so of ConvertBGR2YMC): a domain of
// their own, which no other code is compared with. The kClrTbl* names stay.
enum class EColorTableResult : unsigned long {
    Exact = 0,             // the file asked for (or media 0)
    NotFound = 2,          // no file opened: built-in table
    ShortFile = 13,        // file too short: built-in table
    NoMemory = 14,         // no memory: built-in table
    LongFile = 15,         // file longer than a table: built-in table
    OtherVersion = 20000,  // a lower version was read
};
inline constexpr EColorTableResult kClrTblExact = EColorTableResult::Exact;
inline constexpr EColorTableResult kClrTblNotFound = EColorTableResult::NotFound;
inline constexpr EColorTableResult kClrTblShortFile = EColorTableResult::ShortFile;
inline constexpr EColorTableResult kClrTblNoMemory = EColorTableResult::NoMemory;
inline constexpr EColorTableResult kClrTblOtherVersion = EColorTableResult::OtherVersion;
inline constexpr EColorTableResult kClrTblLongFile = EColorTableResult::LongFile;

// The colour transform of one colour table: the conversion kernel's corner
// table (4 MiB), built from the table's cells and kept with a copy of them.
// A job keeps one for all its sheets, so the corner table is built once per
// colour table: again only when a sheet's table (another media, version or
// file) differs from the one it was built from.
class CColorTransform {
public:
    CColorTransform() = default;
    CColorTransform(const CColorTransform&) = delete;
    CColorTransform& operator=(const CColorTransform&) = delete;

    // The corner table for the 33 x 33 x 33 table pTable (kColorTableSize
    // bytes): the one already built when pTable holds the same bytes, else
    // a new one. Null when there is no memory for it.
    const int32_t* CornersFor(const unsigned char* pTable);
    // How many corner tables were built.
    unsigned long BuildCount() const { return m_dwBuilds; }

private:
    std::unique_ptr<unsigned char[]> m_pTable;  // the cells the corners were built from
    std::unique_ptr<int32_t[]> m_pCorners;
    unsigned long m_dwBuilds = 0;
};

class CClrCvt {
public:
    CClrCvt();
    ~CClrCvt();

    CClrCvt(const CClrCvt&) = delete;
    CClrCvt& operator=(const CClrCvt&) = delete;

    // Finds and reads the table for the prefix code, the packed media (low
    // 16 bits) and version (bits 16 to 31), and the alternate-table bit in
    // pszDir ("." when null). Always leaves a usable table behind; returns
    // one of the kClrTbl* codes. dwDeviceCode takes no part in the search.
    EColorTableResult LoadColorTable(const char* pszDir, unsigned char byPrefix,
                                 unsigned long dwMediaVersion, unsigned long dwDeviceCode,
                                 bool bAltTable);

    // Converts height rows of width pixels into the yellow, magenta and cyan
    // planes at pDst (each row padded to a multiple of 4 bytes; the padding
    // bytes are not written). byPixelOrder selects the pixel layout (1: three
    // bytes blue, green, red). False when the input curves fail or a pixel
    // pointer is null for a non-empty image; the planes are then unwritten.
    bool Convert(const unsigned char* pSrc, unsigned char* pDst, unsigned long dwBytesPerLine,
                 unsigned long dwWidth, unsigned long dwHeight, unsigned char byPixelOrder);

    // Builds the raised-black input curves from the image's histogram (or
    // identity curves for an image that is not dark). False when a curve
    // pointer is null.
    bool ModifyRGBCurve(const unsigned char* pSrc, unsigned long dwBytesPerLine,
                        unsigned long dwWidth, unsigned long dwHeight,
                        unsigned char byBytesPerPixel, unsigned char byRedPos,
                        unsigned char byGreenPos, unsigned char byBluePos,
                        unsigned char* pRedCurve, unsigned char* pGreenCurve,
                        unsigned char* pBlueCurve);

    // Fills m_nBlueOffset, m_nGreenOffset and m_wWeight.
    void InitInterpolatePara();

    // Tetrahedral interpolation of one curve-mapped input triple (red, green,
    // blue) in pTable; writes the device red, green and blue to pOut.
    void Interp33To256C3(unsigned char* pOut, const unsigned char* pIn,
                         const unsigned char* pTable);

    // Converts with pTable (kColorTableSize bytes, not owned; it must
    // outlive the conversions) instead of the table LoadColorTable chose:
    // that table with a picture's profile folded in (imaging/SourceProfile.h).
    void UseTable(const unsigned char* pTable) { m_pColorTable = pTable; }

    // Read access for callers and tests.
    const unsigned char* GetColorTable() const { return m_pColorTable; }
    bool IsTableOwned() const { return m_bTableOwned; }
    bool IsCurveEnabled() const { return m_bCurveEnable; }
    // With true, Convert may give the source's memory back to the system
    // as its rows are converted (whole pages only): the source then reads
    // as zeros. For a sheet that is not needed after its conversion, so the
    // sheet and the planes are not both resident in full.
    void SetReleaseSource(bool bRelease) { m_bReleaseSource = bRelease; }
    // The transform Convert takes its corner table from (not owned; kept
    // by the caller across conversions); without one, Convert builds the
    // corner table for its own use.
    void SetTransform(CColorTransform* pTransform) { m_pTransform = pTransform; }
    double GetBlackLevel() const { return m_dBlackLevel; }
    // The table file LoadColorTable read, or the first one it looked for
    // when none could be read; empty before it ran or for media code 0.
    const std::string& TablePath() const { return m_strTablePath; }

private:
    void ReleaseTable();

    bool m_bTableOwned;
    std::unique_ptr<unsigned char[]> m_pOwnedTable;  // a table read from a file
    const unsigned char* m_pColorTable;              // the owned table or the built-in one
    unsigned long m_nBlueOffset[kColorGridNodes];
    unsigned long m_nGreenOffset[kColorGridNodes];
    uint16_t m_wWeight[9][256];
    bool m_bCurveEnable;
    bool m_bReleaseSource = false;
    CColorTransform* m_pTransform = nullptr;
    double m_dBlackLevel;
    std::string m_strTablePath;
};

// Converts one blue-green-red sheet into the yellow, magenta and cyan planes
// with the colour table chosen by the media code, the ribbon code's low six
// bits (the table version) and the alternate-table bit, read from
// GetTableDirectory(). Returns LoadColorTable's result; the planes are
// written whatever it is. The print quality takes no part. bReleaseSource:
// see CClrCvt::SetReleaseSource. pTransform (may be null): the transform a
// job keeps across its sheets (see CColorTransform). pSource (may be null):
// the picture's own colour space, folded into the table chosen
// (imaging/SourceProfile.h); its eResult says what was done. Without it the
// picture is taken for sRGB.
EColorTableResult ConvertBGR2YMC(const unsigned char* pSrc, unsigned char* pDst,
                             unsigned long dwWidth, unsigned long dwBytesPerLine,
                             unsigned long dwHeight, unsigned char byPrintQuality,
                             uint16_t wRibbonCode, unsigned long dwDeviceCode,
                             unsigned char byPixelOrder, bool bAltTable,
                             unsigned char byMediaType, bool bReleaseSource = false,
                             CColorTransform* pTransform = nullptr, std::string* pstrTablePath = nullptr,
                             tagSOURCE_COLOUR* pSource = nullptr);
