#pragma once

#include "gui/VistrelGenericDialog.h"

// Tells the user that the back end could not handle a request of the partner's session.
class VistrelServerErrorDialog : public VistrelGenericDialog {
    Q_OBJECT
public:
    explicit VistrelServerErrorDialog(QWidget* parent);
    ~VistrelServerErrorDialog() override;
};
