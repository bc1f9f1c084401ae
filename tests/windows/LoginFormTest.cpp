// The login window: its address rule, its pages and texts, and the login
// against the sandbox's account service (also while the service is slow).
#include "core/Settings.h"
#include "headend/AccountRoutes.h"
#include "platform/Platform.h"
#include "services/HttpClient.h"
#include "services/Torvix.h"
#include "support/TestSupport.h"
#include "windows/LoginForm.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(IsValidEmailTest, Rules)
{
    const struct {
        const char16_t *Address;
        bool Valid;
    } cases[] = {
        {u"max@lumaro.de", true},
        {u"max", false},                       // no "@"
        {u"max..x@lumaro.de", false},          // ".."
        {u"max@@lumaro.de", false},            // "@@"
        {u"max.@lumaro.de", false},            // ".@"
        {u".max@lumaro.de", false},            // begins with "."
        {u"@max@lumaro.de", false},            // begins with "@"
        {u"@lumaro.de", false},                // begins with "@" (empty local part)
        {u"max@a.de", false},                  // domain of 4
        {u"max@abc.de", true},                 // domain of 6
        {u"max@ab.cd", true},                  // domain of 5, first dot at length - 2
        {u"max@abc.d", false},                 // domain of 5, first dot at length - 1
        {u"max@abcd.e", false},                // one character after the first dot
        {u"max@lumaro.online", true},          // several after the dot, no further dot
        {u"max@lumaroexample", false},         // no dot in the domain
        {u"max@.lumaro", true},                // a dot right after "@" passes every rule
        {u"m\u00e4x@lumaro.de", false},        // umlaut
        {u"max+tv@lumaro.de", true},
        {u"max_1-2@lumaro-tv.de", true},
        {u"max@lum@aro.de", false},            // second "@" in the domain
        {u"max mann@lumaro.de", false},        // blank
        {u"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf16(c.Address)), c.Valid) << QString::fromUtf16(c.Address).toStdString();
}

// Fixture for the login window against the sandbox account service reached through HeadEnd(). Each
// test gets a fresh settings file and a fresh account client, and at most one open form.
class LoginFormTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        // Resetting the account state and clearing faults first keeps accounts and latencies set
        // by an earlier test from leaking into this one.
        HeadEnd().State<TAccountState>().Reset();
        HeadEnd().ClearFaults();
        // The settings file lives in the temporary directory, which goes away with the fixture, so
        // stored credentials never reach the next test.
        FSettings = std::make_unique<TSettings>(FDir.filePath(QStringLiteral("settings.ini")));
        TTorvixTiming timing;
        // Ten seconds lies above the 1500 ms of the slowest latency injected below and under the
        // 15000 ms the tests wait for the form.
        timing.RequestTimeoutMs = 10000;
        FAccount = std::make_unique<TTorvix>(timing);
    }

    void TearDown() override
    {
        // The form goes first, as it was built on the account client and the settings. The faults
        // are cleared again so none outlives the test.
        FForm.reset();
        FAccount.reset();
        HeadEnd().ClearFaults();
        // Needed after the registration test, whose opener lambda captures a local list by
        // reference that is gone once that test returns.
        Platform::SetDocumentOpener(nullptr);
    }

    // Each call replaces the previous form and so destroys it. A reference returned by an earlier
    // call must not be used after the next call.
    TfrmLogin &Open()
    {
        FForm = std::make_unique<TfrmLogin>(*FAccount, *FSettings);
        // Messages are collected into FMessages, so tests can check exactly what the form
        // reported.
        FForm->SetMessageHandler([this](const QString &AText) { FMessages << AText; });
        FForm->show();
        // EXPECT instead of ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        return *FForm;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TTorvix> FAccount;
    std::unique_ptr<TfrmLogin> FForm;
    QStringList FMessages;
};

TEST_F(LoginFormTest, StoredCredentialsFillTheFormAndTheLinkFollowsThePassword)
{
    // The credentials are written before the form opens, so the form must pick them up when it is
    // built or shown.
    ASSERT_TRUE(FSettings->WriteCredentials(QStringLiteral("max@lumaro.de"), QStringLiteral("geheim")));
    TfrmLogin &form = Open();
    EXPECT_EQ(form.edMail->text(), QStringLiteral("max@lumaro.de"));
    EXPECT_EQ(form.edPassword->text(), QStringLiteral("geheim"));
    EXPECT_TRUE(form.btnLogIn->isEnabled());
    EXPECT_EQ(form.lblNoUser->text(), QStringLiteral("Mitgliedschaft kündigen?"));
    EXPECT_EQ(form.lblRegister->text(), QStringLiteral("Deregistrieren"));
    EXPECT_EQ(form.edMail->placeholderText(), QStringLiteral("Mailadresse"));
    EXPECT_EQ(form.btnLogIn->text(), QStringLiteral("Anmelden"));
    EXPECT_EQ(form.windowTitle(), QString(QChar(0x90)) + QStringLiteral("Einstellungen"));

    // The link text follows whether a password is present. Emptying the password gives
    // "Registrieren" and a disabled button, while one typed character brings back
    // "Deregistrieren".
    form.edPassword->clear();
    EXPECT_FALSE(form.btnLogIn->isEnabled());
    EXPECT_EQ(form.lblNoUser->text(), QStringLiteral("Noch kein Benutzer?"));
    EXPECT_EQ(form.lblRegister->text(), QStringLiteral("Registrieren"));
    QTest::keyClicks(form.edPassword, QStringLiteral("x"));
    EXPECT_TRUE(form.btnLogIn->isEnabled());
    EXPECT_EQ(form.lblRegister->text(), QStringLiteral("Deregistrieren"));
    QTest::keyClicks(form.edMail, QStringLiteral(".."));
    EXPECT_FALSE(form.btnLogIn->isEnabled()) << "invalid address";
}

TEST_F(LoginFormTest, RegistrationLinkLeadsToTheOperatorsPage)
{
    QStringList opened;
    // Records each URL instead of opening it, and reports success so the form carries on as if a
    // browser had opened it.
    Platform::SetDocumentOpener([&](const QString &AUrl) {
        opened << AUrl;
        return true;
    });
    TfrmLogin &form = Open();
    // The steps below rely on a fresh form not using the Torvix login.
    EXPECT_FALSE(form.UseTorvixLogin());
    EXPECT_TRUE(form.lblRegister->isEnabled());
    QTest::mouseClick(form.lblRegister, Qt::LeftButton);
    EXPECT_EQ(form.Page(), TfrmLogin::TPage::tiExtern);
    EXPECT_FALSE(form.lblRegister->isEnabled()) << "the link works on the first page only";
    EXPECT_TRUE(opened.isEmpty());

    QTest::mouseClick(form.btnBackExtern, Qt::LeftButton);
    EXPECT_EQ(form.Page(), TfrmLogin::TPage::tiLogin);
    EXPECT_TRUE(opened.isEmpty()) << "back opens nothing";

    // The link is enabled again on the login page, so this second click reaches the external page
    // once more before its register button is pressed.
    QTest::mouseClick(form.lblRegister, Qt::LeftButton);
    QTest::mouseClick(form.btnRegisterExtern, Qt::LeftButton);
    EXPECT_EQ(form.Page(), TfrmLogin::TPage::tiLogin);
    ASSERT_EQ(opened.size(), 1);
    // The URL is built on the sandbox's base URL, so the sandbox itself can answer the request
    // below.
    EXPECT_EQ(opened[0], HeadEnd().BaseUrl() + QStringLiteral("/registrierung"));
    // The sandbox serves that page.
    const THttpResponse page = HttpClient().Get(opened[0]);
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Body.contains("Registrierung"));
}

