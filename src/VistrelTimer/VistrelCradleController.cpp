/*
 * Keeps the connection to the cradle alive and runs the scan cycle over it: a switch frame, a
 * discovery frame, polls until all transponders are polled, then a timed pause. Steps are posted
 * to a locked work list and carried out on the controller's thread, each one started by the
 * completion of the previous frame or by the scan timer. A token count of zero or one keeps a
 * single chain going. A lost port and a failed open both end in OnLostConnection, which resets the
 * chain and starts the reconnect timer. Shutdown takes everything apart in a fixed order, because
 * the queue, port, protocol and model are used across threads.
 */
#include "VistrelTimer/VistrelCradleController.h"

#include "VistrelTimer/MessageQueueHandlerInterface.h"
#include "VistrelTimer/TransmitMessage.h"
#include "VistrelTimer/VistrelCradleProtocol.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactoryInterface.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "model/FirmwareUpgradeInterface.h"
#include "network/BackOfficeInterface.h"
#include "serial/SerialPortInterface.h"
#include "serial/UsbVendor.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// Runs `work` on `context`'s thread and waits at most `timeoutMs` for it; false on a timeout (the
// work still runs later, so it must not refer to the caller's stack).
template <typename Work> bool RunOnThreadOf(QObject* context, int timeoutMs, Work work)
{
    // Shared between caller and work through a shared_ptr, so it still exists if the caller has
    // timed out and returned before the work runs.
    struct Done {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The call is queued even when the caller is already on context's thread. The wait below would
    // then block the very loop that has to run the work, so callers must be on another thread.
    QMetaObject::invokeMethod(
        context,
        [done, work] {
            work();
            {
                // Set under the mutex, so the change cannot fall between the waiter's check of the
                // flag and its going to sleep, where the wake-up would be missed.
                std::lock_guard lock(done->mutex);
                done->done = true;
            }
            done->condition.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(done->mutex);
    // The predicate is checked before sleeping, so work that has already finished returns at once,
    // and a spurious wake-up does not count as done.
    return done->condition.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&done] { return done->done; });
}

// quit() only ends the event loop, so a handler that is still running has to return first and the
// wait can time out. On false the caller must not delete the QThread, since destroying a running
// one aborts the program.
bool JoinThread(QThread* thread, const char* name)
{
    thread->quit();
    if (thread->wait(VistrelCradleController::ThreadJoinTimeoutMs)) {
        return true;
    }
    qCWarning(LogCategoryCradle) << "Thread did not end in time:" << name;
    return false;
}

QString PriorityText(QThread* thread) { return QStringLiteral("(%1)").arg(int(thread->priority())); }
}

// A stored value that is not a number, such as "abc", gives the key's default and not 0.
int VistrelCradleController::ReadInt(const SettingKey& key)
{
    bool ok = false;
    const int value = ReadSetting(key).toInt(&ok);
    return ok ? value : key.defaultValue().toInt();
}

