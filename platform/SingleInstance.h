#pragma once
// One program per data folder. The first start holds a lock file in the data
// folder and listens on a local socket named after the folder; a second start
// finds the lock taken, hands its command line to the first over the socket
// and exits. A lock left behind by a crash names a process that no longer
// runs and is taken over.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &ADataFolder, QObject *AParent = nullptr);
    ~TSingleInstance() override;

    // True when this process now owns the data folder (and listens for later
    // starts); false when another running process owns it.
    bool TryAcquire();
    bool Acquired() const { return FAcquired; }

    // Sends AArguments to the process that owns the folder. False when none
    // answered within ATimeoutMs (it may be starting or gone).
    bool SendToRunning(const QStringList &AArguments, int ATimeoutMs = 3000) const;

    // The local socket name for a data folder: the same folder gives the same
    // name for every process of this user.
    static QString ServerName(const QString &ADataFolder);

signals:
    // A later start's command line (without the program name).
    void MessageReceived(const QStringList &AArguments);

private:
    void ReadConnection();

    QString FDataFolder;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    bool FAcquired = false;
};
