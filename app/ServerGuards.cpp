// Guards of the server where PAPPL 1.3.1 has no hook (app/ServerGuards.h).
//
// PAPPL reads every request itself, in a thread a connection, and calls the
// application only once the whole request, document included, is spooled:
// its operation callback (papplSystemSetOperationCallback) is asked only
// about operations it does not know, and nothing is asked when a connection
// is accepted or while a request arrives. The guards below therefore sit
// between libpappl and libcups: this program defines a few libcups
// functions that libpappl calls, and the dynamic linker binds libpappl's
// calls to these (a program's definitions come before a library's); each
// calls the library's own (dlsym RTLD_NEXT). A call on a connection this
// server did not accept (the sub-commands talk to a server with the same
// functions) passes through unchanged. The avahi functions that PAPPL's
// DNS-SD device listing calls are guarded the same way.
#include "app/ServerGuards.h"

#include "app/RibbonCheck.h"

#include <avahi-client/lookup.h>
#include <avahi-common/thread-watch.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

template <typename FN>
FN RealFunction(const char* pszName)
{
    return reinterpret_cast<FN>(dlsym(RTLD_NEXT, pszName));
}

using CClock = std::chrono::steady_clock;

// An accepted connection, as far as the limits go.
struct tagCONNECTION {
    int nFd = -1;
    // Idle: between requests, or a request that is being served (PAPPL
    // closes a connection idle for 30 s). Request: the request line,
    // headers and IPP operation attributes are arriving, within the
    // request time-out. Body: a document follows. Discard: a refused
    // document's remaining bytes are read and dropped, within the request
    // time-out again.
    enum class EPhase { Idle, Request, Body, Discard } ePhase = EPhase::Idle;
    CClock::time_point Since = CClock::now();
    bool bCounted = false;      // the document is spooled: its size counts
    long long llBodyBytes = 0;  // the document's bytes read so far
    long long llNextSpaceCheck = 0;
    tagJOB_ADMISSION Refusal;   // answered by the operation callback
    tagJOB_ADMISSION Rewrite;   // the answer's status, after a read was stopped
    bool bShutDown = false;     // closed by the time-out
};

struct tagGUARD {
    std::mutex Mutex;
    // Node-based: a connection's entry stays where it is until its
    // thread closes it.
    std::unordered_map<http_t*, tagCONNECTION> Connections;
    tagCLIENT_LIMITS Limits;
    std::string strSpoolDir;
    pappl_system_t* pSystem = nullptr;
    std::atomic<bool> bActive{false};
};

// Never destroyed: client threads may still run while the program exits.
tagGUARD& Guard()
{
    static tagGUARD* pGuard = new tagGUARD;
    return *pGuard;
}

// The connection the calling client thread serves (PAPPL runs one thread
// a connection), or null.
thread_local http_t* t_pHttp = nullptr;

// The operation code a refused job request is given, so that PAPPL hands
// it to the operation callback, which answers with the refusal. In the
// vendor range, used by neither PAPPL nor CUPS.
constexpr ipp_op_t kRefusedOperation = static_cast<ipp_op_t>(0x7F5A);

long long SpoolFreeBytes()
{
    struct statvfs Info {};
    if (statvfs(Guard().strSpoolDir.c_str(), &Info) != 0)
        return -1;
    return static_cast<long long>(Info.f_bavail) * static_cast<long long>(Info.f_frsize);
}

// libcups's own ippLength: this program's (below) takes the guard's lock,
// which callers of this one may hold.
size_t RealIppLength(ipp_t* pIpp)
{
    static const auto pReal = RealFunction<size_t (*)(ipp_t*)>("ippLength");
    return pReal(pIpp);
}

