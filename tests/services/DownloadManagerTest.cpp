// The background download manager against the sandbox head-end's logo route:
// what is dropped, what is delivered (error pages too) and where, Abort,
// owners that go away, destruction with downloads running, the limit, the
// archive branch of RequestStream and the blocking DownloadToStream.

#include "support/TestSupport.h"
#include "data/LogoArchive.h"
#include "headend/MiddlewareRoutes.h"
#include "platform/UiThread.h"
#include "services/DownloadManager.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <zip.h>

namespace {

class DownloadManagerConcurrency : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<TMiddlewareState>().Reset();
    }
    // Addresses land on the head-end's logo route; id 27 has a logo, while 999999 gets the 404
    // page. Requests counts every hit on that route, dropped ones included.
    static QString Logo(int AId) { return HeadEnd().BaseUrl() + QStringLiteral("/logos/%1.png").arg(AId); }
    static int Requests() { return HeadEnd().RequestCount("mw.logo"); }

    // Records each delivery: body and owner, and whether it came on the
    // user-interface thread.
    TOnStreamAvailableDirect Recorder()
    {
        // The lambda captures the fixture, so each delivery appends exactly one body and one owner
        // and index i of both lists describes the same call. The checks run inside the callback,
        // so a delivery off the user-interface thread, or one with a stream not at position 0,
        // fails at the moment it happens.
        return [this](QIODevice *AStream, QObject *AOwner) {
            EXPECT_TRUE(UiThread::IsUiThread());
            EXPECT_EQ(0, AStream->pos());
            FBodies << AStream->readAll();
            FOwners << AOwner;
        };
    }
    // Pumps events until the manager is idle: every request has been
    // delivered or dropped, so nothing more can arrive.
    static void Settle(TDownloadManager &AManager)
    {
        // Idle alone is not enough: a delivery already posted to this thread when the manager
        // turned idle only runs in the following processEvents, and without it such a late call
        // would land after the test's assertions.
        ASSERT_TRUE(WaitFor([&] { return AManager.Idle(); }));
        QCoreApplication::processEvents();
    }

    QList<QByteArray> FBodies;
    QList<QObject *> FOwners;
};

TEST_F(DownloadManagerConcurrency, DeliversBodiesWithTheirOwnerErrorPagesIncluded)
{
    TDownloadManager manager;
    QObject owner;
    manager.Add(Logo(27), &owner, Recorder());
    ASSERT_TRUE(WaitFor([&] { return FBodies.size() == 1; }));
    EXPECT_TRUE(FBodies[0].startsWith("\x89PNG"));
    EXPECT_EQ(&owner, FOwners[0]);

    // A null owner is accepted and passed through to the callback unchanged.
    manager.Add(Logo(999999), nullptr, Recorder());  // 404
    ASSERT_TRUE(WaitFor([&] { return FBodies.size() == 2; }));
    EXPECT_EQ("not found", FBodies[1]);
    EXPECT_EQ(nullptr, FOwners[1]);

    // Drop cuts the reply. The request still reaches the head-end, so a count of 3 proves the
    // third download was sent and only its delivery was withheld.
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.logo", drop);
    manager.Add(Logo(27), &owner, Recorder());
    // Settle rather than WaitFor, because the expectation is that nothing arrives.
    Settle(manager);
    EXPECT_EQ(3, Requests());
    EXPECT_EQ(2, FBodies.size()) << "a failed transfer gets no call";
}

TEST_F(DownloadManagerConcurrency, EmptyAddressesMissingCallbacksAndGoneOwnersGetNothing)
{
    TDownloadManager manager;
    manager.Add(QString(), nullptr, Recorder());
    manager.Add(Logo(27), nullptr, TOnStreamAvailableDirect());
    // Both refusals happen inside Add itself: the queue count is 0 straight away, with no events
    // pumped.
    EXPECT_EQ(0, manager.Queued());

    THeadEndFault slow;
    slow.LatencyMs = 150;
    HeadEnd().SetFault("mw.logo", slow);
    auto owner = std::make_unique<QObject>();
    manager.Add(Logo(27), owner.get(), Recorder());
    // Waiting until the head-end has the request makes the owner die mid-transfer rather than
    // before sending; the 150 ms latency keeps the transfer open across the reset.
    ASSERT_TRUE(WaitFor([] { return Requests() == 1; }));
    owner.reset();
    Settle(manager);
    EXPECT_EQ(1, Requests());
    EXPECT_TRUE(FBodies.isEmpty());
}

TEST_F(DownloadManagerConcurrency, AbortSilencesRunningDownloadsAndDropsWhatComesBeforeTheyEnd)
{
    TDownloadManager manager;
    THeadEndFault slow;
    slow.LatencyMs = 300;
    // The slowdown is meant for the first request only, which lets the later Logo(28) at the end
    // be answered without delay.
    slow.Remaining = 1;
    HeadEnd().SetFault("mw.logo", slow);
    manager.Add(Logo(27), nullptr, Recorder());
    ASSERT_TRUE(WaitFor([] { return Requests() == 1; }));
    manager.Abort();
    manager.Add(Logo(28), nullptr, Recorder());  // dropped: a download is still running
    Settle(manager);
    // One request means the Logo(28) added during the running download was never sent.
    EXPECT_EQ(1, Requests());
    EXPECT_TRUE(FBodies.isEmpty());

    manager.Add(Logo(28), nullptr, Recorder());  // nothing running any more: served
    ASSERT_TRUE(WaitFor([&] { return FBodies.size() == 1; }));
    EXPECT_EQ(2, Requests());
}

