// The page-description language on a recording surface with values from a
// table: positions, placeholders and formats, tables over pages, headers,
// gauges, page breaks and their limit, and the preview passes.
#include "print/pagelang.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using namespace prn::page;

// Page of 1000 x 2000 pixels; a text is 10 pixels wide per character and as
// high as its font.
class Recorder : public Surface {
public:
    struct Text {
        int page;
        double x, y;
        std::string text;
        int height;
        bool bold, highlighted;
    };
    int pageWidth() const override { return 1000; }
    int pageHeight() const override { return 2000; }
    bool preview() const override { return isPreview; }
    void setFont(const std::string &name, int h, bool b, bool) override
    {
        font = name;
        height = h;
        bold = b;
    }
    double textWidth(const std::string &t) override { return 10.0 * t.size(); }
    int textHeight(const std::string &) override { return height; }
    void drawText(double x, double y, const std::string &t, TextLook look) override
    {
        texts.push_back({page, x, y, t, height, bold, look == TextLook::Highlighted});
    }
    void drawLine(double x1, double y1, double x2, double y2, int pen) override
    {
        log("line", x1, y1, x2, y2, pen);
    }
    void drawFrame(double x1, double y1, double x2, double y2, int pen) override
    {
        log("frame", x1, y1, x2, y2, pen);
    }
    void drawGauge(double x1, double y1, double x2, double y2, double inset, double fraction,
                   unsigned colour, int) override
    {
        log("gauge", x1, y1, x2, y2, inset);
        gauges.push_back({fraction, colour});
    }
    bool bitmapSize(const std::string &, int &, int &) override { return false; }
    void drawBitmap(const std::string &, int, int, int, int) override {}
    void drawBarcode(int left, int top, int w, int h, int type, const std::string &t, int &dw,
                     int &dh) override
    {
        log("barcode " + std::to_string(type) + " " + t, left, top, w, h, 0);
        dw = w;
        dh = h;
    }
    void drawSpectrum(int window, int w, int h, int left, int top, int grid) override
    {
        log("spectrum " + std::to_string(window), w, h, left, top, grid);
    }
    void newPage() override { ++page; }

    void log(const std::string &what, double a, double b, double c, double d, double e)
    {
        std::ostringstream s;
        s << page << " " << what << " " << a << " " << b << " " << c << " " << d << " " << e;
        calls.push_back(s.str());
    }
    bool isPreview = false;
    int page = 1;
    std::string font;
    int height = 0;
    bool bold = false;
    std::vector<Text> texts;
    std::vector<std::string> calls;
    std::vector<std::pair<double, unsigned>> gauges;
};

class Values : public ValueSource {
public:
    int read(const std::string &name, std::string &value) override
    {
        const auto it = table.find(name);
        if (it == table.end())
            return -10;
        value = it->second.second;
        return it->second.first;
    }
    void missing(const std::string &name) override { missed.push_back(name); }
    std::map<std::string, std::pair<int, std::string>> table;
    std::vector<std::string> missed;
};

RunResult runText(const std::string &text, Recorder &r, Values *v = nullptr, RunOptions o = {})
{
    return run(splitTemplate(text), r, v, o);
}

