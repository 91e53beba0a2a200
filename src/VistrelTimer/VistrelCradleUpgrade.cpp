/*
 * Sends a firmware image to the cradle one block per request, and runs that upload for the
 * application. The controller reads the file and queues the image to the protocol object, which
 * sends block 0 unasked; after that a block leaves only in answer to a request fed in through
 * ProcessResponse. When a request points past the image, the closing block goes out, and the
 * cradle's request for 0xFFFF then finishes the upload. Success or refusal returns to the
 * controller by signal, and it reports these only while m_running is set.
 */
#include "VistrelTimer/VistrelCradleUpgrade.h"

#include "VistrelTimer/FirmwareImage.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/VersionNumbers.h"
#include "model/DeviceModelInterface.h"
#include "model/DeviceScannerModelInterface.h"

#include <QMetaObject>

CradleFirmwareUpgradeProtocol::CradleFirmwareUpgradeProtocol(QObject* parent)
    : VistrelTimerFirmwareUpgradeInterface(parent)
{
}

CradleFirmwareUpgradeProtocol::~CradleFirmwareUpgradeProtocol() = default;

// Index 258 (0x0102) becomes the bytes 02 01, so a block with 16 data bytes is 18 bytes long.
QByteArray CradleFirmwareUpgradeProtocol::MakeBlock(quint16 index, const QByteArray& data)
{
    QByteArray block;
    block.append(char(index & 0xff));
    block.append(char(index >> 8));
    return block + data;
}

void CradleFirmwareUpgradeProtocol::Reset()
{
    m_state = IDLE;
    m_progress = 0;
    m_image.clear();
    m_lastSent = -1;
    m_finalRequest = -1;
}

void CradleFirmwareUpgradeProtocol::StartUpgradingFirmware(QByteArray Firmware)
{
    // Clearing first drops an upload still in progress and leaves the state IDLE when the image is
    // refused, so later block requests are turned away.
    Reset();
    if (!FirmwareImageFitsBlocks(Firmware, BlockSize)) {
        Q_EMIT FirmwareUpgradeFailed();
        return;
    }
    m_image = Firmware;
    m_state = UPLOADING;
    Q_EMIT StartFirmwareUpgrade();
    HandleRequest(0);
}

void CradleFirmwareUpgradeProtocol::OnCancelUpgradingProcess()
{
    // The state stays CANCELLED until the next Reset, so requests still arriving from the cradle
    // are dropped without an answer.
    m_state = CANCELLED;
    Q_EMIT FirmwareUpgradeCanceled();
}

void CradleFirmwareUpgradeProtocol::ProcessResponse(qint32 id, qint32 length, const quint8* data)
{
    Q_UNUSED(id)
    if (m_state == CANCELLED) {
        qCInfo(LogCategoryDeviceUpgrade) << "Firmware upgrade aborted by the user";
        return;
    }
    if (m_state != UPLOADING) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Not in the correct state. Did you open the upgrade file?" << m_state;
        return;
    }
    if (length < 2 || !data) {
        qCWarning(LogCategoryDeviceUpgrade) << "Dropping a block request without index";
        return;
    }
    HandleRequest(quint16(data[0] | (data[1] << 8)));
}

void CradleFirmwareUpgradeProtocol::HandleRequest(quint16 index)
{
    // Set once the closing block has been made; no data block is sent after that, not even for
    // index 0.
    if (m_finalRequest >= 0) {
        // Only the cradle's answer to the closing block ends the upload; asked the same request
        // again, it gets the closing block again.
        if (index == FinalIndex) {
            m_state = FINISHED;
            qCInfo(LogCategoryDeviceUpgrade) << "The cradle confirmed the final block";
            Q_EMIT FirmwareUpgradeFinished();
        } else if (index == m_finalRequest) {
            SendFinalBlock();
        } else {
            qCWarning(LogCategoryDeviceUpgrade)
                << "Dropping a request for block" << index << "after the final block";
        }
        return;
    }
    // A request confirms the block sent last (it asks for the next one) or asks for it again;
    // anything else is not an answer to what was sent.
    if (m_lastSent >= 0 && index != 0 && index != m_lastSent && index != m_lastSent + 1) {
        // After block 5, requests for 0, 5 and 6 get through. Index 0 starts the data over:
        // m_lastSent returns to 0, so 1 is the next step forward.
        qCWarning(LogCategoryDeviceUpgrade)
            << "Dropping a request for block" << index << "after block" << m_lastSent;
        return;
    }
    // With a 48-byte image, requests 0 to 2 give offsets 0, 16 and 32 and are served with data;
    // request 3 gives 48, the image size, and brings the closing block.
    const qint64 offset = qint64(index) * BlockSize;
    if (index == 0 || offset < m_image.size()) {
        SendBlock(index);
    } else {
        m_finalRequest = index;
        SendFinalBlock();
    }
    ReportProgress(offset);
}

