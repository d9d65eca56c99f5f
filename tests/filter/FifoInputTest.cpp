// Table files, heat files and the PPD are opened without blocking and only
// when they are regular files: a FIFO (or a directory) in their place counts
// as absent instead of hanging the job in open().
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/JobProperty.h"
#include "base/Util0.h"
#include "filter/rastertoV93m.h"
#include "imaging/ClrCvt.h"
#include "job/HeatFile.h"
#include "job/HeatSelection.h"
#include "tests/job/HeatFileWriter.h"
#include "tests/support/TestFiles.h"

namespace {

// A hang is the fault under test: end the test process instead of waiting
// for the suite's time-out.
class FifoInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.Path().empty());
        alarm(20);
    }
    void TearDown() override { alarm(0); }

    std::string Fifo(const std::string& strName) const
    {
        const std::string strPath = m_Dir.File(strName);
        EXPECT_EQ(0, mkfifo(strPath.c_str(), 0600));
        return strPath;
    }

    CTempDir m_Dir;
};

TEST_F(FifoInput, OnlyRegularFilesOpen)
{
    const std::string strFifo = Fifo("pipe");
    m_Dir.WriteFile("plain", {1, 2, 3});
    EXPECT_EQ(OpenRegularFileForReading(strFifo.c_str()), nullptr);
    EXPECT_EQ(OpenRegularFileForReading(m_Dir.Path().c_str()), nullptr);
    EXPECT_EQ(OpenRegularFileForReading(m_Dir.File("missing").c_str()), nullptr);
    std::FILE* pFile = OpenRegularFileForReading(m_Dir.File("plain").c_str());
    ASSERT_NE(pFile, nullptr);
    unsigned char by[4] = {};
    EXPECT_EQ(std::fread(by, 1, sizeof(by), pFile), 3u);
    std::fclose(pFile);
}

constexpr unsigned long kTableSize = 107811;

// The exact table as a FIFO: the search goes on down the versions.
TEST_F(FifoInput, ColourTableFifoCountsAsAbsent)
{
    Fifo("CCPP5ro.bin");
    m_Dir.WriteFile("CCPP3ro.bin", std::vector<unsigned char>(kTableSize, 7));
    CClrCvt Cvt;
    EXPECT_EQ(Cvt.LoadColorTable(m_Dir.Path().c_str(), 64, (5ul << 16) | 7, 93, false), kClrTblOtherVersion);
}

// A lower version found by the downward search is a FIFO: skipped too.
TEST_F(FifoInput, LowerVersionFifoIsSkipped)
{
    Fifo("CCPP4ro.bin");
    Fifo("CCPPro.bin");
    CClrCvt Cvt;
    EXPECT_EQ(Cvt.LoadColorTable(m_Dir.Path().c_str(), 64, (5ul << 16) | 7, 93, false), kClrTblNotFound);
}

TEST_F(FifoInput, HeatFileFifoCountsAsAbsent)
{
    // Versioned names: the search passes the FIFO and finds the file below.
    Fifo("hea5tcro.bin");
    m_Dir.WriteFile("hea3tcro.bin", BuildHeatFile(PlanesOf({1, 2, 3, 32, 64, 129}, 2)));
    EXPECT_EQ(FindHeatFilePath(m_Dir.Path().c_str(), 0x1005, 0, 7, false), m_Dir.File("hea3tcro.bin"));
    // The fixed name is used without a search; reading it finds no file.
    const std::string strFixed = Fifo("heatthro.bin");
    unsigned long dwNeeded = 0;
    EXPECT_FALSE(GetInsillicaHeatData(strFixed.c_str(), nullptr, 0, &dwNeeded, 0x87, true, 2));
}

TEST_F(FifoInput, PpdFifoMeansNoPpd)
{
    const std::string strFifo = Fifo("queue.ppd");
    ASSERT_EQ(0, setenv("PPD", strFifo.c_str(), 1));
    tagORBA_JOB_PROPERTY_RT rec{};
    EXPECT_TRUE(GetUISettings("PageSize=P6x8", &rec));
    unsetenv("PPD");
    EXPECT_EQ(rec.dwModelNumber, 0ul);
    EXPECT_EQ(rec.byPaperType, 9);
}

}  // namespace
