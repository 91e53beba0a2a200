/*
 * Brings outdated timer transponders up to date, one after another, by feeding each one the
 * firmware image in numbered blocks. The controller compares versions, queues the serial numbers
 * and posts the image to the uploader of the current transponder; that uploader's finished or
 * failed signal then makes the controller take the next. Inside the uploader, its own requests and
 * the transponder's replies go through the same ProcessResponse, which picks the block to send.
 * The two classes can sit on different threads, so the controller posts its calls and compares
 * each signal's serial number with m_current, where 0 means that no transponder is being upgraded.
 */
#include "VistrelTimer/VistrelTransponderUpgrade.h"

#include "VistrelTimer/FirmwareImage.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/TimerInterface.h"
#include "core/VersionNumbers.h"
#include "model/DeviceControllerInterface.h"
#include "model/DeviceMapEntry.h"
#include "model/DeviceModelInterface.h"
#include "model/DeviceScannerModelInterface.h"

#include <QThread>

namespace {
// Byte 0 holds the command or the failure marker and bytes 1 to 4 the serial number, so the block
// index starts at byte 5, low byte first.
constexpr int IndexLow = 5;
constexpr int IndexHigh = 6;
// The shortest message that still holds both index bytes; anything shorter is dropped before they
// are read.
constexpr int ReplyLength = 7;
}

VistrelTimerFirmwareUpgrade::VistrelTimerFirmwareUpgrade(
    SerialNumber_t serialNumber, FactoryInterface* factory)
    : m_serialNumber(serialNumber)
    , m_factory(factory)
{
}

// The timer is disconnected and deleted first, so no timeout can reach an object that is going
// away. An upload still running is then reported as failed, which lets the controller move on
// instead of waiting for an answer.
VistrelTimerFirmwareUpgrade::~VistrelTimerFirmwareUpgrade()
{
    if (m_retryTimer) {
        disconnect(m_retryTimer, nullptr, this, nullptr);
        m_retryTimer->Stop();
        delete m_retryTimer;
        m_retryTimer = nullptr;
    }
    if (m_state == UPLOADING) {
        Q_EMIT FirmwareUpgradeFailed();
    }
}

// Clears the state and the progress only; the image, the failure count and the expected index keep
// their values until the next start sets them.
void VistrelTimerFirmwareUpgrade::Reset()
{
    m_state = IDLE;
    m_progress = 0;
}

// Resets before checking the image, so a refused image leaves the uploader in IDLE, where
// ProcessResponse ignores replies. The reset also takes it out of CANCELLED or FINISHED, so one
// uploader can serve several runs.
void VistrelTimerFirmwareUpgrade::StartUpgradingFirmware(QByteArray Firmware)
{
    Reset();
    if (!FirmwareImageFitsBlocks(Firmware, BlockSize)) {
        Q_EMIT FirmwareUpgradeFailed();
        return;
    }
    if (Firmware.size() > MaximumImageSize) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Not starting the upgrade; firmware file is larger than" << MaximumImageSize << "bytes";
        Q_EMIT FirmwareUpgradeFailed();
        return;
    }
    m_image = Firmware;
    m_state = UPLOADING;
    m_failures = 0;
    m_continued = true;
    m_failedBlock[0] = 0;
    m_failedBlock[1] = 0;
    m_expected = -1;
    m_finalSent = false;
    if (m_retryTimer) {
        m_retryTimer->Stop();
    }
    Q_EMIT StartFirmwareUpgrade();
    // Asks for block 0 on the transponder's behalf; from there on each accepted reply pulls the
    // next block.
    OwnRequest(0, 0);
}

// Builds a message laid out like a command 3 reply and passes it in with id 0, so the first block
// and the retries take the same path as a block the transponder asks for.
void VistrelTimerFirmwareUpgrade::OwnRequest(quint8 low, quint8 high)
{
    QByteArray request = VistrelTimerTransponderProtocol::MakeTimerCommand(3, m_serialNumber);
    request.append(char(low));
    request.append(char(high));
    ProcessResponse(0, qint32(request.size()), reinterpret_cast<const quint8*>(request.constData()));
}

