/*
 * Turns scenario JSON into a tagEMU_SCENARIO under strict rules. Every object is checked against
 * the keys it may hold and every number against a limit. The first problem comes back as "where:
 * what", where "where" is the JSON path, such as faults[2].kind. ParseScenario fills a local
 * scenario and hands it over only when every section passes, so a failed parse leaves the caller's
 * scenario unchanged. Each section sets only the fields its keys name; the rest keep the struct's
 * defaults. The same file holds the hex text helpers shared with the recorder, and the file loader
 * that puts the path in front of errors.
 */
#include "emulator/Scenario.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

// Always returns false, so a check can end with return Fail(...).
bool Fail(std::string* pstrError, const std::string& strWhere, const std::string& strWhat)
{
    if (pstrError)
        *pstrError = strWhere + ": " + strWhat;
    return false;
}

// A number written as a JSON number or as text ("0x1005", "4660").
bool GetUnsigned(const json& j, const std::string& strWhere, unsigned long dwMax, unsigned long* pdw,
                 std::string* pstrError)
{
    // JSON numbers must be non-negative integers; a fraction such as 1.5 falls through to the last
    // branch. Text is decimal unless it starts with 0x: "0x1005" gives 4101, "4660" gives 4660,
    // and "010" gives 10.
    unsigned long dw = 0;
    if (j.is_number_unsigned()) {
        dw = j.get<unsigned long>();
    } else if (j.is_number_integer()) {
        return Fail(pstrError, strWhere, "must not be negative");
    } else if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        // Signs and a leading space are refused here because strtoul would accept them, and would
        // turn "-1" into a huge value.
        if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ')
            return Fail(pstrError, strWhere, "not a number: \"" + s + "\"");
        const char* psz = s.c_str();
        int nBase = 10;
        // The prefix counts only with digits after it: "0x" alone stays base 10 and fails at the
        // x.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            psz += 2;
            nBase = 16;
        }
        char* pEnd = nullptr;
        errno = 0;
        dw = std::strtoul(psz, &pEnd, nBase);
        // errno catches overflow, and the end check refuses trailing text such as "12ab" or "12 ".
        if (errno != 0 || pEnd == psz || *pEnd != '\0')
            return Fail(pstrError, strWhere, "not a number: \"" + s + "\"");
    } else {
        return Fail(pstrError, strWhere, "must be a number or a number as text");
    }
    // For example, "70000" checked against 0xFFFF gives "70000 is above the limit 65535".
    if (dw > dwMax) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "%lu is above the limit %lu", dw, dwMax);
        return Fail(pstrError, strWhere, sz);
    }
    *pdw = dw;
    return true;
}

// The cast drops any bits that do not fit T, so dwMax must stay within T's range; the limit check
// is what guards the value.
template <typename T>
bool GetNumber(const json& j, const std::string& strWhere, unsigned long dwMax, T* p, std::string* pstrError)
{
    unsigned long dw = 0;
    if (!GetUnsigned(j, strWhere, dwMax, &dw, pstrError))
        return false;
    *p = static_cast<T>(dw);
    return true;
}

bool GetBytes(const json& j, const std::string& strWhere, std::vector<unsigned char>* pBytes,
              std::string* pstrError)
{
    if (!j.is_string())
        return Fail(pstrError, strWhere, "must be hexadecimal text such as \"81 00 00\"");
    std::vector<unsigned char> by;
    // *pBytes is set only when the text is good and no longer than EMU_MAX_PAYLOAD bytes.
    if (!ParseHexBytes(j.get_ref<const std::string&>(), &by))
        return Fail(pstrError, strWhere, "bad hexadecimal text \"" + j.get<std::string>() + "\"");
    if (by.size() > EMU_MAX_PAYLOAD)
        return Fail(pstrError, strWhere, "longer than a reply can carry");
    *pBytes = std::move(by);
    return true;
}

bool GetText(const json& j, const std::string& strWhere, size_t nMax, std::string* pstr, std::string* pstrError)
{
    if (!j.is_string())
        return Fail(pstrError, strWhere, "must be text");
    // The limit counts the bytes of the string, so text with multibyte UTF-8 characters reaches it
    // sooner.
    if (j.get_ref<const std::string&>().size() > nMax)
        return Fail(pstrError, strWhere, "longer than " + std::to_string(nMax) + " characters");
    *pstr = j.get<std::string>();
    return true;
}

