/*
 * Sets the inherited dialog's texts and warning icon once, at construction; the base's button is
 * left as the base set it up.
 */
#include "VistrelTimer/View/VistrelServerErrorDialog.h"

#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QLabel>

VistrelServerErrorDialog::VistrelServerErrorDialog(QWidget* parent)
    : VistrelGenericDialog(parent)
{
    Header()->setText(Tr("tuvoLiteral_DialogServerErrorHeader"));
    Header()->adjustSize();
    ContentLine(1)->setText(Tr("tuvoLiteral_DialogServerErrorContentLine1"));
    ContentLine(1)->adjustSize();
    ContentLine(2)->hide();
    HeaderImage()->setPixmap(RenderSvgPixmap(QSize(20, 20), QStringLiteral(":/warningIcon")));
    // Must follow setPixmap, since the label takes its size from its current content.
    HeaderImage()->adjustSize();
    HeaderImage()->show();
}

VistrelServerErrorDialog::~VistrelServerErrorDialog() = default;
