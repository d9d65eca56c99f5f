#pragma once

#include <cups/cups.h>

#include <string>

// The limits a server that shares its printers (sharing=yes: printing needs
// no password) keeps every client within, so that no client, by mistake or
// on purpose, fills the spool disk or takes every thread:
//
//   max-job-size=MB      the largest document taken (default 256 MB): the
//                        upper bound of job-k-octets-supported,
//                        jpeg-k-octets-supported and pdf-k-octets-supported.
//                        A phone's or camera's photo is 2 to 60 MB, a PDF
//                        album of fifty photos about 250 MB, and a CUPS
//                        driverless queue's raster is about 13 MB a 6 x 8 in
//                        sheet (twenty sheets a job); a larger document is
//                        refused before it is spooled, with
//                        client-error-request-entity-too-large;
//   max-clients=N        connections served at once (default 64; PAPPL
//                        would allow thousands, a thread each): a photo
//                        booth's phones, the two connections a CUPS queue
//                        keeps, and a browser's six, with room to spare.
//                        Further connections wait in the kernel's queue;
//   request-timeout=S    seconds a client has to send a request's line,
//                        headers and IPP operation attributes (default 20:
//                        a few kilobytes, which a phone on poor Wi-Fi sends
//                        in well under a second). A slower connection is
//                        closed, so slow senders cannot hold the clients'
//                        places for long. A document is then read with a
//                        30 s time-out between any two reads (libcups's own,
//                        60 s, otherwise), and a spooled one that has come
//                        at less than 1 kB a second on average once the
//                        request time-out has passed is dropped (a phone on
//                        poor Wi-Fi sends tens of kB a second; PWG and
//                        Apple raster, read as the printer prints, have no
//                        floor).
//
// A spooled document (every format but PWG and Apple raster, which PAPPL
// prints as they arrive) is taken only while the spool directory keeps
// 32 MB free after it; otherwise the request is refused with
// server-error-busy ("try again later"), which CUPS queues retry.
struct tagCLIENT_LIMITS {
    long long llMaxJobBytes = 256LL << 20;
    int nMaxClients = 64;
    int nRequestSeconds = 20;
    int nIdleSeconds = 30;
    long long llMinDocumentBytesPerSecond = 1024;
    long long llSpoolReserveBytes = 32LL << 20;
};

// The server options above into pLimits (which keeps its defaults for the
// options not given); false with the reason for a bad value.
bool ParseClientLimits(int nOptions, cups_option_t* pOptions, tagCLIENT_LIMITS* pLimits, std::string* pstrError);

// The upper bound of the xxx-k-octets-supported ranges (units of 1024
// octets).
int MaxJobKOctets(const tagCLIENT_LIMITS& Limits);

// Whether a job request may go on: IPP_STATUS_OK, or the status and the
// message to refuse it with. llDocumentBytes is the document's size when
// known (Content-Length less the IPP message, or the client's job-k-octets),
// else -1; llSpoolFreeBytes the space free in the spool directory, or -1
// when the document is not spooled or the space is not known.
struct tagJOB_ADMISSION {
    ipp_status_t eStatus = IPP_STATUS_OK;
    std::string strMessage;
};
tagJOB_ADMISSION DecideJobAdmission(const tagCLIENT_LIMITS& Limits, long long llDocumentBytes,
                                    long long llSpoolFreeBytes);

// The refusal of a document that went past the size limit while it came
// (a chunked upload, whose size is not known before).
tagJOB_ADMISSION TooLargeDocument(const tagCLIENT_LIMITS& Limits);

// Sets the upper bound of job-k-octets-supported, jpeg-k-octets-supported
// and pdf-k-octets-supported in an IPP message to nMaxKOctets, where they
// are (the lower bound stays). The encoded size of the message does not
// change. Returns the number of attributes set.
int SetKOctetsSupported(ipp_t* pIpp, int nMaxKOctets);