TEST(PrnPageLanguage, TextPositionsPlaceholdersAndFormats)
{
    Values v;
    v.table["$DOSE"] = {2, "<0.5"};
    v.table["$NAME"] = {3, "Cs-137"};
    v.table["$BAD"] = {2, "abc"};
    Recorder r;
    const RunResult result = runText("TEXTOUT(10,5,20,0,0,,Sample $NAME here,)\r\n"
                                     "TEXTOUT(X+2,Y,10,1,0,S,$DOSE,%8.2f)\r\n"
                                     "TEXTOUT(0,50,10,0,0,,never,)\r\n" // x or y 0: nothing
                                     "TEXTOUT(50,0,10,0,0,,never,)\r\n"
                                     "TEXTOUT(x,y,10,0,0,,$MISSING value,)\r\n" // kept, logged
                                     "TEXTOUT(20,60,10,0,0,,$BAD,%8.2f)\r\n"
                                     "TEXTOUT(20,70,10,0,0,,$DOSE,%d)\r\n"
                                     "TEXTOUT(20,80,ten,0,0,,unreadable size,)\r\n"
                                     "TEXTOUT(50,90,10,0,0,C,center,)\r\n"
                                     "TEXTOUT(50,95,10,0,0,r,right,)\r\n",
                                     r, &v);
    ASSERT_EQ(r.texts.size(), 7u);
    // 10 % of 1000 and 5 % of 2000; height 20 thousandths of 2000.
    EXPECT_EQ(r.texts[0].text, "Sample Cs-137 here");
    EXPECT_EQ(r.texts[0].x, 100);
    EXPECT_EQ(r.texts[0].y, 100);
    EXPECT_EQ(r.texts[0].height, 40);
    // X+2, Y: 2 % right of the previous text's end, at its bottom; bold.
    EXPECT_EQ(r.texts[1].text, "<    0.50");
    EXPECT_EQ(r.texts[1].x, 100 + 180 + 20);
    EXPECT_EQ(r.texts[1].y, 140);
    EXPECT_EQ(r.texts[1].height, 20);
    EXPECT_TRUE(r.texts[1].bold);
    EXPECT_TRUE(result.selectable);
    // The next text at X, Y: the previous one's end and bottom.
    EXPECT_EQ(r.texts[2].text, "$MISSING value");
    EXPECT_EQ(r.texts[2].x, 300 + 90);
    EXPECT_EQ(r.texts[2].y, 160);
    EXPECT_EQ(v.missed, std::vector<std::string>{"$MISSING"});
    EXPECT_EQ(r.texts[3].text, "Formaterror");
    EXPECT_EQ(r.texts[4].text,
              "Formaterror");          // a floating value never reaches an integer conversion
    EXPECT_EQ(r.texts[5].x, 500 - 30); // centred
    EXPECT_EQ(r.texts[6].x, 500 - 50); // ends at x
}

TEST(PrnPageLanguage, FormatsComeFromThePageOnlyAsData)
{
    Values v;
    v.table["$V"] = {2, "1.5"};
    v.table["$T"] = {3, "%s%s%n%p"};
    Recorder r;
    runText("TEXTOUT(1,1,10,0,0,,$V,%s %s %s %n)\n"
            "TEXTOUT(1,2,10,0,0,,$V,%.3e kBq)\n"
            "TEXTOUT(1,3,10,0,0,,$V,%10000.2f)\n"
            "TEXTOUT(1,4,10,0,0,,$T,%s)\n"
            "TEXTOUT(1,5,10,0,0,,$V,)\n",
            r, &v);
    ASSERT_EQ(r.texts.size(), 5u);
    EXPECT_EQ(r.texts[0].text, "Formaterror");
    EXPECT_EQ(r.texts[1].text, "1.50E+000 KBQ"); // the format is taken in upper case
    EXPECT_EQ(r.texts[2].text, "Formaterror");
    EXPECT_EQ(r.texts[3].text, "%s%s%n%p"); // other variables are copied as they are
    EXPECT_EQ(r.texts[4].text, "1.50");     // no format: "%f"
}

TEST(PrnPageLanguage, CoordinateForms)
{
    Recorder r;
    runText("TEXTOUT(10,10,10,0,0,,abcd,)\n" // ends at x 140, y 220
            "SAVEX SAVEY\n"
            "TEXTOUT(50,50,10,0,0,,x,)\n"
            "DRAWLINE(SAVEX,SAVEY+5,SAVEX-4,Y-1)\n"
            "DRAWFRAME(x+1,Y,foo,30)\n" // an unreadable field is 0: nothing drawn
            "drawframe(5,5,90,savey,3)\n",
            r);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], "1 line 140 320 100 1000 2"); // width 1 thousandth of 2000
    EXPECT_EQ(r.calls[1], "1 frame 50 100 900 220 6");
}

TEST(PrnPageLanguage, FieldsEndAtTheClosingParenthesis)
{
    Recorder r;
    runText("TEXTOUT(10,10,10,0,0,,a (b),)\n"  // the line ends with ")": its last one closes
            "TEXTOUT(10,20,10,0,0,,c) SAVEX\n" // else the first one; the rest runs on
            "TEXTOUT(10,30,10,0,0,,d\n"        // no ")": to the line's end
            "just words\n",
            r);
    ASSERT_EQ(r.texts.size(), 3u);
    EXPECT_EQ(r.texts[0].text, "a (b)");
    EXPECT_EQ(r.texts[1].text, "c");
    EXPECT_EQ(r.texts[2].text, "d");
}

