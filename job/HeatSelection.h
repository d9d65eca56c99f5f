#pragma once

// The heat file's planes chosen for one sheet, and the heating upload
// image built from them. Only the heat file and the arguments are read.

// One directory entry of a heat file, or one entry of the selection that
// goes into the heating upload image.
struct HEATTB_HEADER {
    unsigned char byPlaneId;
    unsigned long dwWordCount;   // plane length in 16-bit words
    unsigned long dwFileOffset;  // offset of the plane data in the file
    unsigned long dwBlobOffset;  // offset of the plane data in the image
};

// The plane flags that select the heat file's planes (the print format's
// plane flags, base/PrinterCodes.h, are one set of them). Each primary
// plane comes with its secondaries of the groups A0 to D0.
inline constexpr unsigned short kSelectPlane3 = 0x0001;
inline constexpr unsigned short kSelectPlane2 = 0x0002;
inline constexpr unsigned short kSelectPlane1 = 0x0004;
inline constexpr unsigned short kSelectPlane16Or17 = 0x0008;  // plane 16 with kSelectPlane16, 17 with kSelectPlane17
inline constexpr unsigned short kSelectPlane4 = 0x0010;       // also makes the finish plane prefer 33 to 32
inline constexpr unsigned short kSelectMatte = 0x0040;        // the finish plane is 34
inline constexpr unsigned short kSelectFinish = 0x0080;       // the finish plane: 32 or 33, or 34 with kSelectMatte
inline constexpr unsigned short kSelectPlane17 = 0x0100;
inline constexpr unsigned short kSelectPlane16 = 0x0200;
inline constexpr unsigned short kSelectPlane18 = 0x0400;
inline constexpr unsigned short kSelectPlane19 = 0x0800;

// The extra flags: which of planes 128, 129 and 130 is required (the
// lowest bit set wins; another non-zero value requires 128).
inline constexpr unsigned short kExtraPlane128 = 0x1;
inline constexpr unsigned short kExtraPlane129 = 0x2;
inline constexpr unsigned short kExtraPlane130 = 0x4;

// What a sheet's heating upload selects: its plane flags, plane 64 and
// plane 129.
inline constexpr bool kSheetNeedsPlane64 = true;
inline constexpr unsigned short kSheetExtraFlags = kExtraPlane129;

// Reads the heat file at pszPath, selects its planes and builds the upload
// image in pImage. With a null image, or one smaller than needed, only the
// size is computed. *pdwNeeded (when not null) receives the image's size.
// False for a null path, all three selection inputs zero, a file that
// cannot be read or whose directory or planes lie outside it, or a
// selection that fails.
bool GetInsillicaHeatData(const char* pszPath, unsigned char* pImage, unsigned long dwImageSize,
                          unsigned long* pdwNeeded, unsigned short wPlaneFlags, bool bPlane64,
                          unsigned short wExtraFlags);

// The plane selection: sets byCount to 0 and appends to pSelection the
// planes of the directory the flags select, in upload order. False when
// either list is null or a required plane is missing.
bool GetPlaneNumWithHAC(HEATTB_HEADER* pSelection, unsigned char& byCount, HEATTB_HEADER* pDirectory,
                        unsigned char byEntries, unsigned short wPlaneFlags, bool bPlane64,
                        unsigned short wExtraFlags);

// Appends the first directory entry with the plane id to the selection at
// byCount and counts it; false, changing nothing, when there is none.
bool FindPlaneIndex(unsigned char& byCount, HEATTB_HEADER* pSelection, HEATTB_HEADER* pDirectory,
                    unsigned long dwEntries, unsigned char byPlaneId);
