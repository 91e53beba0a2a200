#pragma once

#include "network/NetworkManagerInterface.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class BackOfficeInterface;
class FactoryInterface;
class TimerInterface;
class TriState;

// Asks the back end for its time every IntervalMs. The answers drive the connectivity flag, the
// stored server date and the back office's server clock.
class ServerHeartBeat : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 2000;

    ServerHeartBeat(AbstractNetworkManagerInterface* networkManager, BackOfficeInterface* backOffice,
        FactoryInterface* factory);
    ~ServerHeartBeat() override;

    // Reads the back end's "timeUtc" text ("yyyy-MM-ddThh:mm:ss", optionally a fraction of any
    // length and "Z" or an offset) as a UTC time; invalid when it cannot be read.
    static QDateTime ParseServerTime(const QString& text);

public Q_SLOTS:
    void ActOnConnectionAvailable();
    void ActOnConnectionLost();
    void OnNetworkResponded();
    void OnCheckConnection();

Q_SIGNALS:
    void ServerConnectionEstablished();
    void ServerConnectionLost();
    void ServerDateChanged();
    void ReceivedServerTime(const QDateTime& ServerTime);

private:
    // The process-wide connectivity flag of the application settings.
    TriState* m_connectionState;
    AbstractNetworkManagerInterface* m_networkManager;
    TimerInterface* m_timer;
    QString m_lastUnreadableTime;
};
