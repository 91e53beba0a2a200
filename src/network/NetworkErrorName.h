#pragma once

#include <QNetworkReply>

// The enumerator's name of a reply error for the log, "UnknownNetworkError" for a code Qt does not
// name.
const char* NetworkErrorName(QNetworkReply::NetworkError code);
