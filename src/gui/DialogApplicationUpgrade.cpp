/*
 * Runs the update prompt as a small state machine around m_downloading. Yes sets the flag and asks
 * the handler for the setup; the handler's downloaded or failed signal clears it and either closes
 * the dialog or turns it into a retry form. While the flag is set the buttons are disabled and
 * reject() does nothing. Whether the update is mandatory is decided once, in the constructor, and
 * decides which buttons exist: m_noButton is null in the mandatory form, and m_quitButton stays
 * null until a mandatory download has failed.
 */
#include "gui/DialogApplicationUpgrade.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/VersionNumbers.h"
#include "gui/Translate.h"
#include "network/ApplicationUpgradeHandler.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <limits>

namespace {
// The lowest version allowed to run when the back end names none.
const QString kDefaultMinimumVersion = QStringLiteral("3.0.0");
}

DialogApplicationUpgrade::DialogApplicationUpgrade(
    QWidget* parent, const QString& minimumVersion, ApplicationUpgradeHandler* handler)
    : QDialog(parent)
    , m_handler(handler)
    , m_mandatory(IsMandatoryFor(minimumVersion))
{
    // Builds the optional form with both buttons; the mandatory case then takes No away again. The
    // null pointer left behind is what later code tests before touching the button.
    BuildForm();
    if (m_mandatory) {
        m_buttonBox->removeButton(m_noButton);
        delete m_noButton;
        m_noButton = nullptr;
        // Without a frame there is no title bar and so no close button. The flags are set before
        // the dialog is shown, since changing them hides a visible window.
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    } else {
        setWindowFlags(
            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_noButton->setText(Tr("tuvoLabel_No"));
    }
    connect(m_yesButton, &QPushButton::clicked, this, &DialogApplicationUpgrade::OnUpgradeAcceptance);
    // Without a handler the dialog can still be shown, but Yes has no effect.
    if (m_handler) {
        connect(m_handler, &ApplicationUpgradeHandler::NewSoftwareSetupDownloaded, this,
            &DialogApplicationUpgrade::OnSetupDownloaded);
        connect(m_handler, &ApplicationUpgradeHandler::SoftwareSetupDownloadFailed, this,
            &DialogApplicationUpgrade::OnDownloadFailed);
    }
}

DialogApplicationUpgrade::~DialogApplicationUpgrade() = default;

// The override setting is checked first and makes the update optional whatever the versions are.
// An empty minimum is compared as 3.0.0.
bool DialogApplicationUpgrade::IsMandatoryFor(const QString& minimumVersion)
{
    if (ReadSetting(SettingKeys::ApplicationUpdateOverride).toBool()) {
        return false;
    }
    const QString minimum = minimumVersion.isEmpty() ? kDefaultMinimumVersion : minimumVersion;
    return VersionNumbers::IsOlder(ApplicationUpgradeHandler::ApplicationVersion, minimum);
}

void DialogApplicationUpgrade::BuildForm()
{
    setObjectName(QStringLiteral("DialogApplicationUpgrade"));
    setFixedSize(450, 200);
    setWindowTitle(QStringLiteral("Quelix Connect"));

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(30, 140, 390, 32);
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::No);
    m_noButton = m_buttonBox->button(QDialogButtonBox::No);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // reject() is virtual, so No ends up in this class's override although the base class is named
    // here.
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("widgetContents"));
    m_contents->setGeometry(0, 0, 450, 200);
    m_contents->setAttribute(Qt::WA_StyledBackground);
    m_contents->setStyleSheet(QStringLiteral("background-color:white;"));

    m_notice = new QLabel(m_contents);
    m_notice->setObjectName(QStringLiteral("labelNotice"));
    // Tall enough for two wrapped lines of the notice in every language.
    m_notice->setGeometry(80, 25, 340, 60);
    m_notice->setStyleSheet(QStringLiteral("font-family:Ubuntu;font-size:18px;"));
    m_notice->setWordWrap(true);
    m_notice->setText(Tr("tuvoLabel_NewVersionAvailable"));

    m_progressBar = new QProgressBar(m_contents);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(80, 90, 350, 23);
    m_progressBar->setValue(0);
    m_progressBar->hide();

    m_questionIcon = new QLabel(m_contents);
    m_questionIcon->setObjectName(QStringLiteral("questionIcon"));
    m_questionIcon->setGeometry(20, 30, 40, 40);
    m_questionIcon->setPixmap(QPixmap(QStringLiteral(":/res/dialog_question.png")));

    // The contents widget covers the whole dialog and was created after the button box, so the box
    // has to be raised last or it would be hidden beneath.
    m_contents->raise();
    m_buttonBox->raise();

    // An action-role button neither accepts nor rejects: Yes starts the download and the dialog
    // stays until the download has ended.
    m_yesButton = new QPushButton(Tr("tuvoLabel_Yes"), m_buttonBox);
    m_yesButton->setObjectName(QStringLiteral("yesButton"));
    m_buttonBox->addButton(m_yesButton, QDialogButtonBox::ActionRole);
    m_yesButton->setDefault(true);
    m_yesButton->setFocus();
}

