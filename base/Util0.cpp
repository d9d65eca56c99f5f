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

namespace {

constexpr const char* kReloadRibbon = "Please reload a new ribbon cartridge.";
constexpr const char* kCloseDoor = "Please close the door before continue.";
constexpr const char* kUpdateDriver = "Please update printer driver and firmware.";
constexpr const char* kRefillPaper =
    "Please pull out the paper box and insert again after papers refill or sorting.";
constexpr const char* kNoResponse = "Printer has no response.";

} // namespace

const tagMSG_TABLE_ROW MSG_TABLE_ROLL_TYPE[kMsgTableRows] = {
    {0x0, "", nullptr},

    // Transport and link
    {0x13, "Write pointer is invalid.", nullptr},
    {0x14, "Write Pipe is invalid.", nullptr},
    {0x15, "WriteFile function error.", nullptr},
    {0x16, "WriteFile time out.", nullptr},
    {0x17, kNoResponse, nullptr},
    {0x18, kNoResponse, nullptr},
    {0x19, "Output data CRC error.", nullptr},
    {0x1A, kNoResponse, nullptr},
    {0x21, "Read header error.", nullptr},
    {0x22, "Read length error.", nullptr},
    {0x23, "Read pointer is invalid.", nullptr},
    {0x24, "Read Pipe is invalid.", nullptr},
    {0x25, "ReadFile function error.", nullptr},
    {0x26, "ReadFile time out.", nullptr},
    {0x27, kNoResponse, nullptr},
    {0x28, kNoResponse, nullptr},
    {0x29, "Printer response data CRC error.", nullptr},
    {0x2A, kNoResponse, nullptr},
    {0x42, "Read/Write pipe has been closed!", nullptr},
    {0x61, "Kernel error.", nullptr},
    {0x274D, "Connection refused.", nullptr},
    {0x80, "Printer is off-line!!", nullptr},

    // Job level
    {0x11000002, "Data format error!", "This print job will be cancelled."},
    {0x11000003, "Not support to query paper box type.", nullptr},
    {0x11000004, "The track data has wrong character.", nullptr},
    {0x11000005, "Connect magnetic stripe encoding module fail!", nullptr},
    {0x11000006, "Encoding magnetic stripe fail!", nullptr},
    {0x11000007, "Memory is not enough!!", nullptr},
    {0x11000008, "System resource is insufficient to print this page.", "Please reboot your system."},
    {0x11000009, "No embeded magnetic encoding module.", nullptr},
    {0x1100000C, "Print data is blank.", nullptr},
    {0x1100000F, "Table is too old.", kUpdateDriver},

    // Paper supply
    {0x8000, "Paper out or feeding error.", kRefillPaper},
    {0x10008000, "Paper out or paper low.", kRefillPaper},
    {0x8008, "Paper box missing!", nullptr},
    {0x8, "Paper box missing!", nullptr},
    {0x8010, "Paper roll mismatch!", nullptr},

    // Printer error states: paper roll
    {0x100FE, "Paper roll mismatch!", nullptr},

    // Printer error states: mechanism and memory
    {0x300FE, "Printing system encountered buffer under run.",
     "It is recommended to use Direct Printing mode printing your photo."},
    {0x301FE, "Command sequence error.", nullptr},
    {0x302FE, "Nand flash unformatted.", nullptr},
    {0x303FE, "Nand flash space is not enough.", nullptr},
    {0x304FE, "Heating parameter table incompatible.", kUpdateDriver},
    {0x30001, "SRAM error!", nullptr},
    {0x30101, "Cutter error!", nullptr},
    {0x30201, "ADC error!", nullptr},
    {0x30301, "NVRAM R/W error!", nullptr},
    {0x30302, "Check sum error - SDRAM!", nullptr},
    {0x30402, "DSP code check sum error!", nullptr},
    {0x30501, "Cam TPH error!", nullptr},
    {0x30601, "Cam pinch error!", nullptr},
    {0x30701, "Firmware write error!", nullptr},
    {0x30502, "Nvram CRC error!", nullptr},
    {0x30602, "Check sum error - SRAM!", nullptr},
    {0x30702, "Check sum error - FLASH!", nullptr},
    {0x30802, "Check sum error - wrong firmware!", nullptr},
    {0x30901, "ADC error in slave printer!", nullptr},
    {0x30A01, "Cam Platen error in slave printer!", nullptr},
    {0x30B01, "Nvram R/W error in slave printer!", nullptr},
    {0x30C02, "Nvram CRC error in slave printer!", nullptr},
    {0x30D02, "Check sum error in slave printer - SDRAM!", nullptr},
    {0x30E02, "Check sum error in slave printer - SRAM!", nullptr},
    {0x30F02, "Check sum error in slave printer - FLASH!", nullptr},
    {0x31002, "Check sum error in slave printer - wrong firmware!", nullptr},
    {0x31101, "Communication error with slave printer!", nullptr},
    {0x31201, "Nand flash error.", nullptr},
    {0x31302, "Cutter error.", nullptr},

    // Printer error states: paper jams
    {0x30000, "Paper Jam!", nullptr},
    {0x3000F, "Paper Jam!", nullptr},
    {0x30100, "Paper Jam in paper path of slave printer!", nullptr},
    {0x30200, "Paper Jam in paper path (01).", nullptr},
    {0x30300, "Paper Jam in paper path (02).", nullptr},
    {0x30400, "Paper Jam in paper path (03).", nullptr},
    {0x30500, "Paper Jam in paper path (04).", nullptr},
    {0x30600, "Paper Jam in paper path (05).", nullptr},
    {0x30700, "Paper Jam in paper path (06).", nullptr},
    {0x30800, "Paper Jam in paper path (07).", nullptr},
    {0x30900, "Paper Jam in paper path (08).", nullptr},
    {0x30A00, "Paper Jam in paper path (09).", nullptr},

    // Printer error states: cover and cleaning
    {0x50001, "Cover open/Ribbon cassette door open!", kCloseDoor},
    {0x50101, "Cover open/Ribbon cassette door open!", kCloseDoor},
    {0x502FE, "Dust box needs cleaned.", nullptr},

    // Printer error states: ribbon
    {0x80004, "Ribbon missing!", nullptr},
    {0x80103, "Out of ribbon!", kReloadRibbon},
    {0x80104, "Out of ribbon!", kReloadRibbon},
    {0x80105, "Printing fails!!", kReloadRibbon},
    {0x802FE, "Ribbon error!", kReloadRibbon},
    {0x803FE, "Ribbon is not authenticated yet", kReloadRibbon},
    {0x80204, "Ribbon missing in slave printer!", nullptr},
    {0x80303, "Ribbon out in slave printer!", kReloadRibbon},
    {0x80007, "Ribbon is just inserted.", nullptr},
    {0x80207, "Ribbon is just inserted in slave printer.", nullptr},
    {0x804FE, "Ribbon IC R/W error.", nullptr},
    {0x805FE, "Ribbon IC R/W error in slave printer.", nullptr},
    {0x806FE, "Unsupported ribbon.", nullptr},
    {0x807FE, "Unsupported ribbon in slave printer.", nullptr},
    {0x808FE, "Unknown ribbon.", nullptr},
    {0x809FE, "Unknown ribbon in slave printer.", nullptr},
    {0x80200, "Ribbon type mismatch!", nullptr},

    // Four-digit alert codes
    {0x100, "0100 Cover open.", "Please close the front door."},
    {0x101, "0101 Cover open fail.", nullptr},
    {0x200, "0200 IC chip missing.", nullptr},
    {0x201, "0201 Ribbon missing.", nullptr},
    {0x202, "0202 Ribbon mismatch 01.", nullptr},
    {0x203, "0203 Security check fail.", nullptr},
    {0x204, "0204 Ribbon mismatch 02.", nullptr},
    {0x205, "0205 Ribbon mismatch 03.", nullptr},
    {0x300, "0300 Ribbon out 01.", nullptr},
    {0x301, "0301 Ribbon out 02.", nullptr},
    {0x302, "0302 Printing fail.", nullptr},
    {0x400, "0400 Paper out 01.", nullptr},
    {0x401, "0401 Paper out 02.", nullptr},
    {0x402, "0402 Paper not ready.", nullptr},
    {0x500, "0500 Paper jam 01.", nullptr},
    {0x501, "0501 Paper jam 02.", nullptr},
    {0x502, "0502 Paper jam 03.", nullptr},
    {0x503, "0503 Paper jam 04.", nullptr},
    {0x504, "0504 Paper jam 05.", nullptr},
    {0x600, "0600 Paper mismatch.", nullptr},
    {0x700, "0700 Cam error 01.", nullptr},
    {0x800, "0800 Cam error 02.", nullptr},
    {0x900, "0900 NVRAM error.", nullptr},
    {0x1000, "1000 IC chip error.", nullptr},
    {0x1200, "1200 ADC error.", nullptr},
    {0x1300, "1300 FW check error.", nullptr},
    {0x1500, "1500 Cutter error.", nullptr},

    // Printer mode and firmware
    {0x7538, "Attention:",
     "Please remove any USB digital camera or storage device from the frontal USB port."},
    {0x7539, "Printer is at Mobile Mode!", "Please exit Mobile Mode before continue printing."},
    {0x7540, "Printer is at Standalone Mode!", nullptr},
    {0x7542, "Firmware error.", "Please update firmware to v1.04 or later to support fine mode."},
    {0x7543, "Firmware error.", nullptr},
    {0x7544, "Firmware error.", nullptr},
    {0x7545, "Firmware error.", nullptr},
    {0x7546, "Firmware error.", nullptr},

    // Progress
    {0x1, "Processing data....", nullptr},
    {0x2, "Sending data....", nullptr},
    {0x3, "Printing....", nullptr},
    {0x4, "End page....", nullptr},
    {0x5, " ", nullptr},
    {0x6, "Starting Job...", nullptr},
    {0xA1, "Sending YYY....", nullptr},
    {0xA2, "Sending MMM....", nullptr},
    {0xA3, "Sending CCC....", nullptr},
    {0xA4, "Sending OOO....", nullptr},
    {0xA5, "Sending KKK....", nullptr},

    // Environment and link wait
    {0xF0000001, "Environment temperature is too low.", nullptr},
    {0xF0000002, "Environment temperature is too high.", nullptr},
    {0xF0000011, " Test AAAAA... ", nullptr},
    {0xF0000012, " Test BBBBB... ", nullptr},
    {0xF0000013, "Before WaitRelinkUsb.... ", nullptr},
    {0xF0000014, "After WaitRelinkUsb.... ", nullptr},
    {0xF0000020, "waiting to relink Usb....", nullptr},
    {0xF0000021, "waiting to relink Usb....| ", nullptr},
    {0xF0000022, "waiting to relink Usb..../ ", nullptr},
    {0xF0000023, "waiting to relink Usb....- ", nullptr},
    {0xF0000024, "waiting to relink Usb....| ", nullptr},
    {0xF0000025, "waiting to relink Usb....\\ ", nullptr},

    {kMsgTableEnd, "", nullptr},
};

void GetErrorString(unsigned long dwStatus, char* pszMessage)
{
    GetErrorString(dwStatus, pszMessage, kMaxMessageSize);
}

void GetErrorString(unsigned long dwStatus, char* pszMessage, std::size_t nSize)
{
    if (pszMessage == nullptr || nSize == 0)
        return;
    const char* pszFound = MSG_TABLE_ROLL_TYPE[0].pszMessage;
    for (std::size_t i = 0; i < kMsgTableRows && MSG_TABLE_ROLL_TYPE[i].dwCode != kMsgTableEnd; ++i) {
        if (MSG_TABLE_ROLL_TYPE[i].dwCode == dwStatus) {
            pszFound = MSG_TABLE_ROLL_TYPE[i].pszMessage;
            break;
        }
    }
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