// Nothing is sent to the transponder. A late reply ends at the CANCELLED check in ProcessResponse,
// and the destructor no longer reports a failure because the state has left UPLOADING.
void VistrelTimerFirmwareUpgrade::OnCancelUpgradingProcess()
{
    m_state = CANCELLED;
    if (m_retryTimer) {
        m_retryTimer->Stop();
    }
}

// Handles three kinds of message: a failed request, which schedules a retry; a transponder's
// answer, which must match m_expected; and the uploader's own request, which goes straight to
// SendBlock.
void VistrelTimerFirmwareUpgrade::ProcessResponse(qint32 id, qint32 length, const quint8* data)
{
    if (m_state == CANCELLED) {
        qCInfo(LogCategoryDeviceUpgrade) << "Firmware upgrade aborted by the user";
        return;
    }
    if (m_state != UPLOADING) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Not in the correct state. Did you open the upgrade file?" << m_state;
        return;
    }
    if (!data || length < ReplyLength) {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Dropping a firmware reply of" << length << "bytes from" << m_serialNumber;
        return;
    }
    qCDebug(LogCategoryDeviceUpgrade)
        << "Received firmware message for uploading the firmware, responseId:" << id << "Length:" << length
        << "First byte:" << data[0];
    const bool fromTransponder = id != 0;
    if (data[0] == FailedMarker) {
        ++m_failures;
        qCInfo(LogCategoryDeviceUpgrade) << "Received failure message: " << m_serialNumber << m_failures
                                         << data[0] << QThread::currentThread();
        // Created at the first failure and reused for later ones. It is single shot, so each
        // failure leads to at most one retry.
        if (!m_retryTimer) {
            m_retryTimer = m_factory->CreateTimer(this);
            m_retryTimer->setParent(this);
            m_retryTimer->SetSingleShot(true);
            connect(m_retryTimer, &TimerInterface::TimeOut, this,
                &VistrelTimerFirmwareUpgrade::DelayTimerTimeOut);
        }
        // Stays false until the transponder gives an accepted answer; DelayTimerTimeOut reads it
        // to decide whether the retry is still wanted.
        m_continued = false;
        m_retryTimer->SetInterval(RetryDelayMs);
        m_retryTimer->Start();
        // The failed copy carries the index of the request that was lost, so the retry repeats
        // that same block.
        m_failedBlock[0] = data[IndexLow];
        m_failedBlock[1] = data[IndexHigh];
        // The count has already been raised, so failures 1 and 2 leave the timer running and
        // failure 3 stops it again. The state stays UPLOADING here; the controller answers the
        // signal with a cancel.
        if (m_failures > MaximumFailures) {
            m_retryTimer->Stop();
            Q_EMIT FirmwareUpgradeFailed();
        }
        return;
    }
    // Low byte first: 0x02 followed by 0x01 gives 0x0102, block 258.
    const int requested = data[IndexLow] | (data[IndexHigh] << 8);
    // The uploader's own requests skip this check. When block 5 fails, m_expected is already 6, so
    // the retry for 5 would otherwise be dropped as stale.
    if (fromTransponder) {
        // Only the answer to the block in flight moves on; a repeated or stale answer would send
        // a block twice or skip one.
        if (requested != m_expected) {
            qCDebug(LogCategoryDeviceUpgrade) << "Dropping firmware reply for block" << requested << "from"
                                              << m_serialNumber << "expecting" << m_expected;
            return;
        }
        // Only an accepted answer clears the count, so a retry that fails again adds to the same
        // row of failures.
        m_failures = 0;
        m_continued = true;
        if (m_retryTimer) {
            m_retryTimer->Stop();
        }
        // This answer has matched 0xFFFF, the index set with the closing block, so the transponder
        // has that block and nothing more is sent.
        if (m_finalSent) {
            m_state = FINISHED;
            qCInfo(LogCategoryDeviceUpgrade)
                << "Transponder" << m_serialNumber << "confirmed the final block";
            Q_EMIT FirmwareUpgradeFinished();
            return;
        }
    }
    SendBlock(data[IndexLow], data[IndexHigh]);
}

