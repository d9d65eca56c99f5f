#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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
};

// Reads the commands of a command file one after the other. Any byte may
// come: a line is cut at kMaxCommandLine bytes (the rest of it is skipped
// without being stored), so no input makes it hold more than that.
class CCommandFileReader {
public:
    static constexpr std::size_t kMaxCommandLine = 1024;

    explicit CCommandFileReader(FILE* pIn) : m_pIn(pIn) {}

    // Reads the first line: true when it is "#CUPS-COMMAND" (alone or
    // followed by blanks and more text), false for an empty file or any
    // other data.
    bool ReadHeader();
    // The next command; false at the end of the file (or on a read error).
    bool Next(tagCUPS_COMMAND* pCommand);

private:
    // One line without its end; false at the end of the file when nothing
    // was read. *pbTooLong tells that bytes beyond kMaxCommandLine were
    // dropped.
    bool ReadLine(std::string* pstrLine, bool* pbTooLong);

    FILE* m_pIn;
    unsigned long m_dwLine = 0;
};

// The text with every byte that is not printable ASCII shown as '?', cut to
// 64 characters (with "..." after a cut): a command name as it may be
// quoted on a status line.
std::string PrintableCommandName(const std::string& strName);
