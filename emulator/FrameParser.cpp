/*
 * Splits a host byte stream, which may arrive in chunks of any size, into frames and hands each
 * one to an IFrameSink. Feed routes each byte by parser state. Header bytes pass through ScanByte
 * and FeedHeaderByte into m_Frame. HeaderComplete reads the 6-byte header and chooses the frame
 * kind and how many more bytes to wait for. DeliverFrame passes the finished frame on and, for a
 * reply-first kind the sink accepts, switches to streaming the following block to OnBlockData. A
 * malformed header goes to Resync, and Finish reports whatever a stream end cut off.
 */
#include "emulator/FrameParser.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bytes seen before this value are counted as skipped and reported as one message when the next
// frame starts.
constexpr unsigned char START_BYTE = 0xA5;
// Byte 3 of every header must hold this value, or the header is rejected through Resync.
constexpr unsigned char FRAME_MARK = 0x50;
// These two codes have longer headers (11 and 8 bytes) with a 24-bit length, so HeaderComplete
// tests for them before it reads the 16-bit length field.
constexpr unsigned short CODE_PRINT_DATA = 0x8309;
constexpr unsigned short CODE_HEATING_TABLE = 0x8304;

// Builds uppercase hex separated by single spaces, e.g. {0xA5, 0x00} gives "A5 00"; sz holds two
// digits, a leading space and the terminator.
std::string HexOf(const std::vector<unsigned char>& by)
{
    std::string s;
    char sz[4];
    for (size_t i = 0; i < by.size(); ++i) {
        std::snprintf(sz, sizeof sz, i ? " %02X" : "%02X", by[i]);
        s += sz;
    }
    return s;
}

}  // namespace

// A code listed here becomes EMU_FRAME_DATA_REPLY_FIRST in HeaderComplete, with a block length
// equal to the length field minus 3.
bool IsReplyFirstDataCode(unsigned short wCode)
{
    return wCode == 0x830B || wCode == 0x8308 || wCode == 0x830C || wCode == 0xE002;
}

// Returns null whenever ParamLen returns 0, e.g. for a 6-byte simple frame or any reply-first
// header, so the two must be read together.
const unsigned char* tagEMU_FRAME::Params() const
{
    switch (nKind) {
    case EMU_FRAME_SIMPLE:
        return byFrame.size() > 6 ? byFrame.data() + 6 : nullptr;
    case EMU_FRAME_PRINT_DATA:
    case EMU_FRAME_HEATING_TABLE:
        return byFrame.size() > 7 ? byFrame.data() + 7 : nullptr;
    default:
        return nullptr;
    }
}

size_t tagEMU_FRAME::ParamLen() const
{
    switch (nKind) {
    case EMU_FRAME_SIMPLE:
        return byFrame.size() > 6 ? byFrame.size() - 6 : 0;
    case EMU_FRAME_PRINT_DATA:
    case EMU_FRAME_HEATING_TABLE:
        return byFrame.size() > 7 ? byFrame.size() - 7 : 0;
    default:
        return 0;
    }
}

CFrameParser::CFrameParser(IFrameSink* pSink) : m_pSink(pSink) {}

// Each pass consumes a run for the current state: a block run or a body run in one step, or a
// single header byte through ScanByte. m_dwOffset grows by every byte consumed, so offsets in
// frames and errors are positions in the whole stream. A frame split across calls resumes from
// m_Frame and m_nState.
void CFrameParser::Feed(const unsigned char* pData, size_t nLen)
{
    size_t i = 0;
    while (i < nLen) {
        if (m_nState == STATE_BLOCK) {
            // A block can end mid-chunk; only its remaining bytes reach the sink, and the rest of
            // the chunk is parsed as new frames after OnBlockEnd.
            size_t n = std::min<unsigned long>(m_dwBlockLeft, nLen - i);
            m_pSink->OnBlockData(pData + i, n);
            i += n;
            m_dwOffset += n;
            m_dwBlockLeft -= n;
            if (m_dwBlockLeft == 0) {
                m_nState = STATE_HEADER;
                m_pSink->OnBlockEnd();
            }
            continue;
        }
        if (m_nState == STATE_BODY) {
            // m_nNeed is the whole frame size, so this takes at most the bytes still missing; e.g.
            // length field 10 gives m_nNeed 13, and with 8 bytes held at most 5 are taken.
            size_t n = std::min(m_nNeed - m_Frame.byFrame.size(), nLen - i);
            m_Frame.byFrame.insert(m_Frame.byFrame.end(), pData + i, pData + i + n);
            i += n;
            m_dwOffset += n;
            if (m_Frame.byFrame.size() == m_nNeed)
                DeliverFrame();
            continue;
        }
        ScanByte(m_dwOffset++, pData[i++]);
    }
}

