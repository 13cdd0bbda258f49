// The MCP endpoint through the official SDK client, as agents use it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer } from './server.mjs';

const fileCall = { timeout: 120_000 };

async function connect(base, headers = {}) {
  const client = new Client({ name: 'e2e', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`${base}/mcp`), {
    requestInit: { headers },
  });
  await client.connect(transport);
  return { client, transport };
}

const textOf = (result) => result.content[0].text;
const linkIn = (text) => text.match(/https?:\/\/\S+\/r\/[0-9a-f]{32}/)?.[0];

function agentSession(getBase, headers = {}) {
  let client;
  let transport;
  before(async () => {
    ({ client, transport } = await connect(getBase(), headers));
  });
  after(async () => {
    await client?.close();
  });

  test('the session id is 32 hex digits and the three tools are listed', async () => {
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ['mask_text', 'mask_file', 'restore_text'],
    );
  });

  test('placeholders stay the same across calls and a restore comes back as a link', async () => {
    const first = await client.callTool({
      name: 'mask_text',
      arguments: { text: '张三的电话是13812345678' },
    });
    assert.equal(textOf(first), '（已脱敏 2 处）\n[人名1]的电话是[手机号1]');
    // Without the NER model the rules need a cue to find the name again.
    const second = await client.callTool({
      name: 'mask_text',
      arguments: { text: '经办人：张三，明天到' },
    });
    assert.equal(textOf(second), '（已脱敏 1 处）\n经办人：[人名1]，明天到');

    const restored = await client.callTool({
      name: 'restore_text',
      arguments: { text: '[人名1]已确认，电话[手机号1]', title: '合同摘要' },
    });
    const reply = textOf(restored);
    assert.ok(!reply.includes('张三') && !reply.includes('13812345678'), reply);
    const link = linkIn(reply);
    assert.ok(link, reply);

    const page = await fetch(link);
    assert.equal(page.status, 200);
    const download = await fetch(`${link}/download`);
    assert.equal(download.status, 200);
    assert.equal(await download.text(), '张三已确认，电话13812345678');
    const disposition = download.headers.get('content-disposition');
    const name = decodeURIComponent(disposition.split("filename*=UTF-8''")[1]);
    assert.equal(name, '合同摘要.txt');
  });

  test('an unknown tool is a tool error, not a thrown error', async () => {
    const result = await client.callTool({ name: 'no_such_tool', arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), '没有这个工具：no_such_tool');
  });

  test('a plain-text file is masked behind a download link', async () => {
    const result = await client.callTool(
      {
        name: 'mask_file',
        arguments: {
          filename: 'a.txt',
          content_base64: Buffer.from('张三的电话是13812345678').toString('base64'),
        },
      },
      undefined,
      fileCall,
    );
    assert.notEqual(result.isError, true, textOf(result));
    const link = linkIn(textOf(result));
    const download = await fetch(`${link}/download`);
    const disposition = download.headers.get('content-disposition');
    assert.equal(decodeURIComponent(disposition.split("filename*=UTF-8''")[1]), 'a（脱敏）.txt');
    assert.equal(await download.text(), '[人名1]的电话是[手机号1]');
  });
}

describe('without a token', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(async () => {
    await server?.stop();
  });
  agentSession(() => server.base);
});

describe('with a token', () => {
  let server;
  before(async () => {
    server = await startServer({ env: { OSTREL_TOKEN: 's3cret' } });
  });
  after(async () => {
    await server?.stop();
  });

  test('connecting without the token is refused with 401 naming the Bearer scheme', async () => {
    await assert.rejects(connect(server.base), (err) => err.code === 401);
    const res = await fetch(`${server.base}/mcp`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{"jsonrpc":"2.0","id":1,"method":"ping"}',
    });
    assert.equal(res.status, 401);
    assert.equal(res.headers.get('www-authenticate'), 'Bearer');
  });

  agentSession(() => server.base, { Authorization: 'Bearer s3cret' });
});

