// The desktop edition's page in headless Chromium, opened the way the
// program opens it: from the launch page the server writes for the user's
// browser. The settings page's two switches say what they send where, are
// saved with the settings, and automatic update checks do what they say.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { chromiumPath } from './server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const binary = process.env.OSTREL_SERVER_BIN || path.join(root, 'build', 'server', 'ostrel');
const DATA = 'app.ostrel.reredizevid';
const cleanups = [];
after(async () => {
  for (const fn of cleanups.reverse()) await fn();
});

// An update feed offering 9.9.9; counts the requests it gets.
async function startFeed() {
  const feed = { requests: 0 };
  const server = createServer((req, res) => {
    feed.requests++;
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ version: '9.9.9', notes: '新版本' }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  feed.url = `http://127.0.0.1:${server.address().port}/latest.json`;
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return feed;
}

// The tests' stand-in for the error-report service (built beside the
// server), which logs each request it gets; none when it is not built.
async function startReportService() {
  const program = process.env.OSTREL_FAKE_SERVICE || path.join(path.dirname(binary), 'fake_service');
  if (!existsSync(program)) return null;
  const dir = mkdtempSync(path.join(tmpdir(), 'ostrel-report-service-'));
  const portFile = path.join(dir, 'port');
  const log = path.join(dir, 'requests.log');
  const child = spawn(program, [portFile, log], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  const deadline = Date.now() + 20_000;
  while (!existsSync(portFile) || !/\n$/.test(readFileSync(portFile, 'utf8'))) {
    if (Date.now() > deadline || child.exitCode !== null) throw new Error('the report service did not start');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const port = Number(readFileSync(portFile, 'utf8'));
  // The bodies posted to `route`, in order.
  const posted = (route) => {
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n') : [];
    const bodies = [];
    for (let i = 0; i + 1 < lines.length; i++) if (lines[i] === `POST ${route}`) bodies.push(JSON.parse(lines[i + 1]));
    return bodies;
  };
  return { url: `http://127.0.0.1:${port}/ok`, posted };
}

// A personal server in a home of its own; its port and data folder.
async function startPersonal(home, feedUrl, env = {}) {
  const child = spawn(binary, ['--personal'], {
    env: {
      HOME: home,
      TMPDIR: path.join(home, 'tmp'),
      PATH: process.env.PATH,
      OSTREL_NO_BROWSER: '1',
      OSTREL_MODELS: path.join(home, 'no-models'),
      OSTREL_WEB: path.join(root, 'web', 'app'),
      OSTREL_SHIM: path.join(root, 'web'),
      OSTREL_UPDATE_URL: feedUrl,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  const deadline = Date.now() + 60_000;
  let match;
  while (!(match = output.match(/已启动：http:\/\/127\.0\.0\.1:(\d+)\//))) {
    if (Date.now() > deadline || child.exitCode !== null) throw new Error(`no start:\n${output}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { port: Number(match[1]), data: path.join(home, '.local', 'share', DATA) };
}

// The launch page a later start of the user gets, asked for with the
// instance record's secret.
async function launchPage(server) {
  const secret = JSON.parse(readFileSync(path.join(server.data, 'browser-instance.json'), 'utf8')).key;
  const reply = await fetch(`http://127.0.0.1:${server.port}/_launch`, {
    method: 'POST',
    headers: { 'X-Ostrel-Instance': secret },
  });
  assert.equal(reply.status, 200);
  return reply.text();
}

async function newHome() {
  const home = mkdtempSync(path.join(tmpdir(), 'ostrel-personal-page-'));
  mkdirSync(path.join(home, 'tmp'));
  return home;
}

let browser;
async function openFromLaunchPage(server) {
  browser ??= await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-sandbox'] });
  if (!cleanups.includes(closeBrowser)) cleanups.unshift(closeBrowser);
  const context = await browser.newContext({ locale: 'zh-CN' });
  const page = await context.newPage();
  const file = await launchPage(server);
  const address = readFileSync(file, 'utf8').match(/url=(http:[^"]+)"/)[1];
  await page.goto('file://' + file);
  await page.waitForURL(`http://127.0.0.1:${server.port}/`);
  await page.getByRole('tab', { name: '设置' }).waitFor();
  return { page, context, file, address };
}
async function closeBrowser() {
  if (browser) await browser.close();
}

test('the launch page opens the app once; the switches say what they send and are saved', async () => {
  const feed = await startFeed();
  const server = await startPersonal(await newHome(), feed.url);
  const { page, context, file, address } = await openFromLaunchPage(server);
  // Used: the page is gone, and its address opens nothing any more in a
  // browser without the cookie.
  assert.equal(existsSync(file), false);
  const other = await browser.newContext({ locale: 'zh-CN' });
  const again = await other.newPage();
  const reply = await again.goto(address);
  assert.equal(reply.status(), 403);
  assert.match(await again.content(), /请从应用程序菜单打开Veskor/);
  await other.close();

  await page.getByRole('tab', { name: '设置' }).click();
  const report = page.getByRole('checkbox', { name: '自动发送错误报告' });
  const update = page.getByRole('checkbox', { name: '自动检查更新' });
  // The screen draws what the server holds once its reads are back.
  await report.waitFor();
  for (let i = 0; i < 100 && !(await report.isChecked()); i++) await page.waitForTimeout(100);
  // Without a settings file both are on, as the personal defaults say.
  assert.equal(await report.isChecked(), true);
  assert.equal(await update.isChecked(), true);
  const hint = async (box) => page.locator('#' + (await box.getAttribute('aria-describedby'))).textContent();
  assert.match(await hint(report), /错误报告服务.*替换成占位符/);
  assert.match(await hint(update), /更新服务.*不发送任何资料/);

  await report.uncheck();
  await update.uncheck();
  await page.getByRole('button', { name: '保存设置' }).click();
  await page.getByText('设置已保存').waitFor();
  const saved = JSON.parse(readFileSync(path.join(server.data, 'settings.json'), 'utf8'));
  assert.equal(saved.auto_report, false);
  assert.equal(saved.auto_update, false);
  await context.close();
});

test('with automatic update checks on the page says a newer version is offered, off it asks nothing', async () => {
  const feed = await startFeed();
  const on = await startPersonal(await newHome(), feed.url);
  const opened = await openFromLaunchPage(on);
  await opened.page.getByText('有新版本 9.9.9').waitFor({ timeout: 20_000 });
  assert.equal(feed.requests, 1);
  await opened.context.close();

  const offHome = await newHome();
  mkdirSync(path.join(offHome, '.local', 'share', DATA), { recursive: true });
  writeFileSync(path.join(offHome, '.local', 'share', DATA, 'settings.json'), JSON.stringify({ auto_update: false }));
  const off = await startPersonal(offHome, feed.url);
  const quiet = await openFromLaunchPage(off);
  await quiet.page.waitForTimeout(1500);
  assert.equal(feed.requests, 1);
  assert.equal(await quiet.page.getByText('有新版本').count(), 0);
  await quiet.context.close();
});

test('feedback is masked on this computer: the page shows what goes, and only that is sent', async (t) => {
  const service = await startReportService();
  if (!service) {
    t.skip('the fake report service is not built');
    return;
  }
  const feed = await startFeed();
  const server = await startPersonal(await newHome(), feed.url, { OSTREL_REPORT_URL: service.url });
  const { page, context } = await openFromLaunchPage(server);
  await page.getByRole('tab', { name: '设置' }).click();
  const typed = '打开 /home/wangjg/文档/王建国的合同.docx 时出错，客户王建国手机13811112222';
  const secrets = ['王建国', 'wangjg', '13811112222'];
  const box = page.getByRole('textbox', { name: '反馈内容' });
  await box.fill(typed);
  assert.match(await page.locator('#' + (await box.getAttribute('id')) + ' ~ p.hint').textContent(), /发送前先在本机.*替换成占位符.*给你看要发送的内容/);
  await page.getByRole('textbox', { name: '联系方式（可不填）' }).fill('wang@example.com');
  await page.getByRole('button', { name: '发送反馈' }).click();

  // The question shows the text as it will leave; 返回修改 sends nothing.
  const question = page.getByRole('dialog', { name: '要发送的反馈' });
  const shownText = question.locator('.report-preview');
  await shownText.waitFor();
  const shown = await shownText.textContent();
  for (const secret of secrets) assert.ok(!shown.includes(secret), `${secret} is shown as sent: ${shown}`);
  assert.match(shown, /^打开 ~\S*\[文件\]\.docx 时出错，客户\[人名\d+\]手机\[手机号\d+\]$/);
  await question.getByText('联系方式（按原样发送）：wang@example.com').waitFor();
  await question.getByRole('button', { name: '返回修改' }).click();
  await page.getByText('没有发送', { exact: true }).waitFor();
  assert.deepEqual(service.posted('/ok/api/report'), []);

  await page.getByRole('button', { name: '发送反馈' }).click();
  await question.getByRole('button', { name: '发送', exact: true }).click();
  await page.getByText('已发送', { exact: true }).waitFor();
  const sent = service.posted('/ok/api/report');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].kind, 'feedback');
  assert.equal(sent[0].message, shown);
  assert.equal(sent[0].contact, 'wang@example.com');
  for (const secret of secrets) assert.ok(!JSON.stringify(sent[0]).includes(secret), `${secret} was sent`);
  await context.close();
});
