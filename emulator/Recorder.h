// Writes what the emulated printer saw: the transcript of every exchange,
// and per printed sheet its print format, heating upload, planes and a
// PNG preview.
#pragma once

#include "emulator/FrameParser.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One exchange as the emulator handled it.
struct tagEMU_EXCHANGE {
    double dTime = 0;                    // seconds since the emulator started
    unsigned long dwSeq = 0;             // 1-based frame number
    unsigned short wCode = 0;
    std::vector<unsigned char> byParams;
    unsigned long dwDataLen = 0;         // parameter/data bytes of a simple frame, block bytes otherwise
    bool bReplied = false;
    std::vector<unsigned char> byReply;
    const char* pszFault = nullptr;
    unsigned long dwSheet = 0;           // sheet open at the time (0: none)
    bool bBlockExpected = false;
};

// The print format fields of a 0x8100 frame.
nlohmann::ordered_json DecodePrintFormat(const unsigned char* pParams, size_t nLen);

// The directory of a heating upload image (count byte, then per plane its
// id, 32-bit little-endian word count and offset) and whether the image is
// laid out as the host should build it: plane data back to back right after
// the directory, in directory order, filling the image exactly.
nlohmann::ordered_json DecodeHeatingImage(const unsigned char* pImage, size_t nLen);

// Permission bits of the folders and files a recording creates. Unset, the
// process's umask decides, as for any program.
struct tagEMU_RECORD_ACCESS {
    bool bSet = false;
    mode_t DirMode = 0700;
    mode_t FileMode = 0600;
};

// The access of a recording below the directory strDir: whoever may read
// strDir (its owner, its group, everybody) may read the recording; nobody
// but the writer gets write bits. A directory with the set-group-ID bit
// hands its group on to what is made in it (the kernel does that), so an
// administrator shares recordings with a group by `chgrp GROUP DIR; chmod
// 2750 DIR`.
bool RecordAccessOf(const std::string& strDir, tagEMU_RECORD_ACCESS* pAccess, std::string* pstrError);

class CRecorder {
public:
    CRecorder() = default;
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // Creates the directory when needed and opens transcript.jsonl. With
    // pAccess set, the directory and every file get its permission bits.
    bool Open(const std::string& strDir, std::string* pstrError, const tagEMU_RECORD_ACCESS* pAccess = nullptr);

    void Exchange(const tagEMU_EXCHANGE& ex, const tagEMU_FRAME& frame);
    void BlockData(const unsigned char* pData, size_t nLen);
    void BlockEnd();
    void ProtocolError(double dTime, const std::string& strText);
    // Writes a sheet still open (as not ended) and summary.json: the
    // summary given, with an entry for every sheet added.
    void Finish(nlohmann::ordered_json summary);

    // Problems writing the record, for the caller to show. The first failed
    // write (a full disk, a file-size limit, ...) ends the recording:
    // nothing more is written, and it is the one error of its kind.
    const std::vector<std::string>& GetWriteErrors() const { return m_vecWriteErrors; }

private:
    struct tagSHEET {
        unsigned long dwNumber = 0;
        std::vector<unsigned char> byFormat;   // parameter bytes of 0x8100
        bool bHasJobId = false;
        unsigned short wJobId = 0;
        std::vector<unsigned char> byHeating;
        unsigned long dwHeatingUploads = 0;    // 0x830B blocks
        unsigned long dwHeatingTables = 0;     // 0x8304 blocks
        bool bFallback = false;
        std::vector<unsigned char> byFallbackParams;
        int nPlane = 0;
        std::vector<unsigned char> byPlanes[3];
        unsigned long dwLinesAnnounced[3] = {0, 0, 0};
        unsigned long dwPrintBlocks[3] = {0, 0, 0};
        unsigned long dwStrayBytes = 0;        // print data before any plane command
    };

    void WriteLine(const nlohmann::ordered_json& j);
    void CloseSheet(bool bEnded);
    bool WriteFile(const std::string& strName, const unsigned char* pData, size_t nLen);
    void NoteWriteError(const std::string& strText);
    // A write of strName failed with nErrno: the recording stops here.
    void StopRecording(const std::string& strName, int nErrno);
    // Gives a file just made the chosen permission bits (nothing when unset).
    void SetFileAccess(int fd, const std::string& strPath);

    std::string m_strDir;
    tagEMU_RECORD_ACCESS m_Access;
    FILE* m_pTranscript = nullptr;
    std::unique_ptr<tagSHEET> m_pSheet;
    std::vector<unsigned char>* m_pBlockTarget = nullptr;
    unsigned long* m_pdwStray = nullptr;
    nlohmann::ordered_json m_Sheets = nlohmann::ordered_json::array();
    std::vector<std::string> m_vecWriteErrors;
    bool m_bStopped = false;  // a write failed: nothing more is written
};
