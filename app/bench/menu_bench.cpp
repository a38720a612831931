// Building the main window's menus from a menu definition file of 100, 1,000
// and 10,000 entries, as the operator waits for it: the file read, the menus
// made and the menu bar laid out and painted once. Beside it, in the same run,
// the menus the bar ends up with made plainly (the menus and actions created
// and added one by one, nothing read, parsed or bound): ratio = plain time /
// file time. A place of the bar or of a menu written again holds the later
// line's entry, so the bar ends with at most 32 menus of 32 entries.
//  - TopMenusOf32: a top menu with 32 entries, over and over, all at the
//    first place of the bar.
//  - TopMenusOnly: every line a top menu at the first place.
//  - AllPlaces: a top menu with 32 entries at each of the bar's 32 places in
//    turn, over and over.
// time_per_entry_us shows whether the time grows linearly with the entries.
//
// Run: build with -DQUMA_BUILD_BENCH=ON, then build/bin/app_menu_bench
// (the figures are in menu_bench_results.txt beside this file).
#include "app/shell/menudef.h"

#include "testsupport/benchmachine.h"
#include "testsupport/instance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

enum Shape { TopMenusOf32 = 0, TopMenusOnly = 1, AllPlaces = 2 };

// The lines of a file of n entries of the shape: (a, b) per entry, b = 0
// for a top menu.
std::vector<std::pair<int, int>> entries(int n, Shape shape)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) {
        if (shape == TopMenusOnly)
            out.emplace_back(1, 0);
        else
            out.emplace_back(shape == AllPlaces ? i / 33 % 32 + 1 : 1, i % 33);
    }
    return out;
}

// The menus the bar ends up with: for each place written, in place order,
// the number of entries of the last top menu written there.
std::vector<int> finalMenus(const std::vector<std::pair<int, int>> &lines)
{
    std::vector<int> entriesAt(33, -1);
    int current = 0;
    for (const auto &[a, b] : lines) {
        if (b == 0) {
            current = a;
            entriesAt[a] = 0;
        } else {
            ++entriesAt[current];
        }
    }
    std::vector<int> out;
    for (int a = 1; a <= 32; ++a)
        if (entriesAt[a] >= 0)
            out.push_back(entriesAt[a]);
    return out;
}

std::string fileText(const std::vector<std::pair<int, int>> &lines)
{
    std::string text;
    for (const auto &[a, b] : lines)
        text += b == 0 ? std::to_string(a) + " Menu_S\r\n"
                       : std::to_string(a) + "." + std::to_string(b) + " Entry_S START\r\n";
    return text;
}

// A main window with its two fixed menus, shown as the program shows it.
struct Window {
    QMainWindow window;
    QMenuBar *bar = window.menuBar();
    std::unique_ptr<shell::MenuDefinitions> defs;
    QTemporaryDir dir;
    Window()
    {
        bar->addMenu("Pro&gram");
        bar->addMenu("&View");
        shell::MenuServices s;
        s.caption = [](const std::string &key) { return key; };
        s.handler = [](const std::string &) -> std::function<void()> { return [] {}; };
        defs = std::make_unique<shell::MenuDefinitions>(bar, 2, nullptr, s);
        defs->setConfigDirectory(dir.path().toStdString() + "/");
        window.resize(1000, 700);
        window.show();
        QCoreApplication::processEvents();
    }
    // The bar laid out and painted with what it holds now.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        bar->repaint();
    }
    // Everything built after the fixed menus removed (not timed).
    void clearBuilt()
    {
        defs->clearMenuEntries();
        bar->hide();
        const QList<QAction *> actions = bar->actions();
        for (int k = 2; k < actions.size(); ++k) {
            bar->removeAction(actions[k]);
            delete actions[k]->menu();
        }
        bar->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
};

// The mean time per entry, in microseconds.
void perEntry(benchmark::State &state, double total, int n)
{
    if (state.iterations() > 0)
        state.counters["time_per_entry_us"] = 1e6 * total / double(state.iterations()) / n;
}

void FromFile(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto lines = entries(n, static_cast<Shape>(state.range(1)));
    Window w;
    std::ofstream(w.dir.path().toStdString() + "/Menu.def", std::ios::binary) << fileText(lines);
    double total = 0;
    for (auto _ : state) {
        w.clearBuilt();
        const auto t0 = Clock::now();
        const int result = w.defs->readMenuFile("Menu.def");
        w.settle();
        const double t = seconds(Clock::now() - t0);
        total += t;
        state.SetIterationTime(t);
        if (result != 0)
            state.SkipWithError("the menu file was not read");
    }
    perEntry(state, total, n);
}

// The menus the bar ends up with made plainly: a menu per place, its
// entries appended, each menu appended to the bar.
void Plain(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto menus = finalMenus(entries(n, static_cast<Shape>(state.range(1))));
    Window w;
    double total = 0;
    for (auto _ : state) {
        w.clearBuilt();
        const auto t0 = Clock::now();
        w.bar->hide();
        for (const int count : menus) {
            auto *menu = new QMenu("Menu_S", w.bar);
            for (int k = 0; k < count; ++k)
                menu->addAction(new QAction("Entry_S", menu));
            w.bar->addMenu(menu);
        }
        w.bar->show();
        w.settle();
        const double t = seconds(Clock::now() - t0);
        total += t;
        state.SetIterationTime(t);
    }
    perEntry(state, total, n);
}

BENCHMARK(FromFile)
    ->ArgNames({"entries", "shape"})
    ->ArgsProduct({{100, 1000, 10000}, {TopMenusOf32, TopMenusOnly, AllPlaces}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Plain)
    ->ArgNames({"entries", "shape"})
    ->ArgsProduct({{100, 1000, 10000}, {TopMenusOf32, TopMenusOnly, AllPlaces}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    quma::test::setUpInstance();
    QApplication app(argc, argv);
    const int rc = quma::bench::runBenchmarks(argc, argv);
    quma::test::tearDownInstance();
    return rc;
}
