// The emulator's frame parser on every frame form, fed in one piece and byte
// by byte, and on the malformed streams it must report and survive.
#include "emulator/FrameParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Joins the parts in the given order into one stream, so a header and its block can be written
// apart and compared apart.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Makes n bytes where byte i is bySeed + 7 * i, wrapping at 256; for example Fill(5, 4) gives 04
// 0B 12 19 20, the parameters expected in the "answered after the block" case.
Bytes Fill(size_t n, unsigned char bySeed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(bySeed + i * 7);
    return b;
}

// Writes every event as one line of text, so that two runs compare whole.
class CEventLog : public IFrameSink {
public:
    // Returned from OnFrame; setting it false makes the parser skip the block a data frame
    // announces and read the next bytes as a new frame.
    bool m_bAcceptBlocks = true;
    std::vector<std::string> m_vecEvents;
    // Collects block bytes across all frames of a run, so "block-end N" reports the running total,
    // not the size of the last block alone.
    Bytes m_byBlock;

    bool OnFrame(const tagEMU_FRAME& f) override
    {
        char sz[160];
        // Kind, code, length, offset and block length are what the parser derived from the header;
        // size counts only the frame bytes it holds, so a print data header shows size=11 while
        // its block stays out.
        std::snprintf(sz, sizeof sz, "frame kind=%d code=%04X len=%lu off=%lu block=%lu params=%zu size=%zu",
                      static_cast<int>(f.nKind), f.wCode, f.dwLength, f.dwOffset, f.dwBlockLen, f.ParamLen(),
                      f.byFrame.size());
        std::string s = sz;
        // At most the first 16 parameter bytes are written.
        for (size_t i = 0; i < f.ParamLen() && i < 16; ++i) {
            std::snprintf(sz, sizeof sz, " %02X", f.Params()[i]);
            s += sz;
        }
        m_vecEvents.push_back(s);
        // The parser uses this answer to decide whether the announced block follows.
        return m_bAcceptBlocks;
    }
    void OnBlockData(const unsigned char* p, size_t n) override { m_byBlock.insert(m_byBlock.end(), p, p + n); }
    void OnBlockEnd() override
    {
        // A zero-length block still ends with its own event, as the 0xE002 case expects "block-end
        // 0".
        m_vecEvents.push_back("block-end " + std::to_string(m_byBlock.size()));
    }
    // Errors go into the same list as frames, so their order relative to the frames is kept.
    void OnProtocolError(const std::string& s) override { m_vecEvents.push_back("error " + s); }
};

// One stream with the exact event lines and all block bytes it must produce.
struct tagPARSE_CASE {
    const char* pszName;
    Bytes byStream;
    std::vector<std::string> vecEvents;  // expected, in order
    Bytes byBlock;                       // all block bytes expected
};