TEST_F(LoginFormTest, WrongPasswordIsRefusedAndNothingStored)
{
    ASSERT_TRUE(FSettings->WriteCredentials(QStringLiteral("demo@lumaro.example"), QStringLiteral("alt")));
    TfrmLogin &form = Open();
    form.edPassword->setText(QStringLiteral("falsch"));
    QTest::mouseClick(form.btnLogIn, Qt::LeftButton);
    // Busy turns false once the reply has been handled, and up to 15 seconds are allowed for the
    // round trip.
    ASSERT_TRUE(WaitFor([&] { return !form.Busy(); }, 15000));
    // Exactly one message, in the form's wording for a failed login.
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("Das Anmelden ist fehlgeschlagen.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    QString user, password;
    FSettings->ReadCredentials(user, password);
    // The stored password stays "alt", so a refused login leaves the credentials that were read at
    // opening as they were.
    EXPECT_EQ(password, QStringLiteral("alt"));
    // The token is read from the same account client the form used.
    EXPECT_TRUE(FAccount->Token().isEmpty()) << "checking credentials does not sign in";
}

TEST_F(LoginFormTest, RightPasswordIsStoredAndClosesWithOk)
{
    TfrmLogin &form = Open();
    // keyClicks types character by character, so the button's state changes through the same edits
    // a user makes.
    QTest::keyClicks(form.edMail, QLatin1String(TAccountState::DemoEmail));
    QTest::keyClicks(form.edPassword, QLatin1String(TAccountState::DemoPassword));
    ASSERT_TRUE(form.btnLogIn->isEnabled());
    QTest::mouseClick(form.btnLogIn, Qt::LeftButton);
    // Acceptance marks a successful login, and the form is expected to hide as part of it.
    ASSERT_TRUE(WaitFor([&] { return form.result() == QDialog::Accepted; }, 15000));
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(form.isVisible());
    QString user, password;
    // Read through a second TSettings on the same file name, so the values must have reached the
    // file, not only the object the form holds.
    TSettings(FSettings->FileName()).ReadCredentials(user, password);
    EXPECT_EQ(user, QLatin1String(TAccountState::DemoEmail));
    EXPECT_EQ(password, QLatin1String(TAccountState::DemoPassword));
}

TEST_F(LoginFormTest, ScreenReadersNameEveryControlOfTheLoginPage)
{
    TfrmLogin &form = Open();
    // Each row names a control together with the role and name a screen reader must get for it.
    const struct {
        QWidget *Control;
        QAccessible::Role Role;
        const char16_t *Name;
    } cases[] = {
        {form.edMail, QAccessible::EditableText, u"Mailadresse"},
        {form.edPassword, QAccessible::EditableText, u"Passwort"},
        {form.btnLogIn, QAccessible::Button, u"Anmelden"},
        {form.lblRegister, QAccessible::StaticText, u"Registrieren"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Control->objectName().toStdString());
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(c.Control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.Role);
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf16(c.Name));
        EXPECT_TRUE(control->state().focusable) << "reachable without a mouse";
    }
    // The password edit reports the passwordEdit state, so assistive tools can treat its content
    // as a password.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(form.edPassword)->state().passwordEdit);
    // Typed text does not replace the name, as a placeholder would be.
    QTest::keyClicks(form.edMail, QStringLiteral("max@lumaro.de"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.edMail)->text(QAccessible::Name), QStringLiteral("Mailadresse"));
    // The link's name follows its text.
    QTest::keyClicks(form.edPassword, QStringLiteral("x"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.lblRegister)->text(QAccessible::Name),
              QStringLiteral("Deregistrieren"));
}

