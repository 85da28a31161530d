// The demo plant of examples/demo.json, served on free ports, as a user of
// scripts/run sees it.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { AttributeIds, DataType, MessageSecurityMode, SecurityPolicy, StatusCodes } = require('node-opcua-client');
const { Host, applicationUriOf, freePort, makeIdentity, waitFor } = require('./harness');
const { openSession, readServerState, withSession } = require('./client');

const demoFile = path.resolve(__dirname, '../../examples/demo.json');

function demoOnPorts(ports) {
  const demo = JSON.parse(fs.readFileSync(demoFile, 'utf8'));
  const servers = demo.devices.filter((d) => d.plugin_id === 1);
  assert.deepStrictEqual(servers.map((d) => d.settings.port), ['4840', '4841']);
  servers.forEach((device, i) => { device.settings.port = String(ports[i]); });
  return demo;
}

describe('demo plant', { timeout: 120000 }, () => {
  let host;
  let plain;
  let secure;
  let opened;
  let session;
  let ns;

  const id = (text) => `ns=${ns};s=${text}`;
  const call = (name, inputArguments = []) =>
    session.call({ objectId: id('Plant.Line 1'), methodId: id(name), inputArguments });
  const valueOf = async (nodeId) => (await session.read({ nodeId, attributeId: AttributeIds.Value })).value.value;

  before(async () => {
    plain = await freePort();
    secure = await freePort();
    const demo = demoOnPorts([plain, secure]);
    host = new Host(demo);
    const certs = host.file(demo.settings.tls_certification_directory);
    fs.mkdirSync(certs);
    makeIdentity(certs, 'server', applicationUriOf('Line 1 Secure'));
    await host.start([plain, secure]);
    opened = await openSession(plain);
    session = opened.session;
    ns = (await session.readNamespaceArray()).indexOf('http://www.zel-connect.com/Server/UA');
    assert.ok(ns > 0);
  });

  after(async () => {
    if (opened) await opened.close();
    if (host) await host.stop();
  });

  it('serves changing simulated values and the press force typed by the item options', async () => {
    const first = await valueOf(id('Counter'));
    await waitFor(async () => (await valueOf(id('Counter'))) > first, 10000, 'the counter to move');
    const force = await session.read({ nodeId: id('Press.Force'), attributeId: AttributeIds.DataType });
    assert.strictEqual(force.value.value.toString(), `ns=0;i=${DataType.Double}`);
    assert.strictEqual(typeof (await valueOf(id('Press.Force'))), 'number');
  });

  it('answers the Snapshot method with status and message', async () => {
    const result = await call('Snapshot');
    assert.strictEqual(result.statusCode, StatusCodes.Good);
    const [status, message] = result.outputArguments.map((v) => v.value);
    assert.strictEqual(status, true);
    assert.match(message, /^Line 1 Running: speed [\d.]+ m\/s \(setpoint 1\.5\), \d+ packages, press force [\d.]+ kN, stroke target 1000$/);
  });

  it('takes a batch request and a press target from a client', async () => {
    const batch = await call('RequestBatch', [
      { dataType: DataType.String, value: 'Cereal 500 g' }, { dataType: DataType.Int32, value: 1200 },
    ]);
    assert.strictEqual(batch.statusCode, StatusCodes.Good);
    assert.deepStrictEqual(JSON.parse(batch.outputArguments[0].value), [{ product: 'Cereal 500 g' }, { quantity: 1200 }]);

    const write = await session.write({
      nodeId: id('Press.Target'), attributeId: AttributeIds.Value,
      value: { value: { dataType: DataType.Int32, value: 1500 } },
    });
    assert.strictEqual(write, StatusCodes.Good);
    // The write reaches the press's own item: the host's text for %Press.Target% follows it.
    await waitFor(async () => (await call('Snapshot')).outputArguments[1].value.endsWith('stroke target 1500'),
      10000, 'the press target at the host');
  });

  it('serves the second device only with encryption', async () => {
    const state = await withSession(secure, readServerState, {
      securityPolicy: SecurityPolicy.Basic256Sha256, securityMode: MessageSecurityMode.SignAndEncrypt,
    });
    assert.strictEqual(state, 0);
    await assert.rejects(withSession(secure, readServerState));
  });
});
