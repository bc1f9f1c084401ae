/*
 * Drives the login dialog: four stacked pages (login, e-mail registration, PIN and password,
 * external registration) built once in CreateLayout, plus a bottom link that leads from the login
 * page towards registration. Each edit's textChanged reruns a change handler that enables its
 * page's action button only while the input passes IsValidEmail or is non-empty and no account
 * call is running. Button handlers pass their TTorvix call to RunAccountCall, which runs it on a
 * one-thread pool, keeps FBusy set around it and hands the result back on the GUI thread. Page
 * changes go through SlideTo. FormCreate sizes and resets the dialog, and the first showEvent
 * loads the stored credentials and the texts.
 */
#include "windows/LoginForm.h"
#include "windows/DialogHeader.h"

#include "core/Globals.h"
#include "core/ServiceUrls.h"
#include "core/Settings.h"
#include "services/Torvix.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

// An empty string passes, so callers must check for emptiness themselves, as IsValidEmail does for
// the local part and the domain.
bool AllowedChars(const QString &AText)
{
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        const bool ok = u == u'+' || u == u'-' || u == u'.' || u == u'_' || (u >= u'0' && u <= u'9')
                        || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!ok)
            return false;
    }
    return true;
}

bool IsValidEmail(const QString &AText)
{
    const int at = AText.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    if (AText.contains(QLatin1String("..")) || AText.contains(QLatin1String("@@")) || AText.contains(QLatin1String(".@")))
        return false;
    if (AText.startsWith(QLatin1Char('.')) || AText.startsWith(QLatin1Char('@')))
        return false;
    const QString local = AText.left(at);
    const QString domain = AText.mid(at + 1);
    if (local.isEmpty() || domain.length() < 5)
        return false;
    // Only the first dot of the domain counts. For "ab.de" the dot is at 2, and 2 + 1 = 3 is not
    // above 5 - 2, so the address passes. For "abcd.e" 5 is above 4, so one character after the
    // dot fails.
    const int dot = domain.indexOf(QLatin1Char('.'));
    // Counted from 1, the first dot stands at most at length - 2.
    if (dot < 0 || dot + 1 > domain.length() - 2)
        return false;
    // Runs last, so the address also fails on any character outside + - . _ and ASCII letters and
    // digits, such as a space or an umlaut.
    return AllowedChars(local) && AllowedChars(domain);
}

namespace {
// The designed client size. FormCreate takes ClientHeight and subtracts the hidden tab strip, and
// also the bottom band when it is hidden.
constexpr int ClientWidth = 455;
constexpr int ClientHeight = 436;
constexpr int BottomHeight = 60;
// Length of the page slide in SlideTo, in milliseconds.
constexpr int SlideMs = 250;
} // namespace

TfrmLogin::TfrmLogin(TTorvix &AAccount, TSettings &ASettings, QWidget *AParent)
    : QDialog(AParent), FAccount(AAccount), FSettings(ASettings)
{
    setObjectName(QStringLiteral("frmLogin"));
    // One thread runs the account calls one after another; FBusy also stops a second call before
    // it is ever queued.
    FWorker = std::make_unique<QThreadPool>();
    FWorker->setMaxThreadCount(1);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString(QChar(0x90)) + QStringLiteral("Einstellungen"));
    // The widgets must exist before FormCreate sets the page, the size and the button states.
    CreateLayout();
    FormCreate();
}

TfrmLogin::~TfrmLogin()
{
    // Blocks until any running account call has returned. A result still waiting in the event
    // queue is later dropped by the QPointer check in RunAccountCall.
    FWorker->waitForDone();
}

