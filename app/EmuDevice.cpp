#include "app/EmuDevice.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/ModelIdentity.h"
#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/backend/BackendUri.h"

namespace {

bool g_bRegistered = false;

// The prints each emulated printer (by device URI) has had taken off its
// ribbon since the application started. Devices open on PAPPL's job and
// status threads. This is the emulated device's own state, not a PAPPL
// printer's (app/PrinterState.h): like a real printer's ribbon it outlives
// a printer deleted and added again, and two printers naming one URI share
// one emulated printer. It holds one number per URI ever opened.
std::mutex g_PrintsMutex;
std::map<std::string, unsigned long> g_PrintsTaken;

unsigned long PrintsTaken(const std::string& strUri)
{
    std::lock_guard<std::mutex> Lock(g_PrintsMutex);
    const auto it = g_PrintsTaken.find(strUri);
    return it != g_PrintsTaken.end() ? it->second : 0;
}

void AddPrintsTaken(const std::string& strUri, unsigned long dwPrints)
{
    if (dwPrints == 0)
        return;
    std::lock_guard<std::mutex> Lock(g_PrintsMutex);
    g_PrintsTaken[strUri] += dwPrints;
}

std::string EmuRoot()
{
    const char* pszRoot = std::getenv(kEmuRootVar);
    return pszRoot != nullptr ? pszRoot : "";
}

bool IsSchemeOf(const char* pszUri)
{
    const size_t nScheme = std::strlen(kEmuScheme);
    return pszUri != nullptr && std::strncmp(pszUri, kEmuScheme, nScheme) == 0 && pszUri[nScheme] == ':';
}

// One open emulator device: an emulated printer for each job it prints.
class CEmuDevice {
public:
    CEmuDevice(std::string strUri, const tagEMU_SCENARIO& Scenario, std::string strScenarioPath,
               std::string strRecordRoot)
        : m_strUri(std::move(strUri)),
          m_Scenario(Scenario),
          m_strScenarioPath(std::move(strScenarioPath)),
          m_strRecordRoot(std::move(strRecordRoot))
    {
        Restart();
    }
    ~CEmuDevice() { Finish(); }
    CEmuDevice(const CEmuDevice&) = delete;
    CEmuDevice& operator=(const CEmuDevice&) = delete;

    // A job begins: after another job on the same open device, that one's
    // printer is finished (its recording closed) and a new one starts, so
    // every job records into its own directory.
    bool SetJob(int nJobId, std::string* pstrError)
    {
        if (m_bFed) {
            Finish();
            // The scenario file is read again, as for a device opened anew:
            // a test may change the printer between queued jobs.
            tagEMU_SCENARIO Scenario;
            std::string strIgnored;
            if (!m_strScenarioPath.empty() && LoadScenarioFile(m_strScenarioPath.c_str(), &Scenario, &strIgnored))
                m_Scenario = Scenario;
            Restart();
        }
        if (m_strRecordRoot.empty() || nJobId <= 0)
            return true;
        return m_pEmulator->SetRecordDir(m_strRecordRoot + "/job-" + std::to_string(nJobId), pstrError);
    }

    void Write(const unsigned char* pData, size_t nLen)
    {
        m_bFed = true;
        m_pEmulator->Feed(pData, nLen);
    }

