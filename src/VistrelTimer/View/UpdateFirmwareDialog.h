#pragma once

#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "gui/VistrelGenericDialog.h"

#include <QPointer>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// The dialog that explains a firmware upgrade, runs it with a progress bar and shows its result.
// It follows its controller: when the controller goes (a cradle loss ends the cradle's), the dialog
// closes, so nothing it offers can reach a controller that no longer exists.
class UpdateFirmwareDialog : public VistrelGenericDialog {
    Q_OBJECT
public:
    enum State_t { PROMPT = 0, PROGRESS = 1, RESULT = 2 };

    struct ContentMargins {
        int top = 0;
        int bottom = 0;
    };

    UpdateFirmwareDialog(QString current, QString available,
        VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent);
    ~UpdateFirmwareDialog() override;

    State_t State() const { return m_state; }
    VistrelTimerFirmwareUpgradeControllerInterface* Controller() const { return m_controller; }
    QProgressBar* ProgressBar() const { return m_progressBar; }
    QPushButton* UpgradeButton() const { return m_upgradeButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

public Q_SLOTS:
    void OnUpdatedProgress(quint8 percent);
    void OnCancel();
    virtual void SetupTexts();
    virtual void ShowResult(bool ok);

Q_SIGNALS:
    void Accepted();
    void Rejected();

protected:
    // While an upgrade runs the keys that close a dialog do nothing: the run goes on and its
    // result must be seen. Otherwise they act as Cancel.
    void OnCloseKeyPressed() override;
    void ShowProgress();

    QString m_versionLine;
    QString m_durationLine;
    QString m_keepConnectedLine;
    QString m_resultButtonText;
    QString m_resultText;
    QString m_currentVersion;
    QString m_availableVersion;

private:
    QGridLayout* FrameGrid() const;
    QHBoxLayout* ButtonRow() const;
    void OnUpgradeClicked();

    QPointer<VistrelTimerFirmwareUpgradeControllerInterface> m_controller;
    QWidget* m_resultPanel = nullptr;
    QLabel* m_placeholder = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_resultLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    int m_row = 0;
    int m_column = 0;
    ContentMargins m_margins;
    State_t m_state = PROMPT;
    // After a successful run the Upgrade button only closes the dialog.
    bool m_closeOnUpgrade = false;
};

// The cradle's firmware: one unit of time, the cradle kept connected; a failed run offers to try
// again.
class CradleFirmwareUpdateDialog : public UpdateFirmwareDialog {
    Q_OBJECT
public:
    CradleFirmwareUpdateDialog(QString current, QString available,
        VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent);

public Q_SLOTS:
    void OnCompleted();
    void OnFailed();
    void SetupTexts() override;
};

// The transponders' firmware: two units of time per transponder; after a run with failures it
// offers to retry the ones that failed.
class TransponderFirmwareUpdateDialog : public UpdateFirmwareDialog {
    Q_OBJECT
public:
    TransponderFirmwareUpdateDialog(int count, QString current, QString available,
        VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent);

    int Count() const { return m_count; }

public Q_SLOTS:
    void OnCompleted(unsigned completed, unsigned failed);
    void SetupTexts() override;

private:
    int m_count;
};
