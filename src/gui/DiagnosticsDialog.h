#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class CanComm;
class DesktopServicesInterface;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTimer;
class TarvoDetector;
class TarvoMassStorageDetector;
class TransponderDetector;

// Reads the diagnostic information of the Tarvo and of the transponder on it (over the CAN link
// when the Tarvo's serial port opens, otherwise from the Tarvo drive), shows it as two tables and
// saves it as "diagnostics.html" in the application folder for support. Runs modally; GUI thread.
class DiagnosticsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int ReadDelayMs = 500;
    static constexpr int DeviceWaitMs = 1500;

    DiagnosticsDialog(QWidget* parent, CanComm* link, TarvoMassStorageDetector* drive,
        TransponderDetector* transponder, TarvoDetector* tarvo);
    // Leaves the devices for the device frame to find anew.
    ~DiagnosticsDialog() override;

    // Styles the form, starts a read and runs the dialog modally.
    int Show();

    // Who opens the page and the folder; not owned (the dialog's own desktop handler when null).
    // Tests open nothing for real.
    void SetDesktopServices(DesktopServicesInterface* desktopServices);

    QString PagePath() const { return m_pagePath; }
    // The page's content for the tables read (empty list: nothing to save).
    static QByteArray PageContent(const QStringList& tables);

public Q_SLOTS:
    void OnRefreshClicked();
    void OnGoToFolderClicked();
    void LoadDiagnosticsDialog();

private:
    void BuildForm();
    QStringList ReadDiagnostics();
    QStringList ReadOverLink();
    bool SavePage(const QStringList& tables);
    static void Wait(int ms);

    CanComm* m_link;
    TarvoMassStorageDetector* m_drive;
    TransponderDetector* m_transponder;
    TarvoDetector* m_tarvo;
    std::unique_ptr<DesktopServicesInterface> m_ownDesktopServices;
    DesktopServicesInterface* m_desktopServices = nullptr;
    QTimer* m_timer = nullptr;
    QString m_pagePath;

    QLabel* m_tarvoTitle = nullptr;
    QLabel* m_tarvoProgress = nullptr;
    QLabel* m_tarvoDiagnostics = nullptr;
    QLabel* m_transponderTitle = nullptr;
    QLabel* m_transponderDiagnostics = nullptr;
    QLabel* m_savedIn = nullptr;
    QLabel* m_localFilePath = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_goToFolder = nullptr;
};
