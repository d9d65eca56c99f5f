// The printer's state that outlives a job: the file's strict reader, the
// ribbon change, the state a printer model starts from and hands back, and
// the files under their lock.
#include "EmuTestUtil.h"

#include "emulator/PrinterState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace emutest;

// A valid file with values at the top of their ranges and an unknown key, written_by, that the
// reader must accept. The loaded counters keep 300 prints while the current ones hold 17.
const char* const kValid = R"({"format": 1,
  "ribbon": {"code": 4101, "class": 4, "loaded_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 300}]},
  "ribbon_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 17}],
  "next_job_id": 65535, "sheets_printed": 4294967295, "written_by": "a later version"})";

// Replaces the first occurrence only. A missing pattern fails the test without stopping it, so a
// case that no longer damages the text shows up instead of passing on valid input.
std::string Replace(std::string str, const std::string& strFrom, const std::string& strTo)
{
    size_t nAt = str.find(strFrom);
    EXPECT_NE(nAt, std::string::npos) << strFrom;
    if (nAt != std::string::npos)
        str.replace(nAt, strFrom.size(), strTo);
    return str;
}

// Flattens counters to "type:count " pairs so that two lists compare in one expectation and print
// readably on failure.
std::string CountersText(const std::vector<tagEMU_COUNTER>& counters)
{
    std::string str;
    for (const tagEMU_COUNTER& c : counters)
        str += std::to_string(c.byType) + ":" + std::to_string(c.dwCount) + " ";
    return str;
}

// Compares the ribbon code and class, both counter lists, the next job id and the sheet count.
void ExpectSame(const tagEMU_PRINTER_STATE& a, const tagEMU_PRINTER_STATE& b)
{
    EXPECT_EQ(a.wRibbonCode, b.wRibbonCode);
    EXPECT_EQ(a.byRibbonClass, b.byRibbonClass);
    EXPECT_EQ(CountersText(a.loadedCounters), CountersText(b.loadedCounters));
    EXPECT_EQ(CountersText(a.ribbonCounters), CountersText(b.ribbonCounters));
    EXPECT_EQ(a.dwNextJobId, b.dwNextJobId);
    EXPECT_EQ(a.dwSheetsPrinted, b.dwSheetsPrinted);
}

TEST(PrinterState, ReadsWhatItWritesAtTheLimits)
{
    // The 4101 in the text is 0x1005.
    tagEMU_PRINTER_STATE state;
    std::string strError;
    ASSERT_TRUE(ParsePrinterState(kValid, &state, &strError)) << strError;
    EXPECT_EQ(state.wRibbonCode, 0x1005);
    EXPECT_EQ(state.ribbonCounters.at(1).dwCount, 17u);
    EXPECT_EQ(state.dwNextJobId, 0xFFFFu);
    EXPECT_EQ(state.dwSheetsPrinted, 0xFFFFFFFFu);
    tagEMU_PRINTER_STATE again;
    // The state is written back to JSON and read again, so the values at the limits must survive
    // the round trip.
    ASSERT_TRUE(ParsePrinterState(PrinterStateToJson(state), &again, &strError)) << strError;
    ExpectSame(state, again);
}

