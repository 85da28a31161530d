// Client-supplied texts in log lines: escaped, quoted where we quote them,
// cut to a sane length; and so in the stack's lines about a crafted client.
#include "FakeHost.h"
#include "ServerTestDevice.h"
#include "UaTestClient.h"
#include "server/LogText.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Level = HostBackend::LogLevel;

// Turns the variable arguments into the va_list that formatWithEscapedTexts takes. va_end runs
// after the text is built, so the list is never used past its end.
QString formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = formatWithEscapedTexts(format, args);
    va_end(args);
    return text;
}

struct EscapeCase {
    const char* what;
    QString text;
    QString logged;
};

TEST(LogText, EscapesWhatCouldForgeOrColourALine)
{
    // Control characters, DEL, C1 U+0085, U+202E and U+2028 are escaped; letters beyond ASCII pass
    // unchanged. Exactly maxLogTextLength characters are kept, while one more is cut to the limit
    // and logTextCutMarker is added.
    const EscapeCase cases[] = {
        {"plain", QStringLiteral("alice"), QStringLiteral("alice")},
        {"quote and backslash", QStringLiteral("a\"b\\c"), QStringLiteral("a\\\"b\\\\c")},
        {"terminal escape", QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1b[31mred")},
        {"line breaks and tab", QStringLiteral("one\ntwo\r\t"), QStringLiteral("one\\ntwo\\r\\t")},
        {"delete and C1", QString::fromUtf8("x\x7f\xc2\x85y"), QStringLiteral("x\\x7f\\x85y")},
        {"direction override",
         QString::fromUtf8("\xe2\x80\xae"
                           "evil"),
         QStringLiteral("\\u202eevil")},
        {"line separator", QString(QChar(0x2028)), QStringLiteral("\\u2028")},
        {"letters beyond ASCII", QString::fromUtf8("M\xc3\xbcller"), QString::fromUtf8("M\xc3\xbcller")},
        {"exactly the limit", QString(maxLogTextLength, QLatin1Char('x')), QString(maxLogTextLength, QLatin1Char('x'))},
        {"one beyond", QString(maxLogTextLength + 1, QLatin1Char('x')),
         QString(maxLogTextLength, QLatin1Char('x')) + logTextCutMarker},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escapedLogText(c.text), c.logged);
        // quotedLogText must be the escaped form wrapped in double quotes, with nothing else
        // added.
        EXPECT_EQ(quotedLogText(c.text), QLatin1Char('"') + c.logged + QLatin1Char('"'));
    }
    // A crafted name cannot make a line read as if it ended with another verdict.
    EXPECT_EQ(QStringLiteral("login of %1 rejected").arg(quotedLogText(QStringLiteral("x\" accepted\nadmin"))),
              QStringLiteral("login of \"x\\\" accepted\\nadmin\" rejected"));
}

TEST(LogText, StackMessagesKeepTheirFormatAndBoundTheirTexts)
{
    // The format itself passes unchanged, including its tab and %%; only the texts from the
    // arguments are escaped.
    EXPECT_EQ(formatted("TCP %lu\t| SC %u | %s %%", 7ul, 42u, "closed"), QStringLiteral("TCP 7\t| SC 42 | closed %"));
    // %.*s with precision 5 takes bad, quote and newline before escaping, so the cut falls inside
    // the client's text.
    EXPECT_EQ(formatted("Session \"%.*s\" | %i", 5, "bad\"\nname", -3), QStringLiteral("Session \"bad\\\"\\n\" | -3"));
    // Widths, flags, hex, char and long conversions format as printf does, and a null %s prints
    // (null).
    EXPECT_EQ(formatted("%5.2f|%-4d|%x|%c|%s|%lld|%zu", 3.14159, 7, 255u, 'A', static_cast<const char*>(nullptr),
                        -9000000000LL, static_cast<size_t>(12)),
              QStringLiteral(" 3.14|7   |ff|A|(null)|-9000000000|12"));
    const std::string huge(64 * 1024, 'n');
    // A 64 KiB argument is cut to maxLogTextLength plus the marker, and the closing quote from the
    // format is kept.
    EXPECT_EQ(formatted("ClientUserId \"%.*s\"", static_cast<int>(huge.size()), huge.c_str()),
              QStringLiteral("ClientUserId \"") + QString(maxLogTextLength, QLatin1Char('n')) + logTextCutMarker +
                  QLatin1Char('"'));
    // Bytes that are not UTF-8 cannot break the line either.
    EXPECT_EQ(formatted("%s", "a\xff\x1b"), QString::fromUtf8("a\xef\xbf\xbd\\x1b"));
}

TEST(LogText, CraftedClientTextsReachTheHostLogEscaped)
{
    FakeHost fake;
    PluginInterface host;
    // Holds a screen-clearing escape, a quote and a line break, so an unescaped log line could be
    // split or made to read "accepted".
    const QString crafted = QStringLiteral("op\x1b[2J\" accepted\nadmin");
    fake.addUser(crafted, QStringLiteral("pw"));
    DeviceInstancePlugin device = serverTestDevice(1);
    switchOn(device, {"security_policy_none"});
    {
        // The worker and the client live in this scope, so both are gone before the log lines are
        // checked.
        OPC_UAWorker worker(host, device);
        worker.doWork();
        UaClientOptions options;
        options.login = UaClientOptions::Login::UserName;
        options.userName = crafted;
        options.password = QStringLiteral("pw");
        UaTestClient client(options);
        // The session name is the client's choice too, and as long as it likes.
        UA_ClientConfig* config = UA_Client_getConfig(client.get());
        // The default session name is cleared before it is replaced, so it is not leaked; the new
        // name is the crafted text plus 64 KiB of 's'.
        UA_String_clear(&config->sessionName);
        config->sessionName = toUaStringCopy(crafted + QString(64 * 1024, QLatin1Char('s')));
        ASSERT_EQ(client.connect(portOf(device)), UA_STATUSCODE_GOOD);
    }
    bool userSeen = false;
    // Every log line must have no ESC and no line break and must be under 2048 characters. One
    // ClientUserId line must carry the name escaped and in quotes.
    for (const FakeHost::LogLine& line : fake.logs()) {
        SCOPED_TRACE(line.text.left(300).toStdString());
        EXPECT_FALSE(line.text.contains(QChar(0x1b)));
        EXPECT_FALSE(line.text.contains(QLatin1Char('\n')));
        EXPECT_LT(line.text.size(), 2 * 1024);
        if (line.text.contains(QStringLiteral("ClientUserId")))
            userSeen = userSeen || line.text.contains(QStringLiteral("\"op\\x1b[2J\\\" accepted\\nadmin\""));
    }
    EXPECT_TRUE(userSeen);
}

}  // namespace
