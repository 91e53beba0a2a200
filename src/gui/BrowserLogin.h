#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class AccessDeniedDialog;
class AccountHandlerInterface;
class LoginRequestInterceptor;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// What the two login widgets share: the embedded browser below a title, a reload button, a named
// disk profile made afresh on every load (its cookies stay), and the suspend and resume handling.
// Each flow gives the handler, the profile's storage name and the sign-in address.
class BrowserLogin : public QWidget {
    Q_OBJECT
public:
    ~BrowserLogin() override;

    AccountHandlerInterface* GetAccountHandler() const { return m_handler; }
    QWebEngineView* WebView() const { return m_view; }
    QWebEngineProfile* Profile() const { return m_profile; }
    bool IsSleeping() const { return m_sleeping; }

public Q_SLOTS:
    void LoadWebPage();
    void ShowReloadButton();
    void OnAccessDenied();
    virtual void OnLanguageChanged();
    void OnLoadFinished(bool ok);
    void OnSystemGoingToSleep();
    void OnSystemWakingUp();
    void OnReloadDelayedWepPage();

Q_SIGNALS:
    // A text for the info bar: a login the services refused or that failed.
    void ServerErrorOccured(QString ErrorTextId);

protected:
    BrowserLogin(const QString& objectName, const QString& profileName, QWidget* parent);

    // Builds the form; the top widget (may be null) goes above the title.
    void BuildForm(QWidget* topWidget);
    // Takes over the handler and follows its interceptor's page signals.
    void SetHandler(AccountHandlerInterface* handler, LoginRequestInterceptor* interceptor);
    // The next load first wipes what the profile keeps of the service's session.
    void ClearSessionOnNextLoad() { m_clearSession = true; }
    virtual QUrl NewAuthorizeAddress() = 0;

    QVBoxLayout* m_contentsLayout = nullptr;

private:
    void OnHandlerError(const QString& text);

    QString m_profileName;
    QScrollArea* m_scrollArea = nullptr;
    QLabel* m_label = nullptr;
    QWebEngineView* m_view = nullptr;
    QPushButton* m_reload = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    AccountHandlerInterface* m_handler = nullptr;
    QPointer<LoginRequestInterceptor> m_interceptor;
    bool m_sleeping = false;
    bool m_clearSession = false;
    QTimer* m_wakeUpTimer = nullptr;
    QPointer<AccessDeniedDialog> m_accessDenied;
};
