/*
 * Tests a guard that gives a key to one holder at a time, plus the path of the setup installer.
 * The key is hashed with two suffixes, and both digests name files in the runtime folder while the
 * guard is held. Acquiring is an explicit call, and destroying the holder frees the key.
 */
#include "support/TestEnvironment.h"

#include "core/SetupInstaller.h"
#include "core/SingleInstanceGuard.h"

#include <memory>

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void HashKeyIsTheSha1OfKeyAndSuffix()
    {
        // Digests computed with sha1sum.
        QCOMPARE(SingleInstanceGuard::HashKey("Quelix-Connect", "_memLockKey"),
            QStringLiteral("caa44ab049921446fc182b18f2a5319471a83aca"));
        QCOMPARE(SingleInstanceGuard::HashKey("Quelix-Connect", "_sharedmemKey"),
            QStringLiteral("81c3c8b2e36b89697918768bb73f87f46fed2e06"));
        // The non-ASCII key, an a-umlaut given as two UTF-8 bytes, pins the encoding that gets
        // hashed.
        QCOMPARE(SingleInstanceGuard::HashKey(QString::fromUtf8("K\xc3\xa4se"), "_x"),
            QStringLiteral("7a096d340f1170963ac37a4680b7087c44c68ff8"));
    }

    void OnlyOneHolderAtATime()
    {
        const QString key = QStringLiteral("guard-test-one");
        auto first = std::make_unique<SingleInstanceGuard>(key);
        QVERIFY(first->TryAcquire());
        // Asking again keeps what this object holds.
        QVERIFY(first->TryAcquire());
        {
            // The inner block destroys this guard before the third one tries, so its destructor
            // must not free what the first still holds.
            SingleInstanceGuard second(key);
            QVERIFY(!second.TryAcquire());
        }
        // The refused guard took nothing from the holder.
        SingleInstanceGuard third(key);
        QVERIFY(!third.TryAcquire());
        first.reset();
        // A guard that was refused can try again once the holder is gone.
        QVERIFY(third.TryAcquire());
    }

    void KeyFilesLiveInTheUsersRuntimeFolder()
    {
        const QString key = QStringLiteral("guard-test-two");
        SingleInstanceGuard guard(key);
        QVERIFY(guard.TryAcquire());
        const QString runtime = TestEnvironment::RuntimeDir() + '/';
        QVERIFY(QFile::exists(runtime + SingleInstanceGuard::HashKey(key, "_memLockKey")));
        QVERIFY(QFile::exists(runtime + SingleInstanceGuard::HashKey(key, "_sharedmemKey")));
    }

    void SetupInstallerIsInTheApplicationFolder()
    {
        QCOMPARE(SetupInstallerPath(), TestEnvironment::AppFolder() + "/QuelixConnectSetup.exe");
    }
};

QC_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
