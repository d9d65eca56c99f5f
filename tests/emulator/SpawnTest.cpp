// v93m-emulator in spawn mode, end to end against the filter's real link
// and command layer (CUsbLink, CPrtCmd) running in the child: the replies
// travel through a real descriptor 3 and cupsBackChannelRead.
#include "emulator/Preview.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;

// Runs the emulator with these arguments; its standard error goes to
// strStderr when given. Returns the exit status, or -1.
int RunEmulator(const std::vector<std::string>& vecArgs, const std::string& strStderr = "")
{
    std::vector<std::string> vecArgv = {V93M_EMULATOR};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    CChildProcess child(vecArgv);
    if (!strStderr.empty())
        child.Redirect(2, tagREDIRECT::MakeWriteFile(strStderr));
    const tagCHILD_RESULT& result = child.Run(std::chrono::seconds(120));
    EXPECT_FALSE(result.bKilledAtDeadline);
    return result.bExited ? result.nExitCode : -1;
}

// RESULTS lines "name values" by name, in order.
std::multimap<std::string, std::string> ReadResults(const std::string& strPath)
{
    std::multimap<std::string, std::string> m;
    std::istringstream in(ReadText(strPath));
    for (std::string s; std::getline(in, s);) {
        size_t n = s.find(' ');
        m.emplace(s.substr(0, n), n == std::string::npos ? "" : s.substr(n + 1));
    }
    return m;
}

std::vector<std::string> Values(const std::multimap<std::string, std::string>& m, const std::string& strKey)
{
    std::vector<std::string> v;
    auto range = m.equal_range(strKey);
    for (auto it = range.first; it != range.second; ++it)
        v.push_back(it->second);
    return v;
}

std::vector<json> ReadTranscript(const std::string& strPath)
{
    std::vector<json> vec;
    std::istringstream in(ReadText(strPath));
    for (std::string s; std::getline(in, s);)
        vec.push_back(json::parse(s, nullptr, false));
    return vec;
}

unsigned char PlaneByte(int p, unsigned long y, unsigned long x)
{
    return static_cast<unsigned char>((x + 3 * y + 70 * p) & 0xFF);
}

