// The host's configuration check: every unusable file is refused with one
// message per fault that names the file and the field path.
#include "runner_fixture.h"

namespace {

// Two plug-ins, a sending device with one item and a device of the loaded
// plug-in whose item maps it; each case below breaks one thing.
const char* const validDevices = R"(
  "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 2, "name": "simulator" } ],
  "devices": [
    { "id": 5, "plugin_id": 2, "name": "Press", "items": [ { "id": 50, "name": "Press.Force" } ] },
    { "id": 1, "plugin_id": 1, "name": "Line 1",
      "items": [ { "id": 11, "name": "Force",
                   "mappings": [ { "id": 100, "sender_plugin_id": 2, "sender_device_id": 5, "sender_item_id": 50 } ] } ] } ]
)";

// One configuration that must be refused with exactly one fault. viaBinary decides whether the
// case runs through the host binary with --check or in-process through loadHostConfig.
struct FaultCase {
    const char* name;
    QByteArray json;   // empty: the file does not exist
    QString expected;  // field path, or the file-level message
    bool viaBinary;
};

// validDevices has no trailing comma, so more must begin with one. For example, withDevices(",
// \"files\": [...]") gives one object holding plugins, devices and files.
QByteArray withDevices(const char* more)
{
    return QByteArray("{") + validDevices + more + "}";
}

QByteArray items(const char* deviceOneItems)
{
    return QByteArray(R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 2, "name": "simulator" } ],
      "devices": [ { "id": 5, "plugin_id": 2, "name": "Press", "items": [ { "id": 50, "name": "Press.Force" } ] },
                   { "id": 1, "plugin_id": 1, "name": "Line 1", "items": [ )") +
           deviceOneItems + "] } ] }";
}

// Each expected text is only a prefix of the message after "file: ", so cases such as invalid JSON
// need not spell out the column or the rest.
const QList<FaultCase> faultCases{
    {"unreadable file", {}, "cannot be read", true},
    {"invalid JSON", R"({ "cycle_ms": 500, )", "invalid JSON at line 1", true},
    {"top level not an object", "[1, 2]", "the top level must be a JSON object", false},
    {"negative cycle period", R"({ "cycle_ms": -5 })", "cycle_ms: must be greater than 0", true},
    {"cycle period of the wrong type", R"({ "cycle_ms": "fast" })", "cycle_ms: must be an integer", false},
    {"setting of the wrong type", R"({ "settings": { "zel_directory": 5 } })", "settings.zel_directory: must be a text",
     false},
    {"item field of the wrong type", items(R"({ "id": 11, "name": "Speed", "read_write": "1" })"),
     "devices[1].items[0].read_write: must be an integer", false},
    {"item flag of the wrong type", items(R"({ "id": 11, "name": "Speed", "enabled": "yes" })"),
     "devices[1].items[0].enabled: must be true or false", false},
    {"item without a name", items(R"({ "id": 11 })"), "devices[1].items[0].name: missing", false},
    {"duplicate plug-in ids",
     R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 1, "name": "simulator" } ] })",
     "plugins[1].id: duplicate id 1", false},
    {"duplicate device ids",
     R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
          "devices": [ { "id": 3, "plugin_id": 1, "name": "A" }, { "id": 3, "plugin_id": 1, "name": "B" } ] })",
     "devices[1].id: duplicate id 3", true},
    {"duplicate item ids across devices",
     R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
          "devices": [ { "id": 3, "plugin_id": 1, "items": [ { "id": 7, "name": "A" } ] },
                       { "id": 4, "plugin_id": 1, "items": [ { "id": 7, "name": "B" } ] } ] })",
     "devices[1].items[0].id: duplicate id 7", false},
    {"duplicate file ids", withDevices(R"(, "files": [
        { "id": 1, "plugin_id": 1, "name": "a", "file_name": "a.der" },
        { "id": 1, "plugin_id": 1, "name": "b", "file_name": "b.der" } ])"),
     "files[1].id: duplicate id 1", false},
    {"mapping to an unknown device", items(R"({ "id": 11, "name": "Force",
                "mappings": [ { "id": 100, "sender_plugin_id": 2, "sender_device_id": 6, "sender_item_id": 50 } ] })"),
     "devices[1].items[0].mappings[0].sender_device_id: no device with id 6", false},
    {"mapping to an unknown item", items(R"({ "id": 11, "name": "Force",
                "mappings": [ { "id": 100, "sender_plugin_id": 2, "sender_device_id": 5, "sender_item_id": 51 } ] })"),
     "devices[1].items[0].mappings[0].sender_item_id: device 5 has no item with id 51", true},
    {"device of an unknown plug-in",
     R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" } ], "devices": [ { "id": 3, "plugin_id": 9 } ] })",
     "devices[0].plugin_id: no plug-in with id 9", false},
    {"unknown simulation kind", R"({ "simulation": [ { "key": "Speed", "kind": "sawtooth" } ] })",
     "simulation[0].kind: unknown kind \"sawtooth\"", false},
    {"sine without a period", R"({ "simulation": [ { "key": "Speed", "kind": "sine", "period_ms": 0 } ] })",
     "simulation[0].period_ms: must be greater than 0", false},
    {"password instead of a hash", R"({ "users": [ { "name": "operator", "password_hash": "secret" } ] })",
     "users[0].password_hash: is not a hash made by", false},
    {"item options of the wrong type", R"({ "item_options": { "simulator": [ { "name": "Real", "value": 3 } ] } })",
     "item_options.simulator[0].value: must be a text", false},
};

