// Starts zel-host on a generated configuration and stops it again.
'use strict';
const { spawn } = require('node:child_process');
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

  async stop() {
    if (!this.process || this.process.exitCode !== null) return this.process && this.process.exitCode;
    this.process.kill('SIGTERM');
    const code = await this.exited;
    fs.rmSync(this.dir, { recursive: true, force: true });
    return code;
  }
}

module.exports = { Host, freePort, opcDevice, waitFor };