    // Replies are made while the bytes that ask for them are fed, so an
    // empty queue means no reply is coming: the read ends at once.
    size_t Read(unsigned char* pBuffer, size_t nLen)
    {
        size_t nTake = nLen < m_Replies.size() ? nLen : m_Replies.size();
        for (size_t i = 0; i < nTake; ++i) {
            pBuffer[i] = m_Replies.front();
            m_Replies.pop_front();
        }
        return nTake;
    }

private:
    // A printer with the scenario's ribbon, less the prints earlier jobs
    // took.
    void Restart()
    {
        tagEMU_SCENARIO Scenario = m_Scenario;
        const unsigned long dwTaken = PrintsTaken(m_strUri);
        for (tagEMU_COUNTER& Counter : Scenario.ribbonCounters)
            if (Counter.byType == 3)
                Counter.dwCount = Counter.dwCount > dwTaken ? Counter.dwCount - dwTaken : 0;
        m_Replies.clear();
        m_bFed = false;
        m_pEmulator = std::make_unique<CEmulator>(Scenario, [this](const unsigned char* pData, size_t nLen) {
            m_Replies.insert(m_Replies.end(), pData, pData + nLen);
        });
        // Protocol errors go into the transcript; the application's log
        // has no use for them.
        m_pEmulator->SetErrorStream(nullptr);
    }

    // Finishing the emulator writes the open sheet and the summary; every
    // sheet it printed took one print off the ribbon.
    void Finish()
    {
        if (!m_pEmulator)
            return;
        m_pEmulator->Finish(-1);
        if (m_Scenario.bConsumePrints)
            AddPrintsTaken(m_strUri, m_pEmulator->GetSheetsPrinted());
        m_pEmulator.reset();
    }

    std::string m_strUri;
    tagEMU_SCENARIO m_Scenario;
    std::string m_strScenarioPath;  // empty: the built-in healthy printer
    std::string m_strRecordRoot;
    std::deque<unsigned char> m_Replies;
    std::unique_ptr<CEmulator> m_pEmulator;
    bool m_bFed = false;
};

CEmuDevice* DeviceOf(pappl_device_t* pDevice)
{
    return static_cast<CEmuDevice*>(papplDeviceGetData(pDevice));
}

bool ListDevices(pappl_device_cb_t pfnCallback, void* pData, pappl_deverror_cb_t, void*)
{
    return pfnCallback("V93m printer emulator", "v93memu:/", kModelIdentity.pszDeviceId, pData);
}

bool OpenDevice(pappl_device_t* pDevice, const char* pszUri, const char*)
{
    tagEMU_BACKEND_URI Uri;
    std::string strError;
    if (!CheckEmuDeviceUri(pszUri, &strError) || !ParseEmuBackendUri(pszUri, &Uri, &strError)) {
        papplDeviceError(pDevice, "Emulator device refused: %s", strError.c_str());
        return false;
    }
    tagEMU_SCENARIO Scenario;
    const bool bScenarioOk = Uri.strScenario.empty()
                                 ? ParseScenario("{}", &Scenario, &strError)
                                 : LoadScenarioFile(Uri.strScenario.c_str(), &Scenario, &strError);
    if (!bScenarioOk) {
        papplDeviceError(pDevice, "Emulator scenario %s: %s", Uri.strScenario.c_str(), strError.c_str());
        return false;
    }
    auto pEmu = std::make_unique<CEmuDevice>(pszUri, Scenario, Uri.strScenario, Uri.strRecordDir);
    papplDeviceSetData(pDevice, pEmu.release());
    return true;
}

void CloseDevice(pappl_device_t* pDevice)
{
    std::unique_ptr<CEmuDevice> pEmu(DeviceOf(pDevice));
    papplDeviceSetData(pDevice, nullptr);
}

ssize_t ReadDevice(pappl_device_t* pDevice, void* pBuffer, size_t nBytes)
{
    CEmuDevice* pEmu = DeviceOf(pDevice);
    if (pEmu == nullptr)
        return -1;
    return static_cast<ssize_t>(pEmu->Read(static_cast<unsigned char*>(pBuffer), nBytes));
}

ssize_t WriteDevice(pappl_device_t* pDevice, const void* pBuffer, size_t nBytes)
{
    CEmuDevice* pEmu = DeviceOf(pDevice);
    if (pEmu == nullptr)
        return -1;
    pEmu->Write(static_cast<const unsigned char*>(pBuffer), nBytes);
    return static_cast<ssize_t>(nBytes);
}

pappl_preason_t DeviceStatus(pappl_device_t*)
{
    // The printer's own state comes from its status command (the driver's
    // status callback), as for the real printer.
    return PAPPL_PREASON_NONE;
}

char* DeviceId(pappl_device_t*, char* pszBuffer, size_t nSize)
{
    std::strncpy(pszBuffer, kModelIdentity.pszDeviceId, nSize);
    if (nSize > 0)
        pszBuffer[nSize - 1] = '\0';
    return pszBuffer;
}

// The real path of the deepest part of strPath that exists, with the
// rest appended as written (the URI parser already refused "." and "..").
std::string ResolveExisting(const std::string& strPath)
{
    std::string strHead = strPath, strTail;
    while (!strHead.empty()) {
        char szReal[PATH_MAX];
        if (realpath(strHead.c_str(), szReal) != nullptr)
            return std::string(szReal) + strTail;
        const size_t nSlash = strHead.find_last_of('/');
        if (nSlash == std::string::npos)
            break;
        strTail = strHead.substr(nSlash) + strTail;
        strHead.erase(nSlash);
    }
    return strTail.empty() ? strPath : strTail;
}

} // namespace