// The document's size as the request tells it: for a request with a
// document, the Content-Length less the IPP message; else the client's
// job-k-octets; -1 when neither says.
long long AnnouncedDocumentBytes(http_t* pHttp, ipp_t* pRequest, bool bDocument)
{
    const char* pszEncoding = httpGetField(pHttp, HTTP_FIELD_TRANSFER_ENCODING);
    const char* pszLength = httpGetField(pHttp, HTTP_FIELD_CONTENT_LENGTH);
    if (bDocument && (pszEncoding == nullptr || strcasecmp(pszEncoding, "chunked") != 0) && pszLength != nullptr &&
        *pszLength != '\0') {
        const long long llLength = std::strtoll(pszLength, nullptr, 10);
        const long long llIpp = static_cast<long long>(RealIppLength(pRequest));
        if (llLength >= llIpp)
            return llLength - llIpp;
    }
    if (ipp_attribute_t* pAttr = ippFindAttribute(pRequest, "job-k-octets", IPP_TAG_INTEGER))
        return static_cast<long long>(ippGetInteger(pAttr, 0)) * 1024;
    return -1;
}

// PAPPL prints PWG and Apple raster as it arrives: nothing is spooled.
bool IsStreamedFormat(ipp_t* pRequest)
{
    ipp_attribute_t* pAttr = ippFindAttribute(pRequest, "document-format", IPP_TAG_MIMETYPE);
    const char* pszFormat = pAttr != nullptr ? ippGetString(pAttr, 0, nullptr) : nullptr;
    return pszFormat != nullptr && (std::strcmp(pszFormat, "image/pwg-raster") == 0 || std::strcmp(pszFormat, "image/urf") == 0);
}

// The ribbon the printer of the request's printer-uri last reported.
ERibbonKind RequestRibbon(ipp_t* pRequest)
{
    ipp_attribute_t* pUri = ippFindAttribute(pRequest, "printer-uri", IPP_TAG_URI);
    char szScheme[32], szUser[256], szHost[256], szResource[256];
    int nPort = 0;
    if (pUri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, ippGetString(pUri, 0, nullptr), szScheme, sizeof(szScheme), szUser,
                        sizeof(szUser), szHost, sizeof(szHost), &nPort, szResource, sizeof(szResource)) < HTTP_URI_STATUS_OK)
        return ERibbonKind::None;
    pappl_printer_t* pPrinter = papplSystemFindPrinter(Guard().pSystem, szResource, 0, nullptr);
    return pPrinter != nullptr ? ReportedRibbon(pPrinter) : ERibbonKind::None;
}

// What the limits say of a request that has arrived whole (its document
// not yet): whether the document is counted as it comes, or the refusal.
struct tagADMITTED {
    bool bCounted = false;
    tagJOB_ADMISSION Refusal;
};

// Called with no lock held (it looks the printer up).
tagADMITTED AdmitRequest(http_t* pHttp, ipp_t* pRequest)
{
    tagADMITTED Admitted;
    const ipp_op_t eOp = ippGetOperation(pRequest);
    const bool bDocument = eOp == IPP_OP_PRINT_JOB || eOp == IPP_OP_SEND_DOCUMENT;
    const bool bCreate = eOp == IPP_OP_PRINT_JOB || eOp == IPP_OP_VALIDATE_JOB || eOp == IPP_OP_CREATE_JOB;
    if (!bDocument && !bCreate)
        return Admitted;
    const bool bSpooled = bDocument && !IsStreamedFormat(pRequest);
    const long long llBytes = bSpooled || !bDocument ? AnnouncedDocumentBytes(pHttp, pRequest, bDocument) : -1;
    Admitted.Refusal = DecideJobAdmission(Guard().Limits, llBytes, -1);
    if (Admitted.Refusal.eStatus == IPP_STATUS_OK && bCreate) {
        // Media the loaded ribbon cannot print: refused as PAPPL refuses
        // media it does not have, with the reason (app/RibbonCheck.h).
        const std::string strWhy = MediaRefusal(RequestRibbon(pRequest), pRequest);
        if (!strWhy.empty())
            Admitted.Refusal = tagJOB_ADMISSION{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, strWhy};
    }
    if (Admitted.Refusal.eStatus == IPP_STATUS_OK && bSpooled)
        Admitted.Refusal = DecideJobAdmission(Guard().Limits, llBytes, SpoolFreeBytes());
    Admitted.bCounted = bSpooled && Admitted.Refusal.eStatus == IPP_STATUS_OK;
    return Admitted;
}

