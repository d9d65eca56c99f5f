// What the emulated printer answers: the scenario file, parsed.
// The file format is described in emulator/README.md.
#pragma once

#include <map>
#include <string>
#include <vector>

struct tagEMU_STATUS_STEP {
    std::vector<unsigned char> byStatus;
    unsigned long dwPolls = 1;
};

struct tagEMU_PLANE_RULE {
    int nPlane = 1;                       // 1, 2 or 3
    unsigned long dwSheet = 0;            // 0: any sheet
    std::vector<unsigned char> byStatus;
    unsigned long dwPolls = 0;            // 0: for ever
};

struct tagEMU_ALERT {
    unsigned char byCount = 0;
    unsigned long dwState = 0;            // 24 bits
    bool bHasCode = false;
    std::string strCode;                  // four characters, sent as payload bytes 5-8
};

struct tagEMU_COUNTER {
    unsigned char byType = 0;
    unsigned long dwCount = 0;            // 32 bits
};

struct tagEMU_JOB_ENTRY {
    unsigned short wId = 0;
    unsigned char byState = 0;
};

enum EMU_FAULT_KIND {
    EMU_FAULT_NO_REPLY,
    EMU_FAULT_SHORT,
    EMU_FAULT_BAD_START,
    EMU_FAULT_BAD_LENGTH,
    EMU_FAULT_ERROR_STATUS,
};

struct tagEMU_FAULT {
    unsigned short wCommand = 0;
    EMU_FAULT_KIND nKind = EMU_FAULT_NO_REPLY;
    unsigned long dwNth = 0;              // first occurrence (1-based); 0: from the first
    unsigned long dwTimes = 0;            // occurrences affected; 0: all from dwNth on
    unsigned long dwSend = 0;             // EMU_FAULT_SHORT: bytes of the reply sent
    unsigned char byStart = 0xA4;         // EMU_FAULT_BAD_START
    unsigned char byStatus = 0x01;        // EMU_FAULT_ERROR_STATUS: the reply's status byte
    unsigned long dwLengthField = 0;      // EMU_FAULT_BAD_LENGTH
};

const char* FaultKindName(EMU_FAULT_KIND nKind);

// Largest payload a reply can carry (16-bit length field minus 3).
constexpr unsigned long EMU_MAX_PAYLOAD = 0xFFFF - 3;

// How the spawned printer uses its two pipes (the in-process core ignores
// it): replies in small pieces with pauses, a printer that stops reading,
// or one that goes away.
struct tagEMU_LINK {
    unsigned long dwReplyPiece = 0;        // bytes per reply write; 0: as much as the pipe takes
    unsigned long dwReplyPauseMs = 0;      // pause after each reply write
    unsigned long dwStopReadingAfter = 0;  // bytes of the filter's output read before it stops reading; 0: never
    unsigned long dwVanishAfter = 0;       // bytes read before both pipes are closed; 0: never
    unsigned long dwReadPauseMs = 0;       // pause after each read of the filter's output: a slow printer
};

struct tagEMU_SCENARIO {
    std::string strDescription;
    tagEMU_LINK link;

    std::vector<unsigned char> byStatusDefault{0x00, 0x00, 0x00};
    std::vector<tagEMU_STATUS_STEP> statusSequence;
    std::vector<tagEMU_PLANE_RULE> statusAfterPlane;

    std::map<unsigned short, tagEMU_ALERT> alerts;

    unsigned char byRibbonClass = 4;
    unsigned short wRewindWord = 0;
    unsigned short wRibbonCode = 0x1005;
    std::vector<tagEMU_COUNTER> ribbonCounters{{1, 400}, {3, 300}};
    bool bConsumePrints = true;
    unsigned char byPaperClass = 1;

    unsigned long dwErdcLength = 29;
    bool bErdcAlternate = false;
    bool bErdcPayload = false;
    std::vector<unsigned char> byErdcPayload;

    unsigned char byCalib1 = 6;
    unsigned char byCalib2 = 5;
    unsigned long dwJobId = 1;
    unsigned long dwJobIdStep = 1;
    unsigned short wIdentity = 0x0510;
    unsigned char byRegion = 0x15;
    std::string strFwFirst = "V93m";
    std::string strFwVersion = "1.00.00";
    std::string strSerial = "V93M0000000001";
    std::vector<tagEMU_JOB_ENTRY> jobList;

    std::map<unsigned short, std::vector<unsigned char>> payloads;
    std::vector<tagEMU_FAULT> faults;
};

// Parse scenario text. On failure returns false with a message naming the key.
bool ParseScenario(const std::string& strText, tagEMU_SCENARIO* pScenario, std::string* pstrError);
bool LoadScenarioFile(const char* pszPath, tagEMU_SCENARIO* pScenario, std::string* pstrError);

// Hex text ("A5 00 03", "a50003") to bytes; false on an odd digit count or a
// character that is neither a hex digit nor a blank.
bool ParseHexBytes(const std::string& strHex, std::vector<unsigned char>* pBytes);
std::string BytesToHex(const unsigned char* pData, size_t nLen);
