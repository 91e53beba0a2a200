/*
 * Turns a reply error into its enumerator name through Qt's runtime enum data.
 */
#include "network/NetworkErrorName.h"

#include <QMetaEnum>

const char* NetworkErrorName(QNetworkReply::NetworkError code)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? name : "UnknownNetworkError";
}
