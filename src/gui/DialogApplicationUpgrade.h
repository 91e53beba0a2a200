#pragma once

#include <QDialog>
#include <QPointer>

class ApplicationUpgradeHandler;
class QDialogButtonBox;
class QLabel;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QWidget;

// Offers the application update the back end announced: Yes and No, or Yes alone when the running
// version is older than the lowest one the back end still lets run. Yes downloads the setup with
// its progress shown; the dialog closes once the update handler has the verified setup on disk. A
// download that fails says so and offers to try again, and the mandatory form adds a way to quit.
class DialogApplicationUpgrade : public QDialog {
    Q_OBJECT
public:
    DialogApplicationUpgrade(
        QWidget* parent, const QString& minimumVersion, ApplicationUpgradeHandler* handler);
    ~DialogApplicationUpgrade() override;

    // Runs the dialog modally and returns when it closes.
    void Show();

    bool IsMandatory() const { return m_mandatory; }

    // Whether the version text, as the lowest version allowed to run, makes the update mandatory.
    static bool IsMandatoryFor(const QString& minimumVersion);

Q_SIGNALS:
    // The user chose to leave the application rather than run a version it may no longer run.
    void QuitApplication();

public Q_SLOTS:
    void OnUpgradeAcceptance();
    void DownloadProgress(qint64 BytesReceived, qint64 BytesTotal);
    // A mandatory update is not put off: Escape and the window manager's close do nothing.
    void reject() override;

private Q_SLOTS:
    void OnSetupDownloaded();
    void OnDownloadFailed();

private:
    void BuildForm();

    ApplicationUpgradeHandler* m_handler;
    bool m_mandatory = false;
    bool m_downloading = false;

    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_yesButton = nullptr;
    QPushButton* m_noButton = nullptr;
    QPushButton* m_quitButton = nullptr;
    QWidget* m_contents = nullptr;
    QLabel* m_notice = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_questionIcon = nullptr;
};
