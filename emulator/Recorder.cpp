/*
 * Keeps the record of one emulator run in a directory. Each exchange becomes one JSON line of
 * transcript.jsonl, and the frames from a 0x8100 to the sheet's end are gathered into a tagSHEET
 * whose format, job id, heating bytes and plane bytes are written out as sheet files, a PNG
 * preview and an entry of summary.json. Open must come first. Exchange then picks, from each
 * command, where the block bytes that follow it go; BlockData stores them there, and BlockEnd or
 * the next Exchange forgets that target. Finish closes a sheet still open and writes the summary.
 * After the first failed write, every writer returns without writing.
 */
#include "emulator/Recorder.h"

#include "emulator/Preview.h"
#include "emulator/PrinterModel.h"
#include "emulator/Scenario.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

using json = nlohmann::ordered_json;

namespace {

// Formats a code as 0x and four uppercase hex digits, so code 0x830B appears as "0x830B" in the
// transcript.
std::string Hex4(unsigned short w)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%04X", w);
    return sz;
}

}  // namespace

// Reads each field at a fixed offset. Byte gives 0 past the end, so a short parameter block yields
// zeros instead of reading beyond n. Words are big-endian: bytes 01 2C at offset 1 give
// wXResolution 300. The two calibration offsets are signed, so FE becomes -2. raw keeps every
// byte, including any not decoded.
json DecodePrintFormat(const unsigned char* p, size_t n)
{
    auto Byte = [&](size_t i) -> unsigned { return i < n ? p[i] : 0; };
    auto Word = [&](size_t i) -> unsigned { return Byte(i) << 8 | Byte(i + 1); };
    json j;
    j["byPrintSize"] = Byte(0);
    j["wXResolution"] = Word(1);
    j["wYResolution"] = Word(3);
    j["wWidth"] = Word(5);
    j["wHeight"] = Word(7);
    j["byCalibOffset1"] = static_cast<signed char>(Byte(9));
    j["byCalibOffset2"] = static_cast<signed char>(Byte(10));
    j["byPlaneFlags"] = Byte(11);
    j["byCopies"] = Byte(12);
    j["byPrintMode"] = Byte(13);
    j["param_len"] = n;
    j["raw"] = BytesToHex(p, n);
    return j;
}

// Walks the directory while tracking where the next plane's data must start. With one entry of 4
// words, the directory is 1 + 9 = 10 bytes, the entry's offset must be 10, and the image must be
// 10 + 2 * 4 = 18 bytes long. Every entry is listed even after a problem, but only the first
// problem is kept.
json DecodeHeatingImage(const unsigned char* p, size_t n)
{
    json j;
    json planes = json::array();
    std::string strProblem;
    if (n == 0) {
        strProblem = "empty image";
    } else {
        const size_t nCount = p[0];
        const size_t nDir = 1 + 9 * nCount;
        // This is checked before any entry is read, so every Le32 below stays inside the image.
        if (nDir > n) {
            strProblem = "directory of " + std::to_string(nCount) + " entries is longer than the image";
        } else {
            auto Le32 = [&](size_t i) -> unsigned long {
                return static_cast<unsigned long>(p[i]) | static_cast<unsigned long>(p[i + 1]) << 8 |
                       static_cast<unsigned long>(p[i + 2]) << 16 | static_cast<unsigned long>(p[i + 3]) << 24;
            };
            // The total is 64-bit, so large word counts cannot wrap it around into a false match
            // with n.
            unsigned long long qwExpected = nDir;
            for (size_t k = 0; k < nCount; ++k) {
                const size_t e = 1 + 9 * k;
                json plane;
                plane["id"] = p[e];
                plane["words"] = Le32(e + 1);
                plane["offset"] = Le32(e + 5);
                planes.push_back(plane);
                if (strProblem.empty() && Le32(e + 5) != qwExpected)
                    strProblem = "entry " + std::to_string(k) + " data at offset " + std::to_string(Le32(e + 5)) +
                                 ", expected " + std::to_string(qwExpected);
                qwExpected += 2ull * Le32(e + 1);
            }
            if (strProblem.empty() && qwExpected != n)
                strProblem = "image holds " + std::to_string(n) + " bytes, the directory accounts for " +
                             std::to_string(qwExpected);
        }
    }
    j["planes"] = planes;
    j["valid"] = strProblem.empty();
    if (!strProblem.empty())
        j["problem"] = strProblem;
    return j;
}