// The creating thread is remembered so that Shutdown can move the controller back to it. The
// lost-device limit and first scan interval are read once here, while OnScanDone reads its
// settings again after each cycle.
VistrelCradleController::VistrelCradleController(VistrelCradleProtocol* protocol, FactoryInterface* factory,
    VistrelTimerFactoryInterface* timerFactory, VistrelTimerCradleModel* model,
    BackOfficeInterface* backOffice, FirmwareUpgradeInterface* cradleUploader)
    : DeviceScannerInterface(model, protocol, cradleUploader)
    , m_protocol(protocol)
    , m_model(model)
    , m_factory(factory)
    , m_timerFactory(timerFactory)
    , m_backOffice(backOffice)
    , m_ownerThread(QThread::currentThread())
    , m_lostDeviceMs(ReadInt(SettingKeys::VistrelTimerLostDevice))
    , m_scanIntervalMs(ReadInt(SettingKeys::VistrelTimerScanInterval))
{
    // Queued signals copy their arguments through registered meta types, so registration comes
    // before the connections.
    qRegisterMetaType<VistrelCradleController::WorkType_t>("VistrelCradleController::WorkType_t");
    qRegisterMetaType<TransmitMessageStruct*>("TransmitMessageStruct*");
    RegisterSerialNumberMetaTypes();

    // Children, so that they follow the controller to its thread and run there.
    m_reconnectTimer = m_factory->CreateTimer(this);
    m_reconnectTimer->setParent(this);
    m_scanTimer = m_factory->CreateTimer(this);
    m_scanTimer->setParent(this);

    m_protocolThread = new QThread(this);
    m_protocolThread->setObjectName(QStringLiteral("ProtocolThread"));
    m_protocolThread->start(QThread::HighestPriority);
    // Qt moves only objects without a parent to another thread, so the protocol must not be given
    // one.
    m_protocol->moveToThread(m_protocolThread);
    // The cradle's block requests reach the uploader on the protocol's thread.
    if (FirmwareUpgradeInterface* uploader = GetFirmwareUpgrade()) {
        uploader->moveToThread(m_protocolThread);
    }

    connect(this, &DeviceScannerInterface::ConnectedWithDeviceScanner, this,
        &VistrelCradleController::OnEstablishedConnection);
    connect(m_protocol, &DeviceScannerProtocolInterface::DiscoveredNewDevice, this,
        &VistrelCradleController::OnFoundNewDevice);
    connect(m_protocol, &VistrelCradleProtocolInterface::ContinueScanning, this,
        &VistrelCradleController::OnContinueScanning);
    // Frames built on this thread go straight to the queue; any built elsewhere come here queued.
    connect(m_protocol, &VistrelCradleProtocolInterface::TransmitMessage, this,
        &VistrelCradleController::OnTransmitMessage);
    m_reconnectTimer->SetInterval(ReconnectIntervalMs);
    m_reconnectTimer->SetSingleShot(true);
    connect(m_reconnectTimer, &TimerInterface::TimeOut, this,
        &VistrelCradleController::OnTryToRestoreCradleConnection);
    // A failed open takes the same path as a lost connection, so there is one place that cleans up
    // and restarts the timer.
    connect(this, &VistrelCradleController::RestartConnectionTimer, this,
        &VistrelCradleController::OnLostConnection);
    connect(this, &VistrelCradleController::ScanDone, this, &VistrelCradleController::OnScanDone);
    m_scanTimer->SetInterval(m_scanIntervalMs);
    m_scanTimer->SetSingleShot(true);
    connect(m_scanTimer, &TimerInterface::TimeOut, this, &VistrelCradleController::OnScanTimerExpired);
    // The uploader is optional. All three ways an upgrade can end lead to the same slot, which
    // ignores a call when nothing is paused.
    if (FirmwareUpgradeInterface* uploader = GetFirmwareUpgrade()) {
        connect(uploader, &FirmwareUpgradeInterface::StartFirmwareUpgrade, this,
            &VistrelCradleController::OnPauseScanning);
        connect(uploader, &FirmwareUpgradeInterface::FirmwareUpgradeCanceled, this,
            &VistrelCradleController::OnRestoreScanning);
        connect(uploader, &FirmwareUpgradeInterface::FirmwareUpgradeFinished, this,
            &VistrelCradleController::OnRestoreScanning);
        connect(uploader, &FirmwareUpgradeInterface::FirmwareUpgradeFailed, this,
            &VistrelCradleController::OnRestoreScanning);
    }
    // Queued, so that work posted from any thread is carried out on the controller's own.
    connect(this, &VistrelCradleController::PostedWorkItem, this, &VistrelCradleController::OnWorkItemPosted,
        Qt::QueuedConnection);

    // The first connection attempt is simply the first expiry of the reconnect timer; the
    // constructor itself opens no port.
    m_reconnectTimer->Start();
    m_model->SetScanner(this);
    if (m_backOffice) {
        m_backOffice->OnDeviceScannerInterfaceDetected(this);
    }
}

VistrelCradleController::~VistrelCradleController()
{
    if (!m_shutDown && !Stop()) {
        qCCritical(LogCategoryCradle) << "Cradle controller deleted while its threads still run";
    }
}