bool GetBool(const json& j, const std::string& strWhere, bool* pb, std::string* pstrError)
{
    if (!j.is_boolean())
        return Fail(pstrError, strWhere, "must be true or false");
    *pb = j.get<bool>();
    return true;
}

// Refuses only keys outside the list; each caller checks for itself whether required keys are
// present. The first unknown key, in the object's iteration order, is the one named.
bool CheckKeys(const json& j, const std::string& strWhere, std::initializer_list<const char*> keys,
               std::string* pstrError)
{
    if (!j.is_object())
        return Fail(pstrError, strWhere, "must be an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool bKnown = false;
        for (const char* psz : keys)
            bKnown = bKnown || it.key() == psz;
        if (!bKnown)
            return Fail(pstrError, strWhere, "unknown key \"" + it.key() + "\"");
    }
    return true;
}

bool ParseStatus(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    // A bare string is short for an object with only "default": it sets the default status and
    // leaves the other lists alone.
    if (j.is_string())
        return GetBytes(j, "status", &p->byStatusDefault, pstrError);
    if (!CheckKeys(j, "status", {"default", "sequence", "after_plane"}, pstrError))
        return false;
    if (j.contains("default") && !GetBytes(j["default"], "status.default", &p->byStatusDefault, pstrError))
        return false;
    if (j.contains("sequence")) {
        const json& seq = j["sequence"];
        if (!seq.is_array())
            return Fail(pstrError, "status.sequence", "must be a list");
        // A sequence given replaces the whole list, so an empty one leaves no steps.
        p->statusSequence.clear();
        for (size_t i = 0; i < seq.size(); ++i) {
            std::string strWhere = "status.sequence[" + std::to_string(i) + "]";
            tagEMU_STATUS_STEP step;
            if (!CheckKeys(seq[i], strWhere, {"bytes", "polls"}, pstrError))
                return false;
            if (!seq[i].contains("bytes"))
                return Fail(pstrError, strWhere, "needs \"bytes\"");
            if (!GetBytes(seq[i]["bytes"], strWhere + ".bytes", &step.byStatus, pstrError))
                return false;
            // polls is optional; without it the step keeps the struct's default.
            if (seq[i].contains("polls") &&
                !GetUnsigned(seq[i]["polls"], strWhere + ".polls", 0xFFFFFFFFul, &step.dwPolls, pstrError))
                return false;
            p->statusSequence.push_back(std::move(step));
        }
    }
    if (j.contains("after_plane")) {
        const json& rules = j["after_plane"];
        if (!rules.is_array())
            return Fail(pstrError, "status.after_plane", "must be a list");
        p->statusAfterPlane.clear();
        for (size_t i = 0; i < rules.size(); ++i) {
            std::string strWhere = "status.after_plane[" + std::to_string(i) + "]";
            tagEMU_PLANE_RULE rule;
            if (!CheckKeys(rules[i], strWhere, {"plane", "sheet", "bytes", "polls"}, pstrError))
                return false;
            if (!rules[i].contains("plane") || !rules[i].contains("bytes"))
                return Fail(pstrError, strWhere, "needs \"plane\" and \"bytes\"");
            unsigned long dwPlane = 0;
            // The limit of 3, together with the zero check below, keeps plane within 1 to 3.
            if (!GetUnsigned(rules[i]["plane"], strWhere + ".plane", 3, &dwPlane, pstrError))
                return false;
            if (dwPlane == 0)
                return Fail(pstrError, strWhere + ".plane", "must be 1, 2 or 3");
            rule.nPlane = static_cast<int>(dwPlane);
            if (!GetBytes(rules[i]["bytes"], strWhere + ".bytes", &rule.byStatus, pstrError))
                return false;
            if (rules[i].contains("sheet") &&
                !GetUnsigned(rules[i]["sheet"], strWhere + ".sheet", 0xFFFFFFFFul, &rule.dwSheet, pstrError))
                return false;
            if (rules[i].contains("polls") &&
                !GetUnsigned(rules[i]["polls"], strWhere + ".polls", 0xFFFFFFFFul, &rule.dwPolls, pstrError))
                return false;
            p->statusAfterPlane.push_back(std::move(rule));
        }
    }
    return true;
}

bool ParseCode(const std::string& strKey, const std::string& strWhere, unsigned short* pw, std::string* pstrError)
{
    // Parses an object key as a number by wrapping it in a JSON string, so a key may be written
    // "0x8100" or "33024". The error location reads, for example, alerts key "zz".
    return GetNumber(json(strKey), strWhere + " key \"" + strKey + "\"", 0xFFFF, pw, pstrError);
}

