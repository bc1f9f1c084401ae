// Pictures of the remote, the about window and a puzzle level for the
// documentation. Disabled in normal runs; scripts/screenshots.sh runs it
// under Xvfb and writes the files into docs/.
#include "widgets/Style.h"
#include "windows/AboutForm.h"
#include "windows/RemoteForm.h"
#include "windows/Sokobond.h"
#include "windows/SokobondForm.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString Target(const char *AName)
{
    const QString dir = qEnvironmentVariable("LUMARO_SCREENSHOT_DIR", QStringLiteral("docs"));
    return QDir(dir).filePath(QLatin1String(AName));
}

void Save(QWidget &AWindow, const char *AName)
{
    AWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&AWindow));
    QTest::qWait(200);   // let the first frames of animations and effects settle
    EXPECT_TRUE(AWindow.grab().save(Target(AName), "PNG")) << AName;
}

} // namespace

TEST(Screenshots, DISABLED_RemoteAboutPuzzle)
{
    Style::Apply(*qApp);

    TfrmRemote remote;
    Save(remote, "remote.png");

    auto *about = new TfrmAbout();
    Save(*about, "about.png");
    about->close();

    auto *puzzle = new TfrmSokobond();
    TSokobond *control = puzzle->Sokobond();
    control->SetActive(false);
    TSokobondLogic &logic = control->Logic();
    for (int level = 0; level < 3; ++level)
        logic.NextLevel();
    logic.Step();
    for (TSokobondDirection move : {TSokobondDirection::Right, TSokobondDirection::Right})
        if (logic.Move(move))
            logic.FinishSlide();
    Save(*puzzle, "puzzle.png");
    puzzle->close();
}