// Kind 0 frames carry their parameters inside the length; kind 1 frames are a 6-byte header
// followed by a block of length minus 3; kinds 2 (0x8309) and 3 (0x8304) take a 24-bit length from
// bytes 1, 2 and 6.
std::vector<tagPARSE_CASE> FormCases()
{
    const Bytes byHeat = Fill(10, 1);
    // Three lines of 1844 bytes, 5532 in all; with 8 more counted bytes L = 5540 = 0x0015A4, so
    // the header holds 0x00 and 0x15 in bytes 1 and 2 and 0xA4 in byte 6.
    const Bytes byPlane = Fill(1844 * 3, 9);
    // With 5 more counted bytes L = 17 = 0x000011, so bytes 1 and 2 are zero and byte 6 is 0x11;
    // the colour byte 02 is the single parameter.
    const Bytes byTable = Fill(12, 3);
    return {
        {"status query", {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00},
         {"frame kind=0 code=0400 len=3 off=0 block=0 params=0 size=6"}, {}},
        {"identity request", {0xA5, 0x00, 0x03, 0x50, 0x80, 0x09},
         {"frame kind=0 code=8009 len=3 off=0 block=0 params=0 size=6"}, {}},
        {"one parameter", {0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x02},
         {"frame kind=0 code=0301 len=4 off=0 block=0 params=1 size=7 02"}, {}},
        {"end job", {0xA5, 0x00, 0x06, 0x50, 0x05, 0x01, 0x00, 0x12, 0x34},
         {"frame kind=0 code=0501 len=6 off=0 block=0 params=3 size=9 00 12 34"}, {}},
        {"job completed, 11 bytes", {0xA5, 0x00, 0x08, 0x50, 0x05, 0x02, 0x00, 0x00, 0x07, 0x00, 0x01},
         {"frame kind=0 code=0502 len=8 off=0 block=0 params=5 size=11 00 00 07 00 01"}, {}},
        {"print format, 20 bytes",
         {0xA5, 0x00, 0x11, 0x50, 0x81, 0x00, 0x03, 0x01, 0x2C, 0x01, 0x2C, 0x07, 0x34, 0x09, 0x82, 0x00, 0x00,
          0x87, 0x01, 0x08},
         {"frame kind=0 code=8100 len=17 off=0 block=0 params=14 size=20 03 01 2C 01 2C 07 34 09 82 00 00 87 01 08"},
         {}},
        // a data command answered after its block looks like a simple command with parameters
        {"data command answered after the block", Cat({{0xA5, 0x00, 0x08, 0x50, 0x82, 0x00}, Fill(5, 4)}),
         {"frame kind=0 code=8200 len=8 off=0 block=0 params=5 size=11 04 0B 12 19 20"}, {}},
        {"0x8403 header and data in one", Cat({{0xA5, 0x00, 0x05, 0x50, 0x84, 0x03}, {0xEE, 0xFF}}),
         {"frame kind=0 code=8403 len=5 off=0 block=0 params=2 size=8 EE FF"}, {}},
        {"heating data, reply after the header", Cat({{0xA5, 0x00, 0x0D, 0x50, 0x83, 0x0B}, byHeat}),
         {"frame kind=1 code=830B len=13 off=0 block=10 params=0 size=6", "block-end 10"}, byHeat},
        {"0xE002 with an empty block", {0xA5, 0x00, 0x03, 0x50, 0xE0, 0x02},
         {"frame kind=1 code=E002 len=3 off=0 block=0 params=0 size=6", "block-end 0"}, {}},
        {"print data, 11-byte header",
         Cat({{0xA5, 0x00, 0x15, 0x50, 0x83, 0x09, 0xA4, 0x00, 0x00, 0x00, 0x03}, byPlane}),
         {"frame kind=2 code=8309 len=5540 off=0 block=5532 params=4 size=11 00 00 00 03", "block-end 5532"},
         byPlane},
        {"heating table, 8-byte header", Cat({{0xA5, 0x00, 0x00, 0x50, 0x83, 0x04, 0x11, 0x02}, byTable}),
         {"frame kind=3 code=8304 len=17 off=0 block=12 params=1 size=8 02", "block-end 12"}, byTable},
        {"two frames back to back",
         {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00, 0xA5, 0x00, 0x04, 0x50, 0x80, 0x07, 0x0E},
         {"frame kind=0 code=0400 len=3 off=0 block=0 params=0 size=6",
          "frame kind=0 code=8007 len=4 off=6 block=0 params=1 size=7 0E"},
         {}},
    };
}

// Builds a fresh parser over the log and feeds the whole stream at once or one byte per call; both
// must give the same events, which shows no state is lost between calls.
void ParseAll(CEventLog* pLog, const Bytes& by, bool bByteByByte)
{
    CFrameParser parser(pLog);
    if (bByteByByte)
        for (unsigned char c : by)
            parser.Feed(&c, 1);
    else
        parser.Feed(by.data(), by.size());
    // Lets the parser report a frame or block cut off by the end of the stream, as the truncation
    // cases expect.
    parser.Finish();
}

TEST(EmulatorFrameParser, EveryFrameFormInOneChunkAndByteByByte)
{
    // Each case runs in both modes with a fresh log, and SCOPED_TRACE names the case and mode in
    // any failure.
    for (const tagPARSE_CASE& c : FormCases()) {
        for (bool bBytes : {false, true}) {
            SCOPED_TRACE(std::string(c.pszName) + (bBytes ? " (byte by byte)" : " (one chunk)"));
            CEventLog log;
            ParseAll(&log, c.byStream, bBytes);
            EXPECT_EQ(log.m_vecEvents, c.vecEvents);
            EXPECT_EQ(log.m_byBlock, c.byBlock);
        }
    }
}

TEST(EmulatorFrameParser, ExtendedLengthUsesAllThreeBytes)
{
    // 65,536 data bytes: L = 65,544 = 0x010008, byte 1 = 1, byte 2 = 0, byte 6 = 8
    Bytes by = Cat({{0xA5, 0x01, 0x00, 0x50, 0x83, 0x09, 0x08, 0x00, 0x00, 0x00, 0x24}, Fill(65536, 5),
                    {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}});
    // The trailing status query must sit at 65547 = 11 + 65536, which holds only if the block
    // length used all three length bytes.
    for (bool bBytes : {false, true}) {
        CEventLog log;
        ParseAll(&log, by, bBytes);
        ASSERT_EQ(log.m_vecEvents.size(), 3u);
        EXPECT_EQ(log.m_vecEvents[0], "frame kind=2 code=8309 len=65544 off=0 block=65536 params=4 size=11 00 00 00 24");
        EXPECT_EQ(log.m_vecEvents[1], "block-end 65536");
        EXPECT_EQ(log.m_vecEvents[2], "frame kind=0 code=0400 len=3 off=65547 block=0 params=0 size=6");
    }
}

