#pragma once

// How GoogleTest prints the result enums: by name, with the raw value where
// the enum may carry more than its named codes. Without these an EXPECT_EQ
// on two statuses, or a parameterised case that holds one, shows
// "8-byte object <08-80 00-00 ...>". Include it in a test that compares or
// prints them; GoogleTest finds PrintTo by argument-dependent lookup.

#include <cstddef>
#include <ios>
#include <ostream>

#include "base/PaperTable.h"
#include "base/StatusCodes.h"

template <class TEnum>
struct tagENUM_NAME {
    TEnum eValue;
    const char* pszName;
};

// Prints eValue's name from Names, or pszWhat and the raw value in hex for a
// value without one (a printer error state carried by a job status...).
template <class TEnum, std::size_t N>
void PrintEnumName(TEnum eValue, const tagENUM_NAME<TEnum> (&Names)[N], const char* pszWhat, std::ostream* pOut)
{
    for (const tagENUM_NAME<TEnum>& Name : Names) {
        if (Name.eValue == eValue) {
            *pOut << Name.pszName;
            return;
        }
    }
    const auto Flags = pOut->flags();
    *pOut << pszWhat << " 0x" << std::hex << static_cast<unsigned long>(eValue);
    pOut->flags(Flags);
}

inline void PrintTo(EJobStatus eStatus, std::ostream* pOut)
{
    static constexpr tagENUM_NAME<EJobStatus> kNames[] = {
        {kStatusOk, "kStatusOk"},
        {kStatusBadPage, "kStatusBadPage"},
        {kStatusDataFormat, "kStatusDataFormat"},
        {kStatusNoMemory, "kStatusNoMemory"},
        {kStatusTooManyCopies, "kStatusTooManyCopies"},
        {kStatusCanceled, "kStatusCanceled"},
        {kStatusPaperMissing, "kStatusPaperMissing"},
        {kStatusPaperMismatch, "kStatusPaperMismatch"},
        {kStatusRibbonMissing, "kStatusRibbonMissing"},
        {kStatusRibbonMismatch, "kStatusRibbonMismatch"},
        {kStatusRibbonEmpty, "kStatusRibbonEmpty"},
    };
    PrintEnumName(eStatus, kNames, "status", pOut);
}

inline void PrintTo(ELinkResult eResult, std::ostream* pOut)
{
    static constexpr tagENUM_NAME<ELinkResult> kNames[] = {
        {ELinkResult::Nothing, "Nothing"},
        {RC_WRITE_OK, "RC_WRITE_OK"},
        {RC_WRITE_TIMEOUT, "RC_WRITE_TIMEOUT"},
        {RC_WRITE_NONE, "RC_WRITE_NONE"},
        {RC_WRITE_WAIT_FAIL, "RC_WRITE_WAIT_FAIL"},
        {RC_READ_OK, "RC_READ_OK"},
        {RC_BAD_HEADER, "RC_BAD_HEADER"},
        {RC_BAD_LENGTH, "RC_BAD_LENGTH"},
        {RC_READ_NONE, "RC_READ_NONE"},
        {RC_READ_PARTIAL, "RC_READ_PARTIAL"},
        {RC_NO_LINK, "RC_NO_LINK"},
        {ELinkResult::NotClean, "NotClean"},
    };
    PrintEnumName(eResult, kNames, "link result", pOut);
}

inline void PrintTo(EPrinterReason eReason, std::ostream* pOut)
{
    static constexpr tagENUM_NAME<EPrinterReason> kNames[] = {
        {EPrinterReason::None, "None"},
        {EPrinterReason::MediaEmpty, "MediaEmpty"},
        {EPrinterReason::MediaNeeded, "MediaNeeded"},
        {EPrinterReason::MarkerSupplyMissing, "MarkerSupplyMissing"},
        {EPrinterReason::MarkerSupplyEmpty, "MarkerSupplyEmpty"},
        {EPrinterReason::DoorOpen, "DoorOpen"},
        {EPrinterReason::CoverOpen, "CoverOpen"},
        {EPrinterReason::MediaJam, "MediaJam"},
    };
    PrintEnumName(eReason, kNames, "reason", pOut);
}

inline void PrintTo(ESheetKind eKind, std::ostream* pOut)
{
    static constexpr tagENUM_NAME<ESheetKind> kNames[] = {
        {ESheetKind::Single, "Single"},
        {ESheetKind::Split, "Split"},
        {ESheetKind::TwoUp, "TwoUp"},
    };
    PrintEnumName(eKind, kNames, "sheet kind", pOut);
}
