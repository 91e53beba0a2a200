#pragma once

#include "gui/VistrelGenericDialog.h"

// Tells the user that the identity service refused this application for their account.
class AccessDeniedDialog : public VistrelGenericDialog {
    Q_OBJECT
public:
    explicit AccessDeniedDialog(QWidget* parent);
    ~AccessDeniedDialog() override;
};
