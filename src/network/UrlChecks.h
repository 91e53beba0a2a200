#pragma once

#include <QString>

// "localhost" or a loopback address: the only hosts spoken to without TLS.
bool IsLoopbackHost(const QString& host);
