// Encrypted endpoints and logins of a device that loads the host's certificate and
// key ("ZEL"), with certificates made by openssl for this run.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { MessageSecurityMode, SecurityPolicy, UserTokenType } = require('node-opcua-client');
const { Host, applicationUriOf, childEnv, freePort, hashPassword, makeIdentity, opcDevice } = require('./harness');
const { openSession, readServerState, withSession } = require('./client');

const deviceName = 'Secure Line';
const allPolicies = [
  'Basic128Rsa15', 'Basic256', 'Basic256Sha256', 'Aes128_Sha256_RsaOaep', 'Aes256_Sha256_RsaPss',
];
// Their handshakes decrypt with RSA PKCS#1 v1.5, which Node.js allows only after a security revert.
const legacyPolicies = ['Basic128Rsa15', 'Basic256'];
const modes = ['Sign', 'SignAndEncrypt'];
const secure = {
  securityPolicy: SecurityPolicy.Basic256Sha256, securityMode: MessageSecurityMode.SignAndEncrypt,
};
const running = 0;

function legacyProbe(port, cases) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath,
      ['--security-revert=CVE-2023-46809', path.join(__dirname, 'session_probe.js'), String(port), ...cases],
      { timeout: 90000, env: childEnv() }, (error, stdout, stderr) => {
        if (error) reject(new Error(`${error.message}\n${stderr}`));
        else resolve(JSON.parse(stdout.trim().split('\n').pop()));
      });
  });
}

describe('security of a device with the host certificate', { timeout: 240000 }, () => {
  let host;
  let port;
  let user;
  let stranger;
  const password = 'Corr3ct-horse';

  before(async () => {
    port = await freePort();
    host = new Host({
      settings: {
        zel_directory: '.',
        tls_certification_directory: 'certs',
        tls_certification_file: 'server_cert.der',
        tls_private_key_file: 'server_key.der',
        plugin_directory: 'plugins',
      },
      users: [{ name: 'operator', password_hash: hashPassword(password) }],
      files: [
        { id: 1, plugin_id: 1, name: 'Operator certificate', file_name: 'operator_cert.der', device_id: 1,
          settings: { category: '2' } },
        // Category 1 is a server key: never compared with a user certificate, even when the bytes match.
        { id: 2, plugin_id: 1, name: 'Not a user certificate', file_name: 'stranger_cert.der', device_id: 1,
          settings: { category: '1' } },
      ],
      devices: [{
        ...opcDevice(1, port, {
          certificate: 'ZEL', key: 'ZEL', anonymous_user: '1',
          security_mode_none: '0', security_mode_sign: '1', security_mode_sign_and_encrypt: '1',
          ...Object.fromEntries(allPolicies.map((p) => [`security_policy_${p.toLowerCase()}`, '1'])),
        }),
        name: deviceName,
      }],
    });
    const certs = host.file('certs');
    const files = host.file(path.join('plugins', 'opc_ua_server', 'files'));
    fs.mkdirSync(certs);
    fs.mkdirSync(files, { recursive: true });
    const server = makeIdentity(certs, 'server', applicationUriOf(deviceName));
    assert.ok(fs.existsSync(server.certDer) && fs.existsSync(server.keyDer));
    user = makeIdentity(files, 'operator', 'urn:zel:e2e:operator');
    stranger = makeIdentity(files, 'stranger', 'urn:zel:e2e:stranger');
    await host.start([port]);
    await host.logged('Adding certificate to server (Secure Line): ZEL');
  });

  after(async () => {
    if (host) await host.stop();
  });

  it('offers every policy in Sign and SignAndEncrypt', async () => {
    const { client, close } = await openSession(port);
    const endpoints = await client.getEndpoints().finally(close);
    const offered = endpoints.map((e) => `${e.securityPolicyUri.split('#')[1]}:${MessageSecurityMode[e.securityMode]}`);
    for (const policy of allPolicies) {
      for (const mode of modes) assert.ok(offered.includes(`${policy}:${mode}`), `${policy}:${mode} in ${offered}`);
    }
  });

  for (const policy of allPolicies.filter((p) => !legacyPolicies.includes(p))) {
    for (const mode of modes) {
      it(`${policy} ${mode} carries a session that reads the server state`, async () => {
        const state = await withSession(port, readServerState, {
          securityPolicy: SecurityPolicy[policy], securityMode: MessageSecurityMode[mode],
        });
        assert.strictEqual(state, running);
      });
    }
  }

  it('Basic128Rsa15 and Basic256 in both modes carry sessions (in a client with the RSA revert)', async () => {
    const cases = legacyPolicies.flatMap((policy) => modes.map((mode) => `${policy}:${mode}`));
    const results = await legacyProbe(port, cases);
    assert.deepStrictEqual(results.map((r) => [`${r.policy}:${r.mode}`, r.error || r.state]),
      cases.map((c) => [c, running]));
  });

  it('accepts a user name with the right password and refuses a wrong one', async () => {
    const login = (userName, secret) => withSession(port, readServerState, {
      ...secure, userIdentity: { type: UserTokenType.UserName, userName, password: secret },
    });
    assert.strictEqual(await login('operator', password), running);
    await assert.rejects(login('operator', 'wrong'), /BadUserAccessDenied|BadIdentityTokenRejected/);
    await assert.rejects(login('nobody', password), /BadUserAccessDenied|BadIdentityTokenRejected/);
  });

  it('accepts an uploaded user certificate and refuses any other', async () => {
    const login = (identity) => withSession(port, readServerState, {
      ...secure,
      userIdentity: {
        type: UserTokenType.Certificate,
        certificateData: fs.readFileSync(identity.certDer),
        privateKey: fs.readFileSync(identity.keyPem, 'utf8'),
      },
    });
    assert.strictEqual(await login(user), running);
    await assert.rejects(login(stranger), /BadIdentityTokenRejected|BadUserAccessDenied/);
  });
});
