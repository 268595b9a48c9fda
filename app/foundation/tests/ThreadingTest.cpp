// Hand-off to the main thread, the caller's thread and the pool; the lock-guarded array; the serial
// proxy; the log outputs.

#include "foundation/RZMultiThreadObject.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRSaveMutableArray.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Handoff = NSObjectThreadExtendsMethod;

// Gives the thread the application object lives in. An application object has to exist before the
// call, because instance() returns null without one.
QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

TEST(ThreadHandoff, PostMainThreadNeverRunsInline)
{
    std::atomic<bool> ran{false};
    // A plain pointer is enough here: it is written before the atomic `ran` is set and read after
    // `ran` was seen as true, which orders the two accesses.
    QThread *ranOn = nullptr;
    Handoff::postMainThread([&] {
        ranOn = QThread::currentThread();
        ran = true;
    });
    // Has to come before the wait below. An inline call would already have set the flag here,
    // whereas a queued one still needs a turn of the main thread's event loop.
    EXPECT_FALSE(ran) << "the handler must run later, not inside the call";
    ASSERT_TRUE(apptest::waitUntil([&] { return ran.load(); }, 5000));
    EXPECT_EQ(ranOn, mainThread());
}

TEST(ThreadHandoff, WorkerHandsResultToMainThread)
{
    std::atomic<QThread *> ranOn{nullptr};
    // A bare std::thread has no Qt event loop, so the work cannot be left to the caller's own
    // loop. Joining before the wait also shows that the hand-off does not need the calling thread
    // to stay alive.
    std::thread worker([&] { Handoff::postMainThread([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    ASSERT_TRUE(apptest::waitUntil([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), mainThread());
}

TEST(ThreadHandoff, DelayedMainThreadWorkWaitsForItsDelay)
{
    QElapsedTimer clock;
    clock.start();
    // -1 stands for "not run yet", since 0 ms would be a possible measurement.
    std::atomic<qint64> ranAfter{-1};
    // The worker ends right after this call, so a timer that belonged to its thread would not
    // fire. The delay has to be kept somewhere that outlives the caller.
    std::thread worker([&] { Handoff::postDelayMainThread([&] { ranAfter = clock.elapsed(); }, 0.2f); });
    worker.join();
    ASSERT_TRUE(apptest::waitUntil([&] { return ranAfter.load() >= 0; }, 5000));
    // The delay of 0.2 s is 200 ms. The limit of 195 accepts a timer that fires up to 5 ms early,
    // but not work that skips its delay.
    EXPECT_GE(ranAfter.load(), 195);
}

TEST(ThreadHandoff, BackgroundWorkRunsOffTheMainThread)
{
    // Two separate variables, because the immediate and the delayed job may run at the same time
    // on different pool threads. The test asks that both stay off the main thread, not that they
    // share a worker.
    std::atomic<QThread *> now{nullptr};
    std::atomic<QThread *> later{nullptr};
    Handoff::postBackgroundThread([&] { now = QThread::currentThread(); });
    Handoff::postDelayBackgroundThread([&] { later = QThread::currentThread(); }, 0.05f);
    ASSERT_TRUE(apptest::waitUntil([&] { return now.load() && later.load(); }, 5000));
    EXPECT_NE(now.load(), mainThread());
    EXPECT_NE(later.load(), mainThread());
}

TEST(ThreadHandoff, CurrentThreadOfAPoolWorkerIsThePool)
{
    std::atomic<QThread *> ranOn{nullptr};
    // The inner call is made from a pool worker. The test requires that its work runs and stays
    // off the main thread; it does not require the very same worker.
    Handoff::postBackgroundThread([&] { Handoff::postCurrentThread([&] { ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(apptest::waitUntil([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_NE(ranOn.load(), mainThread());
}

TEST(ThreadHandoff, CurrentThreadWithOwnEventLoopKeepsTheWork)
{
    // `anchor` gives invokeMethod a target inside loopThread. Because the target lives in another
    // thread, the call is queued there and runs in that thread's event loop, which makes
    // loopThread the "current thread" of the hand-off.
    QThread loopThread;
    QObject anchor;
    anchor.moveToThread(&loopThread);
    loopThread.start();
    std::atomic<QThread *> ranOn{nullptr};
    QMetaObject::invokeMethod(
        &anchor, [&] { Handoff::postDelayCurrentThread([&] { ranOn = QThread::currentThread(); }, 0.01f); });
    // The result is stored and asserted after the thread has stopped. A failing ASSERT leaves the
    // function at once, and destroying a QThread that is still running aborts the whole process.
    const bool ran = apptest::waitUntil([&] { return ranOn.load() != nullptr; }, 5000);
    loopThread.quit();
    loopThread.wait();
    anchor.moveToThread(QThread::currentThread());
    ASSERT_TRUE(ran);
    EXPECT_EQ(ranOn.load(), &loopThread);
}

// --------------------------------------------------------------------------------------------
using Item = std::shared_ptr<QString>;

// Comparing two vectors of Item compares pointers, not the texts behind them. Expected lists must
// therefore be built from the same Letters object as the array's content; an equal "A" made
// elsewhere would not match.
struct Letters {
    Item a = std::make_shared<QString>(QStringLiteral("A"));
    Item b = std::make_shared<QString>(QStringLiteral("B"));
    Item c = std::make_shared<QString>(QStringLiteral("C"));
    Item d = std::make_shared<QString>(QStringLiteral("D"));
};

// Adds a ring buffer to the logger's outputs for the lifetime of the object and takes it out again
// in the destructor, so a failing ASSERT does not leave it installed. It keeps the 16 newest
// lines; older ones are dropped.
struct CapturedLog {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    CapturedLog() { TOBRLogger::addOutput(sink); }
    ~CapturedLog() { TOBRLogger::removeOutput(sink); }
};

TEST(SaveMutableArray, IndexAtCountGivesNullAndLogsTheIndex)
{
    Letters l;
    TOBRSaveMutableArray<Item> array;
    array.addObjectsFromArray({l.a, l.b, l.c});
    CapturedLog log;
    // With three items the valid indexes are 0 to 2. Index 3 must give an empty pointer and a log
    // line, not an exception.
    EXPECT_EQ(array.objectAtIndex(3), nullptr);
    const std::vector<std::string> lines = log.sink->last_formatted();
    ASSERT_FALSE(lines.empty());
    // Lines come oldest first, so back() is the one written by the latest access.
    EXPECT_NE(lines.back().find("array index=3, over err!"), std::string::npos);
    EXPECT_EQ(array.objectAtIndex(2), l.c);
}

TEST(SaveMutableArray, RangeStopsAtCount)
{
    Letters l;
    TOBRSaveMutableArray<Item> array;
    array.addObjectsFromArray({l.a, l.b, l.c, l.d});
    // The arguments are a start and a length. Start 2 with length 10 on four items is clipped to
    // indexes 2 and 3. A start equal to the count, or a length of 0, gives an empty list.
    EXPECT_EQ(array.objectsInRange(2, 10), (std::vector<Item>{l.c, l.d}));
    EXPECT_TRUE(array.objectsInRange(4, 1).empty());
    EXPECT_TRUE(array.objectsInRange(1, 0).empty());
}

TEST(SaveMutableArray, SetOperations)
{
    Letters l;
    TOBRSaveMutableArray<Item> array;
    array.addObject(l.b);
    // The input is checked against the array as it grows: the first `a` is new and gets appended,
    // the second is already there, and `b` was there from the start. The result keeps the order of
    // arrival, b then a.
    array.addDiffObjectsFromArray({l.a, l.a, l.b});
    EXPECT_EQ(array.allObjects(), (std::vector<Item>{l.b, l.a}));

    array.resetObjectsFromArray({l.a, l.b, l.c});
    // Gives the array's items that are not in the argument: a, b, c without b and d leaves a and
    // c. `d` is not in the array and changes nothing.
    EXPECT_EQ(array.subObjectsInArray({l.b, l.d}), (std::vector<Item>{l.a, l.c}));
    EXPECT_EQ(array.count(), 3) << "the difference is a copy";

    TOBRSaveMutableArray<Item> pair;
    pair.addObjectsFromArray({l.a, l.b});
    // Order does not count here. The list with `a` twice also passes against a and b: it has the
    // same count and both its entries occur in the array. A different count or a foreign item
    // gives false.
    EXPECT_TRUE(pair.isEqualToArray({l.b, l.a}));
    EXPECT_TRUE(pair.isEqualToArray({l.a, l.a}));
    EXPECT_FALSE(pair.isEqualToArray({l.a}));
    EXPECT_FALSE(pair.isEqualToArray({l.a, l.c}));

    // The array is now a, b, c, a. One removeObject call takes out both occurrences of `a`, not
    // just the first.
    array.addObject(l.a);
    array.removeObject(l.a);
    EXPECT_EQ(array.allObjects(), (std::vector<Item>{l.b, l.c}));
    array.removeObjectsInArray({l.c});
    // The description shows the text an item points to, not the pointer.
    EXPECT_EQ(array.description(), QStringLiteral("{ B}"));
}

TEST(SaveMutableArray, SnapshotDoesNotFollowLaterChanges)
{
    Letters l;
    TOBRSaveMutableArray<Item> array;
    array.addObjectsFromArray({l.c, l.a, l.b});
    const std::vector<Item> before = array.allObjects();
    // The comparator is three-way, as QString::compare: negative, zero or positive. A bool "less
    // than" would not fit. Sorting gives a, b, c, and the swap of indexes 0 and 2 then gives c, b,
    // a, while the copy taken before still reads c, a, b.
    array.sortUsingComparator([](const Item &x, const Item &y) { return QString::compare(*x, *y); });
    array.exchangeObjectAtIndex(0, 2);
    EXPECT_EQ(before, (std::vector<Item>{l.c, l.a, l.b}));
    EXPECT_EQ(array.allObjects(), (std::vector<Item>{l.c, l.b, l.a}));
}

TEST(SaveMutableArray, ConcurrentWritersLoseNothing)
{
    // Eight writers with 2000 numbers each add up to 16000 entries. `t * kPerThread + i` gives
    // each of them a different value, from 0 to 15999.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    TOBRSaveMutableArray<int> array;
    std::atomic<bool> stop{false};
    // Reads along with the writers, so that count, single access and the full copy meet an array
    // that is growing. An index equal to the count just read is out of range unless a writer
    // appended in between, and both outcomes are accepted.
    std::thread reader([&] {
        while (!stop) {
            const int64_t n = array.count();
            (void)array.objectAtIndex(static_cast<uint64_t>(n)); // may have grown meanwhile; must not crash
            (void)array.allObjects();
        }
    });
    {
        CapturedLog quiet; // over-index lines land here
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop changes it while the threads start; a
            // reference would let writers use the wrong number range.
            writers.emplace_back([&array, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    array.addObject(t * kPerThread + i);
                }
            });
        }
        // The writers finish first, then the reader is told to stop. Joining the reader inside
        // this block keeps `quiet` in place until the last out-of-range access is done.
        for (std::thread &w : writers) {
            w.join();
        }
        stop = true;
        reader.join();
    }
    EXPECT_EQ(array.count(), kThreads * kPerThread);
}

TEST(MultiThreadObject, OperationsRunInOrderOnItsOwnQueue)
{
    RZMutableArray<int> array;
    EXPECT_EQ(array.queueLabel(), "COM.RZ.MUTABLEARRAY");
    std::atomic<std::thread::id> worker{};
    for (int i = 0; i < 100; ++i) {
        // `i` is copied because the operation may run after the loop has moved on. `worker` can be
        // a reference, as the call that fetches the copy below waits for the operations queued
        // before it.
        array.perform([i, &worker](std::vector<int> &v) {
            worker = std::this_thread::get_id();
            v.push_back(i);
        });
    }
    // This operation returns a value, so the caller has to wait for it. It stands behind the 100
    // appends in the queue, which is why the copy must hold all of them, in order.
    const std::vector<int> seen = array.perform([](std::vector<int> &v) { return v; });
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    }
    EXPECT_NE(worker.load(), std::this_thread::get_id());
}

TEST(AppLogger, TheConsoleAndSystemLogTakeTheUsersLevelAndTheFileEveryDetail)
{
    TOBRLogger::initWithColorsEnabled(false);
    const auto sinks = TOBRLogger::outputs();
    // The order is fixed: console, system log, file. The casts below rely on it and would give
    // null if the outputs changed places.
    ASSERT_EQ(sinks.size(), 3u);
    auto console = std::dynamic_pointer_cast<spdlog::sinks::ansicolor_stdout_sink_mt>(sinks[0]);
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->should_color());
    // The limit sits on the output, not on the logger, so a debug line can still reach the file.
    EXPECT_EQ(console->level(), spdlog::level::warn) << "no information or debug lines on the console";
    ASSERT_NE(std::dynamic_pointer_cast<spdlog::sinks::syslog_sink_mt>(sinks[1]), nullptr);
    EXPECT_EQ(sinks[1]->level(), spdlog::level::warn);
    // Makes calls to spdlog's global functions end up in the same outputs.
    EXPECT_EQ(spdlog::default_logger(), TOBRLogger::logger());

    // The process id sets this line apart from lines that an earlier run may have left in the same
    // file.
    const std::string detail = "a detail for the log file " + std::to_string(getpid());
    appLog().debug("{}", detail);
    // The file is read with no flush in between, so a debug line has to be on disk by the time the
    // log call returns.
    QFile file(TOBRLogger::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TOBRLogger::logFilePath().toStdString();
    EXPECT_TRUE(file.readAll().contains(QByteArray::fromStdString(detail)));
}

TEST(AppLogger, QtMessagesReachTheFileInTheFolderSetAndOnlyWarningsTheConsole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder is set before the start, because the start is what opens the log file in it.
    TOBRLogger::setLogFolder(folder.path());
    TOBRLogger::initWithColorsEnabled(false);
    EXPECT_EQ(TOBRLogger::logFilePath(), folder.path() + QStringLiteral("/voldex.log"));

    const std::string tag = std::to_string(getpid());
    testing::internal::CaptureStdout();
    qDebug("a Qt detail %s", tag.c_str());
    qWarning("a Qt warning %s", tag.c_str());
    // Ends the capture before the checks, so that their failure messages go to the real standard
    // output.
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("a Qt detail"), std::string::npos) << console;
    // "default" is the category Qt gives to messages logged without one. The level in the expected
    // text shows that qWarning arrives as a warning.
    EXPECT_NE(console.find("[warning] qt default: a Qt warning " + tag), std::string::npos) << console;

    QFile file(TOBRLogger::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TOBRLogger::logFilePath().toStdString();
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains(QByteArray::fromStdString("a Qt detail " + tag))) << written.constData();
    EXPECT_TRUE(written.contains(QByteArray::fromStdString("a Qt warning " + tag))) << written.constData();

    // Starts the log again away from the temporary folder, which is deleted when the test ends,
    // and gives Qt its own message handler back. Without this, later tests would log into a
    // removed directory.
    TOBRLogger::setLogFolder({});
    TOBRLogger::initWithColorsEnabled(false);
    qInstallMessageHandler(nullptr);
}

// The device SDK's threads log at any time, also while a log capture (or a new start of the log)
// changes the outputs: a change in the middle of a line must neither crash nor lose that output's
// lines while it is in place.
TEST(AppLogger, OutputsChangeWhileOtherThreadsLog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TOBRLogger::setLogFolder(folder.path());
    TOBRLogger::initWithColorsEnabled(false);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // `i` is copied per thread, `stop` is shared. The loops have no pause, so that changes of
        // the outputs are likely to fall into the middle of a line.
        writers.emplace_back([&stop, i] {
            while (!stop.load()) {
                appLog().trace("writer {}", i);
            }
        });
    }
    // With room for a single line, this buffer holds the newest one. The check for the mark
    // depends on that.
    auto kept = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1);
    TOBRLogger::addOutput(kept);
    for (int round = 0; round < 2000; ++round) {
        // `passing` loses its last reference in this scope at the end of the round. A writer that
        // is still passing a line to it must keep it alive on its own.
        auto passing = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
        TOBRLogger::addOutput(passing);
        TOBRLogger::removeOutput(passing);
        // True in rounds 499, 999, 1499 and 1999, so the log is restarted four times under load. A
        // restart replaces the outputs, which is why `kept` has to be added again.
        if (round % 500 == 499) {
            TOBRLogger::initWithColorsEnabled(false); // the outputs of a new start, then the capture again
            TOBRLogger::addOutput(kept);
        }
    }
    // The writers must be gone before the mark is logged; one more line from them would push it
    // out of the one-line buffer.
    stop.store(true);
    for (std::thread &t : writers) {
        t.join();
    }
    const std::string mark = "after the changes " + std::to_string(getpid());
    appLog().trace("{}", mark);
    const std::vector<std::string> last = kept->last_formatted();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NE(last[0].find(mark), std::string::npos) << last[0];
    // Four outputs mean that none of the 2000 passing buffers stayed behind and that `kept` is not
    // listed twice after the restarts.
    EXPECT_EQ(TOBRLogger::outputs().size(), 4u) << "the console, the system log, the file and the capture";
    TOBRLogger::removeOutput(kept);
    EXPECT_EQ(TOBRLogger::outputs().size(), 3u);

    TOBRLogger::setLogFolder({});
    TOBRLogger::initWithColorsEnabled(false);
}

} // namespace