// Starts from owner-only bits and adds read bits (and, for folders, search bits) for each class
// that may read strDir. No write bit is ever added for group or others. A directory of mode 2750
// gives DirMode 02750 and FileMode 0640.
bool RecordAccessOf(const std::string& strDir, tagEMU_RECORD_ACCESS* pAccess, std::string* pstrError)
{
    struct stat st;
    const bool bStat = stat(strDir.c_str(), &st) == 0;
    if (!bStat || !S_ISDIR(st.st_mode)) {
        if (pstrError)
            *pstrError = strDir + ": " + (bStat ? "not a directory" : std::strerror(errno));
        return false;
    }
    tagEMU_RECORD_ACCESS access;
    access.bSet = true;
    access.DirMode = 0700;
    access.FileMode = 0600;
    // a class that may read the directory may read and enter what it holds
    if (st.st_mode & S_IRGRP) {
        access.DirMode |= S_IRGRP | S_IXGRP;
        access.FileMode |= S_IRGRP;
    }
    if (st.st_mode & S_IROTH) {
        access.DirMode |= S_IROTH | S_IXOTH;
        access.FileMode |= S_IROTH;
    }
    // the group the kernel gave a new folder keeps passing down
    if (st.st_mode & S_ISGID)
        access.DirMode |= S_ISGID;
    *pAccess = access;
    return true;
}

CRecorder::~CRecorder()
{
    if (m_pTranscript)
        std::fclose(m_pTranscript);
}

bool CRecorder::Open(const std::string& strDir, std::string* pstrError, const tagEMU_RECORD_ACCESS* pAccess)
{
    if (pAccess)
        m_Access = *pAccess;
    std::error_code ec;
    std::filesystem::create_directories(strDir, ec);
    // A path that exists but is not a folder is refused here as not_a_directory.
    if (!ec && !std::filesystem::is_directory(strDir, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        if (pstrError)
            *pstrError = strDir + ": cannot create the directory: " + ec.message();
        return false;
    }
    // the folders made for a job's record (and one made before) get the
    // chosen bits whatever the umask left them
    if (m_Access.bSet && chmod(strDir.c_str(), m_Access.DirMode) != 0) {
        if (pstrError)
            *pstrError = strDir + ": " + std::strerror(errno);
        return false;
    }
    // The directory is kept before the transcript opens, because SetFileAccess needs it to name
    // the file in an error note.
    m_strDir = strDir;
    std::string strPath = strDir + "/transcript.jsonl";
    // Mode "w" empties a transcript left in the same directory by an earlier run.
    m_pTranscript = std::fopen(strPath.c_str(), "w");
    if (!m_pTranscript) {
        if (pstrError)
            *pstrError = strPath + ": " + std::strerror(errno);
        return false;
    }
    SetFileAccess(fileno(m_pTranscript), strPath);
    return true;
}

void CRecorder::SetFileAccess(int fd, const std::string& strPath)
{
    if (!m_Access.bSet)
        return;
    // The open descriptor is used when there is one. An fd of -1 means another function wrote and
    // closed the file, so its mode is changed by path. A failure here is only noted and does not
    // stop the recording; the note names the file relative to the record directory.
    const int nResult = fd >= 0 ? fchmod(fd, m_Access.FileMode) : chmod(strPath.c_str(), m_Access.FileMode);
    if (nResult != 0)
        NoteWriteError(strPath.substr(m_strDir.size() + 1) + ": cannot set its permissions: " + std::strerror(errno));
}

void CRecorder::WriteLine(const json& j)
{
    if (!m_pTranscript || m_bStopped)
        return;
    // The replace handler substitutes for invalid UTF-8 in any string instead of throwing, so an
    // odd fault text cannot abort the run.
    std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
    s += '\n';
    // errno is cleared so that a failure which sets no errno is reported as "write failed". The
    // flush after each line keeps the transcript on disk up to the last exchange.
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), m_pTranscript) != s.size() || std::fflush(m_pTranscript) != 0)
        StopRecording("transcript.jsonl", errno);
}

