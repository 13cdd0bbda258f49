// An MCP host under load, through the official SDK client as agents use it:
// SESSIONS sessions opened at once from one address, each making CALLS
// mask_text calls (one after another, or all at once with PARALLEL=1) of a
// short Chinese text with a mobile number never sent before, against the
// server with its default settings (models loaded, default engines and
// connection caps). Prints the calls that failed (with their messages,
// counted) and calls per second; exits 1 on any failed call. Not part of `make test`.
//
//   node bench/mcp_sessions_load.mjs [build-dir]
//     SESSIONS (50), CALLS (20), PARALLEL (0), ROUNDS (3), MCP_BASE (a running
//     server to load instead of starting one)
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const buildDir = path.resolve(process.argv[2] || path.join(root, 'build'));
process.env.OSTREL_SERVER_BIN ||= path.join(buildDir, 'server', 'ostrel');
const require = createRequire(path.join(root, 'e2e', 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { startServer } = await import(path.join(root, 'e2e', 'server.mjs'));

const SESSIONS = Number(process.env.SESSIONS || 50);
const CALLS = Number(process.env.CALLS || 20);
const PARALLEL = process.env.PARALLEL === '1';
const ROUNDS = Number(process.env.ROUNDS || 3);

let server = null;
let base = process.env.MCP_BASE;
if (!base) {
  // The shipped defaults: the checkout's models, two engines, no caps set.
  process.chdir(root);
  server = await startServer({ env: { OSTREL_WORKERS: '2', OSTREL_MODELS: path.join(root, 'models') }, attempts: 3 });
  base = server.base;
}

const failures = new Map();
function failed(what, e) {
  const cause = e?.cause ? ` (${e.cause.code || ''} ${e.cause.message || e.cause})` : '';
  const text = `${what}: ${e?.message || e}${cause}`;
  failures.set(text, (failures.get(text) || 0) + 1);
}

let serial = 0;
async function session(round, s) {
  const client = new Client({ name: 'load', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`${base}/mcp`));
  try {
    await client.connect(transport);
  } catch (e) {
    failed('connect', e);
    return 0;
  }
  let done = 0;
  const call = async (c) => {
    const phone = `13${String(round % 10)}${String(++serial).padStart(8, '0')}`;
    try {
      const result = await client.callTool({
        name: 'mask_text',
        arguments: { text: `会话${s}第${c}次：张三的电话是${phone}，住北京市朝阳区建国路88号。` },
      });
      if (result.isError) failed('tool error', new Error(result.content?.[0]?.text));
      else done++;
    } catch (e) {
      failed('call', e);
    }
  };
  if (PARALLEL) {
    await Promise.all(Array.from({ length: CALLS }, (_, c) => call(c)));
  } else {
    for (let c = 0; c < CALLS; c++) await call(c);
  }
  try {
    await client.close();
  } catch (e) {
    failed('close', e);
  }
  return done;
}

let totalFailed = 0;
try {
  for (let round = 1; round <= ROUNDS; round++) {
    failures.clear();
    const start = performance.now();
    const done = (await Promise.all(Array.from({ length: SESSIONS }, (_, s) => session(round, s)))).reduce(
      (a, b) => a + b,
      0,
    );
    const seconds = (performance.now() - start) / 1000;
    const expected = SESSIONS * CALLS;
    const lost = expected - done;
    totalFailed += lost;
    console.log(
      `round ${round}: ${SESSIONS} sessions × ${CALLS} calls${PARALLEL ? ' (parallel)' : ''}: ` +
        `${done} of ${expected} answered, failed calls: ${lost}, ` +
        `${(done / seconds).toFixed(0)} calls/s, ${seconds.toFixed(1)} s`,
    );
    for (const [text, n] of failures) console.log(`    ${n} × ${text}`);
  }
} finally {
  await server?.stop();
}
console.log(totalFailed === 0 ? 'no failed calls' : `FAILED: ${totalFailed} calls`);
process.exit(totalFailed === 0 ? 0 : 1);
