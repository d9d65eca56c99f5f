#include "base/Util0.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void GetErrorString(unsigned long dwStatus, char* pszMessage)
{
    GetErrorString(dwStatus, pszMessage, kMaxMessageSize);
}

void GetErrorString(unsigned long dwStatus, char* pszMessage, std::size_t nSize)
{
    if (pszMessage == nullptr || nSize == 0)
        return;
    const tagMSG_TABLE_ROW* pRow = FindStatusRow(dwStatus);
    const char* pszFound = pRow != nullptr ? pRow->pszMessage : "";
    // Cut to the room given, always terminated.
    const std::size_t nLen = std::min(std::strlen(pszFound), nSize - 1);
    std::memcpy(pszMessage, pszFound, nLen);
    pszMessage[nLen] = '\0';
}

namespace {

// Value of a hexadecimal digit, or -1. A lower-case letter is turned into
// its capital in place.
int HexDigit(char& c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void PutLe16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

constexpr std::size_t kBmpHeaderSize = 54;
constexpr std::size_t kPaletteSize = 256 * 4;
constexpr std::size_t kMaxWritePiece = 1048576;

} // namespace

unsigned long HexToValue(char* pszText, unsigned char* pbyOut)
{
    if (pszText == nullptr || pbyOut == nullptr)
        return 0;
    unsigned long dwCount = 0;
    char* p = pszText;
    while (*p != '\0') {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            break;
        int nHigh = HexDigit(p[0]);
        if (nHigh < 0)
            break;
        unsigned char byValue;
        if (p[1] == '\0' || p[1] == ' ') {
            byValue = static_cast<unsigned char>(nHigh);
        } else {
            int nLow = HexDigit(p[1]);
            if (nLow < 0)
                break;
            byValue = static_cast<unsigned char>(nHigh * 16 + nLow);
        }
        pbyOut[dwCount++] = byValue;
        if (p[1] == '\0')
            break;
        p += 2;
    }
    return dwCount;
}

bool SaveToBmpFile(const char* pszName, const tagBITMAP* pBitmap, unsigned long dwDpi)
{
    if (pszName == nullptr || pBitmap == nullptr || pszName[0] == '\0' || std::strchr(pszName, '/') != nullptr)
        return false;
    char szPath[256];
    int nLen = std::snprintf(szPath, sizeof(szPath), "/tmp/%s", pszName);
    if (nLen < 0 || static_cast<std::size_t>(nLen) >= sizeof(szPath))
        return false;

    const int64_t nWidth = pBitmap->bmWidth;
    const int64_t nHeight = pBitmap->bmHeight;
    const int64_t nLineBytes = pBitmap->bmWidthBytes;
    const long nDepth = static_cast<long>(pBitmap->bmPlanes) * pBitmap->bmBitsPixel;
    if (nWidth < 0 || nHeight < 0 || nLineBytes < 0 || nWidth > INT32_MAX || nHeight > INT32_MAX)
        return false;

    // Everything that goes into the file must be describable by the 32-bit
    // size field of the header.
    const bool bPalette = nDepth == 8;
    const uint64_t qwOffset = kBmpHeaderSize + (bPalette ? kPaletteSize : 0);
    if (nLineBytes > UINT32_MAX)
        return false;
    // Below 2^63: both factors were bounded above.
    uint64_t qwData = static_cast<uint64_t>(nLineBytes) * static_cast<uint64_t>(nHeight);
    if (qwData > UINT32_MAX)
        return false;
    if (nDepth != 24)
        qwData *= pBitmap->bmPlanes;
    if (qwData > UINT32_MAX - qwOffset)
        return false;
    if (qwData > 0 && pBitmap->bmBits == nullptr)
        return false;

    // Pixels per metre, rounded the way the dump has always done it:
    // integer part of dpi / 25.4 * 1000, plus one.
    double dPerMetre = static_cast<double>(dwDpi) / 25.4 * 1000.0;
    uint32_t dwPerMetre = dPerMetre >= static_cast<double>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX)
                                                                      : static_cast<uint32_t>(dPerMetre) + 1;

