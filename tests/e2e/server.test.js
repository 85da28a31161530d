// A device becomes a server that an independent client sees exactly as its settings say.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { OPCUAClient, MessageSecurityMode, SecurityPolicy, AttributeIds, UserTokenType } =
  require('node-opcua-client');
const { Host, freePort, opcDevice } = require('./harness');

function client() {
  return OPCUAClient.create({
    endpointMustExist: false,
    connectionStrategy: { maxRetry: 1, initialDelay: 100, maxDelay: 200 },
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
  });
}

async function endpointsOf(port) {
  const c = client();
  await c.connect(`opc.tcp://127.0.0.1:${port}`);
  try {
    return await c.getEndpoints();
  } finally {
    await c.disconnect();
  }
}

test('policy None on: exactly one None endpoint on the device port, with the application description', async () => {
  const port = await freePort();
  const host = new Host({ devices: [opcDevice(1, port)] });
  await host.start([port]);
  try {
    const endpoints = await endpointsOf(port);
    assert.strictEqual(endpoints.length, 1);
    const [endpoint] = endpoints;
    assert.strictEqual(endpoint.securityPolicyUri, SecurityPolicy.None);
    assert.strictEqual(endpoint.securityMode, MessageSecurityMode.None);
    assert.match(endpoint.endpointUrl, new RegExp(`:${port}`));
    assert.strictEqual(endpoint.server.applicationName.text, 'Device 1');
    assert.match(endpoint.server.applicationUri, /^urn:Device\.1\./);
    const tokenTypes = endpoint.userIdentityTokens.map((t) => t.tokenType);
    assert.ok(tokenTypes.includes(UserTokenType.Anonymous));
    assert.ok(tokenTypes.includes(UserTokenType.UserName));
  } finally {
    assert.strictEqual(await host.stop(), 0);
  }
});

test('build information is readable from the Server object', async () => {
  const port = await freePort();
  const host = new Host({ devices: [opcDevice(2, port)] });
  await host.start([port]);
  const c = client();
  try {
    await c.connect(`opc.tcp://127.0.0.1:${port}`);
    const session = await c.createSession();
    const ids = ['ns=0;i=2261', 'ns=0;i=2263', 'ns=0;i=2264', 'ns=0;i=2265'];
    const values = await session.read(ids.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })));
    const [productName, manufacturer, softwareVersion, buildNumber] = values.map((v) => v.value.value);
    assert.strictEqual(productName, 'Device 2 - powered by ZEL Connect');
    assert.strictEqual(manufacturer, 'ZEL Connect');
    assert.strictEqual(softwareVersion, '0.2.6');
    assert.strictEqual(buildNumber, '26');
    await session.close();
  } finally {
    await c.disconnect();
    await host.stop();
  }
});

test('anonymous sessions follow anonymous_user', async () => {
  const open = await freePort();
  const closed = await freePort();
  const host = new Host({
    devices: [opcDevice(3, open, { anonymous_user: '1' }), opcDevice(4, closed, { anonymous_user: '0' })],
  });
  await host.start([open, closed]);
  try {
    const accepted = client();
    await accepted.connect(`opc.tcp://127.0.0.1:${open}`);
    const session = await accepted.createSession();
    await session.close();
    await accepted.disconnect();

    const refused = client();
    await refused.connect(`opc.tcp://127.0.0.1:${closed}`);
    await assert.rejects(refused.createSession());
    await refused.disconnect();
  } finally {
    await host.stop();
  }
});

test('policy None off and no key: no endpoint at all, and the host log says why', async () => {
  const port = await freePort();
  const host = new Host({ devices: [opcDevice(5, port, { security_policy_none: '0' })] });
  await host.start([]);
  try {
    await host.logged('OPC-UA server Device 5 has no endpoint: security policy None is off and no encrypted policy is on with a readable key');
    await assert.rejects(endpointsOf(port));
  } finally {
    assert.strictEqual(await host.stop(), 0);
  }
});