// After a restart (or the four-hour sweep, or DELETE) an agent's session is
// gone: its old id gets 404, the client starts a new session, and that one
// numbers after every placeholder handed out before, kept in the data
// folder across the restart: an old answer restores to nobody new.
describe('a session that ends between calls', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(async () => {
    await server?.stop();
  });

  async function restoredText(client, text) {
    const result = await client.callTool({ name: 'restore_text', arguments: { text } });
    const said = textOf(result);
    const download = await fetch(`${linkIn(said)}/download`);
    return { said, text: await download.text() };
  }

  test('404, a new session, and no wrong restore after a restart or DELETE', async () => {
    let { client, transport } = await connect(server.base);
    const first = await client.callTool({
      name: 'mask_text',
      arguments: { text: '经办人：张三，手机13812345678' },
    });
    assert.equal(textOf(first), '（已脱敏 2 处）\n经办人：[人名1]，手机[手机号1]');
    const oldId = transport.sessionId;
    const answer = '[人名1]已确认，请回电[手机号1]';

    await server.stop({ keepData: true });
    server = await startServer({ port: server.port, data: server.data });

    // The old session is unknown: the restore is refused, not answered with
    // whatever a new table holds.
    await assert.rejects(
      client.callTool({ name: 'restore_text', arguments: { text: answer } }),
      (err) => err.code === 404 && /请重新 initialize/.test(err.message),
    );
    await client.close();

    ({ client, transport } = await connect(server.base));
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    assert.notEqual(transport.sessionId, oldId);

    // Another person in the new session takes numbers the old one never
    // handed out: after a restart, those after the block the data folder
    // reserved.
    const second = await client.callTool({
      name: 'mask_text',
      arguments: { text: '经办人：李四，手机13999998888' },
    });
    assert.equal(textOf(second), '（已脱敏 2 处）\n经办人：[人名33]，手机[手机号33]');

    // The old answer restores nothing, and says which placeholders it kept.
    const stale = await restoredText(client, answer);
    assert.match(stale.said, /还原了 0 处占位符。以下占位符没有还原/);
    assert.match(stale.said, /：\[人名1\]、\[手机号1\]。/);
    assert.equal(stale.text, answer);

    // The new session's own answer restores to its own person.
    const fresh = await restoredText(client, '[人名33]，[手机号33]');
    assert.match(fresh.said, /还原了 2 处占位符。$/);
    assert.equal(fresh.text, '李四，13999998888');

    // Ending the session on purpose: its id is then unknown, and the next
    // session numbers after it too.
    const id = transport.sessionId;
    await transport.terminateSession();
    const gone = await fetch(`${server.base}/mcp`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'mcp-session-id': id },
      body: '{"jsonrpc":"2.0","id":1,"method":"ping"}',
    });
    assert.equal(gone.status, 404);
    await client.close();

    ({ client, transport } = await connect(server.base));
    const third = await client.callTool({
      name: 'mask_text',
      arguments: { text: '经办人：王五，手机13700001111' },
    });
    assert.equal(textOf(third), '（已脱敏 2 处）\n经办人：[人名34]，手机[手机号34]');
    for (const old of [answer, '[人名33]，[手机号33]']) {
      const again = await restoredText(client, old);
      assert.match(again.said, /还原了 0 处占位符。/);
      assert.equal(again.text, old);
    }
    // Written full-width, as agents often do, a placeholder is the same one.
    const wide = await restoredText(client, '［人名３４］，[手机号３４]');
    assert.match(wide.said, /还原了 2 处占位符。$/);
    assert.equal(wide.text, '王五，13700001111');
    await client.close();
  });
});

// Two servers on one data folder (two instances behind a balancer, a
// restart that overlaps the old process): an agent's answer from one never
// restores to a person of the other, however their maskings interleave.
describe('two servers sharing a data folder', () => {
  let a;
  let b;
  before(async () => {
    a = await startServer();
    b = await startServer({ data: a.data });
  });
  after(async () => {
    await b?.stop({ keepData: true });
    await a?.stop();
  });

  test('no placeholder is handed out twice and none restores to the other side', async () => {
    const agents = await Promise.all([connect(a.base), connect(b.base)]);
    const seen = new Map();
    const maskOn = async (side, i) => {
      const { client } = agents[side];
      const phone = String(13800000000 + side * 1000 + i);
      const result = await client.callTool({
        name: 'mask_text',
        arguments: { text: `请回电，手机${phone}` },
      });
      const text = textOf(result);
      for (const placeholder of text.match(/\[[^\]]+\]/g) ?? []) {
        assert.ok(!seen.has(placeholder), `${placeholder} twice: ${text} / ${seen.get(placeholder)}`);
        seen.set(placeholder, text);
      }
      return text;
    };
    // Forty on each, in turn and at once.
    for (let i = 0; i < 20; i++) {
      await maskOn(0, i);
      await maskOn(1, i);
    }
    await Promise.all(
      Array.from({ length: 20 }, (_, i) => Promise.all([maskOn(0, 20 + i), maskOn(1, 20 + i)])),
    );
    assert.equal(seen.size, 80);

    // A's first answer, restored in a new session on B, gives nobody.
    const answer = [...seen.keys()][0];
    assert.equal(answer, '[手机号1]');
    const { client } = await connect(b.base);
    await client.callTool({ name: 'mask_text', arguments: { text: '经办人：李四，手机13999998888' } });
    const restored = textOf(
      await client.callTool({ name: 'restore_text', arguments: { text: `${answer}的电话` } }),
    );
    assert.match(restored, /还原了 0 处占位符。/);
    await client.close();
    await Promise.all(agents.map(({ client: c }) => c.close()));
  });
});

// The default data folder lies where a service manager put it, never in
// the folder the server was started from: a restart from elsewhere goes on
// with the same record, and the start says which record it found or made.
describe('a restart from another working directory', () => {
  const state = mkdtempSync(path.join(tmpdir(), 'ostrel-e2e-state-'));
  const places = [mkdtempSync(path.join(tmpdir(), 'ostrel-e2e-cwd-')), tmpdir()];
  after(() => {
    for (const folder of [state, places[0]]) rmSync(folder, { recursive: true, force: true });
  });

  test('numbers go on after the record in the same folder', async () => {
    const env = { OSTREL_DATA: undefined, STATE_DIRECTORY: state };
    const record = path.join(state, 'mcp-placeholder-numbers.json');
    let server = await startServer({ env, data: state, cwd: places[0] });
    assert.match(server.output(), new RegExp(`MCP 占位符编号记录 ${record}：新建`));
    let { client } = await connect(server.base);
    const first = await client.callTool({ name: 'mask_text', arguments: { text: '经办人：张三' } });
    assert.equal(textOf(first), '（已脱敏 1 处）\n经办人：[人名1]');
    await client.close();
    await server.stop({ keepData: true });

    server = await startServer({ env, data: state, cwd: places[1] });
    assert.match(server.output(), new RegExp(`MCP 占位符编号记录 ${record}：已有`));
    ({ client } = await connect(server.base));
    const second = await client.callTool({ name: 'mask_text', arguments: { text: '经办人：李四' } });
    assert.equal(textOf(second), '（已脱敏 1 处）\n经办人：[人名33]');
    assert.equal(readFileSync(record, 'utf8'), '{"人名":64}\n');
    await client.close();
    await server.stop({ keepData: true });
  });
});
