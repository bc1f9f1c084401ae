#pragma once
// Hand-off to the user-interface thread that its owner can close. A worker
// waiting in Synchronize while the owner is being destroyed on the
// user-interface thread would otherwise wait forever (the thread it waits for
// is busy in the destructor); after Close() every waiting hand-off returns at
// once and every queued one is discarded without running.

#include "platform/UiThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class TUiGate {
public:
    TUiGate();

    // Runs AProc on the user-interface thread and waits for it. False, without
    // running AProc (or without waiting for its end), once the gate is closed.
    bool Synchronize(const UiThread::TProc &AProc);

    // Runs AProc later on the user-interface thread unless the gate has been
    // closed by then.
    void Queue(UiThread::TProc AProc);

    // Call on the user-interface thread.
    void Close();
    bool IsClosed() const;

private:
    struct TState {
        std::mutex Lock;  // guards Closed and the Done flags of the waiting hand-offs
        std::condition_variable Changed;
        bool Closed = false;
    };
    std::shared_ptr<TState> FState;
};
