#pragma once

#include <QString>
#include <QVariant>

// Every key of the user-scope settings store, with the default and the write-back rule that each
// read uses. Readers go through ReadSetting so that a key is always read the same way.
struct SettingKey {
    const char* key;
    QVariant (*defaultValue)();
    bool writeBack;
};

namespace SettingKeys {
extern const SettingKey GatewayApi;
extern const SettingKey EnableCustomizedLogging;
extern const SettingKey LoggingFilterRules;
extern const SettingKey AzureLogin;
extern const SettingKey AzureCallback;
extern const SettingKey AzureConsumerKey;
extern const SettingKey SalesforceLogin;
extern const SettingKey SalesforceRest;
extern const SettingKey AccountServer;
extern const SettingKey KeshWeb;
extern const SettingKey ScanQuelixDevicesIntervalMs;
extern const SettingKey CollectDiagnosticsTimeoutMs;
extern const SettingKey ApplicationUpdateOverride;
extern const SettingKey ProductManagerConnectorEnabled;
extern const SettingKey ProductManagerConnectorHost;
extern const SettingKey ProductManagerConnectorPort;
extern const SettingKey ProductManagerTimeout;
extern const SettingKey VistrelTimerMaxVistrels;
extern const SettingKey VistrelTimerExcludeOtherTimers;
extern const SettingKey VistrelTimerScanInterval;
extern const SettingKey VistrelTimerLostDevice;
extern const SettingKey VistrelTimerLostDeviceBuffer;
extern const SettingKey VistrelTimerSingleMessageDuration;
extern const SettingKey VistrelTimerProcessLowPriorityMargin;
extern const SettingKey VistrelTimerCollectResponse;
extern const SettingKey VistrelKeshMaxTimeDriftInHours;
// The value that unlocks the V9 transponder's bootloader for flashing.
extern const SettingKey V9TransponderBootloaderKey;

// Default of "settings.ini" "accountserver".
QString DefaultAccountServer();
// The partner portal's address, the default of "salesforce/login".
QString DefaultPartnerPortal();
}

// Reads a key through the settings service with its own default and write-back rule.
QVariant ReadSetting(const SettingKey& key);

// Reads an address key and gives it exactly one trailing "/", so that every reader can append its
// path whether or not the stored value ends with a slash.
QString ReadBaseAddress(const SettingKey& key);
QString WithTrailingSlash(const QString& address);