TEST(PrinterState, RefusesDamageNamingTheKey)
{
    struct tagCASE {
        std::string strText;
        const char* pszMessage;
    };
    // Each message must name the path of the bad key, down to list indexes such as
    // ribbon_counters[1].count. A negative number, a fraction and 1e30 are all refused as not
    // whole, while 65536 and 4294967296 are whole but over their limits. The last text is valid
    // JSON, but the padding puts it two bytes over EMU_STATE_MAX_BYTES.
    const std::vector<tagCASE> cases = {
        {"", "not JSON"},
        {R"({"format": 1, "ribb)", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {Replace(kValid, "\"format\": 1", "\"format\": 2"), "format 2 is not known"},
        {Replace(kValid, "\"format\": 1", "\"format\": \"1\""), "format: must be a whole number"},
        {Replace(kValid, "\"ribbon\": {", "\"ribbon\": 1, \"x\": {"), "ribbon: missing or not an object"},
        {Replace(kValid, "\"code\": 4101", "\"code\": 65536"), "ribbon.code: 65536 is above the limit 65535"},
        {Replace(kValid, "\"class\": 4", "\"class\": -4"), "ribbon.class: must be a whole number"},
        {Replace(kValid, "\"class\": 4", "\"class\": 4.5"), "ribbon.class: must be a whole number"},
        {Replace(kValid, "\"count\": 17", "\"count\": 4294967296"), "ribbon_counters[1].count: 4294967296 is above"},
        {Replace(kValid, "\"count\": 17", "\"count\": 1e30"), "ribbon_counters[1].count: must be a whole number"},
        {Replace(kValid, "{\"type\": 3, \"count\": 17}", "[3, 17]"), "ribbon_counters[1]: must be an object"},
        {Replace(kValid, "{\"type\": 3, \"count\": 17}", "{\"count\": 17}"), "ribbon_counters[1].type: missing"},
        {Replace(kValid, "\"type\": 1, \"count\": 400}, {", "\"type\": 256, \"count\": 400}, {"),
         "ribbon.loaded_counters[0].type: 256 is above"},
        {Replace(kValid, "\"ribbon_counters\": [", "\"ribbon_counters\": 5, \"x\": ["),
         "ribbon_counters: must be a list"},
        {Replace(kValid, "\"next_job_id\": 65535", "\"next_job_id\": 65536"), "next_job_id: 65536 is above"},
        {Replace(kValid, "\"sheets_printed\": 4294967295", "\"sheets\": 1"), "sheets_printed: missing"},
        {std::string(EMU_STATE_MAX_BYTES, ' ') + "{}", "longer than 65536 bytes"},
    };
    for (const tagCASE& c : cases) {
        SCOPED_TRACE(c.strText.substr(0, 200));
        tagEMU_PRINTER_STATE state;
        // A sentinel in the output shows that a refused text leaves it untouched.
        state.dwNextJobId = 77;
        std::string strError;
        EXPECT_FALSE(ParsePrinterState(c.strText, &state, &strError));
        EXPECT_NE(strError.find(c.pszMessage), std::string::npos) << strError;
        EXPECT_EQ(state.dwNextJobId, 77u) << "a refused file leaves the state as it was";
    }
    // 255 counters fit the reply's count byte; 256 do not
    std::string strMany = "[";
    // Builds 256 counters, one more than the count byte of the counters reply can carry.
    for (int i = 0; i < 256; ++i)
        strMany += std::string(i ? "," : "") + R"({"type": 3, "count": 1})";
    strMany += "]";
    tagEMU_PRINTER_STATE state;
    std::string strError;
    EXPECT_FALSE(ParsePrinterState(
        Replace(kValid, "[{\"type\": 1, \"count\": 400}, {\"type\": 3, \"count\": 17}]", strMany), &state, &strError));
    EXPECT_NE(strError.find("ribbon_counters: more than 255 entries"), std::string::npos) << strError;
}

// Saved: the default ribbon with 17 prints left, job id 40, 283 sheets.
tagEMU_PRINTER_STATE SavedState()
{
    // Starts from the default ribbon, so its code, class and loaded counters match those of an
    // empty scenario.
    tagEMU_PRINTER_STATE saved = FreshPrinterState(tagEMU_SCENARIO{});
    saved.ribbonCounters = {{1, 400}, {3, 17}};
    saved.dwNextJobId = 40;
    saved.dwSheetsPrinted = 283;
    return saved;
}

TEST(PrinterState, AnotherRibbonInTheScenarioIsANewRibbon)
{
    struct tagCASE {
        const char* pszScenario;
        bool bNewRibbon;
        unsigned long dwPrintsLeft;
    };
    // A scenario that changes the ribbon code, the ribbon class or the counters means a new
    // ribbon, whose prints come from the scenario: 300 by default, or the 200 it gives. Changes to
    // the description, paper class and job id keep the saved ribbon with 17 prints.
    const std::vector<tagCASE> cases = {
        {"{}", false, 17},
        {R"({"description": "paper out", "paper_class": 0, "job_id": 5})", false, 17},
        {R"({"ribbon_code": "0x1006"})", true, 300},
        {R"({"media": {"ribbon_class": 3}})", true, 300},
        {R"({"ribbon_counters": [{"type": 1, "count": 400}, {"type": 3, "count": 200}]})", true, 200},
    };
    for (const tagCASE& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        const tagEMU_SCENARIO scenario = Scenario(c.pszScenario);
        // Preset to the opposite of the expected value, so the test proves that the call writes
        // the flag.
        bool bNewRibbon = !c.bNewRibbon;
        tagEMU_PRINTER_STATE state = ResumePrinterState(scenario, SavedState(), &bNewRibbon);
        EXPECT_EQ(bNewRibbon, c.bNewRibbon);
        // Index 1 is the type 3 counter, the one that printing draws down.
        EXPECT_EQ(state.ribbonCounters.at(1).dwCount, c.dwPrintsLeft);
        EXPECT_EQ(state.wRibbonCode, scenario.wRibbonCode);
        EXPECT_EQ(state.byRibbonClass, scenario.byRibbonClass);
        // what the printer itself counts goes on whatever ribbon is loaded
        EXPECT_EQ(state.dwNextJobId, 40u);
        EXPECT_EQ(state.dwSheetsPrinted, 283u);
    }
}

