#pragma once

#include <QDialog>

// Tells the user that the back-office session has expired. A window of its own that stays on
// top while the main window goes back to the device-family choice behind it, which stays usable.
class SessionHasExpiredDialog : public QDialog {
    Q_OBJECT
public:
    explicit SessionHasExpiredDialog(QWidget* parent = nullptr);
    ~SessionHasExpiredDialog() override;
};
