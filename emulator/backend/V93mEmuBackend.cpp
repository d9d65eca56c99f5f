// v93memu: the printer emulator as a CUPS backend.
//
// CUPS runs it with the job's filter chain connected to its standard input;
// every reply of the emulated printer goes back through the CUPS back
// channel, so rastertoV93m talks to it exactly as to a real printer. The
// scenario and the record directory come from the device URI:
//
//   v93memu:/?scenario=/abs/scenario.json&record=/abs/dir
//
// Each job records into DIR/job-<id>/ (transcript, sheet formats, planes,
// previews, summary), in the same layout as the spawn-mode emulator, and
// the printer's state (prints left, next job id) stays in
// DIR/printer-state.json from one job to the next, so the queue's supply
// level runs down as a real printer's does. Without a record directory
// every job meets the scenario's printer afresh.
// Run without arguments it prints its device line for `lpinfo -v`.
#include "emulator/Emulator.h"
#include "emulator/PrinterState.h"
#include "emulator/Recorder.h"
#include "emulator/Scenario.h"
#include "emulator/backend/BackendUri.h"

#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_bTerminate = 0;

void OnTerminate(int)
{
    g_bTerminate = 1;
}

// Reading from a filter on standard input, a cancelled job's SIGTERM is
// ignored, as CUPS's own backends do: the filter gets it too and may still
// close the printer job, and the backend ends when the filter's output does.
// Printing a file, SIGTERM is the only way to stop, so it ends the read.
void InstallSignals(bool bFromStdin)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = bFromStdin ? SIG_IGN : OnTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocking read returns with EINTR
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write of the record fails (EFBIG) and is
    // reported, instead of the signal ending the backend.
    signal(SIGXFSZ, SIG_IGN);
}

// Seconds a reply may wait for the filter to drain the back channel.
constexpr double kBackChannelTimeout = 10.0;

// The printer's names, as the real printer reports them. The emulator links
// none of the driver's libraries, so this is a copy; a test checks that it
// agrees with the driver's (base/ModelIdentity.h).
constexpr const char* kMakeAndModel = "Quorvane V93m";
constexpr const char* kDeviceId = "MFG:Quorvane;MDL:V93m;CMD:V93m;CLS:PRINTER;";

// Answers one side-channel request of a filter. False when the side channel
// is gone (the filter closed its end), so it is no longer watched.
bool AnswerSideChannel()
{
    cups_sc_command_t eCommand;
    cups_sc_status_t eStatus;
    char szData[2048];
    int nLen = sizeof(szData);
    if (cupsSideChannelRead(&eCommand, &eStatus, szData, &nLen, 1.0) != 0)
        return false;
    switch (eCommand) {
    case CUPS_SC_CMD_GET_BIDI:
        szData[0] = static_cast<char>(CUPS_SC_BIDI_SUPPORTED);
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_OK, szData, 1, 1.0) == 0;
    case CUPS_SC_CMD_GET_DEVICE_ID:
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_OK, kDeviceId, static_cast<int>(std::strlen(kDeviceId)),
                                    1.0)
               == 0;
    case CUPS_SC_CMD_GET_STATE:
        szData[0] = static_cast<char>(CUPS_SC_STATE_ONLINE);
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_OK, szData, 1, 1.0) == 0;
    case CUPS_SC_CMD_GET_CONNECTED:
        szData[0] = 1;
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_OK, szData, 1, 1.0) == 0;
    case CUPS_SC_CMD_DRAIN_OUTPUT:
        // Every byte read has been answered already: nothing is pending.
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_OK, nullptr, 0, 1.0) == 0;
    default:
        return cupsSideChannelWrite(eCommand, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0) == 0;
    }
}

// How long a job waits for another one that holds the same record
// directory's printer (two queues recording into one directory share it).
constexpr int kLockWaitSeconds = 60;

std::string UserName()
{
    const passwd* pUser = getpwuid(geteuid());
    return pUser != nullptr ? pUser->pw_name : "uid " + std::to_string(geteuid());
}