void TfrmLogin::CreateLayout()
{
    // Header, title, page stack and bottom band are stacked with no margins or spacing; only the
    // page stack (stretch 1) takes the spare height.
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    imgHeader = CreateDialogHeader(this);
    lay->addWidget(imgHeader);

    lblLogin = new QLabel(this);
    lblLogin->setObjectName(QStringLiteral("lblLogin"));
    lblLogin->setAlignment(Qt::AlignCenter);
    lay->addWidget(lblLogin);

    tcMain = new QStackedWidget(this);
    tcMain->setObjectName(QStringLiteral("tcMain"));
    lay->addWidget(tcMain, 1);

    // Each page gets its own padded column and is added to tcMain in call order. The makePage
    // calls below must therefore follow TPage's order, because Page and SlideTo cast between the
    // two.
    auto makePage = [this](const char *AName) {
        auto *page = new QWidget(tcMain);
        page->setObjectName(QLatin1String(AName));
        auto *v = new QVBoxLayout(page);
        v->setContentsMargins(30, 8, 30, 8);
        v->setSpacing(10);
        tcMain->addWidget(page);
        return v;
    };
    auto makeLabel = [this](const char *AName) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(AName));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto makeEdit = [this](const char *AName, bool APassword) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(AName));
        if (APassword)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    // Auto-default is off, so a focused page button never becomes the dialog's Enter target; only
    // btnLogIn is made the default below.
    auto makeButton = [this](const char *AName) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(AName));
        b->setAutoDefault(false);
        return b;
    };
    // Puts the back button at the left edge of the row and the forward button at the right edge.
    auto buttonRow = [](QVBoxLayout *APage, QPushButton *ALeft, QPushButton *ARight) {
        auto *row = new QHBoxLayout();
        row->addWidget(ALeft);
        row->addStretch(1);
        row->addWidget(ARight);
        APage->addLayout(row);
    };

    // tiLogin
    QVBoxLayout *pLogin = makePage("tiLogin");
    lblTitle = makeLabel("lblTitle");
    pLogin->addWidget(lblTitle);
    // Frames the mail and password edits together, with a one-pixel divider between them, named
    // for the style sheet.
    rectLogin = new QFrame(this);
    rectLogin->setObjectName(QStringLiteral("rectLogin"));
    auto *box = new QVBoxLayout(rectLogin);
    box->setContentsMargins(8, 4, 8, 4);
    box->setSpacing(0);
    edMail = makeEdit("edMail", false);
    edPassword = makeEdit("edPassword", true);
    auto *line = new QFrame(rectLogin);
    line->setObjectName(QStringLiteral("lineLogin"));
    line->setFixedHeight(1);
    box->addWidget(edMail);
    box->addWidget(line);
    box->addWidget(edPassword);
    pLogin->addWidget(rectLogin);
    btnLogIn = makeButton("btnLogIn");
    btnLogIn->setDefault(true);
    pLogin->addWidget(btnLogIn);
    // A busy row under the login button. pbBusy's range 0..0 makes it an endless indicator, and
    // both stay hidden until SetBusy shows them.
    auto *busyRow = new QHBoxLayout();
    lblBusy = new QLabel(this);
    lblBusy->setObjectName(QStringLiteral("lblBusy"));
    pbBusy = new QProgressBar(this);
    pbBusy->setObjectName(QStringLiteral("pbBusy"));
    pbBusy->setRange(0, 0);
    pbBusy->setTextVisible(false);
    pbBusy->setFixedHeight(6);
    busyRow->addWidget(lblBusy);
    busyRow->addWidget(pbBusy, 1);
    pLogin->addLayout(busyRow);
    lblBusy->hide();
    pbBusy->hide();
    pLogin->addStretch(1);

    // tiRegister
    QVBoxLayout *pRegister = makePage("tiRegister");
    lblDescriptionMail = makeLabel("lblDescriptionMail");
    edMailRegister = makeEdit("edMailRegister", false);
    btnBack = makeButton("btnBack");
    btnNext = makeButton("btnNext");
    pRegister->addWidget(lblDescriptionMail);
    pRegister->addWidget(edMailRegister);
    buttonRow(pRegister, btnBack, btnNext);
    pRegister->addStretch(1);

    // tiPin
    QVBoxLayout *pPin = makePage("tiPin");
    lblPinDescription = makeLabel("lblPinDescription");
    edRegisterPIN = makeEdit("edRegisterPIN", false);
    edRegisterPassword = makeEdit("edRegisterPassword", true);
    btnPinBack = makeButton("btnPinBack");
    btnOkPin = makeButton("btnOkPin");
    pPin->addWidget(lblPinDescription);
    pPin->addWidget(edRegisterPIN);
    pPin->addWidget(edRegisterPassword);
    buttonRow(pPin, btnPinBack, btnOkPin);
    pPin->addStretch(1);

    // tiExtern
    QVBoxLayout *pExtern = makePage("tiExtern");
    lblRegisterExtern = makeLabel("lblRegisterExtern");
    btnBackExtern = makeButton("btnBackExtern");
    btnRegisterExtern = makeButton("btnRegisterExtern");
    pExtern->addWidget(lblRegisterExtern);
    buttonRow(pExtern, btnBackExtern, btnRegisterExtern);
    pExtern->addStretch(1);

    // The bottom band holds the register or deregister link. Its fixed height is what FormCreate
    // subtracts when the band is hidden.
    rectBottom = new QFrame(this);
    rectBottom->setObjectName(QStringLiteral("rectBottom"));
    rectBottom->setFixedHeight(BottomHeight);
    auto *bottom = new QHBoxLayout(rectBottom);
    bottom->setContentsMargins(16, 0, 16, 0);
    lblNoUser = new QLabel(rectBottom);
    lblNoUser->setObjectName(QStringLiteral("lblNoUser"));
    lblNoUser->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblRegister = new QLabel(rectBottom);
    lblRegister->setObjectName(QStringLiteral("lblRegister"));
    lblRegister->setCursor(Qt::PointingHandCursor);
    // The label acts as a link: eventFilter underlines it on hover and turns a click, Enter or
    // Space into lblRegisterClick. StrongFocus lets Tab reach it.
    lblRegister->installEventFilter(this);
    lblRegister->setFocusPolicy(Qt::StrongFocus);
    bottom->addWidget(lblNoUser, 1);
    bottom->addWidget(lblRegister);
    lay->addWidget(rectBottom);

    // Reading order for the keyboard, page by page; the link ends the login page.
    const std::initializer_list<QWidget *> tabOrder = {edMail, edPassword, btnLogIn, lblRegister, edMailRegister,
                                                       btnBack, btnNext, edRegisterPIN, edRegisterPassword,
                                                       btnPinBack, btnOkPin, btnBackExtern, btnRegisterExtern};
    // Chains each widget to the next one. The 13 entries give 12 setTabOrder calls, from edMail to
    // btnRegisterExtern.
    for (auto it = tabOrder.begin(); it + 1 != tabOrder.end(); ++it)
        setTabOrder(*it, *(it + 1));
    edMail->setFocus();

    // Both login edits feed one handler, because btnLogIn needs both a valid address and a
    // password.
    connect(edMail, &QLineEdit::textChanged, this, &TfrmLogin::edMailChange);
    connect(edPassword, &QLineEdit::textChanged, this, &TfrmLogin::edMailChange);
    // The PIN and the new password likewise share one handler for btnOkPin.
    connect(edMailRegister, &QLineEdit::textChanged, this, &TfrmLogin::edMailRegisterChange);
    connect(edRegisterPIN, &QLineEdit::textChanged, this, &TfrmLogin::edRegisterPINChange);
    connect(edRegisterPassword, &QLineEdit::textChanged, this, &TfrmLogin::edRegisterPINChange);
    // Enter finishes the page it is typed on; the dialog's default button
    // belongs to the login page only.
    const auto pressWhenEnabled = [](QPushButton *AButton) {
        // The isEnabled check keeps Enter from sending an invalid address or an empty PIN. The
        // isVisible check keeps it from acting while its page is not shown.
        return [AButton] {
            if (AButton->isEnabled() && AButton->isVisible())
                AButton->click();
        };
    };
    connect(edMailRegister, &QLineEdit::returnPressed, this, pressWhenEnabled(btnNext));
    connect(edRegisterPIN, &QLineEdit::returnPressed, this, pressWhenEnabled(btnOkPin));
    connect(edRegisterPassword, &QLineEdit::returnPressed, this, pressWhenEnabled(btnOkPin));
    connect(btnLogIn, &QPushButton::clicked, this, &TfrmLogin::btnLogInClick);
    // The extern page's two buttons share one handler: Weiter also opens the registration page,
    // and Zurück only returns to the login page.
    connect(btnRegisterExtern, &QPushButton::clicked, this, [this] { btnRegisterExternClick(true); });
    connect(btnBackExtern, &QPushButton::clicked, this, [this] { btnRegisterExternClick(false); });
    // btnBack returns from tiRegister to the login page; btnPinBack returns from tiPin to
    // tiRegister.
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(false); });
    connect(btnPinBack, &QPushButton::clicked, this, [this] { btnBackClick(true); });
    connect(btnNext, &QPushButton::clicked, this, &TfrmLogin::btnNextClick);
    connect(btnOkPin, &QPushButton::clicked, this, &TfrmLogin::btnOkPinClick);
    // Every page change recomputes btnBack and the enabled state of the register link.
    connect(tcMain, &QStackedWidget::currentChanged, this, &TfrmLogin::tcMainChange);
}

