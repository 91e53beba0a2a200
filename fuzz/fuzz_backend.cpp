// The back end's answers: the version answers of every firmware target and of the application,
// the heartbeat's time, the token exchange's answer, the account token's payload, and the
// addresses inside them. The first byte says which answer the rest is.
#include "fuzz/FuzzSupport.h"

#include "network/AccountModel.h"
#include "network/ApplicationUpgradeHandler.h"
#include "network/DownloadTarget.h"
#include "network/FirmwareTargets.h"
#include "network/LoggableUrl.h"
#include "network/NetworkManager.h"
#include "network/ServerHeartBeat.h"
#include "network/UpgradeHandler.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {
// The first byte modulo six picks one parser, and the chosen function takes its own fields from
// the same FuzzInput. Most results are thrown away because running the parsing code is the point,
// but two functions also abort when a property of the result is broken. The network manager, the
// list of makers and the account model are built on first use and kept for later inputs.
NetworkManager& Network()
{
    static NetworkManager* network = new NetworkManager();
    return *network;
}

// The body as the reply it arrived in.
QJsonObject ReplyObject(const QByteArray& body)
{
    // The buffer lives on this stack frame, so the reader has to be finished with it when it
    // returns.
    QBuffer reply;
    reply.setData(body);
    reply.open(QIODevice::ReadOnly);
    return Network().ReadJsonObject(&reply);
}

using TargetMaker = std::function<Target*()>;
// Makers instead of finished targets, so that each input parses into a new one. Adding an entry
// changes the modulus, and with it the target a saved input selects.
const std::vector<TargetMaker>& Targets()
{
    static const std::vector<TargetMaker> targets {
        [] { return new TarvoTarget(); },
        [] { return new TransponderTarget(); },
        [] { return new BelmixTarget(); },
        [] { return new CorvaneCCTarget(); },
        [] { return new CorvaneBLTarget(); },
        [] { return new VistrelTimerCommunicatorTarget(); },
        [] { return new VistrelTimerTransponderTarget(); },
    };
    return targets;
}

// After the selector come one byte for the target, two for the device version, low byte first, and
// then the JSON. For example, 09 34 12 gives 9 % 7 = 2, the BelmixTarget, and version 0x1234.
void FirmwareVersionAnswer(FuzzInput& input)
{
    const auto& targets = Targets();
    DownloadTarget target(targets[input.Byte() % targets.size()]());
    const quint16 deviceVersion = input.Word();
    const QJsonObject answer = Network().JsonObjectFromByteArray(input.Rest());
    target.ParseServerVersion(answer);
    (void)target.IsDifferentFrom(deviceVersion);
    (void)UpgradeHandler::IsAllowedDownloadUrl(target.GetDownloadUrl());
    (void)DownloadTarget::LoggableAnswer(answer);
}

void ApplicationVersionAnswer(FuzzInput& input)
{
    // The address is checked only when the offer was accepted; a refused answer may leave anything
    // here.
    ApplicationUpgradeHandler::SoftwareOffer offer;
    if (ApplicationUpgradeHandler::ReadSoftwareOffer(Network().JsonObjectFromByteArray(input.Rest()), offer)
        && !UpgradeHandler::IsAllowedDownloadUrl(offer.url)) {
        std::abort(); // an offer is only taken with an address the download may use
    }
}

void HeartbeatAnswer(FuzzInput& input)
{
    const QByteArray body = input.Rest();
    const QDateTime time
        = ServerHeartBeat::ParseServerTime(ReplyObject(body).value(QStringLiteral("timeUtc")).toString());
    // An invalid time is an acceptable result for bad text, but a valid one must be in UTC.
    if (time.isValid() && time.timeSpec() != Qt::UTC) {
        std::abort();
    }
    // The bare text as well, which the JSON seldom reaches.
    (void)ServerHeartBeat::ParseServerTime(QString::fromUtf8(body));
}

// Going through QVariant also turns numbers and booleans into text, where QJsonValue's own
// toString would give an empty string.
void TokenAnswer(FuzzInput& input)
{
    const QJsonObject answer = ReplyObject(input.Rest());
    (void)LoggableJson(answer);
    (void)answer.value(QStringLiteral("subject")).toVariant().toString();
    (void)answer.value(QStringLiteral("validUntil")).toVariant().toString();
}

void AccountToken(FuzzInput& input)
{
    static AzureAccountModel* model = new AzureAccountModel();
    // The model outlives the input, so the token has to be set before the id is read.
    model->SetToken(AccountModelInterface::BACKOFFICE_TOKEN, QString::fromUtf8(input.Rest()));
    const QString id = model->GetAccountId(AccountModelInterface::BACKOFFICE_TOKEN);
    (void)AccountProfileAddress(QStringLiteral("https://api.quelix.example/"), id);
}

void AddressText(FuzzInput& input)
{
    const QString text = QString::fromUtf8(input.Rest());
    (void)LoggableUrl(QUrl(text));
    (void)LoggableText(text);
    (void)UpgradeHandler::IsAllowedDownloadUrl(text);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    // An empty input reads as 0 and still runs the firmware case with zeros and an empty body.
    // Reordering the cases or changing the modulus gives saved inputs another meaning.
    switch (input.Byte() % 6) {
    case 0:
        FirmwareVersionAnswer(input);
        break;
    case 1:
        ApplicationVersionAnswer(input);
        break;
    case 2:
        HeartbeatAnswer(input);
        break;
    case 3:
        TokenAnswer(input);
        break;
    case 4:
        AccountToken(input);
        break;
    default:
        AddressText(input);
        break;
    }
    return 0;
}