// The operation callback: answers a request AdmitRequest refused.
bool AnswerRefusedRequest(pappl_client_t* pClient, void*)
{
    tagGUARD& G = Guard();
    tagJOB_ADMISSION Refusal;
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(papplClientGetHTTP(pClient));
        if (it == G.Connections.end() || it->second.Refusal.eStatus == IPP_STATUS_OK)
            return false;
        Refusal = it->second.Refusal;
        it->second.Refusal = tagJOB_ADMISSION();
        // A request without a document (Validate-Job, Create-Job) has
        // nothing left to drop: the connection is idle again.
        if (httpGetState(it->first) != HTTP_STATE_POST_RECV)
            it->second.ePhase = tagCONNECTION::EPhase::Idle;
    }
    // As PAPPL answers for media it does not have, the attribute is named
    // (that sets a message of its own, which the reason then replaces).
    if (Refusal.eStatus == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) {
        ipp_t* pRequest = papplClientGetRequest(pClient);
        ipp_attribute_t* pMedia = ippFindAttribute(pRequest, "media", IPP_TAG_ZERO);
        if (pMedia == nullptr)
            pMedia = ippFindAttribute(pRequest, "media-col", IPP_TAG_BEGIN_COLLECTION);
        if (pMedia != nullptr)
            papplClientRespondIPPUnsupported(pClient, pMedia);
    }
    papplClientRespondIPP(pClient, Refusal.eStatus, "%s", Refusal.strMessage.c_str());
    return true;
}

// Once a second, in the main loop: closes the connections whose request
// (or refused document) takes longer than the request time-out, or whose
// spooled document comes slower than the floor. The client thread's read
// then ends and PAPPL closes the connection.
bool CloseSlowConnections(pappl_system_t* pSystem, void*)
{
    tagGUARD& G = Guard();
    const auto Now = CClock::now();
    int nClosed = 0;
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        for (auto& Entry : G.Connections) {
            tagCONNECTION& Conn = Entry.second;
            const bool bTimed = Conn.ePhase == tagCONNECTION::EPhase::Request ||
                                Conn.ePhase == tagCONNECTION::EPhase::Discard;
            const auto Elapsed = Now - Conn.Since;
            if (Conn.bShutDown || Elapsed < std::chrono::seconds(G.Limits.nRequestSeconds))
                continue;
            // A spooled document that comes slower than the floor on
            // average, once the request time-out has passed.
            const long long llSeconds = std::chrono::duration_cast<std::chrono::seconds>(Elapsed).count();
            const bool bCrawling = Conn.ePhase == tagCONNECTION::EPhase::Body && Conn.bCounted &&
                                   Conn.llBodyBytes < llSeconds * G.Limits.llMinDocumentBytesPerSecond;
            if (!bTimed && !bCrawling)
                continue;
            // The descriptor stays open until the entry goes (httpClose
            // below takes the lock first), so it is still this connection's.
            shutdown(Conn.nFd, SHUT_RDWR);
            Conn.bShutDown = true;
            ++nClosed;
        }
    }
    if (nClosed > 0)
        papplLog(pSystem, PAPPL_LOGLEVEL_WARN,
                 "Closed %d connection(s) that took more than %d s to send a request, or sent a document slower "
                 "than %lld bytes a second.",
                 nClosed, G.Limits.nRequestSeconds, G.Limits.llMinDocumentBytesPerSecond);
    return true;
}

// PAPPL's DNS-SD lock, while the calling thread holds it (see
// avahi_service_browser_new below).
thread_local AvahiThreadedPoll* t_pLockedPoll = nullptr;

} // namespace

void RegisterPapplDeviceSchemes()
{
    // The public call that makes PAPPL add its schemes without listing or
    // opening anything (the URI is only looked up).
    (void)papplDeviceIsSupported("usb://Quorvane/V93m");
}

void StartClientLimits(pappl_system_t* pSystem, const tagCLIENT_LIMITS& Limits, const std::string& strSpoolDir)
{
    tagGUARD& G = Guard();
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        G.Limits = Limits;
        G.strSpoolDir = strSpoolDir;
        G.pSystem = pSystem;
    }
    papplSystemSetMaxClients(pSystem, Limits.nMaxClients);
    papplSystemSetOperationCallback(pSystem, AnswerRefusedRequest, nullptr);
    papplSystemAddTimerCallback(pSystem, 0, 1, CloseSlowConnections, nullptr);
    G.bActive = true;
}

