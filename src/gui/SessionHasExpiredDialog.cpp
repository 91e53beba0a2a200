/*
 * Builds a fixed notice entirely in its constructor: one translated text above an OK button, whose
 * signals end the dialog. The child widgets and the layout hang off the dialog, so Qt deletes them
 * along with it. Whoever creates the dialog decides when and how to show it.
 */
#include "gui/SessionHasExpiredDialog.h"

#include "gui/Translate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

SessionHasExpiredDialog::SessionHasExpiredDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionHasExpiredDialog"));
    resize(406, 125);
    setStyleSheet(
        QStringLiteral("QDialog{\nbackground-color:white;\n}\n\nQPushButton{\nwidth: 366px;\nheight: "
                       "47px;\nborder-radius: 5px;\nbackground-color: #1988c6;\nborder: solid 2px "
                       "#1988c6;\nfont-family: Tahoma;\nfont-size: 15px;\nfont-weight: bold;\nfont-style: "
                       "normal;\nline-height: normal;\ntext-align: center;\ncolor: "
                       "#fdfdfd;\n}\nQPushButton:disabled{background-color:#B2DDEB;}\nQPushButton:hover{"
                       "background-color:rgba(25,136,198,75%);}\nQPushButton:pressed{background-color:#"
                       "000000;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("tuvoLabel_SessionHasExpired"));
    label->setStyleSheet(
        QStringLiteral("font-family: Tahoma;\t  \nfont-size: 15px;\nfont-style: bold;\nline-height: "
                       "normal;\ntext-align: center;\ncolor: #1b2529;"));
    // Centring lets the label keep the width of its text instead of being stretched across the row
    // like the button box below.
    layout->addWidget(label, 0, Qt::AlignHCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    // OK carries the accept role, so a click arrives here as accepted and ends the dialog with the
    // result Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Translated once: a later language switch leaves an open notice as it is.
    label->setText(Tr("tuvoLabel_SessionHasExpired"));
    setWindowTitle(Tr("tuvoLabel_HeaderSessionHasExpired"));
    // This replaces the whole flag set instead of adding to it. Changing flags hides a visible
    // widget, so it belongs here, before the dialog is first shown.
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
}

SessionHasExpiredDialog::~SessionHasExpiredDialog() = default;
