// The completion lists of the object model through the library's entries, as
// the main program asks for them for the script editor.
#include <gtest/gtest.h>

#include <string>

#include "include/Qumascript32.h"

namespace {

struct Lists {
    bool found = false;
    int32_t itemsSize = -1, insertSize = -1;
    std::string items, insert;
};

Lists lists(const char *name)
{
    Lists l;
    l.found = GetSizeOfObjectProperties(name, &l.itemsSize, &l.insertSize);
    if (!l.found)
        return l;
    std::string items(size_t(l.itemsSize), '\x7f'), insert(size_t(l.insertSize), '\x7f');
    EXPECT_TRUE(GetObjectProperties(items.data(), l.itemsSize, insert.data(), l.insertSize));
    EXPECT_EQ(items.back(), '\0');
    EXPECT_EQ(insert.back(), '\0');
    l.items = items.c_str();
    l.insert = insert.c_str();
    return l;
}

TEST(ScriptCompletion, RootListsCloseThenTheObjects)
{
    const Lists root = lists("winQUMA");
    ASSERT_TRUE(root.found);
    EXPECT_EQ(root.items, "procedure \\column{}Close \\column{}\r\n"
                          "object \\column{}Device\r\n"
                          "object \\column{}Input\r\n"
                          "object \\column{}Spectrum\r\n"
                          "object \\column{}SpectrumWindow\r\n"
                          "object \\column{}Utils\r\n");
    EXPECT_EQ(root.insert, "Close\r\nDevice\r\nInput\r\nSpectrum\r\nSpectrumWindow\r\nUtils\r\n");
    EXPECT_EQ(size_t(root.itemsSize), root.items.size() + 1);
    EXPECT_EQ(size_t(root.insertSize), root.insert.size() + 1);
}

TEST(ScriptCompletion, RoiLines)
{
    const Lists roi = lists("Roi");
    ASSERT_TRUE(roi.found);
    EXPECT_EQ(roi.items, "procedure \\column{}MakeRoi \\column{} (Double,Double)\r\n"
                         "function \\column{}CheckCursorInRoi \\column{} (Integer):Integer\r\n"
                         "property \\column{}Centroid\\column{} float\r\n"
                         "property \\column{}LeftMargin\\column{} float\r\n"
                         "property \\column{}RightMargin\\column{} float\r\n");
    EXPECT_EQ(roi.insert, "MakeRoi\r\nCheckCursorInRoi\r\nCentroid\r\nLeftMargin\r\nRightMargin\r\n");
}

TEST(ScriptCompletion, NamesWithoutRegardToCase)
{
    EXPECT_TRUE(lists("utils").found);
    EXPECT_TRUE(lists("UTILS").found);
    const Lists device = lists("DEVICE");
    ASSERT_TRUE(device.found);
    // Methods by descending dispatch id, then the properties.
    EXPECT_EQ(device.items.rfind("procedure \\column{}TaskSwitch \\column{} (Integer)\r\n", 0), 0u);
    EXPECT_NE(device.items.find("function \\column{}GetPresetTime \\column{}:Double\r\n"),
              std::string::npos);
    EXPECT_NE(device.items.find("property \\column{}SerialNumber\\column{} string\r\n"),
              std::string::npos);
    EXPECT_NE(lists("Spectrum").items.find("procedure \\column{}Save \\column{} (string)\r\n"),
              std::string::npos);
}

TEST(ScriptCompletion, UnknownNamesAndShortBuffers)
{
    int32_t a = 7, b = 9;
    EXPECT_FALSE(GetSizeOfObjectProperties("Nothing", &a, &b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 9);
    EXPECT_FALSE(GetSizeOfObjectProperties(nullptr, &a, &b));

    ASSERT_TRUE(GetSizeOfObjectProperties("Utils", &a, &b));
    std::string items(size_t(a), 'x'), insert(size_t(b) - 1, 'y');
    EXPECT_FALSE(GetObjectProperties(items.data(), a, insert.data(), b - 1));
    EXPECT_EQ(items, std::string(size_t(a), 'x')) << "nothing written";
    EXPECT_EQ(insert, std::string(size_t(b) - 1, 'y'));
}

} // namespace