TEST_F(DownloadManagerConcurrency, AbortWithNothingRunningDropsNothingAddedAfterIt)
{
    TDownloadManager manager;
    // Waiting for an empty queue first guarantees that Abort meets a manager with nothing running.
    ASSERT_TRUE(WaitFor([&] { return manager.Queued() == 0; }));
    manager.Abort();
    manager.Add(Logo(27), nullptr, Recorder());  // at once, before the queue is seen empty
    EXPECT_TRUE(WaitFor([&] { return FBodies.size() == 1; }));
}

TEST_F(DownloadManagerConcurrency, NeverMoreDownloadsThanTheLimit)
{
    TDownloadManager manager;
    EXPECT_EQ(100, manager.MaxDownloads());
    // The default limit of 100 is checked before it is lowered to 3. Ten downloads at 60 ms each
    // must then overlap: at most 3 at once proves the cap, and at least 2 shows they run in
    // parallel rather than one after another.
    manager.SetMaxDownloads(3);
    THeadEndFault slow;
    slow.LatencyMs = 60;
    HeadEnd().SetFault("mw.logo", slow);
    for (int i = 0; i < 10; ++i)
        manager.Add(Logo(27), nullptr, Recorder());
    ASSERT_TRUE(WaitFor([&] { return FBodies.size() == 10; }));
    EXPECT_LE(HeadEnd().MaxConcurrent("mw.logo"), 3);
    EXPECT_GE(HeadEnd().MaxConcurrent("mw.logo"), 2);
}

TEST_F(DownloadManagerConcurrency, DestroyingWithDownloadsRunningDeliversNothing)
{
    THeadEndFault slow;
    slow.LatencyMs = 200;
    HeadEnd().SetFault("mw.logo", slow);
    {
        TDownloadManager manager;
        for (int i = 0; i < 4; ++i)
            manager.Add(Logo(27), nullptr, Recorder());
        // At least one request must be at the head-end, so the scope ends while transfers are in
        // flight and the destructor has to deal with them.
        ASSERT_TRUE(WaitFor([] { return Requests() >= 1; }));
    }
    // The destructor has waited for the downloads; anything they had handed
    // to this thread runs now.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FBodies.isEmpty());
}

TEST_F(DownloadManagerConcurrency, ArchiveEntriesAreServedAtOnceWithoutTheNetwork)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logos.zip"));
    int error = 0;
    // ZIP_TRUNCATE empties any existing file, and a null handle means opening failed with the
    // reason in error.
    zip_t *zip = zip_open(file.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, zip);
    static const char png[] = "\x89PNG-demo";
    // sizeof(png) - 1 leaves out the terminating NUL, so the entry holds exactly the bytes that
    // QByteArray(png) compares against. A last argument of 0 tells libzip not to free the static
    // buffer.
    zip_file_add(zip, "Das Erste HD.png", zip_source_buffer(zip, png, sizeof(png) - 1, 0), ZIP_FL_ENC_UTF_8);
    // The archive is only written when zip_close returns 0.
    ASSERT_EQ(0, zip_close(zip));
    TLogoArchive logos;
    ASSERT_TRUE(logos.Open(file));

    QObject owner;
    RequestStream(QStringLiteral("zip://Das Erste HD.png"), &logos, Recorder(), &owner);
    ASSERT_EQ(1, FBodies.size()) << "delivered before RequestStream returns";
    EXPECT_EQ(QByteArray(png), FBodies[0]);
    EXPECT_EQ(&owner, FOwners[0]);

    // None of these may deliver: a missing entry, a zip address with no archive, and an empty
    // callback. A Requests count of 0 also shows that none of them went to the network, not even
    // the zip address lacking an archive.
    RequestStream(QStringLiteral("zip://Arte.png"), &logos, Recorder(), &owner);
    RequestStream(QStringLiteral("zip://Das Erste HD.png"), nullptr, Recorder(), &owner);
    RequestStream(Logo(27), &logos, TOnStreamAvailableDirect(), &owner);
    // RequestStream goes through the shared DownloadManager(), so that is the instance whose idle
    // state matters here.
    Settle(DownloadManager());
    EXPECT_EQ(1, FBodies.size());
    EXPECT_EQ(0, Requests());

    // An ordinary web address goes to the network even when an archive is given: one request,
    // delivered asynchronously.
    RequestStream(Logo(27), &logos, Recorder(), &owner);
    ASSERT_TRUE(WaitFor([&] { return FBodies.size() == 2; }));
    EXPECT_EQ(1, Requests());
}

TEST_F(DownloadManagerConcurrency, DownloadToStreamBlocksAndKeepsTheTargetOnFailure)
{
    QBuffer target;
    // The content type given as the third argument is sent with the request, and the head-end
    // records it as ContentType.
    ASSERT_TRUE(DownloadToStream(Logo(27), target, QStringLiteral("image/png")));
    EXPECT_EQ(0, target.pos());
    EXPECT_TRUE(target.data().startsWith("\x89PNG"));
    EXPECT_EQ("image/png", HeadEnd().State<TMiddlewareState>().Requests("mw.logo").back().ContentType);

    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.logo", drop);
    // The buffer contents from the successful download serve as the yardstick: a failed transfer
    // must leave them untouched.
    const QByteArray before = target.data();
    EXPECT_FALSE(DownloadToStream(Logo(27), target));
    EXPECT_EQ(before, target.data());
}

} // namespace
