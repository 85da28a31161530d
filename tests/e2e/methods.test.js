// Method nodes called by an independent client: inputs reach the host item as a
// JSON payload, the item's prescript with its placeholders replaced comes back as outputs.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const { DataType, StatusCodes, VariantArrayType } = require('node-opcua-client');
const { Host, freePort, item, opcDevice } = require('./harness');
const { openSession } = require('./client');

const ns = 'urn:zel:e2e:methods';
const configureInputs = '[{"name":"deviceId","type":"String"},{"name":"targetPort","type":"Int32"}]';
const statusOutputs = '[{"name":"status","type":"Boolean"},{"name":"message","type":"String"}]';

function methodItem(id, name, settings) {
  return item(id, name, { node_type: '1', namespace: ns, folder_path: '/Line1', data_type: '11', ...settings });
}

const methods = [
  // The payload written to the item, read back through its own placeholder.
  methodItem(31, 'Configure', { method_inputs: configureInputs, item_prescript: '%Configure%' }),
  methodItem(32, 'Apply', {
    method_inputs: configureInputs, method_outputs: statusOutputs,
    item_prescript: '{"status":true,"message":"%Line1.Status%"}',
  }),
  methodItem(33, 'Echo', { method_inputs: '[{"name":"values","type":"Int32[]"}]', item_prescript: '%Echo%' }),
  methodItem(34, 'Ports', {
    method_outputs: '[{"name":"ports","type":"Int32[]"}]', item_prescript: '[%Line1.PortA%, %Line1.PortB%]',
  }),
  methodItem(35, 'Snapshot', {
    method_inputs: '', method_outputs: statusOutputs,
    item_prescript: '{"status":true,"message":"%Line1.Status% at %Line1.Speed% m/s"}',
  }),
  methodItem(36, 'Broken', { method_outputs: statusOutputs, item_prescript: 'not json' }),
];

describe('method calls', { timeout: 120000 }, () => {
  let host;
  let opened;
  let session;
  let index;

  const id = (text) => `ns=${index};s=${text}`;
  const call = (name, inputArguments = []) =>
    session.call({ objectId: id('Line1'), methodId: id(name), inputArguments });
  const calledLines = (name) => host.log.split('\n').filter((l) => l.includes(`[OPC UA Method] ${name} called`));

  before(async () => {
    const port = await freePort();
    host = new Host({
      devices: [opcDevice(1, port, {}, methods)],
      values: [
        { key: 'Line1.Status', value: 'Running' }, { key: 'Line1.Speed', value: '1.5' },
        { key: 'Line1.PortA', value: '4840' }, { key: 'Line1.PortB', value: '4841' },
      ],
    });
    await host.start([port]);
    opened = await openSession(port);
    session = opened.session;
    index = (await session.readNamespaceArray()).indexOf(ns);
    assert.ok(index > 0);
  });

  after(async () => {
    if (opened) await opened.close();
    if (host) await host.stop();
  });

  it('writes the inputs as a JSON payload that the prescript reads back', async () => {
    const result = await call('Configure', [
      { dataType: DataType.String, value: 'press-7' }, { dataType: DataType.Int32, value: 4841 },
    ]);
    assert.strictEqual(result.statusCode, StatusCodes.Good);
    assert.strictEqual(result.outputArguments.length, 1);
    assert.strictEqual(result.outputArguments[0].dataType, DataType.String);
    assert.deepStrictEqual(JSON.parse(result.outputArguments[0].value), [{ deviceId: 'press-7' }, { targetPort: 4841 }]);
    await host.logged('[OPC UA Method] Configure input payload: {"deviceId":"press-7","targetPort":4841}');
  });

  it('turns a JSON object result into status and message outputs', async () => {
    const result = await call('Apply', [
      { dataType: DataType.String, value: 'press-7' }, { dataType: DataType.Int32, value: 1 },
    ]);
    assert.strictEqual(result.statusCode, StatusCodes.Good);
    assert.deepStrictEqual(result.outputArguments.map((v) => [v.dataType, v.value]),
      [[DataType.Boolean, true], [DataType.String, 'Running']]);
  });

  it('passes array inputs and returns array outputs', async () => {
    const echoed = await call('Echo', [
      { dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: new Int32Array([1, 2, 3]) },
    ]);
    assert.strictEqual(echoed.statusCode, StatusCodes.Good);
    assert.deepStrictEqual(JSON.parse(echoed.outputArguments[0].value), [{ values: [1, 2, 3] }]);

    const ports = await call('Ports');
    assert.strictEqual(ports.statusCode, StatusCodes.Good);
    const [output] = ports.outputArguments;
    assert.strictEqual(output.dataType, DataType.Int32);
    assert.strictEqual(output.arrayType, VariantArrayType.Array);
    assert.deepStrictEqual(Array.from(output.value), [4840, 4841]);
  });

  it('calls a method without inputs and writes nothing to its item', async () => {
    const result = await call('Snapshot');
    assert.strictEqual(result.statusCode, StatusCodes.Good);
    assert.deepStrictEqual(result.outputArguments.map((v) => v.value), [true, 'Running at 1.5 m/s']);
    assert.ok(!host.log.includes('[OPC UA Method] Snapshot input payload'));
  });

  it('refuses a wrong-type input before the handler runs', async () => {
    const before = calledLines('Apply').length;
    const result = await call('Apply', [
      { dataType: DataType.String, value: 'press-7' }, { dataType: DataType.String, value: 'not a port' },
    ]);
    assert.ok([StatusCodes.BadInvalidArgument, StatusCodes.BadTypeMismatch].includes(result.statusCode),
      result.statusCode.toString());
    // A correct call afterwards shows that the log is live and the refused call never reached it.
    await call('Apply', [{ dataType: DataType.String, value: 'x' }, { dataType: DataType.Int32, value: 2 }]);
    await host.logged('[OPC UA Method] Apply input payload: {"deviceId":"x","targetPort":2}');
    assert.strictEqual(calledLines('Apply').length, before + 1);
  });

  it('answers BadUnexpectedError when the result is not the JSON the outputs need', async () => {
    const result = await call('Broken');
    assert.strictEqual(result.statusCode, StatusCodes.BadUnexpectedError);
    await host.logged('Invalid JSON from backend: ');
  });
});
