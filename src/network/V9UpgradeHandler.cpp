/*
 * Runs the V9 firmware requests as flows of numbered states. A public call starts a flow with
 * StartFlow, which gives it a new generation; RequestVersion or Download then tags the reply with
 * state and generation. handleResponse checks both tags and passes the body to HandleReply, which
 * stores the result and sends the next step, if there is one, under the same generation. A chain
 * thus advances only on successful replies. What may be flashed is decided by CheckLocalFiles from
 * the files on disk and their recorded checksums.
 */
#include "network/V9UpgradeHandler.h"

#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/Paths.h"
#include "network/DownloadTarget.h"
#include "network/NetworkErrorName.h"
#include "network/NetworkManagerInterface.h"
#include "network/V9UpgradeFrameInterface.h"

#include <QPointer>

namespace {
// Names of the dynamic properties that Tag writes on a reply and that handleResponse and onError
// read back.
const char* const StateProperty = "V9UpgradeState";
const char* const GenerationProperty = "V9UpgradeGeneration";
}

V9UpgradeHandler::V9UpgradeHandler(
    AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent)
    : UpgradeHandler(network, factory, parent)
    , m_tarvoTarget(std::make_unique<DownloadTarget>(new TarvoTarget()))
    , m_transponderTarget(std::make_unique<DownloadTarget>(new TransponderTarget()))
    , m_belmixTarget(std::make_unique<DownloadTarget>(new BelmixTarget()))
    , m_corvaneCCTarget(std::make_unique<DownloadTarget>(new CorvaneCCTarget()))
    , m_corvaneBLTarget(std::make_unique<DownloadTarget>(new CorvaneBLTarget()))
{
    // Set before the check, because CheckLocalFiles can only clear it: unless all three chain
    // files are present, the first version check downloads them without comparing versions.
    m_downloadAll = true;
    CheckLocalFiles();
}

V9UpgradeHandler::~V9UpgradeHandler() = default;

// The frame is not owned. Without one, a Tarvo download takes the drive path and a differing Tarvo
// version is only logged.
void V9UpgradeHandler::SetFrameDevices(V9UpgradeFrameInterface* frame) { m_frame = frame; }

DownloadTarget* V9UpgradeHandler::GetTransponderTarget() const { return m_transponderTarget.get(); }

QString V9UpgradeHandler::GetBelmixVersion() const { return m_belmixTarget->GetLocalVersion(); }

QString V9UpgradeHandler::GetCorvaneCCVersion() const { return m_corvaneCCTarget->GetLocalVersion(); }

QString V9UpgradeHandler::GetCorvaneBLVersion() const { return m_corvaneBLTarget->GetLocalVersion(); }

// The ledger is asked first, so a target without a recorded checksum is rejected without touching
// the disk.
bool V9UpgradeHandler::IsFilePresent(const DownloadTarget& target)
{
    // Present means the file is the one the ledger recorded; a file without a ledger entry or with
    // other content is not trusted as a flashable image.
    const QString recorded = target.ReadValue(QStringLiteral("checksum"));
    if (recorded.isEmpty()) {
        return false;
    }
    std::unique_ptr<FileInterface> file(m_factory->CreateFile(AppDirFile(target.GetFileName())));
    return file && file->Exists() && FileHasChecksum(file.get(), recorded);
}

// Only ever raises the availability flags. Corvane counts as available when Belmix, CC and BL are
// all present: with Belmix and CC good but BL missing, Belmix becomes available, Corvane's flag is
// not raised and m_downloadAll keeps its value.
void V9UpgradeHandler::CheckLocalFiles()
{
    if (!IsFilePresent(*m_belmixTarget)) {
        return;
    }
    m_belmixFirmwareAvailable = true;
    if (!IsFilePresent(*m_corvaneCCTarget) || !IsFilePresent(*m_corvaneBLTarget)) {
        return;
    }
    m_corvaneFirmwareAvailable = true;
    m_downloadAll = false;
}