// Returns false only if the controller's thread did not finish the shutdown in time. The posted
// call may then still run later, so the controller must stay alive.
bool VistrelCradleController::Stop(int timeoutMs)
{
    if (m_shutDown) {
        return true;
    }
    QThread* own = thread();
    // On the controller's own thread, waiting for a posted call would block the loop that runs it;
    // without a running thread nobody would run it. Both cases shut down directly.
    if (own == QThread::currentThread() || !own->isRunning()) {
        Shutdown();
        return true;
    }
    return RunOnThreadOf(this, timeoutMs, [this] { Shutdown(); });
}

void VistrelCradleController::Shutdown()
{
    // The exchange lets just one caller through. Raising the flag first also turns the slots that
    // check it into no-ops during the teardown.
    if (m_shutDown.exchange(true)) {
        return;
    }
    // Keeps a scan result from arming the timer that is deleted next.
    disconnect(this, &VistrelCradleController::ScanDone, this, &VistrelCradleController::OnScanDone);
    m_state = STOPPED;
    for (TimerInterface** timer : { &m_scanTimer, &m_reconnectTimer }) {
        (*timer)->Stop();
        // Deleted here, on the thread the timers run on. The pointers are nulled because
        // StartScanTimer and others test them.
        delete *timer;
        *timer = nullptr;
    }
    {
        QMutexLocker lock(&m_workMutex);
        m_work.clear();
    }
    // The protocol's observer comes from the queue, so it is taken away before the queue is
    // deleted.
    m_protocol->SetObserver(nullptr);
    delete m_queue;
    m_queue = nullptr;
    CloseCradleConnection();
    m_model->SetScanner(nullptr);
    // The transponders are let go first: their deletion then runs on their own thread as it ends.
    m_model->ClearDiscoveredDevices();
    // Protocol and model are deleted only once the thread has ended, as code running there may
    // still be using them.
    if (JoinThread(m_protocolThread, "ProtocolThread")) {
        delete m_model;
        m_model = nullptr;
        delete m_protocol;
        m_protocol = nullptr;
        delete m_protocolThread;
    } else {
        // Still running: left alone rather than destroyed under its own code.
        m_protocolThread->setParent(nullptr);
    }
    m_protocolThread = nullptr;
    m_scanTokens = 0;
    m_scanFrameInFlight = false;
    m_chainTimed = false;
    // Back to the thread that deletes it, so that its own timers go on their thread.
    if (m_ownerThread && thread() != m_ownerThread) {
        moveToThread(m_ownerThread);
    }
    qCDebug(LogCategoryCradle) << "Cradle controller stopped";
}

DeviceScannerModelInterface* VistrelCradleController::GetDeviceScannerModel() { return m_model; }

// Vendor and product must both match. The loop does not stop at a match, so with two cradles
// plugged in the last one listed is used; name is left untouched when none is found.
bool VistrelCradleController::FindCradlePort(SerialPortInterface* port, QString& name)
{
    bool found = false;
    for (const auto& info : port->GetPorts()) {
        if (info->GetVendorIdentifier() == QuelixUsbVendorId
            && info->GetProductIdentifier() == CradleProductId) {
            name = info->GetPortName();
            qCDebug(LogCategoryCradle) << "Found cradle port" << name;
            found = true;
        }
    }
    return found;
}

// The routing tag in front of the request tells which transponder it is for. Without a connection
// the request is dropped, not kept for later.
void VistrelCradleController::OnSendMessage(QByteArray Message)
{
    SerialNumber_t serialNumber = 0;
    QByteArray request;
    if (!VistrelTimerTransponderProtocol::SplitRoutingTag(Message, serialNumber, request)) {
        qCWarning(LogCategoryCradle) << "Dropping a transponder request without routing tag";
        return;
    }
    if (!m_queue || m_shutDown) {
        return;
    }
    m_protocol->SendToTransponders(request, false, 0, true, true, serialNumber);
}

void VistrelCradleController::OnTransmitMessage(TransmitMessageStruct* Message)
{
    // The message arrives as a raw pointer, so when there is no queue to take it, it has to be
    // freed here.
    if (!m_queue || m_shutDown) {
        delete Message;
        return;
    }
    m_queue->PushMessage(Message);
}

// Only OnScanDone reads this flag: while it is set, the pause between cycles is as long as the age
// limits allow.
void VistrelCradleController::ActivateTransponderFirmwareMode() { m_transponderFirmwareMode = true; }