// ---- libcups, as libpappl's client threads call it -------------------

extern "C" {

// A connection is accepted (in the main loop): it is counted, and every
// read and write on it waits at most the idle time-out (libcups waits 60 s
// for a blocking connection otherwise).
http_t* httpAcceptConnection(int nFd, int nBlocking)
{
    static const auto pReal = RealFunction<http_t* (*)(int, int)>("httpAcceptConnection");
    http_t* pHttp = pReal(nFd, nBlocking);
    tagGUARD& G = Guard();
    if (pHttp == nullptr || !G.bActive)
        return pHttp;
    httpSetTimeout(pHttp, G.Limits.nIdleSeconds, nullptr, nullptr);
    std::lock_guard<std::mutex> Lock(G.Mutex);
    tagCONNECTION& Conn = G.Connections[pHttp];
    Conn = tagCONNECTION();
    Conn.nFd = httpGetFd(pHttp);
    return pHttp;
}

void httpClose(http_t* pHttp)
{
    static const auto pReal = RealFunction<void (*)(http_t*)>("httpClose");
    if (pHttp != nullptr) {
        tagGUARD& G = Guard();
        std::lock_guard<std::mutex> Lock(G.Mutex);
        G.Connections.erase(pHttp);
    }
    if (t_pHttp == pHttp)
        t_pHttp = nullptr;
    pReal(pHttp);
}

// A request begins: its line, headers and IPP attributes must arrive
// within the request time-out.
http_state_t httpReadRequest(http_t* pHttp, char* pszResource, size_t nResource)
{
    static const auto pReal = RealFunction<http_state_t (*)(http_t*, char*, size_t)>("httpReadRequest");
    tagGUARD& G = Guard();
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(pHttp);
        if (it != G.Connections.end()) {
            t_pHttp = pHttp;
            tagCONNECTION& Conn = it->second;
            if (Conn.ePhase != tagCONNECTION::EPhase::Request) {
                Conn.ePhase = tagCONNECTION::EPhase::Request;
                Conn.Since = CClock::now();
                Conn.Refusal = Conn.Rewrite = tagJOB_ADMISSION();
                Conn.bCounted = false;
            }
        }
    }
    return pReal(pHttp, pszResource, nResource);
}

// The headers are in: a request other than IPP is served without the
// request time-out (an IPP request's ends with its attributes, in ippRead).
http_status_t httpUpdate(http_t* pHttp)
{
    static const auto pReal = RealFunction<http_status_t (*)(http_t*)>("httpUpdate");
    const http_status_t eStatus = pReal(pHttp);
    if (eStatus == HTTP_STATUS_CONTINUE || t_pHttp != pHttp)
        return eStatus;
    const bool bIpp = httpGetState(pHttp) == HTTP_STATE_POST_RECV &&
                      std::strcmp(httpGetField(pHttp, HTTP_FIELD_CONTENT_TYPE), "application/ipp") == 0;
    if (!bIpp) {
        tagGUARD& G = Guard();
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(pHttp);
        if (it != G.Connections.end() && it->second.ePhase == tagCONNECTION::EPhase::Request)
            it->second.ePhase = tagCONNECTION::EPhase::Idle;
    }
    return eStatus;
}

// An IPP request's attributes: a job request is admitted or refused here,
// before PAPPL creates a job or reads a byte of the document. A refused
// request is given an operation code PAPPL does not know, so that PAPPL
// hands it to the operation callback, which answers with the refusal.
ipp_state_t ippRead(http_t* pHttp, ipp_t* pIpp)
{
    static const auto pReal = RealFunction<ipp_state_t (*)(http_t*, ipp_t*)>("ippRead");
    const ipp_state_t eState = pReal(pHttp, pIpp);
    if (eState != IPP_STATE_DATA || t_pHttp != pHttp)
        return eState;
    tagGUARD& G = Guard();
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(pHttp);
        if (it == G.Connections.end() || it->second.ePhase != tagCONNECTION::EPhase::Request)
            return eState;
    }
    const tagADMITTED Admitted = AdmitRequest(pHttp, pIpp);
    if (Admitted.Refusal.eStatus != IPP_STATUS_OK)
        ippSetOperation(pIpp, kRefusedOperation);
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto it = G.Connections.find(pHttp);
    if (it == G.Connections.end())
        return eState;
    tagCONNECTION& Conn = it->second;
    Conn.bCounted = Admitted.bCounted;
    Conn.llBodyBytes = 0;
    Conn.llNextSpaceCheck = 1 << 20;
    Conn.Refusal = Admitted.Refusal;
    // A refused request's document is read and dropped, not spooled.
    Conn.ePhase = Admitted.Refusal.eStatus != IPP_STATUS_OK ? tagCONNECTION::EPhase::Discard : tagCONNECTION::EPhase::Body;
    Conn.Since = CClock::now();
    return eState;
}