// Makes the record directory when it is missing, each new folder 0755 (what
// mkdir gives under the usual umask 022; cupsd's 077 would hide it), and
// reads from it the access of the recordings (RecordAccessOf).
bool PrepareRecordDir(const std::string& strDir, tagEMU_RECORD_ACCESS* pAccess, std::string* pstrError)
{
    size_t nPos = 0;
    while (nPos != std::string::npos) {
        nPos = strDir.find('/', nPos + 1);
        const std::string strPart = strDir.substr(0, nPos);
        struct stat st;
        if (stat(strPart.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT || mkdir(strPart.c_str(), 0755) != 0 || chmod(strPart.c_str(), 0755) != 0) {
            *pstrError = strPart + ": " + std::strerror(errno);
            return false;
        }
    }
    return RecordAccessOf(strDir, pAccess, pstrError);
}

// Ends a job that cannot be printed with a message CUPS keeps. The filter
// is already talking to the printer: were the backend to end at once, the
// filter's "no response" would be the job's last word and the reason lost.
// So the back and side channels are closed (the filter gives up at once),
// its output is read to the end and only then the reason is written.
// fdIn: 0 for a job on standard input (read to its end), a file's
// descriptor (closed) or -1.
int EndWithError(const std::string& strMessage, int nExit, int fdIn)
{
    std::fprintf(stderr, "DEBUG: v93memu: %s\n", strMessage.c_str());
    close(CUPS_BC_FD);
    close(CUPS_SC_FD);
    static unsigned char abyDrain[65536];
    ssize_t nRead;
    while (fdIn == 0 && ((nRead = read(fdIn, abyDrain, sizeof(abyDrain))) > 0 || (nRead < 0 && errno == EINTR)))
        continue;
    if (fdIn > 0)
        close(fdIn);
    std::fprintf(stderr, "ERROR: %s\n", strMessage.c_str());
    return nExit;
}

} // namespace

