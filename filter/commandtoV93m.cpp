// commandtoV93m: CUPS command filter for the V93m dye-sublimation photo
// printers.
//
//   commandtoV93m job user title copies options [filename]
//
// Reads a CUPS command file (from the file or standard input) and carries
// out its maintenance commands through the same engine, link and status
// lines as a print: ReportLevels and ReportStatus (state and ribbon level),
// ReportFirmware (firmware version and serial number) and
// ResumeSuspendedJobs. Nothing is printed.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <cups/cups.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "base/PaperTable.h"
#include "base/StatusCodes.h"
#include "filter/CommandFile.h"
#include "filter/CupsReport.h"
#include "filter/CupsTransport.h"
#include "filter/rastertoV93m.h"
#include "job/OneJob.h"

namespace {

// What a command needs besides the engine: the paper layout the command
// job names, or null.
using PfnCommand = EJobStatus (*)(COneJob& Job, const tagPAPER_CODE* pPaper);

struct tagCOMMAND_ENTRY {
    const char* pszName;
    PfnCommand pfnRun;
};

EJobStatus RunReportState(COneJob& Job, const tagPAPER_CODE* pPaper)
{
    return Job.ReportPrinterState(pPaper);
}

EJobStatus RunReportFirmware(COneJob& Job, const tagPAPER_CODE*)
{
    return Job.ReportFirmware();
}

EJobStatus RunResume(COneJob& Job, const tagPAPER_CODE*)
{
    return Job.ResumeSuspendedJobs();
}

// The commands offered; the PPD's cupsCommands names the same. ReportStatus
// is the CUPS name for the state alone; the ribbon level comes with it.
const tagCOMMAND_ENTRY kCommands[] = {
    {"ReportLevels", RunReportState},
    {"ReportStatus", RunReportState},
    {"ReportFirmware", RunReportFirmware},
    {"ResumeSuspendedJobs", RunResume},
};
constexpr const char* kOffered = "ReportLevels, ReportStatus, ReportFirmware, ResumeSuspendedJobs";

const tagCOMMAND_ENTRY* FindCommand(const std::string& strName)
{
    for (const tagCOMMAND_ENTRY& Entry : kCommands)
        if (strcasecmp(Entry.pszName, strName.c_str()) == 0 && std::strlen(Entry.pszName) == strName.size())
            return &Entry;
    return nullptr;
}

// The paper layout the job's options name, or null when they name none.
const tagPAPER_CODE* PaperOfOptions(const char* pszOptions)
{
    cups_option_t* pOptions = nullptr;
    const int nOptions = cupsParseOptions(pszOptions, 0, &pOptions);
    const char* pszPageSize = GetPageSizeOption(nOptions, pOptions);
    const tagPAPER_CODE* pPaper = pszPageSize != nullptr ? &FindPaperByName(pszPageSize) : nullptr;
    cupsFreeOptions(nOptions, pOptions);
    return pPaper;
}

} // namespace

int main(int argc, char* argv[])
{
    ReserveBackChannelDescriptor();
    InstallCancelHandler();

    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job user title copies options [filename]\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "commandtoV93m");
        return 1;
    }

    // Printer commands go out through standard output as they are made.
    setbuf(stdout, nullptr);
    setbuf(stderr, nullptr);

    int fdIn = 0;
    if (argc == 7) {
        fdIn = open(argv[6], O_RDONLY | O_CLOEXEC);
        // A cancel while the open waits (a FIFO nobody writes yet) is a
        // cancel, not a file that cannot be opened.
        if (fdIn < 0 && IsCancelRequested()) {
            CCupsStatusSink(stderr).Progress("Job canceled.");
            return 0;
        }
        if (fdIn < 0) {
            std::perror("ERROR: Unable to open command file - ");
            return 1;
        }
    }
    // The file is closed on every way out.
    struct tagFD_CLOSER {
        int fd;
        ~tagFD_CLOSER()
        {
            if (fd > 0)
                close(fd);
        }
    } FileCloser{fdIn};

    CCommandFileReader Reader(fdIn, CupsCancelToken());
    bool bEndlessHeader = false;
    const bool bHeader = Reader.ReadHeader(&bEndlessHeader);
    if (IsCancelRequested()) {
        CCupsStatusSink(stderr).Progress("Job canceled.");
        return 0;
    }
    if (bEndlessHeader) {
        std::fprintf(stderr,
                     "ERROR: Line 1 of the command file does not end within %zu bytes; the rest of the file is not "
                     "read.\n",
                     CCommandFileReader::kMaxSkippedLine);
        return 1;
    }
    if (!bHeader) {
        std::fputs("ERROR: Not a CUPS command file: the first line must be #CUPS-COMMAND.\n", stderr);
        return 1;
    }

    const tagPAPER_CODE* pPaper = PaperOfOptions(argv[5]);
    if (pPaper != nullptr)
        std::fprintf(stderr, "DEBUG: Checking the ribbon and paper for the %s layout\n", pPaper->pszName);

    // The engine's seams, as for a print. The printer is asked only when a
    // command needs it: a file without a command sends nothing.
    CCupsTransport Transport(CupsCancelToken());
    CCupsStatusSink Sink(stderr);
    std::unique_ptr<COneJob> pJob;

    EJobStatus dwStatus = kStatusOk;
    bool bBadFile = false;  // the file could not be read to its end; said already
    tagCUPS_COMMAND Command;
    while (!IsCancelRequested() && Reader.Next(&Command)) {
        if (Command.bEndless) {
            std::fprintf(stderr,
                         "ERROR: Line %lu of the command file does not end within %zu bytes; the rest of the file "
                         "is not read.\n",
                         Command.dwLine, CCommandFileReader::kMaxSkippedLine);
            bBadFile = true;
            break;
        }
        if (Command.bTooLong) {
            std::fprintf(stderr, "ERROR: Line %lu of the command file is longer than %zu bytes; ignored.\n",
                         Command.dwLine, CCommandFileReader::kMaxCommandLine);
            continue;
        }
        const tagCOMMAND_ENTRY* pEntry = FindCommand(Command.strName);
        if (pEntry == nullptr) {
            // CUPS expects a command filter to pass over commands it does
            // not know: the job still ends well.
            std::fprintf(stderr, "ERROR: Unsupported printer command \"%s\" (line %lu) ignored; this printer offers %s.\n",
                         PrintableCommandName(Command.strName).c_str(), Command.dwLine, kOffered);
            continue;
        }
        std::fprintf(stderr, "DEBUG: Line %lu: %s\n", Command.dwLine, pEntry->pszName);
        if (!pJob)
            pJob = std::make_unique<COneJob>(&Transport, &CupsCancelToken(), &Sink);
        dwStatus = pEntry->pfnRun(*pJob, pPaper);
        // A printer that could not be asked is not asked again for the
        // commands that follow.
        if (dwStatus != kStatusOk)
            break;
    }

    if (IsCancelRequested()) {
        Sink.Progress("Job canceled.");
        dwStatus = kStatusOk;
        bBadFile = false;
    } else if (dwStatus != kStatusOk) {
        Sink.JobError(dwStatus);
    }
    pJob.reset();
    return dwStatus == kStatusOk && !bBadFile ? 0 : 1;
}
