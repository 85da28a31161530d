// User logins against hashes made by "zel-host hash-password"; neither the
// password nor the hash may reach the log.
#include "runner_fixture.h"

#include "host/PluginInterface.h"
#include "runner/PasswordHash.h"

namespace {

// "h0rs", checked in the log below, is part of both this password and the wrong variant tried.
const QString password = QStringLiteral("c0rrect-h0rse");

// Runs zel-host's hash-password command with the password on standard input. Trimming drops the
// trailing newline from the printed hash.
QString hashFromHost(const QByteArray& stdinText)
{
    const ProcessResult result = runZelHost({QStringLiteral("hash-password")}, stdinText);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput.trimmed();
}

class UserLogin : public RunnerTest {};

TEST_F(UserLogin, AcceptsOnlyTheRightPasswordOfAKnownUserAndLogsNeitherPasswordNorHash)
{
    const QString hash = hashFromHost(password.toUtf8() + "\n");
    ASSERT_TRUE(PasswordHash::isWellFormed(hash)) << hash.toStdString();
    startHost(
        writeFile(QStringLiteral("host.json"), QStringLiteral(R"({ "plugins": [ { "id": 1, "name": "echo_plugin" } ],
                                            "users": [ { "name": "operator", "password_hash": "%1" } ] })")
                                                   .arg(hash)
                                                   .toUtf8()));
    // Logins are checked through the same interface the plug-in calls, which reaches the runtime
    // installed by startHost.
    PluginInterface plugin;

    struct Attempt {
        const char* user;
        QString password;
        bool accepted;
    };
    // The attempts are the right password, the same password with one letter's case changed, an
    // empty password, and a user who is not configured.
    const QList<Attempt> attempts{
        {"operator", password, true},
        {"operator", QStringLiteral("c0rrect-h0rsE"), false},
        {"operator", QString(), false},
        {"visitor", password, false},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.user + (" / " + attempt.password.toStdString()));
        EXPECT_EQ(plugin.isUserLoginValid(QString::fromLatin1(attempt.user), attempt.password), attempt.accepted);
    }

    const QStringList lines = log.lines();
    // The log must hold lines, or the checks below would pass without testing anything.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("h0rs"))) << line.toStdString();
        // This is the text after the hash's third '$' separator, so no part of it from there on
        // may appear in any line.
        EXPECT_FALSE(line.contains(hash.section(QLatin1Char('$'), 3))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("pbkdf2"))) << line.toStdString();
    }
}

TEST_F(UserLogin, HashesAreSaltedAndAcceptWindowsLineEnds)
{
    // The Windows line end must be dropped like the plain newline, or the first hash would not
    // verify against the bare password.
    const QString first = hashFromHost(password.toUtf8() + "\r\n");
    const QString second = hashFromHost(password.toUtf8() + "\n");
    // The same password hashed twice gives different texts, which is why the hashes are called
    // salted.
    EXPECT_NE(first, second);
    EXPECT_TRUE(PasswordHash::verify(password, first));
    EXPECT_TRUE(PasswordHash::verify(password, second));
}

TEST_F(UserLogin, EmptyPasswordGetsNoHash)
{
    // A bare newline is an empty password: exit code 2 and nothing printed.
    const ProcessResult result = runZelHost({QStringLiteral("hash-password")}, "\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST_F(UserLogin, MalformedHashesNeverVerify)
{
    // The second argument appears in the hash as the "$1000$" field that two of the malformed
    // cases replace.
    const QString good = PasswordHash::create(password, 1000);
    // The malformed cases are an empty text, the plain password, another scheme name, only the
    // first three '$' fields, and the count field set to 0 or to 99999999. Each must fail both
    // checks.
    const QStringList malformed{
        QString(),
        password,
        QString(good).replace(QStringLiteral("pbkdf2-sha256"), QStringLiteral("md5")),
        good.section(QLatin1Char('$'), 0, 2),
        QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$0$")),
        QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$99999999$")),
    };
    EXPECT_TRUE(PasswordHash::verify(password, good));
    for (const QString& hash : malformed) {
        SCOPED_TRACE(hash.toStdString());
        EXPECT_FALSE(PasswordHash::isWellFormed(hash));
        EXPECT_FALSE(PasswordHash::verify(password, hash));
    }
}

}  // namespace
