#pragma once

#include "core/TriState.h"

#include <QDate>
#include <QString>

// The values of "settings.ini" in the application folder, the back-end addresses, the last server
// date and the connectivity flag. One object for the life of the process, built on first use.
class AppSettingsInterface {
public:
    static AppSettingsInterface* Instance();

    AppSettingsInterface(const AppSettingsInterface&) = delete;
    AppSettingsInterface& operator=(const AppSettingsInterface&) = delete;

    // Both addresses end with exactly one "/".
    virtual QString GetAccountServerUrl() const;
    virtual QString GetGatewayUrl() const;
    virtual QString GetVersionCheckUrl() const;
    // Read from "settings.ini" on every call.
    virtual bool ShouldCheckForUpgrade() const;
    // An undecided connectivity flag counts as online.
    virtual bool IsOnline() const;
    virtual bool IsOffline() const;
    virtual QDate GetServerDate() const;
    // True when the date differs from the stored one (and is now stored).
    virtual bool SetServerDate(const QDate& date);
    // Stores and writes "language" only when the identifier differs from the stored one.
    virtual void SetLanguage(qint32 language);
    virtual QString GetUserName() const;
    virtual qint32 GetLanguage() const;
    // Stores the name and writes "username" only when the file holds another one.
    virtual void SetUserName(const QString& userName);
    virtual QString GetSettingsPath() const;
    // The heartbeat sets the flag through this pointer; the screens test it.
    virtual TriState* GetServerConnectionState();
    virtual ~AppSettingsInterface();

protected:
    // Reads "settings.ini" and the gateway address. Protected so that tests can build fresh objects.
    AppSettingsInterface();

private:
    QString m_accountServerUrl;
    QString m_gatewayUrl;
    QString m_userName;
    QDate m_serverDate;
    qint32 m_language = 1033;
    TriState m_connectionState;
};
