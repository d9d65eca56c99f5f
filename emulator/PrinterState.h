// The part of the emulated printer's state that outlives a job, as a real
// printer keeps it while it stays switched on: the ribbon loaded and the
// prints left on it, the next job id it hands out and the sheets it has
// printed in all. A front end that plays one printer over many jobs (the
// CUPS backend) saves it after each job and gives it back to the next one;
// the standalone emulator starts every run from its scenario.
//
// On disk it is DIR/printer-state.json, replaced atomically (a new file,
// then rename), and guarded by an flock on DIR/printer-state.lock held
// while a job runs: the state file itself cannot carry the lock, as each
// save puts a new file in its place.
#pragma once

#include "emulator/Scenario.h"

#include <sys/types.h>

#include <string>
#include <vector>

struct tagEMU_PRINTER_STATE {
    // The ribbon loaded: its code, class and the counters it came with. A
    // scenario that describes another ribbon means the ribbon was changed.
    unsigned short wRibbonCode = 0;
    unsigned char byRibbonClass = 0;
    std::vector<tagEMU_COUNTER> loadedCounters;
    // The counters now (prints left are the type-3 entries).
    std::vector<tagEMU_COUNTER> ribbonCounters;
    unsigned long dwNextJobId = 1;      // 16 bits, as the start-job reply carries it
    unsigned long dwSheetsPrinted = 0;  // over the printer's life (32 bits, wraps)
};

// The printer as the scenario describes it, before any job.
tagEMU_PRINTER_STATE FreshPrinterState(const tagEMU_SCENARIO& scenario);

// The state a job starts from: the saved one, except that a scenario
// naming another ribbon (code, class or the counters it comes with) loads
// that ribbon with its counters. *pbNewRibbon (may be null) tells which.
tagEMU_PRINTER_STATE ResumePrinterState(const tagEMU_SCENARIO& scenario, const tagEMU_PRINTER_STATE& saved,
                                        bool* pbNewRibbon);

// The JSON form of the state file, and its strict reader: a value of the
// wrong type or out of range is refused with a message naming the key.
// Keys it does not know are ignored.
std::string PrinterStateToJson(const tagEMU_PRINTER_STATE& state);
bool ParsePrinterState(const std::string& strText, tagEMU_PRINTER_STATE* pState, std::string* pstrError);

// Largest state file read; anything longer is damaged.
constexpr size_t EMU_STATE_MAX_BYTES = 64 * 1024;

enum EMU_STATE_LOAD {
    EMU_STATE_NONE,     // no state file yet: the printer is new
    EMU_STATE_LOADED,   // read
    EMU_STATE_DAMAGED,  // unreadable or malformed: moved aside, the printer starts fresh
};

enum EMU_STATE_LOCK { EMU_LOCK_TAKEN, EMU_LOCK_BUSY, EMU_LOCK_FAILED };

// The state files of one directory. Lock first; Load and Save then work
// under the lock, which the destructor (or Unlock) gives back.
class CPrinterStateStore {
public:
    explicit CPrinterStateStore(std::string strDir);
    ~CPrinterStateStore();
    CPrinterStateStore(const CPrinterStateStore&) = delete;
    CPrinterStateStore& operator=(const CPrinterStateStore&) = delete;

    // Permission bits of the files it creates (the lock and the state
    // file); without it they are 0600.
    void SetFileMode(mode_t mode) { m_FileMode = mode & 0666; }

    // Tries once to take the lock (creating the lock file). BUSY: another
    // process holds it; FAILED: *pstrError says why (the directory cannot be
    // written, the lock file is not a regular file, ...).
    EMU_STATE_LOCK TryLock(std::string* pstrError);
    void Unlock();

    // Reads the state file. DAMAGED (a symbolic link, not a regular file,
    // too long, not the format) moves it aside as printer-state.json.bad
    // and puts the reason in *pstrMessage; *pState is then untouched.
    EMU_STATE_LOAD Load(tagEMU_PRINTER_STATE* pState, std::string* pstrMessage);
    // Writes a new state file beside the old one and renames it into place.
    bool Save(const tagEMU_PRINTER_STATE& state, std::string* pstrError);

    std::string StatePath() const { return m_strDir + "/printer-state.json"; }
    std::string LockPath() const { return m_strDir + "/printer-state.lock"; }

private:
    std::string m_strDir;
    mode_t m_FileMode = 0600;
    int m_fdLock = -1;
};
