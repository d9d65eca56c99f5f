#include "app/AppMedia.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int PixelsToHundredthsMm(unsigned nPixels)
{
    // 2540 hundredths of a millimetre to the inch, 300 pixels to the inch.
    return static_cast<int>((static_cast<unsigned long>(nPixels) * 2540 + 299) / 300);
}

namespace {

// The smallest four-decimal inch figure that CUPS reads back (it truncates
// to hundredths of a millimetre) as exactly nHundredths.
std::string InchFigure(int nHundredths)
{
    // Ten-thousandths of an inch, rounded up: 1/10000 in = 0.254 hundredths.
    const long lTenThousandths = (static_cast<long>(nHundredths) * 10000 + 2539) / 2540;
    char szText[32];
    std::snprintf(szText, sizeof(szText), "%ld.%04ld", lTenThousandths / 10000, lTenThousandths % 10000);
    // Trailing zeros are dropped ("6.5000" reads as "6.5").
    std::string str(szText);
    while (str.back() == '0')
        str.pop_back();
    if (str.back() == '.')
        str.pop_back();
    return str;
}

} // namespace

std::string PwgMediaName(const tagPAPER_CODE& Paper)
{
    std::string strLayout;
    const char* psz = Paper.pszName;
    if (*psz == 'P')
        ++psz;
    for (; *psz != '\0'; ++psz) {
        const unsigned char c = static_cast<unsigned char>(*psz);
        strLayout += (c == '_' || c == '.') ? '-' : static_cast<char>(std::tolower(c));
    }
    return "oe_" + strLayout + "_" + InchFigure(PixelsToHundredthsMm(Paper.wPageWidth)) + "x" +
           InchFigure(PixelsToHundredthsMm(Paper.wPageHeight)) + "in";
}

const tagPAPER_CODE* FindPaperByPwgName(const char* pszName)
{
    if (pszName == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i)
        if (PwgMediaName(kPaperCodes[i]) == pszName)
            return &kPaperCodes[i];
    return nullptr;
}

const tagPAPER_CODE* FindPaperBySize(int nWidth, int nLength)
{
    constexpr int kSlack = 2;
    for (std::size_t i = 0; i < kPaperCodeCount; ++i) {
        const int nDw = PixelsToHundredthsMm(kPaperCodes[i].wPageWidth) - nWidth;
        const int nDl = PixelsToHundredthsMm(kPaperCodes[i].wPageHeight) - nLength;
        if (nDw >= -kSlack && nDw <= kSlack && nDl >= -kSlack && nDl <= kSlack)
            return &kPaperCodes[i];
    }
    return nullptr;
}

int PaperStyleForMediaType(const char* pszType)
{
    if (pszType != nullptr)
        for (int i = 0; i < kMediaTypeCount; ++i)
            if (std::strcmp(kMediaTypes[i], pszType) == 0)
                return i;
    return 0;
}
