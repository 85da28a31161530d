// The InputArguments and OutputArguments properties of a method keep their NodeIds
// when the configuration gains another method in front of it and the host restarts:
// clients that cache NodeIds keep working.
'use strict';
const { describe, it, after } = require('node:test');
const assert = require('node:assert');
const { makeBrowsePath, StatusCodes } = require('node-opcua-client');
const { Host, freePort, item, opcDevice } = require('./harness');
const { withSession } = require('./client');

const ns = 'urn:zel:e2e:argument-ids';
const statusOutputs = '[{"name":"status","type":"Boolean"},{"name":"message","type":"String"}]';

function methodItem(id, name, settings) {
  return item(id, name, { node_type: '1', namespace: ns, folder_path: '/Line1', data_type: '11', ...settings });
}

const apply = methodItem(42, 'Apply', {
  method_inputs: '[{"name":"deviceId","type":"String"}]', method_outputs: statusOutputs,
  item_prescript: '{"status":true,"message":"ok"}',
});
const reset = methodItem(41, 'Reset', {
  method_inputs: '[{"name":"force","type":"Boolean"}]', method_outputs: statusOutputs,
  item_prescript: '{"status":true,"message":"reset"}',
});

// NodeIds of a method's argument properties, as the client finds them by browse path.
async function argumentNodeIds(port, methodName) {
  return withSession(port, async (session) => {
    const index = (await session.readNamespaceArray()).indexOf(ns);
    assert.ok(index > 0);
    const ids = {};
    for (const property of ['InputArguments', 'OutputArguments']) {
      const result = await session.translateBrowsePath(
        makeBrowsePath(`ns=${index};s=${methodName}`, `.${property}`));
      assert.strictEqual(result.statusCode, StatusCodes.Good, `${methodName} ${property}`);
      assert.strictEqual(result.targets.length, 1);
      ids[property] = result.targets[0].targetId;
    }
    return { index, ids };
  });
}

describe('method argument NodeIds', { timeout: 120000 }, () => {
  let host;

  after(async () => {
    if (host) await host.stop();
  });

  it('stay the same after another method is added in front and the host restarts', async () => {
    const port = await freePort();
    host = new Host({ devices: [opcDevice(1, port, {}, [apply])] });
    await host.start([port]);
    const before = await argumentNodeIds(port, 'Apply');
    for (const property of ['InputArguments', 'OutputArguments']) {
      const nodeId = before.ids[property];
      assert.strictEqual(nodeId.namespace, before.index, `${property} lives in the method's namespace`);
      assert.strictEqual(nodeId.value, `Apply.${property}`);
    }
    await host.stop({ keepFiles: true });

    host.config.devices = [opcDevice(1, port, {}, [reset, apply])];
    await host.start([port]);
    const after = await argumentNodeIds(port, 'Apply');
    for (const property of ['InputArguments', 'OutputArguments']) {
      assert.strictEqual(after.ids[property].toString(), before.ids[property].toString(), property);
    }
    const added = await argumentNodeIds(port, 'Reset');
    assert.strictEqual(added.ids.InputArguments.value, 'Reset.InputArguments');
  });
});
