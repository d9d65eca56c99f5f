// emu_link_client RESULTS MODE [ARG]: drives the filter's real link and
// command layer (CUsbLink, CPrtCmd) against whatever answers on standard
// output and descriptor 3, and writes what each call returned to RESULTS,
// one "name values..." line per call. Run under v93m-emulator by the
// end-to-end tests.
#include "protocol/PrtCmd.h"
#include "tests/support/CupsLink.h"
#include "protocol/UsbLink.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines per plane that Sheet sends.
constexpr unsigned short LINES = 500;
// Bytes per line; a plane is LINE * LINES = 922,000 bytes.
constexpr unsigned long LINE = 1844;

// Plane p's byte at line y, column x; the tests compute the same.
unsigned char PlaneByte(int p, unsigned long y, unsigned long x)
{
    return static_cast<unsigned char>((x + 3 * y + 70 * p) & 0xFF);
}

std::string Hex(const unsigned char* p, unsigned long n)
{
    std::string s;
    char sz[4];
    for (unsigned long i = 0; i < n; ++i) {
        // Two-digit hex separated by single spaces with none before the first; sz holds " XX" and
        // its terminator.
        std::snprintf(sz, sizeof sz, i ? " %02X" : "%02X", p[i]);
        s += sz;
    }
    return s;
}

// Runs one job in order: queries, format, start, heating data, page begin, three planes each after
// its plane-begin command, page end, end job, then a second ribbon count to compare with the
// first.
void Sheet(FILE* pOut, CPrtCmd& cmd)
{
    // 99 stays in dwErr if the call never writes it, and the results line shows that.
    unsigned long dwErr = 99;
    unsigned long dwRet = ToRaw(cmd.CheckDeviceStatus(&dwErr));
    std::fprintf(pOut, "status %lu %lu\n", dwRet, dwErr);
    std::fprintf(pOut, "busy %d\n", cmd.IsBusy(false) ? 1 : 0);

    unsigned long dwLeft = 0;
    ELinkResult by = cmd.QueryRibbonCount(&dwLeft);
    std::fprintf(pOut, "ribbon_count %u %lu\n", ToRaw(by), dwLeft);

    // Zero-filled so a buffer the call leaves untouched prints as an empty string.
    char szFw[64] = {0};
    by = cmd.QueryFwVersion(szFw);
    std::fprintf(pOut, "fw %u %s\n", ToRaw(by), szFw);

    char szSerial[32] = {0};
    unsigned long dwLen = 0;
    by = cmd.QuerySerial(szSerial, &dwLen);
    std::fprintf(pOut, "serial %u %lu %s\n", ToRaw(by), dwLen, szSerial);

    unsigned char byRecord[40] = {0};
    by = cmd.DoCmdGetDataOnlyForERDC_RS(CMD_GET_ERDC_DATA, byRecord, 40);
    std::fprintf(pOut, "erdc %u %d\n", ToRaw(by), ErdcHasAlternateTables(byRecord) ? 1 : 0);

    unsigned char c1 = 0, c2 = 0;
    by = cmd.QueryCalibrationValue(&c1, &c2);
    std::fprintf(pOut, "calib %u %u %u\n", ToRaw(by), c1, c2);

    by = cmd.DoCommand0(CMD_QUERY_MEDIA);
    unsigned char* pData = nullptr;
    unsigned long dwData = 0;
    cmd.GetRspData(&pData, &dwData);
    std::fprintf(pOut, "media %u %s\n", ToRaw(by), pData ? Hex(pData, dwData).c_str() : "");

    // Line width and line count match the planes sent below.
    tagSUBL_FORMAT fmt = {300, 300, static_cast<unsigned short>(LINE), LINES, 3, -16, 12, 0x87, 1, 8};
    std::fprintf(pOut, "format %u\n", ToRaw(cmd.ExtSublimationFormat(&fmt)));

    unsigned short wJob = 0;
    by = cmd.StartJob(&wJob);
    std::fprintf(pOut, "start %u %u\n", ToRaw(by), wJob);

    unsigned char byHeat[100];
    // Heating bytes run from 200 down to 101.
    for (int i = 0; i < 100; ++i)
        byHeat[i] = static_cast<unsigned char>(200 - i);
    std::fprintf(pOut, "heating %u\n", ToRaw(cmd.DoCmdSendData(CMD_HEATING_DATA, byHeat, 100, false)));
    std::fprintf(pOut, "page_begin %u\n", ToRaw(cmd.DoCommand0(CMD_PAGE_DATA_BEGIN)));

    std::vector<unsigned char> byPlane(LINE * LINES);
    const unsigned short wPlaneCmd[3] = {CMD_PLANE1_BEGIN, CMD_PLANE2_BEGIN, CMD_PLANE3_BEGIN};
    for (int p = 1; p <= 3; ++p) {
        for (unsigned long y = 0; y < LINES; ++y)
            for (unsigned long x = 0; x < LINE; ++x)
                byPlane[y * LINE + x] = PlaneByte(p, y, x);
        // The plane-begin result is not written; only the print data result and the status after
        // each plane appear.
        cmd.DoCommand0(wPlaneCmd[p - 1]);
        by = cmd.ExtSendExtPrintData(0, LINES, byPlane.data(), byPlane.size());
        dwErr = 99;
        dwRet = ToRaw(cmd.CheckDeviceStatus(&dwErr));
        std::fprintf(pOut, "plane %d %u %lu %lu\n", p, ToRaw(by), dwRet, dwErr);
    }
    std::fprintf(pOut, "page_end %u\n", ToRaw(cmd.DoCommand0(CMD_PAGE_DATA_END)));
    std::fprintf(pOut, "end %u\n", ToRaw(cmd.EndJob(wJob)));
    by = cmd.QueryRibbonCount(&dwLeft);
    std::fprintf(pOut, "ribbon_count %u %lu\n", ToRaw(by), dwLeft);
}