int main(int argc, char** argv)
{
    setbuf(stderr, nullptr);

    if (argc == 1) {
        std::printf("direct %s \"%s\" \"V93m printer emulator\" \"%s\" \"\"\n", kEmuUriScheme, kMakeAndModel,
                    kDeviceId);
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    InstallSignals(argc == 6);

    // cupsd puts the full URI in DEVICE_URI (argv[0] has passwords removed).
    const char* pszUri = std::getenv("DEVICE_URI");
    if (pszUri == nullptr)
        pszUri = argv[0];
    tagEMU_BACKEND_URI uri;
    std::string strError;
    // a job on standard input, until the print file is opened
    const int fdJob = argc == 6 ? 0 : -1;
    if (!ParseEmuBackendUri(pszUri, &uri, &strError))
        return EndWithError("Bad emulator device URI: " + strError, CUPS_BACKEND_STOP, fdJob);
    if (!IsValidJobId(argv[1])) {
        std::fprintf(stderr, "ERROR: Bad job id \"%s\"\n", argv[1]);
        return CUPS_BACKEND_FAILED;
    }

    tagEMU_SCENARIO scenario;
    bool bScenarioOk = uri.strScenario.empty() ? ParseScenario("{}", &scenario, &strError)
                                               : LoadScenarioFile(uri.strScenario.c_str(), &scenario, &strError);
    if (!bScenarioOk)
        return EndWithError("Emulator scenario " + uri.strScenario + ": " + strError, CUPS_BACKEND_STOP, fdJob);

    int fdIn = 0;
    if (argc == 7) {
        fdIn = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fdIn < 0) {
            std::fprintf(stderr, "ERROR: Cannot open %s: %s\n", argv[6], std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
    }

    bool bBackChannelBroken = false;
    CEmulator emulator(scenario, [&bBackChannelBroken](const unsigned char* pData, size_t nLen) {
        if (cupsBackChannelWrite(reinterpret_cast<const char*>(pData), nLen, kBackChannelTimeout)
            != static_cast<ssize_t>(nLen)) {
            if (!bBackChannelBroken)
                std::fprintf(stderr, "DEBUG: v93memu: back channel write failed: %s\n", std::strerror(errno));
            bBackChannelBroken = true;
        }
    });
    // The printer's state of earlier jobs, locked while this job runs.
    std::unique_ptr<CPrinterStateStore> pStore;
    if (!uri.strRecordDir.empty()) {
        const std::string& strDir = uri.strRecordDir;
        const std::string strCannot = "The emulated printer cannot write its record directory " + strDir
                                      + " (it runs as user " + UserName() + "): ";
        tagEMU_RECORD_ACCESS access;
        if (!PrepareRecordDir(strDir, &access, &strError))
            return EndWithError(strCannot + strError, CUPS_BACKEND_STOP, fdIn);
        pStore = std::make_unique<CPrinterStateStore>(strDir);
        pStore->SetFileMode(access.FileMode);
        EMU_STATE_LOCK eLock;
        const time_t tGiveUp = time(nullptr) + kLockWaitSeconds;
        bool bWaitSaid = false;
        while ((eLock = pStore->TryLock(&strError)) == EMU_LOCK_BUSY && !g_bTerminate && time(nullptr) < tGiveUp) {
            if (!bWaitSaid)
                std::fprintf(stderr, "INFO: Waiting for another job on the emulated printer of %s\n", strDir.c_str());
            bWaitSaid = true;
            usleep(200 * 1000);
        }
        if (eLock == EMU_LOCK_FAILED)
            return EndWithError(strCannot + strError, CUPS_BACKEND_STOP, fdIn);
        if (eLock == EMU_LOCK_BUSY)
            return EndWithError("Another job still holds the emulated printer of " + strDir + " ("
                                    + pStore->LockPath() + ")",
                                CUPS_BACKEND_RETRY, fdIn);

        tagEMU_PRINTER_STATE saved;
        std::string strMessage;
        switch (pStore->Load(&saved, &strMessage)) {
        case EMU_STATE_NONE:
            break;
        case EMU_STATE_DAMAGED:
            std::fprintf(stderr, "WARNING: Emulated printer state %s; starting from the scenario's printer\n",
                         strMessage.c_str());
            break;
        case EMU_STATE_LOADED: {
            bool bNewRibbon = false;
            emulator.SetPrinterState(ResumePrinterState(scenario, saved, &bNewRibbon));
            if (bNewRibbon)
                std::fprintf(stderr, "INFO: The emulated printer has a new ribbon (the scenario's differs from the"
                                     " one it had)\n");
            break;
        }
        }

        std::string strJobDir = strDir + "/job-" + argv[1];
        if (!emulator.SetRecordDir(strJobDir, &strError, &access))
            return EndWithError(strCannot + strError, CUPS_BACKEND_STOP, fdIn);
    }

    std::fprintf(stderr, "INFO: Emulated V93m printer ready\n");
    bool bReadFailed = false;
    static unsigned char abyBuffer[65536];
    // Filters may ask the backend about the device on the side channel
    // (descriptor 4) while they print; it is watched beside the print data.
    bool bSideChannel = fcntl(CUPS_SC_FD, F_GETFD) != -1;
    while (!g_bTerminate) {
        pollfd afd[2] = {{fdIn, POLLIN, 0}, {CUPS_SC_FD, POLLIN, 0}};
        if (poll(afd, bSideChannel ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "ERROR: Waiting for print data failed: %s\n", std::strerror(errno));
            bReadFailed = true;
            break;
        }
        if (bSideChannel && afd[1].revents != 0)
            bSideChannel = (afd[1].revents & POLLNVAL) == 0 && AnswerSideChannel();
        if (afd[0].revents == 0)
            continue;
        ssize_t nRead = read(fdIn, abyBuffer, sizeof(abyBuffer));
        if (nRead > 0) {
            emulator.Feed(abyBuffer, static_cast<size_t>(nRead));
        } else if (nRead == 0) {
            break;
        } else if (errno != EINTR) {
            std::fprintf(stderr, "ERROR: Reading print data failed: %s\n", std::strerror(errno));
            bReadFailed = true;
            break;
        }
    }
    if (fdIn != 0)
        close(fdIn);

    // The filter's exit status is not known to a backend.
    emulator.Finish(-1);
    std::fprintf(stderr, "DEBUG: v93memu: %lu sheet(s) printed, %lu job(s) started, %lu ended%s\n",
                 emulator.GetSheetsPrinted(), emulator.GetJobsStarted(), emulator.GetJobsEnded(),
                 g_bTerminate ? " (terminated)" : "");
    bool bStateSaved = true;
    if (pStore) {
        const tagEMU_PRINTER_STATE& state = emulator.GetPrinterState();
        bStateSaved = pStore->Save(state, &strError);
        if (!bStateSaved)
            std::fprintf(stderr, "ERROR: Emulated printer state not saved: %s\n", strError.c_str());
        else
            std::fprintf(stderr, "DEBUG: v93memu: state saved, %lu sheet(s) printed in all, next job id %lu\n",
                         state.dwSheetsPrinted, state.dwNextJobId);
        pStore->Unlock();
    }
    for (const std::string& strRecordError : emulator.GetRecordErrors())
        std::fprintf(stderr, "ERROR: Emulator record: %s\n", strRecordError.c_str());
    if (bReadFailed || !bStateSaved || !emulator.GetRecordErrors().empty())
        return CUPS_BACKEND_FAILED;
    return CUPS_BACKEND_OK;
}
