#pragma once

#include "network/AccountHandlerInterface.h"

class AbstractNetworkManagerInterface;
class AccountModelInterface;

// The part the consumer and partner handlers share: the owned account model and the HTTP client.
class BaseAccountHandler : public AccountHandlerInterface {
    Q_OBJECT
public:
    // Takes over the model (deleted with the handler).
    BaseAccountHandler(AccountModelInterface* model, AbstractNetworkManagerInterface* networkManager,
        QObject* parent = nullptr);
    ~BaseAccountHandler() override;

    // Resets the model and reports the log-out.
    void LogOut() override;
    AccountModelInterface* GetAccountModel() override;

protected:
    AccountModelInterface* m_accountModel;
    AbstractNetworkManagerInterface* m_networkManager;
};
