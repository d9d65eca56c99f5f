/*
 * Builds the three frame shapes of the printer protocol into buffers the callers provide: a plain
 * command frame, the header of a data command, and an extended frame with a 24-bit length. Each
 * writes the start byte at byte 0, the mark at byte 3 and the big-endian command code at bytes
 * 4-5. Only the command frame clamps its parameter count.
 */
#include "protocol/Frame.h"

#include <cstring>

unsigned long BuildCommandFrame(unsigned char* pFrame, unsigned short wCmd, const unsigned char* pParams,
                                unsigned long dwParams)
{
    // Parameters past 14 bytes (20 - 6) are dropped, so the frame is never longer than
    // kMaxCommandFrame.
    if (dwParams > kMaxCommandFrame - kFrameHeaderLen)
        dwParams = kMaxCommandFrame - kFrameHeaderLen;
    pFrame[0] = kFrameStart;
    // The length counts the mark, the two code bytes and the parameters; with 14 parameters it is
    // 17 (00 11).
    PutBigEndian16(pFrame + 1, static_cast<unsigned short>(dwParams + 3));
    pFrame[3] = kFrameMark;
    PutBigEndian16(pFrame + 4, wCmd);
    if (dwParams != 0) {
        if (pParams != nullptr)
            std::memcpy(pFrame + kFrameHeaderLen, pParams, dwParams);
        else
            std::memset(pFrame + kFrameHeaderLen, 0, dwParams);
    }
    return kFrameHeaderLen + dwParams;
}

void BuildDataHeader(unsigned char* pHeader, unsigned short wCmd, unsigned long dwDataLen)
{
    pHeader[0] = kFrameStart;
    PutBigEndian16(pHeader + 1, static_cast<unsigned short>(dwDataLen + 3));
    pHeader[3] = kFrameMark;
    PutBigEndian16(pHeader + 4, wCmd);
}

unsigned long BuildExtendedFrame(unsigned char* pFrame, unsigned short wCmd, unsigned long dwLenField,
                                 const unsigned char* pParams, unsigned long dwParams)
{
    pFrame[0] = kFrameStart;
    // The 24-bit length is split: for 0x012345, bytes 1-2 get 01 23 and byte 6 gets 45.
    pFrame[1] = static_cast<unsigned char>((dwLenField >> 16) & 0xFF);
    pFrame[2] = static_cast<unsigned char>((dwLenField >> 8) & 0xFF);
    pFrame[3] = kFrameMark;
    PutBigEndian16(pFrame + 4, wCmd);
    pFrame[6] = static_cast<unsigned char>(dwLenField & 0xFF);
    if (dwParams != 0 && pParams != nullptr)
        std::memcpy(pFrame + 7, pParams, dwParams);
    return 7 + dwParams;
}
