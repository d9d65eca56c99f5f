// GetErrorString never writes beyond the room it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Util0.h"

namespace {

TEST(MessageCopy, IsCutToTheBufferAndTerminated)
{
    constexpr unsigned long kDataFormat = 0x11000002;  // "Data format error!"
    for (std::size_t nSize : {1u, 5u, 18u, 19u, 64u}) {
        std::vector<char> Buffer(nSize + 8, '#');
        GetErrorString(kDataFormat, Buffer.data(), nSize);
        const std::string strExpected = std::string("Data format error!").substr(0, nSize - 1);
        EXPECT_STREQ(Buffer.data(), strExpected.c_str()) << nSize;
        // Nothing past the room given was touched.
        EXPECT_EQ(std::string(Buffer.begin() + static_cast<long>(nSize), Buffer.end()), std::string(8, '#')) << nSize;
    }
    // No room at all: nothing is written.
    char ch = '#';
    GetErrorString(kDataFormat, &ch, 0);
    EXPECT_EQ(ch, '#');
}

}  // namespace
