#pragma once

#include "network/NetworkManagerInterface.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class BackOfficeInterface;

// Trades the partner portal's id token for the token the back end accepts.
class SalesforceTokenExchange : public QObject {
    Q_OBJECT
public:
    // The base address ends with "/"; the back office gives access to the current account model.
    SalesforceTokenExchange(AbstractNetworkManagerInterface* networkManager, const QString& baseAddress,
        BackOfficeInterface* backOffice);
    ~SalesforceTokenExchange() override;

    void RequestSalesforceOpenIdToken(const QString& path, const QString& idToken);

public Q_SLOTS:
    void ProcessOpenIdResponse();
    void HandleErrorExtendedWithErrorDialog(QNetworkReply::NetworkError code);

Q_SIGNALS:
    void SessionHasExpired();
    void ShowErrorDialog(QString Message);

private:
    void HandleErrorExtended(QNetworkReply* reply, QNetworkReply::NetworkError code, bool showDialog);
    void PrintErrorMessage(QNetworkReply* reply, const QString& context, const QJsonObject& object);

    QString m_baseAddress;
    AbstractNetworkManagerInterface* m_networkManager;
    BackOfficeInterface* m_backOffice;
};
