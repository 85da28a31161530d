/*
 * Checks the host record types on their own. Mapping equality compares only its seven integer keys
 * and ignores texts, options and flags, so a default Mapping with flags set still equals an empty
 * one. DataItem starts with mappingId -1 and no values, getInputTemplateOrig reads the
 * item_prescript_orig setting, and copying a device keeps members such as uid, cycleTime and
 * nested item fields.
 */
#include "host/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

Mapping mappingWithKeys()
{
    Mapping m;
    m.id = 7;
    m.receiverItemId = 1;
    m.receiverPluginId = 2;
    m.receiverDeviceId = 3;
    m.senderItemId = 4;
    m.senderPluginId = 5;
    m.senderDeviceId = 6;
    return m;
}

TEST(MappingEquality, IgnoresTextsMapAndFlags)
{
    Mapping b = mappingWithKeys();
    b.senderName = QStringLiteral("other");
    b.options.insert(QStringLiteral("k"), QStringLiteral("v"));
    b.bidirectional = true;
    b.priority = 9;
    EXPECT_TRUE(mappingWithKeys() == b);
}

// Each change bumps one key by one, and the index in the message names the key that failed to
// count.
TEST(MappingEquality, EachOfTheSevenKeysCounts)
{
    const std::vector<std::function<void(Mapping&)>> changes = {
        [](Mapping& m) { m.id++; },
        [](Mapping& m) { m.receiverItemId++; },
        [](Mapping& m) { m.receiverPluginId++; },
        [](Mapping& m) { m.receiverDeviceId++; },
        [](Mapping& m) { m.senderItemId++; },
        [](Mapping& m) { m.senderPluginId++; },
        [](Mapping& m) { m.senderDeviceId++; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Mapping changed = mappingWithKeys();
        changes[i](changed);
        EXPECT_FALSE(changed == mappingWithKeys()) << "key " << i;
    }
}

// A default Mapping, with all keys zero, is the absent mapping, so flags alone cannot make it
// differ.
TEST(MappingEquality, ZeroKeysEqualTheAbsentMappingWhateverTheFlags)
{
    Mapping flagged;
    flagged.bidirectional = true;
    flagged.active = true;
    EXPECT_TRUE(flagged == Mapping{});
}

TEST(DataItemDefaults, NoMappingAndNoValues)
{
    const DataItem item;
    EXPECT_EQ(item.mappingId, -1);
    EXPECT_TRUE(item.values.isEmpty());
    EXPECT_EQ(item.item.readWrite, 0);
}

TEST(ItemInstancePlugin, InputTemplateComesFromThePrescriptOriginal)
{
    ItemInstancePlugin item;
    EXPECT_TRUE(item.getInputTemplateOrig().isEmpty());
    item.settings.insert(QStringLiteral("item_prescript_orig"), QStringLiteral("%A%;%B%"));
    EXPECT_EQ(item.getInputTemplateOrig(), QStringLiteral("%A%;%B%"));
}

// A copy made by plain assignment must keep members the scan tests never touch, including those of
// nested items.
TEST(RecordCopies, CarryMembersThePluginNeverReads)
{
    DeviceInstancePlugin device;
    device.uid = QStringLiteral("u-1");
    device.cycleTime = 250;
    ItemInstancePlugin item;
    item.unit = QStringLiteral("bar");
    item.tags = {QStringLiteral("t")};
    device.items.append(item);
    const DeviceInstancePlugin copy = device;
    EXPECT_EQ(copy.uid, QStringLiteral("u-1"));
    EXPECT_EQ(copy.cycleTime, 250);
    EXPECT_EQ(copy.items.first().unit, QStringLiteral("bar"));
    EXPECT_EQ(copy.items.first().tags.size(), 1);
}

}  // namespace
