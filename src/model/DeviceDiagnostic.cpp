/*
 * Lays labels and values out as two cells of one table row, pairing them by position alone, so
 * both lists need the same length and order.
 */
#include "model/DeviceDiagnostic.h"

QString DeviceDiagnostic::GetDiagnosticHtml(const QStringList& labels, const QStringList& values) const
{
    QStringList withColons;
    withColons.reserve(labels.size());
    for (const QString& label : labels) {
        withColons.append(label + QLatin1Char(':'));
    }
    return QStringLiteral("<table><tr>") + QStringLiteral("<td>") + withColons.join(QStringLiteral("<br>"))
        + QStringLiteral("</td>") + QStringLiteral("<td>") + values.join(QStringLiteral("<br>"))
        + QStringLiteral("</td>") + QStringLiteral("</tr></table>");
}
