#include "gui/BrowserLogin.h"

#include "core/LogCategories.h"
#include "gui/AccessDeniedDialog.h"
#include "gui/Translate.h"
#include "network/AccountHandlerInterface.h"
#include "network/LoginRequestInterceptor.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {
constexpr int kWakeUpReloadDelayMs = 2000;
const char* const kContentsStyle
    = "QPushButton{\nwidth: 366px;\nheight: 47px;\nborder-radius: 5px;\n"
      "background-color: #1988c6;\nborder: solid 2px #1988c6;\nfont-family: Tahoma;\n"
      "font-size: 15px;\nfont-weight: bold;\nfont-style: normal;\nline-height: normal;\n"
      "text-align: center;\ncolor: #fdfdfd;\n}\n"
      "QPushButton:disabled{background-color:#B2DDEB;}\n"
      "QPushButton:hover{background-color:rgba(25,136,198,75%);}\n"
      "QPushButton:pressed{background-color:#000000;}\n";
const char* const kLabelStyle = "  font-family: Tahoma;\n  font-size: 15px;\n  font-weight: bold;\n"
                                "  font-style: normal;\n  line-height: normal;\n  text-align: center;\n"
                                "  color: #1b2529;";
// What the login screens show when a service's own message is no text of ours.
const char* const kLoginFailedKey = "tuvoError_LoginFailed";
}

BrowserLogin::BrowserLogin(const QString& objectName, const QString& profileName, QWidget* parent)
    : QWidget(parent)
    , m_profileName(profileName)
{
    setObjectName(objectName);
}

BrowserLogin::~BrowserLogin()
{
    // Nothing reloads while the screen goes; the page must go before its profile.
    m_sleeping = true;
    delete m_wakeUpTimer;
    m_wakeUpTimer = nullptr;
    delete m_page;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
    delete m_handler;
    m_handler = nullptr;
}

void BrowserLogin::BuildForm(QWidget* topWidget)
{
    resize(606, 700);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    setMaximumWidth(606);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(75, 10, 75, 10);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scrollArea->setMinimumWidth(440);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_scrollArea, 0, Qt::AlignHCenter);

    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 440, 680);
    contents->setStyleSheet(QString::fromLatin1(kContentsStyle));
    m_contentsLayout = new QVBoxLayout(contents);
    m_contentsLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    m_contentsLayout->setSpacing(0);
    m_contentsLayout->setContentsMargins(0, 0, 0, 0);
    if (topWidget) {
        topWidget->setParent(contents);
        m_contentsLayout->addWidget(topWidget);
    }
    m_contentsLayout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_label = new QLabel(contents);
    m_label->setObjectName(QStringLiteral("tuvoLabel_PartnerCredentials"));
    m_label->setStyleSheet(QString::fromLatin1(kLabelStyle));
    m_label->setAlignment(Qt::AlignCenter);
    m_contentsLayout->addWidget(m_label);
    m_view = new QWebEngineView(contents);
    m_view->setObjectName(QStringLiteral("WebView"));
    m_view->setMinimumWidth(440);
    m_contentsLayout->addWidget(m_view, 1, Qt::AlignHCenter);
    m_reload = new QPushButton(contents);
    m_reload->setObjectName(QStringLiteral("tuvoButton_Reload"));
    m_contentsLayout->addWidget(m_reload);
    m_scrollArea->setWidget(contents);
    connect(m_reload, &QPushButton::clicked, this, &BrowserLogin::LoadWebPage);
    m_reload->hide();
}

void BrowserLogin::SetHandler(AccountHandlerInterface* handler, LoginRequestInterceptor* interceptor)
{
    m_handler = handler;
    m_interceptor = interceptor;
    if (interceptor) {
        connect(
            interceptor, &LoginRequestInterceptor::ShowReloadButton, this, &BrowserLogin::ShowReloadButton);
        connect(interceptor, &LoginRequestInterceptor::ApplicationAccessDenied, this,
            &BrowserLogin::OnAccessDenied);
        // The browser asks from inside a request: the profile is replaced only once that is over.
        connect(interceptor, &LoginRequestInterceptor::ReloadLoginPage, this, &BrowserLogin::LoadWebPage,
            Qt::QueuedConnection);
    }
    if (handler) {
        connect(handler, &AccountHandlerInterface::ServerErrorOccurred, this, &BrowserLogin::OnHandlerError);
    }
}

void BrowserLogin::OnHandlerError(const QString& text)
{
    // The sign-in went no further: the user may start it again.
    ShowReloadButton();
    if (text.isEmpty()) {
        return;
    }
    // A translation key is shown as it is; the interceptors' own messages are not user texts.
    Q_EMIT ServerErrorOccured(
        text.startsWith(QLatin1String("tuvo")) ? text : QString::fromLatin1(kLoginFailedKey));
}

void BrowserLogin::LoadWebPage()
{
    if (m_sleeping) {
        return;
    }
    if (m_profile) {
        m_view->setPage(nullptr);
        delete m_page;
        m_page = nullptr;
        delete m_profile;
        m_profile = nullptr;
    }
    m_profile = new QWebEngineProfile(m_profileName, m_view);
    if (m_interceptor) {
        m_profile->setUrlRequestInterceptor(m_interceptor);
    }
    if (m_clearSession) {
        m_clearSession = false;
        m_profile->cookieStore()->deleteAllCookies();
    }
    m_page = new QWebEnginePage(m_profile, m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserLogin::OnLoadFinished, Qt::UniqueConnection);
    m_page->setUrl(NewAuthorizeAddress());
    m_view->setPage(m_page);
    m_reload->hide();
}

void BrowserLogin::OnLoadFinished(bool ok)
{
    if (ok) {
        qCDebug(LogCategoryServer) << "Finished loading login screen";
    } else {
        qCDebug(LogCategoryServer) << "An error has occurred while loading the login page";
    }
}

void BrowserLogin::ShowReloadButton() { m_reload->show(); }

void BrowserLogin::OnAccessDenied()
{
    // A refusal while the user still reads the last one says nothing new: one dialog is enough.
    if (!m_accessDenied) {
        m_accessDenied = new AccessDeniedDialog(parentWidget());
        m_accessDenied->setAttribute(Qt::WA_DeleteOnClose);
        m_accessDenied->show();
    }
    LoadWebPage();
}

void BrowserLogin::OnLanguageChanged()
{
    m_label->setText(Tr("tuvoLabel_PartnerCredentials"));
    m_reload->setText(Tr("tuvoButton_Reload"));
}

void BrowserLogin::OnSystemGoingToSleep() { m_sleeping = true; }

void BrowserLogin::OnSystemWakingUp()
{
    delete m_wakeUpTimer;
    m_wakeUpTimer = new QTimer();
    m_wakeUpTimer->setSingleShot(true);
    connect(m_wakeUpTimer, &QTimer::timeout, this, &BrowserLogin::OnReloadDelayedWepPage);
    m_wakeUpTimer->start(kWakeUpReloadDelayMs);
}

void BrowserLogin::OnReloadDelayedWepPage()
{
    m_sleeping = false;
    LoadWebPage();
}
