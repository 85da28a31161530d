// Node identity: the identifier rule, folder-path texts, namespaces and the
// folder chains a client browses.
#include "address_space/NodeIdentity.h"
#include "address_space_fixture.h"
#include "values/NodeBindings.h"

#include <gtest/gtest.h>

using namespace addrspace;

namespace {

// Empty pieces from leading, trailing or doubled separators are dropped, but nothing is trimmed
// and a backslash is an ordinary character: "/Site//Building/" gives Site and Building, " a / b "
// keeps its blanks, and "//" gives no pieces.
TEST(SplitPath, KeepsNonEmptyPiecesInOrder)
{
    using Pieces = std::vector<std::string>;
    const std::vector<std::pair<std::string, Pieces>> cases = {
        {"/Site//Building/", {"Site", "Building"}},
        {"Site/Building/Machine", {"Site", "Building", "Machine"}},
        {"//", {}},
        {"", {}},
        {" a / b ", {" a ", " b "}},
        {"A\\B", {"A\\B"}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(splitPath(path, '/'), expected) << path;
}

// The qualified form puts '/' before each piece and before the name, so "/Site//Building/" gives
// "/Site/Building/Temp". Unlike splitPath, the surrounding blanks vanish and a backslash separates
// pieces, so A\B gives "/A/B/Temp". A null, blank or slashes-only path leaves the bare name.
TEST(NodeIdForFolder, QualifiesNameWithNormalisedPath)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/Site//Building/"), QStringLiteral("/Site/Building/Temp")},
        {QStringLiteral("Site/Building"), QStringLiteral("/Site/Building/Temp")},
        {QStringLiteral("  Site/Building/  "), QStringLiteral("/Site/Building/Temp")},
        {QStringLiteral("A\\B"), QStringLiteral("/A/B/Temp")},
        {QStringLiteral("///"), QStringLiteral("Temp")},
        {QStringLiteral("/"), QStringLiteral("Temp")},
        {QStringLiteral("   "), QStringLiteral("Temp")},
        {QString(), QStringLiteral("Temp")},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(nodeIdForFolder(path, QStringLiteral("Temp")), expected) << path.toStdString();
}

// The sending side that the fake host knows: device 20 of plug-in 7 with items 100 and 101.
class NodeIdentifierRule : public ::testing::Test {
protected:
    // The fixture gives services the fake host's own id and registers one sending device, so a
    // mapping to device 20 resolves and a mapping to any other device does not.
    NodeIdentifierRule()
    {
        services.id = host.self.id;
        DeviceInstancePlugin sender;
        sender.id = 20;
        sender.items = {senderItem(100, "Sender A"), senderItem(101, "Sender B")};
        host.addDevice(7, sender);
    }

    static ItemInstancePlugin senderItem(int id, const char* name)
    {
        ItemInstancePlugin item;
        item.id = id;
        item.name = QString::fromLatin1(name);
        return item;
    }

    // The mapping's id equals the sender item id, and the device defaults to the registered 20.
    static Mapping mappingTo(int senderItemId, int senderDeviceId = 20)
    {
        Mapping mapping;
        mapping.id = senderItemId;
        mapping.senderPluginId = 7;
        mapping.senderDeviceId = senderDeviceId;
        mapping.senderItemId = senderItemId;
        return mapping;
    }

    FakeHost host;
    PluginInterface services;
};

// The cases give the rule together. When no mapping is asked, the item's own name is used. With
// node_identifier "1", the sender item's name is used. With "0" or no setting, a single mapping
// keeps the own name, but two mappings take the sender's name even under "0". A sending device or
// item the host cannot find yields an empty text.
TEST_F(NodeIdentifierRule, FollowsMappingAndSetting)
{
    struct Case {
        const char* scenario;
        QList<Mapping> mappings;
        QString nodeIdentifier;
        Mapping asked;
        QString expected;
    };
    const Mapping toA = mappingTo(100);
    const Mapping toB = mappingTo(101);
    const std::vector<Case> cases = {
        {"no mapping", {}, QStringLiteral("1"), Mapping(), QStringLiteral("Own")},
        {"value-initialised mapping asked", {toA}, QStringLiteral("1"), Mapping(), QStringLiteral("Own")},
        {"node_identifier 1", {toA}, QStringLiteral("1"), toA, QStringLiteral("Sender A")},
        {"node_identifier 0, one mapping", {toA}, QStringLiteral("0"), toA, QStringLiteral("Own")},
        {"node_identifier absent, one mapping", {toA}, QString(), toA, QStringLiteral("Own")},
        {"node_identifier 0, two mappings", {toA, toB}, QStringLiteral("0"), toB, QStringLiteral("Sender B")},
        {"host does not know the device", {mappingTo(100, 99)}, QStringLiteral("1"), mappingTo(100, 99), QString()},
        {"sending item missing", {mappingTo(555)}, QStringLiteral("0"), mappingTo(555), QString()},
    };
    for (const Case& c : cases) {
        // A fresh item per case keeps one case's settings and mappings out of the next.
        ItemInstancePlugin item = makeItem(1, QStringLiteral("Own"));
        item.mappings = c.mappings;
        // A null nodeIdentifier means the setting is absent, so the key is removed rather than
        // stored empty.
        if (!c.nodeIdentifier.isNull())
            item.settings[QStringLiteral("node_identifier")] = c.nodeIdentifier;
        else
            item.settings.remove(QStringLiteral("node_identifier"));
        EXPECT_EQ(OPC_UAWorker::getNodeIdentifier(item, c.asked, services), c.expected) << c.scenario;
    }
}

class FolderHierarchyTest : public AddressSpaceTest {
protected:
    // The folder text goes in the folder_path_orig setting, which the scan uses to place the
    // item's node.
    static ItemInstancePlugin inFolder(int id, const QString& name, const QString& folder)
    {
        return makeItem(id, name, {{QStringLiteral("folder_path_orig"), folder}});
    }

    // The folder of the given browse name under parent, checked to be a FolderType object.
    ReferenceView folderUnder(const UA_NodeId& parent, const QString& name)
    {
        const std::vector<ReferenceView> list = children(parent);
        const std::optional<ReferenceView> folder = childNamed(list, name);
        // ADD_FAILURE is not fatal, so the test goes on with an empty view whose stringId then
        // fails the caller's own checks.
        if (!folder) {
            ADD_FAILURE() << "no folder " << name.toStdString();
            return {};
        }
        // A folder hangs from its parent by HasComponent, while a node placed straight under
        // Objects uses Organizes instead.
        EXPECT_EQ(folder->nodeClass, UA_NODECLASS_OBJECT);
        EXPECT_EQ(folder->referenceType, UA_NS0ID_HASCOMPONENT);
        return *folder;
    }
};

// Both paths normalise to Site then Building, so they share one chain. Each folder's string NodeId
// joins the pieces from the top with dots, giving Site and Site.Building, in the items' namespace.
TEST_F(FolderHierarchyTest, BuildsChainWithDottedNodeIdsAndReusesIt)
{
    start({inFolder(1, QStringLiteral("Temp"), QStringLiteral("/Site//Building/")),
           inFolder(2, QStringLiteral("Pressure"), QStringLiteral("Site/Building"))});
    const UA_UInt16 ns = namespaceIndex();

    const ReferenceView site = folderUnder(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), QStringLiteral("Site"));
    EXPECT_EQ(site.stringId, QStringLiteral("Site"));
    EXPECT_EQ(site.namespaceIndex, ns);
    const UaNodeId siteId = stringNodeId(ns, site.stringId);
    const ReferenceView building = folderUnder(*siteId, QStringLiteral("Building"));
    EXPECT_EQ(building.stringId, QStringLiteral("Site.Building"));

    const UaNodeId buildingId = stringNodeId(ns, building.stringId);
    const std::vector<ReferenceView> inBuilding = children(*buildingId);
    // Exactly two children show that the second item reused Site.Building rather than adding a
    // folder beside it.
    ASSERT_EQ(inBuilding.size(), 2u);
    EXPECT_TRUE(childNamed(inBuilding, QStringLiteral("Temp")));
    EXPECT_TRUE(childNamed(inBuilding, QStringLiteral("Pressure")));

    // Reused, not created twice.
    const std::vector<ReferenceView> objects = objectsChildren();
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const ReferenceView& r) { return r.browseName == QLatin1String("Site"); }),
              1);
    EXPECT_EQ(children(*siteId).size(), 1u);
}

