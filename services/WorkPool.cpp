#include "services/WorkPool.h"

#include <algorithm>
#include <chrono>

TWorkPool::TWorkPool(int AMaxThreads, int AIdleMs)
    : FMaxThreads(std::max(1, AMaxThreads)), FIdleMs(std::max(1, AIdleMs))
{
}

TWorkPool::~TWorkPool()
{
    std::vector<std::thread> threads;
    {
        std::unique_lock<std::mutex> lock(FLock);
        FStopping = true;
        FQueue.clear();
        FWake.notify_all();
        threads.swap(FThreads);
    }
    for (std::thread &t : threads)
        if (t.joinable())
            t.join();
}

void TWorkPool::Start(TTask ATask)
{
    if (!ATask)
        return;
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping)
        return;
    JoinExited();
    FQueue.push_back(std::move(ATask));
    Grow();
    FWake.notify_one();
}

void TWorkPool::Grow()
{
    // One thread per queued task that no waiting thread will take, within
    // the limit on running tasks.
    const int wanted = std::min<int>(FMaxThreads - FRunning, static_cast<int>(FQueue.size())) - FWaiting;
    for (int i = 0; i < wanted && FLive < FMaxThreads; ++i) {
        try {
            FThreads.emplace_back([this] { Worker(); });
            ++FLive;
        } catch (...) {
            // No thread to be had now: the queued work waits for a running one.
            break;
        }
    }
}

void TWorkPool::JoinExited()
{
    // An exited worker touches nothing after it put its id here, so it may
    // be joined while the lock is held.
    for (const std::thread::id id : FExited) {
        const auto it = std::find_if(FThreads.begin(), FThreads.end(),
                                     [id](const std::thread &t) { return t.get_id() == id; });
        if (it != FThreads.end()) {
            it->join();
            FThreads.erase(it);
        }
    }
    FExited.clear();
}

void TWorkPool::Worker()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FStopping)
            break;
        if (!FQueue.empty() && FRunning < FMaxThreads) {
            TTask task = std::move(FQueue.front());
            FQueue.pop_front();
            ++FRunning;
            lock.unlock();
            try {
                task();
            } catch (...) {
            }
            // The task's captures go before the pool counts it as done, so a
            // waiter never sees a finished pool still holding them.
            task = nullptr;
            lock.lock();
            --FRunning;
            FIdle.notify_all();
            // A slot is free: a queued task may go on another waiting thread.
            if (!FQueue.empty())
                FWake.notify_one();
            continue;
        }
        ++FWaiting;
        const bool woken = FWake.wait_for(lock, std::chrono::milliseconds(FIdleMs), [this] {
            return FStopping || (!FQueue.empty() && FRunning < FMaxThreads);
        });
        --FWaiting;
        if (!woken && FQueue.empty())
            break;
    }
    --FLive;
    if (!FStopping)
        FExited.push_back(std::this_thread::get_id());
}

int TWorkPool::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    const int n = static_cast<int>(FQueue.size());
    FQueue.clear();
    FIdle.notify_all();
    return n;
}

void TWorkPool::WaitForDone()
{
    std::unique_lock<std::mutex> lock(FLock);
    FIdle.wait(lock, [this] { return FRunning == 0 && (FQueue.empty() || FStopping); });
}

int TWorkPool::MaxThreads() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FMaxThreads;
}

void TWorkPool::SetMaxThreads(int AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMaxThreads = std::max(1, AValue);
    Grow();
    FWake.notify_all();
}

int TWorkPool::Running() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRunning;
}

int TWorkPool::Queued() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FQueue.size());
}

bool TWorkPool::Idle() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRunning == 0 && FQueue.empty();
}