void TfrmLogin::FormCreate()
{
    // Set before tcMainChange and UpdateRegisterLink read it. While it is false, the link leads to
    // tiExtern and can offer deregistration.
    FUseTorvixLogin = false;
    tcMain->setCurrentIndex(static_cast<int>(TPage::tiLogin));
    // The designed height less the 30 of the hidden tab headers.
    int height = ClientHeight - 30;
    // Sets up the link and the back button for the login page before the dialog is sized.
    tcMainChange();
    if (rectBottom->isHidden())
        height -= BottomHeight;
    setFixedSize(ClientWidth, height);
    // Empties every edit and derives the button states from the empty texts, so btnLogIn, btnNext
    // and btnOkPin all start disabled.
    ResetMasks();
}

void TfrmLogin::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Only the first show loads the stored credentials, so showing the same dialog again keeps
    // what was typed.
    if (FShownOnce)
        return;
    FShownOnce = true;
    FormShow();
}

void TfrmLogin::FormShow()
{
    QString user, password;
    // Setting the texts fires textChanged, so edMailChange enables btnLogIn at once when the
    // stored address and password pass its checks.
    FSettings.ReadCredentials(user, password);
    edMail->setText(user);
    edPassword->setText(password);
    // Runs after the credentials are set, so UpdateRegisterLink sees the loaded password.
    UpdateTranslation();
    UpdateRegisterLink();
}

