#pragma once
// The application object of the program. It drops exceptions that would
// otherwise leave an event handler of the user-interface thread, so one faulty
// handler never ends the program, and it turns SIGTERM and SIGINT into an
// orderly close of the main window (the same path as "Beenden"), so the files
// are saved when the session ends or a test stops the program.

#include <QApplication>
#include <functional>

class QSocketNotifier;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &AArgc, char **AArgv);
    ~TApplication() override;

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

    // AOnTerminate runs on the user-interface thread after SIGTERM or SIGINT.
    void InstallTerminationHandler(std::function<void()> AOnTerminate);

private:
    void HandleSignal();

    std::function<void()> FOnTerminate;
    QSocketNotifier *FSignalNotifier = nullptr;
};
