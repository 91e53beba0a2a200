/*
 * Holds the account model for the derived handlers and lends it out as a plain pointer, valid only
 * while the handler lives.
 */
#include "network/BaseAccountHandler.h"

#include "network/AccountModelInterface.h"

BaseAccountHandler::BaseAccountHandler(
    AccountModelInterface* model, AbstractNetworkManagerInterface* networkManager, QObject* parent)
    : AccountHandlerInterface(parent)
    , m_accountModel(model)
    , m_networkManager(networkManager)
{
}

BaseAccountHandler::~BaseAccountHandler() { delete m_accountModel; }

void BaseAccountHandler::LogOut()
{
    if (m_accountModel) {
        m_accountModel->Reset();
    }
    // Sent after the reset, and also when there is no model.
    Q_EMIT SuccessfullyLoggedOut();
}

AccountModelInterface* BaseAccountHandler::GetAccountModel() { return m_accountModel; }