void VistrelCradleController::DeactivateTransponderFirmwareMode() { m_transponderFirmwareMode = false; }

void VistrelCradleController::OnTryToRestoreCradleConnection() { OnPostWorkOnQueue(OPEN_CRADLE_CONNECTION); }

// May be called from any thread. The lock is released before the signal goes out, and each item
// sends its own signal even though one handler run may empty the whole list.
void VistrelCradleController::OnPostWorkOnQueue(VistrelCradleController::WorkType_t Work)
{
    {
        QMutexLocker lock(&m_workMutex);
        m_work.push_back(Work);
    }
    Q_EMIT PostedWorkItem();
}

void VistrelCradleController::OnWorkItemPosted()
{
    // Drains the list, so signals for items already handled find it empty and return.
    while (true) {
        WorkType_t work;
        {
            QMutexLocker lock(&m_workMutex);
            if (m_work.empty()) {
                return;
            }
            // The item is copied out and the lock released before it runs: a failed open reaches
            // OnLostConnection, which locks the same mutex and would otherwise deadlock.
            work = m_work.front();
            m_work.pop_front();
        }
        switch (work) {
        case SCAN_STEP:
            Scan();
            break;
        case CLOSE_CRADLE_CONNECTION:
            CloseCradleConnection();
            break;
        case OPEN_CRADLE_CONNECTION:
            OpenCradleConnection();
            break;
        default:
            qCWarning(LogCategoryCradle) << "Unknown work item:" << int(work);
            break;
        }
    }
}

// The token stands for the one pending step, held by a posted SCAN_STEP, a frame on its way or the
// running scan timer. One round goes: timer started 1, expired 0, step posted 1, Scan begins 0,
// frame sent 1, completion 0. A second chain would push it to 2 and trip the assertion.
void VistrelCradleController::ChangeScanTokens(int delta)
{
    m_scanTokens += delta;
    Q_ASSERT_X(m_scanTokens >= 0 && m_scanTokens <= 1, "VistrelCradleController", "one scan step at a time");
}

void VistrelCradleController::OnTriggerNewScan()
{
    qCDebug(LogCategorySerial) << "OnTriggerNewScan";
    if (m_shutDown) {
        return;
    }
    // The caller must have given its own token back first, as OnContinueScanning and
    // OnScanTimerExpired do.
    ChangeScanTokens(+1);
    OnPostWorkOnQueue(SCAN_STEP);
}

void VistrelCradleController::OnContinueScanning()
{
    // Only the completion of the frame this chain sent goes on; one of a queue deleted at a loss
    // arrives after the chain was ended and starts nothing.
    if (m_shutDown || !m_scanFrameInFlight) {
        return;
    }
    // Cleared before going on, so a second completion for the same frame starts nothing.
    m_scanFrameInFlight = false;
    ChangeScanTokens(-1);
    OnTriggerNewScan();
}

void VistrelCradleController::OnScanTimerExpired()
{
    // A timeout that arrives after the chain was ended by a loss finds m_chainTimed false and is
    // ignored.
    if (m_shutDown || !m_chainTimed) {
        return;
    }
    m_chainTimed = false;
    ChangeScanTokens(-1);
    OnTriggerNewScan();
}

void VistrelCradleController::StartScanTimer(int intervalMs)
{
    if (!m_scanTimer) {
        return;
    }
    ChangeScanTokens(+1);
    // Records that the chain is waiting at the timer, so OnRestoreScanning can pick it up even if
    // the timeout was blocked.
    m_chainTimed = true;
    m_scanTimer->SetInterval(intervalMs);
    m_scanTimer->Start();
}

// These requests need the queue, which OpenCradleConnection creates before it emits the signal
// leading here; OnTransmitMessage would otherwise delete them.
void VistrelCradleController::OnEstablishedConnection()
{
    m_protocol->GetProductionInformation();
    m_protocol->GetVersionInformation();
    StartScanTimer(m_scanIntervalMs);
}

void VistrelCradleController::OnFoundNewDevice(SerialNumber_t Transponder)
{
    Q_EMIT FoundNewDevice(Transponder);
}

