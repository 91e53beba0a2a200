#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Style-sheet fragments shared by the device cards, the message bars and the timer screens.
namespace StyleSheet {
QString BackgroundColor(const QString& colour);
QString Color(const QString& colour);
QString GreyText15();
QString WhiteText15();
}

// The coloured push-button look: an orange or a blue set of normal, hover and disabled colours.
namespace ButtonStyle {
QStringList Palette(bool orange);
void Apply(QWidget* widget, bool orange);
}
