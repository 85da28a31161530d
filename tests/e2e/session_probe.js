// Opens one secured session per policy and mode given on the command line and
// prints what each got as JSON. It runs in a child process started with
// --security-revert=CVE-2023-46809: Node.js refuses RSA PKCS#1 v1.5 decryption
// otherwise, which the Basic128Rsa15 and Basic256 handshakes need.
'use strict';
const { MessageSecurityMode, SecurityPolicy } = require('node-opcua-client');
const { readServerState, withSession } = require('./client');

async function probe(port, policyName, modeName) {
  try {
    const state = await withSession(port, readServerState, {
      securityPolicy: SecurityPolicy[policyName], securityMode: MessageSecurityMode[modeName],
    });
    return { policy: policyName, mode: modeName, state };
  } catch (error) {
    return { policy: policyName, mode: modeName, error: String(error.message || error) };
  }
}

async function main() {
  const [port, ...cases] = process.argv.slice(2);
  const results = [];
  for (const pair of cases) {
    const [policyName, modeName] = pair.split(':');
    results.push(await probe(Number(port), policyName, modeName));
  }
  process.stdout.write(`${JSON.stringify(results)}\n`);
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
