// What the emulated printer answers, and when: the default printer, the
// status script, alerts, faults, job ids and the ribbon that runs down.
#include "EmuTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace emutest;

// One query and the payload its reply must carry; in the record-bits test pszName holds the
// scenario JSON itself, not a label.
struct tagQUERY_CASE {
    const char* pszName;
    Bytes byFrame;
    const char* pszPayload;  // hex of the expected payload
};

// Each case runs on a printer built from an empty scenario, so the payloads here are the model's
// defaults.
TEST(EmulatorReplies, DefaultPrinterIsHealthy)
{
    // The firmware payload is held in a std::string that outlives the case list, because the case
    // keeps only the pointer from c_str().
    const std::string strFw = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                              "00 00 00 00 00 00 04 56 39 33 6D 07 31 2E 30 30 2E 30 30";
    const std::vector<tagQUERY_CASE> cases = {
        {"status clean", Simple(0x0400), "00 00 00"},
        {"identity and region", Simple(0x8009), "05 10 15"},
        {"media: ribbon class 4, no rewind", Simple(0x040C), "00 00 04 00 00"},
        {"media with its parameter byte", Simple(0x040C, {0x00}), "00 00 04 00 00"},
        {"ribbon code", Simple(0x800F), "10 05"},
        {"ribbon counters", Simple(0x040B), "02 01 00 00 01 90 03 00 00 01 2C"},
        {"paper class 1", Simple(0x0401), "00 01"},
        {"data record, 29 bytes, no alternate bit", Simple(0x8000),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"calibration", Simple(0x8001), "06 05"},
        {"start job", Simple(0x0500, {0, 0, 0}), "00 00 01"},
        {"serial", Simple(0x8007, {14}), "56 39 33 4D 30 30 30 30 30 30 30 30 30 31"},
        {"firmware", Simple(0x0100), strFw.c_str()},
        {"no alert", Simple(0x0407), "00 00 00 00 00"},
        {"empty job list", Simple(0x0503, {0, 0, 0}), "00"},
        {"end job: no payload", Simple(0x0501, {0, 0, 1}), ""},
        {"print format: no payload", Simple(0x8100, Bytes(14, 0)), ""},
        {"unknown command: no payload", Simple(0x1234), ""},
    };
    for (const tagQUERY_CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A fresh harness per case keeps state from leaking between cases: the start-job case sees
        // job id 1 only because no other case ran a job on this printer.
        tagHARNESS h(tagEMU_SCENARIO{});
        Bytes r = h.Send(c.byFrame);
        ASSERT_GE(r.size(), 6u);
        // The reply is a 6-byte header followed by the payload.
        const size_t nPayload = r.size() - 6;
        EXPECT_EQ(r[0], 0xA5);
        // The length field counts the payload plus 3, for the byte after it and the two code
        // bytes. A status reply with 3 payload bytes is 9 bytes long and carries length 6, as in
        // "A5 00 06 00 04 00 00 00 00".
        EXPECT_EQ(static_cast<size_t>(r[1] << 8 | r[2]), nPayload + 3) << "length field";
        // Bytes 4 and 5 of the reply must repeat the command code from the same place in the
        // request frame, also for an unknown command.
        EXPECT_EQ(r[4] << 8 | r[5], c.byFrame[4] << 8 | c.byFrame[5]) << "echoed command code";
        // A case that expects "" requires a bare header with no payload bytes.
        EXPECT_EQ(BytesToHex(r.data() + 6, nPayload), c.pszPayload);
    }
}

