// What a client sees of a device's items: namespaces, folders, nodes and their
// attributes, and how values travel between client, node and host.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const {
  AttributeIds, BrowseDirection, ClientMonitoredItem, ClientSubscription, DataType, NodeClass, StatusCodes,
  TimestampsToReturn,
} = require('node-opcua-client');
const { Host, delay, freePort, item, opcDevice, waitFor } = require('./harness');
const { openSession } = require('./client');

const plantNs = 'urn:zel:e2e:plant';
const otherNs = 'urn:zel:e2e:other';
const building = { namespace: plantNs, folder_path: '/Site//Building/' };
const method = (settings) => ({ node_type: '1', namespace: plantNs, folder_path: '/Site/Building', ...settings });

const press = {
  id: 5, plugin_id: 2, name: 'Press', description: 'Simulated press',
  items: [
    item(50, 'Press.Force'), item(51, 'Press.Mode'), item(52, 'Press.Strokes'),
  ],
};

function plantDevice(port) {
  return opcDevice(1, port, {}, [
    item(11, 'Temperature', { ...building, data_type: '10' }, { description: 'Hall temperature' }),
    item(12, 'Count', { ...building, data_type: '5' }, { description: 'Parts counted' }),
    item(13, 'Label', { ...building, data_type: '11' }),
    item(14, 'Running', { ...building, data_type: '0' }),
    item(15, 'Answer', { ...building, data_type: '512' }),
    item(16, 'Limit', { ...building, data_type: '5' }, { read_write: 1 }),
    item(17, 'Temperature', { namespace: plantNs, folder_path: '/Site/Annex', data_type: '10' },
      { description: 'Annex temperature' }),
    item(18, 'Setpoint', { namespace: otherNs, folder_path: '/Site/Building', data_type: '5' }),
    item(19, 'Counter', { ...building, data_type: '5' }),
    item(20, 'Force', { ...building, data_type: '5' }, {
      mappings: [{ id: 100, sender_plugin_id: 2, sender_device_id: 5, sender_item_id: 50, bidirectional: true }],
    }),
    item(21, 'Mode', { ...building, data_type: '11' }, {
      mappings: [{ id: 101, sender_plugin_id: 2, sender_device_id: 5, sender_item_id: 51, bidirectional: false }],
    }),
    item(22, 'Spare', { ...building, data_type: '5' }, { enabled: false }),
    item(30, 'ReadBack', method({ item_prescript: 'setpoint=%Setpoint% force=%Press.Force%' })),
    item(31, 'Configure', method({
      method_inputs: '[{"name":"deviceId","type":"String"},{"name":"targetPort","type":"Int32"}]',
      method_outputs: '[{"name":"status","type":"Boolean"},{"name":"message","type":"String"}]',
      item_prescript: '{"status":true,"message":"ok"}',
    })),
  ]);
}

const initialValues = [
  ['Temperature', '21.5'], ['Count', '3'], ['Label', 'Hall A'], ['Running', '1'], ['Answer', '42'], ['Limit', '100'],
  ['Setpoint', '1'], ['Press.Force', '10'], ['Press.Mode', 'auto'],
].map(([key, value]) => ({ key, value }));

