/*
 * Runs the Salesforce sign-in page in an embedded web view and adds a button for working without
 * an account. The login widget gets its account handler from the factory and passes links meant
 * for outside to the desktop service. The manager owns the flow around it and turns the offline
 * button into a login signal with a logged-out account, so both ways in end in the same signal.
 */
#include "gui/SalesForceLogin.h"

#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "gui/Translate.h"
#include "network/AccountModelInterface.h"
#include "network/LoggableUrl.h"
#include "network/LoginRequestInterceptor.h"
#include "network/SalesforceAccountHandler.h"
#include "platform/DesktopServicesInterface.h"

#include <QDateTime>
#include <QPushButton>
#include <QWebEngineView>

const QString SalesForceLogin::RedirectAddress = QStringLiteral("http://localhost:3278/oauth2callback");

SalesForceLogin::SalesForceLogin(FactoryInterface* factory, QWidget* parent)
    : BrowserLogin(QStringLiteral("SalesForceLogin"), QStringLiteral("Salesforce_qt512-2"), parent)
{
    m_workOffline = new QPushButton();
    m_workOffline->setObjectName(QStringLiteral("tuvoButton_WorkOffline"));
    BuildForm(m_workOffline);
    // The factory may return no handler; the page is then built without an interceptor, and
    // NewAuthorizeAddress() gives an empty address.
    m_salesforceHandler = factory->CreateSalesforceAccountHandler(RedirectAddress, WebView());
    SalesforceRequestInterceptor* interceptor
        = m_salesforceHandler ? m_salesforceHandler->GetRequestInterceptor() : nullptr;
    SetHandler(m_salesforceHandler, interceptor);
    if (interceptor) {
        connect(
            interceptor, &SalesforceRequestInterceptor::OpenInBrowser, this, &SalesForceLogin::OpenInBrowser);
    }
    if (m_salesforceHandler) {
        // The next person at this computer must not find the portal still signed in.
        connect(m_salesforceHandler, &AccountHandlerInterface::SuccessfullyLoggedOut, this,
            [this] { ClearSessionOnNextLoad(); });
    }
    connect(m_workOffline, &QPushButton::clicked, this, &SalesForceLogin::WorkOffline);
    OnLanguageChanged();
    // Loading comes last, so the handler and the connections are in place before the page can send
    // anything.
    LoadWebPage();
}

SalesForceLogin::~SalesForceLogin() = default;

void SalesForceLogin::SetDesktopServices(DesktopServicesInterface* desktopServices)
{
    m_desktopServices = desktopServices;
}

void SalesForceLogin::OnLanguageChanged()
{
    m_workOffline->setText(Tr("tuvoButton_WorkOffline"));
    BrowserLogin::OnLanguageChanged();
}

// Each call passes the current time in milliseconds, so the handler builds the address afresh for
// each attempt.
QUrl SalesForceLogin::NewAuthorizeAddress()
{
    return m_salesforceHandler ? m_salesforceHandler->NewAuthorizeAddress(QDateTime::currentMSecsSinceEpoch())
                               : QUrl();
}

void SalesForceLogin::OpenInBrowser(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    // Only web addresses are handed to the desktop, because another scheme, such as "file" or
    // "mailto", could start some other program.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(LogCategoryServer) << "Refused to open a page that is no web address:" << scheme;
        return;
    }
    // A missing service and a failed call end the same way, with a warning in the log and no
    // message to the user.
    if (!m_desktopServices || !m_desktopServices->OpenUrl(address)) {
        qCWarning(LogCategoryServer) << "Could not open" << LoggableUrl(address) << "in the web browser";
    }
}

// The login widget is created here as a SalesForceLogin, which is what the static casts of m_login
// in this class rely on.
SalesforceLoginManager::SalesforceLoginManager(
    FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent)
    : LoginManager(new SalesForceLogin(factory, nullptr), backOffice,
        QStringLiteral("SalesforceLoginManager"), QSize(450, 700), parent)
{
    connect(static_cast<SalesForceLogin*>(m_login), &SalesForceLogin::WorkOffline, this,
        &SalesforceLoginManager::OnWorkOffline);
}

void SalesforceLoginManager::ReloadLoginPage() { m_login->LoadWebPage(); }

void SalesforceLoginManager::SetDesktopServices(DesktopServicesInterface* desktopServices)
{
    static_cast<SalesForceLogin*>(m_login)->SetDesktopServices(desktopServices);
}

// Working offline is announced as a successful login. The model is marked as logged out before the
// signal, so that receivers already see an account without a user. Without a handler the click has
// no effect.
void SalesforceLoginManager::OnWorkOffline()
{
    AccountHandlerInterface* handler = m_login->GetAccountHandler();
    if (!handler) {
        return;
    }
    if (handler->GetAccountModel()) {
        handler->GetAccountModel()->SetLoggedOut();
    }
    Q_EMIT handler->SuccessfullyLoggedIn();
}