TEST(PrnPageLanguage, GaugesAndTheirColours)
{
    Values v;
    v.table["$P"] = {2, "50"};
    Recorder r;
    runText("DRAWGAUGE(10,10,60,15,1,2,150,)\n" // above 100: skipped
            "DRAWGAUGE(10,10,60,15,1,2,$P,%.0f)\n"
            "DRAWGAUGE(10,20,60,25,1,x,25,)\n"    // no number: black
            "DRAWGAUGE(10,30,60,35,1,99,100,)\n", // unknown colour: red
            r, &v);
    ASSERT_EQ(r.gauges.size(), 3u);
    EXPECT_EQ(r.calls[0], "1 gauge 100 200 600 300 8"); // inset: page height / 250
    EXPECT_EQ(r.gauges[0], std::make_pair(0.5, 32768u));
    EXPECT_EQ(r.gauges[1], std::make_pair(0.25, 0u));
    EXPECT_EQ(r.gauges[2], std::make_pair(1.0, 255u));
    EXPECT_EQ(gaugeColour(12), 16711680u);
    EXPECT_EQ(gaugeColour(-1), 255u);
}

TEST(PrnPageLanguage, TablesContinueBelowTheRepeatedHeader)
{
    Values v;
    for (int i = 1; i <= 30; ++i) {
        v.table["$NUC" + std::to_string(i)] = {3, "N" + std::to_string(i)};
        v.table["$ACT" + std::to_string(i)] = {2, std::to_string(i * 1.5)};
    }
    Recorder r;
    const RunResult result = runText("Never run\n"
                                     "TEXTOUT(1,1,10,0,0,,not in the header,)\n"
                                     "BEGINHEADER\n"
                                     "TEXTOUT(10,2,10,0,0,,Report,)\n"
                                     "ENDHEADER\n"
                                     "BEGINTABLE\n"
                                     "TABLETEXTOUT(10,Y+1,4,10,0,0,S,1,*,1,$NUC,)\n"
                                     "TABLETEXTOUT(50,Y+1,4,10,0,0,,1,*,1,$ACT,%.1f)\n"
                                     "ENDTABLE\n"
                                     "TEXTOUT(10,Y+1,10,0,0,,End,)\n",
                                     r, &v);
    // Header row at y 40..60; rows from y 80 every 80 pixels while they end
    // above the page's bottom (2000): 24 rows on the first page.
    EXPECT_EQ(result.pages, 2);
    std::vector<std::string> page1, page2;
    for (const auto &t : r.texts)
        (t.page == 1 ? page1 : page2).push_back(t.text);
    ASSERT_GE(page1.size(), 3u);
    EXPECT_EQ(page1[0], "Report");
    EXPECT_EQ(page1[1], "N1");
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "N24"), 1);
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "N25"), 0);
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "36.0"), 1); // ACT24
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "37.5"), 0);
    ASSERT_GE(page2.size(), 3u);
    EXPECT_EQ(page2[0], "Report");
    EXPECT_EQ(page2[1], "N25");
    EXPECT_EQ(page2[2], "N26");
    EXPECT_EQ(std::count(page2.begin(), page2.end(), "37.5"), 1);
    EXPECT_EQ(page2.back(), "End");
    // "End" sits below the lowest row of page 2 (six rows from y 80).
    EXPECT_EQ(r.texts.back().y, 80 + 5 * 80 + 20 + 20);
    // The records past the end were looked for once per column.
    EXPECT_EQ(v.missed, (std::vector<std::string>{"$NUC31", "$ACT31"}));
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "not in the header"), 0);
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "Never run"), 0);
}