// A Site folder made beforehand with the numeric NodeId 4711 is found by its browse name, so Temp
// goes under it. Browsing 4711 reaches Temp only if that folder was reused.
TEST_F(FolderHierarchyTest, ReusesExistingFolderWithItsOwnNodeId)
{
    OPC_UAWorker& w = createWorker();
    const unsigned short ns = w.addNamespaceIndex(defaultNamespaceUri.toStdString());
    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    ASSERT_EQ(UA_Server_addObjectNode(
                  w.server.get(), UA_NODEID_NUMERIC(ns, 4711), UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                  UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT), UA_QUALIFIEDNAME(ns, const_cast<char*>("Site")),
                  UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE), attributes, nullptr, nullptr),
              UA_STATUSCODE_GOOD);
    start({inFolder(1, QStringLiteral("Temp"), QStringLiteral("Site"))});

    const std::vector<ReferenceView> inSite = children(UA_NODEID_NUMERIC(ns, 4711));
    ASSERT_EQ(inSite.size(), 1u);
    EXPECT_EQ(inSite[0].browseName, QStringLiteral("Temp"));
}

// The first Temp keeps the plain NodeId. The second would clash, so it takes the qualified form
// that nodeIdForFolder builds from its path, and its browse name stays Temp.
TEST_F(FolderHierarchyTest, SameNameInOtherFolderGetsFolderQualifiedNodeId)
{
    start({inFolder(1, QStringLiteral("Temp"), QStringLiteral("Site/Hall")),
           inFolder(2, QStringLiteral("Temp"), QStringLiteral("/Site//Building/"))});

    EXPECT_EQ(inspect(QStringLiteral("Temp")).status, UA_STATUSCODE_GOOD);
    const NodeView second = inspect(QStringLiteral("/Site/Building/Temp"));
    ASSERT_EQ(second.status, UA_STATUSCODE_GOOD);
    EXPECT_EQ(second.browseName, QStringLiteral("Temp"));
    // Value rank and callbacks are set on the qualified NodeId.
    EXPECT_EQ(second.valueRank, UA_VALUERANK_SCALAR);
    EXPECT_EQ(worker->callbacks.size(), 2u);
}