TEST(EmulatorSpawn, WholeSheetThroughTheRealLinkAndCommandLayer)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strScenario = dir.Path() + "/s.json";
    WriteText(strScenario, R"({
      "description": "sheet with a jam after plane 3",
      "job_id": 300, "calibration": [11, 1], "erdc": {"length": 22, "alternate": true},
      "status": {"after_plane": [{"plane": 3, "bytes": "00 00 02", "polls": 1}]},
      "alerts": {"0x0407": {"count": 1, "state": "0x030000"}}
    })");
    const std::string strRec = dir.Path() + "/rec";
    const std::string strResults = dir.Path() + "/results";
    ASSERT_EQ(RunEmulator({"--scenario", strScenario, "--record", strRec, "--", V93M_LINK_CLIENT, strResults,
                           "sheet"}),
              0);

    auto res = ReadResults(strResults);
    EXPECT_EQ(Values(res, "identity"), std::vector<std::string>{"0D160510"});
    EXPECT_EQ(Values(res, "status"), std::vector<std::string>{"0 0"});
    EXPECT_EQ(Values(res, "busy"), std::vector<std::string>{"0"});
    EXPECT_EQ(Values(res, "ribbon_count"), (std::vector<std::string>{"32 300", "32 299"}));
    EXPECT_EQ(Values(res, "fw"), std::vector<std::string>{"32 1.00.00 EU"});
    EXPECT_EQ(Values(res, "serial"), std::vector<std::string>{"32 14 V93M0000000001"});
    EXPECT_EQ(Values(res, "erdc"), std::vector<std::string>{"32 1"});
    EXPECT_EQ(Values(res, "calib"), std::vector<std::string>{"32 11 1"});
    EXPECT_EQ(Values(res, "media"), std::vector<std::string>{"32 00 00 04 00 00"});
    EXPECT_EQ(Values(res, "format"), std::vector<std::string>{"32"});
    EXPECT_EQ(Values(res, "start"), std::vector<std::string>{"32 300"});
    EXPECT_EQ(Values(res, "heating"), std::vector<std::string>{"32"});
    // the jam appears in the poll after plane 3: the alert query gives its state
    EXPECT_EQ(Values(res, "plane"), (std::vector<std::string>{"1 32 0 0", "2 32 0 0", "3 32 0 196608"}));
    EXPECT_EQ(Values(res, "end"), std::vector<std::string>{"32"});

    std::vector<json> tr = ReadTranscript(strRec + "/transcript.jsonl");
    std::vector<std::string> vecCodes;
    for (const json& j : tr) {
        ASSERT_FALSE(j.is_discarded());
        ASSERT_TRUE(j.contains("code")) << j.dump();
        vecCodes.push_back(j["code"]);
    }
    const std::vector<std::string> want = {
        "0x8009", "0x0400", "0x0400", "0x040B", "0x0100", "0x8009", "0x8007", "0x8000", "0x8001", "0x040C",
        "0x8100", "0x0500", "0x830B", "0x8200", "0x8202", "0x8309", "0x0400", "0x8204", "0x8309", "0x0400",
        "0x8206", "0x8309", "0x0400", "0x0407", "0x8201", "0x0501", "0x040B"};
    EXPECT_EQ(vecCodes, want);
    EXPECT_EQ(tr[11]["reply"], "A5 00 06 00 05 00 00 01 2C");
    EXPECT_EQ(tr[12]["data_len"], 100);
    EXPECT_EQ(tr[15]["params"], "00 00 01 F4");
    EXPECT_EQ(tr[15]["data_len"], 1844 * 500);
    EXPECT_EQ(tr[25]["params"], "00 01 2C");

    json sum = json::parse(ReadText(strRec + "/summary.json"), nullptr, false);
    EXPECT_EQ(sum["exit_status"], 0);
    EXPECT_EQ(sum["sheets_printed"], 1);
    EXPECT_EQ(sum["protocol_error_count"], 0);

    json fmt = json::parse(ReadText(strRec + "/sheet-1-format.json"), nullptr, false);
    EXPECT_EQ(fmt["wHeight"], 500);
    EXPECT_EQ(fmt["byCalibOffset1"], -16);
    EXPECT_EQ(fmt["job_id"], 300);
    EXPECT_EQ(fmt["ended"], true);

    std::string strHeat = ReadText(strRec + "/sheet-1-heating.bin");
    ASSERT_EQ(strHeat.size(), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<unsigned char>(strHeat[i]), 200 - i);
    for (int p = 1; p <= 3; ++p) {
        std::string strPlane = ReadText(strRec + "/sheet-1-plane-" + std::to_string(p) + ".bin");
        ASSERT_EQ(strPlane.size(), 1844u * 500);
        for (unsigned long y = 0; y < 500; y += 97)
            for (unsigned long x = 0; x < 1844; x += 131)
                ASSERT_EQ(static_cast<unsigned char>(strPlane[y * 1844 + x]), PlaneByte(p, y, x));
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (strRec + "/sheet-1.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 1844u);
    EXPECT_EQ(image.height, 500u);
    const unsigned long y = 123, x = 456;
    const unsigned char* px = &rgb[(y * 1844 + x) * 3];
    EXPECT_EQ(px[0], 255 - PlaneByte(3, y, x));
    EXPECT_EQ(px[1], 255 - PlaneByte(2, y, x));
    EXPECT_EQ(px[2], 255 - PlaneByte(1, y, x));
}

TEST(EmulatorSpawn, BrokenHeaderRepliesKeepTheStreamAligned)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strScenario = dir.Path() + "/s.json";
    WriteText(strScenario, R"({"faults": [{"command": "0x830B", "kind": "bad_start"},
                                          {"command": "0x8309", "kind": "bad_start", "byte": 0}]})");
    const std::string strRec = dir.Path() + "/rec";
    const std::string strResults = dir.Path() + "/results";
    ASSERT_EQ(RunEmulator({"--scenario", strScenario, "--record", strRec, "--", V93M_LINK_CLIENT, strResults,
                           "faults"}),
              0);
    auto res = ReadResults(strResults);
    EXPECT_EQ(Values(res, "status"), (std::vector<std::string>{"0 0", "0 0"}));
    EXPECT_EQ(Values(res, "heating"), std::vector<std::string>{"33"});
    EXPECT_EQ(Values(res, "print"), std::vector<std::string>{"33"});
    EXPECT_EQ(Values(res, "paper"), std::vector<std::string>{"32 00 01"});

    std::vector<json> tr = ReadTranscript(strRec + "/transcript.jsonl");
    ASSERT_EQ(tr.size(), 6u);
    EXPECT_EQ(tr[2]["fault"], "bad_start");
    EXPECT_EQ(tr[2]["reply"], "A4 00 03 00 83 0B");
    EXPECT_EQ(tr[3]["reply"], "00 00 03 00 83 09");
    json sum = json::parse(ReadText(strRec + "/summary.json"), nullptr, false);
    EXPECT_EQ(sum["protocol_error_count"], 0);
}