void CradleFirmwareUpgradeProtocol::ReportProgress(qint64 offset)
{
    // The bytes before the requested block count as done: with 48 bytes, requests 1, 2 and 3
    // report 33, 66 and 100. The first request for block 0 reports nothing, as m_progress already
    // is 0, but a later one sets the figure back.
    const auto percentage = quint8(qMin<qint64>(100, offset * 100 / m_image.size()));
    if (percentage != m_progress) {
        m_progress = percentage;
        Q_EMIT UpdateProgressFirmwareUpgrade(percentage);
    }
}

void CradleFirmwareUpgradeProtocol::SendBlock(quint16 index)
{
    const QByteArray block = MakeBlock(index, m_image.mid(qsizetype(index) * BlockSize, BlockSize));
    m_lastSent = index;
    qCDebug(LogCategoryDeviceUpgrade).noquote()
        << "Sending" << QString::number(index >> 8, 16) << QString::number(index & 0xff, 16) << m_image.size()
        << block.toHex();
    // StartFirmwareUpgrade is emitted before block 0 is sent, and a directly connected slot could
    // cancel there; this check then holds the block back.
    if (m_state == UPLOADING) {
        Q_EMIT TransmitMessage(block);
    }
}

// The closing block repeats the first 16 bytes of the image under index 0xFFFF. m_lastSent stays
// as it is, because HandleRequest goes by m_finalRequest from here on.
void CradleFirmwareUpgradeProtocol::SendFinalBlock()
{
    const QByteArray block = MakeBlock(FinalIndex, m_image.left(BlockSize));
    qCDebug(LogCategoryDeviceUpgrade).noquote()
        << "Sending" << QString::number(0xff, 16) << QString::number(0xff, 16) << m_image.size()
        << block.toHex();
    if (m_state == UPLOADING) {
        Q_EMIT TransmitMessage(block);
    }
}

CradleFirmwareUpgradeController::CradleFirmwareUpgradeController(VistrelCradleController* scanner)
    : m_scanner(scanner)
    , m_uploader(scanner ? scanner->GetFirmwareUpgrade() : nullptr)
{
    if (m_uploader) {
        connect(m_uploader.data(), &FirmwareUpgradeInterface::UpdateProgressFirmwareUpgrade, this,
            &VistrelTimerFirmwareUpgradeControllerInterface::UpdateProgress);
        // With this object as context the handler runs on its thread, so m_running needs no lock.
        // A finish that arrives after a cancel or a lost cradle finds the flag false and is
        // ignored.
        connect(m_uploader.data(), &FirmwareUpgradeInterface::FirmwareUpgradeFinished, this, [this] {
            if (m_running) {
                m_running = false;
                Q_EMIT Completed();
            }
        });
        // A refused image ends the run as a failure, so that nobody waits for its end.
        connect(m_uploader.data(), &FirmwareUpgradeInterface::FirmwareUpgradeFailed, this, [this] {
            if (m_running) {
                m_running = false;
                Q_EMIT Failed();
            }
        });
    }
    if (m_scanner) {
        connect(m_scanner.data(), &DeviceScannerInterface::LostDeviceScanner, this,
            &CradleFirmwareUpgradeController::OnCradleLost);
        if (DeviceScannerModelInterface* model = m_scanner->GetDeviceScannerModel()) {
            connect(model, &DeviceModelInterface::Updated, this,
                &CradleFirmwareUpgradeController::OnDeviceModelUpdated);
        }
    }
    // The available version is still empty at this point, so the check can only log; an
    // announcement has to wait for SetLatestAvailableFirmwareVersion.
    ReadCurrentVersion();
    CheckFirmware();
}