// Broken replies, each followed by an exchange that must still line up.
void Faults(FILE* pOut, CPrtCmd& cmd)
{
    // The broken replies come from whatever answers; each later line shows whether the next
    // exchange still got its own reply.
    unsigned long dwErr = 99;
    unsigned long dwRet = ToRaw(cmd.CheckDeviceStatus(&dwErr));
    std::fprintf(pOut, "status %lu %lu\n", dwRet, dwErr);

    unsigned char byHeat[64];
    std::memset(byHeat, 0x5A, sizeof byHeat);
    std::fprintf(pOut, "heating %u\n", ToRaw(cmd.DoCmdSendData(CMD_HEATING_DATA, byHeat, sizeof byHeat, false)));

    std::vector<unsigned char> byPlane(LINE * 2, 0x33);
    std::fprintf(pOut, "print %u\n", ToRaw(cmd.ExtSendExtPrintData(0, 2, byPlane.data(), byPlane.size())));

    dwErr = 99;
    dwRet = ToRaw(cmd.CheckDeviceStatus(&dwErr));
    std::fprintf(pOut, "status %lu %lu\n", dwRet, dwErr);

    unsigned char* pData = nullptr;
    unsigned long dwData = 0;
    ELinkResult by = cmd.DoCommand0(CMD_QUERY_PAPER);
    cmd.GetRspData(&pData, &dwData);
    std::fprintf(pOut, "paper %u %s\n", ToRaw(by), pData ? Hex(pData, dwData).c_str() : "");
}

// Writes n status queries before reading any reply, so that the replies
// pile up beyond a pipe's capacity while the client is still writing.
void Flood(FILE* pOut, CUsbLink& link, unsigned long n)
{
    const unsigned char byQuery[6] = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};
    std::vector<unsigned char> byFrames;
    for (unsigned long i = 0; i < n; ++i)
        byFrames.insert(byFrames.end(), byQuery, byQuery + 6);
    unsigned long dwSent = 0;
    ELinkResult by = link.WriteData(byFrames.data(), byFrames.size(), &dwSent);
    std::fprintf(pOut, "write %u %lu\n", ToRaw(by), dwSent);
    // Room for one 9-byte reply per query.
    std::vector<unsigned char> byReplies(9 * n);
    unsigned long dwRead = 0;
    by = link.ReadData(byReplies.data(), byReplies.size(), &dwRead);
    const unsigned char byWant[9] = {0xA5, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    unsigned long dwGood = 0;
    // Only whole 9-byte chunks are compared, and a reply out of step with that grid does not
    // match, so dwGood equals n only if every reply arrived intact and in order.
    for (unsigned long i = 0; i + 9 <= dwRead; i += 9)
        dwGood += std::memcmp(&byReplies[i], byWant, 9) == 0;
    std::fprintf(pOut, "read %u %lu %lu\n", ToRaw(by), dwRead, dwGood);
}

}  // namespace

int main(int argc, char** argv)
{
    // Needs RESULTS and MODE; exit code 2 marks a usage or open failure.
    if (argc < 3)
        return 2;
    // Makes anything written through stdio to standard output leave at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    FILE* pOut = std::fopen(argv[1], "w");
    if (!pOut)
        return 2;
    // Line-buffered so each result line reaches the file as it is written, even if the process
    // later dies.
    setvbuf(pOut, nullptr, _IOLBF, 0);
    const std::string strMode = argv[2];

    CCupsLink link;
    std::fprintf(pOut, "identity %08lX\n", link.OpenUsbPrinter());
    CPrtCmd cmd;
    // The link is set before any command is issued.
    cmd.SetUsbLink(&link);

    // An unknown mode or a missing ARG writes only the identity line and exits 0.
    int nExit = 0;
    if (strMode == "sheet")
        Sheet(pOut, cmd);
    else if (strMode == "faults")
        Faults(pOut, cmd);
    else if (strMode == "flood" && argc > 3)
        Flood(pOut, link, std::strtoul(argv[3], nullptr, 10));
    else if (strMode == "exit" && argc > 3)
        nExit = std::atoi(argv[3]);
    else if (strMode == "signal") {
        // The results file is closed first so the identity line is kept; SIGTERM then gets its
        // default action and is raised so the process ends by that signal, and return 1 is reached
        // only if raise returns.
        std::fclose(pOut);
        std::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
        return 1;
    }
    std::fclose(pOut);
    return nExit;
}
