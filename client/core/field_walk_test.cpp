#include "client/core/field_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/protocol/field_splitter.h"

namespace {

// The walk must number fields exactly as GetField does, or a handler would
// read one field for another.
TEST(FieldWalk, GivesTheFieldsGetFieldGives) {
    const char* const texts[] = {
        "",
        "|",
        "||",
        "a",
        "|a|b",
        "a||b|",
        "a|b|c",
        "\xD6\xD0|\x81|x",            // a two-byte character whose second byte is '|' stays whole
        "\xD6\xD0\xCE\xC4|\xB9\xFA",  // 中文|国
        "ab::cd::",                   // a longer separator
        "::ab",
    };
    for (const char* sep : {"|", "::"}) {
        for (const char* text : texts) {
            std::vector<CString> walked;
            ForEachField(CString(text), CString(sep), 0, [&](const CString& field) {
                walked.push_back(field);
                return true;
            });
            std::vector<CString> expected;
            for (int i = 0; i < static_cast<int>(walked.size()) + 2; ++i)
                expected.push_back(GetField(CString(text), i, CString(sep)));
            for (size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], expected[i]) << text << " " << i;
            // Past the last walked field GetField has nothing either.
            EXPECT_EQ(expected[walked.size()], "") << text;
            EXPECT_EQ(expected[walked.size() + 1], "") << text;

            const std::vector<CString> split = SplitFields(CString(text), CString(sep), 6);
            ASSERT_EQ(split.size(), 6u);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(split[i], GetField(CString(text), i, CString(sep))) << text;
        }
    }
}

TEST(FieldWalk, StartsAtTheFirstFieldAskedAndStopsAtTheFirstEmptyItem) {
    std::vector<std::string> seen;
    ForEachItemUntilEmpty(CString("w|1|0|a|b||c"), CString("|"), 3,
                          [&](const CString& item) { seen.push_back(item.str()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitFields(CString("a|b"), CString("|"), 0).empty());
}

}  // namespace