void CRecorder::NoteWriteError(const std::string& strText)
{
    // At most 32 notes are kept; later ones are dropped.
    if (m_vecWriteErrors.size() < 32)
        m_vecWriteErrors.push_back(strText);
}

void CRecorder::StopRecording(const std::string& strName, int nErrno)
{
    // Only the first failure is noted; later calls return here.
    if (m_bStopped)
        return;
    m_bStopped = true;
    NoteWriteError(strName + ": " + (nErrno != 0 ? std::strerror(nErrno) : "write failed") +
                   "; nothing more was recorded");
    // The transcript's buffered bytes could not go out either: dropped with
    // the stream, without a second error.
    if (m_pTranscript) {
        std::fclose(m_pTranscript);
        m_pTranscript = nullptr;
    }
}

// The transcript line is written before the sheet is updated. Parameter bytes beyond the first 64
// are left out of the line and flagged with params_truncated.
void CRecorder::Exchange(const tagEMU_EXCHANGE& ex, const tagEMU_FRAME& frame)
{
    if (m_bStopped)
        return;
    json j;
    j["t"] = ex.dTime;
    j["seq"] = ex.dwSeq;
    j["code"] = Hex4(ex.wCode);
    j["name"] = CommandName(ex.wCode);
    const size_t nShow = std::min<size_t>(ex.byParams.size(), 64);
    j["params"] = BytesToHex(ex.byParams.data(), nShow);
    if (nShow < ex.byParams.size())
        j["params_truncated"] = true;
    j["data_len"] = ex.dwDataLen;
    if (ex.bReplied)
        j["reply"] = BytesToHex(ex.byReply.data(), ex.byReply.size());
    else
        j["reply"] = nullptr;
    if (ex.pszFault)
        j["fault"] = ex.pszFault;
    if (ex.dwSheet)
        j["sheet"] = ex.dwSheet;
    WriteLine(j);

    // Each exchange forgets where the previous command's block went, so block bytes are kept only
    // for the command just seen.
    m_pBlockTarget = nullptr;
    m_pdwStray = nullptr;
    const unsigned short wCode = ex.wCode;
    // A new print format starts a new sheet; a sheet still open is closed first, as not ended.
    if (wCode == 0x8100) {
        if (m_pSheet)
            CloseSheet(false);
        m_pSheet = std::make_unique<tagSHEET>();
        m_pSheet->dwNumber = ex.dwSheet;
        m_pSheet->byFormat = ex.byParams;
        return;
    }
    // A command outside a sheet reaches only the transcript.
    if (!m_pSheet)
        return;
    tagSHEET& sheet = *m_pSheet;
    switch (wCode) {
    case 0x0500:
        // The job id is the big-endian word in reply bytes 7 and 8. It is taken only from a reply
        // of at least 9 bytes that carries no fault.
        if (ex.bReplied && ex.byReply.size() >= 9 && !ex.pszFault) {
            sheet.bHasJobId = true;
            sheet.wJobId = static_cast<unsigned short>(ex.byReply[7] << 8 | ex.byReply[8]);
        }
        break;
    case 0x8101:
        sheet.bFallback = true;
        sheet.byFallbackParams = ex.byParams;
        break;
    case 0x8202:
    case 0x8204:
    case 0x8206:
        // Codes 0x8202, 0x8204 and 0x8206 select planes 1, 2 and 3; for example, (0x8204 - 0x8200)
        // / 2 = 2.
        sheet.nPlane = (wCode - 0x8200) / 2;
        break;
    case 0x830B:
    case 0x8304:
        if (ex.bBlockExpected) {
            // Only blocks the emulator expects are counted. Both kinds append to the same
            // byHeating buffer.
            ++(wCode == 0x830B ? sheet.dwHeatingUploads : sheet.dwHeatingTables);
            m_pBlockTarget = &sheet.byHeating;
        }
        break;
    case 0x8309:
        if (!ex.bBlockExpected)
            break;
        // Print data that arrives before any plane command is only counted as stray bytes, not
        // kept.
        if (sheet.nPlane == 0) {
            m_pdwStray = &sheet.dwStrayBytes;
            break;
        }
        m_pBlockTarget = &sheet.byPlanes[sheet.nPlane - 1];
        ++sheet.dwPrintBlocks[sheet.nPlane - 1];
        // Parameter bytes 2 and 3 form a big-endian line count that is added to the plane's total;
        // bytes 01 00 add 256.
        if (frame.ParamLen() >= 4)
            sheet.dwLinesAnnounced[sheet.nPlane - 1] += static_cast<unsigned long>(frame.Params()[2]) << 8 |
                                                        frame.Params()[3];
        break;
    case 0x0501:
        // This case is reached only with a sheet open, since the check above returns otherwise.
        CloseSheet(true);
        break;
    default:
        break;
    }
}