// States that share a flow supersede each other. The three Tarvo download states do, so starting a
// serial download makes a pending drive download obsolete, while a Tarvo version check runs
// independently. The default covers the Belmix and Corvane states.
V9UpgradeHandler::Flow_t V9UpgradeHandler::FlowOf(int state)
{
    switch (state) {
    case STATE_TRANSPONDER_VERSION:
        return FLOW_TRANSPONDER_VERSION;
    case STATE_TRANSPONDER_FILE:
        return FLOW_TRANSPONDER_FILE;
    case STATE_TARVO_VERSION_CHECK:
        return FLOW_TARVO_CHECK;
    case STATE_TARVO_VERSION_DRIVE:
    case STATE_TARVO_FILE_DRIVE:
    case STATE_TARVO_FILE_SERIAL:
        return FLOW_TARVO_DOWNLOAD;
    default:
        return FLOW_BELMIX_CHAIN;
    }
}

// Called only where a flow begins. A follow-up step must pass on the generation it was given; a
// new number there would not be wrong for that step alone but would hide that it belongs to an
// older request. Example: two Belmix checks in a row get generations 1 and 2, and the first one's
// reply is dropped because 1 no longer matches.
quint64 V9UpgradeHandler::StartFlow(int state)
{
    m_state = state;
    return ++m_generation[FlowOf(state)];
}

void V9UpgradeHandler::Tag(QNetworkReply* reply, int state, quint64 generation) const
{
    reply->setProperty(StateProperty, state);
    reply->setProperty(GenerationProperty, generation);
}

// Capturing this is enough here, because SendRequestWithoutToken calls the tag callback only while
// this object still exists. Network errors of version requests go to the network manager's
// OnError, not to onError below.
void V9UpgradeHandler::RequestVersion(
    int state, quint64 generation, DownloadTarget* target, const QString& suffix)
{
    m_state = state;
    SendRequestWithoutToken(target->GetVersionUrl() + suffix,
        [this, state, generation](QNetworkReply* reply) { Tag(reply, state, generation); });
}

// Sends the file request with its own connections, so that failures reach onError. A refused
// address sends nothing, and the transponder's failure signal is then emitted before this method
// returns.
void V9UpgradeHandler::Download(int state, quint64 generation, DownloadTarget* target)
{
    m_state = state;
    const QString url = target->GetDownloadUrl();
    if (!IsAllowedDownloadUrl(url)) {
        // Treated as a failed download: the flow ends here.
        m_state = STATE_IDLE;
        if (state == STATE_TRANSPONDER_FILE) {
            emit TransponderFirmwareDownloadFailed();
        }
        return;
    }
    QPointer<V9UpgradeHandler> self(this);
    m_network->GetSimpleRequest(url, [self, state, generation](QNetworkReply* reply) {
        if (!self || !reply) {
            return;
        }
        self->Tag(reply, state, generation);
        // A failed reply emits finished as well as errorOccurred; handleResponse returns early on
        // an error, so a failure is handled once, in onError.
        connect(reply, &QNetworkReply::finished, self.data(), &V9UpgradeHandler::handleResponse);
        connect(reply, &QNetworkReply::errorOccurred, self.data(), &V9UpgradeHandler::onError);
    });
}

void V9UpgradeHandler::RequestTransponderFirmwareVersion(const QString& transponderLabel)
{
    Q_UNUSED(transponderLabel)
    const quint64 generation = StartFlow(STATE_TRANSPONDER_VERSION);
    RequestVersion(STATE_TRANSPONDER_VERSION, generation, m_transponderTarget.get());
}

// Uses the download address the target holds at this moment; no version is requested first.
void V9UpgradeHandler::OnDownloadingTransponderFirmware()
{
    const quint64 generation = StartFlow(STATE_TRANSPONDER_FILE);
    Download(STATE_TRANSPONDER_FILE, generation, m_transponderTarget.get());
}

// With the CAN link open the file is fetched directly from the address the target holds. Otherwise
// the version is requested first, and HandleReply starts the file download from that answer.
void V9UpgradeHandler::OnDownloadingTarvoFirmware()
{
    if (m_frame && m_frame->GetCanCommState()) {
        const quint64 generation = StartFlow(STATE_TARVO_FILE_SERIAL);
        Download(STATE_TARVO_FILE_SERIAL, generation, m_tarvoTarget.get());
        return;
    }
    const quint64 generation = StartFlow(STATE_TARVO_VERSION_DRIVE);
    RequestVersion(
        STATE_TARVO_VERSION_DRIVE, generation, m_tarvoTarget.get(), QStringLiteral("?source=windows"));
}

