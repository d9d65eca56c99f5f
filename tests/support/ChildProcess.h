// Runs a program in a child process for the process tests and the print
// benchmark: argument list and environment, what the child's descriptors
// 0 to 9 are, a wait with a deadline that reads the captured streams
// meanwhile and ends in SIGKILL, and the way the child ended.
//
// Everything the child needs (argument and environment arrays, opened
// files, pipes) is made before fork; between fork and exec the child only
// moves descriptors, runs the optional hook and calls execve, so no memory
// is allocated there.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

// What one of the child's descriptors is.
struct tagREDIRECT {
    enum EKind {
        Inherit,     // the parent's descriptor of the same number, as it is
        Closed,      // closed
        DevNull,     // /dev/null, read and write
        Pipe,        // descriptor 0 only: a pipe the parent writes through StdinFd()
        Capture,     // descriptors 1 to 3: read into the result while waiting
        Descriptor,  // a copy of the parent's descriptor nFd (the caller keeps its own)
        ReadFile,    // strPath opened for reading
        WriteFile,   // strPath created or truncated, for writing
    };
    EKind eKind = Inherit;
    int nFd = -1;
    std::string strPath;

    static tagREDIRECT MakeInherit() { return {Inherit, -1, {}}; }
    static tagREDIRECT MakeClosed() { return {Closed, -1, {}}; }
    static tagREDIRECT MakeDevNull() { return {DevNull, -1, {}}; }
    static tagREDIRECT MakePipe() { return {Pipe, -1, {}}; }
    static tagREDIRECT MakeCapture() { return {Capture, -1, {}}; }
    static tagREDIRECT MakeDescriptor(int nFd) { return {Descriptor, nFd, {}}; }
    static tagREDIRECT MakeReadFile(std::string strPath) { return {ReadFile, -1, std::move(strPath)}; }
    static tagREDIRECT MakeWriteFile(std::string strPath) { return {WriteFile, -1, std::move(strPath)}; }
};

// How the child ended.
struct tagCHILD_RESULT {
    bool bStarted = false;          // fork succeeded (exec may still have failed: see nExecErrno)
    int nExecErrno = 0;             // errno of a failed execve; the child then exits with 127
    bool bExited = false;           // ended through exit
    int nExitCode = -1;             // its exit status when bExited
    int nSignal = 0;                // the signal that ended it, else 0
    bool bKilledAtDeadline = false; // the deadline passed and the helper sent SIGKILL
    double dSeconds = 0;            // from Start to the child's end
    struct rusage Usage {};         // the child's own resource use (ru_maxrss: peak resident KiB)
    std::string strOut;             // what the child wrote on a captured descriptor 1
    std::string strErr;             // ... 2
    std::string strFd3;             // ... 3
    std::string strError;           // why the helper could not start or wait, else empty

    // The shell's view: the exit status, 128 + the signal, or -1 when the
    // child never ran.
    int ShellStatus() const;
};

class CChildProcess {
public:
    static constexpr int kMaxChildFd = 9;

    // vecArgv[0] is the program's path (no PATH search).
    explicit CChildProcess(std::vector<std::string> vecArgv);
    // A child still running is killed (SIGKILL) and reaped.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The argv[0] the program sees, when it is not the path.
    void SetArgv0(std::string strArgv0) { m_strArgv0 = std::move(strArgv0); }

    // The environment is the parent's with these changes.
    void SetEnv(const std::string& strName, const std::string& strValue);
    void UnsetEnv(const std::string& strName);

    // Descriptors 0 to 2 default to Inherit, 3 to 9 to Closed; every
    // descriptor above 9 is closed in the child.
    void Redirect(int nChildFd, tagREDIRECT Redirect);

    // Runs in the child after the descriptors are in place, just before
    // execve. It must only make async-signal-safe calls (setrlimit, ...).
    void SetChildHook(void (*pfnHook)()) { m_pfnHook = pfnHook; }

    // Starts the child. False (with Result().strError) when it could not
    // be started; an execve failure is reported by the wait instead.
    bool Start();
    // The child's pid while it runs (for signals), else -1.
    pid_t Pid() const { return m_Pid; }
    // The writing end of a Pipe on descriptor 0, or -1.
    int StdinFd() const { return m_fdStdin; }
    // Closes that writing end: the child reads end of file.
    void CloseStdin();

    // Closes the stdin pipe, reads the captured descriptors and waits for
    // the child. When the deadline (counted from this call) passes first,
    // the child gets SIGKILL and bKilledAtDeadline is set.
    const tagCHILD_RESULT& Wait(std::chrono::milliseconds Deadline);
    // Start and Wait.
    const tagCHILD_RESULT& Run(std::chrono::milliseconds Deadline);

    const tagCHILD_RESULT& Result() const { return m_Result; }

private:
    void CloseAll();

    std::vector<std::string> m_vecArgv;
    std::string m_strArgv0;
    std::vector<std::string> m_vecEnvChanges;  // "NAME=value" sets, "NAME" unsets
    std::array<tagREDIRECT, kMaxChildFd + 1> m_aRedirect;
    void (*m_pfnHook)() = nullptr;

    pid_t m_Pid = -1;
    int m_fdStdin = -1;
    std::array<int, 4> m_afdCapture = {-1, -1, -1, -1};  // reading ends for descriptors 1 to 3
    std::chrono::steady_clock::time_point m_Start;
    tagCHILD_RESULT m_Result;
};

// Waits for a child started some other way (fork without exec) until the
// deadline, then sends SIGKILL and reaps it. Streams are not read.
tagCHILD_RESULT WaitForChild(pid_t Pid, std::chrono::steady_clock::time_point Deadline);
