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

} // namespace

int main(int argc, char** argv)
{
    setbuf(stderr, nullptr);

    if (argc == 1) {
        std::printf("direct %s \"Quorvane V93m\" \"V93m printer emulator\" \"MFG:Quorvane;MDL:V93m;CMD:V93m;\" \"\"\n",
                    kEmuUriScheme);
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
    while (!g_bTerminate) {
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
