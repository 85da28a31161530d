// node-opcua client sessions for the end-to-end tests, with a client PKI of their
// own in a temporary folder so that no test touches the user's node-opcua store.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { OPCUAClient, MessageSecurityMode, SecurityPolicy, AttributeIds } = require('node-opcua-client');
const { OPCUACertificateManager } = require('node-opcua-certificate-manager');
const { makeIdentity } = require('./harness');

const clientApplicationUri = 'urn:zel:e2e:client';
let pki;

// One store and one client certificate for the whole test process. openssl makes
// the certificate: node-opcua's own generation takes many seconds.
function clientPki() {
  if (!pki) {
    const rootFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-e2e-pki-'));
    process.once('exit', () => fs.rmSync(rootFolder, { recursive: true, force: true }));
    const identity = makeIdentity(rootFolder, 'client', clientApplicationUri);
    const manager = new OPCUACertificateManager({
      rootFolder, automaticallyAcceptUnknownCertificate: true, disableFileWatchers: true,
    });
    pki = manager.initialize().then(() => ({ manager, identity }));
  }
  return pki;
}

async function createClient({ securityMode = MessageSecurityMode.None, securityPolicy = SecurityPolicy.None } = {}) {
  const { manager, identity } = await clientPki();
  return OPCUAClient.create({
    applicationName: 'ZEL e2e client',
    applicationUri: clientApplicationUri,
    certificateFile: identity.certPem,
    privateKeyFile: identity.keyPem,
    endpointMustExist: false,
    connectionStrategy: { maxRetry: 1, initialDelay: 100, maxDelay: 200 },
    requestedSessionTimeout: 20000,
    securityMode,
    securityPolicy,
    clientCertificateManager: manager,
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