void CRecorder::BlockData(const unsigned char* pData, size_t nLen)
{
    // A stopped recording writes no sheet: its planes are not kept either.
    if (m_bStopped)
        return;
    // With neither target set (after BlockEnd, or after a command that takes no block), the bytes
    // are dropped.
    if (m_pBlockTarget)
        m_pBlockTarget->insert(m_pBlockTarget->end(), pData, pData + nLen);
    else if (m_pdwStray)
        *m_pdwStray += nLen;
}

void CRecorder::BlockEnd()
{
    m_pBlockTarget = nullptr;
    m_pdwStray = nullptr;
}

void CRecorder::ProtocolError(double dTime, const std::string& strText)
{
    json j;
    j["t"] = dTime;
    j["error"] = strText;
    WriteLine(j);
}

// Returns false without writing once the recording has stopped, so the remaining files of a sheet
// are skipped. errno is captured after each step. An fclose that fails after a good fwrite still
// counts as a failure, since the buffered bytes may not have reached the disk.
bool CRecorder::WriteFile(const std::string& strName, const unsigned char* pData, size_t nLen)
{
    if (m_bStopped)
        return false;
    std::string strPath = m_strDir + "/" + strName;
    errno = 0;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    bool bOk = pFile != nullptr;
    int nErrno = errno;
    if (pFile) {
        SetFileAccess(fileno(pFile), strPath);
        errno = 0;
        bOk = std::fwrite(pData, 1, nLen, pFile) == nLen;
        nErrno = errno;
        if (std::fclose(pFile) != 0 && bOk) {
            bOk = false;
            nErrno = errno;
        }
    }
    if (!bOk)
        StopRecording(strName, nErrno);
    return bOk;
}

