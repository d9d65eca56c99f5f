#pragma once

// A scripted printer at the other end of real descriptors. Each case forks
// two processes: the "filter" child, whose standard output and descriptor 3
// are pipes, runs the code under test; the "printer" process reads what the
// child writes and answers on the back channel by a script. Going through
// real pipes means the real select/fwrite/poll/cupsBackChannelRead paths
// run, timeouts included. Several cases can run at once (StartAll /
// FinishAll) so that the ones that must wait for a timeout wait together.

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace peer {

using Bytes = std::vector<unsigned char>;

struct Step {
    enum Kind { Expect, Send, Hold, CloseBack, CloseOut, Signal };
    Kind eKind = Expect;
    unsigned long dwCount = 0;  // Expect: bytes to read; Hold: ms; Signal: signal number
    Bytes bytes;                // Send
    bool bSettle = false;       // Send: first take in what the child wrote unasked
};

// Read n bytes the child writes (fewer when it stops writing).
Step Expect(unsigned long n);
// Write bytes on the back channel. With bSettle, wait until the child has
// been quiet for 100 ms first and note how many bytes it had written then
// (SeenBeforeSend), which shows whether it wrote ahead of the reply.
Step Send(Bytes bytes, bool bSettle = false);
// Sleep without reading.
Step Hold(unsigned long dwMs);
Step CloseBack();
Step CloseOut();
Step Signal(int nSignal);

// A reply frame: A5, length (payload + 3), three filler bytes, payload.
Bytes Reply(const Bytes& payload);
// A reply frame with a length field of the caller's choice.
Bytes RawReply(unsigned int nLenField, const Bytes& payload);
Bytes Concat(std::initializer_list<Bytes> parts);

// Results the child hands back, in memory shared with the parent; every
// field starts at zero. A case fills the fields that fit what it calls.
struct Outcome {
    unsigned long dwResult;            // return value of the operation under test
    unsigned long dwCount;             // count it hands back: bytes written or read, payload length,
                                       // prints left, serial length
    unsigned long dwErrState;          // error state of a status or alert query
    unsigned long dwSecondResult;      // return value of a second operation in the same case
    unsigned long dwSecondCount;       // payload length after the second operation
    unsigned long dwSecondPayloadSum;  // sum*31+byte over that payload
    unsigned long dwIdentity;          // the identity value OpenUsbPrinter built
    unsigned long dwJobId;             // the job id StartJob handed out
    long lQueuedCount;                 // the entry count QueryJobQueuedActive handed out
    unsigned long dwCalibFirst;        // the two calibration values
    unsigned long dwCalibSecond;
    unsigned long dwPayloadByte19;     // byte 19 of the payload left in the reply buffer
    unsigned long dwAltTableByte;      // the 0x8000 record byte that carries the alternate-table bit
    bool bBusy;                        // what IsBusy said
    bool bNoPayload;                   // GetRspData handed out a null pointer
    bool bAlternateTables;             // ErdcHasAlternateTables on the record
    bool bRecordUntouched;             // the 0x8000 record kept its fill bytes
    bool bSecondRecordUntouched;       // ... after the second operation as well
    double dSeconds;                   // time the operation took
    unsigned long dwBytes;             // bytes copied to byData
    unsigned char byData[8192];        // a copy of what the operation read or filled
    char szText[256];                  // a copy of the text it filled
};

// Seconds since construction.
class Stopwatch {
public:
    Stopwatch();
    double Seconds() const;

private:
    double m_dStart;
};

class PrinterCase {
public:
    using Body = std::function<void(Outcome&)>;
    PrinterCase(std::vector<Step> steps, Body body);
    ~PrinterCase();
    PrinterCase(const PrinterCase&) = delete;
    PrinterCase& operator=(const PrinterCase&) = delete;

    void Start();
    // Waits for both processes (killing them after a generous limit);
    // false when the child did not exit cleanly with status 0.
    bool Finish();
    // Start and Finish.
    bool Run();

    const Outcome& Result() const;
    // Every byte the child wrote to standard output.
    Bytes Written() const;
    // Bytes the child had written when the printer sent reply k (only for
    // Send steps with bSettle).
    unsigned long SeenBeforeSend(unsigned int k) const;
    bool AllExpectedArrived() const;

private:
    struct Shared;
    void RunPrinter(int fdOut, int fdBack);

    std::vector<Step> m_steps;
    Body m_body;
    Shared* m_pShared = nullptr;
    pid_t m_pidChild = -1;
    pid_t m_pidPrinter = -1;
};

bool StartAndFinishAll(const std::vector<PrinterCase*>& cases);

std::string ReadTextFile(const std::string& strPath);
// A log name no other test run uses.
std::string UniqueLogName(const char* pszTag);

}  // namespace peer
