// Subscriptions that ask for every change (sampling interval 0), several at
// once on a value that changes every cycle: the server keeps serving and the
// changes keep arriving. Run under AddressSanitizer by the test script.
#include "plant_fixture.h"

#include <open62541/client_subscriptions.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

struct Received {
    std::set<int> values;
    int notifications = 0;
};

void onChange(UA_Client*, UA_UInt32, void*, UA_UInt32, void* context, UA_DataValue* value)
{
    auto* received = static_cast<Received*>(context);
    ++received->notifications;
    if (value->hasValue && UA_Variant_hasScalarType(&value->value, &UA_TYPES[UA_TYPES_INT32]))
        received->values.insert(*static_cast<UA_Int32*>(value->value.data));
}

class SamplingIntervalZero : public PlantTest {
protected:
    // One subscription with one sampling-0 item on Counter; false on failure.
    bool subscribe(Received* received)
    {
        UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
        request.requestedPublishingInterval = 20;
        const UA_CreateSubscriptionResponse subscription =
            UA_Client_Subscriptions_create(client->get(), request, nullptr, nullptr, nullptr);
        if (subscription.responseHeader.serviceResult != UA_STATUSCODE_GOOD)
            return false;
        UaNodeId counter = node(QStringLiteral("Counter"));
        UA_MonitoredItemCreateRequest item = UA_MonitoredItemCreateRequest_default(*counter);
        item.requestedParameters.samplingInterval = 0;
        UA_MonitoredItemCreateResult created = UA_Client_MonitoredItems_createDataChange(
            client->get(), subscription.subscriptionId, UA_TIMESTAMPSTORETURN_BOTH, item, received, onChange, nullptr);
        const bool ok = created.statusCode == UA_STATUSCODE_GOOD;
        UA_MonitoredItemCreateResult_clear(&created);
        return ok;
    }

    // Serves the client until every subscription has seen value; the wait
    // bounds a stalled server only, so a loaded machine cannot fail the test.
    bool allReceive(const std::vector<Received>& received, int value)
    {
        const UA_DateTime until = UA_DateTime_nowMonotonic() + 30 * UA_DATETIME_SEC;
        auto seen = [&] {
            return std::all_of(received.cbegin(), received.cend(),
                               [&](const Received& r) { return r.values.count(value) > 0; });
        };
        while (!seen() && UA_DateTime_nowMonotonic() < until)
            UA_Client_run_iterate(client->get(), 5);
        return seen();
    }
};

TEST_F(SamplingIntervalZero, ManySubscriptionsKeepTheServerUpAndTheValuesFlowing)
{
    startPlant(QStringLiteral("[%1]").arg(itemJson(1, "Counter", UA_TYPES_INT32, 1)),
               R"([{"key":"Counter","value":"0"}])");
    constexpr int subscriptions = 12;
    std::vector<Received> received(subscriptions);
    for (Received& r : received)
        ASSERT_TRUE(subscribe(&r));

    // Every change arrives at every subscription, not just the first value.
    constexpr int changes = 10;
    for (int value = 1; value <= changes; ++value) {
        runtime->storeKeyValue(QStringLiteral("Counter"), {QString::number(value), QDateTime::currentDateTimeUtc()});
        scheduler->runCycle();
        EXPECT_TRUE(allReceive(received, value)) << "value " << value;
    }
    // The server still answers ordinary reads.
    EXPECT_EQ(*static_cast<UA_Int32*>(readValue("Counter")->value.data), changes);
}

}  // namespace
