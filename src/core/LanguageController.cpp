/*
 * Finds the installed language files, switches between them and looks up texts by key.
 * ReloadLanguages first rebuilds the list of languages from the folder, then picks one that exists
 * and passes it to SwitchLanguage, which reads that file a second time to merge its texts into the
 * shared translation map. Translate reads only that map, so before the first switch it returns the
 * keys themselves.
 */
#include "core/LanguageController.h"

#include "core/LanguageFile.h"
#include "core/LogCategories.h"
#include "core/Paths.h"

#include <QDir>
#include <QLocale>

LanguageController::LanguageController()
    : m_codes { { 1033, QStringLiteral("en") }, { 1043, QStringLiteral("nl") },
        { 1041, QStringLiteral("jp") } }
{
}

LanguageController::~LanguageController()
{
    m_translations.clear();
    m_languages.clear();
}

QString LanguageController::LanguageFolder() { return AppDirPathWithSlash() + QStringLiteral("Languages/"); }

// An identifier outside the table, such as the initial placeholder, gives an empty string.
QString LanguageController::GetCurrentLanguageCode() { return m_codes.value(m_current); }

QString LanguageController::Translate(const QString& key)
{
    if (key.isEmpty()) {
        return key;
    }
    const auto it = m_translations.constFind(key);
    // An unknown key comes back unchanged, so the interface shows the key where a text is missing.
    return it == m_translations.constEnd() ? key : it.value();
}

void LanguageController::ReloadLanguages(int languageId)
{
    LoadLanguages();
    int target = languageId;
    // If 1041 is asked for and only 1033 and 1043 were found, the target becomes 1033; with only
    // 1043 it becomes 1043. With no files at all the target stays as requested, and SwitchLanguage
    // finds no entry for it and changes nothing.
    if (!FindLanguage(target) && !m_languages.isEmpty()) {
        target = FindLanguage(English) ? English : m_languages.first().languageId;
        qCInfo(LogCategoryGeneral) << "No language file for" << languageId << "using" << target;
    }
    SwitchLanguage(target);
}

int LanguageController::GetCurrentLanguage() { return m_current; }

QList<LanguageInfo> LanguageController::GetLanguages() { return m_languages; }

bool LanguageController::IsLanguageLoaded(int languageId) { return FindLanguage(languageId) != nullptr; }

// The pointer refers to an element of m_languages and is valid only until that list is changed;
// LoadLanguages clears it.
const LanguageInfo* LanguageController::FindLanguage(int languageId) const
{
    for (const LanguageInfo& info : m_languages) {
        if (info.languageId == languageId) {
            return &info;
        }
    }
    return nullptr;
}

void LanguageController::LoadLanguages()
{
    const QString folder = LanguageFolder();
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral("*.lang") }, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    m_languages.clear();
    for (const QString& name : names) {
        const QString path = folder + name;
        // The whole file is parsed to prove it is sound, but only its header data and path are
        // kept. The texts are dropped and read again on a switch, so unused languages take up
        // little memory.
        LanguageFileContents contents;
        QString error;
        switch (LanguageFile::Read(path, &contents, &error)) {
        case LanguageFile::Result_t::Unreadable:
        case LanguageFile::Result_t::Empty:
            continue;
        case LanguageFile::Result_t::Corrupt:
            qCWarning(LogCategoryGeneral) << "Skipped language file" << path << qUtf8Printable(error);
            continue;
        case LanguageFile::Result_t::Ok:
            break;
        }
        // The first file read for an identifier wins, which keeps identifiers unique in the list.
        // The folder is listed unsorted, so file names do not decide which one that is.
        if (FindLanguage(contents.languageId)) {
            continue;
        }
        m_languages.append({ contents.languageId, contents.headerValue, contents.displayName, path });
        qCInfo(LogCategoryGeneral) << "Loaded" << contents.displayName << "language";
    }
}

bool LanguageController::SwitchLanguage(int languageId)
{
    qCDebug(LogCategoryGeneral) << "Switch language" << m_current << "to" << languageId;
    if (languageId == m_current) {
        return false;
    }
    const LanguageInfo* info = FindLanguage(languageId);
    if (!info) {
        qCDebug(LogCategoryGeneral) << "New language not found";
        return false;
    }
    qCDebug(LogCategoryGeneral) << "Language found";
    LanguageFileContents contents;
    QString error;
    switch (LanguageFile::Read(info->filePath, &contents, &error)) {
    case LanguageFile::Result_t::Ok:
        for (const auto& entry : std::as_const(contents.entries)) {
            // An untranslated entry must not blank a text: skipping it leaves the earlier
            // language's text, or the bare key if there is none.
            if (!entry.second.isEmpty()) {
                m_translations.insert(entry.first, entry.second);
            }
        }
        break;
    case LanguageFile::Result_t::Corrupt:
        // Changed since it was loaded; none of it is applied.
        qCWarning(LogCategoryGeneral) << "Skipped language file" << info->filePath << qUtf8Printable(error);
        break;
    // The map keeps its earlier texts, and the switch below still completes.
    case LanguageFile::Result_t::Unreadable:
    case LanguageFile::Result_t::Empty:
        break;
    }
    m_current = languageId;
    // Only Dutch gets its own locale; 1041 and other identifiers format numbers and dates as US
    // English.
    QLocale::setDefault(languageId == 1043 ? QLocale(QLocale::Dutch, QLocale::Netherlands)
                                           : QLocale(QLocale::English, QLocale::UnitedStates));
    // Emitted last, so a slot that calls Translate or GetCurrentLanguage already sees the new
    // state.
    Q_EMIT LanguageChanged(languageId);
    return true;
}

void SetLanguageInstance()
{
    // Registers only the way to build it; main calls Languages::Instance right afterwards.
    Languages::Install([] { return new LanguageController(); });
}