TEST_F(LoginFormTest, KeyboardAloneSignsInFollowsTheLinkAndCloses)
{
    TfrmLogin &form = Open();
    // Made active so the window takes keyboard focus and the first focus widget can be checked.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(WaitFor([&] { return form.edMail->hasFocus(); })) << "the address has the focus first";
    QTest::keyClicks(form.edMail, QLatin1String(TAccountState::DemoEmail));
    QTest::keyClicks(form.edPassword, QLatin1String(TAccountState::DemoPassword));
    // Tab walks the login page in reading order.
    for (QWidget *next : std::initializer_list<QWidget *>{form.edPassword, form.btnLogIn, form.lblRegister}) {
        // Each Tab goes to whatever has the focus now, so a stray focus change shows up as the
        // wrong widget at the next step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Enter on the link opens the registration page, Escape on that page closes the window.
    QTest::keyClick(form.lblRegister, Qt::Key_Return);
    EXPECT_EQ(form.Page(), TfrmLogin::TPage::tiExtern);
    // Back by mouse, then Return in the password field, which must sign in just as pressing the
    // button does.
    QTest::mouseClick(form.btnBackExtern, Qt::LeftButton);
    QTest::keyClick(form.edPassword, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return form.result() == QDialog::Accepted; }, 15000)) << "Enter signs in";

    // Replaces and frees the first form, so the earlier reference is not touched after this point.
    TfrmLogin &again = Open();
    // Escape in the address field must reject the dialog and hide it.
    QTest::keyClick(again.edMail, Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(again.result(), QDialog::Rejected);
}

