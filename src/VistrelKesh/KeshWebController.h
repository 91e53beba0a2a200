#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class AbstractNetworkManagerInterface;
class DeviceScannerModelInterface;
class QNetworkReply;

// What the relay answered: its type, base64 data and result; supported only when the top element is
// "message" and the whole text is well-formed XML.
struct KeshRelayMessage {
    bool supported = false;
    int type = 0;
    QByteArray rawData;
    QString result;
};
KeshRelayMessage ReadKeshRelayMessage(const QString& text);

class KeshWebControllerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeshWebControllerInterface() override = default;

public Q_SLOTS:
    virtual void OnSendMessageToBackEnd(QByteArray Message) = 0;
};

// Carries the frames that Kesh transponders address to the back end to its web relay, and the
// relay's answers back to the transponder that sent them.
class KeshWebController : public KeshWebControllerInterface {
    Q_OBJECT
public:
    // Neither is owned. The relay address is read once, here.
    KeshWebController(
        AbstractNetworkManagerInterface* networkManager, DeviceScannerModelInterface* scannerModel);
    ~KeshWebController() override;

    QUrl RelayAddress() const { return m_request.url(); }

public Q_SLOTS:
    // The sender is the transponder's controller.
    void OnSendMessageToBackEnd(QByteArray Message) override;

private:
    void OnReplyFinished(QNetworkReply* reply);
    void ProcessMessage(quint32 serialNumber, int type, const QByteArray& rawData, const QString& result);

    AbstractNetworkManagerInterface* m_networkManager;
    DeviceScannerModelInterface* m_scannerModel;
    QNetworkRequest m_request;
    bool m_addressAllowed = false;
};
