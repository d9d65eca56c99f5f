// Small helpers shared by the emulator tests: frame builders and an
// emulator whose replies are collected in memory.
#pragma once

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace emutest {

using Bytes = std::vector<unsigned char>;

inline Bytes Simple(unsigned short wCode, Bytes byParams = {})
{
    const size_t nLen = byParams.size() + 3;
    Bytes by = {0xA5, static_cast<unsigned char>(nLen >> 8), static_cast<unsigned char>(nLen), 0x50,
                static_cast<unsigned char>(wCode >> 8), static_cast<unsigned char>(wCode)};
    by.insert(by.end(), byParams.begin(), byParams.end());
    return by;
}

// Header of a data command; the length field counts the block.
inline Bytes DataHeader(unsigned short wCode, size_t nBlock)
{
    const size_t nLen = nBlock + 3;
    return {0xA5, static_cast<unsigned char>(nLen >> 8), static_cast<unsigned char>(nLen), 0x50,
            static_cast<unsigned char>(wCode >> 8), static_cast<unsigned char>(wCode)};
}

inline Bytes PrintDataHeader(unsigned short wStart, unsigned short wLines, unsigned long dwData)
{
    const unsigned long L = dwData + 8;
    return {0xA5, static_cast<unsigned char>(L >> 16), static_cast<unsigned char>(L >> 8), 0x50, 0x83, 0x09,
            static_cast<unsigned char>(L), static_cast<unsigned char>(wStart >> 8),
            static_cast<unsigned char>(wStart), static_cast<unsigned char>(wLines >> 8),
            static_cast<unsigned char>(wLines)};
}

inline Bytes HeatingTableHeader(unsigned char byColor, unsigned long dwTable)
{
    const unsigned long L = dwTable + 5;
    return {0xA5, static_cast<unsigned char>(L >> 16), static_cast<unsigned char>(L >> 8), 0x50, 0x83, 0x04,
            static_cast<unsigned char>(L), byColor};
}

inline Bytes Hex(const std::string& s)
{
    Bytes by;
    EXPECT_TRUE(ParseHexBytes(s, &by)) << s;
    return by;
}

inline tagEMU_SCENARIO Scenario(const std::string& strJson)
{
    tagEMU_SCENARIO s;
    std::string strError;
    EXPECT_TRUE(ParseScenario(strJson, &s, &strError)) << strError;
    return s;
}

// An emulator whose replies are kept as a list, one entry per callback.
struct tagHARNESS {
    std::vector<Bytes> vecReplies;
    CEmulator emu;

    explicit tagHARNESS(const tagEMU_SCENARIO& s)
        : emu(s, [this](const unsigned char* p, size_t n) { vecReplies.emplace_back(p, p + n); })
    {
        emu.SetErrorStream(nullptr);
        emu.KeepExchanges();
    }

    // Feeds the bytes; returns the replies they caused, joined.
    Bytes Send(const Bytes& by)
    {
        size_t nBefore = vecReplies.size();
        emu.Feed(by.data(), by.size());
        Bytes out;
        for (size_t i = nBefore; i < vecReplies.size(); ++i)
            out.insert(out.end(), vecReplies[i].begin(), vecReplies[i].end());
        return out;
    }

    // The payload of the one reply the bytes caused ("-" when none came).
    std::string Payload(const Bytes& by)
    {
        Bytes r = Send(by);
        if (r.empty())
            return "-";
        if (r.size() < 6)
            return "short";
        return BytesToHex(r.data() + 6, r.size() - 6);
    }
};

}  // namespace emutest
