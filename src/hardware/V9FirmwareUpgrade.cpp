/*
 * Uploads an image at the pace the device sets. StartUpgradingFirmware stores the bytes and sends
 * an opening frame; block requests handed to ProcessResponse are then answered by SendBlock, until
 * the end of the image leads to Finish. Frames go out through the detector, whose state this class
 * moves along the way. An empty m_image means there is nothing to send, so a request arriving
 * after a finish, failure or cancel gets no block.
 */
#include "hardware/V9FirmwareUpgrade.h"

#include "core/LogCategories.h"
#include "core/Paths.h"
#include "core/SettingKeys.h"
#include "hardware/CanComm.h"
#include "hardware/V9DeviceBaseDetector.h"

#include <QFile>

V9FirmwareUpgrade::V9FirmwareUpgrade(V9DeviceBaseDetector* detector)
    : m_detector(detector)
{
}

// Falls back to the setting's default when the stored value is not a number or exceeds 16 bits,
// such as 70000.
quint16 V9FirmwareUpgrade::BootloaderKey()
{
    bool ok = false;
    const QVariant stored = ReadSetting(SettingKeys::V9TransponderBootloaderKey);
    const uint value = stored.toUInt(&ok);
    if (ok && value <= 0xFFFF) {
        return static_cast<quint16>(value);
    }
    if (stored.isValid()) {
        qCWarning(LogCategoryDeviceUpgrade) << "Ignoring an invalid bootloader key setting";
    }
    return static_cast<quint16>(SettingKeys::V9TransponderBootloaderKey.defaultValue().toUInt());
}

void V9FirmwareUpgrade::Reset()
{
    m_runState = Idle;
    m_image.clear();
    m_progress = 0;
}

void V9FirmwareUpgrade::StartUpgradingFirmware(const QString& FirmwareFileName)
{
    Reset();
    QFile file(AppDirFile(FirmwareFileName));
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(LogCategoryDeviceUpgrade) << "Firmware image couldn't be read" << FirmwareFileName;
        emit FirmwareUpgradeFailed();
        return;
    }
    const QByteArray image = file.readAll();
    file.close();
    StartUpgradingFirmware(image);
}

void V9FirmwareUpgrade::StartUpgradingFirmware(QByteArray Firmware)
{
    if (Firmware.isEmpty()) {
        qCCritical(LogCategoryDeviceUpgrade) << "New firmware doesn't contain data";
        Reset();
        emit FirmwareUpgradeFailed();
        return;
    }
    m_runState = Running;
    m_image = Firmware;
    m_progress = 0;
    // Must precede SendStart: SendMessage does not start the contact timer in NOT_FOUND, so an
    // unanswered start would go unnoticed.
    m_detector->SetState(V9DeviceBaseDetector::START_FW_UPGRADE);
    emit StartFirmwareUpgrade();
    SendStart();
    qCInfo(LogCategoryDeviceUpgrade) << "Started firmware upgrade";
}

// For block 2 of a 10-byte image this gives bytes 8 and 9 followed by two 0xFF.
void V9FirmwareUpgrade::WordAt(int block, quint8* out) const
{
    for (int i = 0; i < 4; ++i) {
        const qint64 index = qint64(block) * 4 + i;
        out[i] = index < m_image.size() ? static_cast<quint8>(m_image.at(index)) : 0xFF;
    }
}

void V9FirmwareUpgrade::SendStart()
{
    canpacket_t packet;
    if (m_detector->GetBusId() == CanBus::Transponder) {
        const quint16 key = BootloaderKey();
        packet.id = CanId::BootloaderRequest;
        packet.len = 6;
        packet.data[0] = 0xE1;
        packet.data[1] = static_cast<quint8>(key & 0xFF);
        packet.data[2] = static_cast<quint8>(key >> 8);
        packet.data[3] = m_image.size() > 0 ? static_cast<quint8>(m_image.at(0)) : 0xFF;
        packet.data[4] = m_image.size() > 1 ? static_cast<quint8>(m_image.at(1)) : 0xFF;
        packet.data[5] = 0x00;
    } else {
        packet = m_detector->GetRequestHeader();
        packet.len = 8;
        packet.data[0] = 0x11;
        packet.data[1] = 0x00;
        packet.data[2] = 0x00;
        packet.data[3] = static_cast<quint8>(m_detector->GetBusId());
        // The start frame already carries word 0, which is why the detector then expects a request
        // for block 1.
        WordAt(0, packet.data + 4);
    }
    m_detector->SendMessage(&packet, V9DeviceBaseDetector::FirmwareTimeoutMs);
}