bool ParseAlerts(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!j.is_object())
        return Fail(pstrError, "alerts", "must be an object keyed by command code");
    // The map is emptied first, so only the alerts in this object remain.
    p->alerts.clear();
    // nlohmann::json keeps object keys sorted, and two keys naming the same code overwrite each
    // other in that order. With "0x0500" and "1280" both present, the "1280" entry wins because it
    // sorts later.
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string strWhere = "alerts." + it.key();
        unsigned short wCode = 0;
        if (!ParseCode(it.key(), "alerts", &wCode, pstrError))
            return false;
        tagEMU_ALERT alert;
        if (!CheckKeys(it.value(), strWhere, {"count", "state", "code"}, pstrError))
            return false;
        if (it.value().contains("count") &&
            !GetNumber(it.value()["count"], strWhere + ".count", 0xFF, &alert.byCount, pstrError))
            return false;
        if (it.value().contains("state") &&
            !GetUnsigned(it.value()["state"], strWhere + ".state", 0xFFFFFF, &alert.dwState, pstrError))
            return false;
        if (it.value().contains("code")) {
            if (!GetText(it.value()["code"], strWhere + ".code", 4, &alert.strCode, pstrError))
                return false;
            // GetText already caps the length at 4, so this check refuses shorter codes.
            if (alert.strCode.size() != 4)
                return Fail(pstrError, strWhere + ".code", "must be four characters");
            alert.bHasCode = true;
        }
        p->alerts[wCode] = alert;
    }
    return true;
}

bool ParseMedia(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!CheckKeys(j, "media", {"ribbon_class", "rewind_word", "rewind"}, pstrError))
        return false;
    if (j.contains("ribbon_class") &&
        !GetNumber(j["ribbon_class"], "media.ribbon_class", 0xFF, &p->byRibbonClass, pstrError))
        return false;
    if (j.contains("rewind_word") &&
        !GetNumber(j["rewind_word"], "media.rewind_word", 0xFFFF, &p->wRewindWord, pstrError))
        return false;
    // rewind sets or clears bit 0x0008 of the rewind word. It is applied after rewind_word is
    // read, whatever their order in the file: rewind_word 1 with rewind true gives 9, and with
    // rewind false gives 1.
    if (j.contains("rewind")) {
        bool b = false;
        if (!GetBool(j["rewind"], "media.rewind", &b, pstrError))
            return false;
        p->wRewindWord = static_cast<unsigned short>(b ? (p->wRewindWord | 0x0008) : (p->wRewindWord & ~0x0008));
    }
    return true;
}

bool ParseCounters(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!j.is_array())
        return Fail(pstrError, "ribbon_counters", "must be a list");
    // At most 255 entries are accepted, each needing both type and count; the previous list is
    // replaced.
    if (j.size() > 255)
        return Fail(pstrError, "ribbon_counters", "more than 255 entries");
    p->ribbonCounters.clear();
    for (size_t i = 0; i < j.size(); ++i) {
        std::string strWhere = "ribbon_counters[" + std::to_string(i) + "]";
        tagEMU_COUNTER c;
        if (!CheckKeys(j[i], strWhere, {"type", "count"}, pstrError))
            return false;
        if (!j[i].contains("type") || !j[i].contains("count"))
            return Fail(pstrError, strWhere, "needs \"type\" and \"count\"");
        if (!GetNumber(j[i]["type"], strWhere + ".type", 0xFF, &c.byType, pstrError) ||
            !GetUnsigned(j[i]["count"], strWhere + ".count", 0xFFFFFFFFul, &c.dwCount, pstrError))
            return false;
        p->ribbonCounters.push_back(c);
    }
    return true;
}

bool ParseErdc(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!CheckKeys(j, "erdc", {"length", "alternate", "payload"}, pstrError))
        return false;
    // payload is read before length so that a length given alongside can be checked against it. A
    // payload alone sets the length to its size. For example, a 3-byte payload with length 4 is
    // refused, and a length alone may be anything up to 8192.
    if (j.contains("payload")) {
        if (!GetBytes(j["payload"], "erdc.payload", &p->byErdcPayload, pstrError))
            return false;
        p->bErdcPayload = true;
        p->dwErdcLength = p->byErdcPayload.size();
    }
    if (j.contains("length")) {
        if (!GetUnsigned(j["length"], "erdc.length", 8192, &p->dwErdcLength, pstrError))
            return false;
        if (p->bErdcPayload && p->dwErdcLength != p->byErdcPayload.size())
            return Fail(pstrError, "erdc.length", "differs from the length of erdc.payload");
    }
    if (j.contains("alternate") && !GetBool(j["alternate"], "erdc.alternate", &p->bErdcAlternate, pstrError))
        return false;
    return true;
}