// Only the timer is silenced, so a cycle under way still runs to its end. The timer is single shot
// and a blocked timeout does not come again; m_chainTimed stays true and lets the scan resume
// later.
void VistrelCradleController::OnPauseScanning()
{
    m_pausedForUpgrade = true;
    if (m_scanTimer) {
        m_scanTimer->BlockSignals(true);
    }
}

void VistrelCradleController::OnRestoreScanning()
{
    if (!m_pausedForUpgrade) {
        return;
    }
    m_pausedForUpgrade = false;
    if (m_scanTimer) {
        m_scanTimer->BlockSignals(false);
    }
    // A chain that waited at the blocked timer goes on now; one still in a cycle reaches the timer.
    if (m_chainTimed) {
        m_chainTimed = false;
        if (m_scanTimer) {
            // The timer may not have expired yet; stopped, it cannot fire for a wait that has just
            // been ended.
            m_scanTimer->Stop();
        }
        ChangeScanTokens(-1);
        OnTriggerNewScan();
    }
}

void VistrelCradleController::StartSerialPortThread()
{
    // A previous thread is ended before it is replaced. One that does not end in time loses its
    // parent, so it is not destroyed along with the controller while running.
    if (m_portThread) {
        if (JoinThread(m_portThread, "Serial port thread")) {
            delete m_portThread;
        } else {
            m_portThread->setParent(nullptr);
        }
    }
    m_portThread = new QThread(this);
    m_portThread->setObjectName(QStringLiteral("Serial port thread"));
    m_portThread->start(QThread::HighestPriority);
    qCDebug(LogCategoryGeneral).noquote()
        << "THREAD PRIORITY SERIAL PORT:" << QThread::currentThreadId() << PriorityText(m_portThread);
}

void VistrelCradleController::OpenCradleConnection()
{
    // A queue exists only while connected, so a repeated open request does nothing.
    if (m_shutDown || m_queue) {
        return;
    }
    SerialPortInterface* port = m_factory->CreateSerialPort(m_protocol);
    if (!port) {
        Q_EMIT RestartConnectionTimer();
        return;
    }
    QString name;
    // Each failure from here on deletes the port and goes back to the reconnect timer, before any
    // queue exists that would block the next attempt.
    if (!FindCradlePort(port, name)) {
        delete port;
        Q_EMIT RestartConnectionTimer();
        return;
    }
    if (port->IsOpen()) {
        qCWarning(LogCategoryCradle).noquote()
            << QStringLiteral("Serial port %1 is already opened").arg(name);
    } else if (!port->Open(name)) {
        delete port;
        Q_EMIT RestartConnectionTimer();
        return;
    }
    m_queue = m_timerFactory->CreateMessageQueueHandler();
    // Direct, so messages for lost transponders are gone from the queue before ReportLost carries
    // on.
    connect(this, &DeviceScannerInterface::LostDevices, m_queue,
        &MessageQueueHandlerInterface::RemoveTransponderMessages, Qt::DirectConnection);
    // Queued in both directions: writes run on the port's thread, and a loss it notices is handled
    // on the controller's thread, outside the port's own code.
    connect(m_queue, &MessageQueueHandlerInterface::SendMessageToDevice, port,
        &SerialPortInterface::OnWriteMessage, Qt::QueuedConnection);
    connect(port, &SerialPortInterface::LostConnection, this, &VistrelCradleController::OnLostConnection,
        Qt::QueuedConnection);
    StartSerialPortThread();
    m_port = port;
    m_port->moveToThread(m_portThread);
    m_protocol->SetObserver(m_queue->GetObserver());
    connect(m_queue, &MessageQueueHandlerInterface::SendingMessageDone, m_protocol,
        &VistrelCradleProtocolInterface::OnSendingMessage, Qt::QueuedConnection);

    // Every connection starts a fresh cycle at the switch.
    m_state = SWITCH;
    m_scanFrameInFlight = false;
    // OnEstablishedConnection runs inside this emit and sends its first requests, so the observer,
    // the state and the flags have to be set by now.
    Q_EMIT ConnectedWithDeviceScanner();
    // Allows the next loss to be announced again.
    m_lossReported = false;
    qCDebug(LogCategoryCradle) << "Device is ready for communication";
}

