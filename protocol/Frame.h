#pragma once

#include <cstddef>

// Command frames of the printer protocol, built in one place.
//
// Command frame: A5, length (big-endian, the bytes after byte 2), 50,
// command code (big-endian), parameters. A data command's 6-byte header has
// the same form, its length counting the data block that follows.
// Extended frames (print data, heating table) carry a 24-bit length: its
// high 16 bits in bytes 1-2, its low byte in byte 6, then parameters.

inline constexpr unsigned char kFrameStart = 0xA5;
inline constexpr unsigned char kFrameMark = 0x50;
inline constexpr unsigned long kFrameHeaderLen = 6;
// Longest frame built here: the print format, 6 + 14 bytes.
inline constexpr unsigned long kMaxCommandFrame = 20;

// Writes the command frame of wCmd with dwParams parameter bytes (at most
// kMaxCommandFrame - 6) into pFrame; returns the frame's length.
unsigned long BuildCommandFrame(unsigned char* pFrame, unsigned short wCmd, const unsigned char* pParams,
                                unsigned long dwParams);
// Writes the 6-byte header of a data command whose block holds dwDataLen
// bytes (at most 0xFFFC).
void BuildDataHeader(unsigned char* pHeader, unsigned short wCmd, unsigned long dwDataLen);
// Writes an extended frame whose 24-bit length field is dwLenField, with
// dwParams parameter bytes after byte 6; returns the frame's length.
unsigned long BuildExtendedFrame(unsigned char* pFrame, unsigned short wCmd, unsigned long dwLenField,
                                 const unsigned char* pParams, unsigned long dwParams);

inline void PutBigEndian16(unsigned char* p, unsigned short w)
{
    p[0] = static_cast<unsigned char>(w >> 8);
    p[1] = static_cast<unsigned char>(w & 0xFF);
}