// The document's bytes: a spooled document is stopped at the size limit
// and when the spool runs out of space (PAPPL then removes what it spooled
// and answers with an error, whose status ippLength below sets); a refused
// document's bytes are dropped.
ssize_t httpRead2(http_t* pHttp, char* pBuffer, size_t nLength)
{
    static const auto pReal = RealFunction<ssize_t (*)(http_t*, char*, size_t)>("httpRead2");
    if (t_pHttp != pHttp || pHttp == nullptr)
        return pReal(pHttp, pBuffer, nLength);
    tagGUARD& G = Guard();
    tagCONNECTION::EPhase ePhase;
    {
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(pHttp);
        if (it == G.Connections.end())
            return pReal(pHttp, pBuffer, nLength);
        ePhase = it->second.ePhase;
        if (ePhase == tagCONNECTION::EPhase::Body && !it->second.bCounted)
            return pReal(pHttp, pBuffer, nLength);
    }
    if (ePhase == tagCONNECTION::EPhase::Discard) {
        // Read to the end of the document (the time-out closes a
        // connection that keeps sending); the caller sees its end.
        for (;;) {
            const ssize_t nRead = pReal(pHttp, pBuffer, nLength);
            if (nRead > 0)
                continue;
            std::lock_guard<std::mutex> Lock(G.Mutex);
            auto it = G.Connections.find(pHttp);
            if (it != G.Connections.end())
                it->second.ePhase = tagCONNECTION::EPhase::Idle;
            return nRead;
        }
    }
    if (ePhase != tagCONNECTION::EPhase::Body)
        return pReal(pHttp, pBuffer, nLength);

    const ssize_t nRead = pReal(pHttp, pBuffer, nLength);
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto it = G.Connections.find(pHttp);
    if (it == G.Connections.end())
        return nRead;
    if (nRead <= 0) {
        // The document has come whole (or the connection failed): no
        // floor applies to the answer and to a connection kept open.
        it->second.ePhase = tagCONNECTION::EPhase::Idle;
        return nRead;
    }
    tagCONNECTION& Conn = it->second;
    Conn.llBodyBytes += nRead;
    tagJOB_ADMISSION Stop;
    if (Conn.llBodyBytes > G.Limits.llMaxJobBytes) {
        Stop = TooLargeDocument(G.Limits);
    } else if (Conn.llBodyBytes >= Conn.llNextSpaceCheck) {
        // Once a megabyte: the spool keeps half its reserve while a
        // document of unknown size comes.
        Conn.llNextSpaceCheck = Conn.llBodyBytes + (1 << 20);
        tagCLIENT_LIMITS HalfReserve = G.Limits;
        HalfReserve.llSpoolReserveBytes /= 2;
        Stop = DecideJobAdmission(HalfReserve, -1, SpoolFreeBytes());
    }
    if (Stop.eStatus == IPP_STATUS_OK)
        return nRead;
    Conn.Rewrite = Stop;
    Conn.ePhase = tagCONNECTION::EPhase::Discard;
    Conn.Since = CClock::now();
    return -1;
}