void V9UpgradeHandler::CheckTarvoFirmwareVersion(const QString& tarvoFirmwareVersion)
{
    // One member is enough even for overlapping checks: a newer check overwrites it and also
    // supersedes the older reply, so the comparison uses the value that belongs to the newest
    // request.
    m_expectedTarvoVersion = tarvoFirmwareVersion;
    const quint64 generation = StartFlow(STATE_TARVO_VERSION_CHECK);
    RequestVersion(
        STATE_TARVO_VERSION_CHECK, generation, m_tarvoTarget.get(), QStringLiteral("?source=windows"));
}

// Starts the chain: Belmix, CC and BL versions, then Belmix, CC and BL files, all under one
// generation. Since each step is sent from the previous reply, a network error ends the chain.
void V9UpgradeHandler::CheckBelmixFirmwareVersions()
{
    const quint64 generation = StartFlow(STATE_BELMIX_VERSION);
    RequestVersion(STATE_BELMIX_VERSION, generation, m_belmixTarget.get());
}

void V9UpgradeHandler::handleResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply->error() != QNetworkReply::NoError) {
        return;
    }
    bool stateOk = false;
    const int state = reply->property(StateProperty).toInt(&stateOk);
    const quint64 generation = reply->property(GenerationProperty).toULongLong();
    // A reply without the state tag, or with a state outside 1 to 12, cannot be matched to a flow.
    // This check must come before FlowOf, whose default would assign such a state to the Belmix
    // chain.
    if (!stateOk || state <= STATE_IDLE || state > STATE_CORVANE_BL_FILE) {
        qCWarning(LogCategoryServer) << "Dropped a firmware reply that belongs to no request";
        return;
    }
    // Example: a second transponder download raises that flow from 1 to 2, so the first download's
    // reply, tagged 1, is dropped here before it can write a file.
    if (generation != m_generation[FlowOf(state)]) {
        qCDebug(LogCategoryServer) << "Dropped a superseded firmware reply of state" << state;
        return;
    }
    HandleReply(state, generation, reply->readAll());
}