void CRecorder::CloseSheet(bool bEnded)
{
    // The sheet is moved out first, so m_pSheet is null afterwards and the same sheet cannot be
    // closed twice. Every caller checks that a sheet is open before calling.
    std::unique_ptr<tagSHEET> pSheet = std::move(m_pSheet);
    m_pBlockTarget = nullptr;
    m_pdwStray = nullptr;
    const std::string strBase = "sheet-" + std::to_string(pSheet->dwNumber);

    json j = DecodePrintFormat(pSheet->byFormat.data(), pSheet->byFormat.size());
    j["sheet"] = pSheet->dwNumber;
    j["ended"] = bEnded;
    if (pSheet->bHasJobId)
        j["job_id"] = pSheet->wJobId;
    else
        j["job_id"] = nullptr;
    j["heating_upload"] = pSheet->dwHeatingUploads > 0;
    j["heating_uploads"] = pSheet->dwHeatingUploads;
    j["heating_tables"] = pSheet->dwHeatingTables;
    j["heating_len"] = pSheet->byHeating.size();
    // one 0x830B upload is one image; several blocks are only concatenated
    if (pSheet->dwHeatingUploads == 1 && pSheet->dwHeatingTables == 0)
        j["heating_image"] = DecodeHeatingImage(pSheet->byHeating.data(), pSheet->byHeating.size());
    j["heating_fallback"] = pSheet->bFallback;
    if (pSheet->bFallback)
        j["heating_fallback_params"] = BytesToHex(pSheet->byFallbackParams.data(), pSheet->byFallbackParams.size());
    json planes = json::array();
    for (int i = 0; i < 3; ++i) {
        json p;
        p["bytes"] = pSheet->byPlanes[i].size();
        // Integer division drops a partial last line.
        p["lines"] = pSheet->byPlanes[i].size() / EMU_PLANE_LINE;
        p["lines_announced"] = pSheet->dwLinesAnnounced[i];
        p["blocks"] = pSheet->dwPrintBlocks[i];
        planes.push_back(p);
    }
    j["planes"] = planes;
    if (pSheet->dwStrayBytes)
        j["stray_print_bytes"] = pSheet->dwStrayBytes;

    std::string s = j.dump(2) + "\n";
    // The format file is written first, then the heating and plane files only when they hold
    // bytes. After a failed write, WriteFile refuses the rest.
    WriteFile(strBase + "-format.json", reinterpret_cast<const unsigned char*>(s.data()), s.size());
    if (!pSheet->byHeating.empty())
        WriteFile(strBase + "-heating.bin", pSheet->byHeating.data(), pSheet->byHeating.size());
    for (int i = 0; i < 3; ++i)
        if (!pSheet->byPlanes[i].empty())
            WriteFile(strBase + "-plane-" + std::to_string(i + 1) + ".bin", pSheet->byPlanes[i].data(),
                      pSheet->byPlanes[i].size());
    unsigned long dwHeight = PreviewHeight(pSheet->byPlanes, EMU_PLANE_LINE);
    // No preview is drawn when the planes give no height, or once the recording has stopped.
    if (dwHeight > 0 && !m_bStopped) {
        std::vector<unsigned char> byRgb;
        MakePreviewRgb(pSheet->byPlanes, EMU_PLANE_LINE, dwHeight, &byRgb);
        std::string strError;
        // errno is cleared so that, after a failure, a set errno means the file write failed and a
        // clear one means the preview itself could not be made.
        errno = 0;
        if (!WritePreviewPng((m_strDir + "/" + strBase + ".png").c_str(), byRgb, EMU_PLANE_LINE, dwHeight,
                             &strError))
        {
            // A write that failed stops the recording; a preview that could
            // not be made is noted alone.
            if (errno != 0)
                StopRecording(strBase + ".png", errno);
            else
                NoteWriteError(strError);
        }
        else
            SetFileAccess(-1, m_strDir + "/" + strBase + ".png");
    }

    // The summary entry is added even when the sheet's files were not written.
    json entry;
    entry["sheet"] = pSheet->dwNumber;
    entry["ended"] = bEnded;
    entry["lines"] = {planes[0]["lines"], planes[1]["lines"], planes[2]["lines"]};
    entry["heating_upload"] = pSheet->dwHeatingUploads > 0;
    entry["heating_fallback"] = pSheet->bFallback;
    m_Sheets.push_back(entry);
}

void CRecorder::Finish(json summary)
{
    // Runs only while Open has left a sheet in progress. Without a directory (Open never got that
    // far), no summary file is written, and after a stop WriteFile skips it.
    if (m_pSheet)
        CloseSheet(false);
    summary["sheets"] = m_Sheets;
    std::string s = summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (!m_strDir.empty())
        WriteFile("summary.json", reinterpret_cast<const unsigned char*>(s.data()), s.size());
    if (m_pTranscript) {
        std::fclose(m_pTranscript);
        m_pTranscript = nullptr;
    }
}
