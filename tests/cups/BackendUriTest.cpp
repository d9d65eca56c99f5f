// Device URIs of the emulator backend: what is accepted and what is refused.
#include "emulator/backend/BackendUri.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

// One row per URI: the URI, whether ParseEmuBackendUri must accept it, and, for accepted rows, the
// scenario and record paths expected in the result; refused rows carry empty strings that the test
// never reads.
struct tagUriCase {
    const char* pszUri;
    bool bValid;
    const char* pszScenario;
    const char* pszRecord;
};

// gtest prints a parameter through this overload, so a failing case names its URI in quotes
// instead of dumping the struct's pointer fields.
void PrintTo(const tagUriCase& c, std::ostream* os)
{
    *os << '"' << c.pszUri << '"';
}

class BackendUriTest : public testing::TestWithParam<tagUriCase> {};

TEST_P(BackendUriTest, ParsesOrRefuses)
{
    const tagUriCase& c = GetParam();
    tagEMU_BACKEND_URI uri;
    // A sentinel value: a refused URI must leave it in place. No accepted row expects "untouched",
    // so an accepted parse that never writes the scenario also fails.
    uri.strScenario = "untouched";
    std::string strError;
    bool bValid = ParseEmuBackendUri(c.pszUri, &uri, &strError);
    // ASSERT ends the case on a wrong verdict, so the field checks below only run when the verdict
    // matches; the error text explains an unexpected refusal.
    ASSERT_EQ(bValid, c.bValid) << c.pszUri << ": " << strError;
    if (c.bValid) {
        EXPECT_EQ(uri.strScenario, c.pszScenario);
        EXPECT_EQ(uri.strRecordDir, c.pszRecord);
    } else {
        // Every refusal must come with a message.
        EXPECT_FALSE(strError.empty());
        EXPECT_EQ(uri.strScenario, "untouched") << "a refused URI must leave the result alone";
    }
}

// Example: "v93memu:/?record=/r&&scenario=/a%20b.json" gives scenario "/a b.json" and record "/r",
// because %20 is decoded and the empty pair between the two ampersands is skipped.
// "/tmp/%2E%2E/etc" is refused, so the traversal check applies to decoded text.
INSTANTIATE_TEST_SUITE_P(
    Uris, BackendUriTest,
    testing::Values(
        // Healthy printer, nothing recorded.
        tagUriCase{"v93memu:", true, "", ""}, tagUriCase{"v93memu:/", true, "", ""},
        tagUriCase{"v93memu://", true, "", ""},
        tagUriCase{"v93memu:/?scenario=/s/busy.json&record=/var/rec", true, "/s/busy.json", "/var/rec"},
        tagUriCase{"v93memu:///?record=/r", true, "", "/r"},
        // Order free, empty pairs skipped, percent-decoding.
        tagUriCase{"v93memu:/?record=/r&&scenario=/a%20b.json", true, "/a b.json", "/r"},
        tagUriCase{"v93memu:/?scenario=%2Ftmp%2Fs.json", true, "/tmp/s.json", ""},
        // Names that only look like traversal are plain names.
        tagUriCase{"v93memu:/?record=/tmp/..rec/.x", true, "", "/tmp/..rec/.x"},
        // Wrong scheme, host or path, fragment.
        tagUriCase{"", false, "", ""}, tagUriCase{"usb://V93m", false, "", ""},
        tagUriCase{"v93memux:/", false, "", ""}, tagUriCase{"v93memu://host/?record=/r", false, "", ""},
        tagUriCase{"v93memu:/tmp/s.json", false, "", ""}, tagUriCase{"v93memu:/?record=/r#x", false, "", ""},
        // Relative paths and traversal, also when percent-encoded.
        tagUriCase{"v93memu:/?record=rec", false, "", ""}, tagUriCase{"v93memu:/?record=~/rec", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/../etc", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/%2E%2E/etc", false, "", ""},
        tagUriCase{"v93memu:/?scenario=/tmp/./s.json", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/..", false, "", ""},
        // Broken escapes and control characters (a NUL cutting the path short).
        tagUriCase{"v93memu:/?record=/tmp/%", false, "", ""}, tagUriCase{"v93memu:/?record=/tmp/%4", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/%zz", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/x%00y", false, "", ""},
        tagUriCase{"v93memu:/?record=/tmp/x%0Ay", false, "", ""},
        // Unknown, duplicate, empty or valueless parameters.
        tagUriCase{"v93memu:/?script=/bin/sh", false, "", ""},
        tagUriCase{"v93memu:/?record=/a&record=/b", false, "", ""},
        tagUriCase{"v93memu:/?record=", false, "", ""}, tagUriCase{"v93memu:/?record", false, "", ""}),
    IndexedCaseName());

TEST(BackendUri, NullPointersAreAllowed)
{
    // Both out-pointers may be null: the verdict is still returned, and the result and message are
    // dropped.
    EXPECT_TRUE(ParseEmuBackendUri("v93memu:/?record=/r", nullptr, nullptr));
    // A null URI is refused.
    EXPECT_FALSE(ParseEmuBackendUri(nullptr, nullptr, nullptr));
}

TEST(BackendUri, JobIdNamesASubdirectory)
{
    EXPECT_TRUE(IsValidJobId("1"));
    // 4294967295 is the largest unsigned 32-bit value. The list below refuses an empty string,
    // eleven digits, a sign, a slash or dots, a trailing space and a hex prefix.
    EXPECT_TRUE(IsValidJobId("4294967295"));
    for (const char* psz : {"", "12345678901", "-1", "1/..", "..", "1 ", "0x10"})
        EXPECT_FALSE(IsValidJobId(psz)) << psz;
    // A null job id is refused.
    EXPECT_FALSE(IsValidJobId(nullptr));
}

} // namespace
