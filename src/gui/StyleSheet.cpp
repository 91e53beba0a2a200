/*
 * Builds Qt style-sheet text from colour strings. The StyleSheet functions return bare
 * declarations that end in a semicolon and can be joined, while Apply puts the colours from
 * Palette into button selectors and sets them on a widget.
 */
#include "gui/StyleSheet.h"

#include <QWidget>

namespace StyleSheet {

QString BackgroundColor(const QString& colour)
{
    return QStringLiteral("background-color:") + colour + QStringLiteral(";");
}

QString Color(const QString& colour) { return QStringLiteral("color:") + colour + QStringLiteral(";"); }

// White, for example, gives "color:#FFFFFF;font-family:Ubuntu;font-size:15px;".
static QString Text15(const QString& colour)
{
    return Color(colour) + QStringLiteral("font-family:Ubuntu;font-size:") + QString::number(15)
        + QStringLiteral("px;");
}

QString GreyText15() { return Text15(QStringLiteral("#4D4D4D")); }

QString WhiteText15() { return Text15(QStringLiteral("#FFFFFF")); }

} // namespace StyleSheet

namespace ButtonStyle {

// The order normal, hover, disabled is a contract: Apply picks the entries by index 0, 1 and 2.
QStringList Palette(bool orange)
{
    if (orange) {
        return { QStringLiteral("rgb(245, 173, 0)"), QStringLiteral("rgba(245, 173, 0, 75%)"),
            QStringLiteral("rgba(245, 173, 0, 45%)") };
    }
    return { QStringLiteral("rgb(25, 136, 198)"), QStringLiteral("rgba(25, 136, 198, 75%)"),
        QStringLiteral("rgba(25, 136, 198, 45%)") };
}

void Apply(QWidget* widget, bool orange)
{
    if (!widget) {
        return;
    }
    const QStringList colours = Palette(orange);
    // Replaces any style sheet the widget had. The selectors name the type, so buttons inside the
    // widget are coloured too.
    widget->setStyleSheet(QStringLiteral("\nQPushButton{ background-color: %1; }\n"
                                         "QPushButton:hover{ background-color: %2; }\n"
                                         "QPushButton:!enabled{ background-color: %3; }\n")
                              .arg(colours.at(0), colours.at(1), colours.at(2)));
}

} // namespace ButtonStyle