// 40,000 queries written before any reply is read: 360,000 bytes of replies
// wait for a client that is still writing. The emulator must keep reading.
TEST(EmulatorSpawn, RepliesPilingUpDoNotStopTheReading)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strResults = dir.Path() + "/results";
    ASSERT_EQ(RunEmulator({"--", V93M_LINK_CLIENT, strResults, "flood", "40000"}), 0);
    auto res = ReadResults(strResults);
    EXPECT_EQ(Values(res, "write"), std::vector<std::string>{"16 240000"});
    EXPECT_EQ(Values(res, "read"), std::vector<std::string>{"32 360000 40000"});
}

TEST(EmulatorSpawn, ExitStatusOfTheFilterIsPassedOn)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strResults = dir.Path() + "/results";
    EXPECT_EQ(RunEmulator({"--", V93M_LINK_CLIENT, strResults, "exit", "5"}), 5);
    EXPECT_EQ(ReadText(strResults), "identity 0D160510\n");
    EXPECT_EQ(RunEmulator({"--", V93M_LINK_CLIENT, strResults, "signal"}), 128 + SIGTERM);
    EXPECT_EQ(RunEmulator({"--", dir.Path() + "/no-such-filter"}, dir.Path() + "/err"), 127);
}

TEST(EmulatorSpawn, UsageAndScenarioErrors)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strErr = dir.Path() + "/err";
    EXPECT_EQ(RunEmulator({}, strErr), 2);
    EXPECT_EQ(RunEmulator({"--"}, strErr), 2);
    EXPECT_EQ(RunEmulator({"--bogus", "--", "true"}, strErr), 2);
    WriteText(dir.Path() + "/bad.json", R"({"paper_class": "x"})");
    EXPECT_EQ(RunEmulator({"--scenario", dir.Path() + "/bad.json", "--", "true"}, strErr), 2);
    EXPECT_NE(ReadText(strErr).find("paper_class"), std::string::npos);
}

TEST(EmulatorSpawn, ProtocolErrorsGoToStandardErrorAndTheSummary)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strRec = dir.Path() + "/rec";
    const std::string strErr = dir.Path() + "/err";
    // junk, then a heating header whose block stops short at the end of the stream
    EXPECT_EQ(RunEmulator({"--record", strRec, "--", "/bin/sh", "-c",
                           "printf '\\001\\002\\245\\000\\015\\120\\203\\013\\001\\002'; exit 3"},
                          strErr),
              3);
    std::string strText = ReadText(strErr);
    EXPECT_NE(strText.find("v93m-emulator: protocol error: 2 byte(s) without a start byte"), std::string::npos)
        << strText;
    EXPECT_NE(strText.find("inside a data block: 8 byte(s) of the block missing"), std::string::npos) << strText;
    json sum = json::parse(ReadText(strRec + "/summary.json"), nullptr, false);
    EXPECT_EQ(sum["protocol_error_count"], 2);
    EXPECT_EQ(sum["exit_status"], 3);
}

// --wire keeps the filter's bytes as written, junk and a cut-off block
// included, whether or not a record is made.
TEST(EmulatorSpawn, WireFileHoldsTheRawBytes)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strWire = dir.Path() + "/wire.bin";
    // junk, an identity query, then a heating header whose block stops short
    const std::string strScript = "printf '\\001\\002\\245\\000\\003\\120\\200\\011"
                                  "\\245\\000\\015\\120\\203\\013\\001\\002\\000'; exit 4";
    const Bytes want = {0x01, 0x02, 0xA5, 0x00, 0x03, 0x50, 0x80, 0x09, 0xA5,
                        0x00, 0x0D, 0x50, 0x83, 0x0B, 0x01, 0x02, 0x00};
    EXPECT_EQ(RunEmulator({"--wire", strWire, "--", "/bin/sh", "-c", strScript}, dir.Path() + "/err"), 4);
    EXPECT_EQ(ReadBytes(strWire), want);

    // With a record the same bytes, and the transcript still parses them.
    const std::string strRec = dir.Path() + "/rec";
    EXPECT_EQ(RunEmulator({"--record", strRec, "--wire", strWire, "--", "/bin/sh", "-c", strScript},
                          dir.Path() + "/err"),
              4);
    EXPECT_EQ(ReadBytes(strWire), want);
    std::vector<json> tr = ReadTranscript(strRec + "/transcript.jsonl");
    ASSERT_GE(tr.size(), 2u);
    EXPECT_TRUE(tr[0].contains("error")) << tr[0].dump();  // the two junk bytes
    EXPECT_EQ(tr[1]["code"], "0x8009");

    // Nothing written: an empty file, not a missing one.
    EXPECT_EQ(RunEmulator({"--wire", strWire, "--", "/bin/true"}), 0);
    EXPECT_TRUE(std::filesystem::exists(strWire));
    EXPECT_TRUE(ReadBytes(strWire).empty());
}