// An accepted answer may arrive when the timeout is already on its way; m_continued then keeps the
// old block from being sent again.
void VistrelTimerFirmwareUpgrade::DelayTimerTimeOut()
{
    qCDebug(LogCategoryDeviceUpgrade) << "DelayTimerTimeOut while processing " << m_serialNumber;
    if (m_continued) {
        qCDebug(LogCategoryDeviceUpgrade) << "DelayTimerTimeOut, already continued";
        return;
    }
    qCDebug(LogCategoryDeviceUpgrade) << "DelayTimerTimeOut, recalling upload firmware";
    OwnRequest(m_failedBlock[0], m_failedBlock[1]);
}

// Puts the index at bytes 5 and 6, the same place ProcessResponse reads it from when a failed
// request comes back as a copy.
QByteArray VistrelTimerFirmwareUpgrade::Request(quint8 low, quint8 high, const QByteArray& data) const
{
    QByteArray request = VistrelTimerTransponderProtocol::MakeTimerCommand(3, m_serialNumber);
    request.append(char(low));
    request.append(char(high));
    return request + data;
}

// Sends the block at the given index, or the closing block once the index points beyond the image,
// and records which index the next answer must carry. After block 4, m_expected is 5; a second
// copy of that answer then meets 6 and is dropped.
void VistrelTimerFirmwareUpgrade::SendBlock(quint8 low, quint8 high)
{
    const int index = high * 256 + low;
    // Keeps the low 16 bits. A retry of the closing block comes in with index 0xFFFF, and 0xFFFF *
    // 16 cut to 16 bits is 0xFFF0, or 65520. That is above the largest accepted image of 65504
    // bytes, so the closing block is chosen again.
    const auto offset = quint16(index * BlockSize);
    QByteArray request;
    const char* what = "Sending packet to";
    if (offset > m_image.size()) {
        // The closing block has index 0xFFFF and carries the first 16 bytes of the image once
        // more.
        request = Request(0xff, 0xff, m_image.left(BlockSize));
        what = "Sending final packet to ";
        m_finalSent = true;
        m_expected = 0xFFFF;
    } else {
        request = Request(low, high, m_image.mid(offset, BlockSize));
        what = offset == 0 ? "Sending first packet to " : "Sending packet to";
        m_expected = index + 1;
    }
    qCDebug(LogCategoryDeviceUpgrade).noquote()
        << what << m_serialNumber << offset << m_image.size() << low << high << request.toHex();
    Q_EMIT TransmitMessage(VistrelTimerTransponderProtocol::AddRoutingTag(request, m_serialNumber));
    // A closing request asked for beyond the image would count above 100 %.
    const auto percentage = quint8(qMin(100, int(offset) * 100 / int(m_image.size())));
    // Signals only a changed value, since many blocks can share one percentage. In a 16000-byte
    // image block 500 starts at 8000, which gives 50, and the blocks up to 509 give 50 as well.
    if (percentage != m_progress) {
        m_progress = percentage;
        Q_EMIT UpdateProgressFirmwareUpgrade(percentage);
    }
}