// With a null path or "/", the qualified form is the bare name too, so the second Temp cannot be
// added. It is logged as an error and leaves no record, and the index still maps Temp to the first
// item's record.
TEST_F(FolderHierarchyTest, SameNameWithoutFolderFailsAndLeavesNoRecord)
{
    for (const QString& folder : {QString(), QStringLiteral("/")}) {
        // Logs are cleared and a fresh worker is made for each pass, so one pass cannot satisfy
        // the other's checks.
        host.clearLogs();
        OPC_UAWorker& w = createWorker();
        w.addVariables({inFolder(1, QStringLiteral("Temp"), folder), inFolder(2, QStringLiteral("Temp"), folder)});
        EXPECT_TRUE(host.hasLog(FakeHost::LogLevel::Error, QStringLiteral("Failed to set variable Temp")))
            << folder.toStdString();
        ASSERT_EQ(w.callbacks.size(), 1u);
        EXPECT_EQ(w.callbacks.front().itemId, 1);
        // Comparing addresses shows that the index points at the record held in callbacks, not at
        // a copy.
        EXPECT_EQ(w.bindings->find(BindingLock(), QStringLiteral("Temp")), &w.callbacks.front());
    }
}

// Called directly, a path of separators only returns BadInvalidArgument, prints its message on
// stdout rather than to the host log, and leaves parent pointing at Objects. Through the scan,
// such a path puts the node directly under Objects.
TEST_F(FolderHierarchyTest, PathOfSlashesOnlyLogsToStackAndPlacesNodeUnderObjects)
{
    OPC_UAWorker& w = createWorker();
    UaNodeId parent(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER));
    testing::internal::CaptureStdout();
    const UA_StatusCode status = w.addFolderHierarchy("//", defaultNamespaceUri.toStdString(), parent.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, UA_STATUSCODE_BADINVALIDARGUMENT);
    EXPECT_NE(printed.find("Empty path provided"), std::string::npos);
    EXPECT_EQ(parent->identifier.numeric, static_cast<UA_UInt32>(UA_NS0ID_OBJECTSFOLDER));
    EXPECT_FALSE(host.hasLogContaining(FakeHost::LogLevel::Error, QStringLiteral("Empty path provided")));

    start({makeItem(1, QStringLiteral("Loose"), {{QStringLiteral("folder_path_orig"), QStringLiteral("//")}})});
    const std::optional<ReferenceView> node = childNamed(objectsChildren(), QStringLiteral("Loose"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->referenceType, UA_NS0ID_ORGANIZES);
}

// The item Plant already holds the string NodeId Plant that the folder /Plant needs, so the folder
// fails with BadNodeIdExists. Exactly one error names that folder and where its node went, and
// Speed indeed sits under Objects.
TEST_F(FolderHierarchyTest, FolderWhoseNodeIdAnItemHoldsIsReportedInTheHostLog)
{
    start({makeItem(1, QStringLiteral("Plant")), inFolder(2, QStringLiteral("Speed"), QStringLiteral("/Plant"))});

    const QStringList errors = host.logTexts(FakeHost::LogLevel::Error).filter(QStringLiteral("folder \"Plant\""));
    ASSERT_EQ(errors.size(), 1) << host.logTexts(FakeHost::LogLevel::Error).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("BadNodeIdExists")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("placed directly under Objects")));
    EXPECT_TRUE(childNamed(objectsChildren(), QStringLiteral("Speed")));
}

// Unlike nodeIdForFolder, the folder chain keeps the backslash inside the piece, giving one folder
// A\B with that string NodeId, not folders A and B.
TEST_F(FolderHierarchyTest, BackslashIsPartOfTheFolderName)
{
    start({inFolder(1, QStringLiteral("x"), QStringLiteral("A\\B"))});
    const ReferenceView folder = folderUnder(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), QStringLiteral("A\\B"));
    EXPECT_EQ(folder.stringId, QStringLiteral("A\\B"));
}

