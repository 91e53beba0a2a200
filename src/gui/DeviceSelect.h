#pragma once

#include <QWidget>

class AccountHandlerInterface;
class AzureAccountHandler;
class BackOfficeInterface;
class CustomPushButton;
class FactoryInterface;
class QLabel;

// The start screen: four product tiles. It only emits requests; the main window switches screens.
class DeviceSelect : public QWidget {
    Q_OBJECT
public:
    DeviceSelect(FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent);
    ~DeviceSelect() override;

    // The handler of anonymous work: never used to log in, only made current for the back office
    // so that the diagnostics uploads always have an account model.
    AccountHandlerInterface* GetAnonymousAccountHandler() const;

public Q_SLOTS:
    void OnLanguageChanged();
    void OnTarvoAndTransponderButtonClicked();
    void OnVistrelKeshButtonClicked();
    void OnTarvoButtonClicked();
    void OnVistrelTimerButtonClicked();

Q_SIGNALS:
    void ChangedAccountHandler(AccountHandlerInterface* AccountHandler);
    void StartWorkingAnonymous();
    void SwitchToAzureLogin();
    void SwitchToSalesForceLogin();
    void ShowDiagnosticsDialog();
    void StartWorkingWithoutInternet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartAnonymousWork();

    AzureAccountHandler* m_anonymousHandler = nullptr;
    BackOfficeInterface* m_backOffice = nullptr;
    QLabel* m_title = nullptr;
    CustomPushButton* m_tarvoAndTransponder = nullptr;
    CustomPushButton* m_tarvo = nullptr;
    CustomPushButton* m_vistrelKesh = nullptr;
    CustomPushButton* m_vistrelTimer = nullptr;
};