VistrelTimerFirmwareUpgradeController::VistrelTimerFirmwareUpgradeController(VistrelCradleController* scanner)
    : m_scanner(scanner)
{
    // Without a scanner or its model no updates are connected, and the methods that walk the
    // devices find none.
    if (DeviceScannerModelInterface* model = Model()) {
        connect(model, &DeviceScannerModelInterface::ModelUpdated, this,
            &VistrelTimerFirmwareUpgradeController::OnDeviceModelUpdated, Qt::UniqueConnection);
        connect(model, &DeviceScannerModelInterface::RemovedLostDevices, this,
            &VistrelTimerFirmwareUpgradeController::OnLostDevices);
    }
    if (m_scanner) {
        // The transponders go with the cradle; the mode must not outlive the run it was for.
        connect(
            m_scanner, &DeviceScannerInterface::LostDeviceScanner, this, [this] { HoldFirmwareMode(false); });
    }
    qCDebug(LogCategoryVistrelTimerFirmwareUpgrade)
        << "Created Vistrel Timer VistrelTimerFirmwareUpgradeController";
}

VistrelTimerFirmwareUpgradeController::~VistrelTimerFirmwareUpgradeController()
{
    // The cancel is posted because the uploader may live on another thread. It has to come before
    // the controller lets go, or the uploader would go on sending blocks with no one following it.
    if (m_current != 0) {
        std::shared_ptr<DeviceControllerInterface> keep;
        if (FirmwareUpgradeInterface* uploader = UploaderOf(m_current, keep)) {
            QMetaObject::invokeMethod(
                uploader, &FirmwareUpgradeInterface::OnCancelUpgradingProcess, Qt::QueuedConnection);
        }
    }
    Disconnect();
    HoldFirmwareMode(false);
    qCDebug(LogCategoryVistrelTimerFirmwareUpgrade) << "Destroyed VistrelTimerFirmwareUpgradeController";
}

DeviceScannerModelInterface* VistrelTimerFirmwareUpgradeController::Model() const
{
    return m_scanner ? m_scanner->GetDeviceScannerModel() : nullptr;
}

// Every transponder gets an equal share of the bar. With 1 done, 3 remaining and the current one
// at 50, the total is 4 and the result is 50 / 4 = 12 plus 1 * 25, so 37. Each division drops its
// remainder: the last of 3 at 100 gives 33 + 66 = 99. A total of 0 returns early to avoid dividing
// by zero.
quint8 VistrelTimerFirmwareUpgradeController::OverallProgress(
    quint8 percentage, quint8 done, quint8 remaining)
{
    const auto total = quint8(done + remaining);
    if (total == 0) {
        return 0;
    }
    return quint8(quint8(percentage / total) + quint8(done * quint8(100 / total)));
}

// The flag pairs each activation with one deactivation, so callers may repeat a request freely:
// every transponder of a run asks for the mode, and just the first call switches it on.
void VistrelTimerFirmwareUpgradeController::HoldFirmwareMode(bool hold)
{
    if (!m_scanner || hold == m_firmwareModeHeld) {
        return;
    }
    m_firmwareModeHeld = hold;
    if (hold) {
        m_scanner->ActivateTransponderFirmwareMode();
    } else {
        m_scanner->DeactivateTransponderFirmwareMode();
    }
}

// The returned pointer belongs to the controller held in keep, so the caller must hold on to keep
// while using it. Null means that the transponder is no longer in the model or has no uploader.
FirmwareUpgradeInterface* VistrelTimerFirmwareUpgradeController::UploaderOf(
    SerialNumber_t serialNumber, std::shared_ptr<DeviceControllerInterface>& keep)
{
    DeviceScannerModelInterface* model = Model();
    keep = model ? model->ShareTransponderController(serialNumber) : nullptr;
    return keep ? keep->GetFirmwareUpgrade() : nullptr;
}