    unsigned char abyHeader[kBmpHeaderSize] = {};
    abyHeader[0] = 'B';
    abyHeader[1] = 'M';
    PutLe32(abyHeader + 2, static_cast<uint32_t>(qwOffset + qwData));
    PutLe32(abyHeader + 10, static_cast<uint32_t>(qwOffset));
    PutLe32(abyHeader + 14, 40);
    PutLe32(abyHeader + 18, static_cast<uint32_t>(nWidth));
    PutLe32(abyHeader + 22, static_cast<uint32_t>(nHeight));
    PutLe16(abyHeader + 26, pBitmap->bmPlanes);
    PutLe16(abyHeader + 28, static_cast<uint16_t>(pBitmap->bmBitsPixel));
    PutLe32(abyHeader + 38, dwPerMetre);
    PutLe32(abyHeader + 42, dwPerMetre);
    PutLe32(abyHeader + 46, bPalette ? 256 : 0);
    PutLe32(abyHeader + 50, bPalette ? 256 : 0);

    // /tmp is writable by anyone: never follow a link planted there, never
    // block on a planted FIFO, and write only into a plain file of our own
    // with no other name. The file is emptied only after those checks.
    int fd = ::open(szPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }

    bool bOk = WriteAll(fd, abyHeader, sizeof(abyHeader));
    if (bOk && bPalette) {
        unsigned char abyPalette[kPaletteSize];
        for (std::size_t i = 0; i < 256; ++i)
            std::memset(abyPalette + i * 4, static_cast<int>(i), 4);
        bOk = WriteAll(fd, abyPalette, sizeof(abyPalette));
    }
    if (nDepth == 24) {
        // BMP rows run bottom to top.
        for (int64_t y = nHeight - 1; bOk && y >= 0; --y)
            bOk = WriteAll(fd, pBitmap->bmBits + y * nLineBytes, static_cast<std::size_t>(nLineBytes));
    } else {
        const unsigned char* p = pBitmap->bmBits;
        uint64_t qwLeft = qwData;
        while (bOk && qwLeft > 0) {
            std::size_t nPiece = qwLeft > kMaxWritePiece ? kMaxWritePiece : static_cast<std::size_t>(qwLeft);
            bOk = WriteAll(fd, p, nPiece);
            p += nPiece;
            qwLeft -= nPiece;
        }
    }
    if (::close(fd) != 0)
        bOk = false;
    return bOk;
}

bool ReadBinFile(const char* pszPath, unsigned char** ppBuffer, unsigned long* pdwSize)
{
    if (pszPath == nullptr)
        return false;
    std::FILE* pFile = std::fopen(pszPath, "rb");
    if (pFile == nullptr)
        return false;
    if (std::fseek(pFile, 0, SEEK_END) != 0) {
        std::fclose(pFile);
        return false;
    }
    long nLength = std::ftell(pFile);
    if (nLength < 0) {
        std::fclose(pFile);
        return false;
    }
    unsigned long dwLength = static_cast<unsigned long>(nLength);

    if (ppBuffer == nullptr) {
        std::fclose(pFile);
        if (pdwSize != nullptr)
            *pdwSize = dwLength;
        return true;
    }

    unsigned char* pBlock = *ppBuffer;
    if (pBlock == nullptr) {
        pBlock = new (std::nothrow) unsigned char[dwLength == 0 ? 1 : dwLength];
        if (pBlock == nullptr) {
            std::fclose(pFile);
            return false;
        }
    }
    std::rewind(pFile);
    // A short read is not an error here: the length is what was asked for.
    (void)std::fread(pBlock, 1, dwLength, pFile);
    std::fclose(pFile);
    *ppBuffer = pBlock;
    if (pdwSize != nullptr)
        *pdwSize = dwLength;
    return true;
}

int OpenRegularFile(const char* pszPath)
{
    if (pszPath == nullptr)
        return -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer for ever.
    const int fd = ::open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    // Reads of a regular file never wait; the flag is cleared all the same
    // so the descriptor behaves as an ordinary one.
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags != -1)
        (void)fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularFileForReading(const char* pszPath)
{
    const int fd = OpenRegularFile(pszPath);
    if (fd < 0)
        return nullptr;
    std::FILE* pFile = fdopen(fd, "rb");
    if (pFile == nullptr)
        ::close(fd);
    return pFile;
}