class ConfigCheck : public RunnerTest {};

TEST_F(ConfigCheck, RefusesEachUnusableFileWithOneMessageNamingFileAndField)
{
    for (const FaultCase& fault : faultCases) {
        SCOPED_TRACE(fault.name);
        // The empty-JSON case points at a file in the fixture folder that is never written.
        const QString file = fault.json.isEmpty() ? folder.filePath(QStringLiteral("missing.json"))
                                                  : writeFile(QStringLiteral("host.json"), fault.json);
        const QString expected = file + QStringLiteral(": ") + fault.expected;
        if (fault.viaBinary) {
            // A refused file must make the binary exit with code 2 and print one line on stderr;
            // SkipEmptyParts keeps a trailing newline from counting as a line.
            const ProcessResult result = runZelHost({QStringLiteral("--check"), QStringLiteral("--config"), file});
            EXPECT_EQ(result.exitCode, 2);
            const QStringList lines = result.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << result.standardError.toStdString();
            EXPECT_TRUE(lines.first().startsWith(expected)) << lines.first().toStdString();
        } else {
            // In-process, the same rule holds: exactly one fault, starting with the file path.
            const QStringList faults = loadHostConfig(file).faults;
            ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(faults.first().startsWith(expected)) << faults.first().toStdString();
        }
    }
}

TEST_F(ConfigCheck, ReportsEveryFaultOfAFileAtOnce)
{
    // Three separate faults (a negative period, a number as the database and a duplicate plug-in
    // id) must all be reported, so the check does not stop at the first.
    const QString file = writeFile(QStringLiteral("host.json"), R"({ "cycle_ms": -1, "database": 3,
        "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 1, "name": "simulator" } ] })");
    const QStringList faults = loadHostConfig(file).faults;
    EXPECT_EQ(faults.size(), 3);
    EXPECT_EQ(faults.filter(QStringLiteral(": cycle_ms: ")).size(), 1);
    EXPECT_EQ(faults.filter(QStringLiteral(": database: ")).size(), 1);
    EXPECT_EQ(faults.filter(QStringLiteral(": plugins[1].id: ")).size(), 1);
}

