#pragma once

#include "gui/PanelBase.h"

class DesktopServicesInterface;
class QPushButton;

// Invites a logged-in user to register a new transponder on the account's products page.
class PanelRegisterNew : public PanelBase {
    Q_OBJECT
public:
    explicit PanelRegisterNew(QWidget* parent);

    // Where the products page is opened (not owned); nothing is opened without one.
    void SetDesktopServices(DesktopServicesInterface* desktop) { m_desktop = desktop; }
    static QUrl ProductsPageUrl();

public Q_SLOTS:
    void OnActionButton() override;

private:
    QPushButton* m_buttonRegisterNew = nullptr;
    DesktopServicesInterface* m_desktop = nullptr;
};