// The host expands %INSTANCE.NAME% in the namespace URI as well as in the folder path, so folder
// Press7 lives in urn:plant:Press7 and holds Press7.Sensors.
TEST_F(FolderHierarchyTest, ExpandsPlaceholdersOfNamespaceAndFolder)
{
    host.setInstanceName(QStringLiteral("Press7"));
    start({makeItem(1, QStringLiteral("Temp"),
                    {{QStringLiteral("namespace_orig"), QStringLiteral("urn:plant:%INSTANCE.NAME%")},
                     {QStringLiteral("folder_path_orig"), QStringLiteral("%INSTANCE.NAME%/Sensors")}})});

    const UA_UInt16 ns = namespaceIndex(QStringLiteral("urn:plant:Press7"));
    const ReferenceView press = folderUnder(UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), QStringLiteral("Press7"));
    EXPECT_EQ(press.namespaceIndex, ns);
    const UaNodeId sensors = stringNodeId(ns, QStringLiteral("Press7.Sensors"));
    EXPECT_TRUE(childNamed(children(*sensors), QStringLiteral("Temp")));
}

// The host may expand a placeholder differently for each node (from the node's
// record); only the device's own name is alike for all of them.
TEST_F(FolderHierarchyTest, EachNodeGetsItsOwnExpansionOfItsFolder)
{
    int lineAsks = 0;
    host.replaceOverride = [&lineAsks](const QString& text) {
        QString expanded = text;
        expanded.replace(QStringLiteral("%INSTANCE.NAME%"), QStringLiteral("Press7"));
        // Only texts holding %LINE% advance the counter, so the other paths cannot shift the
        // numbers.
        if (expanded.contains(QStringLiteral("%LINE%")))
            expanded.replace(QStringLiteral("%LINE%"), QStringLiteral("Line%1").arg(++lineAsks));
        return expanded;
    };
    start({inFolder(1, QStringLiteral("A"), QStringLiteral("%LINE%/Sensors")),
           inFolder(2, QStringLiteral("B"), QStringLiteral("%LINE%/Sensors")),
           inFolder(3, QStringLiteral("C"), QStringLiteral("Plant/%INSTANCE.NAME%")),
           inFolder(4, QStringLiteral("D"), QStringLiteral("Plant/%INSTANCE.NAME%"))});

    const UA_UInt16 ns = namespaceIndex();
    const UaNodeId line1 = stringNodeId(ns, QStringLiteral("Line1.Sensors"));
    const UaNodeId line2 = stringNodeId(ns, QStringLiteral("Line2.Sensors"));
    // Equal folder texts still end in Line1 for A and Line2 for B, so each item's folder is
    // expanded on its own, in item order. C and D expand alike and share Plant.Press7.
    EXPECT_TRUE(childNamed(children(*line1), QStringLiteral("A")));
    EXPECT_FALSE(childNamed(children(*line1), QStringLiteral("B")));
    EXPECT_TRUE(childNamed(children(*line2), QStringLiteral("B")));
    const UaNodeId press = stringNodeId(ns, QStringLiteral("Plant.Press7"));
    EXPECT_TRUE(childNamed(children(*press), QStringLiteral("C")));
    EXPECT_TRUE(childNamed(children(*press), QStringLiteral("D")));
}

// An empty URI maps to namespace 0 without being recorded. The default URI is registered once
// however many items use it, and the item with an empty namespace_orig lands in namespace 0.
TEST_F(FolderHierarchyTest, NamespaceIsRegisteredOnceAndEmptyUriIsNamespaceZero)
{
    OPC_UAWorker& w = createWorker();
    EXPECT_EQ(w.addNamespaceIndex(std::string()), 0);
    EXPECT_TRUE(w.namespaceIndices.empty());
    start({makeItem(1, QStringLiteral("A")), makeItem(2, QStringLiteral("B")),
           makeItem(3, QStringLiteral("C"), {{QStringLiteral("namespace_orig"), QString()}})});

    EXPECT_EQ(namespaceArray().count(defaultNamespaceUri), 1);
    EXPECT_EQ(w.namespaceIndices.size(), 1u);
    EXPECT_EQ(w.addNamespaceIndex(defaultNamespaceUri.toStdString()), namespaceIndex());
    EXPECT_EQ(inspect(QStringLiteral("C")).status, UA_STATUSCODE_BADNODEIDUNKNOWN);  // not in the default namespace
    const UaNodeId inZero(UA_NODEID_STRING_ALLOC(0, "C"));
    EXPECT_EQ(inspect(*inZero).browseName, QStringLiteral("C"));
}

}  // namespace
