// node-opcua client sessions for the end-to-end tests, with a client PKI of their
// own in a temporary folder so that no test touches the user's node-opcua store.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OPCUAClient, MessageSecurityMode, SecurityPolicy, AttributeIds } = require('node-opcua-client');
const { OPCUACertificateManager } = require('node-opcua-certificate-manager');

let pki;

// One store for the whole test process: creating the client's own certificate
// costs a key generation, which only the first session pays.
function clientCertificateManager() {
  if (!pki) {
    const rootFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-e2e-pki-'));
    process.once('exit', () => fs.rmSync(rootFolder, { recursive: true, force: true }));
    const manager = new OPCUACertificateManager({
      rootFolder, automaticallyAcceptUnknownCertificate: true, disableFileWatchers: true,
    });
    pki = manager.initialize().then(() => manager);
  }
  return pki;
}

async function createClient({ securityMode = MessageSecurityMode.None, securityPolicy = SecurityPolicy.None } = {}) {
  return OPCUAClient.create({
    applicationName: 'ZEL e2e client',
    endpointMustExist: false,
    connectionStrategy: { maxRetry: 1, initialDelay: 100, maxDelay: 200 },
    requestedSessionTimeout: 20000,
    defaultTransactionTimeout: 15000,
    securityMode,
    securityPolicy,
    clientCertificateManager: await clientCertificateManager(),
  });
}

// Connects and opens a session; `close` ends both, also after a failed step.
async function openSession(port, { securityMode, securityPolicy, userIdentity } = {}) {
  const client = await createClient({ securityMode, securityPolicy });
  let session;
  const close = async () => {
    if (session) await session.close().catch(() => {});
    await client.disconnect().catch(() => {});
  };
  try {
    await client.connect(`opc.tcp://127.0.0.1:${port}`);
    session = await client.createSession(userIdentity);
  } catch (error) {
    await close();
    throw error;
  }
  return { client, session, close };
}

// Runs fn(session) in a session that is closed afterwards, whatever fn does.
async function withSession(port, fn, options) {
  const opened = await openSession(port, options);
  try {
    return await fn(opened.session);
  } finally {
    await opened.close();
  }
}

// Server_ServerStatus_State: 0 is Running.
async function readServerState(session) {
  const dataValue = await session.read({ nodeId: 'ns=0;i=2259', attributeId: AttributeIds.Value });
  return dataValue.value.value;
}

module.exports = { createClient, openSession, readServerState, withSession };