// Walks the devices in the model and returns the serial numbers whose firmware is older than
// m_latestVersion. As a side effect m_currentVersion takes the version of the last outdated device
// visited, which the dialog shows later.
std::set<SerialNumber_t> VistrelTimerFirmwareUpgradeController::CollectOutdated()
{
    std::set<SerialNumber_t> outdated;
    DeviceScannerModelInterface* model = Model();
    if (!model) {
        return outdated;
    }
    model->ForEachDevice(
        [this, &outdated](DeviceMapEntry& entry, void*) {
            DeviceModelInterface* model = entry.Controller ? entry.Controller->GetModel() : nullptr;
            if (!model) {
                qCWarning(LogCategoryDeviceUpgrade) << "Controller not found for checking firmware";
                // Leaves the callback for this device only; it is not counted as outdated.
                return;
            }
            const QString version = model->GetFirmwareVersion();
            if (VersionNumbers::IsOlder(version, m_latestVersion)) {
                outdated.insert(entry.SerialNumber);
                m_currentVersion = version;
            }
        },
        nullptr, nullptr);
    return outdated;
}

// Adds to the queue and never removes from it, so a transponder that disappears during a run stays
// queued until StartNextFirmwareUpdate fails to find it and marks it as failed.
void VistrelTimerFirmwareUpgradeController::FindOutdatedTransponders()
{
    if (m_latestVersion.isEmpty()) {
        return;
    }
    const std::set<SerialNumber_t> outdated = CollectOutdated();
    for (const SerialNumber_t serialNumber : outdated) {
        qCDebug(LogCategoryDeviceUpgrade) << "OnDeviceModelUpdated, Outdated Vistrel" << serialNumber;
        // The model may still report the old version after a successful upload; without this check
        // the transponder would be queued and upgraded again.
        if (m_succeeded.count(serialNumber)) {
            qCDebug(LogCategoryDeviceUpgrade)
                << "Not adding" << serialNumber
                << "to the TranspondersToBeUploaded list, because it is already marked as finished.";
            continue;
        }
        if (m_failed.count(serialNumber)) {
            qCInfo(LogCategoryDeviceUpgrade) << "Found" << serialNumber
                                             << "in the failed list. Will retry this chip (it has been "
                                                "discovered again, so this time we might succeed as well).";
        }
        m_toBeUploaded.insert(serialNumber);
    }
    // Counts all outdated transponders found, including those skipped above as finished, so it can
    // differ from the size of the queue.
    Q_EMIT FoundOutdatedVistrels(int(outdated.size()));
}

void VistrelTimerFirmwareUpgradeController::SetLatestAvailableFirmwareVersion(QString AvailableVersion)
{
    m_latestVersion = AvailableVersion;
    FindOutdatedTransponders();
}

void VistrelTimerFirmwareUpgradeController::OnDeviceModelUpdated(unsigned What)
{
    // What is a set of bits, one for each changed property; updates without the firmware version
    // cannot change the outcome.
    if (What & (1u << DeviceModelInterface::FIRMWARE_VERSION)) {
        FindOutdatedTransponders();
    }
}

void VistrelTimerFirmwareUpgradeController::OnLostDevices(std::set<SerialNumber_t> Devices)
{
    // The lost numbers are not needed, because the whole model is searched again and the new count
    // is signalled.
    Q_UNUSED(Devices)
    FindOutdatedTransponders();
}

// The lists are emptied before the search, so transponders finished in an earlier run are looked
// at afresh. While no latest version is known the search returns early and the dialog gets a count
// of 0.
void VistrelTimerFirmwareUpgradeController::OnUpgradeButtonClicked()
{
    m_current = 0;
    m_toBeUploaded.clear();
    m_succeeded.clear();
    m_failed.clear();
    FindOutdatedTransponders();
    Q_EMIT ShowUpdateFirmwareDialog(int(m_toBeUploaded.size()), m_currentVersion, m_latestVersion);
}

