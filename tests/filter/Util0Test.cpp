/*
 * Exercises four helpers from Util0: the error-message table and its lookup by code,
 * GetErrorString; the in-place hex parser HexToValue; SaveToBmpFile, which writes an image
 * descriptor as a BMP under /tmp; and ReadBinFile. The table tests first pin the table's shape,
 * then look up every row. The BMP tests go through the BmpDumpTest fixture, which hands out
 * per-process names and deletes them in TearDown. Each BMP test reads the dump back and decodes
 * its little-endian header with Le32 and Le16. The ReadBinFile tests share a 5000-byte file
 * written into a fresh temporary directory by SetUp.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Util0.h"
#include "tests/support/TestFiles.h"
#include "tests/support/CaseName.h"

namespace {

// ---- Message table and GetErrorString ----

TEST(MessageTableTest, ShapeRowZeroTerminatorAndDistinctCodes)
{
    // The table has 159 rows: row 0 (code 0) and row 158 (code 0xFFFFFFFF) both carry empty
    // messages and bracket the 157 real rows.
    ASSERT_EQ(159u, std::size(MSG_TABLE_ROLL_TYPE));
    EXPECT_EQ(0u, MSG_TABLE_ROLL_TYPE[0].dwCode);
    EXPECT_STREQ("", MSG_TABLE_ROLL_TYPE[0].pszMessage);
    EXPECT_EQ(0xFFFFFFFFu, MSG_TABLE_ROLL_TYPE[158].dwCode);
    EXPECT_STREQ("", MSG_TABLE_ROLL_TYPE[158].pszMessage);

    std::set<unsigned long> codes;
    std::size_t nLongest = 0;
    // Only rows 1 to 157 are checked here, so neither bracketing row takes part in the
    // distinct-code count.
    for (std::size_t i = 1; i < 158; ++i) {
        const tagMSG_TABLE_ROW& row = MSG_TABLE_ROLL_TYPE[i];
        ASSERT_NE(nullptr, row.pszMessage) << "row " << i;
        EXPECT_NE(0u, row.dwCode) << "row " << i;
        EXPECT_NE(0xFFFFFFFFu, row.dwCode) << "row " << i;
        // std::set::insert reports false in .second when the code is already present, which flags
        // a repeated code.
        EXPECT_TRUE(codes.insert(row.dwCode).second) << "duplicate code 0x" << std::hex << row.dwCode;
        nLongest = std::max(nLongest, std::strlen(row.pszMessage));
    }
    EXPECT_EQ(157u, codes.size());
    // kMaxMessageSize must be exactly the longest message plus its NUL, 51 + 1 = 52, so a caller's
    // buffer of that size always fits.
    EXPECT_EQ(51u, nLongest);
    EXPECT_EQ(nLongest + 1, kMaxMessageSize);
}

TEST(MessageTableTest, EveryRowIsFoundByItsCode)
{
    // Unlike the shape test, this loop includes both bracketing rows, so codes 0 and 0xFFFFFFFF
    // must yield the empty string.
    for (std::size_t i = 0; i < 158; ++i) {
        char szMessage[kMaxMessageSize];
        GetErrorString(MSG_TABLE_ROLL_TYPE[i].dwCode, szMessage);
        EXPECT_STREQ(MSG_TABLE_ROLL_TYPE[i].pszMessage, szMessage) << "row " << i;
    }
}

// Pairs a code with its expected text; also reused for the advice texts further down.
struct MessageCase {
    unsigned long dwCode;
    const char* pszMessage;
};

// Lets gtest show a case by its code in hex rather than as a dump of the struct's bytes.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << "0x" << std::hex << c.dwCode;
}

class GetErrorStringTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(GetErrorStringTest, CodeGivesItsMessage)
{
    // A buffer of exactly the guaranteed size, so an overlong copy shows up
    // under the address sanitizer.
    std::vector<char> buffer(kMaxMessageSize, 'X');
    // The 'X' fill means a lookup that wrote nothing would not compare equal to "". Codes absent
    // from the table, such as 87, must therefore still write an empty string.
    GetErrorString(GetParam().dwCode, buffer.data());
    EXPECT_STREQ(GetParam().pszMessage, buffer.data()) << std::hex << GetParam().dwCode;
}

// Different codes may share a text, as 0x17 and 0x2A do; only the codes themselves must be
// distinct.
INSTANTIATE_TEST_SUITE_P(
    Codes, GetErrorStringTest,
    ::testing::Values(MessageCase{0, ""}, MessageCase{0xFFFFFFFF, ""}, MessageCase{87, ""}, MessageCase{63, ""},
                      // No aliasing of codes beyond 32 bits onto table rows.
                      MessageCase{0x100000017UL, ""}, MessageCase{0xFFFFFFFF00000017UL, ""},
                      MessageCase{0x17, "Printer has no response."}, MessageCase{0x2A, "Printer has no response."},
                      MessageCase{0x16, "WriteFile time out."}, MessageCase{0x61, "Kernel error."},
                      MessageCase{0x100, "0100 Cover open."}, MessageCase{0x10008000, "Paper out or paper low."},
                      MessageCase{0x8000, "Paper out or feeding error."}, MessageCase{0x8, "Paper box missing!"},
                      MessageCase{0x11000002, "Data format error!"},
                      MessageCase{0x11000008, "System resource is insufficient to print this page."},
                      MessageCase{0x31002, "Check sum error in slave printer - wrong firmware!"},
                      MessageCase{0x3000F, "Paper Jam!"}, MessageCase{0x30A00, "Paper Jam in paper path (09)."},
                      MessageCase{0x80200, "Ribbon type mismatch!"},
                      MessageCase{0x803FE, "Ribbon is not authenticated yet"},
                      MessageCase{0x1500, "1500 Cutter error."}, MessageCase{0x7538, "Attention:"},
                      MessageCase{0x5, " "}, MessageCase{0xF0000011, " Test AAAAA... "},
                      MessageCase{0xF0000025, "waiting to relink Usb....\\ "}), PrintedCaseName());

TEST(MessageTableTest, AdviceTextsOfTheTellingRows)
{
    const std::vector<MessageCase> advice = {
        {0x11000002, "This print job will be cancelled."},
        {0x11000008, "Please reboot your system."},
        {0x1100000F, "Please update printer driver and firmware."},
        {0x304FE, "Please update printer driver and firmware."},
        {0x300FE, "It is recommended to use Direct Printing mode printing your photo."},
        {0x50001, "Please close the door before continue."},
        {0x50101, "Please close the door before continue."},
        {0x80103, "Please reload a new ribbon cartridge."},
        {0x80104, "Please reload a new ribbon cartridge."},
        {0x80105, "Please reload a new ribbon cartridge."},
        {0x802FE, "Please reload a new ribbon cartridge."},
        {0x803FE, "Please reload a new ribbon cartridge."},
        {0x80303, "Please reload a new ribbon cartridge."},
        {0x8000, "Please pull out the paper box and insert again after papers refill or sorting."},
        {0x10008000, "Please pull out the paper box and insert again after papers refill or sorting."},
        {0x7538, "Please remove any USB digital camera or storage device from the frontal USB port."},
        {0x7539, "Please exit Mobile Mode before continue printing."},
        {0x7542, "Please update firmware to v1.04 or later to support fine mode."},
        {0x100, "Please close the front door."},
    };
    // A linear scan that keeps the last matching row; the distinct-code test ensures there is at
    // most one.
    for (const MessageCase& c : advice) {
        const tagMSG_TABLE_ROW* pRow = nullptr;
        for (const tagMSG_TABLE_ROW& row : MSG_TABLE_ROLL_TYPE)
            if (row.dwCode == c.dwCode)
                pRow = &row;
        ASSERT_NE(nullptr, pRow) << std::hex << c.dwCode;
        // Only the listed rows are required to carry advice; other rows' pszAdvice is not checked.
        ASSERT_NE(nullptr, pRow->pszAdvice) << std::hex << c.dwCode;
        EXPECT_STREQ(c.pszMessage, pRow->pszAdvice) << std::hex << c.dwCode;
    }
}

// ---- HexToValue ----

struct HexCase {
    const char* pszText;
    std::vector<unsigned char> bytes;
    const char* pszTextAfter;  // the text after lower-case digits were raised
};

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << '"' << c.pszText << '"';
}

class HexToValueTest : public ::testing::TestWithParam<HexCase> {};

// HexToValue returns how many bytes it stored. Bytes past that count must keep the 0xEE fill, and
// the text must come back with lower-case digits raised in place.
TEST_P(HexToValueTest, StoresTheParsedBytesOnly)
{
    const HexCase& c = GetParam();
    std::string strText = c.pszText;
    // Room for every byte the text could give plus four spare guard bytes. For "ABC" that is 3 / 2
    // + 4 = 5.
    std::vector<unsigned char> out(strText.size() / 2 + 4, 0xEE);
    unsigned long dwCount = HexToValue(strText.data(), out.data());
    ASSERT_EQ(c.bytes.size(), dwCount) << '"' << c.pszText << '"';
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i < c.bytes.size())
            EXPECT_EQ(c.bytes[i], out[i]) << '"' << c.pszText << "\" byte " << i;
        else
            EXPECT_EQ(0xEE, out[i]) << '"' << c.pszText << "\" wrote past its count at " << i;
    }
    // strText.data() is writable, so any case change HexToValue makes shows up here.
    EXPECT_EQ(c.pszTextAfter, strText);
}

// Two adjacent digits form one byte, and a lone digit ended by a blank or the end of text forms
// its own byte ("ABC" gives AB 0C). Parsing stops at the first other character. A digit run cut
// off by it is dropped, so "1G" gives nothing while "12G4" keeps 12.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexToValueTest,
    ::testing::Values(HexCase{"0100", {0x01, 0x00}, "0100"}, HexCase{"1 2", {0x01, 0x02}, "1 2"},
                      HexCase{"ABC", {0xAB, 0x0C}, "ABC"}, HexCase{"ab", {0xAB}, "AB"},
                      HexCase{"12G4", {0x12}, "12G4"}, HexCase{"1G", {}, "1G"}, HexCase{"", {}, ""},
                      HexCase{"   ", {}, "   "}, HexCase{"  0a  fF ", {0x0A, 0xFF}, "  0A  FF "},
                      HexCase{"f", {0x0F}, "F"}, HexCase{"1 ", {0x01}, "1 "},
                      HexCase{"12-34", {0x12}, "12-34"}, HexCase{"x12", {}, "x12"},
                      // A tab is not a blank.
                      HexCase{"12\t34", {0x12}, "12\t34"}, HexCase{"9a9", {0x9A, 0x09}, "9A9"}), IndexedCaseName());

// ---- SaveToBmpFile ----

uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at)
{
    // The top byte is widened to uint32_t before the shift, because shifting a promoted int left
    // by 24 overflows for bytes of 0x80 and above.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<unsigned char> ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    // A missing or unreadable file yields an empty vector, which then fails the size checks.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Hands out dump names unique to this process and removes what the test
// left under /tmp.
class BmpDumpTest : public ::testing::Test {
protected:
    std::string NewName(const char* pszTag)
    {
        // The process id keeps parallel test processes from colliding; the tag separates names
        // within one test.
        std::string strName = "v93m-bmp-test-" + std::to_string(getpid()) + "-" + pszTag;
        // The full /tmp path is remembered for TearDown, while the bare name is returned because
        // SaveToBmpFile is given names relative to /tmp.
        m_paths.push_back("/tmp/" + strName);
        // Removes a leftover from an earlier run with the same pid, so each test starts without
        // the file.
        unlink(m_paths.back().c_str());
        return strName;
    }
    void TearDown() override
    {
        // Errors are ignored, since some tests never create the file or remove it themselves.
        for (const std::string& str : m_paths)
            unlink(str.c_str());
    }
    std::vector<std::string> m_paths;
};

// An image whose every byte tells its row and column.
struct TestImage {
    std::vector<unsigned char> pixels;
    tagBITMAP bitmap{};
    TestImage(int64_t nWidth, int64_t nHeight, int64_t nLineBytes, uint16_t wPlanes, int16_t nBits)
        : pixels(static_cast<std::size_t>(nLineBytes * nHeight * wPlanes))
    {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i / nLineBytes * 31 + i % nLineBytes);
        bitmap = {kBitmapType, nWidth, nHeight, nLineBytes, wPlanes, nBits, pixels.data()};
    }
};

struct BmpCase {
    const char* pszTag;
    int64_t nWidth, nHeight, nLineBytes;
    uint16_t wPlanes;
    int16_t nBits;
    unsigned long dwDpi;
    uint32_t dwPerMetre;
    bool bPalette;
    bool bBottomUp;
};

void PrintTo(const BmpCase& c, std::ostream* os)
{
    *os << c.pszTag;
}

class BmpLayoutTest : public BmpDumpTest, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(BmpLayoutTest, HeaderPaletteAndRowOrder)
{
    const BmpCase& c = GetParam();
    TestImage image(c.nWidth, c.nHeight, c.nLineBytes, c.wPlanes, c.nBits);
    const std::string strName = NewName(c.pszTag);
    ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &image.bitmap, c.dwDpi));

    const std::vector<unsigned char> file = ReadAll("/tmp/" + strName);
    // 54 is the 14-byte file header plus the 40-byte info header; a 256-entry palette of 4 bytes
    // each adds 1024, giving 1078.
    const uint32_t dwOffset = c.bPalette ? 1078 : 54;
    // The file is exactly headers plus pixel bytes, so rows carry no padding.
    ASSERT_EQ(dwOffset + image.pixels.size(), file.size());
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    EXPECT_EQ(file.size(), Le32(file, 2));
    EXPECT_EQ(0u, Le32(file, 6));
    EXPECT_EQ(dwOffset, Le32(file, 10));
    EXPECT_EQ(40u, Le32(file, 14));
    EXPECT_EQ(static_cast<uint32_t>(c.nWidth), Le32(file, 18));
    EXPECT_EQ(static_cast<uint32_t>(c.nHeight), Le32(file, 22));
    EXPECT_EQ(c.wPlanes, Le16(file, 26));
    EXPECT_EQ(static_cast<uint16_t>(c.nBits), Le16(file, 28));
    EXPECT_EQ(0u, Le32(file, 30));
    EXPECT_EQ(0u, Le32(file, 34));
    // Each expected per-metre value is one more than the whole part of dpi × 10000 / 254. For
    // example, 300 dpi gives 11811 + 1 = 11812, and 0 dpi still gives 1.
    EXPECT_EQ(c.dwPerMetre, Le32(file, 38));
    EXPECT_EQ(c.dwPerMetre, Le32(file, 42));
    // The colours-used and colours-important fields are both 256 only when a palette is written.
    EXPECT_EQ(c.bPalette ? 256u : 0u, Le32(file, 46));
    EXPECT_EQ(c.bPalette ? 256u : 0u, Le32(file, 50));

    if (c.bPalette) {
        for (std::size_t i = 0; i < 256; ++i) {
            // Palette entry i is a grey ramp: all four bytes, including the reserved one, equal i.
            for (std::size_t k = 0; k < 4; ++k)
                ASSERT_EQ(i, file[54 + i * 4 + k]) << "palette entry " << i;
        }
    }

    const std::size_t nLine = static_cast<std::size_t>(c.nLineBytes);
    // The row count covers every plane. Planar16 has 24 bytes in 4-byte lines, so it is compared
    // as 6 rows.
    const std::size_t nRows = image.pixels.size() / nLine;
    for (std::size_t r = 0; r < nRows; ++r) {
        // With bBottomUp, file row 0 must hold the image's last row. For odd24, with 3 rows, file
        // row 0 holds source row 2.
        const std::size_t nSrcRow = c.bBottomUp ? nRows - 1 - r : r;
        ASSERT_EQ(0, std::memcmp(file.data() + dwOffset + r * nLine, image.pixels.data() + nSrcRow * nLine, nLine))
            << "file row " << r;
    }
}

// Among these cases, only the two 24-bit ones expect reversed rows, and only the 8-bit one expects
// a palette.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpLayoutTest,
    ::testing::Values(
        // A full 6 x 4 sheet: the file ends with the image's top row.
        BmpCase{"sheet24", 1844, 1240, 5532, 1, 24, 300, 11812, false, true},
        // Rows are not padded: 5 pixels of 3 bytes stay 15 bytes a line.
        BmpCase{"odd24", 5, 3, 15, 1, 24, 72, 2835, false, true},
        BmpCase{"grey8", 7, 4, 7, 1, 8, 300, 11812, true, false},
        // Other depths go out in stored order without a palette.
        BmpCase{"planar16", 4, 3, 4, 2, 8, 600, 23623, false, false},
        BmpCase{"deep32", 3, 2, 12, 1, 32, 0, 1, false, false}), PrintedCaseName());

TEST_F(BmpDumpTest, NewDumpIsPrivate)
{
    TestImage image(2, 2, 6, 1, 24);
    const std::string strName = NewName("mode");
    ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &image.bitmap, 300));
    struct stat st;
    // lstat rather than stat, so a symbolic link at the path would show as a link and not as its
    // target.
    ASSERT_EQ(0, lstat(("/tmp/" + strName).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Masking with 0777 drops the file-type bits and keeps only the permission bits.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(BmpDumpTest, ExistingDumpIsReplacedWhole)
{
    const std::string strName = NewName("rewrite");
    std::ofstream("/tmp/" + strName) << std::string(100000, 'z');
    TestImage image(2, 2, 6, 1, 24);
    ASSERT_TRUE(SaveToBmpFile(strName.c_str(), &image.bitmap, 300));
    // 54 header bytes plus 12 pixel bytes; any remainder of the 100000-byte file would show as a
    // larger size.
    EXPECT_EQ(54u + 12u, ReadAll("/tmp/" + strName).size());
}

TEST_F(BmpDumpTest, NamesThatLeaveTmpOrOverflowThePathAreRefused)
{
    TestImage image(2, 2, 6, 1, 24);
    const std::string strDir = NewName("dir");
    ASSERT_EQ(0, mkdir(("/tmp/" + strDir).c_str(), 0700));
    const std::string strNested = strDir + "/inner.bmp";
    const std::string strDotDot = "../tmp/" + NewName("dotdot");
    // Refused in order: a path into a subdirectory, a path climbing out through "..", an absolute
    // path, the empty name, and a name of 251 characters.
    for (const std::string& strName : {strNested, strDotDot, std::string("/x.bmp"), std::string(""),
                                       std::string(251, 'n')}) {
        EXPECT_FALSE(SaveToBmpFile(strName.c_str(), &image.bitmap, 300)) << strName;
    }
    struct stat st;
    EXPECT_NE(0, stat(("/tmp/" + strNested).c_str(), &st));
    // substr(7) drops the seven characters of "../tmp/", checking that no file appeared under the
    // bare name.
    EXPECT_NE(0, stat(("/tmp/" + strDotDot.substr(7)).c_str(), &st));
    rmdir(("/tmp/" + strDir).c_str());

    // The longest name that fits "/tmp/" and the NUL in 256 bytes.
    const std::string strLongest = std::string(250, 'L');
    // Registered by hand because this name does not come from NewName, so TearDown still removes
    // it.
    m_paths.push_back("/tmp/" + strLongest);
    EXPECT_TRUE(SaveToBmpFile(strLongest.c_str(), &image.bitmap, 300));
}

TEST_F(BmpDumpTest, SymbolicLinkIsNeverFollowed)
{
    const std::string strVictim = "/tmp/" + NewName("victim");
    std::ofstream(strVictim) << "keep me";
    const std::string strMissing = "/tmp/" + NewName("missing-target");
    for (const std::string& strTarget : {strVictim, strMissing}) {
        // Both iterations get the same link name, which is why the link is unlinked at the end of
        // each pass before the next symlink call.
        const std::string strLink = NewName("link");
        ASSERT_EQ(0, symlink(strTarget.c_str(), ("/tmp/" + strLink).c_str()));
        TestImage image(2, 2, 6, 1, 24);
        EXPECT_FALSE(SaveToBmpFile(strLink.c_str(), &image.bitmap, 300)) << strTarget;
        unlink(("/tmp/" + strLink).c_str());
    }
    const std::vector<unsigned char> kept = ReadAll(strVictim);
    EXPECT_EQ("keep me", std::string(kept.begin(), kept.end()));
    struct stat st;
    // The dangling link's target must not have been created through the link.
    EXPECT_NE(0, lstat(strMissing.c_str(), &st));
}

TEST_F(BmpDumpTest, PlantedFifoAndHardLinkAreRefusedUntouched)
{
    TestImage image(2, 2, 6, 1, 24);
    // A FIFO without a reader would block a plain open for writing.
    const std::string strFifo = NewName("fifo");
    ASSERT_EQ(0, mkfifo(("/tmp/" + strFifo).c_str(), 0600));
    EXPECT_FALSE(SaveToBmpFile(strFifo.c_str(), &image.bitmap, 300));

    const std::string strVictim = "/tmp/" + NewName("linked-victim");
    std::ofstream(strVictim) << "keep me";
    const std::string strLink = NewName("hardlink");
    // The victim now has a second hard link under /tmp; writing through it would change the
    // victim's content.
    ASSERT_EQ(0, link(strVictim.c_str(), ("/tmp/" + strLink).c_str()));
    EXPECT_FALSE(SaveToBmpFile(strLink.c_str(), &image.bitmap, 300));
    const std::vector<unsigned char> kept = ReadAll(strVictim);
    EXPECT_EQ("keep me", std::string(kept.begin(), kept.end()));
}

TEST_F(BmpDumpTest, ImpossibleDescriptorsAreRefused)
{
    TestImage image(2, 2, 6, 1, 24);
    tagBITMAP noPixels = image.bitmap;
    noPixels.bmBits = nullptr;
    tagBITMAP negative = image.bitmap;
    negative.bmHeight = -2;
    tagBITMAP huge = image.bitmap;  // beyond the 32-bit size field
    // 0x10000 × 0x10000 is 2^32 pixel bytes, one more than a 32-bit size field can hold.
    huge.bmHeight = 0x10000;
    huge.bmWidthBytes = 0x10000;
    for (const tagBITMAP* p : {&noPixels, &negative, &huge}) {
        const std::string strName = NewName("bad");
        EXPECT_FALSE(SaveToBmpFile(strName.c_str(), p, 300));
    }
    EXPECT_FALSE(SaveToBmpFile(NewName("null").c_str(), nullptr, 300));
}

// ---- ReadBinFile ----

class ReadBinFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no test works without the
        // directory.
        ASSERT_FALSE(m_Dir.Path().empty());
        m_strDir = m_Dir.Path();
        m_strPath = m_strDir + "/data.bin";
        // Byte i is (i × 7 + 3) modulo 256, so a shifted or truncated copy fails the comparison.
        for (int i = 0; i < 5000; ++i)
            m_content.push_back(static_cast<unsigned char>(i * 7 + 3));
        m_Dir.WriteFile("data.bin", m_content);
    }
    CTempDir m_Dir;
    std::string m_strDir;
    std::string m_strPath;
    std::vector<unsigned char> m_content;
};

TEST_F(ReadBinFileTest, SizeQueryReadsNothing)
{
    unsigned long dwSize = 0;
    // A null block pointer asks only for the size; with both pointers null the call still
    // succeeds.
    EXPECT_TRUE(ReadBinFile(m_strPath.c_str(), nullptr, &dwSize));
    EXPECT_EQ(m_content.size(), dwSize);
    EXPECT_TRUE(ReadBinFile(m_strPath.c_str(), nullptr, nullptr));
}

TEST_F(ReadBinFileTest, AllocatesABlockWhenGivenNone)
{
    unsigned char* pBlock = nullptr;
    unsigned long dwSize = 0;
    // Given a null *pBlock, ReadBinFile allocates the block itself, and the caller frees it with
    // delete[].
    ASSERT_TRUE(ReadBinFile(m_strPath.c_str(), &pBlock, &dwSize));
    ASSERT_NE(nullptr, pBlock);
    ASSERT_EQ(m_content.size(), dwSize);
    EXPECT_EQ(0, std::memcmp(m_content.data(), pBlock, dwSize));
    delete[] pBlock;
}

TEST_F(ReadBinFileTest, FillsTheCallersBlock)
{
    std::vector<unsigned char> block(m_content.size() + 8, 0xEE);
    unsigned char* pBlock = block.data();
    // A non-null *pBlock is filled in place and left unchanged, and the size pointer may be null.
    ASSERT_TRUE(ReadBinFile(m_strPath.c_str(), &pBlock, nullptr));
    EXPECT_EQ(block.data(), pBlock);
    EXPECT_EQ(0, std::memcmp(m_content.data(), block.data(), m_content.size()));
    // The guard byte just past the file's length must keep its fill, so nothing beyond the file's
    // size is written.
    EXPECT_EQ(0xEE, block[m_content.size()]);
}

TEST_F(ReadBinFileTest, EmptyFileAndMissingFile)
{
    const std::string strEmpty = m_strDir + "/empty.bin";
    std::ofstream(strEmpty).flush();
    unsigned long dwSize = 99;
    EXPECT_TRUE(ReadBinFile(strEmpty.c_str(), nullptr, &dwSize));
    EXPECT_EQ(0u, dwSize);

    unsigned char* pBlock = nullptr;
    dwSize = 99;
    // On a missing file the call fails and leaves both outputs as they were: the pointer stays
    // null and the size stays 99.
    EXPECT_FALSE(ReadBinFile((m_strDir + "/missing.bin").c_str(), &pBlock, &dwSize));
    EXPECT_EQ(nullptr, pBlock);
    EXPECT_EQ(99u, dwSize);
}

} // namespace