TEST(EmulatorSpawn, WireFileThatCannotBeCreatedIsAUsageError)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strErr = dir.Path() + "/err";
    EXPECT_EQ(RunEmulator({"--wire", dir.Path() + "/no/such/dir/wire.bin", "--", "/bin/true"}, strErr), 2);
    EXPECT_NE(ReadText(strErr).find("v93m-emulator: wire "), std::string::npos) << ReadText(strErr);
    EXPECT_EQ(RunEmulator({"--wire"}, strErr), 2);
}

// Under a file-size limit the record stops at the limit with one error line
// naming the file and the reason; the emulator is not killed (SIGXFSZ), the
// printer keeps answering to the end, and the run's status says the record
// is incomplete.
void LimitFileSizeTo64KiB()
{
    const rlimit Limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &Limit);
}

TEST(EmulatorSpawn, FileSizeLimitStopsTheRecordWithOneErrorLine)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string strRec = dir.Path() + "/rec";
    const std::string strResults = dir.Path() + "/results";
    // 5000 exchanges: a transcript of several hundred KiB.
    CChildProcess child({V93M_EMULATOR, "--record", strRec, "--", V93M_LINK_CLIENT, strResults, "flood", "5000"});
    child.Redirect(2, tagREDIRECT::MakeCapture());
    child.SetChildHook(LimitFileSizeTo64KiB);
    const tagCHILD_RESULT& result = child.Run(std::chrono::seconds(120));
    ASSERT_FALSE(result.bKilledAtDeadline);
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.ShellStatus(), 2) << result.strErr;
    EXPECT_EQ(result.strErr,
              "v93m-emulator: record: transcript.jsonl: File too large; nothing more was recorded\n");
    EXPECT_LE(std::filesystem::file_size(strRec + "/transcript.jsonl"), 64u * 1024u);
    EXPECT_EQ(Values(ReadResults(strResults), "read"), std::vector<std::string>{"32 45000 5000"});
}

// Memory stays flat however many exchanges a recorded run has: the
// transcript goes to its file as it grows, nothing of it stays in memory.
// Measured as the emulator's peak resident memory (ASan's quarantine of
// freed blocks kept small, so that it does not stand for a leak) for 10,000
// and for 80,000 exchanges; a transcript kept in memory grows by well over
// 10 MB between them.
TEST(EmulatorSpawn, MemoryStaysFlatOverALongRecordedRun)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const auto PeakKiB = [&](const char* pszExchanges) -> long {
        const std::string strRec = dir.Path() + "/rec-" + pszExchanges;
        CChildProcess child(
            {V93M_EMULATOR, "--record", strRec, "--", V93M_LINK_CLIENT, dir.Path() + "/results", "flood", pszExchanges});
        const char* pszAsan = std::getenv("ASAN_OPTIONS");
        child.SetEnv("ASAN_OPTIONS", std::string(pszAsan != nullptr ? pszAsan : "") + ":quarantine_size_mb=1");
        const tagCHILD_RESULT& result = child.Run(std::chrono::seconds(300));
        EXPECT_EQ(result.ShellStatus(), 0) << result.strErr;
        return result.Usage.ru_maxrss;
    };
    const long lShort = PeakKiB("10000");
    const long lLong = PeakKiB("80000");
    EXPECT_LT(lLong - lShort, 3 * 1024) << "peak " << lShort << " KiB for 10,000 exchanges, " << lLong
                                        << " KiB for 80,000";
}

}  // namespace