// Which byte of each frame form releases the reply: the last frame byte of a
// simple frame or of a data command answered after its block, the last header
// byte of the reply-first kinds, and never a byte of their block.
TEST(EmulatorReplies, ReplyComesWhenTheHostReadsAndNeverUnasked)
{
    // One byte stream and the single byte count at which its one reply must appear.
    struct tagTIMING {
        const char* pszName;
        Bytes byStream;
        size_t nReplyAfter;  // 1-based count of bytes after which the one reply is sent
    };
    // Appends a data block to its header; the first argument is taken by value so it can be
    // extended and returned.
    auto Join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Worked counts: a simple frame is 6 bytes, so 14 parameters give 20, and a 40-byte block
    // answered after it gives 46. The reply-first kinds answer at the end of their header, before
    // any block byte: after 6 bytes for the data headers, 11 for print data and 8 for the heating
    // table.
    const std::vector<tagTIMING> cases = {
        {"status query", Simple(0x0400), 6},
        {"print format", Simple(0x8100, Bytes(14, 1)), 20},
        {"data command answered after its block", Join(DataHeader(0x8200, 40), Bytes(40, 0xA5)), 46},
        {"0x8403", Join(DataHeader(0x8403, 3), Bytes(3, 7)), 9},
        {"heating data 0x830B", Join(DataHeader(0x830B, 40), Bytes(40, 0xA5)), 6},
        {"0x8308", Join(DataHeader(0x8308, 2), Bytes(2, 1)), 6},
        {"0x830C", Join(DataHeader(0x830C, 2), Bytes(2, 1)), 6},
        {"0xE002", Join(DataHeader(0xE002, 2), Bytes(2, 1)), 6},
        {"print data 0x8309", Join(PrintDataHeader(0, 2, 3688), Bytes(3688, 0xA5)), 11},
        {"heating table 0x8304", Join(HeatingTableHeader(1, 20), Bytes(20, 0xA5)), 8},
    };
    for (const tagTIMING& c : cases) {
        SCOPED_TRACE(c.pszName);
        tagHARNESS h(tagEMU_SCENARIO{});
        // Sending one byte at a time pins down the exact byte that releases the reply.
        for (size_t i = 0; i < c.byStream.size(); ++i) {
            h.Send({c.byStream[i]});
            // vecReplies accumulates, so requiring exactly one reply from the threshold on also
            // proves that no block byte draws a second reply.
            ASSERT_EQ(h.vecReplies.size(), i + 1 >= c.nReplyAfter ? 1u : 0u) << "after byte " << i + 1;
        }
        // No protocol error means the block length was counted exactly, neither cutting the block
        // short nor swallowing the next frame.
        EXPECT_TRUE(h.emu.GetProtocolErrors().empty());
        // the stream is aligned: the next frame is a frame again
        EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
    }
}

TEST(EmulatorReplies, StatusScriptBusyThenPlaneError)
{
    // The sequence runs first: two polls of one value, then one poll of the entry that has no
    // polls count. After that the default holds until a plane rule fires.
    tagHARNESS h(Scenario(R"({"status": {"default": "00 00 00",
        "sequence": [{"bytes": "81 00 00", "polls": 2}, {"bytes": "01 00 00"}],
        "after_plane": [{"plane": 2, "sheet": 1, "bytes": "00 02 00", "polls": 2}]}})"));
    std::vector<std::string> vecSeen;
    auto Poll = [&] { vecSeen.push_back(h.Payload(Simple(0x0400))); };
    Poll();
    Poll();
    Poll();
    Poll();
    // The print format opens sheet 1, and the next command starts its plane 1.
    h.Send(Simple(0x8100, Bytes(14, 0)));
    h.Send(Simple(0x8202));
    Poll();  // plane 1 does not trigger the plane-2 rule
    // Plane 2 of sheet 1 matches the rule, so the next two polls show its bytes before the default
    // returns.
    h.Send(Simple(0x8204));
    Poll();
    Poll();
    Poll();  // the rule's two polls are used up
    EXPECT_EQ(vecSeen, (std::vector<std::string>{"81 00 00", "81 00 00", "01 00 00", "00 00 00", "00 00 00",
                                                 "00 02 00", "00 02 00", "00 00 00"}));
}

TEST(EmulatorReplies, PlaneRuleForAnotherSheetWaits)
{
    // The rule names sheet 2, so plane 1 of the first sheet must not fire it; a rule without a
    // polls count stays in force.
    tagHARNESS h(Scenario(R"({"status": {"after_plane": [{"plane": 1, "sheet": 2, "bytes": "00 00 08"}]}})"));
    h.Send(Simple(0x8100, Bytes(14, 0)));
    h.Send(Simple(0x8202));
    EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
    // A second print format opens sheet 2, but the rule still waits for that sheet's plane 1.
    h.Send(Simple(0x8100, Bytes(14, 0)));
    EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
    h.Send(Simple(0x8202));
    EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 08");
    EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 08") << "polls 0: for ever";
}

TEST(EmulatorReplies, AlertsWithStateAndWithFourDigits)
{
    // An alert payload here is the count byte, the three state bytes, a zero byte and, when a code
    // is given, its four digits as ASCII characters. A command without an entry answers five zero
    // bytes.
    tagHARNESS h(Scenario(R"({"alerts": {"0x0407": {"count": 1, "state": "0x030000"},
                                       "0x0405": {"count": 1, "state": "0x050001", "code": "0201"}}})"));
    EXPECT_EQ(h.Payload(Simple(0x0407)), "01 03 00 00 00");
    EXPECT_EQ(h.Payload(Simple(0x0405)), "01 05 00 01 00 30 32 30 31");
    EXPECT_EQ(h.Payload(Simple(0x0408)), "00 00 00 00 00");
}