void V9FirmwareUpgrade::ProcessResponse(qint32 id, qint32 length, const quint8* data)
{
    Q_UNUSED(id)
    if (!data || length < 3) {
        qCWarning(LogCategoryDeviceUpgrade) << "Ignoring a block request without a block number";
        return;
    }
    // Low byte first: 2C 01 asks for block 300, which starts at byte 1200. Two bytes reach block
    // 65535, so 262144 bytes can be addressed.
    SendBlock(data[1] | (data[2] << 8));
}

void V9FirmwareUpgrade::SendBlock(int block)
{
    if (m_image.isEmpty()) {
        qCCritical(LogCategoryDeviceUpgrade) << "New firmware doesn't contain data";
        return;
    }
    if (m_runState == Cancelling) {
        Cancel();
        return;
    }
    const qint64 offset = qint64(block) * 4;
    const bool transponder = m_detector->GetBusId() == CanBus::Transponder;
    if (transponder && offset >= m_image.size()) {
        // The bootloader asked for a word the image does not have: telling it that the image is
        // complete could leave it with a partial one.
        Fail(QStringLiteral("Requested block beyond the image"));
        return;
    }
    m_detector->SetState(V9DeviceBaseDetector::UPGRADING_FW);
    canpacket_t packet;
    if (transponder) {
        packet.id = CanId::BootloaderRequest;
        packet.len = 8;
        packet.data[0] = 0xE3;
        WordAt(block, packet.data + 1);
        packet.data[5] = static_cast<quint8>(block & 0xFF);
        packet.data[6] = static_cast<quint8>((block >> 8) & 0xFF);
        packet.data[7] = 0x00;
        m_detector->SendMessage(&packet, V9DeviceBaseDetector::FirmwareTimeoutMs);
        // The transponder gets no separate end frame; the word that reaches the end finishes the
        // upload. With 10 bytes, block 1 ends at 8 and reports progress, block 2 ends at 12 and
        // finishes.
        if (offset + 4 >= m_image.size()) {
            Finish();
        } else {
            ReportProgress(block);
        }
        return;
    }
    packet = m_detector->GetRequestHeader();
    packet.data[0] = 0x11;
    packet.data[1] = static_cast<quint8>(block & 0xFF);
    packet.data[2] = static_cast<quint8>((block >> 8) & 0xFF);
    packet.data[3] = static_cast<quint8>(m_detector->GetBusId());
    // A board's upload ends when it asks past the image: for 10 bytes, block 3 starts at 12 and is
    // answered with a 4-byte frame that carries no word.
    if (offset < m_image.size()) {
        packet.len = 8;
        WordAt(block, packet.data + 4);
        m_detector->SendMessage(&packet, V9DeviceBaseDetector::FirmwareTimeoutMs);
        ReportProgress(block);
    } else {
        packet.len = 4;
        m_detector->SendMessage(&packet, V9DeviceBaseDetector::FirmwareTimeoutMs);
        Finish();
    }
}

void V9FirmwareUpgrade::ReportProgress(int block)
{
    // Share of the image before this block: block 125 of 1000 bytes gives 50000 / 1000, or 50.
    // SendBlock has ruled out an empty image, and the block starts inside it, so the result stays
    // below 100 and completion shows through FirmwareUpgradeFinished.
    const qint64 percentage = qMin<qint64>(100, (qint64(block) * 400) / m_image.size());
    const auto p = static_cast<quint8>(percentage);
    if (p > m_progress) {
        m_progress = p;
        emit UpdateProgressFirmwareUpgrade(p);
    }
}

void V9FirmwareUpgrade::Finish()
{
    m_runState = Finished;
    m_image.clear();
    // Idle before the signal goes out, so a contact timeout after the upload is not taken for a
    // cancel.
    m_runState = Idle;
    m_detector->SetState(V9DeviceBaseDetector::FINISH_FW_UPGRADE);
    emit FirmwareUpgradeFinished();
    qCInfo(LogCategoryDeviceUpgrade) << "Finished firmware upgrade";
}

void V9FirmwareUpgrade::Fail(const QString& reason)
{
    qCCritical(LogCategoryDeviceUpgrade).noquote() << reason;
    Reset();
    emit FirmwareUpgradeFailed();
}

void V9FirmwareUpgrade::Cancel()
{
    m_runState = Cancelling;
    Reset();
    emit FirmwareUpgradeCanceled();
    qCInfo(LogCategoryDeviceUpgrade) << "Canceled firmware upgrade";
}

// The timeout and DeviceDisconnected both lead here; the check lets the first one cancel and makes
// the second do nothing.
void V9FirmwareUpgrade::OnCancelUpgradingProcess()
{
    if (m_runState == Running) {
        Cancel();
    }
}
