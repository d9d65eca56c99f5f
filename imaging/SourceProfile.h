#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A picture's own colour space (an ICC profile), converted to the sRGB the
// colour table expects. The conversion is not a pass over the pixels: it
// is folded into the 33 x 33 x 33 colour table at its nodes. Each node's
// RGB goes through the profile's transform to sRGB (Little CMS), and the
// colour table is looked up at that sRGB value with the interpolation the
// converter uses (tetrahedral, the converter's node spacing), as Little
// CMS's own optimiser resamples a joined pipeline. A pixel then still costs
// one look-up, in a table that holds both steps.
//
// Profiles are passed as ICC bytes, the ones built here (for a PNG's gAMA
// and cHRM, or a camera's Adobe RGB without a profile) included.

// The rendering intent of the source-to-sRGB transform (IPP
// print-rendering-intent). The values are the job option's.
enum class ERenderingIntent : uint8_t {
    // Perceptual where the profile has a perceptual table of its own,
    // relative colorimetric otherwise (ResolveRenderingIntent).
    Auto = 0,
    Perceptual = 1,
    Relative = 2,
};

// The chromaticities of an RGB space (CIE xy of its white and primaries).
struct tagRGB_CHROMATICITIES {
    double dWhiteX, dWhiteY;
    double dRedX, dRedY;
    double dGreenX, dGreenY;
    double dBlueX, dBlueY;
};

// sRGB's (ITU-R BT.709 primaries, D65 white).
inline constexpr tagRGB_CHROMATICITIES kSrgbChromaticities = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
// Adobe RGB (1998): D65 white, its published primaries, gamma 563/256.
inline constexpr tagRGB_CHROMATICITIES kAdobeRgbChromaticities = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
inline constexpr double kAdobeRgbGamma = 563.0 / 256.0;

// An RGB matrix-shaper profile of these chromaticities with a pure power
// curve of exponent dGamma (the decoding exponent: 2.2 for a PNG gAMA of
// 0.45455). Empty when the values make no profile (a degenerate primary
// triangle, a gamma that is not positive and finite).
std::vector<unsigned char> MakeRgbProfile(const tagRGB_CHROMATICITIES& Chroma, double dGamma);
// Adobe RGB (1998), for a camera picture that says so only in its EXIF.
std::vector<unsigned char> MakeAdobeRgbProfile();

// True when the bytes are an ICC profile Little CMS reads whose colour
// space is RGB and which can be an input profile (the only kind the RGB
// pictures this printer takes can carry). Otherwise false, with the reason
// for a person in *pstrWhy (may be null).
bool IsUsableRgbProfile(const unsigned char* pIcc, std::size_t nIcc, std::string* pstrWhy);

// What Auto means for this profile (Perceptual or Relative); other intents
// come back as they are. Relative for bytes that are no usable profile.
ERenderingIntent ResolveRenderingIntent(const unsigned char* pIcc, std::size_t nIcc, ERenderingIntent eIntent);

enum class EFoldResult : uint8_t {
    Folded,      // the table holds the profile's transform
    Identity,    // the profile is sRGB as far as the table can tell: the table is kept as it is
    BadProfile,  // no usable RGB profile: the table is kept as it is
    NoMemory,    // the table is kept as it is
};

// Folds the transform from the profile to sRGB into the colour table pTable
// (kColorTableSize bytes, imaging/ClrCvt.h's layout) and writes the result
// to pOut (the same size; may not be pTable). Identity when every node's
// sRGB value lies within a quarter of a level of the node itself: pOut is
// then a copy of pTable, so a picture tagged sRGB prints as an untagged one.
EFoldResult FoldProfileIntoTable(const unsigned char* pIcc, std::size_t nIcc, ERenderingIntent eIntent,
                                 const unsigned char* pTable, unsigned char* pOut);

// The folded tables a job keeps: one per colour table, profile and intent,
// so a profile is folded once per job whatever the number of sheets. At
// most kMaxEntries are kept (the oldest goes first).
class CProfileFolds {
public:
    static constexpr std::size_t kMaxEntries = 4;

    // The table to convert with for the colour table pTable, the profile
    // and the intent: the folded one, or pTable itself when the fold gave
    // Identity, BadProfile or NoMemory (said in *peResult, may be null).
    const unsigned char* TableFor(const unsigned char* pTable, const unsigned char* pIcc, std::size_t nIcc,
                                  ERenderingIntent eIntent, EFoldResult* peResult = nullptr);
    // How many folds were made.
    unsigned long FoldCount() const { return m_dwFolds; }

private:
    struct tagENTRY {
        uint64_t qwProfileHash = 0;
        uint64_t qwTableHash = 0;
        std::vector<unsigned char> Profile;
        ERenderingIntent eIntent = ERenderingIntent::Auto;
        EFoldResult eResult = EFoldResult::BadProfile;
        std::unique_ptr<unsigned char[]> pBase;    // the colour table folded into
        std::unique_ptr<unsigned char[]> pFolded;  // null unless Folded
    };
    std::vector<tagENTRY> m_Entries;
    unsigned long m_dwFolds = 0;
};

// What a conversion needs to print a picture in its own colour space: its
// profile and intent, and the folds kept across sheets (null: folded for
// that conversion alone). The conversion says in eResult what it did.
struct tagSOURCE_COLOUR {
    const unsigned char* pIcc = nullptr;
    std::size_t nIcc = 0;
    ERenderingIntent eIntent = ERenderingIntent::Auto;
    CProfileFolds* pFolds = nullptr;
    EFoldResult eResult = EFoldResult::Identity;
};