void TfrmLogin::UpdateTranslation()
{
    lblLogin->setText(QStringLiteral("Anmelden"));
    lblTitle->setText(QStringLiteral("Bitte geben Sie Ihre Anmeldedaten ein."));
    edMail->setPlaceholderText(QStringLiteral("Mailadresse"));
    edPassword->setPlaceholderText(QStringLiteral("Passwort"));
    btnLogIn->setText(QStringLiteral("Anmelden"));
    lblDescriptionMail->setText(QStringLiteral(
        "Bitte geben Sie ihre Emailadresse an, Sie erhalten daraufhin von uns eine Benachrichtigung mit einer PIN."));
    edMailRegister->setPlaceholderText(QStringLiteral("Mailadresse"));
    btnBack->setText(QStringLiteral("Zurück"));
    btnNext->setText(QStringLiteral("Weiter"));
    lblPinDescription->setText(QStringLiteral("Bitte geben Sie die PIN und ihr Kennwort an."));
    edRegisterPIN->setPlaceholderText(QStringLiteral("PIN"));
    edRegisterPassword->setPlaceholderText(QStringLiteral("Passwort"));
    btnPinBack->setText(QStringLiteral("Zurück"));
    btnOkPin->setText(QStringLiteral("Abschließen"));
    lblRegisterExtern->setText(QStringLiteral(
        "Bitte registrieren Sie sich in dem sich öffnenden Browserfenster und kehren Sie anschließend in das "
        "Programm zurück, um sich mit Ihren Zugangsdaten einzuloggen. Wenn Sie bereits ein Konto haben, können "
        "Sie sich direkt einloggen. Sollten Sie ihr bestehendes Konto löschen wollen, können Sie dies ebenfalls "
        "über das sich öffnende Browserfenster erledigen."));
    btnBackExtern->setText(QStringLiteral("Zurück"));
    btnRegisterExtern->setText(QStringLiteral("Weiter"));
    lblBusy->setText(QStringLiteral("Bitte warten..."));
    // The edits show their purpose only as a placeholder, which screen
    // readers do not announce once text is typed; the buttons share captions
    // ("Zurück", "Weiter") across pages, so their names say where they lead.
    const struct {
        QWidget *Control;
        const char16_t *Name;
    } names[] = {
        {edMail, u"Mailadresse"},
        {edPassword, u"Passwort"},
        {btnLogIn, u"Anmelden"},
        {edMailRegister, u"Mailadresse für die Registrierung"},
        {btnBack, u"Zurück zur Anmeldung"},
        {btnNext, u"Weiter zur PIN-Eingabe"},
        {edRegisterPIN, u"PIN aus der Benachrichtigung"},
        {edRegisterPassword, u"Neues Kennwort"},
        {btnPinBack, u"Zurück zur Mailadresse"},
        {btnOkPin, u"Registrierung abschließen"},
        {btnBackExtern, u"Zurück zur Anmeldung"},
        {btnRegisterExtern, u"Weiter zur Registrierung im Browser"},
    };
    // Each UTF-16 literal is converted as it stands, so the umlauts in the names are kept.
    for (const auto &entry : names)
        entry.Control->setAccessibleName(QString::fromUtf16(entry.Name));
    // The link's name follows its current text, which UpdateRegisterLink switches between
    // registering and deregistering.
    lblRegister->setAccessibleName(lblRegister->text());
}

