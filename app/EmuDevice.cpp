#include "app/EmuDevice.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/backend/BackendUri.h"

namespace {

// One open emulator device.
class CEmuDevice {
public:
    CEmuDevice(const tagEMU_SCENARIO& Scenario, std::string strRecordRoot)
        : m_strRecordRoot(std::move(strRecordRoot)),
          m_Emulator(Scenario, [this](const unsigned char* pData, size_t nLen) {
              m_Replies.insert(m_Replies.end(), pData, pData + nLen);
          })
    {
        // Protocol errors go into the transcript; the application's log
        // has no use for them.
        m_Emulator.SetErrorStream(nullptr);
    }
    ~CEmuDevice() { m_Emulator.Finish(-1); }
    CEmuDevice(const CEmuDevice&) = delete;
    CEmuDevice& operator=(const CEmuDevice&) = delete;

    bool SetJob(int nJobId, std::string* pstrError)
    {
        if (m_bFed || m_strRecordRoot.empty() || nJobId <= 0)
            return true;
        return m_Emulator.SetRecordDir(m_strRecordRoot + "/job-" + std::to_string(nJobId), pstrError);
    }

    void Write(const unsigned char* pData, size_t nLen)
    {
        m_bFed = true;
        m_Emulator.Feed(pData, nLen);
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
    std::string m_strRecordRoot;
    std::deque<unsigned char> m_Replies;
    CEmulator m_Emulator;
    bool m_bFed = false;
};

CEmuDevice* DeviceOf(pappl_device_t* pDevice)
{
    return static_cast<CEmuDevice*>(papplDeviceGetData(pDevice));
}

bool ListDevices(pappl_device_cb_t pfnCallback, void* pData, pappl_deverror_cb_t, void*)
{
    return pfnCallback("V93m printer emulator", "v93memu:/", kV93mDeviceId, pData);
}

bool OpenDevice(pappl_device_t* pDevice, const char* pszUri, const char*)
{
    tagEMU_BACKEND_URI Uri;
    std::string strError;
    if (!ParseEmuBackendUri(pszUri, &Uri, &strError)) {
        papplDeviceError(pDevice, "Bad emulator device URI: %s", strError.c_str());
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
    auto pEmu = std::make_unique<CEmuDevice>(Scenario, Uri.strRecordDir);
    papplDeviceSetData(pDevice, pEmu.release());
    return true;
}

void CloseDevice(pappl_device_t* pDevice)
{
    // Finishing the emulator writes the open sheet and the summary.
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
    std::strncpy(pszBuffer, kV93mDeviceId, nSize);
    if (nSize > 0)
        pszBuffer[nSize - 1] = '\0';
    return pszBuffer;
}

} // namespace

void RegisterEmuDeviceScheme()
{
    papplDeviceAddScheme(kEmuScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice, ReadDevice,
                         WriteDevice, DeviceStatus, DeviceId);
}

void EmuDeviceSetJob(pappl_device_t* pDevice, const char* pszDeviceUri, int nJobId)
{
    const size_t nScheme = std::strlen(kEmuScheme);
    if (pDevice == nullptr || pszDeviceUri == nullptr || std::strncmp(pszDeviceUri, kEmuScheme, nScheme) != 0 ||
        pszDeviceUri[nScheme] != ':')
        return;
    CEmuDevice* pEmu = DeviceOf(pDevice);
    std::string strError;
    if (pEmu != nullptr && !pEmu->SetJob(nJobId, &strError))
        papplDeviceError(pDevice, "Cannot record job %d: %s", nJobId, strError.c_str());
}