TEST_F(ConfigCheck, PasswordFieldTextNeverAppearsInTheMessage)
{
    const QString file = writeFile(QStringLiteral("host.json"),
                                   R"({ "users": [ { "name": "operator", "password_hash": "Tr0ub4dor&3" } ] })");
    // The refusal must not echo the password_hash text back on stderr, even though the exit code
    // is still 2.
    const ProcessResult result = runZelHost({QStringLiteral("--check"), QStringLiteral("--config"), file});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("Tr0ub4dor")));
}

TEST_F(ConfigCheck, RefusedFileStopsTheHostBeforeAnythingStarts)
{
    const QString file = writeFile(QStringLiteral("host.json"), R"({ "cycle_ms": -5 })");
    // Without --check, a refused file makes the host exit with 2 and log an " error " line naming
    // the file before any plug-in reports that it initialized.
    const ProcessResult result =
        runZelHost({QStringLiteral("--config"), file, QStringLiteral("--plugin"), echoPluginPath()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral(" error ") + file + QStringLiteral(": cycle_ms: ")));
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("echo_plugin initialized")));
}

TEST_F(ConfigCheck, DemoPlantIsUsable)
{
    // Exit code 0 means the shipped example has no fault; on failure, stderr is printed for
    // diagnosis.
    const ProcessResult result = runZelHost({QStringLiteral("--check"), QStringLiteral("--config"),
                                             QStringLiteral(TEST_SOURCE_DIR "/../examples/demo.json")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

TEST_F(ConfigCheck, ResolvesRelativePathsAgainstTheFilesFolder)
{
    // Relative database and zel_directory paths resolve against the config file's folder, and "."
    // becomes that folder itself. tls_certification_directory stays as written. The relative file
    // a.der ends up under base/plugins/opc_ua_server/files, opc_ua_server being the name of
    // plug-in 1, while the absolute path is kept.
    const QString file = writeFile(QStringLiteral("host.json"), withDevices(R"(,
        "database": "data/host.sqlite",
        "settings": { "zel_directory": ".", "plugin_directory": "plugins", "tls_certification_directory": "certs" },
        "files": [ { "id": 1, "plugin_id": 1, "name": "a", "file_name": "a.der" },
                   { "id": 2, "plugin_id": 1, "name": "b", "file_name": "/etc/zel/b.der" } ] )"));
    const HostConfigResult result = loadHostConfig(file);
    ASSERT_EQ(result.faults, QStringList());
    const QString base = QFileInfo(file).absolutePath();
    EXPECT_EQ(result.config.databaseFile, base + QStringLiteral("/data/host.sqlite"));
    EXPECT_EQ(result.config.settings.value(QStringLiteral("zel_directory")), base);
    EXPECT_EQ(result.config.settings.value(QStringLiteral("tls_certification_directory")), QStringLiteral("certs"));
    EXPECT_EQ(result.config.files.at(0).record.fileName, base + QStringLiteral("/plugins/opc_ua_server/files/a.der"));
    EXPECT_EQ(result.config.files.at(1).record.fileName, QStringLiteral("/etc/zel/b.der"));
}

TEST_F(ConfigCheck, NumericValuesBecomeTheirShortestText)
{
    // Numbers become their shortest text (0.1 stays "0.1" and 42 gives "42"), while a string such
    // as "007" keeps its leading zeros.
    const QString file = writeFile(QStringLiteral("host.json"), R"({
        "values": [ { "key": "a", "value": 0.1 }, { "key": "b", "value": 42 }, { "key": "c", "value": "007" } ] })");
    const HostConfigResult result = loadHostConfig(file);
    ASSERT_EQ(result.faults, QStringList());
    ASSERT_EQ(result.config.values.size(), 3);
    EXPECT_EQ(result.config.values.at(0).value, QStringLiteral("0.1"));
    EXPECT_EQ(result.config.values.at(1).value, QStringLiteral("42"));
    EXPECT_EQ(result.config.values.at(2).value, QStringLiteral("007"));
}

}  // namespace
