/*
 * Builds language files byte by byte, places them in the application's Languages folder and checks
 * how the controller lists, switches and translates them. A typical test writes files first,
 * constructs a controller, calls ReloadLanguages with a saved identifier and then compares texts,
 * codes, locale and signal counts. The same byte builders also produce damaged files, which have
 * to be skipped with a warning while the sound ones still load. Two further groups run the
 * external language tool on text sources and compare the shipped languages with each other. The
 * folders, the default locale and the language service are shared by the whole process, so they
 * are reset around tests.
 */
#include "support/TestEnvironment.h"

#include "core/LanguageController.h"
#include "core/LanguageFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

using Entries = QList<QPair<QByteArray, QByteArray>>;

// Writes the value as four bytes, lowest first, whatever the byte order of the machine: 1043 is
// 0x413 and becomes 13 04 00 00. The unsigned copy keeps the shifts well defined for negative
// numbers, so -1 becomes four FF bytes.
QByteArray Int(qint32 value)
{
    const auto raw = static_cast<quint32>(value);
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.append(char((raw >> shift) & 0xFF));
    }
    return bytes;
}

// The length prefix counts bytes, not characters, so a Japanese text gets a larger number than it
// has letters.
QByteArray Text(const QByteArray& text) { return Int(qint32(text.size())) + text; }

// Lays out header, identifier, name, entry count and then key and value pairs, with a length
// before each text. The count comes from the list itself, so the result is consistent; damaged
// variants are made by cutting it or by joining the pieces by hand. The default header 7 is what
// FirstFileOfAnIdentifierWins looks for later.
QByteArray LangFile(qint32 id, const QByteArray& name, const Entries& entries, qint32 header = 7)
{
    QByteArray data = Int(header) + Int(id) + Text(name) + Int(qint32(entries.size()));
    for (const auto& entry : entries) {
        data += Text(entry.first) + Text(entry.second);
    }
    return data;
}

QString Folder() { return TestEnvironment::AppFolder() + QStringLiteral("/Languages/"); }

// Truncating lets a test replace a file it wrote earlier, as FileBrokenAfterLoadingAppliesNothing
// does. A failed check in here marks the test as failed but returns only from this helper, so the
// caller carries on.
void Put(const QString& name, const QByteArray& data)
{
    QDir().mkpath(Folder());
    QFile file(Folder() + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// Three cases in one pair of lists: Back has a text in both languages, Only is absent from
// English, and Kept is present there but empty. The last two show that switching lays a language
// over the previous texts instead of starting afresh.
const Entries DutchEntries { { "tuvoButton_Back", "Terug" }, { "tuvoLabel_Only", "Alleen in het Nederlands" },
    { "tuvoLabel_Kept", "Blijft" } };
const Entries EnglishEntries { { "tuvoButton_Back", "Back" }, { "tuvoLabel_Kept", "" } };

// A message handler is a plain function pointer and can't capture anything, so the collected lines
// live in a static reached through this function.
QStringList& Warnings()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler& PreviousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Keeps a copy of warnings only and hands every message on, so QtTest still sees it and its own
// message handling goes on working. PreviousHandler has to hold a real handler by the time a
// message arrives.
void CaptureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        Warnings().append(message);
    }
    PreviousHandler()(type, context, message);
}

// Returns a set, so a translation may reorder or repeat its placeholders without counting as
// different: "%2 / %1" equals "%1 of %2". Only one digit is taken, so "%12" counts as "%1".
QSet<QString> Placeholders(const QString& text)
{
    QSet<QString> found;
    static const QRegularExpression pattern(QStringLiteral("%\\d"));
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        found.insert(it.next().captured());
    }
    return found;
}

}