TEST(EmulatorReplies, FaultsOnChosenOccurrences)
{
    struct tagFAULT_CASE {
        const char* pszName;
        const char* pszFaults;
        std::vector<std::string> vecReplies;  // whole replies of three status queries ("" = nothing)
    };
    // The whole healthy status reply, header included, that every unfaulted query must return.
    const std::string OK = "A5 00 06 00 04 00 00 00 00";
    // Selection as these cases show it: nth picks the 1-based occurrence and, alone, affects only
    // that one. times counts occurrences from there, with 0 meaning every later one, and with
    // neither key every occurrence is faulted. The command may be a hex string or a decimal
    // number, 1024 being 0x0400.
    const std::vector<tagFAULT_CASE> cases = {
        {"no reply to the second", R"([{"command": "0x0400", "kind": "no_reply", "nth": 2}])", {OK, "", OK}},
        {"no reply from the second on", R"([{"command": "0x0400", "kind": "no_reply", "nth": 2, "times": 0}])",
         {OK, "", ""}},
        {"every time", R"([{"command": "0x0400", "kind": "short", "send": 4}])",
         {"A5 00 06 00", "A5 00 06 00", "A5 00 06 00"}},
        {"two times from the first", R"([{"command": 1024, "kind": "bad_start", "times": 2}])",
         {"A4 00 06 00 04 00 00 00 00", "A4 00 06 00 04 00 00 00 00", OK}},
        {"bad start byte chosen", R"([{"command": "0x0400", "kind": "bad_start", "byte": "0x5A", "nth": 3}])",
         {OK, OK, "5A 00 06 00 04 00 00 00 00"}},
        {"absurd length", R"([{"command": "0x0400", "kind": "bad_length", "length": "0xFFFF", "nth": 1}])",
         {"A5 FF FF 00 04 00 00 00 00", OK, OK}},
        {"length below 3", R"([{"command": "0x0400", "kind": "bad_length", "length": 2, "nth": 1}])",
         {"A5 00 02 00 04 00 00 00 00", OK, OK}},
        {"first matching fault wins", R"([{"command": "0x0400", "kind": "no_reply", "nth": 1},
                                          {"command": "0x0400", "kind": "short", "send": 2}])",
         {"", "A5 00", "A5 00"}},
        {"other commands untouched", R"([{"command": "0x0401", "kind": "no_reply"}])", {OK, OK, OK}},
    };
    for (const tagFAULT_CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The fault list is wrapped into a scenario under the faults key.
        tagHARNESS h(Scenario(std::string(R"({"faults": )") + c.pszFaults + "}"));
        for (const std::string& strWant : c.vecReplies) {
            Bytes r = h.Send(Simple(0x0400));
            // Faulted replies are compared whole, since these faults change header bytes, not only
            // the payload.
            EXPECT_EQ(BytesToHex(r.data(), r.size()), strWant);
        }
        // A query that got no reply still counts as an exchange, so three are recorded in every
        // case.
        ASSERT_EQ(h.emu.GetExchanges().size(), 3u);
    }
}

TEST(EmulatorReplies, BrokenReplyToAHeaderMeansNoBlockFollows)
{
    for (const char* pszKind : {"no_reply", "bad_start"}) {
        SCOPED_TRACE(pszKind);
        // Both header kinds that expect a block get a fault on their first occurrence only.
        tagHARNESS h(Scenario(std::string(R"({"faults": [{"command": "0x830B", "kind": ")") + pszKind +
                              R"(", "nth": 1}, {"command": "0x8309", "kind": ")" + pszKind + R"(", "nth": 1}]})"));
        h.Send(DataHeader(0x830B, 500));
        // With the header's reply withheld or broken, the next frame is read as a frame, not as
        // part of the 500-byte block.
        EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
        h.Send(PrintDataHeader(0, 10, 18440));
        EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
        // the second upload is answered well and its block is taken
        EXPECT_EQ(h.Payload(DataHeader(0x830B, 3)), "");
        // These three bytes start like a frame but fill the 3-byte block announced by the answered
        // header, so they must draw nothing.
        EXPECT_EQ(h.Send({0xA5, 0x00, 0x03}), Bytes{}) << "block bytes get no reply";
        EXPECT_EQ(h.Payload(Simple(0x0400)), "00 00 00");
        EXPECT_TRUE(h.emu.GetProtocolErrors().empty());
    }
}

