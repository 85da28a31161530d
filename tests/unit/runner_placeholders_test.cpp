// The host's placeholder substitution as the plug-in calls it.
#include "runner_fixture.h"

#include "host/PluginInterface.h"

namespace {

class HostPlaceholders : public RunnerTest {
protected:
    void SetUp() override
    {
        startHost(writeFile(QStringLiteral("host.json"), R"({
          "plugins": [ { "id": 1, "name": "echo_plugin" } ],
          "devices": [ { "id": 3, "plugin_id": 1, "name": "Line 3", "items": [ { "id": 31, "name": "Speed" } ] } ] })"));
        // The fixed time is what %Speed.EPOCH_TIME_MS% must print: 1700000000123 milliseconds.
        runtime->storeKeyValue(QStringLiteral("Speed"), {QStringLiteral("4.5"), speedTime});
        runtime->storeKeyValue(QStringLiteral("Line 1 State"), {QStringLiteral("run"), speedTime});
    }

    const QDateTime speedTime = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    PluginInterface plugin;
};

TEST_F(HostPlaceholders, DecodesValuesAndTimesAndNamesEveryMissingKeyOnce)
{
    struct Case {
        const char* expression;
        const char* decoded;
        const char* missing;
    };
    // "missing" lists each unknown key once, in order of first use, joined by ", ". Torque used
    // twice is named once. Lone percent signs that form no known key are left as they are. Without
    // a device or item, %INSTANCE.NAME% is unknown like any other key.
    const QList<Case> cases{
        {"%Speed%;%Speed.EPOCH_TIME_MS%", "4.5;1700000000123", ""},
        {"%Line 1 State%", "run", ""},
        {"plain text, 50% to 60%", "plain text, 50% to 60%", ""},
        {"%Torque%;%Torque.EPOCH_TIME_MS%", "%Torque%;%Torque.EPOCH_TIME_MS%", "Torque"},
        {"%Speed% %Torque% %Mode%", "4.5 %Torque% %Mode%", "Torque, Mode"},
        {"%INSTANCE.NAME%", "%INSTANCE.NAME%", "INSTANCE.NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        QString missing;
        EXPECT_EQ(plugin.decodeUidVariables(QString::fromUtf8(c.expression), &missing, true),
                  QString::fromUtf8(c.decoded));
        EXPECT_EQ(missing, QString::fromUtf8(c.missing));
    }
}

TEST_F(HostPlaceholders, InstanceNameIsTheNameOfTheContextItemsDevice)
{
    // Only the item's deviceId is set; the instance name is looked up from it.
    DataItem context;
    context.item.deviceId = 3;
    DeviceInstancePlugin otherDevice;
    otherDevice.name = QStringLiteral("Other");
    QString ignored;

    EXPECT_EQ(plugin.replaceEncodingsWithValues(QStringLiteral("/Plant/%INSTANCE.NAME%/%Speed%"), &ignored, nullptr,
                                                &context),
              QStringLiteral("/Plant/Line 3/4.5"));
    // When both are given, the context item's device wins over the passed device.
    EXPECT_EQ(plugin.replaceEncodingsWithValues(QStringLiteral("/%INSTANCE.NAME%"), &ignored, &otherDevice, &context),
              QStringLiteral("/Line 3"));
    // Without a context item, the passed device's own name is used.
    EXPECT_EQ(plugin.replaceEncodingsWithValues(QStringLiteral("/%INSTANCE.NAME%"), &ignored, &otherDevice, nullptr),
              QStringLiteral("/Other"));
    // With neither, the placeholder stays unchanged.
    EXPECT_EQ(plugin.replaceEncodingsWithValues(QStringLiteral("/%INSTANCE.NAME%"), &ignored, nullptr, nullptr),
              QStringLiteral("/%INSTANCE.NAME%"));
}

TEST_F(HostPlaceholders, ValueSetByThePluginIsStoredUnderItsItem)
{
    DataValue value;
    value.values.insert(QStringLiteral("value"), QStringLiteral("{\"x\":1}"));
    // The arguments are device id and item id. Item 99 does not exist on device 3, so nothing is
    // stored and false is returned.
    EXPECT_TRUE(plugin.setDataValue(3, 31, value));
    EXPECT_FALSE(plugin.setDataValue(3, 99, value));

    QString missing;
    // The value is stored under the item's name, so key Speed now reads it instead of SetUp's
    // "4.5".
    EXPECT_EQ(plugin.decodeUidVariables(QStringLiteral("%Speed%"), &missing, true), QStringLiteral("{\"x\":1}"));
    DataValue byIds;
    // Plug-in 1, device 3, item 31: the same record reached by ids.
    ASSERT_TRUE(plugin.getDataValue(1, 3, 31, &byIds));
    EXPECT_EQ(byIds.values.value(QStringLiteral("value")), QStringLiteral("{\"x\":1}"));
}

}  // namespace
