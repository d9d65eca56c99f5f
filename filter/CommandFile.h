#pragma once

#include <cstddef>
#include <string>

#include "base/CancelToken.h"

// A CUPS command file (application/vnd.cups-command): the line
// "#CUPS-COMMAND", then one command a line, a name and, after blanks, its
// arguments. Blank lines and lines that start with '#' are comments. Lines
// end with LF or CR LF.

// One command line of the file.
struct tagCUPS_COMMAND {
    std::string strName;        // the command's name, as the file has it
    std::string strArgs;        // what follows the name, blanks around it removed
    unsigned long dwLine = 0;   // line number, from 1 (the header)
    bool bTooLong = false;      // the line had more than kMaxCommandLine bytes: it holds no usable command
    bool bEndless = false;      // and no end within kMaxSkippedLine bytes: the reader stopped there
};

// Reads the commands of a command file one after the other. Any byte may
// come: a line is cut at kMaxCommandLine bytes (the rest of it is skipped
// without being stored), so no input makes it hold more than that. A line
// that has not ended after kMaxSkippedLine bytes ends the reading: no
// command file has such a line, and an endless input (/dev/zero) must not
// hold the job. Every wait for input also waits on the cancel token: a
// cancel ends the reading at once.
class CCommandFileReader {
public:
    static constexpr std::size_t kMaxCommandLine = 1024;
    static constexpr std::size_t kMaxSkippedLine = 8u << 20;

    // fd is read, never closed.
    explicit CCommandFileReader(int fd, const CCancelToken& Cancel = s_NeverCanceled) : m_fd(fd), m_Cancel(Cancel) {}
    CCommandFileReader(const CCommandFileReader&) = delete;
    CCommandFileReader& operator=(const CCommandFileReader&) = delete;

    // Reads the first line: true when it is "#CUPS-COMMAND" (alone or
    // followed by blanks and more text), false for an empty file or any
    // other data.
    // *pbEndless (may be null): the first line did not end within
    // kMaxSkippedLine bytes (then the header is refused and nothing more
    // is read).
    bool ReadHeader(bool* pbEndless = nullptr);
    // The next command; false at the end of the file (or on a read error,
    // or a cancel: a line it cut short is dropped).
    bool Next(tagCUPS_COMMAND* pCommand);

private:
    // One line without its end; false at the end of the file when nothing
    // was read. *pbTooLong tells that bytes beyond kMaxCommandLine were
    // dropped, *pbEndless that the line had not ended after
    // kMaxSkippedLine bytes (nothing more is read then).
    bool ReadLine(std::string* pstrLine, bool* pbTooLong, bool* pbEndless);
    // The next byte, or -1 at the end of the input (or a read error, or a
    // cancel).
    int NextByte();

    static const CNeverCanceled s_NeverCanceled;

    int m_fd;
    const CCancelToken& m_Cancel;
    unsigned char m_byBuffer[4096];
    std::size_t m_nPos = 0;
    std::size_t m_nEnd = 0;
    bool m_bStopped = false;  // the end, an error, a cancel or an endless line: nothing more is read
    unsigned long m_dwLine = 0;
};

// The text with every byte that is not printable ASCII shown as '?', cut to
// 64 characters (with "..." after a cut): a command name as it may be
// quoted on a status line.
std::string PrintableCommandName(const std::string& strName);
