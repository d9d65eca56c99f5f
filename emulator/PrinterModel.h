// The emulated printer: answers each frame as the scenario says and keeps
// the little state the answers depend on (status sequence, sheets and
// planes seen, job ids, prints left, fault occurrences).
#pragma once

#include "emulator/FrameParser.h"
#include "emulator/PrinterState.h"
#include "emulator/Scenario.h"

#include <map>
#include <vector>

struct tagEMU_REPLY {
    bool bSend = false;                  // bytes go to the host
    bool bWellFormed = false;            // the host reads a complete, valid reply
    std::vector<unsigned char> byReply;  // the bytes sent
    const char* pszFault = nullptr;      // fault kind applied, or null
};

// Command code to its name in the command table ("" for an unknown code).
const char* CommandName(unsigned short wCode);

class CPrinterModel {
public:
    explicit CPrinterModel(const tagEMU_SCENARIO& scenario);

    // Every frame that expects a reply; fills pReply. Frames of the
    // reply-first kinds are passed at their header.
    void Answer(const tagEMU_FRAME& frame, tagEMU_REPLY* pReply);

    // A print data block for the current plane has fully arrived.
    void OnPrintData(unsigned long dwBytes);

    // The state a real printer keeps from job to job (prints left, next job
    // id, ...). Set it before the first frame to go on from an earlier job.
    const tagEMU_PRINTER_STATE& GetState() const { return m_State; }
    void SetState(const tagEMU_PRINTER_STATE& state) { m_State = state; }

    unsigned long GetSheet() const { return m_dwSheet; }
    int GetPlane() const { return m_nPlane; }

private:
    // The payload of the answer to a command, before any fault; takes a step
    // of the status sequence or a job id where the answer uses one.
    std::vector<unsigned char> Payload(unsigned short wCode);
    std::vector<unsigned char> StatusPayload();
    const tagEMU_FAULT* FindFault(unsigned short wCode, unsigned long dwOccurrence) const;

    tagEMU_SCENARIO m_Scenario;
    std::map<unsigned short, unsigned long> m_mapOccurrences;
    size_t m_nSeqStep = 0;
    unsigned long m_dwSeqUsed = 0;
    std::vector<unsigned long> m_vecRuleUsed;
    unsigned long m_dwSheet = 0;         // sheets begun (0x8100)
    unsigned m_uPlanesSeen = 0;          // bit n: plane n command received on this sheet
    int m_nPlane = 0;                    // current plane (1-3), 0 before the first plane command
    unsigned long m_dwPrintBytes = 0;    // print data received on this sheet
    tagEMU_PRINTER_STATE m_State;
};