TEST_F(LoginFormTest, ASlowServiceLeavesTheWindowResponsiveWithItsButtonsDisabled)
{
    THeadEndFault slow;
    // 1500 ms are held back on the login reply, long enough for the checks below to see the form
    // busy.
    slow.LatencyMs = 1500;
    HeadEnd().SetFault("account.login", slow);
    TfrmLogin &form = Open();
    form.edMail->setText(QLatin1String(TAccountState::DemoEmail));
    form.edPassword->setText(QLatin1String(TAccountState::DemoPassword));
    QTest::mouseClick(form.btnLogIn, Qt::LeftButton);
    // Busy is already true right after the click, before any reply has come, so the click handler
    // returns without waiting for the service.
    ASSERT_TRUE(form.Busy());
    EXPECT_FALSE(form.btnLogIn->isEnabled());
    EXPECT_FALSE(form.lblRegister->isEnabled());
    // While busy, the address field turns read-only rather than disabled.
    EXPECT_TRUE(form.edMail->isReadOnly());
    // A second click while the first runs sends nothing more.
    form.btnLogInClick();
    // The event loop keeps running while the reply is held back.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Ticks every 50 ms. Over the 1500 ms latency a live event loop counts about 30, so 5 is a
    // loose floor.
    ticker.start(50);
    ASSERT_TRUE(WaitFor([&] { return !form.Busy(); }, 15000));
    EXPECT_GE(ticks, 5) << "the window was frozen while the service was slow";
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // One request in all, although the button was clicked twice.
    EXPECT_EQ(HeadEnd().RequestCount("account.login"), 1);
}

TEST_F(LoginFormTest, ClosingWhileTheServiceIsSlowStoresNothing)
{
    THeadEndFault slow;
    // 800 ms of latency keep the reply pending while the form is rejected and freed straight
    // after.
    slow.LatencyMs = 800;
    HeadEnd().SetFault("account.login", slow);
    TfrmLogin &form = Open();
    form.edMail->setText(QLatin1String(TAccountState::DemoEmail));
    form.edPassword->setText(QLatin1String(TAccountState::DemoPassword));
    form.btnLogInClick();
    ASSERT_TRUE(form.Busy());
    // reject hides the form with the request still out, and resetting FForm then destroys it.
    form.reject();
    // Freed with the request still out: the late answer finds no window.
    FForm.reset();
    // Handles the events already queued at this point. After it, neither credentials nor a message
    // may have appeared.
    QCoreApplication::processEvents();
    QString user, password;
    FSettings->ReadCredentials(user, password);
    // No credentials were written in this test, so any stored user could only have come from the
    // late reply.
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(FMessages.isEmpty());
}

} // namespace
