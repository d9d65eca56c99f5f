// The recording of a run: transcript, per-sheet files, PNG preview colours
// and the summary.
#include "EmuTestUtil.h"

#include "emulator/Preview.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace emutest;
using nlohmann::json;

// True when stat finds the path, whether file or directory.
bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

// Reads a PNG back as RGB.
bool ReadPng(const std::string& strPath, unsigned* puWidth, unsigned* puHeight, Bytes* pRgb)
{
    // libpng's simplified API needs a zeroed png_image with its version set before reading begins.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, strPath.c_str()))
        return false;
    // Setting the format after the header is read makes libpng convert whatever the file holds to
    // 8-bit RGB; PNG_IMAGE_SIZE then gives the buffer size for that format.
    image.format = PNG_FORMAT_RGB;
    pRgb->resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which is how the expected buffers are laid
    // out.
    if (!png_image_finish_read(&image, nullptr, pRgb->data(), 0, nullptr))
        return false;
    *puWidth = image.width;
    *puHeight = image.height;
    return true;
}

TEST(EmulatorPreview, ChannelsAreTheComplementsOfTheOppositePlanes)
{
    // 3 pixels a line, 2 lines; the yellow plane lacks its last 2 bytes
    std::vector<unsigned char> planes[3] = {{0, 10, 20, 30}, {1, 2, 3, 4, 5, 6}, {255, 254, 253, 252, 251, 250}};
    // Six bytes at three pixels a line make two lines.
    EXPECT_EQ(PreviewHeight(planes, 3), 2u);
    Bytes rgb;
    MakePreviewRgb(planes, 3, 2, &rgb);
    // Worked pixel: the second pixel gives red 255 - 254 = 1, green 255 - 2 = 253 and blue 255 -
    // 10 = 245. The first plane holds only 4 bytes, so the last two pixels get blue 255.
    const Bytes want = {0, 254, 255, 1, 253, 245, 2, 252, 235,   // red = 255 - cyan, green = 255 - magenta,
                        3, 251, 225, 4, 250, 255, 5, 249, 255};  // blue = 255 - yellow (missing: 255)
    EXPECT_EQ(rgb, want);

    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::string strPng = dir.Path() + "/p.png";
    std::string strError;
    ASSERT_TRUE(WritePreviewPng(strPng.c_str(), rgb, 3, 2, &strError)) << strError;
    unsigned uW = 0, uH = 0;
    Bytes back;
    ASSERT_TRUE(ReadPng(strPng, &uW, &uH, &back));
    EXPECT_EQ(uW, 3u);
    EXPECT_EQ(uH, 2u);
    // The PNG round trip must give back the same bytes.
    EXPECT_EQ(back, want);

    // A zero height, a width of 4 that needs 24 bytes where the buffer holds 18, and a directory
    // that does not exist must each be refused.
    EXPECT_FALSE(WritePreviewPng(strPng.c_str(), rgb, 3, 0, &strError));
    EXPECT_FALSE(WritePreviewPng(strPng.c_str(), rgb, 4, 2, &strError)) << "buffer too small for the size";
    EXPECT_FALSE(WritePreviewPng((dir.Path() + "/no/such/dir.png").c_str(), rgb, 3, 2, &strError));
}

