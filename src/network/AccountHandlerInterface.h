#pragma once

#include <QObject>
#include <QString>

class AccountModelInterface;

// A login flow (consumer or partner) with the account model it fills.
class AccountHandlerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountHandlerInterface() override = default;

    virtual void LogOut() = 0;
    virtual AccountModelInterface* GetAccountModel() = 0;

Q_SIGNALS:
    void SuccessfullyLoggedIn();
    void SuccessfullyLoggedOut();
    // A translation key, or a plain message, for the login screen to show.
    void ServerErrorOccurred(QString ErrorInfo);
};
