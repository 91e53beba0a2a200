/*
 * Posts a transponder's frame to the web relay as a base64 form field and takes the XML answer
 * back to that transponder. The serial number of the sending controller travels as a property of
 * the network reply, and OnReplyFinished uses it to find the controller again.
 * ReadKeshRelayMessage parses the answer and ProcessMessage acts on its type. Relay data is
 * written out only after KeshFrameFaultFor finds no fault in it. An address refused in the
 * constructor stays refused, and later frames are dropped.
 */
#include "VistrelKesh/KeshWebController.h"

#include "VistrelKesh/KeshFrame.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "model/DeviceScannerModelInterface.h"
#include "network/LoggableUrl.h"
#include "network/NetworkManagerInterface.h"
#include "network/UrlChecks.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
const char* SerialProperty = "serialnumber";

const char* ErrorName(QNetworkReply::NetworkError code)
{
    // valueToKey returns null for a code the enumeration does not name.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? name : "UnknownNetworkError";
}

// The HTTP client's rule: TLS, or plain HTTP to a loopback host (a local test relay).
bool IsAllowedRelayAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https")
            || (scheme == QLatin1String("http") && IsLoopbackHost(url.host())));
}

}

// The answer's top element must be "message" and the whole text well-formed XML.
KeshRelayMessage ReadKeshRelayMessage(const QString& text)
{
    KeshRelayMessage message;
    QXmlStreamReader xml(text);
    // Steps over an XML declaration or comments in front of the top element; a parse error also
    // ends the loop.
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
    }
    if (!xml.isStartElement() || xml.name() != QLatin1String("message")) {
        return message;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    // A missing or non-numeric type reads as 0, which ProcessMessage only logs as unprocessed.
    message.type = attributes.value(QLatin1String("type")).toInt();
    message.rawData = attributes.value(QLatin1String("rawdata")).toLatin1();
    message.result = attributes.value(QLatin1String("result")).toString();
    // Reading on to the end brings out errors behind the top element. The other fields are already
    // filled by then, so callers must look at supported first.
    while (!xml.atEnd()) {
        xml.readNext();
    }
    message.supported = !xml.hasError();
    return message;
}

KeshWebController::KeshWebController(
    AbstractNetworkManagerInterface* networkManager, DeviceScannerModelInterface* scannerModel)
    : m_networkManager(networkManager)
    , m_scannerModel(scannerModel)
{
    const QUrl address(ReadSetting(SettingKeys::KeshWeb).toString() + QStringLiteral("/index.php"));
    m_request.setUrl(address);
    m_request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    m_addressAllowed = IsAllowedRelayAddress(address);
    if (!m_addressAllowed) {
        qCWarning(LogCategoryKeshweb) << "Kesh web relay address" << LoggableUrl(address)
                                      << "refused: only https, or http to a loopback host";
    }
}

KeshWebController::~KeshWebController() = default;

void KeshWebController::OnSendMessageToBackEnd(QByteArray Message)
{
    // sender() is known only while a signal delivers this call; a plain call gets null and the
    // frame is dropped.
    auto* controller = qobject_cast<VistrelKeshTransponderControllerInterface*>(sender());
    if (!controller || !controller->GetModel()) {
        qCWarning(LogCategoryKeshweb) << "Dropped a frame for the back end without its transponder";
        return;
    }
    const quint32 serialNumber = static_cast<quint32>(controller->GetModel()->GetSerialNumber());
    if (!m_addressAllowed || !m_networkManager) {
        qCWarning(LogCategoryKeshweb)
            << "Dropped a frame for the back end from" << serialNumber << ": no usable relay address";
        return;
    }
    // A form decoder reads "+" as a blank and stops a value at "&": the base64 text is encoded.
    const QByteArray body
        = QByteArrayLiteral("data=") + QUrl::toPercentEncoding(QString::fromLatin1(Message.toBase64()));
    // The client wires the reply a turn of the event loop later, when this relay may be gone.
    QPointer<KeshWebController> self(this);
    m_networkManager->PostData(m_request, body, [self, this, serialNumber](QNetworkReply* reply) {
        if (!self || !reply) {
            return;
        }
        // Several posts may be pending at once, so each reply carries the serial number it belongs
        // to.
        reply->setProperty(SerialProperty, serialNumber);
        // With this as context object, Qt drops both connections when the relay is destroyed, and
        // neither lambda runs on a dead object.
        connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReplyFinished(reply); });
        connect(reply, &QNetworkReply::errorOccurred, this, [reply](QNetworkReply::NetworkError code) {
            qCWarning(LogCategoryKeshweb) << "Received error" << ErrorName(code) << reply->readAll();
        });
    });
}

void KeshWebController::OnReplyFinished(QNetworkReply* reply)
{
    // Errors were already logged by the errorOccurred handler. An answer that still names a
    // redirection target is ignored as well, without a log line.
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        return;
    }
    const quint32 serialNumber = reply->property(SerialProperty).toUInt();
    const QString text = QString::fromUtf8(reply->readAll());
    const KeshRelayMessage message = ReadKeshRelayMessage(text);
    if (!message.supported) {
        qCWarning(LogCategoryKeshweb) << "Received not supported response from KeshWeb" << text;
        return;
    }
    // Looked up afresh, because the transponder may have been removed while the request was
    // pending. The test also covers ProcessMessage, which uses m_scannerModel without checking it.
    if (m_scannerModel && m_scannerModel->GetTransponderController(serialNumber)) {
        ProcessMessage(serialNumber, message.type, message.rawData, message.result);
    } else {
        qCCritical(LogCategoryKeshweb)
            << "Received a response but could not forward the message to the controller" << text;
    }
    qCDebug(LogCategoryKeshweb) << "Received response from KeshWeb" << text;
}

void KeshWebController::ProcessMessage(
    quint32 serialNumber, int type, const QByteArray& rawData, const QString& result)
{
    switch (type) {
    case 2: {
        auto* controller = qobject_cast<VistrelKeshTransponderControllerInterface*>(
            m_scannerModel->GetTransponderController(serialNumber));
        // With this option one invalid character fails the whole decoding instead of being
        // skipped.
        const auto decoded = QByteArray::fromBase64Encoding(rawData, QByteArray::AbortOnBase64DecodingErrors);
        // The serial number is that of the transponder that sent the request, so a frame addressed
        // to another one is dropped.
        const QString fault
            = decoded ? KeshFrameFaultFor(*decoded, serialNumber) : QStringLiteral("not base64");
        if (!controller || !fault.isEmpty()) {
            qCWarning(LogCategoryKeshweb) << "Dropped relay data for" << serialNumber << ":"
                                          << (controller ? fault : QStringLiteral("not a Kesh transponder"));
            return;
        }
        // An empty fault implies that decoding succeeded, so decoded holds a value here. The frame
        // goes out whole, STX and ETX included.
        Q_EMIT controller->WriteRawData(*decoded);
        return;
    }
    case 5:
        // An acknowledgment changes no state; a result other than "1" is logged as 0.
        qCDebug(LogCategoryKeshweb) << "Received acknowledgment:" << (result == QLatin1String("1") ? 1 : 0);
        return;
    default:
        qCWarning(LogCategoryKeshweb).noquote() << "Unprocessed xmlMessageType = " + QString::number(type);
        return;
    }
}
