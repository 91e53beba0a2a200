#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QUELIX"));
    QApplication::setApplicationName(QStringLiteral("QUELIXConnect"));
    return 0;
}
