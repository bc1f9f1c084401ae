// Lumaro Max: creates the main window and runs the event loop until it closes.
#include "app/Application.h"
#include "app/MainForm.h"
#include "platform/Platform.h"
#include "widgets/Style.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("LumaroMax"));
    TApplication::setApplicationDisplayName(QStringLiteral("Lumaro Max"));
    Style::Apply(app);
    Platform::SetDocumentOpener([](const QString &AUrlOrFile) {
        return QDesktopServices::openUrl(QUrl::fromUserInput(AUrlOrFile));
    });

    // Installed before the window exists, so that a signal during start-up
    // waits for the event loop and then closes the window in order. An open
    // modal dialog (login, region) is closed first and the main window once its
    // loop has returned, so the shutdown does not run inside the dialog.
    QPointer<TfrmMain> guard;
    std::function<void(int)> terminate = [&guard, &terminate](int AAttempt) {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && AAttempt < 10) {
            modal->close();
            QTimer::singleShot(0, [&terminate, AAttempt] { terminate(AAttempt + 1); });
            return;
        }
        if (guard)
            guard->close();
        else
            QCoreApplication::quit();
    };
    app.InstallTerminationHandler([&terminate] { terminate(0); });
    TfrmMain *mainForm = new TfrmMain();
    guard = mainForm;
    mainForm->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program, whatever other windows are open.
    QObject::connect(mainForm, &QObject::destroyed, &app, &QCoreApplication::quit);
    mainForm->show();
    // Opens a window by name once the main window is up (screenshots, manual checks).
    if (const QString name = qEnvironmentVariable("LUMARO_SHOW_WINDOW"); !name.isEmpty())
        QTimer::singleShot(500, mainForm, [mainForm, name] { mainForm->ShowNamedWindow(name); });
    const int result = app.exec();
    // Normally gone with its close; otherwise its destructor still saves.
    delete guard.data();
    return result;
}
