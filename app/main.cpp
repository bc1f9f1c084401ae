// Lumaro Max: creates the main window and runs the event loop until it closes.
#include "app/Application.h"
#include "app/MainForm.h"
#include "core/CommandLine.h"
#include "core/Globals.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "playback/WebEngineSetup.h"
#include "widgets/Style.h"

#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>

namespace {

// --help and --version answer without a display, so the command line is read
// before the widget application exists.
TCommandLine ReadCommandLine(int &AArgc, char **AArgv)
{
    QCoreApplication probe(AArgc, AArgv);
    return ParseCommandLine(probe.arguments());
}

} // namespace

int main(int argc, char **argv)
{
    const TCommandLine line = ReadCommandLine(argc, argv);
    switch (line.Action) {
    case TCommandLine::TAction::Help:
    case TCommandLine::TAction::Version:
        std::fputs(qPrintable(line.Text.endsWith(QLatin1Char('\n')) ? line.Text : line.Text + QLatin1Char('\n')), stdout);
        return 0;
    case TCommandLine::TAction::Error:
        std::fprintf(stderr, "%s\n", qPrintable(line.Text));
        return 2;
    case TCommandLine::TAction::Run:
        break;
    }

    // The web engine reads its flags when the application is made: an
    // installed Widevine module must be named before.
    WebEngineSetup::ApplyWidevineModule(QDir::homePath());
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("LumaroMax"));
    TApplication::setApplicationDisplayName(QStringLiteral("Lumaro Max"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumaromax"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/logo.png")));
    // The program speaks German whatever the desktop's language: day names
    // and number forms must match its texts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // One program per data folder: a second start hands its command line to
    // the first and ends.
    TSingleInstance instance(GetDataFolder());
    if (!instance.TryAcquire()) {
        if (instance.SendToRunning(app.arguments().mid(1)))
            return 0;
        std::fprintf(stderr, "Lumaro Max läuft bereits, antwortet aber nicht.\n");
        return 1;
    }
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
    QObject::connect(&instance, &TSingleInstance::MessageReceived, mainForm,
                     [mainForm](const QStringList &AArguments) { mainForm->HandleSecondStart(AArguments); });
    if (!line.Channel.isEmpty())
        mainForm->TuneCommandLineChannel(line.Channel);
    mainForm->show();
    // Opens a window by name once the main window is up (screenshots, manual checks).
    if (const QString name = qEnvironmentVariable("LUMARO_SHOW_WINDOW"); !name.isEmpty())
        QTimer::singleShot(500, mainForm, [mainForm, name] { mainForm->ShowNamedWindow(name); });
    const int result = app.exec();
    // Normally gone with its close; otherwise its destructor still saves.
    delete guard.data();
    return result;
}
