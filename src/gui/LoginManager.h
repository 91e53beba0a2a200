#pragma once

#include <QWidget>

class BackOfficeInterface;
class BrowserLogin;
class DesktopServicesInterface;
class AccountHandlerInterface;
class QGridLayout;

// The screen the main window places for a login: it hosts the login widget and makes that
// widget's handler the back office's current one whenever it is shown.
class LoginManager : public QWidget {
    Q_OBJECT
public:
    ~LoginManager() override;

    BrowserLogin* GetLogin() const { return m_login; }

public Q_SLOTS:
    void OnLanguageChanged();

Q_SIGNALS:
    void ChangedAccountHandler(AccountHandlerInterface* AccountHandler);
    void ContentHasChanged();
    void SystemWakingUp();
    void SystemGoingToSleep();
    void ServerErrorOccured(QString ErrorTextId);

protected:
    // Takes over the login widget (a child).
    LoginManager(BrowserLogin* login, BackOfficeInterface* backOffice, const QString& objectName,
        const QSize& initialSize, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void Refresh();

    BrowserLogin* m_login;
    BackOfficeInterface* m_backOffice;
    QGridLayout* m_layout = nullptr;
};
