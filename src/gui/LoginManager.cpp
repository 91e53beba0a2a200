/*
 * Hosts a login widget and announces that widget's account handler, so that the back office
 * follows the login that is on screen. Refresh does the announcing; it runs at construction and
 * again on each show event, and also fits the minimum size to the content. Sleep, wake-up and
 * server errors pass through as signals.
 */
#include "gui/LoginManager.h"

#include "gui/BrowserLogin.h"
#include "network/AccountHandlerInterface.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"

#include <QGridLayout>

LoginManager::LoginManager(BrowserLogin* login, BackOfficeInterface* backOffice, const QString& objectName,
    const QSize& initialSize, QWidget* parent)
    : QWidget(parent)
    , m_login(login)
    , m_backOffice(backOffice)
{
    setObjectName(objectName);
    resize(initialSize);
    m_layout = new QGridLayout(this);
    m_layout->setObjectName(QStringLiteral("gridLayout"));
    m_layout->setContentsMargins(0, 40, 0, 43);
    m_login->setParent(this);
    m_layout->addWidget(m_login, 0, 0, Qt::AlignHCenter);
    if (m_backOffice) {
        connect(this, &LoginManager::ChangedAccountHandler, m_backOffice,
            &BackOfficeInterface::OnChangedAccountHandler);
    }
    connect(
        this, &LoginManager::SystemWakingUp, m_login, &BrowserLogin::OnSystemWakingUp, Qt::DirectConnection);
    connect(this, &LoginManager::SystemGoingToSleep, m_login, &BrowserLogin::OnSystemGoingToSleep,
        Qt::DirectConnection);
    connect(m_login, &BrowserLogin::ServerErrorOccured, this, &LoginManager::ServerErrorOccured);
    m_login->OnLanguageChanged();
    // The back office hears this because it was connected above; a window that connects after
    // construction misses it and first hears from showEvent.
    Q_EMIT ChangedAccountHandler(m_login->GetAccountHandler());
    Refresh();
}

LoginManager::~LoginManager() = default;

void LoginManager::OnLanguageChanged() { m_login->OnLanguageChanged(); }

void LoginManager::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}

void LoginManager::Refresh()
{
    setMinimumSize(sizeHint());
    AccountHandlerInterface* handler = m_login->GetAccountHandler();
    // Handler and model may both be missing; the handler is announced even when it is null.
    if (handler && handler->GetAccountModel()) {
        handler->GetAccountModel()->SetLoggedIn();
    }
    Q_EMIT ChangedAccountHandler(handler);
    Q_EMIT ContentHasChanged();
}