// A byte outside a frame body or block, at stream offset dwPos: skipped
// while no start byte has been seen, else a byte of the frame header.
void CFrameParser::ScanByte(unsigned long dwPos, unsigned char by)
{
    // An empty m_Frame means no start byte is pending. The offset of the first skipped byte is
    // kept so that FlushSkipped can report the whole run at once.
    if (m_Frame.byFrame.empty()) {
        if (by != START_BYTE) {
            if (m_dwSkipped == 0)
                m_dwSkipStart = dwPos;
            ++m_dwSkipped;
            return;
        }
        m_Frame.dwOffset = dwPos;
    }
    FeedHeaderByte(by);
}

// One byte of a frame header. The start byte has been checked by the caller
// (or by Resync) when the header is empty.
void CFrameParser::FeedHeaderByte(unsigned char by)
{
    // First byte of a new frame: a pending skipped run is reported now, so errors keep stream
    // order.
    if (m_Frame.byFrame.empty()) {
        FlushSkipped();
        m_nNeed = 6;
        // Room for the longest header (an extended frame's 11 bytes) and a
        // short body at once, rather than growing byte by byte.
        m_Frame.byFrame.reserve(32);
    }
    m_Frame.byFrame.push_back(by);
    if (m_Frame.byFrame.size() < m_nNeed)
        return;
    // At 6 bytes the basic header is read. Any later completion can only be an extended header of
    // 8 or 11 bytes, which HeaderComplete asked for.
    if (m_Frame.byFrame.size() == 6)
        HeaderComplete();
    else  // the longer header of an extended frame
        DeliverFrame();
}

// For the extended codes this only raises m_nNeed and stays in STATE_HEADER, so their remaining
// header bytes also arrive through FeedHeaderByte. For other frames the big-endian length in bytes
// 1-2 counts from byte 3 on, so the frame is 3 + length bytes long.
void CFrameParser::HeaderComplete()
{
    const std::vector<unsigned char>& by = m_Frame.byFrame;
    if (by[3] != FRAME_MARK) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "byte 3 is 0x%02X, not 0x50", by[3]);
        Resync(sz);
        return;
    }
    m_Frame.wCode = static_cast<unsigned short>(by[4] << 8 | by[5]);
    if (m_Frame.wCode == CODE_PRINT_DATA) {
        m_Frame.nKind = EMU_FRAME_PRINT_DATA;
        m_nNeed = 11;
        return;
    }
    if (m_Frame.wCode == CODE_HEATING_TABLE) {
        m_Frame.nKind = EMU_FRAME_HEATING_TABLE;
        m_nNeed = 8;
        return;
    }
    m_Frame.dwLength = static_cast<unsigned long>(by[1]) << 8 | by[2];
    // A length below 3 would describe a frame shorter than its own 6-byte header.
    if (m_Frame.dwLength < 3) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "length field %lu is below 3", m_Frame.dwLength);
        Resync(sz);
        return;
    }
    if (IsReplyFirstDataCode(m_Frame.wCode)) {
        m_Frame.nKind = EMU_FRAME_DATA_REPLY_FIRST;
        m_Frame.dwBlockLen = m_Frame.dwLength - 3;
        DeliverFrame();
        return;
    }
    m_Frame.nKind = EMU_FRAME_SIMPLE;
    // E.g. length 3 gives 6, a frame without parameters, which is delivered at once. Length 7
    // gives 10, so four body bytes are awaited in STATE_BODY.
    m_nNeed = 3 + m_Frame.dwLength;
    if (m_nNeed == 6)
        DeliverFrame();
    else
        m_nState = STATE_BODY;
}