// A model given the saved state answers from it and hands the changed
// state back: one print less, one sheet more, the next job id.
TEST(PrinterState, TheModelGoesOnFromTheStateItIsGiven)
{
    tagHARNESS h(tagEMU_SCENARIO{});
    // The saved state replaces the fresh one before any frame is sent.
    h.emu.SetPrinterState(SavedState());
    // The type 3 count reads 00 00 00 11, the saved 17, and the job started below gets 40, which
    // is 0x28.
    EXPECT_EQ(h.Payload(Simple(0x040B)), "02 01 00 00 01 90 03 00 00 00 11");
    h.Send(Simple(0x8100, Bytes(14, 0)));
    EXPECT_EQ(h.Payload(Simple(0x0500, {0, 0, 0})), "00 00 28");
    h.Send(Simple(0x8202));
    Bytes by = PrintDataHeader(0, 1, 1844);
    by.resize(by.size() + 1844, 0x10);
    h.Send(by);
    h.Send(Simple(0x0501, {0, 0, 1}));
    // The changed state is read back after Finish: one printed sheet has taken 17 down to 16 and
    // moved the id to 41.
    h.emu.Finish(0);
    const tagEMU_PRINTER_STATE& state = h.emu.GetPrinterState();
    EXPECT_EQ(state.ribbonCounters.at(1).dwCount, 16u);
    EXPECT_EQ(state.ribbonCounters.at(0).dwCount, 400u);
    EXPECT_EQ(state.dwSheetsPrinted, 284u);
    EXPECT_EQ(state.dwNextJobId, 41u);
}

// A unique directory under the system temp directory for one test, removed with its contents on
// destruction; Path() stays empty if it could not be made.
class CStateDir {
public:
    CStateDir()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "v93m-state-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
        if (char* psz = mkdtemp(strTemplate.data()))
            m_strPath = psz;
    }
    ~CStateDir()
    {
        // The error_code overload keeps the destructor from throwing when removal fails or the
        // path is empty.
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

TEST(PrinterStateStore, OneHolderAtATime)
{
    CStateDir dir;
    // Two stores on one directory stand for two users of the same printer state.
    CPrinterStateStore first(dir.Path());
    CPrinterStateStore second(dir.Path());
    std::string strError;
    EXPECT_EQ(first.TryLock(&strError), EMU_LOCK_TAKEN) << strError;
    // While the first store holds the lock the second is told busy; after Unlock it can take the
    // lock.
    EXPECT_EQ(second.TryLock(&strError), EMU_LOCK_BUSY);
    first.Unlock();
    EXPECT_EQ(second.TryLock(&strError), EMU_LOCK_TAKEN) << strError;

    // A directory that does not exist gives a failure rather than busy, and the message names the
    // lock file it tried.
    CPrinterStateStore nowhere(dir.Path() + "/missing");
    EXPECT_EQ(nowhere.TryLock(&strError), EMU_LOCK_FAILED);
    EXPECT_NE(strError.find(dir.Path() + "/missing/printer-state.lock"), std::string::npos) << strError;
}

TEST(PrinterStateStore, SavesAtomicallyWithTheChosenMode)
{
    CStateDir dir;
    CPrinterStateStore store(dir.Path());
    // Asking for 0644 while the umask is 077 shows that the mode is applied to the file itself;
    // the umask alone would leave 0600.
    store.SetFileMode(0644);
    std::string strError;
    ASSERT_EQ(store.TryLock(&strError), EMU_LOCK_TAKEN) << strError;
    tagEMU_PRINTER_STATE loaded;
    // Before the first save there is no state file, and Load reports that rather than a failure.
    EXPECT_EQ(store.Load(&loaded, &strError), EMU_STATE_NONE);

    // The umask is process-wide, so it is restored before the assertion; a failing save would
    // otherwise leave it set for later tests.
    const mode_t oldMask = umask(077);
    tagEMU_PRINTER_STATE state = SavedState();
    const bool bFirst = store.Save(state, &strError);
    state.dwSheetsPrinted = 284;
    // The second save replaces an existing file, the case where an atomic replace matters.
    const bool bSecond = store.Save(state, &strError);
    umask(oldMask);
    ASSERT_TRUE(bFirst && bSecond) << strError;

    ASSERT_EQ(store.Load(&loaded, &strError), EMU_STATE_LOADED) << strError;
    ExpectSame(loaded, state);
    struct stat st;
    ASSERT_EQ(stat(store.StatePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // no temporary file is left beside it
    size_t nEntries = 0;
    // Only the state file and the lock may remain, so any temporary file left by the saves would
    // be counted and named.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++nEntries;
        EXPECT_TRUE(entry.path().filename() == "printer-state.json" || entry.path().filename() == "printer-state.lock")
            << entry.path();
    }
    EXPECT_EQ(nEntries, 2u);
}

TEST(PrinterStateStore, SaveFailureNamesTheFile)
{
    CStateDir dir;
    CPrinterStateStore store(dir.Path() + "/missing");
    std::string strError;
    // Saving into a directory that does not exist fails, and the message carries the path.
    EXPECT_FALSE(store.Save(SavedState(), &strError));
    EXPECT_NE(strError.find(dir.Path() + "/missing/"), std::string::npos) << strError;
}

} // namespace
