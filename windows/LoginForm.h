#pragma once
// The modal dialog for the account's e-mail address and password. Accepted
// credentials are stored before the dialog closes with OK; new subscribers are
// sent to the operator's registration page. The account calls run on a worker
// thread so the dialog keeps painting and can be moved while the service is
// slow; its buttons stay disabled until the reply is in.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class TSettings;
class TTorvix;

// The address rules of the dialog: an "@" whose local part is not empty, a
// domain of at least 5 characters with a dot followed by at least two more,
// no "..", "@@" or ".@", no leading "." or "@", and only + - . _ 0-9 A-Z a-z.
bool IsValidEmail(const QString &AText);
// Every character is one of + - . _ 0-9 A-Z a-z.
bool AllowedChars(const QString &AText);

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    enum class TPage { tiLogin, tiRegister, tiPin, tiExtern };

    TfrmLogin(TTorvix &AAccount, TSettings &ASettings, QWidget *AParent = nullptr);
    ~TfrmLogin() override;

    void UpdateTranslation();
    void ResetMasks();
    void UpdateRegisterLink();

    TPage Page() const;
    bool Busy() const { return FBusy; }
    bool UseTorvixLogin() const { return FUseTorvixLogin; }

    // Messages go through this (a message box unless a test replaces it).
    void SetMessageHandler(std::function<void(const QString &)> AHandler) { FShowMessage = std::move(AHandler); }

    // The button and link flows, public so the main window's tests and the
    // screenshot hook can drive them.
    void btnLogInClick();
    void lblRegisterClick();
    void btnRegisterExternClick(bool AOpenPage);
    void btnBackClick(bool AFromPin);
    void btnNextClick();
    void btnOkPinClick();

    QLineEdit *edMail = nullptr;
    QLineEdit *edPassword = nullptr;
    QLineEdit *edMailRegister = nullptr;
    QLineEdit *edRegisterPIN = nullptr;
    QLineEdit *edRegisterPassword = nullptr;
    QPushButton *btnLogIn = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnPinBack = nullptr;
    QPushButton *btnOkPin = nullptr;
    QPushButton *btnBackExtern = nullptr;
    QPushButton *btnRegisterExtern = nullptr;
    QLabel *lblNoUser = nullptr;
    QLabel *lblRegister = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateLayout();
    void FormCreate();
    void FormShow();
    void edMailChange();
    void edMailRegisterChange();
    void edRegisterPINChange();
    void tcMainChange();
    void SlideTo(TPage APage, bool ABackwards);
    void ShowMessage(const QString &AText);
    // Runs ACall on the worker, then ADone with its result on this thread.
    void RunAccountCall(std::function<bool()> ACall, std::function<void(bool)> ADone);
    void SetBusy(bool ABusy);

    TTorvix &FAccount;
    TSettings &FSettings;
    bool FUseTorvixLogin = false;
    bool FBusy = false;
    bool FShownOnce = false;
    std::function<void(const QString &)> FShowMessage;
    // One account call at a time; the destructor waits for it, since it uses
    // the account client and answers to this window.
    std::unique_ptr<QThreadPool> FWorker;

    QLabel *imgHeader = nullptr;
    QLabel *lblLogin = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblDescriptionMail = nullptr;
    QLabel *lblPinDescription = nullptr;
    QLabel *lblRegisterExtern = nullptr;
    QLabel *lblBusy = nullptr;
    QProgressBar *pbBusy = nullptr;
    QFrame *rectLogin = nullptr;
    QFrame *rectBottom = nullptr;
    QStackedWidget *tcMain = nullptr;
};