// The result of exec() is dropped; the caller learns of a wish to quit through QuitApplication.
void DialogApplicationUpgrade::Show()
{
    qCInfo(LogCategoryDialog) << "Showing" << QStringLiteral(__FILE__) << m_notice->text();
    exec();
}

void DialogApplicationUpgrade::OnUpgradeAcceptance()
{
    if (m_downloading || !m_handler) {
        return;
    }
    // Set before the request is made: the result slots ignore signals while the flag is clear, so
    // a failure reported during the call itself would otherwise be lost.
    m_downloading = true;
    if (m_noButton) {
        m_noButton->setEnabled(false);
    }
    if (m_quitButton) {
        m_quitButton->setEnabled(false);
    }
    m_yesButton->setEnabled(false);
    // On a retry this replaces the failure text.
    m_notice->setText(Tr("tuvoLabel_NewVersionAvailable"));
    // An earlier attempt may have left the bar in its busy state or at another scale.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->show();
    // The callback may run after the dialog is gone; the guarded pointer is then null and nothing
    // gets connected.
    QPointer<DialogApplicationUpgrade> self(this);
    m_handler->RequestDownloadSoftwareSetup([self](QNetworkReply* reply) {
        if (self && reply) {
            connect(reply, &QNetworkReply::downloadProgress, self.data(),
                &DialogApplicationUpgrade::DownloadProgress);
        }
    });
}

void DialogApplicationUpgrade::DownloadProgress(qint64 BytesReceived, qint64 BytesTotal)
{
    if (!m_downloading) {
        return;
    }
    // Without a size there is nothing to measure against; the bar turns busy. The dialog closes on
    // the handler's verdict, never on the byte count alone.
    if (BytesTotal <= 0) {
        m_progressBar->setRange(0, 0);
        return;
    }
    // The bar counts in int: a setup beyond its range is shown in kilobytes.
    int shift = 0;
    // For 3,000,000,000 bytes one step is enough: the shift becomes 10 and the range ends at
    // 2,929,687. A total of up to 2,147,483,647 keeps the shift at 0 and is shown in bytes.
    while ((BytesTotal >> shift) > std::numeric_limits<int>::max()) {
        shift += 10;
    }
    m_progressBar->setRange(0, int(BytesTotal >> shift));
    // The count is clamped to the total before shifting by the same amount, so the value cannot
    // leave the range.
    m_progressBar->setValue(int(qBound<qint64>(0, BytesReceived, BytesTotal) >> shift));
}

// The flag filters out a signal for a download that this dialog did not start or has already
// finished with.
void DialogApplicationUpgrade::OnSetupDownloaded()
{
    if (!m_downloading) {
        return;
    }
    m_downloading = false;
    accept();
}

void DialogApplicationUpgrade::OnDownloadFailed()
{
    if (!m_downloading) {
        return;
    }
    // Clearing the flag lets Yes start another attempt and lets the optional form be closed again.
    m_downloading = false;
    m_progressBar->hide();
    m_notice->setText(Tr("tuvoError_SetupDownloadFailed"));
    m_yesButton->setText(Tr("tuvoButton_TryAgain"));
    m_yesButton->setEnabled(true);
    if (m_noButton) {
        m_noButton->setEnabled(true);
    }
    // Created at the first failure of a mandatory update and just re-enabled after later ones, so
    // repeated failures do not add buttons.
    if (m_mandatory && !m_quitButton) {
        m_quitButton = new QPushButton(Tr("tuvoButton_Quit"), m_buttonBox);
        m_quitButton->setObjectName(QStringLiteral("quitButton"));
        m_buttonBox->addButton(m_quitButton, QDialogButtonBox::ActionRole);
        connect(m_quitButton, &QPushButton::clicked, this, [this] {
            Q_EMIT QuitApplication();
            // Calls done() directly because reject() does nothing in the mandatory form.
            done(QDialog::Rejected);
        });
    }
    if (m_quitButton) {
        m_quitButton->setEnabled(true);
    }
    m_yesButton->setDefault(true);
    m_yesButton->setFocus();
}

// Escape, No and the window's close button all arrive here; returning without the base call keeps
// the dialog open.
void DialogApplicationUpgrade::reject()
{
    // Closing during the download would leave it running: once verified it still quits the
    // application to open the setup, after the user had seemingly turned the update away.
    if (m_mandatory || m_downloading) {
        return;
    }
    QDialog::reject();
}
