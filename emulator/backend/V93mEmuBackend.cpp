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
// previews, summary), in the same layout as the spawn-mode emulator.
// Run without arguments it prints its device line for `lpinfo -v`.
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/backend/BackendUri.h"

#include <cups/backend.h>
#include <cups/sidechannel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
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
}

// Seconds a reply may wait for the filter to drain the back channel.
constexpr double kBackChannelTimeout = 10.0;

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

} // namespace

int main(int argc, char** argv)
{
    setbuf(stderr, nullptr);

    if (argc == 1) {
        std::printf("direct %s \"Quorvane V93m\" \"V93m printer emulator\" \"%s\" \"\"\n", kEmuUriScheme, kDeviceId);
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
    if (!ParseEmuBackendUri(pszUri, &uri, &strError)) {
        std::fprintf(stderr, "ERROR: Bad emulator device URI: %s\n", strError.c_str());
        return CUPS_BACKEND_STOP;
    }
    if (!IsValidJobId(argv[1])) {
        std::fprintf(stderr, "ERROR: Bad job id \"%s\"\n", argv[1]);
        return CUPS_BACKEND_FAILED;
    }

    tagEMU_SCENARIO scenario;
    bool bScenarioOk = uri.strScenario.empty() ? ParseScenario("{}", &scenario, &strError)
                                               : LoadScenarioFile(uri.strScenario.c_str(), &scenario, &strError);
    if (!bScenarioOk) {
        std::fprintf(stderr, "ERROR: Emulator scenario %s: %s\n", uri.strScenario.c_str(), strError.c_str());
        return CUPS_BACKEND_STOP;
    }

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
    if (!uri.strRecordDir.empty()) {
        std::string strJobDir = uri.strRecordDir + "/job-" + argv[1];
        if (!emulator.SetRecordDir(strJobDir, &strError)) {
            std::fprintf(stderr, "ERROR: Cannot record into %s: %s\n", strJobDir.c_str(), strError.c_str());
            if (fdIn != 0)
                close(fdIn);
            return CUPS_BACKEND_STOP;
        }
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
    for (const std::string& strRecordError : emulator.GetRecordErrors())
        std::fprintf(stderr, "ERROR: Emulator record: %s\n", strRecordError.c_str());
    if (bReadFailed || !emulator.GetRecordErrors().empty())
        return CUPS_BACKEND_FAILED;
    return CUPS_BACKEND_OK;
}
