#include "app/PrinterState.h"

#include <atomic>
#include <map>

namespace {

// What the driver data's extension points to: the state, shared with the
// threads that use it, and whether PAPPL has deleted its printer.
struct tagSTATE_HOLDER {
    std::shared_ptr<CPrinterState> pState = std::make_shared<CPrinterState>();
};

std::atomic<pappl_system_t*> g_pSystem{nullptr};

// The printers whose state was looked up, for a quick answer; an entry
// goes when its printer is deleted. It holds no printer's state of its
// own: the extension does.
std::mutex g_RegistryMutex;
std::map<pappl_printer_t*, tagSTATE_HOLDER*> g_Registry;

void DeletePrinterState(pappl_printer_t* pPrinter, pappl_pr_driver_data_t* pData)
{
    // PAPPL calls this with the system's lock held, as the printer leaves
    // the system: no one finds the printer's state after it.
    auto* pHolder = static_cast<tagSTATE_HOLDER*>(pData->extension);
    {
        std::lock_guard<std::mutex> Lock(g_RegistryMutex);
        g_Registry.erase(pPrinter);
    }
    pData->extension = nullptr;
    // Threads still holding the state keep it until they let go.
    delete pHolder;
}

// Looks a printer up among the system's printers; the system's lock is
// held while PAPPL iterates, so the printer cannot be deleted meanwhile, and
// its entry is registered before its deletion can remove it.
struct tagFIND {
    pappl_printer_t* pPrinter;
    std::shared_ptr<CPrinterState> pState;
};

void FindAndRegister(pappl_printer_t* pPrinter, void* pData)
{
    auto* pFind = static_cast<tagFIND*>(pData);
    if (pPrinter != pFind->pPrinter)
        return;
    pappl_pr_driver_data_t DriverData;
    papplPrinterGetDriverData(pPrinter, &DriverData);
    if (DriverData.delete_cb != DeletePrinterState || DriverData.extension == nullptr)
        return;
    auto* pHolder = static_cast<tagSTATE_HOLDER*>(DriverData.extension);
    std::lock_guard<std::mutex> Lock(g_RegistryMutex);
    g_Registry[pPrinter] = pHolder;
    pFind->pState = pHolder->pState;
}

} // namespace

void AttachPrinterState(pappl_pr_driver_data_t* pData)
{
    if (pData->delete_cb == DeletePrinterState && pData->extension != nullptr)
        return;  // already has one
    pData->extension = new tagSTATE_HOLDER;
    pData->delete_cb = DeletePrinterState;
}

void SetPrinterStateSystem(pappl_system_t* pSystem)
{
    g_pSystem = pSystem;
}

std::shared_ptr<CPrinterState> PrinterState(pappl_printer_t* pPrinter)
{
    if (pPrinter == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> Lock(g_RegistryMutex);
        auto it = g_Registry.find(pPrinter);
        if (it != g_Registry.end())
            return it->second->pState;
    }
    pappl_system_t* pSystem = g_pSystem;
    if (pSystem == nullptr)
        return nullptr;
    // Only a printer the system still has.
    tagFIND Find{pPrinter, nullptr};
    papplSystemIteratePrinters(pSystem, FindAndRegister, &Find);
    return Find.pState;
}
