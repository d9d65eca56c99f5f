// Scenario files: the committed example and the README's format round trip
// into the replies they describe, and bad files are refused with the key named.
#include "EmuTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace emutest;

std::vector<Bytes> Queries()
{
    // Sent in this order on one harness, so each position matches the same slot of the expected
    // replies below; 0x0500 is asked twice so the second reply shows the job id after one step.
    return {Simple(0x0400), Simple(0x8009), Simple(0x040C), Simple(0x800F), Simple(0x040B), Simple(0x0401),
            Simple(0x8000), Simple(0x8001), Simple(0x0500, {0, 0, 0}), Simple(0x0500, {0, 0, 0}),
            Simple(0x8007, {14}), Simple(0x0100), Simple(0x0403), Simple(0x0405), Simple(0x0406),
            Simple(0x0407), Simple(0x0408), Simple(0x040A), Simple(0x0503, {0, 0, 0})};
}

// Each byte is written as "00 " with its trailing space, so the result can be placed directly
// before further hex text; Zeros(33) is 99 characters.
std::string Zeros(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "00 ";
    return s;
}

// One harness serves all queries, so state that moves between replies (such as the job id) carries
// across them, but each call starts afresh from the scenario. A query that gets no reply gives an
// empty string.
std::vector<std::string> Answers(const tagEMU_SCENARIO& s)
{
    tagHARNESS h(s);
    std::vector<std::string> vec;
    for (const Bytes& q : Queries()) {
        Bytes r = h.Send(q);
        vec.push_back(BytesToHex(r.data(), r.size()));
    }
    return vec;
}

TEST(EmulatorScenario, CommittedDefaultFileIsTheBuiltInHealthyPrinter)
{
    // V93M_SOURCE_DIR is a build-time path, so the committed file is read from the source tree,
    // not from a copy.
    std::ifstream in(V93M_SOURCE_DIR "/emulator/scenarios/default.json");
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    tagEMU_SCENARIO fromFile = Scenario(ss.str());
    // The file, an empty JSON object and a default-built scenario must all give identical replies
    // to every query.
    EXPECT_EQ(Answers(fromFile), Answers(Scenario("{}")));
    EXPECT_EQ(Answers(fromFile), Answers(tagEMU_SCENARIO{}));

    tagEMU_SCENARIO viaLoad;
    std::string strError;
    EXPECT_TRUE(LoadScenarioFile(V93M_SOURCE_DIR "/emulator/scenarios/default.json", &viaLoad, &strError))
        << strError;
    // The committed file carries a description, even though its replies match the defaults.
    EXPECT_FALSE(viaLoad.strDescription.empty());
}

// Every key of the format set to a non-default value comes back in the reply
// it governs.
TEST(EmulatorScenario, EveryKeyReachesItsReply)
{
    const char* pszJson = R"({
      "description": "everything changed",
      "status": {"default": "60 00 00", "sequence": [], "after_plane": []},
      "alerts": {"0x0403": {"count": 2, "state": 65536}, "0x040A": {"count": 1, "state": 1, "code": "0A0B"}},
      "media": {"ribbon_class": 2, "rewind_word": "0x0100", "rewind": true},
      "ribbon_code": "0x2005",
      "ribbon_counters": [{"type": 3, "count": "70000"}],
      "consume_prints": false,
      "paper_class": 0,
      "erdc": {"length": 20, "alternate": true},
      "calibration": ["12", "0"],
      "job_id": 4660,
      "job_id_step": 16,
      "identity": "0x0101",
      "region": 17,
      "firmware": {"first": "", "version": "9.8"},
      "serial": "12345678901234",
      "job_list": [{"id": 1, "state": 3}],
      "payloads": {"0x0406": "FF"},
      "faults": [{"command": "0x0408", "kind": "no_reply"}]
    })";
    // job_id 4660 is 0x1234, so the first 0x0500 reply ends "12 34" and the second, after a step
    // of 16, ends "12 44".
    std::vector<std::string> vec = Answers(Scenario(pszJson));
    // The byte after A5 00 counts the bytes that follow it: for the serial reply 0x11 = 17 is one
    // byte, two code bytes and 14 characters. The empty string is the 0x0408 query, which the
    // no_reply fault leaves unanswered.
    const std::vector<std::string> want = {
        "A5 00 06 00 04 00 60 00 00",
        "A5 00 06 00 80 09 01 01 11",
        "A5 00 08 00 04 0C 00 00 02 01 08",
        "A5 00 05 00 80 0F 20 05",
        "A5 00 09 00 04 0B 01 03 00 01 11 70",
        "A5 00 05 00 04 01 00 00",
        "A5 00 17 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80",
        "A5 00 05 00 80 01 0C 00",
        "A5 00 06 00 05 00 00 12 34",
        "A5 00 06 00 05 00 00 12 44",
        "A5 00 11 00 80 07 31 32 33 34 35 36 37 38 39 30 31 32 33 34",
        // 33 filler bytes, an empty first text, then the version after its length
        "A5 00 29 00 01 00 " + Zeros(33) + "00 03 39 2E 38",
        "A5 00 08 00 04 03 02 01 00 00 00",
        "A5 00 08 00 04 05 00 00 00 00 00",
        "A5 00 04 00 04 06 FF",
        "A5 00 08 00 04 07 00 00 00 00 00",
        "",
        "A5 00 0C 00 04 0A 01 00 00 01 00 30 41 30 42",
        "A5 00 08 00 05 03 01 00 00 01 03",
    };
    // One comparison of the whole list reports every differing reply at once.
    EXPECT_EQ(vec, want);
}

