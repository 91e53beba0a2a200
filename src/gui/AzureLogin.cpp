#include "gui/AzureLogin.h"

#include "core/FactoryInterface.h"
#include "core/SettingKeys.h"
#include "network/AzureAccountHandler.h"
#include "network/LoginRequestInterceptor.h"

#include <QWebEngineView>

AzureLogin::AzureLogin(FactoryInterface* factory, QWidget* parent)
    : BrowserLogin(QStringLiteral("AzureLogin"), QStringLiteral("Azure_qt512-2"), parent)
{
    const QString redirectAddress = ReadSetting(SettingKeys::AzureCallback).toString();
    BuildForm(nullptr);
    m_azureHandler = factory->CreateAzureAccountHandler(redirectAddress, WebView());
    SetHandler(m_azureHandler, m_azureHandler ? m_azureHandler->GetRequestInterceptor() : nullptr);
    OnLanguageChanged();
    LoadWebPage();
}

AzureLogin::~AzureLogin() = default;

QUrl AzureLogin::NewAuthorizeAddress()
{
    return m_azureHandler ? m_azureHandler->NewAuthorizeAddress() : QUrl();
}

AzureLoginManager::AzureLoginManager(
    FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent)
    : LoginManager(new AzureLogin(factory, nullptr), backOffice, QStringLiteral("AzureLoginManager"),
        QSize(450, 788), parent)
{
}

void AzureLoginManager::LoadWebPage() { m_login->LoadWebPage(); }