// Starts from a clean slate and collects the queue anew. m_current must be 0 before
// StartNextFirmwareUpdate runs, because that method takes a current transponder still in the queue
// for a finished one.
void VistrelTimerFirmwareUpgradeController::StartUpgrade(FileInterface* file)
{
    Disconnect();
    m_current = 0;
    m_toBeUploaded.clear();
    m_succeeded.clear();
    m_failed.clear();
    m_toBeUploaded = CollectOutdated();
    const bool exists = file && file->Exists();
    if (exists && file->Open(QIODevice::ReadOnly)) {
        // The image is read once and kept, since every transponder of the run gets the same bytes.
        m_image = file->ReadAll();
        file->Close();
        StartNextFirmwareUpdate();
        return;
    }
    qCWarning(LogCategoryDeviceUpgrade)
        << (exists ? "Could not open upgrade file" : "Upgrade file does not exist");
    Q_EMIT Failed();
    // No upload was started, so the whole queue is reported as failed.
    Q_EMIT Completed(uint(m_succeeded.size()), uint(m_toBeUploaded.size()));
}

void VistrelTimerFirmwareUpgradeController::Disconnect()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
}

// Called at the start of a run, after a success and after a failure. It settles the current
// transponder, then loops until it has started one uploader or emptied the queue; after a start it
// returns, and the uploader's signals bring it back.
void VistrelTimerFirmwareUpgradeController::StartNextFirmwareUpdate()
{
    while (true) {
        qCDebug(LogCategoryDeviceUpgrade)
            << "StartNextFirmwareUpdate; To be updated:" << m_toBeUploaded.size()
            << "Success:" << m_succeeded.size() << "Failed:" << m_failed.size();
        // Still being in the queue is what marks success: the failure path removes the transponder
        // before it calls this method, and a finished one is left in for this line to remove.
        if (m_toBeUploaded.erase(m_current)) {
            qCInfo(LogCategoryDeviceUpgrade) << "Marking" << m_current << "as succeeded";
            m_succeeded.insert(m_current);
            if (m_failed.erase(m_current)) {
                qCDebug(LogCategoryDeviceUpgrade)
                    << "removed" << m_current << "from failed list, it has succeeded now suddenly.";
            }
            std::shared_ptr<DeviceControllerInterface> keep;
            if (!UploaderOf(m_current, keep)) {
                qCDebug(LogCategoryDeviceUpgrade)
                    << "Transponder" << m_current << "not found for disconnecting";
            }
            Disconnect();
        }
        if (m_toBeUploaded.empty()) {
            qCInfo(LogCategoryDeviceUpgrade)
                << "Finished upgrading chips, number of successful chips:" << m_succeeded.size()
                << "Failed chips: " << m_failed.size() << "Leftover:" << m_toBeUploaded.size();
            Finish();
            return;
        }
        m_current = *m_toBeUploaded.begin();
        std::shared_ptr<DeviceControllerInterface> keep;
        FirmwareUpgradeInterface* uploader = UploaderOf(m_current, keep);
        if (uploader) {
            qCInfo(LogCategoryDeviceUpgrade) << "Starting upgrading" << m_current;
            // Taken before the first block is requested; for later transponders of the same run
            // the call does nothing.
            HoldFirmwareMode(true);
            const SerialNumber_t serialNumber = m_current;
            // Queued from the uploader's thread; a signal of an uploader that is no longer the
            // current one is left alone.
            m_connections.append(connect(
                uploader, &FirmwareUpgradeInterface::FirmwareUpgradeFailed, this, [this, serialNumber] {
                    if (serialNumber == m_current) {
                        OnVistrelFailedToDeliverUpgradePackages();
                    }
                }));
            m_connections.append(connect(uploader, &FirmwareUpgradeInterface::UpdateProgressFirmwareUpgrade,
                this, [this, serialNumber](quint8 percentage) {
                    if (serialNumber == m_current) {
                        UpdateProgressFirmwareUpgrade(percentage);
                    }
                }));
            m_connections.append(connect(
                uploader, &FirmwareUpgradeInterface::FirmwareUpgradeFinished, this, [this, serialNumber] {
                    if (serialNumber == m_current) {
                        StartNextFirmwareUpdate();
                    }
                }));
            // Posted after the signals are connected, so even an immediate refusal of the image is
            // heard. The lambda carries its own copy of the image and runs on the uploader's
            // thread; Qt drops the call if the uploader is destroyed first.
            QMetaObject::invokeMethod(
                uploader, [uploader, image = m_image] { uploader->StartUpgradingFirmware(image); },
                Qt::QueuedConnection);
            return;
        }
        qCDebug(LogCategoryDeviceUpgrade) << "Transponder" << m_current << "not found for connecting";
        qCWarning(LogCategoryDeviceUpgrade) << "Transponder" << m_current << "marked as failed.";
        // Must leave the queue before the next pass, which would otherwise count it as succeeded.
        m_toBeUploaded.erase(m_current);
        m_failed.insert(m_current);
    }
}

