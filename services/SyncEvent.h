#pragma once
// A waitable event in the manner of the platform's event objects: manual-reset
// events stay set until reset, auto-reset events release one waiter and clear
// themselves. Worker threads of the service clients sleep on these.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TSyncEvent {
public:
    explicit TSyncEvent(bool AManualReset, bool AInitiallySet = false)
        : FManualReset(AManualReset), FSet(AInitiallySet) {}

    void Set()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSet = true;
        if (FManualReset)
            FChanged.notify_all();
        else
            FChanged.notify_one();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSet = false;
    }

    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSet;
    }

    // Waits until set; false when ATimeoutMs (>= 0) passed first.
    bool Wait(int ATimeoutMs = -1)
    {
        std::unique_lock<std::mutex> lock(FLock);
        const auto ready = [this] { return FSet; };
        if (ATimeoutMs < 0)
            FChanged.wait(lock, ready);
        else if (!FChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), ready))
            return false;
        if (!FManualReset)
            FSet = false;
        return true;
    }

private:
    mutable std::mutex FLock;  // guards FSet
    std::condition_variable FChanged;
    const bool FManualReset;
    bool FSet;
};
