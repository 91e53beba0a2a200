/*
 * Fills the inherited dialog's widgets once, at construction, and hides the second content line
 * and the button.
 */
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"

#include "gui/Translate.h"

#include <QLabel>
#include <QPushButton>

VistrelMaxTransponderDialog::VistrelMaxTransponderDialog(unsigned maximum, QWidget* parent)
    : VistrelGenericDialog(parent)
{
    // With a maximum of 50, "%1" in the translation becomes "50".
    Header()->setText(Tr("tuvoLiteral_DialogHeaderMaxVistrels").arg(maximum));
    Header()->adjustSize();
    ContentLine(1)->setText(Tr("tuvoLiteral_DialogContentLine2MaxVistrels").arg(maximum));
    ContentLine(1)->adjustSize();
    ContentLine(2)->hide();
    Button()->hide();
}

VistrelMaxTransponderDialog::~VistrelMaxTransponderDialog() = default;
