#pragma once
// Hand-off of work to the user-interface thread. Background code in the core
// library calls Synchronize (wait until done) or Queue (fire and forget); the
// shell's event loop runs the work. Without a running application object the
// work runs at once on the calling thread, so unit tests need no event loop;
// a test may also install its own dispatcher.

#include <functional>

namespace UiThread {

using TProc = std::function<void()>;

// Runs AProc on the user-interface thread and waits for it. Called on that
// thread it runs at once. Exceptions thrown by AProc are swallowed there.
void Synchronize(const TProc &AProc);

// Runs AProc later on the user-interface thread.
void Queue(TProc AProc);

// True on the thread that owns the application object (or when none exists).
bool IsUiThread();

// Replaces the hand-off for tests; empty functions restore the default.
void SetDispatcher(std::function<void(const TProc &)> ASynchronize,
                   std::function<void(TProc)> AQueue);

} // namespace UiThread