TEST(EmulatorReplies, JobIdsAndThePrintsLeft)
{
    // bPrintData chooses whether the sheet gets one line of print data; pszCountersAfter is the
    // counters payload once the job has ended.
    struct tagCASE {
        const char* pszName;
        const char* pszScenario;
        bool bPrintData;
        const char* pszCountersAfter;
    };
    // The counters payload is a count byte, then a type byte and a 4-byte big-endian count for
    // each counter. Type 1 holds 400 (0x190) and type 3 holds 300 (0x12C), which one printed sheet
    // takes down to 299 (0x12B).
    const std::vector<tagCASE> cases = {
        {"a printed sheet takes one print", "{}", true, "02 01 00 00 01 90 03 00 00 01 2B"},
        {"a sheet without print data takes none", "{}", false, "02 01 00 00 01 90 03 00 00 01 2C"},
        {"consumption switched off", R"({"consume_prints": false})", true, "02 01 00 00 01 90 03 00 00 01 2C"},
        {"never below 0", R"({"ribbon_counters": [{"type": 3, "count": 0}]})", true, "01 03 00 00 00 00"},
    };
    for (const tagCASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        tagHARNESS h(Scenario(c.pszScenario));
        h.Send(Simple(0x8100, Bytes(14, 0)));
        EXPECT_EQ(h.Payload(Simple(0x0500, {0, 0, 0})), "00 00 01");
        h.Send(Simple(0x8202));
        if (c.bPrintData) {
            Bytes by = PrintDataHeader(0, 1, 1844);
            by.resize(by.size() + 1844, 0x10);
            h.Send(by);
        }
        h.Send(Simple(0x0501, {0, 0, 1}));
        EXPECT_EQ(h.Payload(Simple(0x040B)), c.pszCountersAfter);
        // Job ids keep climbing after the sheet, so the next job gets 2.
        EXPECT_EQ(h.Payload(Simple(0x0500, {0, 0, 0})), "00 00 02");
    }
    // Wrap check: 0xFFFF plus a step of 2 is 0x10001, which kept to 16 bits gives 1.
    tagHARNESS h(Scenario(R"({"job_id": "0xFFFF", "job_id_step": 2})"));
    EXPECT_EQ(h.Payload(Simple(0x0500, {0, 0, 0})), "00 FF FF");
    EXPECT_EQ(h.Payload(Simple(0x0500, {0, 0, 0})), "00 00 01") << "ids wrap at 16 bits";
}

TEST(EmulatorReplies, RecordBitsClassesAndRawPayloads)
{
    // Each pszName is the scenario JSON its printer is built from. rewind true sets bit 0x08 of
    // the rewind word and false clears it, so 0xFFFF becomes 0xFFF7. A payloads entry replaces the
    // computed reply, even when it is empty. The serial is padded with zeros to the 14 bytes
    // requested, and the job list is a count byte, then a 3-byte id and a state byte for each job.
    const std::vector<tagQUERY_CASE> cases = {
        {R"({"erdc": {"length": 22, "alternate": true}})", Simple(0x8000),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 00 00"},
        {R"({"erdc": {"payload": "01 02 03"}, "media": {"ribbon_class": "0x84", "rewind": true}})", Simple(0x8000),
         "01 02 03"},
        {R"({"media": {"ribbon_class": "0x84", "rewind": true}})", Simple(0x040C), "00 00 84 00 08"},
        {R"({"media": {"rewind_word": "0xFFFF", "rewind": false}})", Simple(0x040C), "00 00 04 FF F7"},
        {R"({"paper_class": 2})", Simple(0x0401), "00 02"},
        {R"({"ribbon_code": 12})", Simple(0x800F), "00 0C"},
        {R"({"identity": "0x0A0B", "region": "0x22"})", Simple(0x8009), "0A 0B 22"},
        {R"({"calibration": [11, 1]})", Simple(0x8001), "0B 01"},
        {R"({"serial": "AB"})", Simple(0x8007, {14}), "41 42 00 00 00 00 00 00 00 00 00 00 00 00"},
        {R"({"job_list": [{"id": 5, "state": 1}, {"id": "0x1234", "state": 3}]})", Simple(0x0503, {0, 0, 0}),
         "02 00 00 05 01 00 12 34 03"},
        {R"({"payloads": {"0x800F": "10 05 00"}, "ribbon_code": 1})", Simple(0x800F), "10 05 00"},
        {R"({"payloads": {"0x0400": ""}})", Simple(0x0400), ""},
    };
    for (const tagQUERY_CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A fresh printer per case keeps one scenario's settings from reaching the next.
        tagHARNESS h(Scenario(c.pszName));
        EXPECT_EQ(h.Payload(c.byFrame), c.pszPayload);
    }
}

}  // namespace
