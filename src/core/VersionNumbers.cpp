/*
 * Compares version texts by their runs of digits, number by number, ignoring the characters
 * between them.
 */
#include "core/VersionNumbers.h"

#include <QRegularExpression>

#include <limits>

namespace VersionNumbers {

// "V2.10b3" gives 2, 10 and 3; a text without digits gives an empty list.
QList<qint64> Parse(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    QList<qint64> numbers;
    auto it = digits.globalMatch(text);
    while (it.hasNext()) {
        const QString run = it.next().captured(1);
        bool ok = false;
        qint64 value = run.toLongLong(&ok, 10);
        if (!ok) {
            // Too many digits for 64 bits: the largest value keeps the comparison meaningful.
            value = std::numeric_limits<qint64>::max();
        }
        numbers.append(value);
    }
    return numbers;
}

bool IsOlder(const QString& a, const QString& b)
{
    const QList<qint64> first = Parse(a);
    const QList<qint64> second = Parse(b);
    const qsizetype common = qMin(first.size(), second.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (first[i] < second[i]) {
            return true;
        }
        if (first[i] > second[i]) {
            return false;
        }
    }
    return common == 3 && first.size() > second.size();
}

}
