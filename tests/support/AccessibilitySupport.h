#pragma once
// The controls of a window a screen reader would announce without a name.
// Header only: the shared support library links no widgets.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>
#include <string>

// Object name and class, joined with ", ", of every visible button, edit, combo box, list,
// spin box and slider under ARoot (and ARoot itself) whose accessible name is
// empty. Scroll bars belong to their view, and a spin box's or combo box's
// own editor is announced through its owner, so neither is listed.
inline std::string UnnamedControls(QWidget *ARoot)
{
    QStringList unnamed;
    QList<QWidget *> widgets = ARoot->findChildren<QWidget *>();
    widgets.prepend(ARoot);
    for (QWidget *w : widgets) {
        if (!w->isVisible() || qobject_cast<QScrollBar *>(w))
            continue;
        if (qobject_cast<QLineEdit *>(w) &&
            (qobject_cast<QAbstractSpinBox *>(w->parentWidget()) || qobject_cast<QComboBox *>(w->parentWidget())))
            continue;
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                             qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w) ||
                             qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w);
        if (!control)
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    }
    return unnamed.join(QStringLiteral(", ")).toStdString();
}