bool ParseFirmware(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!CheckKeys(j, "firmware", {"first", "version"}, pstrError))
        return false;
    if (j.contains("first") && !GetText(j["first"], "firmware.first", 255, &p->strFwFirst, pstrError))
        return false;
    if (j.contains("version") && !GetText(j["version"], "firmware.version", 255, &p->strFwVersion, pstrError))
        return false;
    return true;
}

bool ParseJobList(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!j.is_array())
        return Fail(pstrError, "job_list", "must be a list");
    // At most 255 entries; id is limited to 16 bits and state to 8.
    if (j.size() > 255)
        return Fail(pstrError, "job_list", "more than 255 entries");
    p->jobList.clear();
    for (size_t i = 0; i < j.size(); ++i) {
        std::string strWhere = "job_list[" + std::to_string(i) + "]";
        tagEMU_JOB_ENTRY e;
        if (!CheckKeys(j[i], strWhere, {"id", "state"}, pstrError))
            return false;
        if (!j[i].contains("id") || !j[i].contains("state"))
            return Fail(pstrError, strWhere, "needs \"id\" and \"state\"");
        if (!GetNumber(j[i]["id"], strWhere + ".id", 0xFFFF, &e.wId, pstrError) ||
            !GetNumber(j[i]["state"], strWhere + ".state", 0xFF, &e.byState, pstrError))
            return false;
        p->jobList.push_back(e);
    }
    return true;
}

bool ParseFaults(const json& j, tagEMU_SCENARIO* p, std::string* pstrError)
{
    if (!j.is_array())
        return Fail(pstrError, "faults", "must be a list");
    p->faults.clear();
    for (size_t i = 0; i < j.size(); ++i) {
        std::string strWhere = "faults[" + std::to_string(i) + "]";
        const json& f = j[i];
        tagEMU_FAULT fault;
        // command and kind are required for every fault.
        if (!CheckKeys(f, strWhere, {"command", "kind", "nth", "times", "send", "byte", "length"}, pstrError))
            return false;
        if (!f.contains("command") || !f.contains("kind"))
            return Fail(pstrError, strWhere, "needs \"command\" and \"kind\"");
        if (!GetNumber(f["command"], strWhere + ".command", 0xFFFF, &fault.wCommand, pstrError))
            return false;
        std::string strKind;
        if (!GetText(f["kind"], strWhere + ".kind", 32, &strKind, pstrError))
            return false;
        // Each kind demands the key it cannot work without. The other optional keys are accepted
        // for every kind.
        if (strKind == "no_reply") {
            fault.nKind = EMU_FAULT_NO_REPLY;
        } else if (strKind == "short") {
            fault.nKind = EMU_FAULT_SHORT;
            if (!f.contains("send"))
                return Fail(pstrError, strWhere, "a \"short\" fault needs \"send\"");
        } else if (strKind == "bad_start") {
            fault.nKind = EMU_FAULT_BAD_START;
        } else if (strKind == "bad_length") {
            fault.nKind = EMU_FAULT_BAD_LENGTH;
            if (!f.contains("length"))
                return Fail(pstrError, strWhere, "a \"bad_length\" fault needs \"length\"");
        } else if (strKind == "error_status") {
            fault.nKind = EMU_FAULT_ERROR_STATUS;
        } else {
            return Fail(pstrError, strWhere + ".kind",
                        "\"" + strKind + "\" is not no_reply, short, bad_start, bad_length or error_status");
        }
        // nth is read before times so that the default for times below can see it.
        if (f.contains("nth") && !GetUnsigned(f["nth"], strWhere + ".nth", 0xFFFFFFFFul, &fault.dwNth, pstrError))
            return false;
        // Without times, the count defaults to 1 when nth is nonzero and to 0 otherwise.
        if (f.contains("times") &&
            !GetUnsigned(f["times"], strWhere + ".times", 0xFFFFFFFFul, &fault.dwTimes, pstrError))
            return false;
        else if (!f.contains("times"))
            fault.dwTimes = fault.dwNth ? 1 : 0;
        if (f.contains("send") && !GetUnsigned(f["send"], strWhere + ".send", 0xFFFFFFFFul, &fault.dwSend, pstrError))
            return false;
        // "byte" is the start byte of a bad_start fault, the status byte of
        // an error_status one.
        unsigned char* pbyByte = fault.nKind == EMU_FAULT_ERROR_STATUS ? &fault.byStatus : &fault.byStart;
        if (f.contains("byte") && !GetNumber(f["byte"], strWhere + ".byte", 0xFF, pbyByte, pstrError))
            return false;
        // length is limited to 16 bits.
        if (f.contains("length") &&
            !GetUnsigned(f["length"], strWhere + ".length", 0xFFFF, &fault.dwLengthField, pstrError))
            return false;
        p->faults.push_back(fault);
    }
    return true;
}

}  // namespace

