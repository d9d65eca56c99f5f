// Incremental parser for the command frames a host writes to the printer.
//
// The parser takes the byte stream in pieces of any size and calls its sink
// once per complete frame. It knows the frame forms by their command code and
// length field only; it does not judge parameters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum EMU_FRAME_KIND {
    // Header + (length - 3) bytes; the printer answers after the last byte.
    // Simple commands, the print format, the identity request and every data
    // command that is answered after its block.
    EMU_FRAME_SIMPLE = 0,
    // 6-byte header of 0x830B, 0x8308, 0x830C or 0xE002: answered after the
    // header; a block of (length - 3) bytes follows without an answer.
    EMU_FRAME_DATA_REPLY_FIRST = 1,
    // 11-byte header of 0x8309 with a 24-bit length; answered after the
    // header; a block of (length - 8) bytes follows.
    EMU_FRAME_PRINT_DATA = 2,
    // 8-byte header of 0x8304 with a 24-bit length; answered after the
    // header; a block of (length - 5) bytes follows.
    EMU_FRAME_HEATING_TABLE = 3,
};

struct tagEMU_FRAME {
    EMU_FRAME_KIND nKind = EMU_FRAME_SIMPLE;
    unsigned short wCode = 0;
    unsigned long dwLength = 0;          // the length field (24 bits for the extended frames)
    unsigned long dwOffset = 0;          // stream offset of the start byte
    unsigned long dwBlockLen = 0;        // block that follows the header (reply-first kinds)
    std::vector<unsigned char> byFrame;  // the frame bytes; for EMU_FRAME_SIMPLE every parameter byte too

    // Parameter bytes: after the command code for simple frames, after the
    // low length byte for the extended frames, none for the reply-first data
    // header.
    const unsigned char* Params() const;
    size_t ParamLen() const;
};

class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    // A frame is complete (for the reply-first kinds: its header). The
    // return value says whether the host will now send the block: the block
    // is only sent when the reply to its header was well formed.
    virtual bool OnFrame(const tagEMU_FRAME& frame) = 0;
    // Bytes of the block announced by the last reply-first frame.
    virtual void OnBlockData(const unsigned char* pData, size_t nLen) = 0;
    // The whole announced block has arrived (also for an empty block).
    virtual void OnBlockEnd() = 0;
    virtual void OnProtocolError(const std::string& strText) = 0;
};

// Is this one of the data commands answered right after the 6-byte header?
bool IsReplyFirstDataCode(unsigned short wCode);

class CFrameParser {
public:
    explicit CFrameParser(IFrameSink* pSink);

    void Feed(const unsigned char* pData, size_t nLen);
    // End of the stream: reports a frame or block cut off.
    void Finish();

    unsigned long GetOffset() const { return m_dwOffset; }
    bool InBlock() const { return m_nState == STATE_BLOCK; }

private:
    enum STATE { STATE_HEADER, STATE_BODY, STATE_BLOCK };

    void ScanByte(unsigned long dwPos, unsigned char by);
    void FeedHeaderByte(unsigned char by);
    void HeaderComplete();
    void Resync(const char* pszWhy);
    void FlushSkipped();
    void DeliverFrame();

    IFrameSink* m_pSink;
    STATE m_nState = STATE_HEADER;
    tagEMU_FRAME m_Frame;
    size_t m_nNeed = 6;                  // frame bytes wanted in STATE_HEADER / STATE_BODY
    unsigned long m_dwBlockLeft = 0;     // STATE_BLOCK
    unsigned long m_dwOffset = 0;        // bytes consumed so far
    unsigned long m_dwSkipped = 0;       // bytes dropped while looking for a start byte
    unsigned long m_dwSkipStart = 0;
};
