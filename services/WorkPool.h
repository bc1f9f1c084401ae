#pragma once
// A small bounded pool of worker threads for the service clients' background
// work (guide transfers, picture downloads). Tasks run first in first out, at
// most MaxThreads at a time; threads are made when work needs them and end
// after a while without work.
//
// Built on the standard library's mutex and condition variable rather than
// QThreadPool: ThreadSanitizer follows the hand-over of a task from the
// caller to its worker through pthread locks, not through Qt's futex paths.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkPool {
public:
    using TTask = std::function<void()>;

    explicit TWorkPool(int AMaxThreads, int AIdleMs = 30000);
    // Drops the queued tasks and waits for the running ones.
    ~TWorkPool();
    TWorkPool(const TWorkPool &) = delete;
    TWorkPool &operator=(const TWorkPool &) = delete;

    // Queues ATask. An exception leaving a task is swallowed.
    void Start(TTask ATask);
    // Drops the tasks that have not started; answers how many.
    int Clear();
    // Waits until nothing is queued or running.
    void WaitForDone();

    int MaxThreads() const;
    void SetMaxThreads(int AValue);   // at least 1
    int Running() const;
    int Queued() const;
    // Nothing queued or running (a task counts as running until its
    // captures are gone).
    bool Idle() const;

private:
    void Worker();
    // Caller holds FLock.
    void Grow();
    void JoinExited();

    // FLock guards every field below.
    mutable std::mutex FLock;
    std::condition_variable FWake;   // work queued, the limit raised, or stopping
    std::condition_variable FIdle;   // a task ended
    std::deque<TTask> FQueue;
    std::vector<std::thread> FThreads;
    std::vector<std::thread::id> FExited;
    int FMaxThreads;
    const int FIdleMs;
    int FRunning = 0;
    int FWaiting = 0;   // threads waiting for work
    int FLive = 0;      // threads made and not yet ended
    bool FStopping = false;
};
