#pragma once

#include <cstddef>

// Status codes: one code space shared by every layer. 0 is success. The
// link and the command layer return one-byte result codes; the job returns
// paper, ribbon and printer error states; the front ends add their own
// job-level codes. Each code the engine produces is named here once; the
// status table (base/StatusTable.h) holds, in one row a code, the text, the
// advice and the printer state reason of every code that has one.

// One-byte results of the link (CUsbLink::WriteData, ReadData) and of the
// command layer's exchanges (CPrtCmd::DoCommand*, ExtSend*, Query*...): a
// domain of its own. The RC_* names stay, as aliases of the enumerators.
enum class ELinkResult : unsigned char {
    Nothing = 0x00,        // no exchange was made (QueryFwVersion without a buffer)
    WriteOk = 0x10,        // 16: every byte was accepted
    WriteTimeout = 0x16,   // 22: the printer took nothing within 10 s
    WriteNone = 0x17,      // 23: a write call accepted no bytes
    WriteWaitFail = 0x1A,  // 26: waiting for writability failed
    ReadOk = 0x20,         // 32: every wanted byte read / exchange complete
    BadHeader = 0x21,      // 33: reply did not start with 0xA5
    BadLength = 0x22,      // 34: reply payload short or its length absurd
    ReadNone = 0x27,       // 39: nothing was read
    ReadPartial = 0x28,    // 40: some but not all wanted bytes were read
    NoLink = 0x61,         // 97: nothing sent (no link, too long, refused)
    NotClean = 0xFF,       // 255: ResumeAllSuspendedJob found the status not clean
};
constexpr ELinkResult RC_WRITE_OK = ELinkResult::WriteOk;
constexpr ELinkResult RC_WRITE_TIMEOUT = ELinkResult::WriteTimeout;
constexpr ELinkResult RC_WRITE_NONE = ELinkResult::WriteNone;
constexpr ELinkResult RC_WRITE_WAIT_FAIL = ELinkResult::WriteWaitFail;
constexpr ELinkResult RC_READ_OK = ELinkResult::ReadOk;
constexpr ELinkResult RC_BAD_HEADER = ELinkResult::BadHeader;
constexpr ELinkResult RC_BAD_LENGTH = ELinkResult::BadLength;
constexpr ELinkResult RC_READ_NONE = ELinkResult::ReadNone;
constexpr ELinkResult RC_READ_PARTIAL = ELinkResult::ReadPartial;
constexpr ELinkResult RC_NO_LINK = ELinkResult::NoLink;

// The raw value of a result, for log lines and messages that print it
// ("result 0x27") and for the status table's code column.
constexpr unsigned char ToRaw(ELinkResult eResult)
{
    return static_cast<unsigned char>(eResult);
}

// The status a job ends with or a check gives: what COneJob's Begin,
// SendOnePageData, EndJob, the checks and the sheet steps return, what the
// status sinks take and what GetStatusMessage and ReasonForStatus read. A
// domain of its own, 64 bits wide. Besides the named codes it may carry a
// printer error state or the code of a failed exchange (an enum class with
// a fixed underlying type holds any value of it): they come in only
// through StatusOfExchange and StatusOfPrinterError below. The kStatus*
// names stay, as aliases of the enumerators.
enum class EJobStatus : unsigned long {
    Ok = 0,
    BadPage = 87,                // a page the job cannot use
    DataFormat = 0x11000002,     // a page header refused
    NoMemory = 0x11000008,       // an allocation failed
    TooManyCopies = 0x11000010,  // a copy count above the ceiling
    // A job stopped because it was cancelled. It has no message: a
    // cancelled job ends quietly.
    Canceled = 0x110000CA,
    // Paper check results.
    PaperMissing = 0x8008,       // no paper, or its class unreadable
    PaperMismatch = 0x8010,      // paper of another class
    // Ribbon check results.
    RibbonMissing = 0x80004,
    RibbonMismatch = 0x80200,
    RibbonEmpty = 0x80103,
};
constexpr EJobStatus kStatusOk = EJobStatus::Ok;
constexpr EJobStatus kStatusBadPage = EJobStatus::BadPage;
constexpr EJobStatus kStatusDataFormat = EJobStatus::DataFormat;
constexpr EJobStatus kStatusNoMemory = EJobStatus::NoMemory;
constexpr EJobStatus kStatusTooManyCopies = EJobStatus::TooManyCopies;
constexpr EJobStatus kStatusCanceled = EJobStatus::Canceled;
constexpr EJobStatus kStatusPaperMissing = EJobStatus::PaperMissing;
constexpr EJobStatus kStatusPaperMismatch = EJobStatus::PaperMismatch;
constexpr EJobStatus kStatusRibbonMissing = EJobStatus::RibbonMissing;
constexpr EJobStatus kStatusRibbonMismatch = EJobStatus::RibbonMismatch;
constexpr EJobStatus kStatusRibbonEmpty = EJobStatus::RibbonEmpty;

// The raw value of a job status, for log lines and messages that print it
// ("Printer error 0x123456.") and for the status table's look-ups, whose
// code column is raw.
constexpr unsigned long ToRaw(EJobStatus eStatus)
{
    return static_cast<unsigned long>(eStatus);
}

// Where a link result is reported as a job's status: an exchange that
// fails ends the job (or the operation) with the link's own code, which the
// status table knows by its raw value (0x17, 0x27...); a complete exchange
// is kStatusOk.
constexpr EJobStatus StatusOfExchange(ELinkResult eResult)
{
    return eResult == ELinkResult::ReadOk ? kStatusOk : static_cast<EJobStatus>(ToRaw(eResult));
}

// Where a printer error state is reported as a job's status: the status
// poll's error state (CPrtCmd::CheckDeviceStatus's *pdwErrState: the state
// the printer's alert gave, or the code of the exchange that failed, 0 when
// clean) ends the job or stands for a printer problem with its own value,
// which the status table knows by that value (door open, paper jam...);
// 0 is kStatusOk.
constexpr EJobStatus StatusOfPrinterError(unsigned long dwErrState)
{
    return static_cast<EJobStatus>(dwErrState);
}

// Printer state reasons a status code stands for, as the front ends report
// them (CUPS keywords, PAPPL reason bits).
enum class EPrinterReason : unsigned char {
    None,
    MediaEmpty,           // paper out or missing
    MediaNeeded,          // paper of another kind needed
    MarkerSupplyMissing,  // ribbon missing or of the wrong kind
    MarkerSupplyEmpty,    // ribbon used up
    DoorOpen,
    CoverOpen,
    MediaJam,
};

// The reason that fits a status code of the checks or a printer error
// state, as its row of the status table gives it, or None.
EPrinterReason ReasonForStatus(EJobStatus eStatus);

// Every reason ReasonForStatus can give, None excluded.
inline constexpr EPrinterReason kAllPrinterReasons[] = {
    EPrinterReason::MediaEmpty, EPrinterReason::MediaNeeded, EPrinterReason::MarkerSupplyMissing,
    EPrinterReason::MarkerSupplyEmpty, EPrinterReason::DoorOpen, EPrinterReason::CoverOpen,
    EPrinterReason::MediaJam,
};

// The text a person sees for a status code that ends a job: the message
// table's text, or for a code without one a text of its own (a refused page,
// an unknown printer error state). Never empty for a non-zero code other
// than kStatusCanceled. Fills pszMessage (at least kStatusMessageSize bytes).
inline constexpr std::size_t kStatusMessageSize = 64;
void GetStatusMessage(EJobStatus eStatus, char* pszMessage);