void VistrelCradleController::CloseCradleConnection()
{
    SerialPortInterface* port = m_port;
    QThread* portThread = m_portThread;
    // The members are cleared first, so a second call finds nothing to close.
    m_port = nullptr;
    m_portThread = nullptr;
    if (port) {
        // Keeps the port's signals during closing from starting the loss handling again.
        disconnect(port, nullptr, this, nullptr);
        if (portThread && portThread->isRunning()) {
            // Closed and deleted on its own thread.
            if (!RunOnThreadOf(port, ThreadJoinTimeoutMs, [port] {
                    port->Close();
                    port->deleteLater();
                })) {
                qCWarning(LogCategoryCradle) << "The serial port did not close in time";
            }
        } else {
            // With no thread running, no code of the port can be active there, and a posted close
            // would never be carried out.
            delete port;
        }
    }
    // The thread goes last, because the port needs its event loop to close.
    if (portThread) {
        if (JoinThread(portThread, "Serial port thread")) {
            delete portThread;
        } else {
            portThread->setParent(nullptr);
        }
    }
}

void VistrelCradleController::OnLostConnection()
{
    if (m_shutDown) {
        return;
    }
    // The chain ends with the connection; a completion still on its way starts nothing.
    if (m_scanTimer) {
        m_scanTimer->Stop();
        // A loss during an upgrade also ends the pause. Since m_pausedForUpgrade is cleared below,
        // OnRestoreScanning would return early and leave the timer blocked for the next
        // connection.
        m_scanTimer->BlockSignals(false);
    }
    m_chainTimed = false;
    m_scanFrameInFlight = false;
    m_pausedForUpgrade = false;
    m_state = SWITCH;
    {
        QMutexLocker lock(&m_workMutex);
        // A scan step left in the list would later take a token from a count already reset to 0.
        // Other work stays in place.
        m_work.erase(std::remove(m_work.begin(), m_work.end(), SCAN_STEP), m_work.end());
    }
    m_scanTokens = 0;
    if (m_queue) {
        m_protocol->SetObserver(nullptr);
        disconnect(this, nullptr, m_queue, nullptr);
        delete m_queue;
        m_queue = nullptr;
    }
    CloseCradleConnection();
    ReportLost(m_model->GetSerialNumbers(), true);
    if (m_reconnectTimer) {
        m_reconnectTimer->Start();
    }
    // A row of failed attempts announces the loss once; the flag drops again when a connection
    // succeeds.
    if (!m_lossReported) {
        m_lossReported = true;
        Q_EMIT LostDeviceScanner();
    }
}

// Announces each device, then the whole set, and finally has the protocol drop them on its own
// thread. An empty set sends no LostDevices, but a lost cradle still waits for the protocol.
void VistrelCradleController::ReportLost(const std::set<SerialNumber_t>& devices, bool cradleLost)
{
    for (const SerialNumber_t serialNumber : devices) {
        Q_EMIT LostDevice(serialNumber);
    }
    if (!devices.empty()) {
        Q_EMIT LostDevices(devices);
    }
    if (cradleLost) {
        // Waits for the protocol's thread, which also drains the completions of the deleted queue,
        // so the model is empty before the loss is announced.
        if (!RunOnThreadOf(m_protocol, ThreadJoinTimeoutMs,
                [protocol = m_protocol, devices] { protocol->OnDeviceLost(devices); })) {
            qCWarning(LogCategoryCradle) << "The protocol did not drop the lost transponders in time";
        }
    } else if (!devices.empty()) {
        // During a scan there is no need to wait; protocol and set are captured by value, because
        // the call runs after this function has returned.
        QMetaObject::invokeMethod(
            m_protocol, [protocol = m_protocol, devices] { protocol->OnDeviceLost(devices); },
            Qt::QueuedConnection);
    }
}

