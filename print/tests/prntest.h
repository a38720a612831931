#pragma once
// Shared by the print module's tests: a Qt application (offscreen), an
// installation whose first process loads the driver with a simulated port,
// and an independent reader of the PDF files the module writes.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "print/printer.h"
#include "testsupport/environment.h"
#include "testsupport/instance.h"
#include "testsupport/qtapplication.h"

namespace prntest {

// The default installation of the tests: port 1 on a simulated card, so that
// the core's first process (this one) loads the driver and every spectrum has
// memory of its own.
inline void writeInstallation()
{
    const std::string config = base::programDir() + "CONFIG";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << "P=1,I\r\nP=2,I\r\nR=2\r\nT=2\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\ostrova\\qumadrv32wdm";
    machine.writeDword(key + "\\Startmessage", "inhibit", 1);
    machine.writeDword(key + "\\Simulation", "portio", 1);
    machine.writeString(key + "\\Simulation", "Rate", "0");
}

class Environment : public quma::test::QtApplication {
public:
    Environment() : QtApplication("prntest") {}
    void SetUp() override
    {
        writeInstallation();
        QtApplication::SetUp();
    }
};

inline std::string configDir() { return base::programDir() + "CONFIG/"; }
inline std::string tempFile(const std::string &name)
{
    return quma::test::instance().root + "/" + name;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Output of a program started from an argument list.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A copy of an output file for a person to look at, when PRN_TEST_OUTPUT
// names a folder.
inline void keep(const std::string &file)
{
    if (const char *dir = std::getenv("PRN_TEST_OUTPUT")) {
        const std::string to =
            std::string(dir) + "/" + std::filesystem::path(file).filename().string();
        std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing);
    }
}

inline void keepImage(const QImage &image, const std::string &name)
{
    if (const char *dir = std::getenv("PRN_TEST_OUTPUT"))
        image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

inline QString pdfText(const std::string &pdf, bool layout = false)
{
    keep(pdf);
    QStringList args;
    if (layout)
        args << "-layout";
    args << QString::fromStdString(pdf) << "-";
    return run("pdftotext", args);
}

inline int pdfPages(const std::string &pdf)
{
    keep(pdf);
    const QString info = run("pdfinfo", {QString::fromStdString(pdf)});
    for (const QString &line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

// Page `page` (1-based) rendered at `dpi`.
inline QImage renderPage(const std::string &pdf, int page, int dpi)
{
    const std::string base = tempFile("render");
    // Without anti-aliasing thin lines keep their colour.
    run("pdftoppm", {"-png", "-aa", "no", "-aaVector", "no", "-r", QString::number(dpi), "-f",
                     QString::number(page), "-l", QString::number(page), "-singlefile",
                     QString::fromStdString(pdf), QString::fromStdString(base)});
    keep(pdf);
    QImage img(QString::fromStdString(base + ".png"));
    std::filesystem::remove(base + ".png");
    return img.convertToFormat(QImage::Format_RGB32);
}

inline bool isRed(QColor c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; }
inline bool isBlue(QColor c) { return c.blue() > 150 && c.red() < 120 && c.green() < 120; }
inline bool isDark(QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }
inline bool isYellow(QColor c) { return c.red() > 180 && c.green() > 180 && c.blue() < 100; }

// How many pixels of the rectangle pass the test.
template <class Pred>
int countPixels(const QImage &img, QRect r, Pred pred)
{
    r = r.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(QColor(img.pixel(x, y)));
    return n;
}

} // namespace prntest
