// The bounded pool under the guide download and the picture downloads: the
// limit holds, queued work can be dropped, a raised limit starts what waits,
// a failing task costs only itself, and the pool's end waits for running
// work. Tasks are held at a gate instead of sleeping.

#include "services/WorkPool.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds tasks until opened; counts how many are inside and the most at once.
class TGate {
public:
    void Pass()
    {
        std::unique_lock<std::mutex> lock(FLock);
        ++FInside;
        FMost = std::max(FMost, FInside);
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
        --FInside;
        ++FPassed;
        FChanged.notify_all();
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // Waits until exactly AInside tasks wait at the gate.
    void AwaitInside(int AInside)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [&] { return FInside == AInside; });
    }
    void AwaitPassed(int APassed)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [&] { return FPassed == APassed; });
    }
    int Most()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FMost;
    }
    int Passed()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FPassed;
    }

private:
    std::mutex FLock;   // guards everything below
    std::condition_variable FChanged;
    bool FOpen = false;
    int FInside = 0;
    int FMost = 0;
    int FPassed = 0;
};

TEST(WorkPoolConcurrency, RunsAtMostTheLimitAndDropsWhatIsCleared)
{
    TGate gate;
    TWorkPool pool(3);
    for (int i = 0; i < 10; ++i)
        pool.Start([&] { gate.Pass(); });
    gate.AwaitInside(3);
    EXPECT_EQ(pool.Running(), 3);
    EXPECT_EQ(pool.Queued(), 7);
    EXPECT_FALSE(pool.Idle());
    EXPECT_EQ(pool.Clear(), 7);
    gate.Open();
    pool.WaitForDone();
    EXPECT_TRUE(pool.Idle());
    EXPECT_EQ(gate.Passed(), 3);
    EXPECT_EQ(gate.Most(), 3);
}

TEST(WorkPoolConcurrency, ARaisedLimitStartsWaitingWorkALoweredOneHoldsItBack)
{
    TGate gate;
    TWorkPool pool(1);
    for (int i = 0; i < 4; ++i)
        pool.Start([&] { gate.Pass(); });
    gate.AwaitInside(1);
    pool.SetMaxThreads(3);
    gate.AwaitInside(3);
    EXPECT_EQ(pool.Queued(), 1);
    pool.SetMaxThreads(0);   // stored as 1
    EXPECT_EQ(pool.MaxThreads(), 1);
    gate.Open();
    pool.WaitForDone();
    EXPECT_EQ(gate.Passed(), 4);
    EXPECT_EQ(gate.Most(), 3);
}

TEST(WorkPoolConcurrency, AFailingTaskCostsOnlyItselfAndTheEndWaitsForRunningWork)
{
    TGate gate;
    std::atomic<int> after{0};
    std::thread opener;
    {
        TWorkPool pool(2);
        pool.Start([] { throw 42; });
        pool.Start([&] { gate.Pass(); });
        pool.Start([&] { ++after; });
        gate.AwaitInside(1);
        pool.Start([&] { gate.Pass(); });
        gate.AwaitInside(2);
        EXPECT_EQ(after.load(), 1);
        // The pool goes while two tasks wait at the gate: its end must wait
        // for them, so the gate opens from another thread.
        opener = std::thread([&] { gate.Open(); });
    }
    EXPECT_EQ(gate.Passed(), 2);
    opener.join();
}

TEST(WorkPoolConcurrency, IdleThreadsEndAndNewWorkMakesNewOnes)
{
    TGate gate;
    gate.Open();
    TWorkPool pool(2, 1);   // threads end after a millisecond without work
    for (int round = 1; round <= 3; ++round) {
        pool.Start([&] { gate.Pass(); });
        gate.AwaitPassed(round);
        pool.WaitForDone();
    }
    EXPECT_TRUE(pool.Idle());
}

} // namespace