CradleFirmwareUpgradeController::~CradleFirmwareUpgradeController()
{
    // An upload nobody follows any more is ended, which lets the cradle controller scan again.
    if (m_running && m_uploader) {
        QMetaObject::invokeMethod(
            m_uploader, &FirmwareUpgradeInterface::OnCancelUpgradingProcess, Qt::QueuedConnection);
    }
}

// Without a scanner or its model the last known version is kept.
void CradleFirmwareUpgradeController::ReadCurrentVersion()
{
    DeviceScannerModelInterface* model = m_scanner ? m_scanner->GetDeviceScannerModel() : nullptr;
    if (!model) {
        qCWarning(LogCategoryGeneral)
            << "Device scanner model is empty in CradleFirmwareUpgradeController::OnDeviceModelUpdated";
        return;
    }
    m_currentVersion = model->GetFirmwareVersion();
}

void CradleFirmwareUpgradeController::OnDeviceModelUpdated(unsigned What)
{
    // `What` is a bit mask, and the bit at position FIRMWARE_VERSION marks a changed version.
    // Reacting to other updates would only repeat the announcement.
    if ((What & (1u << DeviceModelInterface::FIRMWARE_VERSION)) == 0) {
        return;
    }
    ReadCurrentVersion();
    CheckFirmware();
}

void CradleFirmwareUpgradeController::SetLatestAvailableFirmwareVersion(QString AvailableVersion)
{
    m_availableVersion = AvailableVersion;
    CheckFirmware();
}

// Runs after either version is set, because they can arrive in any order; while one is empty
// nothing is announced. Earlier announcements are not remembered, so the same pair goes out again
// on each call that finds the cradle older.
void CradleFirmwareUpgradeController::CheckFirmware()
{
    qCInfo(LogCategoryDeviceUpgrade) << "Checking firmware for cradle, local:" << m_currentVersion
                                     << "server:" << m_availableVersion;
    if (!m_currentVersion.isEmpty() && !m_availableVersion.isEmpty()
        && VersionNumbers::IsOlder(m_currentVersion, m_availableVersion)) {
        Q_EMIT NotifyUpdateAvailable(m_currentVersion, m_availableVersion);
    }
}

// Announces without comparing, so the signal goes out even when the versions are equal or still
// empty.
void CradleFirmwareUpgradeController::OnUpgradeButtonClicked()
{
    Q_EMIT NotifyUpdateAvailable(m_currentVersion, m_availableVersion);
}

void CradleFirmwareUpgradeController::StartUpgrade(FileInterface* file)
{
    if (!file || !file->Exists()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Upgrade file does not exist";
        Q_EMIT Failed();
        return;
    }
    if (!file->Open(QIODevice::ReadOnly)) {
        qCWarning(LogCategoryDeviceUpgrade) << "Could not open upgrade file";
        Q_EMIT Failed();
        return;
    }
    m_image = file->ReadAll();
    file->Close();
    if (!m_uploader) {
        Q_EMIT Failed();
        return;
    }
    // Set before the start is queued, because the finish and failure handlers ignore signals while
    // it is false.
    m_running = true;
    // The lambda holds its own share of the image bytes, and Qt drops the call if the uploader is
    // destroyed before it runs.
    QMetaObject::invokeMethod(
        m_uploader.data(),
        [uploader = m_uploader.data(), image = m_image] { uploader->StartUpgradingFirmware(image); },
        Qt::QueuedConnection);
}

// Clearing the flag first silences a finish or failure signal already on its way. The cancel
// cannot overtake a start queued earlier, because Qt delivers such calls to one object in the
// order they were posted.
void CradleFirmwareUpgradeController::OnCancel()
{
    m_running = false;
    if (m_uploader) {
        QMetaObject::invokeMethod(
            m_uploader, &FirmwareUpgradeInterface::OnCancelUpgradingProcess, Qt::QueuedConnection);
    }
}

// The flag is tested before OnCancel clears it, so a repeated loss, or one after a cancel, reports
// no second failure.
void CradleFirmwareUpgradeController::OnCradleLost()
{
    if (!m_running) {
        return;
    }
    qCWarning(LogCategoryDeviceUpgrade) << "The cradle was lost during its firmware upgrade";
    OnCancel();
    Q_EMIT Failed();
}