class TestLanguages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and each data row. Switching a language changes
    // the default locale of the process, so it goes back to C here; otherwise a locale check could
    // pass on what an earlier test left behind.
    void init()
    {
        TestEnvironment::ClearFolders();
        QLocale::setDefault(QLocale::c());
    }

    // After a reset, Instance still returns an object that can be called. It translates a key to
    // an empty string, unlike a controller without a language, which gives the key back. The
    // closing reset leaves no service behind for the next test.
    void NullServiceAnswersEmpty()
    {
        Languages::ResetForTests();
        LanguageInterface* service = Languages::Instance();
        QCOMPARE(service->Translate("tuvoButton_Back"), QString());
        QCOMPARE(service->GetCurrentLanguageCode(), QString());
        QCOMPARE(service->GetCurrentLanguage(), 0);
        QVERIFY(service->GetLanguages().isEmpty());
        QVERIFY(!service->SwitchLanguage(1033));
        QVERIFY(!service->IsLanguageLoaded(0));
        Languages::ResetForTests();
    }

    void SetLanguageInstanceBuildsTheController()
    {
        Languages::ResetForTests();
        SetLanguageInstance();
        QVERIFY(dynamic_cast<LanguageController*>(Languages::Instance()));
        QCOMPARE(Languages::Instance()->GetCurrentLanguage(), LanguageController::NoLanguage);
        Languages::ResetForTests();
    }

    void BeforeTheFirstSwitchKeysShowThemselves()
    {
        // The file is there but stays unread: constructing the controller scans nothing, and the
        // list remains empty until ReloadLanguages is called.
        Put("nl.lang", LangFile(1043, "Nederlands", DutchEntries));
        LanguageController languages;
        QCOMPARE(languages.GetCurrentLanguageCode(), QString());
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("tuvoButton_Back"));
        QCOMPARE(languages.Translate(QString()), QString());
        QVERIFY(languages.GetLanguages().isEmpty());
    }

    void SwitchingKeepsTextsAndSignals()
    {
        Put("nl.lang", LangFile(1043, "Nederlands", DutchEntries));
        Put("en.lang", LangFile(1033, "English", EnglishEntries));
        Put("jp.lang", LangFile(1041, "Japanese", { { "tuvoButton_Back", "戻る" } }));
        LanguageController languages;
        QSignalSpy changed(&languages, &LanguageController::LanguageChanged);

        // One call both fills the list and makes the saved language current, which gives a single
        // signal.
        languages.ReloadLanguages(1043);
        QCOMPARE(languages.GetLanguages().size(), 3);
        QCOMPARE(languages.GetCurrentLanguage(), 1043);
        QCOMPARE(languages.GetCurrentLanguageCode(), QStringLiteral("nl"));
        QCOMPARE(QLocale().name(), QStringLiteral("nl_NL"));
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("Terug"));
        QCOMPARE(changed.count(), 1);
        // Taking the signal out empties the spy, so the counts further down start again from zero.
        QCOMPARE(changed.takeFirst().at(0).toInt(), 1043);

        QVERIFY(languages.SwitchLanguage(1033));
        QCOMPARE(languages.GetCurrentLanguageCode(), QStringLiteral("en"));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("Back"));
        // A key the English file lacks, and one it carries empty, keep the Dutch text.
        QCOMPARE(languages.Translate("tuvoLabel_Only"), QStringLiteral("Alleen in het Nederlands"));
        QCOMPARE(languages.Translate("tuvoLabel_Kept"), QStringLiteral("Blijft"));
        QCOMPARE(changed.count(), 1);

        // Both refusals leave language and signal count as they were: 1033 is already current, and
        // 1031 belongs to no loaded file.
        QVERIFY(!languages.SwitchLanguage(1033));
        QVERIFY(!languages.SwitchLanguage(1031));
        QCOMPARE(languages.GetCurrentLanguage(), 1033);
        QCOMPARE(changed.count(), 1);

        QVERIFY(languages.SwitchLanguage(1041));
        QCOMPARE(languages.GetCurrentLanguageCode(), QStringLiteral("jp"));
        // The language code and the locale are separate results: 1041 has the code jp, yet numbers
        // and dates follow en_US.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("戻る"));
        QCOMPARE(changed.count(), 2);

        // Reloading with the current language refreshes the list only.
        QFile::remove(Folder() + "nl.lang");
        languages.ReloadLanguages(1041);
        // The list drops from three to two because the folder is scanned again. Language 1041 was
        // already current, so no third signal follows.
        QCOMPARE(languages.GetLanguages().size(), 2);
        QCOMPARE(changed.count(), 2);
    }

    // An identifier without a known code is still a usable language. Since init set the locale to
    // C, the en_US seen here must come from the switch itself.
    void UnknownIdentifierLoadsWithoutCode()
    {
        Put("de.lang", LangFile(1031, "Deutsch", { { "tuvoButton_Back", "Zurück" } }));
        LanguageController languages;
        languages.ReloadLanguages(1031);
        QCOMPARE(languages.GetCurrentLanguage(), 1031);
        QCOMPARE(languages.GetCurrentLanguageCode(), QString());
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("Zurück"));
    }

    // Both files carry identifier 1043, and the list has to show it once. Folder ends in a slash,
    // so the path check also proves that the stored path is that of a file inside it.
    void FirstFileOfAnIdentifierWins()
    {
        Put("a.lang", LangFile(1043, "Nederlands", DutchEntries));
        Put("b.lang", LangFile(1043, "Vlaams", DutchEntries));
        LanguageController languages;
        languages.ReloadLanguages(1043);
        const QList<LanguageInfo> loaded = languages.GetLanguages();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().headerValue, 7);
        QVERIFY(loaded.first().filePath.startsWith(Folder()));
    }

    void SkipsEmptyFilesLinksAndOtherExtensions()
    {
        Put("en.lang", LangFile(1033, "English", EnglishEntries));
        Put("empty.lang", QByteArray());
        Put("nl.txt", LangFile(1043, "Nederlands", DutchEntries));
        // The relative name places this file beside the Languages folder, not in it. It is well
        // formed, so following the link below would add language 1041 and raise the count to two.
        Put("../elsewhere.lang", LangFile(1041, "Japanese", {}));
        QVERIFY(QFile::link(TestEnvironment::AppFolder() + "/elsewhere.lang", Folder() + "link.lang"));
        Warnings().clear();
        PreviousHandler() = qInstallMessageHandler(CaptureWarnings);
        LanguageController languages;
        languages.ReloadLanguages(1033);
        // The old handler returns before the comparisons, because a failing one leaves the
        // function at once and would keep the capturing handler installed.
        qInstallMessageHandler(PreviousHandler());
        QCOMPARE(languages.GetLanguages().size(), 1);
        // Skipping these files is normal and has to stay silent, in contrast to corrupt files,
        // which are each reported.
        QCOMPARE(Warnings(), QStringList());
    }

    // The order of choice is the saved language, then 1033, then what is there. With 1041 and 1033
    // present and 1043 saved, 1033 wins although it is listed second; with 1041 alone, that one is
    // taken. With no files the current language reads 9, the same number the placeholder row
    // passes in as saved.
    void FallsBackWhenTheSavedLanguageIsMissing_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("current");
        QTest::newRow("saved language there") << QList<int> { 1033, 1043 } << 1043 << 1043;
        QTest::newRow("English instead") << QList<int> { 1041, 1033 } << 1043 << 1033;
        QTest::newRow("the only language") << QList<int> { 1041 } << 1043 << 1041;
        QTest::newRow("placeholder saved") << QList<int> { 1033 } << 9 << 1033;
        QTest::newRow("no language at all") << QList<int> {} << 1043 << 9;
    }
    void FallsBackWhenTheSavedLanguageIsMissing()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, saved);
        QFETCH(int, current);
        for (int id : present) {
            Put(QString::number(id) + ".lang", LangFile(id, QByteArray::number(id), { { "k", "v" } }));
        }
        LanguageController languages;
        languages.ReloadLanguages(saved);
        QCOMPARE(languages.GetCurrentLanguage(), current);
        // The window stores the current language only when it is a loaded one.
        QCOMPARE(languages.IsLanguageLoaded(languages.GetCurrentLanguage()), !present.isEmpty());
        if (present.isEmpty()) {
            QCOMPARE(languages.Translate("k"), QStringLiteral("k"));
            QVERIFY(!languages.SwitchLanguage(1033));
        }
    }

    // Each row breaks one field. In the valid file the identifier starts at byte 4, the name
    // length at 8, the name at 12, the entry count at 22 and the first key length at 26, which is
    // how the cuts below are chosen.
    void CorruptFilesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray valid = LangFile(1043, "Nederlands", DutchEntries);
        const QByteArray head = Int(1) + Int(1043);
        // Six bytes hold the whole header but only half of the identifier.
        QTest::newRow("header only") << valid.left(6);
        QTest::newRow("no name length") << head;
        // The name length says 10, but only two bytes of the name follow it.
        QTest::newRow("name cut short") << valid.left(14);
        QTest::newRow("no entry count") << (head + Text("Nederlands"));
        // The explicit size is needed because the second byte is zero; without it the text would
        // end after the first byte. The count is left with two of its four bytes.
        QTest::newRow("count cut short") << (head + Text("Nederlands") + QByteArray("\x03\x00", 2));
        QTest::newRow("key cut short") << valid.left(valid.indexOf("tuvoButton_Back") + 4);
        // The value length takes the four bytes before "Terug", so stopping two bytes early leaves
        // half of it.
        QTest::newRow("value length missing") << valid.left(valid.indexOf("Terug") - 2);
        QTest::newRow("last value cut short") << valid.chopped(1);
        QTest::newRow("negative name length") << (head + Int(-1) + Int(0));
        // A length of 2147483647 added to any read position no longer fits in 32 bits, so a reader
        // has to compare it with the bytes left rather than add first.
        QTest::newRow("huge name length") << (head + Int(0x7fffffff) + "Nederlands" + Int(0));
        QTest::newRow("billions of entries") << (head + Text("Nederlands") + Int(-1) + Text("k") + Text("v"));
        // The two zeros form a second entry with an empty key and an empty value. The count says
        // three, so the data ends where the third should start.
        QTest::newRow("more entries than bytes")
            << (head + Text("Nederlands") + Int(3) + Text("k") + Text("v") + Int(0) + Int(0));
        QTest::newRow("negative key length") << (head + Text("Nederlands") + Int(1) + Int(-5) + Text("v"));
        QTest::newRow("huge value length")
            << (head + Text("Nederlands") + Int(1) + Text("k") + Int(0x7ffffff0) + "value");
    }
    void CorruptFilesAreSkipped()
    {
        QFETCH(QByteArray, data);
        Put("en.lang", LangFile(1033, "English", EnglishEntries));
        Put("bad.lang", data);
        LanguageController languages;
        // The expectation has to be registered before the load that prints the warning, and QtTest
        // fails the test if the message never comes. Asking for 1043, the identifier most of the
        // damaged files carry, then shows the fallback to English.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped language file \".*/bad\\.lang\" "));
        languages.ReloadLanguages(1043);
        QCOMPARE(languages.GetLanguages().size(), 1);
        QVERIFY(!languages.IsLanguageLoaded(1043));
        QCOMPARE(languages.GetCurrentLanguage(), 1033);
    }

    void OversizedFileIsRefusedUnread()
    {
        QByteArray data = LangFile(1043, "Nederlands", { { "k", "v" } });
        // One byte over the limit is enough. The start of the data is still a well-formed file, so
        // it is the extra length that sets it apart.
        data.resize(LanguageFile::MaximumSize + 1);
        Put("big.lang", data);
        LanguageController languages;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped language file .*big\\.lang"));
        languages.ReloadLanguages(1043);
        QVERIFY(languages.GetLanguages().isEmpty());
    }

    // A switch reads the file again, so it can break between listing and use. Cutting three bytes
    // shortens the last value to "Bli" while the entries before it stay whole. None of those may
    // be applied: Back remains "Back" instead of becoming "Terug". The switch itself still returns
    // true.
    void FileBrokenAfterLoadingAppliesNothing()
    {
        Put("en.lang", LangFile(1033, "English", EnglishEntries));
        Put("nl.lang", LangFile(1043, "Nederlands", DutchEntries));
        LanguageController languages;
        languages.ReloadLanguages(1033);
        Put("nl.lang", LangFile(1043, "Nederlands", DutchEntries).chopped(3));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped language file .*nl\\.lang"));
        QVERIFY(languages.SwitchLanguage(1043));
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("Back"));
        QCOMPARE(languages.Translate("tuvoLabel_Only"), QStringLiteral("tuvoLabel_Only"));
    }

    void RoundTripThroughTheTool()
    {
        const QString source = TestEnvironment::TempDir() + "/source.txt";
        {
            // The inner scope closes the file, which puts its content on disk before the tool
            // starts.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The source mixes what the tool has to cope with: a byte order mark, a comment, a
            // blank line, blanks around key and value, a second equals sign inside a value, and a
            // Windows line end. The escape \s stands for a final blank that trimming would
            // otherwise remove.
            file.write("\xEF\xBB\xBF# a comment\n"
                       "@header -3\n"
                       "@id 1041\n"
                       "@name 日本語 テスト\n"
                       "\n"
                       "tuvoButton_Back = 戻る\n"
                       "  tuvoLabel_Equals   =   a = b  \n"
                       "tuvoLabel_Escapes = line one\\nline two\\t\\\\ end\\s\n"
                       "tuvoLabel_Empty =\n"
                       "tuvoLabel_Percent = %1 of %2\r\n");
        }
        QDir().mkpath(Folder());
        const QString output = Folder() + "jp.lang";
        QProcess tool;
        tool.start(QStringLiteral(QC_LANGTOOL), { source, output });
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);

        LanguageFileContents contents;
        QString error;
        QCOMPARE(LanguageFile::Read(output, &contents, &error), LanguageFile::Result_t::Ok);
        QCOMPARE(contents.headerValue, -3);
        // Five entries means that the empty one is written to the file too, not dropped by the
        // tool.
        QCOMPARE(contents.entries.size(), 5);

        // English goes first so that the empty Japanese text has something to leave in place; the
        // "Stays" checked below comes from here.
        Put("en.lang", LangFile(1033, "English", { { "tuvoLabel_Empty", "Stays" } }));
        LanguageController languages;
        languages.ReloadLanguages(1033);
        QVERIFY(languages.SwitchLanguage(1041));
        LanguageInfo japanese;
        for (const LanguageInfo& info : languages.GetLanguages()) {
            if (info.languageId == 1041) {
                japanese = info;
            }
        }
        QCOMPARE(japanese.displayName, QStringLiteral("日本語 テスト"));
        QCOMPARE(japanese.headerValue, -3);
        QCOMPARE(japanese.filePath, output);
        QCOMPARE(languages.Translate("tuvoButton_Back"), QStringLiteral("戻る"));
        QCOMPARE(languages.Translate("tuvoLabel_Equals"), QStringLiteral("a = b"));
        QCOMPARE(languages.Translate("tuvoLabel_Escapes"), QStringLiteral("line one\nline two\t\\ end "));
        QCOMPARE(languages.Translate("tuvoLabel_Empty"), QStringLiteral("Stays"));
        QCOMPARE(languages.Translate("tuvoLabel_Percent"), QStringLiteral("%1 of %2"));
    }

    // Rows that begin with head have a valid identifier and name, so only the line after it can
    // cause the refusal. 4294967296 is 2 to the power 32, one more than four bytes can hold. In
    // the UTF-8 rows, C3 needs a continuation byte but gets 28, and E6 needs two but gets one.
    void ToolRefusesBadSources_data()
    {
        QTest::addColumn<QByteArray>("source");
        const QByteArray head = "@id 1033\n@name English\n";
        QTest::newRow("duplicate key") << (head + "k = a\nk = b\n");
        QTest::newRow("no identifier") << QByteArray("@name English\nk = a\n");
        QTest::newRow("no name") << QByteArray("@id 1033\nk = a\n");
        QTest::newRow("identifier not a number") << QByteArray("@id 10x\n@name English\n");
        QTest::newRow("identifier out of range") << QByteArray("@id 4294967296\n@name English\n");
        QTest::newRow("unknown escape") << (head + "k = a\\q\n");
        QTest::newRow("no equals sign") << (head + "k a\n");
        QTest::newRow("key with a blank") << (head + "k k = a\n");
        QTest::newRow("not UTF-8") << (head + "k = \xC3\x28\n");
        QTest::newRow("cut UTF-8 sequence") << (head + "k = \xE6\x97\n");
        QTest::newRow("unknown directive") << (head + "@version 2\n");
    }
    void ToolRefusesBadSources()
    {
        QFETCH(QByteArray, source);
        const QString input = TestEnvironment::TempDir() + "/bad.txt";
        const QString output = TestEnvironment::TempDir() + "/bad.lang";
        {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(source);
        }
        // An output left from before would make the last check meaningless, so it is removed
        // before the tool runs.
        QFile::remove(output);
        QProcess tool;
        tool.start(QStringLiteral(QC_LANGTOOL), { input, output });
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(!tool.readAllStandardError().isEmpty());
        QVERIFY(!QFile::exists(output));
    }

    void ShippedLanguagesCarryTheSameKeys()
    {
        const QString folder = QStringLiteral(QC_SHIPPED_LANGUAGES);
        QMap<int, LanguageFileContents> shipped;
        for (const QString& name : QDir(folder).entryList({ "*.lang" }, QDir::Files)) {
            LanguageFileContents contents;
            QString error;
            QCOMPARE(LanguageFile::Read(folder + "/" + name, &contents, &error), LanguageFile::Result_t::Ok);
            shipped.insert(contents.languageId, contents);
        }
        // The map is sorted by identifier, so this comparison doesn't depend on the order in which
        // the folder lists its files.
        QCOMPARE(shipped.keys(), (QList<int> { 1033, 1041, 1043 }));
        // The language menu picks each flag by the display name.
        QCOMPARE(shipped[1033].displayName, QStringLiteral("English"));
        QCOMPARE(shipped[1043].displayName, QStringLiteral("Nederlands"));
        QCOMPARE(shipped[1041].displayName, QStringLiteral("日本語"));

        QMap<QString, QString> english;
        for (const auto& entry : std::as_const(shipped[1033].entries)) {
            english.insert(entry.first, entry.second);
        }
        QVERIFY(english.size() > 100);
        for (int id : { 1041, 1043 }) {
            QMap<QString, QString> other;
            for (const auto& entry : std::as_const(shipped[id].entries)) {
                other.insert(entry.first, entry.second);
            }
            // Sorted maps make the order of entries in the files irrelevant. This check has to
            // precede the loop: looking up a key that English lacks would insert it with an empty
            // text.
            QCOMPARE(other.keys(), english.keys());
            for (auto it = other.cbegin(); it != other.cend(); ++it) {
                QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
                // A placeholder missing from a translation would leave an argument unused at run
                // time. The key is passed as the message, so a failure names the text concerned.
                QVERIFY2(Placeholders(it.value()) == Placeholders(english[it.key()]), qPrintable(it.key()));
            }
        }
    }
};

QC_TEST_MAIN(TestLanguages)
#include "tst_languages.moc"