TEST(EmulatorScenario, StatusAsPlainText)
{
    tagHARNESS h(Scenario(R"({"status": "00 0B 0E"})"));
    // The status may be given as bare hex text instead of an object, and comes back unchanged as
    // the reply's payload.
    EXPECT_EQ(h.Payload(Simple(0x0400)), "00 0B 0E");
}

TEST(EmulatorScenario, BadScenariosNameTheKey)
{
    // Each pair is a bad input and a fragment its error must contain; only a substring is checked,
    // so messages may carry more context around the key.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"not json", "scenario: not valid JSON"},
        {"[]", "scenario: must be an object"},
        {R"({"statu": "00"})", "unknown key \"statu\""},
        {R"({"status": "0"})", "status: bad hexadecimal text"},
        {R"({"status": {"sequence": [{"polls": 2}]}})", "status.sequence[0]: needs \"bytes\""},
        {R"({"status": {"after_plane": [{"plane": 4, "bytes": "00"}]}})", "status.after_plane[0].plane"},
        {R"({"status": {"after_plane": [{"plane": 0, "bytes": "00"}]}})", "must be 1, 2 or 3"},
        {R"({"alerts": {"0x0407": {"count": 256}}})", "alerts.0x0407.count"},
        {R"({"alerts": {"0x0407": {"code": "201"}}})", "must be four characters"},
        {R"({"alerts": {"zz": {}}})", "alerts key \"zz\""},
        {R"({"alerts": {"0x0407": {"state": "0x1000000"}}})", "above the limit"},
        {R"({"ribbon_code": -1})", "ribbon_code: must not be negative"},
        {R"({"ribbon_code": "12x"})", "ribbon_code: not a number"},
        {R"({"ribbon_code": 1.5})", "ribbon_code: must be a number"},
        {R"({"ribbon_counters": [{"type": 3}]})", "ribbon_counters[0]: needs"},
        {R"({"erdc": {"length": 9000}})", "erdc.length"},
        {R"({"erdc": {"payload": "01", "length": 2}})", "differs from the length"},
        {R"({"calibration": [1]})", "calibration: must be a list of two numbers"},
        {R"({"serial": "123456789012345"})", "serial: longer than 14"},
        {R"({"consume_prints": 1})", "consume_prints: must be true or false"},
        {R"({"faults": [{"command": "0x0400", "kind": "late"}]})", "faults[0].kind"},
        {R"({"faults": [{"command": "0x0400", "kind": "short"}]})", "needs \"send\""},
        {R"({"faults": [{"command": "0x0400", "kind": "bad_length"}]})", "needs \"length\""},
        {R"({"faults": [{"kind": "no_reply"}]})", "faults[0]: needs"},
        {R"({"payloads": {"0x0400": "GG"}})", "payloads.0x0400: bad hexadecimal text"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this pass with the input that caused it.
        SCOPED_TRACE(c.first);
        tagEMU_SCENARIO s;
        std::string strError;
        EXPECT_FALSE(ParseScenario(c.first, &s, &strError));
        EXPECT_NE(strError.find(c.second), std::string::npos) << strError;
    }
    tagEMU_SCENARIO s;
    std::string strError;
    // A missing file fails at opening, before any parsing.
    EXPECT_FALSE(LoadScenarioFile("/nonexistent/scenario.json", &s, &strError));
    EXPECT_NE(strError.find("cannot be opened"), std::string::npos);
}

TEST(EmulatorScenario, HexText)
{
    Bytes by;
    // Lower-case digits and tabs as separators are accepted.
    EXPECT_TRUE(ParseHexBytes("a5 00\t03 50", &by));
    EXPECT_EQ(by, (Bytes{0xA5, 0x00, 0x03, 0x50}));
    // Empty text is valid and yields no bytes.
    EXPECT_TRUE(ParseHexBytes("", &by));
    EXPECT_TRUE(by.empty());
    // An odd number of digits and a 0x prefix are both refused.
    EXPECT_FALSE(ParseHexBytes("A", &by));
    EXPECT_FALSE(ParseHexBytes("0x12", &by));
    // A null pointer with length zero gives empty text.
    EXPECT_EQ(BytesToHex(nullptr, 0), "");
}

}  // namespace