// Clears m_current and releases the firmware mode before signalling, so a receiver that starts a
// new run at once finds the old one closed.
void VistrelTimerFirmwareUpgradeController::Finish()
{
    m_current = 0;
    HoldFirmwareMode(false);
    Q_EMIT Completed(uint(m_succeeded.size()), uint(m_failed.size()));
}

// The cancel stops the uploader's retries and takes it out of UPLOADING. If the uploader has been
// destroyed there is nothing to cancel, and the transponder is still marked as failed.
void VistrelTimerFirmwareUpgradeController::OnVistrelFailedToDeliverUpgradePackages()
{
    qCDebug(LogCategoryDeviceUpgrade) << "OnVistrelFailedToDeliverUpgradePackages" << m_current;
    std::shared_ptr<DeviceControllerInterface> keep;
    if (FirmwareUpgradeInterface* uploader = UploaderOf(m_current, keep)) {
        QMetaObject::invokeMethod(
            uploader, &FirmwareUpgradeInterface::OnCancelUpgradingProcess, Qt::QueuedConnection);
    } else {
        qCWarning(LogCategoryDeviceUpgrade)
            << "Transponder " << m_current << "not found for disconnecting. Is the object destroyed?";
    }
    Disconnect();
    if (m_toBeUploaded.erase(m_current)) {
        qCInfo(LogCategoryDeviceUpgrade) << "Marking" << m_current << "as failed";
        m_failed.insert(m_current);
    }
    StartNextFirmwareUpdate();
}

// The current transponder stays in the queue while it uploads, so it counts as remaining and its
// own percentage fills its share of the bar.
void VistrelTimerFirmwareUpgradeController::UpdateProgressFirmwareUpgrade(quint8 Percentage)
{
    const auto done = quint8(m_succeeded.size() + m_failed.size());
    const auto remaining = quint8(m_toBeUploaded.size());
    const quint8 overall = OverallProgress(Percentage, done, remaining);
    const auto total = quint8(done + remaining);
    qCDebug(LogCategoryDeviceUpgrade)
        << "Progress" << m_current << m_toBeUploaded.size() << m_succeeded.size() << m_failed.size()
        << (total ? 100 / total : 0) << Percentage << overall;
    Q_EMIT UpdateProgress(overall);
}

// The uploader is looked up before m_current is cleared, as the lookup needs the number. Completed
// is not signalled, and the results so far are discarded.
void VistrelTimerFirmwareUpgradeController::OnCancel()
{
    std::shared_ptr<DeviceControllerInterface> keep;
    if (FirmwareUpgradeInterface* uploader = UploaderOf(m_current, keep)) {
        QMetaObject::invokeMethod(
            uploader, &FirmwareUpgradeInterface::OnCancelUpgradingProcess, Qt::QueuedConnection);
    } else if (m_current != 0) {
        // Cancel on a prompt, before any run, has no transponder to stop and is no fault.
        qCWarning(LogCategoryDeviceUpgrade) << "Transponder " << m_current << "not found for canceling";
    }
    Disconnect();
    m_current = 0;
    m_toBeUploaded.clear();
    m_succeeded.clear();
    m_failed.clear();
    HoldFirmwareMode(false);
}
