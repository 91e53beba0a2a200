#pragma once

#include "gui/VistrelGenericDialog.h"

// Asks for transponders to be taken off the cradle while it holds more than the screen handles.
// It has no button: the overview removes it once the count is back within the maximum.
class VistrelMaxTransponderDialog : public VistrelGenericDialog {
    Q_OBJECT
public:
    VistrelMaxTransponderDialog(unsigned maximum, QWidget* parent);
    ~VistrelMaxTransponderDialog() override;
};
