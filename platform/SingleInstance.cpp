/*
 * Keeps one running process per data folder and carries later command lines to it. TryAcquire
 * takes a lock file without waiting, clears a leftover socket and listens on a name derived from
 * the folder. ReadConnection reads length-framed argument lists from each peer and emits
 * MessageReceived. SendToRunning, used by a process that lost the lock, connects under the same
 * name with retries and writes one framed message. Both sides fix the QDataStream version to
 * Qt_6_0, so they agree on the bytes.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {

// A message is a length-prefixed QDataStream of the argument list; a peer
// that sends anything else or more than this is dropped.
constexpr qint64 MaxMessageBytes = 64 * 1024;

// A 100-byte payload becomes a 104-byte message whose first four bytes hold 100 as a QDataStream
// quint32.
QByteArray EncodeArguments(const QStringList &AArguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << AArguments;
    QByteArray message;
    QDataStream frame(&message, QIODevice::WriteOnly);
    frame.setVersion(QDataStream::Qt_6_0);
    frame << static_cast<quint32>(payload.size());
    message.append(payload);
    return message;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &ADataFolder, QObject *AParent)
    : QObject(AParent), FDataFolder(ADataFolder)
{
}

TSingleInstance::~TSingleInstance()
{
    // The server is closed and the lock released. FServer is a child of this object and is deleted
    // with it.
    if (FServer)
        FServer->close();
    if (FLock)
        FLock->unlock();
}

QString TSingleInstance::ServerName(const QString &ADataFolder)
{
    // The absolute cleaned path, so a relative spelling of the same folder gives the same name.
    // The name is built from the user id and the first 16 hex digits of its SHA-1 hash.
    const QString folder = QDir::cleanPath(QDir(ADataFolder).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("lumaromax-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

bool TSingleInstance::TryAcquire()
{
    // Repeated calls keep the lock already held.
    if (FAcquired)
        return true;
    // The folder must exist before the lock file can be created in it.
    QDir().mkpath(FDataFolder);
    FLock = std::make_unique<QLockFile>(QDir(FDataFolder).filePath(QStringLiteral("lumaromax.lock")));
    // Only a lock whose process is gone is stale: a program that has run for
    // hours keeps its lock however old the file is.
    FLock->setStaleLockTime(0);
    // A timeout of 0 tries once and does not wait.
    if (!FLock->tryLock(0)) {
        // An empty FLock keeps the destructor from calling unlock on a lock this process never
        // held.
        FLock.reset();
        return false;
    }
    FAcquired = true;
    const QString name = ServerName(FDataFolder);
    // A socket file left by a crashed owner would make listen fail; holding
    // the lock, we are the only one who may remove it.
    QLocalServer::removeServer(name);
    FServer = new QLocalServer(this);
    // Only the same user may connect.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (FServer->listen(name))
        connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::ReadConnection);
    return true;
}

void TSingleInstance::ReadConnection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Each socket deletes itself once its peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Caps buffered data at one full message plus its 4-byte prefix.
            if (socket->bytesAvailable() > MaxMessageBytes + 4) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4)
                return;
            QDataStream frame(socket);
            frame.setVersion(QDataStream::Qt_6_0);
            quint32 size = 0;
            // The device transaction records what is read from here on, including the raw
            // socket->read below.
            frame.startTransaction();
            frame >> size;
            if (size > MaxMessageBytes) {
                socket->abort();
                return;
            }
            const QByteArray payload = socket->read(size);
            // If 100 bytes are announced but only 60 have arrived, the rollback puts the prefix
            // and the 60 bytes back, and the next readyRead starts over.
            if (payload.size() < static_cast<qsizetype>(size)) {
                frame.rollbackTransaction();
                return;
            }
            frame.commitTransaction();
            QDataStream in(payload);
            in.setVersion(QDataStream::Qt_6_0);
            QStringList arguments;
            in >> arguments;
            // A payload that is not a string list drops the peer.
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->write("ok", 2);
            socket->flush();
            emit MessageReceived(arguments);
        });
    }
}

bool TSingleInstance::SendToRunning(const QStringList &AArguments, int ATimeoutMs) const
{
    const QString name = ServerName(FDataFolder);
    QElapsedTimer timer;
    timer.start();
    // The owner may still be starting: keep trying until it listens.
    while (timer.elapsed() < ATimeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(name);
        // Each wait gets the time still left, but at least 1 ms.
        if (socket.waitForConnected(std::max<int>(1, ATimeoutMs - int(timer.elapsed())))) {
            socket.write(EncodeArguments(AArguments));
            if (!socket.waitForBytesWritten(std::max<int>(1, ATimeoutMs - int(timer.elapsed()))))
                return false;
            socket.disconnectFromServer();
            return true;
        }
        QLocalSocket::LocalSocketError error = socket.error();
        // Only "nobody listens yet" is retried. Any other error ends at once.
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
            return false;
        // With the default 3000 ms this allows roughly 60 attempts.
        QThread::msleep(50);
    }
    return false;
}
