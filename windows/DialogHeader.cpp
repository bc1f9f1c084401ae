/*
 * Builds the logo band for the small dialogs: a fixed-height centred label named for the style
 * sheet, holding the resource logo scaled to fit inside a margin, or left empty when the resource
 * fails to load.
 */
#include "windows/DialogHeader.h"

#include <QLabel>
#include <QPixmap>

namespace {

constexpr int HeaderHeight = 110;
constexpr int LogoMargin = 20;

} // namespace

QLabel *CreateDialogHeader(QWidget *AParent)
{
    auto *header = new QLabel(AParent);
    header->setObjectName(QStringLiteral("imgHeader"));
    header->setAlignment(Qt::AlignCenter);
    header->setFixedHeight(HeaderHeight);
    const QPixmap logo(QStringLiteral(":/pictures/logo.png"));
    if (!logo.isNull())
        header->setPixmap(logo.scaled(HeaderHeight - LogoMargin, HeaderHeight - LogoMargin, Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation));
    return header;
}