TEST(PrnPageLanguage, PageBreaksNewPageAndTheLimit)
{
    Recorder r;
    RunResult result = runText("TEXTOUT(10,10,10,0,0,,one,)\nNEWPAGE\n", r);
    EXPECT_EQ(result.pages, 2); // ends after a new, empty page
    EXPECT_EQ(r.page, 2);
    EXPECT_EQ(r.texts.size(), 1u);

    // A position below the page runs the line again on the next page.
    Recorder below;
    result = runText("TEXTOUT(10,10,10,0,0,,one,)\nDRAWLINE(10,Y+90,20,Y+90)\n", below);
    EXPECT_EQ(result.pages, 2);
    ASSERT_EQ(below.calls.size(), 1u);
    EXPECT_EQ(below.calls[0], "2 line 100 1800 200 1800 2");

    // A line that never fits stops at the page limit.
    Recorder never;
    result = runText("TEXTOUT(10,99,50,0,0,,too low,)\nTEXTOUT(10,10,10,0,0,,after,)\n", never);
    EXPECT_TRUE(result.pageLimit);
    EXPECT_EQ(result.pages, kMaxPages);
    EXPECT_TRUE(never.texts.empty());

    // A header that does not fit asks for no page of its own.
    Recorder header;
    result = runText("BEGINHEADER\nTEXTOUT(10,99,50,0,0,,huge,)\nNEWPAGE\nENDHEADER\n"
                     "TEXTOUT(10,10,10,0,0,,body,)\nNEWPAGE\nENDTABLE\n",
                     header);
    EXPECT_EQ(result.pages, 2);
    EXPECT_FALSE(result.pageLimit);
}

TEST(PrnPageLanguage, SpectraBarcodesAndFonts)
{
    Values v;
    v.table["$W"] = {3, "3"};
    v.table["$ID"] = {3, "4711"};
    Recorder r;
    runText("SETFONT(Courier_New)\n"
            "TEXTOUT(10,10,10,0,0,,a,)\n"
            "DRAWSPECTRUM($W,10,20,50,30,2)\n"
            "DRAWSPECTRUM(65,10,20,50,30,2)\n" // no such window: skipped
            "DRAWBARCODE(10,60,30,5,99,ID $ID,)\n"
            "TEXTOUT(X,Y,10,0,0,,after,)\n",
            r, &v);
    EXPECT_EQ(r.font, "Courier New");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], "1 spectrum 3 50 30 10 20 2");
    EXPECT_EQ(r.calls[1], "1 barcode 3 ID 4711 100 1200 300 100 0"); // type out of range: Code 39
    EXPECT_EQ(r.texts.back().x, 400);
    EXPECT_EQ(r.texts.back().y, 1300);
}

TEST(PrnPageLanguage, PreviewDrawsOnlyTheShownPageAndFindsTheDoubleClickedLine)
{
    const std::string page = "TEXTOUT(10,10,10,0,0,S,first page,)\nNEWPAGE\n"
                             "TEXTOUT(10,10,10,0,0,,plain,)\n"
                             "TEXTOUT(10,20,10,0,0,S,pick me,)\n";
    Recorder r;
    r.isPreview = true;
    RunOptions o;
    o.pageShown = 2;
    RunResult result = runText(page, r, nullptr, o);
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(r.page, 1); // the preview only counts pages
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0].text, "plain");

    Recorder hover;
    hover.isPreview = true;
    o.pass = Pass::Hover;
    o.mouseY = 410;
    runText(page, hover, nullptr, o);
    ASSERT_EQ(hover.texts.size(), 2u);
    EXPECT_FALSE(hover.texts[0].highlighted);
    EXPECT_TRUE(hover.texts[1].highlighted);

    Recorder click;
    click.isPreview = true;
    o.pass = Pass::DoubleClick;
    o.clickY = 205; // on "plain", which is not selectable
    result = runText(page, click, nullptr, o);
    EXPECT_FALSE(result.chosen);
    o.clickY = 415;
    result = runText(page, click, nullptr, o);
    EXPECT_TRUE(result.chosen);
    EXPECT_EQ(result.chosenText, "pick me");
    EXPECT_TRUE(click.texts.empty()); // the double-click pass draws nothing
}

TEST(PrnPageLanguage, ReaderLimitsAndPaths)
{
    const std::vector<std::string> lines = splitTemplate(std::string(300, 'a') + "\r\nb\nc\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), kMaxLineLength);
    EXPECT_EQ(lines[1], "b");
    EXPECT_EQ(configPath("/cfg/", "pages\\report.txt"),
              std::optional<std::string>("/cfg/pages/report.txt"));
    EXPECT_EQ(configPath("/cfg/", "../secret"), std::nullopt);
    EXPECT_EQ(configPath("/cfg/", "a/../../b"), std::nullopt);
    EXPECT_EQ(configPath("/cfg/", "/etc/passwd"), std::nullopt);
    EXPECT_EQ(configPath("/cfg/", ""), std::nullopt);
}

} // namespace
