/*
 * Reads a CUPS command file from a descriptor through a 4096-byte buffer. NextByte hands out
 * buffered bytes and refills the buffer only after waiting for input or a cancel. ReadLine builds
 * lines from those bytes, keeps at most a capped number of them, and stops the reader for good on
 * an endless line. ReadHeader checks the first line, and Next then yields the commands, skipping
 * blank and comment lines. Once input ends, fails or is canceled, the shared m_bStopped flag makes
 * every later call return nothing, and m_dwLine counts every line read, the header included.
 */
#include "filter/CommandFile.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr char kHeader[] = "#CUPS-COMMAND";
// sizeof counts the terminating NUL, so one is taken off to get the 13 visible characters.
constexpr std::size_t kHeaderLen = sizeof(kHeader) - 1;
constexpr std::size_t kMaxShownName = 64;

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

} // namespace

const CNeverCanceled CCommandFileReader::s_NeverCanceled;

int CCommandFileReader::NextByte()
{
    if (m_bStopped)
        return -1;
    if (m_nPos < m_nEnd)
        return m_byBuffer[m_nPos++];
    for (;;) {
        // The input, or the cancel, whichever comes first.
        if (WaitFdOrCancel(m_fd, POLLIN, m_Cancel) != EFdWait::Ready) {
            // From here on NextByte returns -1 at once, without touching the descriptor again.
            m_bStopped = true;
            break;
        }
        const ssize_t nRead = read(m_fd, m_byBuffer, sizeof(m_byBuffer));
        if (nRead > 0) {
            // Byte 0 is returned now, so the next call starts at position 1.
            m_nPos = 1;
            m_nEnd = static_cast<std::size_t>(nRead);
            return m_byBuffer[0];
        }
        // A read of 0 bytes is the end of the file; EINTR and EAGAIN go back to waiting.
        if (nRead == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_bStopped = true;
            break;
        }
    }
    return -1;
}

bool CCommandFileReader::ReadLine(std::string* pstrLine, bool* pbTooLong, bool* pbEndless)
{
    pstrLine->clear();
    *pbTooLong = false;
    *pbEndless = false;
    if (m_fd < 0)
        return false;
    bool bAny = false;
    std::size_t nLength = 0;
    int ch;
    while ((ch = NextByte()) != -1) {
        bAny = true;
        if (ch == '\n')
            break;
        // One byte beyond the limit is kept: it may be the CR of a CR LF
        // line end, which does not count.
        if (pstrLine->size() <= kMaxCommandLine)
            pstrLine->push_back(static_cast<char>(ch));
        else
            *pbTooLong = true;
        // nLength counts dropped bytes too, so a line with no LF stops at 8388608 bytes even
        // though at most 1025 are stored.
        if (++nLength >= kMaxSkippedLine) {
            *pbEndless = true;
            m_bStopped = true;
            break;
        }
    }
    // A line a cancel cut short is no command.
    if (!bAny || m_Cancel.IsCanceled())
        return false;
    ++m_dwLine;
    // 1024 characters plus CR store 1025 bytes and lose the CR here; 1025 characters plus CR set
    // the too-long flag instead, and the resize below cuts the line to 1024.
    if (!*pbTooLong && !pstrLine->empty() && pstrLine->back() == '\r')
        pstrLine->pop_back();
    if (pstrLine->size() > kMaxCommandLine) {
        *pbTooLong = true;
        pstrLine->resize(kMaxCommandLine);
    }
    return true;
}

bool CCommandFileReader::ReadHeader(bool* pbEndless)
{
    std::string strLine;
    bool bTooLong = false;
    bool bEndless = false;
    const bool bRead = ReadLine(&strLine, &bTooLong, &bEndless);
    if (pbEndless != nullptr)
        *pbEndless = bEndless;
    if (!bRead || bEndless)
        return false;
    // A line shorter than the header fails the compare, and the blank check refuses
    // "#CUPS-COMMANDX".
    return strLine.compare(0, kHeaderLen, kHeader) == 0 &&
           (strLine.size() == kHeaderLen || IsBlank(strLine[kHeaderLen]));
}

bool CCommandFileReader::Next(tagCUPS_COMMAND* pCommand)
{
    std::string strLine;
    bool bTooLong = false;
    bool bEndless = false;
    while (ReadLine(&strLine, &bTooLong, &bEndless)) {
        std::size_t nStart = 0;
        while (nStart < strLine.size() && IsBlank(strLine[nStart]))
            ++nStart;
        // A comment or a blank line, unless it was cut: a cut line is
        // reported whatever it began with.
        if (!bTooLong && (nStart == strLine.size() || strLine[nStart] == '#'))
            continue;
        std::size_t nEnd = nStart;
        while (nEnd < strLine.size() && !IsBlank(strLine[nEnd]))
            ++nEnd;
        std::size_t nArgs = nEnd;
        while (nArgs < strLine.size() && IsBlank(strLine[nArgs]))
            ++nArgs;
        std::size_t nArgsEnd = strLine.size();
        while (nArgsEnd > nArgs && IsBlank(strLine[nArgsEnd - 1]))
            --nArgsEnd;
        pCommand->strName.assign(strLine, nStart, nEnd - nStart);
        pCommand->strArgs.assign(strLine, nArgs, nArgsEnd - nArgs);
        pCommand->dwLine = m_dwLine;
        pCommand->bTooLong = bTooLong;
        pCommand->bEndless = bEndless;
        return true;
    }
    return false;
}

std::string PrintableCommandName(const std::string& strName)
{
    std::string strOut;
    for (char ch : strName) {
        // "..." is added only when a 65th character exists; a name of exactly 64 characters is
        // shown whole.
        if (strOut.size() == kMaxShownName) {
            strOut += "...";
            break;
        }
        const unsigned char by = static_cast<unsigned char>(ch);
        strOut.push_back(by >= 0x20 && by <= 0x7E ? ch : '?');
    }
    return strOut;
}
