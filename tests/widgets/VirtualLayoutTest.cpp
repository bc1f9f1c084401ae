// The overlay layer of the video window: parenting activates it, named
// children move into it and back, it covers the host and stays on top.

#include "widgets/VirtualLayout.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

class THost : public QWidget {
public:
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

} // namespace

TEST(TVirtualLayout, NamedChildrenLiveInTheOverlayWhileItIsPlaced)
{
    THost Host;
    Host.resize(640, 360);
    auto *Content = new QWidget(&Host);   // stands in for the web view
    Content->setGeometry(Host.rect());

    auto *Layout = new TVirtualLayout;
    auto *Named = new QLabel(QStringLiteral("OSD"), Layout);
    Named->setObjectName(QStringLiteral("lblOSD"));
    Named->setGeometry(10, 20, 100, 30);
    auto *Unnamed = new QLabel(Layout);
    EXPECT_FALSE(Layout->IsActive());
    EXPECT_EQ(Named->parentWidget(), Layout);

    Layout->setParent(&Host);
    Layout->show();
    Host.show();
    ASSERT_TRUE(Layout->IsActive());
    QWidget *View = Layout->View();
    EXPECT_EQ(View->parentWidget(), &Host);
    EXPECT_EQ(Named->parentWidget(), View);
    EXPECT_EQ(Named->geometry(), QRect(10, 20, 100, 30));
    EXPECT_EQ(Unnamed->parentWidget(), Layout);
    EXPECT_EQ(View->geometry(), Host.rect());
    EXPECT_EQ(Host.childAt(15, 25), Named);   // above the content
    EXPECT_EQ(Host.children().last(), View);

    Host.resize(800, 450);
    EXPECT_EQ(View->geometry(), QRect(0, 0, 800, 450));

    // Clicks the overlay does not use reach the host window.
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(300, 300), View->mapToGlobal(QPointF(300, 300)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View, &Press);
    EXPECT_EQ(Host.Presses, 1);

    Layout->hide();
    EXPECT_FALSE(Layout->IsActive());
    EXPECT_EQ(Named->parentWidget(), Layout);
    EXPECT_FALSE(View->isVisible());
    Layout->show();
    EXPECT_TRUE(Layout->IsActive());
    EXPECT_EQ(Named->parentWidget(), View);

    QPointer<QLabel> Child = Named;
    delete Layout;   // the children come back first and go with the layout
    EXPECT_TRUE(Child.isNull());
    EXPECT_EQ(Host.findChildren<QWidget *>(QStringLiteral("VirtualLayoutView")).size(), 0);
}
