#pragma once

#include <QString>
#include <QStringList>

// Builds the two-column info table of the diagnostics page.
class DeviceDiagnostic {
public:
    // One table row: the labels (each with a ':' appended) in the first cell, the values in the
    // second, both separated by line breaks so that the rows stay aligned.
    virtual QString GetDiagnosticHtml(const QStringList& labels, const QStringList& values) const;
    virtual ~DeviceDiagnostic() = default;
};