void TfrmLogin::ResetMasks()
{
    for (QLineEdit *edit : {edMail, edPassword, edMailRegister, edRegisterPIN, edRegisterPassword})
        edit->clear();
    edMailChange();  // also sets the register link for the emptied password
    edMailRegisterChange();
    edRegisterPINChange();
}

void TfrmLogin::UpdateRegisterLink()
{
    // While the password field holds text and FUseTorvixLogin is false, the link offers
    // deregistration; otherwise it offers registration.
    if (!FUseTorvixLogin && !edPassword->text().isEmpty()) {
        lblNoUser->setText(QStringLiteral("Mitgliedschaft kündigen?"));
        lblRegister->setText(QStringLiteral("Deregistrieren"));
    } else {
        lblNoUser->setText(QStringLiteral("Noch kein Benutzer?"));
        lblRegister->setText(QStringLiteral("Registrieren"));
    }
    // Refreshed here because the visible text has just changed.
    lblRegister->setAccessibleName(lblRegister->text());
}

void TfrmLogin::edMailChange()
{
    btnLogIn->setEnabled(!FBusy && !edPassword->text().isEmpty() && IsValidEmail(edMail->text()));
    // Runs on every keystroke in either edit, so the link switches as soon as the password field
    // becomes empty or filled.
    UpdateRegisterLink();
}

void TfrmLogin::edMailRegisterChange()
{
    // Only the address matters here; the password for the new account is entered on the PIN page.
    btnNext->setEnabled(!FBusy && IsValidEmail(edMailRegister->text()));
}

void TfrmLogin::edRegisterPINChange()
{
    // The PIN and the new password only need to be non-empty here.
    btnOkPin->setEnabled(!FBusy && !edRegisterPIN->text().isEmpty() && !edRegisterPassword->text().isEmpty());
}

void TfrmLogin::tcMainChange()
{
    // Enabled on every page after the login page (index 0).
    btnBack->setEnabled(tcMain->currentIndex() > 0);
    // The link works only from the login page and only while no call runs; eventFilter checks this
    // enabled state before acting.
    lblRegister->setEnabled(!FBusy && tcMain->currentIndex() == static_cast<int>(TPage::tiLogin));
}