// Builds an upload image: directory of (id, words), data back to back.
Bytes HeatImage(const std::vector<std::pair<unsigned char, unsigned>>& planes)
{
    // Layout: a count byte, then for each plane a 9-byte entry of id, word count and data offset
    // (both 4 bytes little-endian), then the data at 2 bytes a word, filled with 0x77. For {80,
    // 2}, {1, 300}, {161, 1} the directory takes 28 bytes, so the data sits at 28, 32 and 632 and
    // the image is 634 bytes.
    Bytes by = {static_cast<unsigned char>(planes.size())};
    unsigned long dwOffset = 1 + 9 * planes.size();
    for (const auto& pl : planes) {
        by.push_back(pl.first);
        for (int i = 0; i < 4; ++i)
            by.push_back(static_cast<unsigned char>(pl.second >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            by.push_back(static_cast<unsigned char>(dwOffset >> (8 * i)));
        dwOffset += 2 * pl.second;
    }
    by.resize(dwOffset, 0x77);
    return by;
}

Bytes Block(const Bytes& header, size_t n, unsigned char by)
{
    // The block may be shorter than the header announces, which lets a test cut a sheet off in the
    // middle of a block.
    Bytes out = header;
    out.resize(header.size() + n, by);
    return out;
}

TEST(EmulatorRecorder, SheetFilesTranscriptAndSummary)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strRec = dir.Path() + "/rec/deeper";
    tagHARNESS h(Scenario(R"({"description": "recorder test", "job_id": 7})"));
    std::string strError;
    ASSERT_TRUE(h.emu.SetRecordDir(strRec, &strError)) << strError;

    // L is one line of a plane; the PNG checks below treat it as the 1844-pixel width, at one byte
    // a pixel.
    const size_t L = EMU_PLANE_LINE;
    const Bytes heat = HeatImage({{1, 4}, {2, 4}});
    // sheet 1: complete, with a heating upload and plane 3 in two blocks
    h.Send(Simple(0x8009));
    h.Send(Simple(0x0400));
    // These 14 bytes give the format fields checked below: print size 3, both resolutions 0x012C =
    // 300, width 0x0734 = 1844, height 4, 0xF0 read signed as -16, then 12, plane flags 0x87, 1
    // copy and mode 8.
    h.Send(Simple(0x8100, {0x03, 0x01, 0x2C, 0x01, 0x2C, 0x07, 0x34, 0x00, 0x04, 0xF0, 0x0C, 0x87, 0x01, 0x08}));
    h.Send(Simple(0x0500, {0, 0, 0}));
    Bytes up = DataHeader(0x830B, heat.size());
    up.insert(up.end(), heat.begin(), heat.end());
    h.Send(up);
    h.Send(Simple(0x8200));
    h.Send(Simple(0x8202));
    // Plane 1 of sheet 1: four whole lines in one block.
    h.Send(Block(PrintDataHeader(0, 4, 4 * L), 4 * L, 0x10));
    h.Send(Simple(0x0400));
    h.Send(Simple(0x8204));
    h.Send(Block(PrintDataHeader(0, 4, 4 * L), 4 * L, 0x40));
    h.Send(Simple(0x8206));
    h.Send(Block(PrintDataHeader(0, 2, 2 * L), 2 * L, 0x80));
    h.Send(Block(PrintDataHeader(2, 2, 2 * L), 2 * L, 0x81));
    h.Send(Simple(0x8201));
    h.Send(Simple(0x0501, {0, 0, 7}));
    // sheet 2: heating fallback, stops after plane 1 in the middle of a block
    h.Send(Simple(0x8100, Bytes(14, 0)));
    h.Send(Simple(0x0500, {0, 0, 0}));
    // Sheet 2 gets heating parameters instead of an upload, so it records a fallback and no
    // heating file.
    h.Send(Simple(0x8101, {0, 1}));
    h.Send(Simple(0x8202));
    // The header announces three lines, but only one line and 5 bytes follow, and Finish(1) then
    // ends the run inside the block.
    h.Send(Block(PrintDataHeader(0, 3, 3 * L), L + 5, 0x22));
    h.emu.Finish(1);

    // Only sheet 1 reached its end; both jobs were started, but only the first was ended.
    EXPECT_EQ(h.emu.GetSheetsPrinted(), 1u);
    EXPECT_EQ(h.emu.GetJobsStarted(), 2u);
    EXPECT_EQ(h.emu.GetJobsEnded(), 1u);
    EXPECT_TRUE(h.emu.GetRecordErrors().empty());

    json f1 = json::parse(ReadText(strRec + "/sheet-1-format.json"), nullptr, false);
    ASSERT_FALSE(f1.is_discarded());
    EXPECT_EQ(f1["byPrintSize"], 3);
    EXPECT_EQ(f1["wXResolution"], 300);
    EXPECT_EQ(f1["wYResolution"], 300);
    EXPECT_EQ(f1["wWidth"], 1844);
    EXPECT_EQ(f1["wHeight"], 4);
    EXPECT_EQ(f1["byCalibOffset1"], -16);
    EXPECT_EQ(f1["byCalibOffset2"], 12);
    EXPECT_EQ(f1["byPlaneFlags"], 0x87);
    EXPECT_EQ(f1["byCopies"], 1);
    EXPECT_EQ(f1["byPrintMode"], 8);
    EXPECT_EQ(f1["job_id"], 7);
    EXPECT_EQ(f1["ended"], true);
    EXPECT_EQ(f1["heating_upload"], true);
    EXPECT_EQ(f1["heating_fallback"], false);
    EXPECT_EQ(f1["planes"][2]["blocks"], 2);
    EXPECT_EQ(f1["planes"][2]["lines_announced"], 4);

    EXPECT_EQ(ReadBytes(strRec + "/sheet-1-heating.bin"), heat);
    EXPECT_EQ(f1["heating_image"]["valid"], true);
    EXPECT_EQ(f1["heating_image"]["planes"].size(), 2u);
    EXPECT_EQ(ReadBytes(strRec + "/sheet-1-plane-1.bin"), Bytes(4 * L, 0x10));
    EXPECT_EQ(ReadBytes(strRec + "/sheet-1-plane-2.bin"), Bytes(4 * L, 0x40));
    Bytes plane3(2 * L, 0x80);
    plane3.resize(4 * L, 0x81);
    EXPECT_EQ(ReadBytes(strRec + "/sheet-1-plane-3.bin"), plane3);

    unsigned uW = 0, uH = 0;
    Bytes rgb;
    ASSERT_TRUE(ReadPng(strRec + "/sheet-1.png", &uW, &uH, &rgb));
    EXPECT_EQ(uW, 1844u);
    EXPECT_EQ(uH, 4u);
    // The first pixel takes red from plane 3, green from plane 2 and blue from plane 1.
    EXPECT_EQ(rgb[0], 255 - 0x80);
    EXPECT_EQ(rgb[1], 255 - 0x40);
    EXPECT_EQ(rgb[2], 255 - 0x10);
    const size_t nLast = (3 * L + L - 1) * 3;
    EXPECT_EQ(rgb[nLast], 255 - 0x81);

    json f2 = json::parse(ReadText(strRec + "/sheet-2-format.json"), nullptr, false);
    ASSERT_FALSE(f2.is_discarded());
    EXPECT_EQ(f2["ended"], false);
    EXPECT_EQ(f2["job_id"], 8);
    EXPECT_EQ(f2["heating_upload"], false);
    EXPECT_EQ(f2["heating_fallback"], true);
    EXPECT_EQ(f2["heating_fallback_params"], "00 01");
    EXPECT_EQ(f2["planes"][0]["bytes"], L + 5);
    EXPECT_FALSE(Exists(strRec + "/sheet-2-heating.bin"));
    // Plane 2 of sheet 2 never started, so it has no file.
    EXPECT_FALSE(Exists(strRec + "/sheet-2-plane-2.bin"));
    EXPECT_TRUE(Exists(strRec + "/sheet-2.png")) << "one whole line arrived";

    json sum = json::parse(ReadText(strRec + "/summary.json"), nullptr, false);
    ASSERT_FALSE(sum.is_discarded());
    EXPECT_EQ(sum["description"], "recorder test");
    EXPECT_EQ(sum["exit_status"], 1);
    EXPECT_EQ(sum["sheets_started"], 2);
    EXPECT_EQ(sum["sheets_printed"], 1);
    EXPECT_EQ(sum["jobs_started"], 2);
    EXPECT_EQ(sum["jobs_ended"], 1);
    // 16 frames for sheet 1 and 5 for sheet 2 make 21.
    EXPECT_EQ(sum["frames"], 21);
    ASSERT_EQ(sum["protocol_error_count"], 1);
    // The one protocol error is the run ending in the middle of sheet 2's block.
    EXPECT_NE(sum["protocol_errors"][0].get<std::string>().find("inside a data block"), std::string::npos);
    EXPECT_EQ(sum["sheets"].size(), 2u);

    std::istringstream lines(ReadText(strRec + "/transcript.jsonl"));
    std::vector<json> vec;
    for (std::string s; std::getline(lines, s);) {
        vec.push_back(json::parse(s, nullptr, false));
        ASSERT_FALSE(vec.back().is_discarded()) << s;
    }
    ASSERT_EQ(vec.size(), 22u) << "21 exchanges and one error line";
    EXPECT_EQ(vec[0]["code"], "0x8009");
    EXPECT_EQ(vec[0]["name"], "CMD_QUERY_IDENTITY");
    EXPECT_EQ(vec[0]["reply"], "A5 00 06 00 80 09 05 10 15");
    EXPECT_EQ(vec[0]["data_len"], 0);
    EXPECT_TRUE(vec[0]["t"].is_number());
    // The identity query came before any print format, so it belongs to no sheet.
    EXPECT_FALSE(vec[0].contains("sheet"));
    // Index 4 is the fifth frame sent, the heating upload, whose whole block is counted in
    // data_len.
    EXPECT_EQ(vec[4]["code"], "0x830B");
    EXPECT_EQ(vec[4]["data_len"], heat.size());
    EXPECT_EQ(vec[4]["sheet"], 1);
    EXPECT_EQ(vec[7]["code"], "0x8309");
    EXPECT_EQ(vec[7]["params"], "00 00 00 04");
    EXPECT_EQ(vec[7]["data_len"], 4 * L);
    // The error line comes after all 21 exchanges.
    EXPECT_TRUE(vec[21].contains("error"));
}

TEST(EmulatorRecorder, HeatingImageLayoutIsChecked)
{
    const Bytes good = HeatImage({{80, 2}, {1, 300}, {161, 1}});
    json j = DecodeHeatingImage(good.data(), good.size());
    EXPECT_EQ(j["valid"], true) << j.dump();
    ASSERT_EQ(j["planes"].size(), 3u);
    EXPECT_EQ(j["planes"][1]["id"], 1);
    EXPECT_EQ(j["planes"][1]["words"], 300);
    EXPECT_EQ(j["planes"][1]["offset"], 28 + 4);

    struct tagCASE {
        const char* pszName;
        Bytes byImage;
        const char* pszProblem;
    };
    Bytes badOffset = good;
    // Byte 15 is the low byte of the second entry's offset (1 count byte, 9 for the first entry,
    // then 1 id byte and 4 word-count bytes), so adding 1 turns 32 into 33.
    badOffset[1 + 9 + 5] += 1;  // second entry's offset one too far
    Bytes extra = good;
    extra.push_back(0);
    Bytes missing = good;
    missing.pop_back();
    // Three entries need a 28-byte directory, but the cut image has only 6 bytes. An image one
    // byte longer or shorter than 634 must be reported with both totals.
    const std::vector<tagCASE> cases = {
        {"empty", {}, "empty image"},
        {"directory cut", {3, 80, 1, 0, 0, 0}, "directory of 3 entries is longer than the image"},
        {"offset off", badOffset, "entry 1 data at offset 33, expected 32"},
        {"a byte too many", extra, "image holds 635 bytes, the directory accounts for 634"},
        {"a byte short", missing, "image holds 633 bytes, the directory accounts for 634"},
    };
    for (const tagCASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        json r = DecodeHeatingImage(c.byImage.data(), c.byImage.size());
        // Each broken image is reported invalid with the exact problem text.
        EXPECT_EQ(r["valid"], false);
        EXPECT_EQ(r["problem"], c.pszProblem);
    }
}

TEST(EmulatorRecorder, UnwritableDirectoryIsRefused)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteText(dir.File("plain"), "x");
    // Not creatable, a plain file, and a path through a plain file.
    for (const std::string& strDir : {std::string("/proc/no-such-place/rec"), dir.File("plain"), dir.File("plain/rec")}) {
        tagHARNESS h(tagEMU_SCENARIO{});
        std::string strError;
        EXPECT_FALSE(h.emu.SetRecordDir(strDir, &strError)) << strDir;
        // All three paths give the same message.
        EXPECT_NE(strError.find("cannot create the directory"), std::string::npos) << strError;
    }
}

}  // namespace