// The parser is reset to await a new header before the sink is called. An extended frame's length
// is built from bytes 1, 2 and 6; e.g. 0x00, 0x01, 0x10 gives 272, and print data minus its 8
// fixed bytes leaves a 264-byte block.
void CFrameParser::DeliverFrame()
{
    tagEMU_FRAME frame = std::move(m_Frame);
    m_Frame = tagEMU_FRAME();
    m_nState = STATE_HEADER;
    m_nNeed = 6;

    if (frame.nKind == EMU_FRAME_PRINT_DATA || frame.nKind == EMU_FRAME_HEATING_TABLE) {
        const std::vector<unsigned char>& by = frame.byFrame;
        frame.dwLength = static_cast<unsigned long>(by[1]) << 16 |
                         static_cast<unsigned long>(by[2]) << 8 | by[6];
        unsigned long dwFixed = frame.nKind == EMU_FRAME_PRINT_DATA ? 8 : 5;
        if (frame.dwLength < dwFixed) {
            char sz[96];
            std::snprintf(sz, sizeof sz, "0x%04X length %lu is below %lu", frame.wCode,
                          frame.dwLength, dwFixed);
            // Put back because Resync reports and rescans the bytes held in m_Frame.
            m_Frame = std::move(frame);
            Resync(sz);
            return;
        }
        frame.dwBlockLen = frame.dwLength - dwFixed;
    }

    bool bBlock = m_pSink->OnFrame(frame);
    // A simple frame carries all its bytes, so it has no block. A false return means no block is
    // expected, and parsing stays on headers.
    if (frame.nKind == EMU_FRAME_SIMPLE || !bBlock)
        return;
    // An empty block still ends with OnBlockEnd, so every accepted header is closed the same way.
    if (frame.dwBlockLen == 0) {
        m_pSink->OnBlockEnd();
        return;
    }
    m_dwBlockLeft = frame.dwBlockLen;
    m_nState = STATE_BLOCK;
}

// The frame under construction is malformed: report it, drop its start
// byte and look for the next start byte among the bytes after it.
void CFrameParser::Resync(const char* pszWhy)
{
    tagEMU_FRAME frame = std::move(m_Frame);
    m_Frame = tagEMU_FRAME();
    m_nState = STATE_HEADER;
    m_nNeed = 6;

    char sz[96];
    std::snprintf(sz, sizeof sz, "malformed frame at offset %lu: ", frame.dwOffset);
    m_pSink->OnProtocolError(std::string(sz) + pszWhy + " (bytes " + HexOf(frame.byFrame) + ")");

    // Rescanned at their original offsets. ScanByte may start a new frame here, and if that one
    // fails too, Resync runs again recursively.
    for (size_t k = 1; k < frame.byFrame.size(); ++k)
        ScanByte(frame.dwOffset + k, frame.byFrame[k]);
}

void CFrameParser::FlushSkipped()
{
    if (m_dwSkipped == 0)
        return;
    char sz[128];
    std::snprintf(sz, sizeof sz, "%lu byte(s) without a start byte skipped at offset %lu",
                  m_dwSkipped, m_dwSkipStart);
    // Cleared before the sink call, so the run is reported only once.
    m_dwSkipped = 0;
    m_pSink->OnProtocolError(sz);
}

// Reports what was pending and returns to the initial header state. m_dwOffset is not reset.
void CFrameParser::Finish()
{
    char sz[160];
    if (m_nState == STATE_BLOCK) {
        // the frame itself was handed over; what is missing is its data
        std::snprintf(sz, sizeof sz,
                      "stream ended inside a data block: %lu byte(s) of the block missing",
                      m_dwBlockLeft);
        m_pSink->OnProtocolError(sz);
    } else if (!m_Frame.byFrame.empty()) {
        if (m_nState == STATE_BODY)
            std::snprintf(sz, sizeof sz,
                          "stream ended inside the frame at offset %lu (0x%04X): %zu of %zu bytes",
                          m_Frame.dwOffset, m_Frame.wCode, m_Frame.byFrame.size(), m_nNeed);
        else
            std::snprintf(sz, sizeof sz,
                          "stream ended inside the frame header at offset %lu: %zu byte(s)",
                          m_Frame.dwOffset, m_Frame.byFrame.size());
        m_pSink->OnProtocolError(sz);
    }
    // A pending skipped run is reported after any cut-off frame.
    FlushSkipped();
    m_Frame = tagEMU_FRAME();
    m_nState = STATE_HEADER;
    m_nNeed = 6;
    m_dwBlockLeft = 0;
}
