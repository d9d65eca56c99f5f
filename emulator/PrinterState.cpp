/*
 * Keeps printer state across runs. It builds a fresh state from a scenario and decides whether a
 * saved state still matches the scenario's ribbon. It converts the state to and from a versioned
 * JSON document. CPrinterStateStore takes an exclusive flock on a lock file through TryLock; Load
 * and Save do not check that lock. Load reads and validates the state file and moves a damaged one
 * aside; Save writes a temporary file, syncs it and renames it over the state file.
 */
#include "emulator/PrinterState.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// Always returns false, so callers can write return Fail(...).
bool Fail(std::string* pstrError, const std::string& strText)
{
    if (pstrError)
        *pstrError = strText;
    return false;
}

// Order matters: the same counters in a different order compare unequal.
bool SameCounters(const std::vector<tagEMU_COUNTER>& a, const std::vector<tagEMU_COUNTER>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].byType != b[i].byType || a[i].dwCount != b[i].dwCount)
            return false;
    return true;
}

// ordered_json keeps "type" ahead of "count" in the output.
nlohmann::ordered_json CountersToJson(const std::vector<tagEMU_COUNTER>& counters)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const tagEMU_COUNTER& c : counters) {
        nlohmann::ordered_json jEntry;
        jEntry["type"] = c.byType;
        jEntry["count"] = c.dwCount;
        j.push_back(jEntry);
    }
    return j;
}

// The file is written by the emulator alone, so numbers are plain JSON
// numbers (no text forms as in scenarios).
bool GetNumber(const json& jObject, const char* pszKey, const std::string& strWhere, unsigned long dwMax,
               unsigned long* pdw, std::string* pstrError)
{
    auto it = jObject.find(pszKey);
    if (it == jObject.end())
        return Fail(pstrError, strWhere + pszKey + ": missing");
    // Negative numbers, fractions and non-numbers are all refused here.
    if (!it->is_number_unsigned())
        return Fail(pstrError, strWhere + pszKey + ": must be a whole number of at least 0");
    const unsigned long long qw = it->get<unsigned long long>();
    // dwMax bounds each field to its target width, e.g. 0xFF for a type byte, so the later
    // narrowing casts lose nothing.
    if (qw > dwMax)
        return Fail(pstrError, strWhere + pszKey + ": " + std::to_string(qw) + " is above the limit "
                                   + std::to_string(dwMax));
    *pdw = static_cast<unsigned long>(qw);
    return true;
}

bool GetCounters(const json& jObject, const char* pszKey, const std::string& strWhere,
                 std::vector<tagEMU_COUNTER>* pCounters, std::string* pstrError)
{
    auto it = jObject.find(pszKey);
    if (it == jObject.end())
        return Fail(pstrError, strWhere + pszKey + ": missing");
    if (!it->is_array())
        return Fail(pstrError, strWhere + pszKey + ": must be a list");
    // the reply's count byte limits the entries
    if (it->size() > 255)
        return Fail(pstrError, strWhere + pszKey + ": more than 255 entries");
    pCounters->clear();
    for (size_t i = 0; i < it->size(); ++i) {
        const json& jEntry = (*it)[i];
        const std::string strEntry = strWhere + pszKey + "[" + std::to_string(i) + "].";
        // The message names the entry without the trailing dot, e.g. "ribbon.loaded_counters[2]:
        // must be an object".
        if (!jEntry.is_object())
            return Fail(pstrError, strEntry.substr(0, strEntry.size() - 1) + ": must be an object");
        unsigned long dwType = 0;
        tagEMU_COUNTER c;
        if (!GetNumber(jEntry, "type", strEntry, 0xFF, &dwType, pstrError)
            || !GetNumber(jEntry, "count", strEntry, 0xFFFFFFFFul, &c.dwCount, pstrError))
            return false;
        c.byType = static_cast<unsigned char>(dwType);
        pCounters->push_back(c);
    }
    return true;
}

std::string ErrnoText(const std::string& strPath)
{
    return strPath + ": " + std::strerror(errno);
}

} // namespace

// loadedCounters keeps the scenario's starting counters for comparison in ResumePrinterState.
// ribbonCounters is the copy that prints decrement.
tagEMU_PRINTER_STATE FreshPrinterState(const tagEMU_SCENARIO& scenario)
{
    tagEMU_PRINTER_STATE state;
    state.wRibbonCode = scenario.wRibbonCode;
    state.byRibbonClass = scenario.byRibbonClass;
    state.loadedCounters = scenario.ribbonCounters;
    state.ribbonCounters = scenario.ribbonCounters;
    state.dwNextJobId = scenario.dwJobId;
    state.dwSheetsPrinted = 0;
    return state;
}

