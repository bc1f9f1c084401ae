#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

namespace UiThread {

namespace {
QMutex GLock;  // guards GSync and GQueue
std::function<void(const TProc &)> GSync;
std::function<void(TProc)> GQueue;

void RunGuarded(const TProc &AProc)
{
    try {
        AProc();
    } catch (...) {
        // Work handed to the user-interface thread must never take it down.
    }
}
} // namespace

bool IsUiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void Synchronize(const TProc &AProc)
{
    std::function<void(const TProc &)> custom;
    {
        QMutexLocker lock(&GLock);
        custom = GSync;
    }
    if (custom) {
        custom(AProc);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || IsUiThread()) {
        RunGuarded(AProc);
        return;
    }
    QMetaObject::invokeMethod(app, [&AProc] { RunGuarded(AProc); }, Qt::BlockingQueuedConnection);
}

void Queue(TProc AProc)
{
    std::function<void(TProc)> custom;
    {
        QMutexLocker lock(&GLock);
        custom = GQueue;
    }
    if (custom) {
        custom(std::move(AProc));
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        RunGuarded(AProc);
        return;
    }
    QMetaObject::invokeMethod(app, [p = std::move(AProc)] { RunGuarded(p); }, Qt::QueuedConnection);
}

void SetDispatcher(std::function<void(const TProc &)> ASynchronize, std::function<void(TProc)> AQueue)
{
    QMutexLocker lock(&GLock);
    GSync = std::move(ASynchronize);
    GQueue = std::move(AQueue);
}

} // namespace UiThread
