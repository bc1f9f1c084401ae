#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <deque>
#include <mutex>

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

// Queued work travels in GPosted rather than inside Qt's event: a standard
// mutex hands it over, which ThreadSanitizer can follow (it cannot see
// through Qt's uninstrumented event queue and would report every hand-off).
// The posted event only says that one more item waits.
std::mutex GPostedLock;  // guards GPosted, GReceiver and GReceiverApp
std::deque<TProc> GPosted;

void RunNextPosted()
{
    TProc proc;
    {
        std::lock_guard<std::mutex> lock(GPostedLock);
        if (GPosted.empty())
            return;
        proc = std::move(GPosted.front());
        GPosted.pop_front();
    }
    RunGuarded(proc);
}

class TPostedReceiver : public QObject {
protected:
    void customEvent(QEvent *) override { RunNextPosted(); }
};

QObject *GReceiver = nullptr;
QCoreApplication *GReceiverApp = nullptr;

const QEvent::Type GPostedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void Post(QCoreApplication *AApp, TProc AProc)
{
    {
        std::lock_guard<std::mutex> lock(GPostedLock);
        if (!GReceiver || GReceiverApp != AApp) {
            // Lives in the application's thread; kept for the process (one
            // per application object).
            GReceiver = new TPostedReceiver;
            GReceiver->moveToThread(AApp->thread());
            GReceiverApp = AApp;
            GPosted.clear();  // left by an application object that is gone
        }
        GPosted.push_back(std::move(AProc));
        // Posted under the lock the receiver takes too. Qt guards its event
        // queue with a lock ThreadSanitizer cannot see: this way two posting
        // threads are seen taking turns, and the event Qt frees on the
        // user-interface thread is seen made before.
        QCoreApplication::postEvent(GReceiver, new QEvent(GPostedEvent));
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
    Post(app, std::move(AProc));
}

void SetDispatcher(std::function<void(const TProc &)> ASynchronize, std::function<void(TProc)> AQueue)
{
    QMutexLocker lock(&GLock);
    GSync = std::move(ASynchronize);
    GQueue = std::move(AQueue);
}

} // namespace UiThread
