#include "gui/AccessDeniedDialog.h"

#include "gui/Translate.h"

#include <QLabel>

AccessDeniedDialog::AccessDeniedDialog(QWidget* parent)
    : VistrelGenericDialog(parent)
{
    Header()->setText(Tr("tuvoLabel_HeaderAccessDenied"));
    Header()->adjustSize();
    ContentLine(1)->setText(Tr("tuvoLabel_AccessDenied"));
    ContentLine(1)->adjustSize();
    ContentLine(2)->hide();
}

AccessDeniedDialog::~AccessDeniedDialog() = default;
