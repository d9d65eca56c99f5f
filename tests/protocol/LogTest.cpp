// The protocol layer's diagnostic log: banners, levels, the dump format and
// the safe handling of its file under /tmp.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "PrinterPeer.h"
#include "protocol/PrtCmd.h"
#include "tests/support/CupsLink.h"

using namespace peer;

namespace {

const std::string kStart = "========================== Start ========================\n\n";
const std::string kEnd = "========================== End ========================\n\n";

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strName = UniqueLogName("log");
        m_strPath = "/tmp/" + m_strName + ".log";
        unlink(m_strPath.c_str());
    }
    void TearDown() override { unlink(m_strPath.c_str()); }
    std::string Text() const { return ReadTextFile(m_strPath); }

    std::string m_strName;
    std::string m_strPath;
};

TEST_F(LogFile, BannersAndLevels)
{
    {
        CCupsLink link;
        link.LOG_STRING(1, "before %d\n", 1);  // log off: nothing
        link.SetLogEnable(2, m_strName.c_str(), false);
        link.LOG_STRING(2, "two %d\n", 2);
        link.SetLogEnable(1, m_strName.c_str(), false);  // level only, no second banner
        link.LOG_STRING(2, "hidden\n");
        link.LOG_STRING(1, "one %s\n", "x");
        EXPECT_EQ(Text(), kStart + "two 2\none x\n");
        link.SetLogEnable(0, nullptr, false);  // closed without a banner
        link.LOG_STRING(1, "after close\n");
        EXPECT_EQ(Text(), kStart + "two 2\none x\n");
        link.SetLogEnable(1, m_strName.c_str(), false);  // appends, new start banner
    }
    EXPECT_EQ(Text(), kStart + "two 2\none x\n" + kStart + kEnd);
}

TEST_F(LogFile, DumpFormat)
{
    Bytes b17;
    for (int i = 0; i < 17; ++i)
        b17.push_back(static_cast<unsigned char>(i + 0xF0 - 8));
    Bytes b1025(1025, 0xAB);
    {
        CCupsLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        link.LOG_BUFFER(1, b17.data(), 17, 1);
        link.LOG_BUFFER(1, b17.data(), 0, 1);
        link.LOG_BUFFER(1, b17.data(), 2, 2);
        link.LOG_BUFFER(1, b17.data(), 2, 0);
        link.LOG_BUFFER(1, b17.data(), 2, 7);
        link.LOG_BUFFER(2, b17.data(), 2, 1);  // above the level
        link.LOG_BUFFER(1, nullptr, 2, 1);
        link.LOG_BUFFER(1, b1025.data(), 1025, 1);
    }
    std::string strBig = "OUT> \n";
    for (int line = 0; line < 64; ++line) {
        for (int i = 0; i < 16; ++i)
            strBig += "AB ";
        strBig += line < 63 ? "\n     " : "\n";
    }
    strBig += "AB \n";
    EXPECT_EQ(Text(), kStart +
                          "OUT> E8 E9 EA EB EC ED EE EF F0 F1 F2 F3 F4 F5 F6 F7 \n"
                          "     F8 \n"
                          "OUT> \n"
                          "IN > E8 E9 \n"
                          "--> E8 E9 \n\n"
                          "--> E8 E9 \n" +
                          strBig + kEnd);
}

TEST_F(LogFile, RefusesNamesWithSlashAndNeverFollowsLinks)
{
    // A name with '/' is refused: nothing is created, nothing is logged.
    const std::string strOther = "/tmp/" + m_strName + "-sub";
    {
        CCupsLink link;
        link.SetLogEnable(1, ("../tmp/" + m_strName).c_str(), false);
        link.LOG_STRING(1, "x\n");
    }
    struct stat st{};
    EXPECT_NE(stat(m_strPath.c_str(), &st), 0);

    // A symbolic link at the log's place is not followed.
    const std::string strTarget = strOther + ".target";
    ASSERT_EQ(symlink(strTarget.c_str(), m_strPath.c_str()), 0);
    {
        CCupsLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
        link.LOG_STRING(1, "secret\n");
    }
    EXPECT_NE(stat(strTarget.c_str(), &st), 0);
    unlink(m_strPath.c_str());

    // A new log is private to its owner and kept content is appended to.
    {
        CCupsLink link;
        link.SetLogEnable(1, m_strName.c_str(), false);
    }
    ASSERT_EQ(stat(m_strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A status query with the log on: the sent frame, the two reads and the
// summary line.
TEST_F(LogFile, ExchangeThroughTheCommandLayer)
{
    const std::string strName = m_strName;
    PrinterCase pc({Expect(6), Send(Reply({0x00, 0x00, 0x00}))}, [strName](Outcome& o) {
        CCupsLink link;
        CPrtCmd cmd;
        cmd.SetUsbLink(&link);
        cmd.SetLogEnable(1, strName.c_str(), false);
        o.dwResult = ToRaw(cmd.DoCommand0(CMD_QUERY_STATUS));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(pc.Result().dwResult, ToRaw(RC_READ_OK));
    EXPECT_EQ(Text(), kStart +
                          "OUT> A5 00 03 50 04 00 \n"
                          "IN > A5 00 06 51 00 00 \n"
                          "IN > 00 00 00 \n"
                          "==>DoCommand0(0x0400):: return = 0x20, m_wRspLen = 3,\n\n" +
                          kEnd);
}

// Transfers above 256 bytes are summarised, not dumped.
TEST_F(LogFile, LargeTransferSummary)
{
    const std::string strName = m_strName;
    PrinterCase pc({Expect(300)}, [strName](Outcome& o) {
        CCupsLink link;
        link.SetLogEnable(1, strName.c_str(), false);
        Bytes data(300, 1);
        o.dwResult = ToRaw(link.WriteData(data.data(), data.size(), &o.dwCount));
    });
    ASSERT_TRUE(pc.Run());
    EXPECT_EQ(Text(), kStart + "OUT> dwDataLen = 300, dwSendRtrn = 300,\n" + kEnd);
}

}  // namespace