// The saved state is kept whole unless the scenario's ribbon differs in code, class or loaded
// counters. In that case only the ribbon fields restart from the scenario, and the next job id and
// sheets printed carry over.
tagEMU_PRINTER_STATE ResumePrinterState(const tagEMU_SCENARIO& scenario, const tagEMU_PRINTER_STATE& saved,
                                        bool* pbNewRibbon)
{
    tagEMU_PRINTER_STATE state = saved;
    const bool bNewRibbon = saved.wRibbonCode != scenario.wRibbonCode || saved.byRibbonClass != scenario.byRibbonClass
                            || !SameCounters(saved.loadedCounters, scenario.ribbonCounters);
    if (bNewRibbon) {
        tagEMU_PRINTER_STATE fresh = FreshPrinterState(scenario);
        state.wRibbonCode = fresh.wRibbonCode;
        state.byRibbonClass = fresh.byRibbonClass;
        state.loadedCounters = fresh.loadedCounters;
        state.ribbonCounters = fresh.ribbonCounters;
    }
    if (pbNewRibbon)
        *pbNewRibbon = bNewRibbon;
    return state;
}

std::string PrinterStateToJson(const tagEMU_PRINTER_STATE& state)
{
    nlohmann::ordered_json j;
    // Format 1 is the only one ParsePrinterState accepts.
    j["format"] = 1;
    j["ribbon"]["code"] = state.wRibbonCode;
    j["ribbon"]["class"] = state.byRibbonClass;
    j["ribbon"]["loaded_counters"] = CountersToJson(state.loadedCounters);
    j["ribbon_counters"] = CountersToJson(state.ribbonCounters);
    j["next_job_id"] = state.dwNextJobId;
    j["sheets_printed"] = state.dwSheetsPrinted;
    return j.dump(2) + "\n";
}

bool ParsePrinterState(const std::string& strText, tagEMU_PRINTER_STATE* pState, std::string* pstrError)
{
    // Size is checked before any parsing is done.
    if (strText.size() > EMU_STATE_MAX_BYTES)
        return Fail(pstrError, "longer than " + std::to_string(EMU_STATE_MAX_BYTES) + " bytes");
    // Parses without exceptions; bad text gives a discarded value.
    json j = json::parse(strText, nullptr, false);
    if (j.is_discarded())
        return Fail(pstrError, "not JSON");
    if (!j.is_object())
        return Fail(pstrError, "not a JSON object");
    unsigned long dwFormat = 0;
    if (!GetNumber(j, "format", "", 0xFFFFFFFFul, &dwFormat, pstrError))
        return false;
    if (dwFormat != 1)
        return Fail(pstrError, "format " + std::to_string(dwFormat) + " is not known (1 is)");
    auto itRibbon = j.find("ribbon");
    if (itRibbon == j.end() || !itRibbon->is_object())
        return Fail(pstrError, "ribbon: missing or not an object");

    tagEMU_PRINTER_STATE state;
    unsigned long dwCode = 0;
    unsigned long dwClass = 0;
    // Fields are read in this order and the first failure sets the message; pState is written only
    // after every field has passed.
    if (!GetNumber(*itRibbon, "code", "ribbon.", 0xFFFF, &dwCode, pstrError)
        || !GetNumber(*itRibbon, "class", "ribbon.", 0xFF, &dwClass, pstrError)
        || !GetCounters(*itRibbon, "loaded_counters", "ribbon.", &state.loadedCounters, pstrError)
        || !GetCounters(j, "ribbon_counters", "", &state.ribbonCounters, pstrError)
        || !GetNumber(j, "next_job_id", "", 0xFFFF, &state.dwNextJobId, pstrError)
        || !GetNumber(j, "sheets_printed", "", 0xFFFFFFFFul, &state.dwSheetsPrinted, pstrError))
        return false;
    state.wRibbonCode = static_cast<unsigned short>(dwCode);
    state.byRibbonClass = static_cast<unsigned char>(dwClass);
    *pState = std::move(state);
    return true;
}

CPrinterStateStore::CPrinterStateStore(std::string strDir) : m_strDir(std::move(strDir)) {}

CPrinterStateStore::~CPrinterStateStore()
{
    Unlock();
}

