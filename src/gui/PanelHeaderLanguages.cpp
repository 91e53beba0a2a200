/*
 * Keeps a combo box and the application's language service in step in both directions. A choice in
 * the box runs the index slot, which finds the language by its display name, asks the service to
 * switch and emits languageChanged on success. A switch made elsewhere arrives through the
 * controller's signal at ShowCurrentLanguage, which moves the box with its signals blocked so that
 * no second request goes out. The service is asked for its languages afresh on each of these
 * paths, so no copy of the list is held here.
 */
#include "gui/PanelHeaderLanguages.h"

#include "core/LanguageController.h"
#include "core/LanguageInterface.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QListView>

namespace {

const char* const kComboStyle = "QComboBox {\n"
                                "  \tfont-family: Tahoma;\n"
                                "  \tfont-size: 15px;\n"
                                "  \tfont-weight: normal;\n"
                                "  \tfont-style: normal;\n"
                                "  \tline-height: normal;\n"
                                "  \ttext-align: right;\n"
                                "\tcolor: #ffffff;\n"
                                "\tborder:none;\n"
                                "\tbackground-color:rgba(0,0,0,0%);\n"
                                "\tborder-radius:5;\n"
                                "\tpadding:3;\n"
                                "}\n"
                                "\n"
                                "QComboBox::drop-down {\n"
                                "\tborder-width:0px;\n"
                                "}\n"
                                "\n"
                                "QComboBox::down-arrow {\n"
                                "\timage:url(:/res/arrow_drop_down.png);\n"
                                "\tborder-width:0px;\n"
                                "\tsubcontrol-position:center right;\n"
                                "\twidth:25px;\n"
                                "}\n";

const char* const kListStyle = "QListView{font-family:Tahoma;font-size:15px;background-color:none;}"
                               "QListView::item:hover{background:#3399FF;outline:1px solid #3399FF;}";

} // namespace

PanelHeaderLanguages::PanelHeaderLanguages(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelHeaderLanguages"));
    resize(158, 32);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_choices = new QComboBox(this);
    // connectSlotsByName pairs this object name with the slot
    // on_languageChoices_currentIndexChanged. Renaming either one alone leaves the box without its
    // handler, and the name has to be set before that call.
    m_choices->setObjectName(QStringLiteral("languageChoices"));
    QFont font(QStringLiteral("Tahoma"));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    m_choices->setFont(font);
    m_choices->setEditable(false);
    m_choices->setIconSize(QSize(25, 25));
    m_choices->setStyleSheet(QString::fromLatin1(kComboStyle));
    layout->addWidget(m_choices);
    QMetaObject::connectSlotsByName(this);

    LanguageInterface* service = Languages::Instance();
    const int current = service->GetCurrentLanguage();
    const QList<LanguageInfo> languages = service->GetLanguages();
    // Making an entry current runs the index slot, which asks for the language that already is
    // current; the service refuses that, so filling the list switches nothing.
    for (int i = 0; i < languages.size(); ++i) {
        const LanguageInfo& language = languages.at(i);
        m_choices->addItem(language.displayName);
        // The index i is also the item's row, since the box starts empty and each language adds
        // exactly one entry.
        m_choices->setItemIcon(i, QIcon(FlagPath(language.displayName)));
        if (language.languageId == current) {
            m_choices->setCurrentIndex(i);
        }
    }

    auto* list = new QListView(m_choices);
    list->setStyleSheet(QString::fromLatin1(kListStyle));
    // The combo box takes ownership of the view, so it is not deleted here.
    m_choices->setView(list);

    // Screens, tools and tests switch through the service too, not only through this box.
    if (auto* controller = dynamic_cast<LanguageController*>(service)) {
        connect(controller, &LanguageController::LanguageChanged, this,
            &PanelHeaderLanguages::ShowCurrentLanguage);
    }
}

PanelHeaderLanguages::~PanelHeaderLanguages() = default;

// The name is lower-cased before the lookup, so "English" gives ":/res/flag_english.png". The
// result depends on the display name, not on the language id.
QString PanelHeaderLanguages::FlagPath(const QString& displayName)
{
    const QString path = QStringLiteral(":/res/flag_") + displayName.toLower() + QStringLiteral(".png");
    if (QFile::exists(path)) {
        return path;
    }
    return QStringLiteral(":/res/flag_empty.png");
}

void PanelHeaderLanguages::on_languageChoices_currentIndexChanged(int index)
{
    // Adding the first entry to an empty box makes it current and raises this signal with a count
    // of 1. Without the count test, filling the box would ask for the first language even when
    // another one is current. An index of -1 means that nothing is selected.
    if (m_choices->count() <= 1 || index < 0) {
        return;
    }
    const QString name = m_choices->itemText(index);
    LanguageInterface* service = Languages::Instance();
    const QList<LanguageInfo> languages = service->GetLanguages();
    for (const LanguageInfo& language : languages) {
        if (language.displayName == name) {
            if (service->SwitchLanguage(language.languageId)) {
                Q_EMIT languageChanged();
            }
            // The first language with this display name wins, and the search ends there whether or
            // not the switch succeeded.
            return;
        }
    }
}

void PanelHeaderLanguages::ShowCurrentLanguage()
{
    LanguageInterface* service = Languages::Instance();
    const int current = service->GetCurrentLanguage();
    const QList<LanguageInfo> languages = service->GetLanguages();
    for (int i = 0; i < languages.size(); ++i) {
        if (languages.at(i).languageId != current) {
            continue;
        }
        // The entries were filled in the service's order; a name found elsewhere (the list was
        // read again since) is looked up by its text.
        const QString& name = languages.at(i).displayName;
        // The same row is tried first, so two entries with equal names still resolve to the right
        // one while the order is unchanged. findText gives -1 for a name that the box lacks, and
        // the selection then stays as it was.
        const int index
            = i < m_choices->count() && m_choices->itemText(i) == name ? i : m_choices->findText(name);
        if (index >= 0 && index != m_choices->currentIndex()) {
            // Blocks the box's signals until the end of this scope, so setCurrentIndex does not
            // run the index slot and request a switch that has already happened.
            const QSignalBlocker quiet(m_choices);
            m_choices->setCurrentIndex(index);
        }
        return;
    }
}