// Expects a state and generation that handleResponse has already checked. Version replies fill
// their target before the next request or signal, so the download step and the listeners work with
// the new answer.
void V9UpgradeHandler::HandleReply(int state, quint64 generation, const QByteArray& body)
{
    switch (state) {
    case STATE_TRANSPONDER_VERSION:
        m_transponderTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        emit TransponderFirmwareVersionTargeted();
        break;
    case STATE_TRANSPONDER_FILE:
        if (SaveFirmwareFile(body, m_transponderTarget.get())) {
            emit TransponderFirmwareDownloadCompleted(m_transponderTarget->GetFileName());
        } else {
            emit TransponderFirmwareDownloadFailed();
        }
        break;
    case STATE_TARVO_VERSION_DRIVE:
        m_tarvoTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        // Continues the same Tarvo download flow, so the file request keeps the generation of the
        // version request.
        Download(STATE_TARVO_FILE_DRIVE, generation, m_tarvoTarget.get());
        break;
    case STATE_TARVO_FILE_DRIVE:
        if (SaveFirmwareFile(body, m_tarvoTarget.get())) {
            emit FirmwareForUsbDownloaded(m_tarvoTarget->GetFileName());
        }
        break;
    case STATE_TARVO_VERSION_CHECK:
        m_tarvoTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        if (m_tarvoTarget->GetServerVersion().isEmpty()) {
            // Without a current version there is nothing to compare with; asking for an update
            // would only lead to a download from nowhere.
            qCWarning(LogCategoryServer) << "Tarvo version answer without a version";
            break;
        }
        // Any difference counts, not only a higher version: a device at 1.2 with 1.1 on the server
        // is also reported to the frame.
        if (m_expectedTarvoVersion == m_tarvoTarget->GetServerVersion()) {
            break;
        }
        qCDebug(LogCategoryGeneral) << "DownloadedVersion" << m_tarvoTarget->GetLocalVersion()
                                    << "TargetVersion" << m_tarvoTarget->GetServerVersion();
        if (m_frame) {
            m_frame->ShowTarvoFirmwareUpdateRequired();
        }
        break;
    case STATE_TARVO_FILE_SERIAL:
        if (SaveFirmwareFile(body, m_tarvoTarget.get())) {
            emit FirmwareForSerialDownloaded(m_tarvoTarget->GetFileName());
        }
        break;
    case STATE_BELMIX_VERSION:
        m_belmixTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        RequestVersion(STATE_CORVANE_CC_VERSION, generation, m_corvaneCCTarget.get());
        break;
    case STATE_CORVANE_CC_VERSION:
        m_corvaneCCTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        RequestVersion(STATE_CORVANE_BL_VERSION, generation, m_corvaneBLTarget.get());
        break;
    case STATE_CORVANE_BL_VERSION: {
        m_corvaneBLTarget->ParseServerVersion(m_network->JsonObjectFromByteArray(body));
        m_state = STATE_IDLE;
        // When the flag is already set, the version comparison is skipped and all three files are
        // fetched.
        if (!m_downloadAll) {
            // All three are asked, so each logs its decision.
            const bool belmixNew = m_belmixTarget->IsNewVersionAvailable();
            const bool ccNew = m_corvaneCCTarget->IsNewVersionAvailable();
            const bool blNew = m_corvaneBLTarget->IsNewVersionAvailable();
            // One new version is enough to fetch all three files. The flag stays set until
            // CheckLocalFiles finds the whole set present, so a chain that breaks off halfway is
            // downloaded in full at the next check.
            m_downloadAll = belmixNew || ccNew || blNew;
            if (!m_downloadAll) {
                break;
            }
        }
        Download(STATE_BELMIX_FILE, generation, m_belmixTarget.get());
        break;
    }
    case STATE_BELMIX_FILE:
        // The version is recorded only after the file is in place, so the ledger does not describe
        // content that was never stored. A failed save does not stop the chain; the CC file is
        // still requested.
        if (SaveFirmwareFile(body, m_belmixTarget.get())) {
            m_belmixTarget->StoreDownloadedVersion();
        }
        Download(STATE_CORVANE_CC_FILE, generation, m_corvaneCCTarget.get());
        break;
    case STATE_CORVANE_CC_FILE:
        if (SaveFirmwareFile(body, m_corvaneCCTarget.get())) {
            m_corvaneCCTarget->StoreDownloadedVersion();
        }
        Download(STATE_CORVANE_BL_FILE, generation, m_corvaneBLTarget.get());
        break;
    case STATE_CORVANE_BL_FILE:
        if (SaveFirmwareFile(body, m_corvaneBLTarget.get())) {
            m_corvaneBLTarget->StoreDownloadedVersion();
        }
        m_state = STATE_IDLE;
        // The chain's files are what the ledger now records: they become flashable at once, and
        // a later check downloads again only what the back end changes.
        CheckLocalFiles();
        break;
    default:
        break;
    }
}

// Connected for file downloads only. The reply's own tag takes precedence over m_state, which may
// already belong to a request of another flow.
void V9UpgradeHandler::onError(QNetworkReply::NetworkError code)
{
    int state = m_state;
    bool current = true;
    if (auto* reply = qobject_cast<QNetworkReply*>(sender())) {
        bool ok = false;
        const int replyState = reply->property(StateProperty).toInt(&ok);
        if (ok) {
            state = replyState;
            // The failure of a superseded download must not be reported: if generation 1 fails
            // while generation 2 is running, the signal stays silent and the newer download
            // decides the outcome.
            current = reply->property(GenerationProperty).toULongLong() == m_generation[FlowOf(state)];
        }
    }
    qCWarning(LogCategoryServer) << "Received" << NetworkErrorName(code) << "while in state" << state;
    m_state = STATE_IDLE;
    if (state == STATE_TRANSPONDER_FILE && current) {
        emit TransponderFirmwareDownloadFailed();
    }
}