bool IsPathUnderRoot(const std::string& strPath, const std::string& strRoot)
{
    if (strRoot.empty() || strPath.empty() || strPath[0] != '/' || strPath.find("/../") != std::string::npos ||
        (strPath.size() >= 3 && strPath.compare(strPath.size() - 3, 3, "/..") == 0))
        return false;
    char szRoot[PATH_MAX];
    if (realpath(strRoot.c_str(), szRoot) == nullptr)
        return false;
    const std::string strReal = ResolveExisting(strPath);
    const std::string strBase = szRoot;
    if (strBase == "/")
        return true;
    return strReal == strBase || strReal.compare(0, strBase.size() + 1, strBase + "/") == 0;
}

bool CheckEmuDeviceUri(const char* pszUri, std::string* pstrError)
{
    if (!IsSchemeOf(pszUri))
        return true;
    if (!g_bRegistered) {
        *pstrError = std::string("the emulated printer is off (start the application with ") + kEmuEnableVar + "=1)";
        return false;
    }
    tagEMU_BACKEND_URI Uri;
    if (!ParseEmuBackendUri(pszUri, &Uri, pstrError))
        return false;
    const std::string strRoot = EmuRoot();
    for (const std::string* pPath : {&Uri.strScenario, &Uri.strRecordDir}) {
        if (pPath->empty())
            continue;
        if (strRoot.empty()) {
            *pstrError = "\"" + *pPath + "\": the emulated printer reads and writes files only under the directory " +
                         kEmuRootVar + " names, and it is not set";
            return false;
        }
        if (!IsPathUnderRoot(*pPath, strRoot)) {
            *pstrError = "\"" + *pPath + "\" is not under " + kEmuRootVar + " (" + strRoot + ")";
            return false;
        }
    }
    return true;
}

bool RegisterEmuDeviceScheme()
{
    const char* pszEnable = std::getenv(kEmuEnableVar);
    if (pszEnable == nullptr || std::strcmp(pszEnable, "1") != 0)
        return false;
    papplDeviceAddScheme(kEmuScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice, ReadDevice,
                         WriteDevice, DeviceStatus, DeviceId);
    g_bRegistered = true;
    return true;
}

void EmuDeviceSetJob(pappl_device_t* pDevice, const char* pszDeviceUri, int nJobId)
{
    if (pDevice == nullptr || !IsSchemeOf(pszDeviceUri))
        return;
    CEmuDevice* pEmu = DeviceOf(pDevice);
    std::string strError;
    if (pEmu != nullptr && !pEmu->SetJob(nJobId, &strError))
        papplDeviceError(pDevice, "Cannot record job %d: %s", nJobId, strError.c_str());
}
