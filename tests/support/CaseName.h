#pragma once

// Names for the cases of a parameterised test that has no name field of its
// own, made from the case as its PrintTo prints it: every run of characters
// a test name cannot hold becomes one '_', and a sign before a number is
// spelled out ("v93m-brightness=-100" is v93m_brightness_minus100). The
// ctest names are these names (gtest_discover_tests with NO_PRETTY_VALUES).
//     INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::Values(...), PrintedCaseName());

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string CaseNameFromText(const std::string& strText)
{
    auto IsAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto IsDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string strName;
    bool bGap = false;
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        const bool bSign = (c == '-' || c == '+') && i + 1 < strText.size() && IsDigit(strText[i + 1]) &&
                           (i == 0 || !IsAlnum(strText[i - 1]));
        if (!IsAlnum(c) && !bSign) {
            bGap = true;
            continue;
        }
        if (bGap && !strName.empty())
            strName += '_';
        bGap = false;
        if (bSign)
            strName += c == '-' ? "minus" : "plus";
        else
            strName += c;
    }
    return strName;
}

// The printed case; for cases that print distinct names.
struct PrintedCaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& Info) const
    {
        const std::string strName = CaseNameFromText(::testing::PrintToString(Info.param));
        return strName.empty() ? "case" + std::to_string(Info.index) : strName;
    }
};

// The case's index, then the printed case; for cases whose printed forms
// differ only in characters a name cannot hold (URIs, option strings).
struct IndexedCaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& Info) const
    {
        const std::string strName = CaseNameFromText(::testing::PrintToString(Info.param));
        return std::to_string(Info.index) + (strName.empty() ? "" : "_" + strName);
    }
};
