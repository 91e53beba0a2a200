#pragma once

#include <QList>
#include <QString>

namespace VersionNumbers {
// Every run of decimal digits in the text, in order: "5.3.0 (build 12)" gives 5, 3, 0, 12.
QList<qint64> Parse(const QString& text);
// Whether version a is older than version b, number by number. Where the common numbers are
// equal, a four-part build such as 5.3.0.7 counts as older than the three-part release 5.3.0;
// otherwise a longer version is not older (5.3 is not older than 5.3.1).
bool IsOlder(const QString& a, const QString& b);
}
