/*
 * Ties each settings key to its default and write-back flag, and reads settings by these entries.
 * ReadSetting hands all three to the installed settings service, and ReadBaseAddress passes the
 * answer on through WithTrailingSlash. The defaults are functions called anew at each read, so no
 * QVariant is built for them during static initialisation. Nothing is cached here: a changed
 * setting shows at the next read.
 */
#include "core/SettingKeys.h"

#include "core/SettingsInterface.h"

namespace {
QVariant Text(const char* value) { return QString::fromUtf8(value); }
}

namespace SettingKeys {
// The back-end addresses are ours to choose; they point at the maker's services.
const SettingKey GatewayApi { "gatewayAPI", [] { return Text("https://api.quelix.example/connect/"); }, false };
const SettingKey EnableCustomizedLogging { "enableCustomizedLogging", [] { return QVariant(false); }, false };
// Qt goes through the rules from top to bottom and the last match wins: debug output is turned on
// for everything, then off again for categories starting with "qt" and for kx.serial. The logging
// code uses this text only while EnableCustomizedLogging is true.
const SettingKey LoggingFilterRules { "loggingFilterRules",
    [] { return Text("*.debug = true\nqt*.debug = false\nkx.serial.debug = false"); }, false };
const SettingKey AzureLogin { "azure/login",
    [] { return Text("https://login.quelix.example/quelixconsumers.example/B2C_1_signin/"); }, false };
const SettingKey AzureCallback { "azure/callback", [] { return Text("https://login.quelix.example/desktop/callback"); },
    false };
const SettingKey AzureConsumerKey { "azure/consumerKey", [] { return Text("5c0d7a31-92e8-4f6b-b3a4-1e27c9d08f55"); },
    false };
const SettingKey SalesforceLogin { "salesforce/login", [] { return QVariant(DefaultPartnerPortal()); }, false };
const SettingKey SalesforceRest { "salesforce/", [] { return Text("https://partners.quelix.example/services/data/"); },
    false };
const SettingKey AccountServer { "accountServer", [] { return Text("https://account.quelix.example/"); }, false };
const SettingKey KeshWeb { "keshWeb", [] { return Text("https://kesh.quelix.example/relay"); }, false };
// With write-back on, SettingHandler stores the 1000 in the settings file when the key is missing
// there and the file is writable.
const SettingKey ScanQuelixDevicesIntervalMs { "scanQuelixDevicesIntervalMs", [] { return QVariant(1000); }, true };
const SettingKey CollectDiagnosticsTimeoutMs { "collectDiagnosticsTimeoutMs", [] { return QVariant(4000); }, false };
const SettingKey ApplicationUpdateOverride { "applicationUpdateOverride", [] { return QVariant(false); }, false };
const SettingKey ProductManagerConnectorEnabled { "productManagerConnectorEnabled", [] { return QVariant(false); },
    false };
const SettingKey ProductManagerConnectorHost { "productManagerConnectorHost", [] { return Text("localhost"); }, true };
// Held as text, unlike the other numeric defaults, so a reader has to convert it.
const SettingKey ProductManagerConnectorPort { "productManagerConnectorPort", [] { return Text("6666"); }, true };
const SettingKey ProductManagerTimeout { "productManagerTimeout", [] { return QVariant(5000); }, true };
const SettingKey VistrelTimerMaxVistrels { "vistreltimer/maxVistrels", [] { return QVariant(20); }, false };
const SettingKey VistrelTimerExcludeOtherTimers { "vistreltimer/excludeOtherTimers", [] { return QVariant(false); },
    true };
const SettingKey VistrelTimerScanInterval { "vistreltimer/scanInterval", [] { return QVariant(100); }, false };
const SettingKey VistrelTimerLostDevice { "vistreltimer/lostDevice", [] { return QVariant(5000); }, false };
const SettingKey VistrelTimerLostDeviceBuffer { "vistreltimer/lostDeviceBuffer", [] { return QVariant(1000); }, false };
const SettingKey VistrelTimerSingleMessageDuration { "vistreltimer/singleMessageDuration", [] { return QVariant(100); },
    false };
const SettingKey VistrelTimerProcessLowPriorityMargin { "vistreltimer/ProcessLowPriorityMargin",
    [] { return QVariant(150); }, false };
const SettingKey VistrelTimerCollectResponse { "vistreltimer/collectResponse", [] { return QVariant(35); }, false };
const SettingKey VistrelKeshMaxTimeDriftInHours { "vistrelkesh/maxTimeDriftInHours", [] { return QVariant(2); },
    false };
const SettingKey V9TransponderBootloaderKey { "v9TransponderBootloaderKey", [] { return QVariant(12345); }, false };

// AccountServer above has its own copy of this text rather than calling here, so a change has to
// be made in both places.
QString DefaultAccountServer() { return QStringLiteral("https://account.quelix.example/"); }

QString DefaultPartnerPortal() { return QStringLiteral("https://partners.quelix.example/"); }
}

QVariant ReadSetting(const SettingKey& key)
{
    return Settings::Instance()->Value(QString::fromUtf8(key.key), key.defaultValue(), key.writeBack);
}

// Trims spaces, strips the slashes at the end and adds one back: " host/a// " becomes "host/a/".
// An empty text or one of slashes alone becomes "/".
QString WithTrailingSlash(const QString& address)
{
    QString result = address.trimmed();
    while (result.endsWith(QLatin1Char('/'))) {
        result.chop(1);
    }
    return result + QLatin1Char('/');
}

// An empty or invalid setting comes back as "/", so a caller cannot detect a missing address with
// isEmpty.
QString ReadBaseAddress(const SettingKey& key) { return WithTrailingSlash(ReadSetting(key).toString()); }
