// libFuzzer target for the page-language reader: the bytes are a template,
// run on a surface that only checks what it is given, with values that
// answer every name (floating-point ones with text from the template), in
// the printer's run and in the three preview passes. Build: cmake
// -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++, then run
// prn_pagelang_fuzz.
#include <cmath>
#include <cstdint>
#include <string>

#include "print/pagelang.h"

namespace {

using namespace prn::page;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

class NullSurface : public Surface {
public:
    explicit NullSurface(bool preview) : isPreview(preview) {}
    int pageWidth() const override { return 4960; }
    int pageHeight() const override { return 7016; }
    bool preview() const override { return isPreview; }
    void setFont(const std::string &name, int h, bool, bool) override
    {
        check(name.size() <= kMaxLineLength && h >= 0 && h <= 7016);
        height = h;
    }
    double textWidth(const std::string &t) override
    {
        check(t.size() <= 4 * kMaxLineLength + 255);
        return 7.0 * t.size();
    }
    int textHeight(const std::string &) override { return height; }
    void drawText(double x, double y, const std::string &t, TextLook) override
    {
        check(std::isfinite(x) && std::isfinite(y) && t.size() <= 4 * kMaxLineLength + 255);
    }
    void drawLine(double x1, double y1, double x2, double y2, int pen) override
    {
        box(x1, y1, x2, y2, pen);
    }
    void drawFrame(double x1, double y1, double x2, double y2, int pen) override
    {
        box(x1, y1, x2, y2, pen);
    }
    void drawGauge(double x1, double y1, double x2, double y2, double inset, double fraction,
                   unsigned, int pen) override
    {
        box(x1, y1, x2, y2, pen);
        check(inset > 0 && fraction >= 0 && fraction <= 1);
    }
    bool bitmapSize(const std::string &path, int &w, int &h) override
    {
        // Names never lead out of the configuration directory.
        check(path.rfind("/cfg/", 0) == 0 && path.find("/../") == std::string::npos &&
              (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0));
        w = h = 16;
        return path.size() % 2 == 0;
    }
    void drawBitmap(const std::string &, int, int, int, int) override {}
    void drawBarcode(int, int, int w, int h, int type, const std::string &, int &dw,
                     int &dh) override
    {
        check(type >= 0 && type <= 22);
        dw = w;
        dh = h;
    }
    void drawSpectrum(int window, int, int, int, int, int) override
    {
        check(window >= 1 && window <= 64);
    }
    void newPage() override { ++pages; }

    int pages = 1;

private:
    static void box(double x1, double y1, double x2, double y2, int pen)
    {
        check(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2));
        check(pen >= 0 && pen <= 7016);
    }
    bool isPreview;
    int height = 10;
};

// Every name is found: names of odd length are floating-point values made of
// the name's own characters, the others texts.
class EchoValues : public ValueSource {
public:
    int read(const std::string &name, std::string &value) override
    {
        check(!name.empty() && name[0] == '$' && name.size() <= 255);
        if (name.size() % 3 == 0)
            return -10;
        value = name.substr(1);
        return name.size() % 2 ? 2 : 3;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> lines =
        splitTemplate(std::string(reinterpret_cast<const char *>(data), size));
    EchoValues values;
    {
        NullSurface printer(false);
        const RunResult r = run(lines, printer, &values, {.configDir = "/cfg/"});
        check(r.pages >= 1 && r.pages <= kMaxPages && printer.pages == r.pages);
    }
    for (Pass pass : {Pass::Build, Pass::Hover, Pass::DoubleClick}) {
        NullSurface preview(true);
        RunOptions o;
        o.pass = pass;
        o.pageShown = 2;
        o.mouseY = 300;
        o.clickY = 300;
        o.configDir = "/cfg/";
        const RunResult r = run(lines, preview, &values, o);
        check(r.pages >= 1 && r.pages <= kMaxPages && preview.pages == 1);
        check(r.chosenText.size() <= 255);
    }
    return 0;
}
