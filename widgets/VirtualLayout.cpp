/*
 * Moves a widget's named children into a transparent overlay parented to its top-level window, and
 * back again. Events on the layout, such as showing, hiding, resizing and reparenting, run
 * UpdateState, which activates the overlay when the layout is inside a window and visible in it,
 * and deactivates it otherwise. Activation moves the overlay into the host and filters the host's
 * resize and show events. ResizeView then carries the children over and stretches the overlay
 * across the host; deactivation runs it the other way.
 */
#include "widgets/VirtualLayout.h"

#include <QChildEvent>
#include <QEvent>

namespace {

// Transparent and borderless; whatever it does not handle propagates to its
// parent, the host window.
class TOverlayView : public QWidget {
public:
    TOverlayView()
    {
        setObjectName(QStringLiteral("VirtualLayoutView"));
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        // The overlay takes no keyboard focus from the host and paints no background of its own.
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
    }
};

}  // namespace

TVirtualLayout::TVirtualLayout(QWidget *AParent)
    : QWidget(AParent)
{
    // Created without a parent and hidden, and it stays that way until Activate finds a host.
    FView = new TOverlayView;
    FView->hide();
    UpdateState();
}

TVirtualLayout::~TVirtualLayout()
{
    // Set first so that events raised while the children move back cannot reactivate the overlay
    // through UpdateState. The children are back under the layout before the overlay is deleted.
    FDestroying = true;
    Deactivate();
    delete FView.data();
}

bool TVirtualLayout::event(QEvent *AEvent)
{
    // The base handler runs first, so the parent and visibility that UpdateState reads are already
    // current.
    const bool Result = QWidget::event(AEvent);
    switch (AEvent->type()) {
    case QEvent::ParentChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Show:
    case QEvent::Resize:
        UpdateState();
        break;
    case QEvent::ChildAdded:
        // A child added while active joins the overlay on the next resize step.
        if (FActive)
            QMetaObject::invokeMethod(this, [this] { ResizeView(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return Result;
}

bool TVirtualLayout::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FHost && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show))
        ResizeView();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TVirtualLayout::UpdateState()
{
    if (FDestroying || !FView)
        return;
    QWidget *Host = window();
    // Not wanted when the layout has no parent, is itself the window, or is hidden relative to
    // that window.
    const bool Wanted = parentWidget() != nullptr && Host != this && isVisibleTo(Host);
    if (Wanted)
        Activate(Host);
    else
        Deactivate();
}

void TVirtualLayout::Activate(QWidget *AHost)
{
    if (FActive && FHost == AHost) {
        ResizeView();
        return;
    }
    // Switching hosts deactivates first, which brings the children back from the old overlay
    // before the overlay moves.
    Deactivate();
    FHost = AHost;
    FActive = true;
    FView->setParent(AHost);
    FView->setStyleSheet(AHost->styleSheet());
    AHost->installEventFilter(this);
    FView->show();
    ResizeView();
}

void TVirtualLayout::Deactivate()
{
    if (FHost)
        FHost->removeEventFilter(this);
    // FActive is cleared before ResizeView so that it takes its returning branch.
    FActive = false;
    FHost = nullptr;
    if (!FView)
        return;
    ResizeView();
    FView->hide();
    FView->setParent(nullptr);
}

void TVirtualLayout::ResizeView()
{
    if (!FView)
        return;
    if (FActive && FHost) {
        // Only widgets with an object name move; unnamed children stay with the layout.
        const QObjectList Children = children();   // re-parenting edits the list
        for (QObject *Child : Children) {
            auto *Widget = qobject_cast<QWidget *>(Child);
            if (Widget && !Widget->objectName().isEmpty()) {
                const QRect Geometry = Widget->geometry();
                // setParent hides a widget, so its hidden state is read first and restored
                // afterwards. The geometry is kept as it is, so a child at (10, 10) in the layout
                // lands at (10, 10) of the window.
                const bool Visible = !Widget->isHidden();
                Widget->setParent(FView);
                Widget->setGeometry(Geometry);
                Widget->setVisible(Visible);
            }
        }
        // Covering the whole host and raised above its other children, the overlay puts the moved
        // children on top.
        FView->setGeometry(0, 0, FHost->width(), FHost->height());
        FView->raise();
    } else {
        const QObjectList Children = FView->children();
        for (QObject *Child : Children) {
            auto *Widget = qobject_cast<QWidget *>(Child);
            if (Widget && !Widget->objectName().isEmpty()) {
                const QRect Geometry = Widget->geometry();
                const bool Visible = !Widget->isHidden();
                Widget->setParent(this);
                Widget->setGeometry(Geometry);
                Widget->setVisible(Visible);
            }
        }
    }
}