// PAPPL measures every IPP answer just before it sends it: the last point
// at which the application can set what it says.
//  - job-k-octets-supported, jpeg-k-octets-supported and
//    pdf-k-octets-supported give the size limit. PAPPL 1.3.1 makes the
//    first from the spool file system's size (printer.c, papplPrinterCreate)
//    and the other two from it before it exists, so they read 0-0
//    (printer-driver.c, make_attrs; fixed in PAPPL 1.3.2).
//  - A document stopped while it came (above) gets its status and reason
//    rather than PAPPL's "server-error-internal-error" ("Unable to read
//    print file.") for a read that failed.
// The size returned is the changed answer's: PAPPL sends it as measured.
size_t ippLength(ipp_t* pIpp)
{
    if (t_pHttp != nullptr && pIpp != nullptr) {
        tagGUARD& G = Guard();
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto it = G.Connections.find(t_pHttp);
        if (it != G.Connections.end()) {
            tagCONNECTION& Conn = it->second;
            if (Conn.Rewrite.eStatus != IPP_STATUS_OK && ippGetStatusCode(pIpp) >= IPP_STATUS_ERROR_BAD_REQUEST) {
                ippSetStatusCode(pIpp, Conn.Rewrite.eStatus);
                if (ipp_attribute_t* pMessage = ippFindAttribute(pIpp, "status-message", IPP_TAG_TEXT))
                    ippSetString(pIpp, &pMessage, 0, Conn.Rewrite.strMessage.c_str());
                Conn.Rewrite = tagJOB_ADMISSION();
            }
            SetKOctetsSupported(pIpp, MaxJobKOctets(G.Limits));
        }
    }
    return RealIppLength(pIpp);
}

// ---- avahi, as PAPPL's DNS-SD device listing calls it ------------------
//
// With no avahi-daemon to talk to, PAPPL 1.3.1 has no avahi client and
// passes a null one to avahi_service_browser_new, which asserts and aborts
// the server (device-network.c, pappl_dnssd_list: the "Add Printer" page
// and the "devices" sub-command list every scheme's devices). A null client
// gets no browser here: PAPPL reports "Unable to create service browser."
// and lists the other schemes' devices. When the client exists but the
// daemon does not answer, avahi refuses the browser itself, and PAPPL
// returns without unlocking its DNS-SD lock, which would hang every later
// DNS-SD call: that lock is released here.

void avahi_threaded_poll_lock(AvahiThreadedPoll* pPoll)
{
    static const auto pReal = RealFunction<void (*)(AvahiThreadedPoll*)>("avahi_threaded_poll_lock");
    pReal(pPoll);
    t_pLockedPoll = pPoll;
}

void avahi_threaded_poll_unlock(AvahiThreadedPoll* pPoll)
{
    static const auto pReal = RealFunction<void (*)(AvahiThreadedPoll*)>("avahi_threaded_poll_unlock");
    if (t_pLockedPoll == pPoll)
        t_pLockedPoll = nullptr;
    pReal(pPoll);
}

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* pClient, AvahiIfIndex nInterface, AvahiProtocol nProtocol,
                                               const char* pszType, const char* pszDomain, AvahiLookupFlags eFlags,
                                               AvahiServiceBrowserCallback Callback, void* pData)
{
    using FN = AvahiServiceBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, const char*,
                                        AvahiLookupFlags, AvahiServiceBrowserCallback, void*);
    static const auto pReal = RealFunction<FN>("avahi_service_browser_new");
    AvahiServiceBrowser* pBrowser =
        pClient != nullptr ? pReal(pClient, nInterface, nProtocol, pszType, pszDomain, eFlags, Callback, pData) : nullptr;
    if (pBrowser == nullptr && t_pLockedPoll != nullptr)
        avahi_threaded_poll_unlock(t_pLockedPoll);
    return pBrowser;
}

// A DNS-SD printer's TXT record is asked for the same way (PAPPL ignores a
// failure there).
AvahiRecordBrowser* avahi_record_browser_new(AvahiClient* pClient, AvahiIfIndex nInterface, AvahiProtocol nProtocol,
                                             const char* pszName, uint16_t wClass, uint16_t wType,
                                             AvahiLookupFlags eFlags, AvahiRecordBrowserCallback Callback, void* pData)
{
    using FN = AvahiRecordBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, uint16_t, uint16_t,
                                       AvahiLookupFlags, AvahiRecordBrowserCallback, void*);
    static const auto pReal = RealFunction<FN>("avahi_record_browser_new");
    return pClient != nullptr ? pReal(pClient, nInterface, nProtocol, pszName, wClass, wType, eFlags, Callback, pData)
                              : nullptr;
}

} // extern "C"
