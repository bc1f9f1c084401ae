#include "services/UiGate.h"

TUiGate::TUiGate()
    : FState(std::make_shared<TState>())
{
}

bool TUiGate::Synchronize(const UiThread::TProc &AProc)
{
    if (UiThread::IsUiThread()) {
        if (IsClosed())
            return false;
        try {
            AProc();
        } catch (...) {
        }
        return true;
    }
    // The queued work holds its own references: the waiter may have given up
    // (closed gate) by the time it runs, and then it must not run AProc, whose
    // captures may point into the waiter's stack.
    auto state = FState;
    auto done = std::make_shared<bool>(false);
    UiThread::Queue([state, done, AProc] {
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            if (state->Closed)
                return;
        }
        try {
            AProc();
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(state->Lock);
        *done = true;
        state->Changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->Lock);
    state->Changed.wait(lock, [&] { return *done || state->Closed; });
    return *done;
}

void TUiGate::Queue(UiThread::TProc AProc)
{
    auto state = FState;
    UiThread::Queue([state, proc = std::move(AProc)] {
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            if (state->Closed)
                return;
        }
        proc();
    });
}

void TUiGate::Close()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Closed = true;
    FState->Changed.notify_all();
}

bool TUiGate::IsClosed() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Closed;
}