describe('address space of a device', { timeout: 120000 }, () => {
  let host;
  let port;
  let opened;
  let session;
  let ns;

  const id = (text, index = ns) => `ns=${index};s=${text}`;
  const read = async (nodeId, attributeId = AttributeIds.Value) => session.read({ nodeId, attributeId });
  const valueOf = async (nodeId) => (await read(nodeId)).value.value;
  const write = (nodeId, dataType, value) =>
    session.write({ nodeId, attributeId: AttributeIds.Value, value: { value: { dataType, value } } });
  const children = async (nodeId) => {
    const result = await session.browse({
      nodeId, browseDirection: BrowseDirection.Forward, includeSubtypes: true, resultMask: 63,
    });
    assert.ok(result.statusCode.isGood(), result.statusCode.toString());
    return result.references;
  };
  const childNamed = async (nodeId, name, index = ns) =>
    (await children(nodeId)).filter((r) => r.browseName.name === name && r.browseName.namespaceIndex === index);

  before(async () => {
    port = await freePort();
    host = new Host({
      cycle_ms: 100,
      database: 'host.sqlite',
      plugins: [{ id: 1, name: 'opc_ua_server' }, { id: 2, name: 'simulator' }],
      devices: [press, plantDevice(port)],
      values: initialValues,
      simulation: [{ key: 'Counter', kind: 'counter', start: 0, step: 1 }],
    });
    await host.start([port]);
    opened = await openSession(port);
    session = opened.session;
    const namespaces = await session.readNamespaceArray();
    ns = namespaces.indexOf(plantNs);
  });

  after(async () => {
    if (opened) await opened.close();
    if (host) await host.stop();
  });

  it('registers each namespace URI once', async () => {
    const namespaces = await session.readNamespaceArray();
    for (const uri of [plantNs, otherNs]) {
      assert.strictEqual(namespaces.filter((n) => n === uri).length, 1, `${uri} in ${namespaces}`);
    }
    assert.ok(ns > 0);
  });

  it('builds the folder chain once and reuses it for every item in it', async () => {
    const sites = await childNamed('ns=0;i=85', 'Site');
    assert.strictEqual(sites.length, 1);
    assert.strictEqual(sites[0].nodeId.toString(), id('Site'));
    assert.strictEqual(sites[0].nodeClass, NodeClass.Object);
    const buildings = await childNamed(id('Site'), 'Building');
    assert.strictEqual(buildings.length, 1);
    assert.strictEqual(buildings[0].nodeId.toString(), id('Site.Building'));
    // Folders are named in their namespace: the other namespace's item has a chain of its own.
    const otherIndex = (await session.readNamespaceArray()).indexOf(otherNs);
    const otherSites = await childNamed('ns=0;i=85', 'Site', otherIndex);
    assert.deepStrictEqual(otherSites.map((r) => r.nodeId.toString()), [id('Site', otherIndex)]);
    const names = (await children(id('Site.Building'))).map((r) => r.browseName.name);
    for (const name of ['Temperature', 'Count', 'Label', 'Running', 'Answer', 'Limit', 'ReadBack', 'Configure']) {
      assert.ok(names.includes(name), `${name} in ${names}`);
    }
    assert.ok(!names.includes('Spare'), 'a disabled item has no node');
  });

  it('gives a second item of the same name the folder-qualified NodeId', async () => {
    const [annex] = await childNamed(id('Site.Annex'), 'Temperature');
    assert.strictEqual(annex.nodeId.toString(), id('/Site/Annex/Temperature'));
    assert.strictEqual((await read(annex.nodeId, AttributeIds.Description)).value.value.text, 'Annex temperature');
    const [first] = await childNamed(id('Site.Building'), 'Temperature');
    assert.strictEqual(first.nodeId.toString(), id('Temperature'));
  });

  it('names a node after its item: NodeId, browse name, display name, description', async () => {
    const browseName = (await read(id('Temperature'), AttributeIds.BrowseName)).value.value;
    assert.strictEqual(browseName.name, 'Temperature');
    assert.strictEqual(browseName.namespaceIndex, ns);
    const displayName = (await read(id('Temperature'), AttributeIds.DisplayName)).value.value;
    assert.strictEqual(displayName.text, 'Temperature');
    const description = (await read(id('Temperature'), AttributeIds.Description)).value.value;
    assert.strictEqual(description.text, 'Hall temperature');
    assert.strictEqual(description.locale, 'en-US');
  });

  it('types each node as its data_type says, Auto from the host value', async () => {
    const cases = [
      ['Temperature', DataType.Double, 21.5],
      ['Count', DataType.Int32, 3],
      ['Label', DataType.String, 'Hall A'],
      ['Running', DataType.Boolean, true],
      ['Answer', DataType.Int32, 42],
    ];
    for (const [name, dataType, value] of cases) {
      const typeId = (await read(id(name), AttributeIds.DataType)).value.value;
      assert.strictEqual(typeId.toString(), `ns=0;i=${dataType}`, name);
      const dataValue = await read(id(name));
      assert.ok(dataValue.statusCode.isGood(), `${name}: ${dataValue.statusCode}`);
      assert.strictEqual(dataValue.value.dataType, dataType, name);
      assert.strictEqual(dataValue.value.value, value, name);
    }
  });

  it('sets access levels by read_write, and a read-only node refuses writes', async () => {
    assert.strictEqual((await read(id('Count'), AttributeIds.AccessLevel)).value.value & 3, 3);
    assert.strictEqual((await read(id('Limit'), AttributeIds.AccessLevel)).value.value & 3, 1);
    const status = await write(id('Limit'), DataType.Int32, 5);
    assert.ok([StatusCodes.BadNotWritable, StatusCodes.BadUserAccessDenied].includes(status), status.toString());
    assert.strictEqual(await valueOf(id('Limit')), 100);
  });

  it('hands a client write of an unmapped node to the host in the next read cycle', async () => {
    const setpoint = id('Setpoint', (await session.readNamespaceArray()).indexOf(otherNs));
    assert.strictEqual(await write(setpoint, DataType.Int32, 7), StatusCodes.Good);
    const callReadBack = async () => {
      const result = await session.call({ objectId: id('Site.Building'), methodId: id('ReadBack'), inputArguments: [] });
      assert.strictEqual(result.statusCode, StatusCodes.Good);
      return result.outputArguments[0].value;
    };
    // The method's result is the host's text for %Setpoint%: 7 once a read cycle has stored it.
    await waitFor(async () => (await callReadBack()).startsWith('setpoint=7 '), 10000, 'Setpoint 7 at the host');
    await delay(400);
    assert.strictEqual(await valueOf(setpoint), 7);
  });

  it('routes a client write of a bidirectional mapped node to the sending item', async () => {
    const force = id('Press.Force');
    assert.strictEqual((await read(force, AttributeIds.DisplayName)).value.value.text, 'Press.Force');
    assert.strictEqual(await write(force, DataType.Int32, 55), StatusCodes.Good);
    await waitFor(async () => {
      const result = await session.call({ objectId: id('Site.Building'), methodId: id('ReadBack'), inputArguments: [] });
      return result.outputArguments[0].value.endsWith('force=55');
    }, 10000, 'Press.Force 55 at the host');
    assert.strictEqual(await valueOf(force), 55);
  });

  it('makes the node of a one-way mapping read-only', async () => {
    const mode = id('Press.Mode');
    assert.strictEqual(await valueOf(mode), 'auto');
    const status = await write(mode, DataType.String, 'manual');
    assert.ok([StatusCodes.BadNotWritable, StatusCodes.BadUserAccessDenied].includes(status), status.toString());
  });

  it('reports host values that change to a subscriber', async () => {
    const subscription = ClientSubscription.create(session, {
      requestedPublishingInterval: 100, requestedLifetimeCount: 600, requestedMaxKeepAliveCount: 20,
      maxNotificationsPerPublish: 100, publishingEnabled: true, priority: 1,
    });
    try {
      const monitored = ClientMonitoredItem.create(subscription,
        { nodeId: id('Counter'), attributeId: AttributeIds.Value },
        { samplingInterval: 100, discardOldest: true, queueSize: 10 }, TimestampsToReturn.Both);
      const seen = new Set();
      monitored.on('changed', (dataValue) => seen.add(dataValue.value.value));
      await waitFor(async () => seen.size >= 3, 15000, `three distinct counter values, saw ${[...seen]}`);
    } finally {
      await subscription.terminate();
    }
  });

  it('shows method arguments, with the default output "result"', async () => {
    const readBack = await session.getArgumentDefinition(id('ReadBack'));
    assert.deepStrictEqual(readBack.inputArguments, []);
    assert.strictEqual(readBack.outputArguments.length, 1);
    assert.strictEqual(readBack.outputArguments[0].name, 'result');
    assert.strictEqual(readBack.outputArguments[0].dataType.toString(), `ns=0;i=${DataType.String}`);

    const configure = await session.getArgumentDefinition(id('Configure'));
    assert.deepStrictEqual(configure.inputArguments.map((a) => [a.name, a.dataType.value, a.valueRank]),
      [['deviceId', DataType.String, -1], ['targetPort', DataType.Int32, -1]]);
    assert.deepStrictEqual(configure.outputArguments.map((a) => [a.name, a.dataType.value]),
      [['status', DataType.Boolean], ['message', DataType.String]]);
    const nodeClass = (await read(id('Configure'), AttributeIds.NodeClass)).value.value;
    assert.strictEqual(nodeClass, NodeClass.Method);
  });

  it('keeps a client-written value at the host across a restart', async () => {
    await opened.close();
    opened = undefined;
    await host.stop({ keepFiles: true });
    await host.start([port]);
    opened = await openSession(port);
    session = opened.session;
    const setpoint = id('Setpoint', (await session.readNamespaceArray()).indexOf(otherNs));
    assert.strictEqual(await valueOf(setpoint), 7);
  });
});