// Gives back the kind names that ParseFaults accepts; a value outside the enum gives an empty
// string.
const char* FaultKindName(EMU_FAULT_KIND nKind)
{
    switch (nKind) {
    case EMU_FAULT_NO_REPLY: return "no_reply";
    case EMU_FAULT_SHORT: return "short";
    case EMU_FAULT_BAD_START: return "bad_start";
    case EMU_FAULT_BAD_LENGTH: return "bad_length";
    case EMU_FAULT_ERROR_STATUS: return "error_status";
    }
    return "";
}

// Reads pairs of hex digits in either case, skipping space, tab and newline anywhere, even inside
// a pair, so "8 1" gives one byte 81. An odd digit count or any other character fails and leaves
// *pBytes untouched. Empty or blank text gives an empty list.
bool ParseHexBytes(const std::string& strHex, std::vector<unsigned char>* pBytes)
{
    std::vector<unsigned char> by;
    int nHigh = -1;
    for (char c : strHex) {
        int n;
        if (c >= '0' && c <= '9')
            n = c - '0';
        else if (c >= 'a' && c <= 'f')
            n = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            n = c - 'A' + 10;
        else if (c == ' ' || c == '\t' || c == '\n')
            continue;
        else
            return false;
        if (nHigh < 0) {
            nHigh = n;
        } else {
            by.push_back(static_cast<unsigned char>(nHigh << 4 | n));
            nHigh = -1;
        }
    }
    if (nHigh >= 0)
        return false;
    *pBytes = std::move(by);
    return true;
}

// Produces uppercase pairs joined by single spaces, with no trailing space: the bytes 81, 0, 0
// give "81 00 00", the same form GetBytes reads back. Zero bytes give an empty string.
std::string BytesToHex(const unsigned char* pData, size_t nLen)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(nLen * 3);
    for (size_t i = 0; i < nLen; ++i) {
        if (i)
            s += ' ';
        s += HEX[pData[i] >> 4];
        s += HEX[pData[i] & 15];
    }
    return s;
}