TEST(EmulatorFrameParser, RefusedBlockIsNotExpected)
{
    // the reply to the header was broken, so the host goes on with the next frame
    Bytes by = {0xA5, 0x00, 0x0D, 0x50, 0x83, 0x0B, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};
    for (bool bBytes : {false, true}) {
        CEventLog log;
        // The heating data header is refused, so its 10-byte block is not awaited: the status
        // query right after the 6-byte header is found at offset 6 and no block-end appears.
        log.m_bAcceptBlocks = false;
        ParseAll(&log, by, bBytes);
        EXPECT_EQ(log.m_vecEvents, (std::vector<std::string>{
                                       "frame kind=1 code=830B len=13 off=0 block=10 params=0 size=6",
                                       "frame kind=0 code=0400 len=3 off=6 block=0 params=0 size=6"}));
    }
}

// One malformed stream with the frames still found and the error texts expected.
struct tagBAD_CASE {
    const char* pszName;
    Bytes byStream;
    std::vector<std::string> vecFramesAfter;  // frames the parser still finds
    std::vector<std::string> vecErrorParts;   // a text each reported error contains, in order
};

TEST(EmulatorFrameParser, MalformedStreamsAreReportedAndParsingResumes)
{
    // Shared prefix of the status query found after each fault; each case adds the offset.
    const std::string STATUS_AT = "frame kind=0 code=0400 len=3 off=";
    const std::vector<tagBAD_CASE> cases = {
        {"junk before a frame", {0x00, 0x11, 0x22, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00},
         {STATUS_AT + "3"}, {"3 byte(s) without a start byte skipped at offset 0"}},
        {"byte 3 not 0x50", {0xA5, 0x00, 0x03, 0x51, 0x04, 0x00, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00},
         {STATUS_AT + "6"}, {"malformed frame at offset 0: byte 3 is 0x51", "5 byte(s) without a start byte skipped at offset 1"}},
        {"start byte inside a malformed header",
         {0xA5, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}, {STATUS_AT + "1"}, {"malformed frame at offset 0"}},
        {"length field below 3", {0xA5, 0x00, 0x02, 0x50, 0x04, 0x00, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00},
         {STATUS_AT + "6"}, {"length field 2 is below 3", "without a start byte"}},
        {"print data length below its header",
         {0xA5, 0x00, 0x00, 0x50, 0x83, 0x09, 0x07, 0, 0, 0, 0, 0xA5, 0x00, 0x03, 0x50, 0x04, 0x00},
         {STATUS_AT + "11"}, {"0x8309 length 7 is below 8", "without a start byte"}},
        {"stream ends inside a header", {0xA5, 0x00, 0x03, 0x50}, {},
         {"stream ended inside the frame header at offset 0: 4 byte(s)"}},
        {"stream ends inside the parameters", {0xA5, 0x00, 0x11, 0x50, 0x81, 0x00, 1, 2, 3}, {},
         {"stream ended inside the frame at offset 0 (0x8100): 9 of 20 bytes"}},
        {"stream ends inside a data block", Cat({{0xA5, 0x00, 0x0D, 0x50, 0x83, 0x0B}, Fill(4, 0)}),
         {"frame kind=1 code=830B len=13 off=0 block=10 params=0 size=6"},
         {"stream ended inside a data block: 6 byte(s) of the block missing"}},
        {"junk at the end", {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00, 0x01, 0x02}, {STATUS_AT + "0"},
         {"2 byte(s) without a start byte skipped at offset 6"}},
    };
    // Same two feeding modes as the well-formed cases, with a fresh log each time.
    for (const tagBAD_CASE& c : cases) {
        for (bool bBytes : {false, true}) {
            SCOPED_TRACE(std::string(c.pszName) + (bBytes ? " (byte by byte)" : " (one chunk)"));
            CEventLog log;
            ParseAll(&log, c.byStream, bBytes);
            std::vector<std::string> vecFrames, vecErrors;
            // Block-end lines are dropped, so only frames and errors are compared.
            for (const std::string& e : log.m_vecEvents) {
                if (e.rfind("frame", 0) == 0)
                    vecFrames.push_back(e);
                else if (e.rfind("error", 0) == 0)
                    vecErrors.push_back(e);
            }
            // Frames must match in count and begin with the expected text; for instance "byte 3
            // not 0x50" reports the header at offset 0, then skips the 5 bytes from offset 1 to
            // the next 0xA5 and finds the status query at 6.
            ASSERT_EQ(vecFrames.size(), c.vecFramesAfter.size());
            for (size_t i = 0; i < vecFrames.size(); ++i)
                EXPECT_EQ(vecFrames[i].rfind(c.vecFramesAfter[i], 0), 0u) << vecFrames[i];
            // Errors must match in count and order but only need to contain the expected text.
            ASSERT_EQ(vecErrors.size(), c.vecErrorParts.size());
            for (size_t i = 0; i < vecErrors.size(); ++i)
                EXPECT_NE(vecErrors[i].find(c.vecErrorParts[i]), std::string::npos) << vecErrors[i];
        }
    }
}

}  // namespace
