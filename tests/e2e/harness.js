// Starts zel-host on a generated configuration and stops it again.
'use strict';
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const zelHost = process.env.ZEL_HOST || path.resolve(__dirname, '../../build/bin/zel-host');
const plugin = process.env.ZEL_PLUGIN || path.resolve(__dirname, '../../build/bin/libopc_ua_server.so');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function waitFor(predicate, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A device of the plug-in with the given settings; every switch not named is off
// except security_policy_none and security_mode_none.
function opcDevice(id, port, settings = {}, items = []) {
  return {
    id, plugin_id: 1, name: `Device ${id}`, description: 'End-to-end device',
    settings: {
      port: String(port), certificate: 'none', key: 'none', anonymous_user: '1',
      security_mode_none: '1', security_mode_sign: '0', security_mode_sign_and_encrypt: '0',
      security_policy_none: '1', security_policy_basic128rsa15: '0', security_policy_basic256: '0',
      security_policy_basic256sha256: '0', security_policy_aes128_sha256_rsaoaep: '0',
      security_policy_aes256_sha256_rsapss: '0',
      ...settings,
    },
    items,
  };
}

class Host {
  constructor(config) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-e2e-'));
    this.configFile = path.join(this.dir, 'config.json');
    this.config = { cycle_ms: 200, plugins: [{ id: 1, name: 'opc_ua_server' }], ...config };
    this.log = '';
  }

  async start(ports) {
    fs.writeFileSync(this.configFile, JSON.stringify(this.config, null, 2));
    this.process = spawn(zelHost, ['--config', this.configFile, '--plugin', plugin, '--log-level', 'debug'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    this.process.stdout.on('data', (d) => { this.log += d; });
    this.process.stderr.on('data', (d) => { this.log += d; });
    this.exited = new Promise((resolve) => this.process.once('exit', (code) => resolve(code)));
    try {
      for (const port of ports) {
        await waitFor(() => portAccepts(port), 15000, `a server on port ${port}\n${this.log}`);
      }
    } catch (error) {
      await this.stop();
      throw error;
    }
  }

  // Waits until the host log holds text.
  async logged(text, timeoutMs = 10000) {
    await waitFor(async () => this.log.includes(text), timeoutMs, `log line "${text}"\n${this.log}`);
  }

  // A path inside the host's temporary folder, which holds the configuration.
  file(name) {
    return path.join(this.dir, name);
  }

  // Stops the host; keepFiles leaves its folder (database, certificates) for a restart.
  async stop({ keepFiles = false } = {}) {
    let code = this.process && this.process.exitCode;
    if (this.process && code === null) {
      this.process.kill('SIGTERM');
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(resolve, 15000, 'no exit within 15 s'); });
      code = await Promise.race([this.exited, timeout]);
      clearTimeout(timer);
      if (typeof code !== 'number') this.process.kill('SIGKILL');
    }
    if (!keepFiles) fs.rmSync(this.dir, { recursive: true, force: true });
    return code;
  }
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// An item record; read_write 0 (read and write) unless extra says otherwise.
function item(id, name, settings = {}, extra = {}) {
  return { id, name, read_write: 0, settings, ...extra };
}

// A hash for users[].password_hash, made by the host program itself.
function hashPassword(secret) {
  return execFileSync(zelHost, ['hash-password'], { input: `${secret}\n`, timeout: 30000 }).toString().trim();
}

// The environment for child processes: node-opcua's PKI code sets OPENSSL_CONF
// in its own process (at times to the text "undefined"), which breaks openssl.
function childEnv() {
  const env = { ...process.env };
  if (!env.OPENSSL_CONF || !fs.existsSync(env.OPENSSL_CONF)) delete env.OPENSSL_CONF;
  return env;
}

function openssl(args) {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60000, env: childEnv() });
}

// A self-signed RSA 2048 application certificate for applicationUri, as PEM and DER
// files named <dir>/<name>_cert.{pem,der} and <dir>/<name>_key.{pem,der}.
function makeIdentity(dir, name, applicationUri) {
  const base = path.join(dir, name);
  const made = {
    certPem: `${base}_cert.pem`, certDer: `${base}_cert.der`, keyPem: `${base}_key.pem`, keyDer: `${base}_key.der`,
  };
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '365',
    '-keyout', made.keyPem, '-out', made.certPem, '-subj', `/CN=${name}/O=ZEL Connect e2e`,
    '-addext', `subjectAltName=URI:${applicationUri},DNS:localhost`,
    '-addext', 'keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign',
    '-addext', 'extendedKeyUsage=serverAuth,clientAuth']);
  openssl(['x509', '-in', made.certPem, '-outform', 'DER', '-out', made.certDer]);
  openssl(['rsa', '-in', made.keyPem, '-outform', 'DER', '-out', made.keyDer]);
  return made;
}

// The application URI that a device's server announces (and its certificate should carry).
function applicationUriOf(deviceName) {
  return `urn:${deviceName.replace(/ /g, '.')}.ZELConnect`;
}

module.exports = {
  Host, applicationUriOf, childEnv, delay, freePort, hashPassword, item, makeIdentity, opcDevice, waitFor,
};
