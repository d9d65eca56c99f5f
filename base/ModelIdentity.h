#pragma once

// The printer's names, as the printer reports them in its IEEE 1284 device
// ID: the PPD, the printer application and the emulator's backend say the
// same (the emulator keeps a copy of its own; tests check that they agree).
struct tagMODEL_IDENTITY {
    const char* pszMake;          // MFG
    const char* pszModel;         // MDL
    const char* pszMakeAndModel;  // for people
    const char* pszDeviceId;      // the whole device ID
};

inline constexpr tagMODEL_IDENTITY kModelIdentity = {"Quorvane", "V93m", "Quorvane V93m",
                                                     "MFG:Quorvane;MDL:V93m;CMD:V93m;CLS:PRINTER;"};
