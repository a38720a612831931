// In a Qt application, messages for a target of a thread with an event loop
// are handled by that loop, on that thread.
#include "platform/bus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

TEST(BusEventLoop, SendsAndPostsFromOtherThreadsRunOnTheOwnersLoop)
{
    int argc = 1;
    char name[] = "bus_eventloop_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> onMain{0}, elsewhere{0};
    std::vector<int64_t> posts;
    const TargetId id =
        bus().registerTarget("TQUMAWin", "loop", Handler([&](const Message &m) -> int64_t {
                                 (std::this_thread::get_id() == mainThread ? onMain : elsewhere)++;
                                 if (m.msg == 2)
                                     posts.push_back(m.wParam);
                                 return m.wParam + 1;
                             }));
    ASSERT_NE(id, 0);

    std::optional<int64_t> answer;
    QEventLoop loop;
    std::thread worker([&] {
        Message m;
        m.msg = 1;
        m.wParam = 41;
        answer = bus().sendMessage(id, m, 5000);
        for (int i = 0; i < 10; ++i) {
            Message p;
            p.msg = 2;
            p.wParam = i;
            bus().postMessage(id, p);
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(answer, std::optional<int64_t>(42));
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(onMain.load(), 11);
    EXPECT_EQ(posts, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    bus().unregisterTarget(id);
}
