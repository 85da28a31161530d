// A raw TCP peer on loopback that speaks broken OPC UA: garbage, truncated
// and oversized messages, and many connections at once. The server must stay
// up and keep serving a well-behaved client.
#include "FakeHost.h"
#include "FreePort.h"
#include "UaTestClient.h"
#include "plugin/OpcUAServer.h"
#include "plugin/PluginIdentity.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One TCP connection to the server; closed with the object.
class RawPeer {
public:
    // Connects at construction. connected() is false when either socket or connect fails, and the
    // destructor closes any socket that was opened.
    explicit RawPeer(unsigned short port) : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a connection the server already dropped into an error instead
    // of a SIGPIPE that would end the test. The result is ignored because dropping the connection
    // is an acceptable answer.
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    int fd_;
    bool connected_ = false;
};

// Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
std::string littleEndian(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// A Hello message whose header claims messageSize bytes.
std::string hello(uint32_t messageSize, uint32_t bufferSizes = 65535)
{
    // The body holds protocol version 0, the receive and send buffer sizes, zero message-size and
    // chunk-count limits, and the length-prefixed URL. That is 24 + 19 = 43 bytes, which with the
    // 8-byte header makes the 51 that hello(32 + 19) claims.
    const std::string url = "opc.tcp://localhost";
    std::string body = littleEndian(0) + littleEndian(bufferSizes) + littleEndian(bufferSizes) +
        littleEndian(0) + littleEndian(0) + littleEndian(static_cast<uint32_t>(url.size())) + url;
    // HELF is the Hello type with the final-chunk marker, followed by the claimed size, which need
    // not match the body.
    return std::string("HELF") + littleEndian(messageSize) + body;
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host value 42 is what expectServed later reads back from Level.
        host.setValue(QStringLiteral("Level"), QStringLiteral("42"));
        ItemInstancePlugin level;
        level.id = 11;
        level.deviceId = 1;
        level.name = QStringLiteral("Level");
        level.enabled = true;
        level.settings = {{"data_type", "5"}, {"node_type", "0"}, {"namespace_orig", defaultNamespaceUri},
                          {"folder_path_orig", "/Plant"}};
        device.id = 1;
        device.name = QStringLiteral("Hostile");
        // The port comes from freeTcpPort when the fixture is built, before SetUp uses it. The
        // settings allow anonymous access without security, so neither the raw peers nor the test
        // client need credentials.
        device.settings = {{"port", QString::number(port)}, {"certificate", "none"}, {"key", "none"},
                           {"security_policy_none", "1"}, {"anonymous_user", "1"}};
        device.items = {level};
        LogList list;
        list.device = device;
        plugin.readData(&list);
    }
    void TearDown() override { plugin.stopPlugin(); }

    // A fresh, well-behaved client reads the node.
    void expectServed()
    {
        UaTestClient client;
        ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD);
        UaString uri(toUaStringCopy(defaultNamespaceUri));
        UA_UInt16 ns = 0;
        ASSERT_EQ(UA_Client_NamespaceGetIndex(client.get(), uri.get(), &ns), UA_STATUSCODE_GOOD);
        UaVariant value;
        ASSERT_EQ(client.read(UA_NODEID_STRING(ns, const_cast<char*>("Level")), value.get()), UA_STATUSCODE_GOOD);
        ASSERT_TRUE(UA_Variant_hasScalarType(value.get(), &UA_TYPES[UA_TYPES_INT32]));
        EXPECT_EQ(*static_cast<UA_Int32*>(value->data), 42);
    }

    FakeHost host;
    OpcUAServer plugin;
    unsigned short port = freeTcpPort();
    DeviceInstancePlugin device;
};

// Each message goes out on its own connection, closed at the end of its iteration. The server must
// serve a real client both before and after the messages.
TEST_F(HostileClients, BrokenMessagesLeaveTheServerServing)
{
    expectServed();
    const std::vector<std::string> messages = {
        std::string(1, '\0'),
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        hello(32 + 19).substr(0, 12),                   // truncated
        hello(0xfffffff0u),                             // claims a huge message
        hello(8),                                       // claims less than its header
        hello(32 + 19, 0),                              // zero buffer sizes
        "MSGF" + littleEndian(24) + std::string(16, '\x7f'),  // a message before any Hello
        "OPNF" + littleEndian(0xffffffffu),
        std::string(70000, 'A'),                        // larger than any buffer
    };
    for (const std::string& message : messages) {
        RawPeer peer(port);
        ASSERT_TRUE(peer.connected());
        peer.send(message);
    }
    expectServed();
}

TEST_F(HostileClients, ManyConnectionsAtOnceLeaveTheServerServing)
{
    std::vector<std::unique_ptr<RawPeer>> peers;
    // 200 connections stay open together, every second one stuck after the first 20 bytes of a
    // Hello. The server must serve while they are all open and again once they are closed.
    for (int i = 0; i < 200; ++i) {
        peers.push_back(std::make_unique<RawPeer>(port));
        if (i % 2 == 0)
            peers.back()->send(hello(32 + 19).substr(0, 20));  // half a Hello, then silence
    }
    expectServed();
    peers.clear();
    expectServed();
}

}  // namespace