TfrmLogin::TPage TfrmLogin::Page() const
{
    // Depends on tcMain's page indexes matching TPage's order, which the makePage calls set up.
    return static_cast<TPage>(tcMain->currentIndex());
}

void TfrmLogin::SlideTo(TPage APage, bool ABackwards)
{
    const int index = static_cast<int>(APage);
    // Does nothing when the page is already shown, so no slide plays and currentChanged does not
    // fire.
    if (tcMain->currentIndex() == index)
        return;
    // Switching fires currentChanged, so tcMainChange updates the buttons before any animation
    // starts.
    tcMain->setCurrentIndex(index);
    // The page itself changes at once; only its picture slides in.
    QWidget *page = tcMain->currentWidget();
    // While the dialog is hidden, for example when a test drives the flows, the page switches
    // without animation.
    if (!isVisible())
        return;
    // The animation is a child of the page and deletes itself when it stops. With tcMain about 455
    // wide, a forward slide moves the page's x from 455 to 0 and a backward slide from -455, over
    // 250 ms on a decelerating curve.
    auto *slide = new QPropertyAnimation(page, "pos", page);
    slide->setDuration(SlideMs);
    slide->setStartValue(QPoint(ABackwards ? -tcMain->width() : tcMain->width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool TfrmLogin::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Only lblRegister is filtered here; every other object's events pass on to QDialog.
    if (AWatched == lblRegister) {
        switch (AEvent->type()) {
        // Hovering underlines the link and leaving removes the underline. Both work on a copy of
        // the current font.
        case QEvent::Enter: {
            QFont font = lblRegister->font();
            font.setUnderline(true);
            lblRegister->setFont(font);
            break;
        }
        case QEvent::Leave: {
            QFont font = lblRegister->font();
            font.setUnderline(false);
            lblRegister->setFont(font);
            break;
        }
        // A release counts as a click. It is consumed even while the link is disabled, so the
        // label never handles it itself.
        case QEvent::MouseButtonRelease:
            if (lblRegister->isEnabled())
                lblRegisterClick();
            return true;
        case QEvent::KeyPress: {
            // The link is reachable with Tab and follows with Enter or Space.
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                if (lblRegister->isEnabled())
                    lblRegisterClick();
                return true;
            }
            // Other keys keep their normal handling, such as Tab moving the focus on.
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfrmLogin::ShowMessage(const QString &AText)
{
    // A replacement handler, when one is set, takes the text instead of the modal box.
    if (FShowMessage) {
        FShowMessage(AText);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Lumaro Max"), AText);
}

void TfrmLogin::SetBusy(bool ABusy)
{
    // Stored first, because the change handlers called below read FBusy.
    FBusy = ABusy;
    lblBusy->setVisible(ABusy);
    pbBusy->setVisible(ABusy);
    for (QPushButton *button : {btnBack, btnPinBack, btnBackExtern, btnRegisterExtern})
        button->setEnabled(!ABusy);
    // The edits become read-only rather than disabled, so their text stays shown and selectable
    // during a call.
    for (QLineEdit *edit : {edMail, edPassword, edMailRegister, edRegisterPIN, edRegisterPassword})
        edit->setReadOnly(ABusy);
    if (ABusy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    // Reruns the gating handlers so that btnLogIn, btnNext, btnOkPin and the link follow FBusy.
    // When FBusy is false they go back to what the texts allow.
    edMailChange();
    edMailRegisterChange();
    edRegisterPINChange();
    tcMainChange();
}

void TfrmLogin::RunAccountCall(std::function<bool()> ACall, std::function<void(bool)> ADone)
{
    // A second call made while one is running is ignored, not queued.
    if (FBusy)
        return;
    SetBusy(true);
    // The QPointer lets the queued answer notice that the dialog has been deleted.
    QPointer<TfrmLogin> self(this);
    FWorker->start([self, call = std::move(ACall), done = std::move(ADone)] {
        bool result = false;
        // Any exception from the account call counts as a failed result instead of leaving the
        // worker thread.
        try {
            result = call();
        } catch (...) {
            result = false;
        }
        // The window waits for this task in its destructor, so it is either
        // still there when the answer is delivered or the answer is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, done, result] {
                // Runs on the application's thread through the queued call. Busy is cleared before
                // ADone, so ADone may start another call or close the dialog.
                if (!self)
                    return;
                self->SetBusy(false);
                done(result);
            },
            Qt::QueuedConnection);
    });
}

void TfrmLogin::btnLogInClick()
{
    // Also covers direct calls, since the flows are public and may be driven while the button is
    // disabled.
    if (FBusy || !btnLogIn->isEnabled())
        return;
    const QString user = edMail->text();
    const QString password = edPassword->text();
    // The worker gets a pointer to the account and copies of the texts, never the widgets, which
    // belong to the GUI thread.
    TTorvix *account = &FAccount;
    RunAccountCall([account, user, password] { return account->Verify(user, password); },
                   [this, user, password](bool AAccepted) {
                       // The dialog closes with OK only if the service accepts and the credentials
                       // are saved. A failed save reports the same message as a rejected login.
                       if (AAccepted && FSettings.WriteCredentials(user, password)) {
                           UpdateRegisterLink();
                           accept();
                           return;
                       }
                       ShowMessage(QStringLiteral("Das Anmelden ist fehlgeschlagen."));
                   });
}

void TfrmLogin::lblRegisterClick()
{
    if (FBusy)
        return;
    // With FUseTorvixLogin false, as FormCreate sets it, the link opens tiExtern. Only when it is
    // true does the link lead to the registration pages inside the dialog.
    SlideTo(FUseTorvixLogin ? TPage::tiRegister : TPage::tiExtern, false);
}

void TfrmLogin::btnRegisterExternClick(bool AOpenPage)
{
    // Both extern buttons first slide back to the login page. With AOpenPage, the registration
    // page from ServiceUrls is then handed to OpenDocument.
    SlideTo(TPage::tiLogin, true);
    if (AOpenPage)
        OpenDocument(ServiceUrls::RegistrationPage());
}

void TfrmLogin::btnBackClick(bool AFromPin)
{
    // Back from the PIN page goes to the mail page, and back from the mail page goes to the login
    // page.
    SlideTo(AFromPin ? TPage::tiRegister : TPage::tiLogin, true);
}

void TfrmLogin::btnNextClick()
{
    if (FBusy)
        return;
    // The address is read once here, so edits made during the call do not change what is sent.
    const QString mail = edMailRegister->text();
    TTorvix *account = &FAccount;
    // Sends the address together with the device id from GetUdid.
    RunAccountCall([account, mail] { return account->Register(TTorvix::GetUdid(), mail); },
                   [this](bool AOk) {
                       // On success, the login page's edits take the registered address and the
                       // current text of edRegisterPassword.
                       if (AOk) {
                           edMail->setText(edMailRegister->text());
                           edPassword->setText(edRegisterPassword->text());
                       } else {
                           ShowMessage(QStringLiteral("Es ist ein Fehler bei der Registrierung aufgetreten."));
                       }
                       // The PIN page follows whether or not the call succeeded.
                       SlideTo(TPage::tiPin, false);
                   });
}

void TfrmLogin::btnOkPinClick()
{
    if (FBusy)
        return;
    const QString mail = edMailRegister->text();
    const QString pin = edRegisterPIN->text();
    const QString password = edRegisterPassword->text();
    TTorvix *account = &FAccount;
    // Sends the address, the PIN and the new password together with the device id.
    RunAccountCall([account, mail, pin, password] { return account->Password(TTorvix::GetUdid(), mail, pin, password); },
                   [this](bool AOk) {
                       // On success the dialog slides back to the login page; on failure it stays
                       // on the PIN page with a message.
                       if (AOk)
                           SlideTo(TPage::tiLogin, true);
                       else
                           ShowMessage(QStringLiteral("Die Registrierung ist fehlgeschlagen. Bitte probieren Sie es erneut."));
                   });
}
