// Starts the built server on a loopback port for one test file and stops it
// again. The port is picked free beforehand; should another process take
// it before the server binds, the start is retried on a new port.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const defaultBinary = path.resolve(here, '../build/server/ostrel');

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForHealth(base, child, deadline) {
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) return false;
    try {
      const res = await fetch(`${base}/healthz`);
      if (res.ok && (await res.text()) === 'ok') return true;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  return false;
}

// `env`: extra environment for the server (OSTREL_TOKEN and the like);
// `port`: a port to bind again (a restart under the same address);
// `data`: the data folder of an earlier start to go on with (a new one is
// made otherwise; an `env` that sets OSTREL_DATA to undefined leaves the
// server its default); `cwd`: the folder it is started from. stop()
// removes the folder unless told to keep it.
// Resolves to { base, port, data, stop, output } (output(): what the
// server printed so far).
export async function startServer({ env = {}, attempts = 5, port: fixedPort, data, cwd } = {}) {
  const ownData = !data;
  const dataDir = data || mkdtempSync(path.join(tmpdir(), 'ostrel-e2e-data-'));
  const binary = path.resolve(process.env.OSTREL_SERVER_BIN || defaultBinary);
  const inherited = { ...process.env };
  for (const name of ['OSTREL_PERSONAL', 'OSTREL_TOKEN', 'OSTREL_PASSWORD', 'OSTREL_ADDR']) {
    delete inherited[name];
  }
  let lastOutput = '';
  for (let attempt = 0; attempt < attempts; attempt++) {
    const port = fixedPort || (await freePort());
    const base = `http://127.0.0.1:${port}`;
    const child = spawn(binary, [], {
      cwd,
      env: {
        OSTREL_WORKERS: '1',
        ...inherited,
        OSTREL_DATA: dataDir,
        ...env,
        OSTREL_ADDR: `127.0.0.1:${port}`,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const exited = new Promise((resolve) => child.once('exit', resolve));
    if (await waitForHealth(base, child, Date.now() + 60_000)) {
      // `keepData`: the folder outlives this start (a restart follows);
      // `signal`: SIGKILL ends it as a crash or a power cut would.
      const stop = async ({ keepData = false, signal = 'SIGINT' } = {}) => {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill(signal);
          const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
          await exited;
          clearTimeout(timer);
        }
        if (!keepData) rmSync(dataDir, { recursive: true, force: true });
      };
      return { base, port, data: dataDir, stop, output: () => output };
    }
    child.kill('SIGKILL');
    await exited;
    lastOutput = output;
  }
  if (ownData) rmSync(dataDir, { recursive: true, force: true });
  throw new Error(`the server did not start:\n${lastOutput}`);
}

// The Chromium the browser tests drive: OSTREL_CHROMIUM, else Debian's.
export function chromiumPath() {
  for (const p of [process.env.OSTREL_CHROMIUM, '/usr/lib/chromium/chromium', '/usr/bin/chromium']) {
    if (p && existsSync(p)) return p;
  }
  throw new Error('chromium is not installed (scripts/setup installs it)');
}
