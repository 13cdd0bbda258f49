// The browser front end's own costs, in headless Chromium against the built
// server on loopback (rules only, with an access password):
//   - first contentful paint of "/" after login, median of 5, and the bytes
//     of the page's scripts and styles;
//   - detect round trip on a 100 KB Chinese text with about 2,000 findings,
//     server and page time apart; the same at 400 KB;
//   - one kind change in the 100 KB view.
// Not part of `make test`.
//
//   node bench/frontend_bench.mjs [build-dir]
import { createRequire } from 'node:module';
import { readdirSync, statSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const buildDir = path.resolve(process.argv[2] || path.join(root, 'build'));
process.env.OSTREL_SERVER_BIN ||= path.join(buildDir, 'server', 'ostrel');
const require = createRequire(path.join(root, 'e2e', 'package.json'));
const { chromium } = require('playwright-core');
const { startServer, chromiumPath } = await import(path.join(root, 'e2e', 'server.mjs'));

const PASSWORD = 'bench';
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';

function assetBytes() {
  const files = [path.join(root, 'web', 'shim.js')];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = path.join(dir, name);
      if (statSync(p).isDirectory()) {
        if (name !== 'tests') walk(p);
      } else if (/\.(js|css)$/.test(name)) files.push(p);
    }
  };
  walk(path.join(root, 'web', 'app'));
  return files.reduce((a, f) => a + statSync(f).size, 0);
}

// About `kb` KB of Chinese text with two findings (a mobile number and an
// e-mail address) per line of roughly 100 bytes.
function chineseText(kb) {
  const lines = [];
  let bytes = 0;
  for (let i = 0; bytes < kb * 1024; i++) {
    const line = `第${i}条记录，联系电话139${String(10000000 + i * 7).slice(-8)}，邮箱user${i}@example.com，请按时处理。\n`;
    lines.push(line);
    bytes += Buffer.byteLength(line);
  }
  return lines.join('');
}

const server = await startServer({
  env: {
    OSTREL_PASSWORD: PASSWORD,
    OSTREL_MODELS: mkdtempSync(path.join(tmpdir(), 'ostrel-nomodels-')),
    OSTREL_WEB: path.join(root, 'web', 'app'),
    OSTREL_SHIM: path.join(root, 'web'),
  },
});
const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-sandbox'] });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(server.base + '/login');
  await page.getByPlaceholder('访问密码').fill(PASSWORD);
  await page.getByRole('button', { name: '进入' }).click();
  await page.getByRole('tab', { name: '文本' }).waitFor();

  const paints = [];
  for (let i = 0; i < 5; i++) {
    const p = await context.newPage();
    await p.goto(server.base + '/');
    await p.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
    paints.push(await p.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime));
    await p.close();
  }
  console.log(`first contentful paint of / (median of 5): ${ms(median(paints))}  [goal ≤ 300 ms]`);
  console.log(`scripts and styles: ${(assetBytes() / 1024).toFixed(1)} KB  [goal ≤ 200 KB]`);

  // One detect from the button to the painted view; the command's own time
  // is taken around the transport call.
  async function detectRound(text) {
    const visible = await page.getByRole('button', { name: '修改原文' }).isVisible();
    if (visible) await page.getByRole('button', { name: '修改原文' }).click();
    return page.evaluate(async (text) => {
      const area = document.querySelector('#panel-text textarea');
      area.value = text;
      area.dispatchEvent(new Event('input'));
      const server = window.ostrel;
      const original = server.cmd;
      let serverTime = 0;
      server.cmd = async (name, args) => {
        const t = performance.now();
        try {
          return await original(name, args);
        } finally {
          if (name === 'detect') serverTime = performance.now() - t;
          server.cmd = original;
        }
      };
      const heading = document.querySelector('#panel-text .panel-title');
      const before = heading.textContent;
      const button = [...document.querySelectorAll('#panel-text button')].find((b) => b.textContent === '检测');
      const t0 = performance.now();
      button.click();
      await new Promise((resolve) => {
        const check = () => (heading.textContent !== before ? resolve() : setTimeout(check, 1));
        check();
      });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const total = performance.now() - t0;
      return { total, server: serverTime, page: total - serverTime, spans: document.querySelectorAll('#panel-text mark').length };
    }, text);
  }

  const small = [];
  const large = [];
  for (let i = 0; i < 3; i++) small.push(await detectRound(chineseText(100)));
  for (let i = 0; i < 3; i++) large.push(await detectRound(chineseText(400)));
  const pick = (runs) => runs.slice().sort((a, b) => a.total - b.total)[1];
  const s = pick(small);
  const l = pick(large);
  console.log(`detect 100 KB (${s.spans} findings, median of 3): total ${ms(s.total)}, server ${ms(s.server)}, page ${ms(s.page)}  [goals: page ≤ 250 ms, total ≤ 1 s]`);
  console.log(`detect 400 KB (${l.spans} findings, median of 3): total ${ms(l.total)}, server ${ms(l.server)}, page ${ms(l.page)}; page ratio 400/100 = ${(l.page / s.page).toFixed(2)}  [goal ≤ 4.5]`);

  await detectRound(chineseText(100));
  const change = await page.evaluate(async () => {
    const group = document.querySelector('#panel-text details.group');
    if (!group.open) group.open = true;
    await new Promise((r) => setTimeout(r, 50));
    const first = document.querySelector('#panel-text button.finding');
    first.click();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const select = document.querySelector('#panel-text .editor select');
    const t0 = performance.now();
    select.value = 'Custom';
    select.dispatchEvent(new Event('change'));
    const script = performance.now() - t0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { total: performance.now() - t0, script };
  });
  console.log(`one kind change in the 100 KB view: ${ms(change.total)} (script ${ms(change.script)})  [goal ≤ 50 ms]`);
} finally {
  await browser.close();
  await server.stop();
}
