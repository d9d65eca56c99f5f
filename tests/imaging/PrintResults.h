/*
 * Gives GoogleTest a printer for two imaging result enums. Each PrintTo pairs the listed values
 * with their names and hands the table, plus a label for the enum, to PrintEnumName.
 */
#pragma once

// How GoogleTest prints the imaging results: by name, so that a failing
// EXPECT_EQ shows "NotFound" instead of "8-byte object <02-00 ...>".

#include <ostream>

#include "imaging/ClrCvt.h"
#include "imaging/VxSharpen.h"
#include "tests/support/PrintStatus.h"

inline void PrintTo(ESharpenResult eResult, std::ostream* pOut)
{
    // Because the table is static constexpr, it is built once at compile time, not on every print.
    static constexpr tagENUM_NAME<ESharpenResult> kNames[] = {
        {ESharpenResult::Done, "Done"},
        {ESharpenResult::NoMemory, "NoMemory"},
        {ESharpenResult::BadImage, "BadImage"},
    };
    PrintEnumName(eResult, kNames, "sharpen result", pOut);
}

inline void PrintTo(EColorTableResult eResult, std::ostream* pOut)
{
    static constexpr tagENUM_NAME<EColorTableResult> kNames[] = {
        {EColorTableResult::Exact, "Exact"},
        {EColorTableResult::NotFound, "NotFound"},
        {EColorTableResult::ShortFile, "ShortFile"},
        {EColorTableResult::NoMemory, "NoMemory"},
        {EColorTableResult::LongFile, "LongFile"},
        {EColorTableResult::OtherVersion, "OtherVersion"},
    };
    // A new EColorTableResult value needs its own row here for its name to be printed.
    PrintEnumName(eResult, kNames, "colour table result", pOut);
}