// Does one step per call. It gives back the token of the posted step, and a branch that sends a
// frame takes a new one until the completion arrives; m_state already names the step that follows.
void VistrelCradleController::Scan()
{
    ChangeScanTokens(-1);
    if (!m_queue || m_shutDown) {
        return;
    }
    switch (m_state) {
    case SWITCH:
        // Flips once per cycle; the discovery and polls that follow carry the same value.
        m_bit = !m_bit;
        // Low-priority messages are held until the last poll is done, so they do not come between
        // the frames of a cycle.
        m_queue->SetHoldLowPriority(true);
        // Raised before sending, because OnContinueScanning ignores a completion while this is
        // false.
        m_scanFrameInFlight = true;
        ChangeScanTokens(+1);
        m_protocol->SendSwitch(m_bit);
        m_state = DISCOVERY;
        break;
    case DISCOVERY:
        // Cleared for each cycle, so that transponders polled in the last one are polled again.
        m_model->ClearPolledFlags();
        m_model->DecreaseTimeoutCounterOnAllDevices();
        m_scanFrameInFlight = true;
        ChangeScanTokens(+1);
        m_protocol->SendDiscovery(m_bit);
        m_state = POLL;
        break;
    case POLL:
        if (m_model->AllTranspondersPolled()) {
            m_queue->SetHoldLowPriority(false);
            m_state = SWITCH;
            FinishScan();
        } else {
            // A poll carries at most five serial numbers, and places the model does not fill stay
            // 0. The state remains POLL, so each completion returns here until all are polled.
            std::array<SerialNumber_t, 5> serialNumbers {};
            m_model->TakeUnpolledTransponders(serialNumbers, int(serialNumbers.size()));
            m_scanFrameInFlight = true;
            ChangeScanTokens(+1);
            m_protocol->SendPoll(m_bit, serialNumbers);
        }
        break;
    case STOPPED:
        qCInfo(LogCategoryCradle) << "Stopped scanning";
        break;
    default:
        qCWarning(LogCategoryCradle) << "Unknown scan mode:" << int(m_state);
        m_state = SWITCH;
        break;
    }
}

void VistrelCradleController::FinishScan()
{
    const std::map<SerialNumber_t, qint64> ages = m_model->CheckTimeoutCounterOnAllDevices();
    std::set<SerialNumber_t> lost;
    int count = 0;
    qint64 largestAge = 0;
    for (const auto& [serialNumber, age] : ages) {
        // An age equal to the limit already counts as lost. With a limit of 5000, ages 1200, 4000
        // and 5000 lose the third, leaving a count of 2 and a largest age of 4000.
        if (age >= m_lostDeviceMs) {
            lost.insert(serialNumber);
        } else {
            ++count;
            largestAge = qMax(largestAge, age);
        }
    }
    if (!lost.empty()) {
        ReportLost(lost, false);
    }
    if (count != m_lastDeviceCount) {
        m_lastDeviceCount = count;
        Q_EMIT DiscoveredDevices(count);
    }
    // The time left before the oldest remaining transponder would reach the limit, less a buffer:
    // 5000 - 4000 - 500 = 500. An age of 4800 would give -300, which becomes 0, so the next cycle
    // is due at once.
    const qint64 allowed = m_lostDeviceMs - largestAge - ReadInt(SettingKeys::VistrelTimerLostDeviceBuffer);
    Q_EMIT ScanDone(int(qMax<qint64>(0, allowed)));
}

void VistrelCradleController::OnScanDone(int MaxAllowedIdleTimeMs)
{
    const int queued = m_queue ? m_queue->GetLowPriorityCount() : 0;
    // Waiting messages set the pause by their number: with a margin of 200 and 50 per message,
    // three need 200 + 3 * 50 = 350. An empty queue uses the plain scan interval.
    const int interval = queued > 0 ? ReadInt(SettingKeys::VistrelTimerProcessLowPriorityMargin)
            + queued * ReadInt(SettingKeys::VistrelTimerSingleMessageDuration)
                                    : ReadInt(SettingKeys::VistrelTimerScanInterval);
    // The allowed idle time caps the pause, so 350 becomes 300 if only 300 is allowed. In
    // transponder firmware mode the full allowance is used, whatever the queue holds.
    const int next = m_transponderFirmwareMode ? MaxAllowedIdleTimeMs : qMin(interval, MaxAllowedIdleTimeMs);
    qCDebug(LogCategorySerial) << "MAX TIME:" << MaxAllowedIdleTimeMs << "DiscoverInterval" << next
                               << "Items in queue:" << queued << "New scan:" << next;
    StartScanTimer(next);
}
