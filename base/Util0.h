#pragma once

#include <cstddef>
#include <cstdio>

#include "base/Bitmap.h"
#include "base/StatusTable.h"

// The status table (MSG_TABLE_ROLL_TYPE, kMsgTableRows, kMaxMessageSize) is
// in base/StatusTable.h.

// Copies the message of a status code, NUL included, into pszMessage,
// which must hold at least kMaxMessageSize bytes. A code without a row gets
// the empty message.
void GetErrorString(unsigned long dwStatus, char* pszMessage);
// The same into a buffer of nSize bytes: a longer message is cut to
// nSize - 1 characters, and the text is always terminated.
void GetErrorString(unsigned long dwStatus, char* pszMessage, std::size_t nSize);

// Turns hexadecimal text ("01 00", "ABC") into bytes: pairs of digits make
// one byte, a digit alone before a blank or the end makes one byte, blanks
// (0x20) separate. Lower-case digits are turned into capitals in the text.
// Stops at the first character that is neither. pbyOut must hold one byte
// for every two characters of the text. Returns the count stored.
unsigned long HexToValue(char* pszText, unsigned char* pbyOut);

// Diagnostic dump of an image as a BMP file "/tmp/<pszName>". The name must
// be a plain file name (no '/') that fits the 256-byte path; the file is
// created with mode 0600, and an existing symbolic link, FIFO, hard-linked
// file or file of another user is refused, never written.
// 24-bit images are written bottom row first, other depths in stored order
// with a grey palette for 8 bits. Returns false when the file cannot be
// created or written.
bool SaveToBmpFile(const char* pszName, const tagBITMAP* pBitmap, unsigned long dwDpi);

// Reads a whole file. With ppBuffer null it only stores the file's length
// in *pdwSize (size query). With *ppBuffer non-null the caller's block
// (room for the whole file) is filled; with *ppBuffer null a block of the
// file's length is allocated with new[] and handed to the caller through
// *ppBuffer (free it with delete[]). pdwSize may be null. Returns false
// when the file cannot be opened, its length cannot be found or the block
// cannot be allocated.
bool ReadBinFile(const char* pszPath, unsigned char** ppBuffer, unsigned long* pdwSize);

// Opens a regular file for reading without ever blocking in the open:
// a FIFO, a device or a directory counts as absent (null, errno ENOENT
// for anything that is not a regular file). Table files, heat files and
// the PPD are opened this way, so a FIFO among them cannot hang the job.
int OpenRegularFile(const char* pszPath);
std::FILE* OpenRegularFileForReading(const char* pszPath);