bool ParseScenario(const std::string& strText, tagEMU_SCENARIO* pScenario, std::string* pstrError)
{
    // Parsing without exceptions marks bad text as discarded instead of throwing.
    json j = json::parse(strText, nullptr, false);
    if (j.is_discarded())
        return Fail(pstrError, "scenario", "not valid JSON");
    tagEMU_SCENARIO s;
    if (!CheckKeys(j, "scenario",
                   {"description", "status", "alerts", "media", "ribbon_code", "ribbon_counters",
                    "consume_prints", "paper_class", "erdc", "calibration", "job_id", "job_id_step",
                    "identity", "region", "firmware", "serial", "job_list", "payloads", "faults", "link"},
                   pstrError))
        return false;
    // Sections are parsed in this fixed order, not the file's order, so when several are wrong the
    // first reported follows this order.
    if (j.contains("description") && !GetText(j["description"], "description", 4096, &s.strDescription, pstrError))
        return false;
    if (j.contains("status") && !ParseStatus(j["status"], &s, pstrError))
        return false;
    if (j.contains("alerts") && !ParseAlerts(j["alerts"], &s, pstrError))
        return false;
    if (j.contains("media") && !ParseMedia(j["media"], &s, pstrError))
        return false;
    if (j.contains("ribbon_code") && !GetNumber(j["ribbon_code"], "ribbon_code", 0xFFFF, &s.wRibbonCode, pstrError))
        return false;
    if (j.contains("ribbon_counters") && !ParseCounters(j["ribbon_counters"], &s, pstrError))
        return false;
    if (j.contains("consume_prints") && !GetBool(j["consume_prints"], "consume_prints", &s.bConsumePrints, pstrError))
        return false;
    if (j.contains("paper_class") && !GetNumber(j["paper_class"], "paper_class", 0xFF, &s.byPaperClass, pstrError))
        return false;
    if (j.contains("erdc") && !ParseErdc(j["erdc"], &s, pstrError))
        return false;
    // Exactly two entries, each limited to one byte.
    if (j.contains("calibration")) {
        const json& c = j["calibration"];
        if (!c.is_array() || c.size() != 2)
            return Fail(pstrError, "calibration", "must be a list of two numbers");
        if (!GetNumber(c[0], "calibration[0]", 0xFF, &s.byCalib1, pstrError) ||
            !GetNumber(c[1], "calibration[1]", 0xFF, &s.byCalib2, pstrError))
            return false;
    }
    // job_id and job_id_step are both limited to 16 bits.
    if (j.contains("job_id") && !GetUnsigned(j["job_id"], "job_id", 0xFFFF, &s.dwJobId, pstrError))
        return false;
    if (j.contains("job_id_step") && !GetUnsigned(j["job_id_step"], "job_id_step", 0xFFFF, &s.dwJobIdStep, pstrError))
        return false;
    if (j.contains("identity") && !GetNumber(j["identity"], "identity", 0xFFFF, &s.wIdentity, pstrError))
        return false;
    if (j.contains("region") && !GetNumber(j["region"], "region", 0xFF, &s.byRegion, pstrError))
        return false;
    if (j.contains("firmware") && !ParseFirmware(j["firmware"], &s, pstrError))
        return false;
    if (j.contains("serial") && !GetText(j["serial"], "serial", 14, &s.strSerial, pstrError))
        return false;
    if (j.contains("job_list") && !ParseJobList(j["job_list"], &s, pstrError))
        return false;
    if (j.contains("payloads")) {
        const json& pl = j["payloads"];
        if (!pl.is_object())
            return Fail(pstrError, "payloads", "must be an object keyed by command code");
        // Payload keys go through ParseCode as alert keys do; two spellings of one code keep the
        // one that sorts later.
        for (auto it = pl.begin(); it != pl.end(); ++it) {
            unsigned short wCode = 0;
            if (!ParseCode(it.key(), "payloads", &wCode, pstrError))
                return false;
            std::vector<unsigned char> by;
            if (!GetBytes(it.value(), "payloads." + it.key(), &by, pstrError))
                return false;
            s.payloads[wCode] = std::move(by);
        }
    }
    if (j.contains("faults") && !ParseFaults(j["faults"], &s, pstrError))
        return false;
    // The two pauses are capped at 60000 ms; the other link counts take any 32-bit value.
    if (j.contains("link")) {
        const json& l = j["link"];
        if (!CheckKeys(l, "link", {"reply_piece", "reply_pause_ms", "stop_reading_after", "vanish_after", "read_pause_ms"},
                       pstrError))
            return false;
        if (l.contains("reply_piece") &&
            !GetUnsigned(l["reply_piece"], "link.reply_piece", 0xFFFFFFFFul, &s.link.dwReplyPiece, pstrError))
            return false;
        if (l.contains("reply_pause_ms") &&
            !GetUnsigned(l["reply_pause_ms"], "link.reply_pause_ms", 60000, &s.link.dwReplyPauseMs, pstrError))
            return false;
        if (l.contains("stop_reading_after") && !GetUnsigned(l["stop_reading_after"], "link.stop_reading_after",
                                                             0xFFFFFFFFul, &s.link.dwStopReadingAfter, pstrError))
            return false;
        if (l.contains("vanish_after") &&
            !GetUnsigned(l["vanish_after"], "link.vanish_after", 0xFFFFFFFFul, &s.link.dwVanishAfter, pstrError))
            return false;
        if (l.contains("read_pause_ms") &&
            !GetUnsigned(l["read_pause_ms"], "link.read_pause_ms", 60000, &s.link.dwReadPauseMs, pstrError))
            return false;
    }
    *pScenario = std::move(s);
    return true;
}

bool LoadScenarioFile(const char* pszPath, tagEMU_SCENARIO* pScenario, std::string* pstrError)
{
    // Binary mode hands the file's bytes to the parser unchanged.
    std::ifstream in(pszPath, std::ios::binary);
    if (!in)
        return Fail(pstrError, pszPath, "cannot be opened");
    std::ostringstream ss;
    ss << in.rdbuf();
    // A parse error gets the path in front, such as "scenario.json: alerts.0x0500.count: 300 is
    // above the limit 255".
    if (!ParseScenario(ss.str(), pScenario, pstrError)) {
        if (pstrError)
            *pstrError = std::string(pszPath) + ": " + *pstrError;
        return false;
    }
    return true;
}