// The descriptor is opened once and kept, so a retry after EMU_LOCK_BUSY repeats only the flock.
EMU_STATE_LOCK CPrinterStateStore::TryLock(std::string* pstrError)
{
    if (m_fdLock < 0) {
        const std::string strPath = LockPath();
        // O_NOFOLLOW: a symbolic link planted in the directory is refused;
        // O_NONBLOCK: a FIFO in its place cannot stall the open.
        m_fdLock = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, m_FileMode);
        if (m_fdLock < 0) {
            // O_NOFOLLOW makes open fail with ELOOP on a symbolic link.
            Fail(pstrError, errno == ELOOP ? strPath + ": is a symbolic link" : ErrnoText(strPath));
            return EMU_LOCK_FAILED;
        }
        struct stat st;
        if (fstat(m_fdLock, &st) != 0 || !S_ISREG(st.st_mode)) {
            Fail(pstrError, strPath + ": not a regular file");
            close(m_fdLock);
            m_fdLock = -1;
            return EMU_LOCK_FAILED;
        }
        // the umask (077 under cupsd) must not narrow what the caller chose
        if (st.st_uid == geteuid())
            fchmod(m_fdLock, m_FileMode);
    }
    if (flock(m_fdLock, LOCK_EX | LOCK_NB) == 0)
        return EMU_LOCK_TAKEN;
    // EINTR is reported as busy, so the caller may simply try again.
    if (errno == EWOULDBLOCK || errno == EINTR)
        return EMU_LOCK_BUSY;
    Fail(pstrError, ErrnoText(LockPath()));
    return EMU_LOCK_FAILED;
}

void CPrinterStateStore::Unlock()
{
    if (m_fdLock >= 0) {
        flock(m_fdLock, LOCK_UN);
        close(m_fdLock);
        m_fdLock = -1;
    }
}

// A missing file gives EMU_STATE_NONE. Any other problem gives EMU_STATE_DAMAGED with a message
// and an attempt to rename the file to ".bad": a failed open, a file that is not regular, an
// oversized file, a read error or a parse failure.
EMU_STATE_LOAD CPrinterStateStore::Load(tagEMU_PRINTER_STATE* pState, std::string* pstrMessage)
{
    const std::string strPath = StatePath();
    std::string strProblem;
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return EMU_STATE_NONE;
        strProblem = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    } else {
        struct stat st;
        std::string strText;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            strProblem = "not a regular file";
        } else if (st.st_size > static_cast<off_t>(EMU_STATE_MAX_BYTES)) {
            strProblem = "longer than " + std::to_string(EMU_STATE_MAX_BYTES) + " bytes";
        } else {
            char abyBuffer[4096];
            ssize_t nRead;
            // Stops once the text passes the limit, leaving ParsePrinterState to reject it even if
            // the file grew after fstat.
            while ((nRead = read(fd, abyBuffer, sizeof(abyBuffer))) > 0 && strText.size() <= EMU_STATE_MAX_BYTES)
                strText.append(abyBuffer, static_cast<size_t>(nRead));
            if (nRead < 0)
                strProblem = std::strerror(errno);
            else if (!ParsePrinterState(strText, pState, &strProblem) && strProblem.empty())
                strProblem = "malformed";
        }
        close(fd);
        if (strProblem.empty())
            return EMU_STATE_LOADED;
    }
    // Kept for a look, and out of the way of the next save.
    const std::string strAside = strPath + ".bad";
    // If the rename fails, the message just lacks the "moved to" part.
    std::string strMoved = rename(strPath.c_str(), strAside.c_str()) == 0 ? "; moved to " + strAside : "";
    if (pstrMessage)
        *pstrMessage = strPath + ": " + strProblem + strMoved;
    return EMU_STATE_DAMAGED;
}

bool CPrinterStateStore::Save(const tagEMU_PRINTER_STATE& state, std::string* pstrError)
{
    const std::string strText = PrinterStateToJson(state);
    // mkostemp replaces the XXXXXX suffix with a unique name in the same directory, so the rename
    // below replaces the file in one step.
    std::string strTemp = m_strDir + "/.printer-state.json.XXXXXX";
    int fd = mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(pstrError, ErrnoText(m_strDir + "/.printer-state.json.XXXXXX"));
    // The mode is set explicitly instead of keeping the one mkostemp created the file with.
    bool bOk = fchmod(fd, m_FileMode) == 0;
    size_t nDone = 0;
    while (bOk && nDone < strText.size()) {
        ssize_t n = write(fd, strText.data() + nDone, strText.size() - nDone);
        // An interrupted write is retried; any other non-positive result ends the loop as a
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        bOk = n > 0;
        if (bOk)
            nDone += static_cast<size_t>(n);
    }
    // on disk before the rename, so a crash leaves the old file or the new one
    bOk = bOk && fsync(fd) == 0;
    // Saved before close can overwrite errno, so a write or fsync failure reports its own cause.
    const int nWriteErrno = errno;
    bOk = close(fd) == 0 && bOk;
    if (bOk && rename(strTemp.c_str(), StatePath().c_str()) == 0)
        return true;
    // When all the I/O succeeded, only the rename failed, so the current errno applies.
    const int nErrno = bOk ? errno : nWriteErrno;
    // The temporary file is removed on any failure.
    unlink(strTemp.c_str());
    errno = nErrno;
    return Fail(pstrError, ErrnoText(StatePath()));
}
