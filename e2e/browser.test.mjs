// The browser front end in headless Chromium, driven the way people use it:
// controls are found by role and Chinese name only. The server runs with an
// access password and without models (rules only).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer, chromiumPath } from './server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const PASSWORD = 'e2e-口令-7';
const SENTENCE = '张三的电话是13812345678，青松计划下周启动。';
// Lines of a batch file that takes the server a second or more to mask.
const SLOW_LINES = 30_000;
const work = mkdtempSync(path.join(tmpdir(), 'ostrel-browser-'));
const shots = path.join(process.env.OSTREL_E2E_OUT || path.join(root, 'build', 'e2e'), 'screenshots');

let server;
let browser;
let context;
let page;
const problems = []; // console errors, page errors, requests off the origin, dialogs
const leaving = []; // the pages that asked before being left (reload, navigation)

function watch(p, base) {
  p.on('console', (m) => {
    // A command the server refuses answers 400 with its reason, which the
    // page shows; Chromium logs every such reply as well.
    if (m.type() === 'error' && !/status of 40[09]/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  p.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  p.on('dialog', (d) => {
    // The page asks before it is left with work on it; the tests leave.
    if (d.type() === 'beforeunload') {
      leaving.push(p);
      d.accept();
      return;
    }
    problems.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  p.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(base + '/') && !url.startsWith('data:') && !url.startsWith('blob:')) {
      problems.push(`request off the origin: ${url}`);
    }
  });
}

before(async () => {
  const models = mkdtempSync(path.join(tmpdir(), 'ostrel-nomodels-'));
  server = await startServer({
    env: {
      OSTREL_PASSWORD: PASSWORD,
      OSTREL_MODELS: models,
      OSTREL_WEB: path.join(root, 'web', 'app'),
      OSTREL_SHIM: path.join(root, 'web'),
    },
  });
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-sandbox'] });
  context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.base });
  page = await context.newPage();
  watch(page, server.base);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const tab = (name) => page.getByRole('tab', { name, exact: true });
const btn = (name) => page.getByRole('button', { name, exact: true });
const box = (name) => page.getByRole('textbox', { name, exact: true });
// Adds `text` by hand as a person's name and waits for its row.
const addNameByHand = async (text) => {
  await box('要添加的文字').fill(text);
  await page.getByRole('combobox', { name: '类型', exact: true }).selectOption('Person');
  await btn('添加').click();
  await page.getByRole('button', { name: new RegExp(`^${text}，人名，1 处`) }).waitFor();
};

// In 文本: detects `original`, adds 阿依古丽 (whom the rules alone miss)
// by hand and leaves `phone` unmasked, as a user reviewing a note would.
const reviewWithANameAddedByHand = async (original, person, phone) => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill(original);
  await btn('检测').click();
  await page.getByRole('button', { name: new RegExp(`^${person}，人名，1 处`) }).waitFor();
  assert.equal(await page.getByRole('button', { name: /^阿依古丽，/ }).count(), 0, 'the rules alone miss the name');
  await addNameByHand('阿依古丽');
  await page.getByRole('button', { name: new RegExp(`^${phone}，手机号`) }).click();
  await btn('移除').click();
};

// Presses Tab until `locator` has the focus.
async function tabTo(locator) {
  for (let i = 0; i < 60; i++) {
    if (await locator.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error('the control could not be reached with Tab');
}

// Waits until some field of the page holds exactly `value`.
function textareaHolds(value) {
  return page.waitForFunction((w) => [...document.querySelectorAll('textarea')].some((t) => t.value === w), value);
}

async function saveDownload(action) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  const file = path.join(work, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), file };
}

async function chooseFiles(action, files) {
  await chooseFilesOn(page, action, files);
}

async function chooseFilesOn(p, action, files) {
  const [chooser] = await Promise.all([p.waitForEvent('filechooser'), action()]);
  await chooser.setFiles(files);
}

// The server's answer to an upload route, to tell a missing feature from a
// failure.
async function uploadSupported(name) {
  const res = await page.evaluate(async (n) => {
    const form = new FormData();
    form.append('file', new Blob(['x']), 'probe.none');
    const r = await fetch('/api/upload/' + n, { method: 'POST', body: form });
    return r.status === 200 ? '' : (await r.json()).error;
  }, name);
  return !/^不支持的上传/.test(res);
}

// Whether the server carries a command (an unknown one is refused with
// "网页版不支持这个操作").
async function commandSupported(name, args) {
  const error = await page.evaluate(async ([n, a]) => {
    try {
      await window.ostrel.cmd(n, a);
      return '';
    } catch (e) {
      return e.message;
    }
  }, [name, args]);
  return !error.startsWith('网页版不支持这个操作');
}

// A Word file written by the test itself: a body paragraph, a header, a
// footer and a footnote, as the least package the readers take.
// `link`: an external link target of the body, kept in its relationships.
function writeDocx(file, { body, header, footer, note, link }) {
  const ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const p = (t) => `<w:p><w:r><w:t>${t}</w:t></w:r></w:p>`;
  const parts = {
    '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>',
    'word/document.xml': `<w:document ${ns}><w:body>${p(body)}</w:body></w:document>`,
    'word/header1.xml': `<w:hdr ${ns}>${p(header)}</w:hdr>`,
    'word/footer1.xml': `<w:ftr ${ns}>${p(footer)}</w:ftr>`,
    'word/footnotes.xml': `<w:footnotes ${ns}><w:footnote w:id="1">${p(note)}</w:footnote></w:footnotes>`,
  };
  if (link) {
    parts['word/_rels/document.xml.rels'] =
      '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      `<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${link}" TargetMode="External"/></Relationships>`;
  }
  const script = 'import json, sys, zipfile\n' +
    'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:\n' +
    '    for name, text in json.loads(sys.argv[2]).items(): z.writestr(name, text)\n';
  execFileSync('python3', ['-c', script, file, JSON.stringify(parts)]);
}

function zipEntry(file, entry) {
  return execFileSync('unzip', ['-p', file, entry]).toString('utf8');
}

function libreOfficeConvert(source, to) {
  execFileSync('soffice', ['--headless', `-env:UserInstallation=file://${work}/lo`, '--convert-to', to, '--outdir', work, source], { stdio: 'ignore', timeout: 120_000 });
  return source.replace(/\.[^.]+$/, '.' + to.split(':')[0]);
}

async function shoot(name) {
  mkdirSync(shots, { recursive: true });
  for (const [w, hgt] of [[1280, 800], [390, 844]]) {
    await page.setViewportSize({ width: w, height: hgt });
    await page.screenshot({ path: path.join(shots, `${name}-${w}x${hgt}.png`) });
    if (w === 390) {
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= 390, `${name}: scrolls sideways at 390 px (${wide})`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

test('(1) a wrong password is refused, the right one lets the page in', async () => {
  await page.goto(server.base + '/');
  assert.equal(new URL(page.url()).pathname, '/login');
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'login-1280x800.png') });
  const password = page.getByPlaceholder('访问密码');
  await password.fill('不对的口令');
  await btn('进入').click();
  await page.getByText('密码不对', { exact: true }).waitFor();
  await password.fill(PASSWORD);
  await btn('进入').click();
  await tab('文本').waitFor();
  assert.equal(new URL(page.url()).pathname, '/');
  await page.getByText('映射 0 条').waitFor();
});

test('(2) text: detect, add, preview, commit, copy and restore by keyboard alone', async () => {
  const source = box('原文');
  await tabTo(source);
  await page.keyboard.insertText(SENTENCE);
  await tabTo(btn('检测'));
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).waitFor();
  await page.getByRole('button', { name: /^13812345678，手机号，1 处/ }).waitFor();

  // 青松计划 as 自定义 (the kind the add form starts with).
  await tabTo(box('要添加的文字'));
  await page.keyboard.insertText('青松计划');
  assert.equal(await page.getByRole('combobox', { name: '类型', exact: true }).inputValue(), 'Custom');
  await tabTo(btn('添加'));
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: /^青松计划，自定义，1 处/ }).waitFor();

  const want = '[人名1]的电话是[手机号1]，[自定义1]下周启动。';
  const output = box('脱敏结果');
  await tabTo(btn('预览'));
  await page.keyboard.press('Enter');
  await textareaHolds(want);
  assert.equal(await output.inputValue(), want);
  await page.getByText('映射 0 条').waitFor(); // a preview stores nothing

  await tabTo(btn('确认脱敏'));
  await page.keyboard.press('Enter');
  await page.getByText('映射 3 条').waitFor();
  assert.equal(await output.inputValue(), want);
  await tabTo(btn('复制脱敏结果'));
  await page.keyboard.press('Enter');
  await page.getByText('已复制').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), want);
  await shoot('text');

  await tabTo(box('AI 回复'));
  await page.keyboard.insertText('回复：【人名1】已确认。');
  await tabTo(btn('还原'));
  await page.keyboard.press('Enter');
  await textareaHolds('回复：张三已确认。');
  assert.equal(await box('还原结果').inputValue(), '回复：张三已确认。');
});

test('findings change kind and go away; editing the text drops them', async () => {
  await btn('修改原文').click();
  await box('原文').fill('经办人：张三，电话13812345678。');
  await page.getByText('原文已修改，请重新检测').waitFor();
  assert.equal(await page.getByRole('button', { name: /，人名，/ }).count(), 0);
  await btn('检测').click();
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).click();
  await page.getByRole('combobox', { name: '改为类型' }).selectOption({ label: '机构' });
  await page.getByRole('button', { name: /^张三，机构，1 处/ }).waitFor();
  await page.getByRole('button', { name: /^13812345678，手机号/ }).click();
  await btn('移除').click();
  await page.getByRole('heading', { name: '识别结果（1 处）' }).waitFor();
  await btn('预览').click();
  await textareaHolds('经办人：[机构1]，电话13812345678。');
});

test('review: jump between the places of a finding, drop one, undo and redo', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678。\n' + '说明。'.repeat(200) + '\n张三又说：请回电。');
  await btn('检测').click();
  const zhang = page.getByRole('button', { name: /^张三，人名，2 处/ });
  await zhang.click();
  const editor = page.getByRole('group', { name: '所选内容' });
  await editor.getByText('第 1 / 2 处').waitFor();
  await editor.getByRole('button', { name: '下一个' }).click();
  await editor.getByText('第 2 / 2 处').waitFor();
  // The second place is the one marked and in view.
  const current = page.locator('#panel-text mark.current');
  assert.equal(await current.count(), 1);
  assert.ok(await current.isVisible());
  const second = await current.evaluate((m) => m.getBoundingClientRect().top);
  await editor.getByRole('button', { name: '上一个' }).click();
  await editor.getByText('第 1 / 2 处').waitFor();
  assert.notEqual(await current.evaluate((m) => m.getBoundingClientRect().top), second);
  await shoot('review');

  // One place dropped: struck through, still listed, and the preview
  // masks the other place only.
  await editor.getByRole('button', { name: '这一处不脱敏' }).click();
  await page.getByRole('heading', { name: '识别结果（2 处）' }).waitFor();
  assert.equal(await page.locator('#panel-text mark.dropped').count(), 1);
  await btn('预览').click();
  await page.waitForFunction(() => /^张三的电话是\[手机号\d+\]。[\s\S]*\n\[人名\d+\]又说/.test(document.querySelectorAll('#panel-text textarea')[1].value));

  // Every place removed with 移除, then Ctrl+Z: the review is back whole,
  // the hidden text box untouched.
  await editor.getByRole('button', { name: '移除' }).click();
  await page.getByRole('heading', { name: '识别结果（1 处）' }).waitFor();
  assert.ok(await page.getByRole('button', { name: /^张三，人名，0 处脱敏，2 处不脱敏/ }).isVisible(), 'a removed finding stays listed');
  await page.keyboard.press('Control+z');
  await page.getByRole('heading', { name: '识别结果（2 处）' }).waitFor();
  await page.keyboard.press('Control+z');
  await page.getByRole('heading', { name: '识别结果（3 处）' }).waitFor();
  assert.ok(await page.getByRole('document', { name: '原文' }).isVisible(), 'the view is still shown');
  assert.equal(await box('原文').count(), 0, 'the source box stays hidden');
  await page.keyboard.press('Control+y');
  await page.getByRole('heading', { name: '识别结果（2 处）' }).waitFor();
  await btn('撤销').click();
  await page.getByRole('heading', { name: '识别结果（3 处）' }).waitFor();
  await btn('重做').click();
  await page.getByRole('heading', { name: '识别结果（2 处）' }).waitFor();

  // A click on a highlight opens that finding's editor; Escape closes it.
  await page.locator('#panel-text mark', { hasText: '13812345678' }).click();
  await editor.getByText('13812345678', { exact: true }).waitFor();
  await page.keyboard.press('Escape');
  await editor.waitFor({ state: 'hidden' });

  // Per-kind switch: 人名 off drops every person in this text.
  await page.getByRole('switch', { name: /^人名/ }).click();
  await page.getByRole('heading', { name: '识别结果（1 处）' }).waitFor();
  await page.getByRole('switch', { name: /^人名/ }).click();
  await page.getByRole('heading', { name: '识别结果（3 处）' }).waitFor();

  // Side by side: the masked text beside the original, placeholders marked.
  await btn('并排对照').click();
  const masked = page.getByRole('document', { name: '脱敏后' });
  await masked.locator('mark.ph').first().waitFor();
  assert.match(await masked.textContent(), /^\[人名\d+\]的电话是\[手机号\d+\]。/);
  await shoot('side-by-side');
  await btn('关闭对照').click();
});

test('preview, then copy: what is copied is in the mapping table; a stale result is never copied', async () => {
  await tab('文本').click();
  await btn('修改原文').click();
  await box('原文').fill('王五的邮箱是wangwu@example.com。');
  const before = Number((await page.locator('#mapping-count').textContent()).match(/\d+/)[0]);
  await btn('检测').click();
  await page.getByRole('button', { name: /^王五，人名/ }).waitFor();
  await btn('预览').click();
  await page.getByText(/^预览：尚未写入映射表/).waitFor();
  await btn('复制脱敏结果').click();
  await page.getByText(/^已脱敏并复制，映射表共 \d+ 条$/).waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^\[人名\d+\]的邮箱是\[邮箱\d+\]。$/);
  await page.getByText(`映射 ${before + 2} 条`).waitFor();
  // The copied text restores.
  await box('AI 回复').fill(copied);
  await btn('还原').click();
  await textareaHolds('王五的邮箱是wangwu@example.com。');

  // After a change of the findings the old result is gone, and 复制
  // commits the findings as they are now.
  await page.getByRole('button', { name: /^wangwu@example.com，邮箱/ }).click();
  await btn('移除').click();
  await page.getByText('识别结果改过了，上面的脱敏结果已清空：请重新确认脱敏').waitFor();
  assert.equal(await box('脱敏结果').inputValue(), '');
  await btn('复制脱敏结果').click();
  await page.getByText(/^已脱敏并复制/).waitFor();
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^\[人名\d+\]的邮箱是wangwu@example.com。$/);

  // One step: 检测并脱敏.
  await btn('修改原文').click();
  await box('原文').fill('赵六的电话是13912345678。');
  await btn('检测并脱敏').click();
  await page.waitForFunction(() => /^\[人名\d+\]的电话是\[手机号\d+\]。$/.test(document.querySelectorAll('#panel-text textarea')[1].value));
  await page.getByText(/^已脱敏，映射表共 \d+ 条$/).waitFor();
});

test('settings save, show the active scheme, and read back after a reload', async () => {
  await tab('设置').click();
  await page.getByText(/^当前方案：/).waitFor();
  // Applying a scheme names it as the active one.
  const schemes = await page.evaluate(() => window.ostrel.cmd('schemes'));
  const legal = schemes[0].find((s) => s.id === 'legal');
  await btn('应用' + legal.name).click();
  await page.getByText(`当前方案：${legal.name}`, { exact: true }).waitFor();
  await page.getByText(`已应用方案：${legal.name}`).waitFor();

  await page.getByRole('checkbox', { name: '邮箱' }).uncheck();
  await page.getByText(`当前方案：${legal.name}（识别类型已改动）`).waitFor();
  await box('白名单').fill('青松计划\n白云公司');
  // A rule that matches the empty text is refused beside its own field.
  await btn('添加规则').click();
  const pattern = page.getByRole('textbox', { name: '正则表达式' }).first();
  await pattern.fill('a*');
  await btn('保存设置').click();
  const error = page.locator('.rule .field-error').first();
  await error.waitFor();
  assert.match(await error.textContent(), /^第 1 条规则：/);
  assert.equal(await pattern.getAttribute('aria-invalid'), 'true');
  await pattern.fill('QS-\\d{4}');
  await btn('保存设置').click();
  await page.getByText('设置已保存').waitFor();
  assert.ok(!(await error.isVisible()));

  await page.reload();
  // The page may still be starting when the tab is first clicked (slow
  // under the sanitizers): click until the settings screen shows.
  for (let attempt = 0; ; ++attempt) {
    await tab('设置').click();
    try {
      await page.getByRole('checkbox', { name: '邮箱' }).waitFor({ timeout: 3000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
  assert.equal(await page.getByRole('checkbox', { name: '邮箱' }).isChecked(), false);
  assert.equal(await box('白名单').inputValue(), '青松计划\n白云公司');
  assert.equal(await page.getByRole('textbox', { name: '正则表达式' }).first().inputValue(), 'QS-\\d{4}');
  await page.getByText(`当前方案：${legal.name}（识别类型已改动）`).waitFor();

  // Back to the general scheme, without the rule, for the tests after.
  const general = schemes[0].find((s) => s.id === 'general');
  await btn('删除规则').first().click();
  await box('白名单').fill('');
  await btn('应用' + general.name).click();
  await page.getByText(`当前方案：${general.name}`, { exact: true }).waitFor();
  await btn('保存设置').click();
  await page.getByText('设置已保存').waitFor();
});

test('a notice goes away when its action succeeds, and can be closed', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('');
  await btn('检测').click();
  const stale = page.getByRole('alert').filter({ hasText: '请先输入内容' });
  await stale.waitFor();
  await btn('关闭提示').first().click();
  await stale.waitFor({ state: 'hidden' });
  await btn('检测').click();
  await stale.waitFor();
  await box('原文').fill(SENTENCE);
  await btn('检测').click();
  await page.getByRole('button', { name: /^张三，人名/ }).waitFor();
  assert.equal(await stale.count(), 0, 'the notice went with the problem');

  // With no file open there is nothing to export or close.
  await tab('文件').click();
  if (await btn('关闭文件').isEnabled()) await btn('关闭文件').click();
  assert.ok(await btn('导出脱敏文件').isDisabled());
  assert.ok(await btn('关闭文件').isDisabled());
  const txt = path.join(work, '租约.txt');
  writeFileSync(txt, '出租人：张三。\n');
  await chooseFiles(() => btn('打开文件').click(), txt);
  await page.getByText('已打开 租约.txt（文本）').waitFor();
  assert.ok(await btn('导出脱敏文件').isEnabled());
});

test('(3) a document opens, exports masked and restores', async (t) => {
  await tab('文件').click();
  if (!(await uploadSupported('open'))) {
    await shoot('files');
    t.skip('the server does not open uploaded files yet');
    return;
  }
  const txt = path.join(work, '合同.txt');
  writeFileSync(txt, SENTENCE + '\n');
  let source = txt;
  try {
    source = libreOfficeConvert(txt, 'docx:MS Word 2007 XML');
  } catch {
    source = txt;
  }
  const ext = path.extname(source);
  await chooseFiles(() => btn('打开文件').click(), source);
  await page.getByRole('button', { name: /^张三，人名/ }).waitFor();
  await shoot('files');
  let masked;
  if (ext === '.docx') {
    // A Word file is shown masked first; the download is a second step.
    await btn('导出脱敏文件').click();
    await page.getByRole('region', { name: '脱敏后预览' }).waitFor();
    masked = await saveDownload(() => btn('下载脱敏文件').click());
  } else {
    masked = await saveDownload(() => btn('导出脱敏文件').click());
  }
  assert.equal(masked.name, `合同（脱敏）${ext}`);
  const maskedText = ext === '.docx' ? zipEntry(masked.file, 'word/document.xml') : readFileSync(masked.file, 'utf8');
  assert.ok(maskedText.includes('[人名1]'), 'the masked copy has the placeholder');
  assert.ok(!maskedText.includes('张三'), 'the masked copy has no name');

  const restored = await saveDownload(() => chooseFiles(() => btn('还原文件').click(), masked.file));
  assert.equal(restored.name, `合同（还原）${ext}`);
  const restoredText = ext === '.docx' ? zipEntry(restored.file, 'word/document.xml') : readFileSync(restored.file, 'utf8');
  assert.ok(restoredText.includes('张三'));
});

test('an opened document brings its findings: its text is not sent back to be detected', async () => {
  await tab('文件').click();
  const file = path.join(work, '来函.docx');
  writeDocx(file, { body: SENTENCE, header: '抄送：李四', footer: '第一页', note: '附注' });
  const posted = [];
  const listen = (r) => {
    if (r.method() === 'POST') posted.push({ path: new URL(r.url()).pathname, body: r.postData() || '' });
  };
  page.on('request', listen);
  try {
    await chooseFiles(() => btn('打开文件').click(), file);
    await page.getByText('已打开 来函.docx（Word）').waitFor();
    await page.getByRole('button', { name: /^张三，人名/ }).waitFor();
  } finally {
    page.off('request', listen);
  }
  assert.ok(posted.some((p) => p.path === '/api/upload/open'), 'the file was uploaded');
  assert.deepEqual(posted.filter((p) => p.path === '/api/cmd/detect'), [], 'no detect request');
  const echoed = posted.filter((p) => p.path !== '/api/upload/open' && p.body.includes('13812345678'));
  assert.deepEqual(echoed, [], 'no request carries the text back');
});

test('a masked Word file is previewed, headers, footers and notes included, before it is downloaded', async () => {
  await tab('文件').click();
  const file = path.join(work, '公函.docx');
  writeDocx(file, {
    body: SENTENCE,
    header: '抄送：张三，邮箱 zhang@example.com',
    footer: '联系电话 13912345678',
    note: '由张三提供',
    link: 'mailto:li%40example.com',
  });
  await chooseFiles(() => btn('打开文件').click(), file);
  await page.getByText('已打开 公函.docx（Word）').waitFor();
  await page.getByRole('button', { name: /^张三，人名/ }).waitFor();
  await btn('导出脱敏文件').click();
  const preview = page.getByRole('region', { name: '脱敏后预览' });
  await preview.waitFor();
  const header = await preview.getByRole('region', { name: '页眉', exact: true }).textContent();
  const footer = await preview.getByRole('region', { name: '页脚', exact: true }).textContent();
  const note = await preview.getByRole('region', { name: '脚注', exact: true }).textContent();
  assert.match(header, /抄送：\[人名\d+\]，邮箱 \[邮箱\d+\]/);
  assert.match(footer, /联系电话 \[手机号\d+\]/);
  assert.match(note, /由\[人名\d+\]提供/);
  const all = await preview.textContent();
  for (const original of ['张三', '13812345678', '13912345678', 'zhang@example.com']) {
    assert.ok(!all.includes(original), `the preview shows ${original}`);
  }
  // The placeholders are marked; the reading order puts the header first.
  assert.ok((await preview.locator('mark').count()) >= 5);
  const order = await preview.getByRole('region').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  assert.deepEqual(order, ['页眉', '正文', '脚注', '页脚']);
  // The focus is on the preview's heading.
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^脱敏后预览：公函（脱敏）\.docx$/);
  await shoot('word-preview');
  // Escape goes back to the review; the preview comes again and downloads.
  await page.keyboard.press('Escape');
  await preview.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '导出脱敏文件');
  await btn('导出脱敏文件').click();
  await preview.waitFor();
  const masked = await saveDownload(() => btn('下载脱敏文件').click());
  assert.equal(masked.name, '公函（脱敏）.docx');
  await page.getByText('已下载 公函（脱敏）.docx').waitFor();
  const headerXml = zipEntry(masked.file, 'word/header1.xml');
  const shown = header.match(/\[人名\d+\]/)[0];
  assert.ok(headerXml.includes(shown), 'the download has the placeholder the preview showed');
  assert.ok(!headerXml.includes('张三'));
  // The address only the link holds is masked in the download too.
  const rels = zipEntry(masked.file, 'word/_rels/document.xml.rels');
  assert.match(rels, /Target="mailto:\[邮箱\d+\]"/);
  assert.ok(!rels.includes('example.com'), rels);
});

test('a one-page PDF shows its boxes, takes a drawn box and exports blacked out', async (t) => {
  await tab('文件').click();
  if (!(await uploadSupported('open'))) {
    t.skip('the server does not open uploaded files yet');
    return;
  }
  const txt = path.join(work, '合同.txt');
  writeFileSync(txt, SENTENCE + '\n');
  const pdf = libreOfficeConvert(txt, 'pdf');
  await chooseFiles(() => btn('打开文件').click(), pdf);
  // The findings of the file opened before have the same names: wait for
  // this file's own title first.
  await page.getByText('已打开 合同.pdf（PDF）').waitFor();
  await page.getByRole('button', { name: /^张三，人名/ }).waitFor();
  const redact = btn('导出涂黑版');
  if (!(await redact.isVisible())) {
    t.skip('the server cannot black out this PDF yet (no page geometry)');
    return;
  }
  if ((await page.getByRole('group', { name: '第 1 页' }).count()) === 0) {
    t.skip('the server gives no page sizes for previews yet');
    return;
  }
  const boxes = await page.waitForFunction(() => document.querySelectorAll('.box.span').length > 0, null, { timeout: 15_000 }).then(() => true, () => false);
  if (!boxes) {
    t.skip('the server gives no boxes of found text yet');
    return;
  }
  await btn('添加涂黑框（第 1 页）').click();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowRight');
  const alert = page.getByRole('alert');
  const outcome = await Promise.race([
    saveDownload(() => redact.click()),
    alert.filter({ hasText: /涂黑/ }).waitFor().then(async () => ({ refused: await alert.textContent() })),
  ]);
  if (outcome.refused) {
    t.skip(`black-out export is not available yet: ${outcome.refused}`);
    return;
  }
  assert.equal(outcome.name, '合同（涂黑）.pdf');
  const text = execFileSync('pdftotext', [outcome.file, '-']).toString('utf8');
  assert.ok(!text.includes('13812345678'), 'the number is blacked out');
});

test('(4) a saved mapping table brings restoring back after clearing', async (t) => {
  await tab('映射表').click();
  await page.getByRole('cell', { name: '[人名1]', exact: true }).waitFor();
  // An edited replacement shows in its own row, not as a second one.
  await btn('修改 [人名1]').click();
  await page.getByRole('textbox', { name: '替换为 [人名1]' }).fill('甲方');
  await btn('保存').click();
  await page.getByRole('cell', { name: /^甲方/ }).waitFor();
  assert.equal(await page.getByRole('cell', { name: '张三', exact: true }).count(), 1);
  await btn('修改 [人名1]').click();
  await page.getByRole('textbox', { name: '替换为 [人名1]' }).fill('');
  await btn('保存').click();
  await page.getByRole('cell', { name: /^甲方/ }).waitFor({ state: 'detached' });
  const canSave = (await commandSupported('export_mapping')) && (await uploadSupported('import_mapping'));
  let saved = null;
  if (canSave) {
    saved = await saveDownload(() => btn('保存映射表').click());
    assert.match(saved.name, /^映射表-\d{8}\.otmap$/);
  }
  await shoot('mapping');

  await btn('清空映射表').click();
  await page.getByRole('dialog', { name: '清空映射表' }).getByRole('button', { name: '清空', exact: true }).click();
  await page.getByText('映射 0 条').waitFor();

  await tab('文本').click();
  const answer = box('AI 回复');
  await answer.fill('请联系[人名1]。');
  await btn('还原').click();
  // Not one placeholder is in the (empty) table: nothing passes as restored.
  await page.getByText('当前映射表里没有这些占位符：[人名1]，没有还原任何内容。请先导入当时保存的映射表。').waitFor();
  assert.equal(await box('还原结果').inputValue(), '');
  if (!canSave) {
    t.skip('the server does not save and read mapping tables yet (clearing and the warning were checked)');
    return;
  }

  await tab('映射表').click();
  await chooseFiles(() => btn('导入映射表').click(), saved.file);
  const dialog = page.getByRole('dialog', { name: '映射表已导入' });
  await dialog.getByText('映射表文件里存有原文').waitFor();
  await dialog.getByRole('button', { name: '好的' }).click();

  await tab('文本').click();
  await btn('还原').click();
  await textareaHolds('请联系张三。');
});

test('(5) a folder is masked as a batch and downloaded as one ZIP', async (t) => {
  await tab('批量').click();
  if (!(await uploadSupported('batch'))) {
    await shoot('batch');
    t.skip('the server does not take batch uploads yet');
    return;
  }
  const folder = path.join(work, 'picked');
  mkdirSync(path.join(folder, 'sub'), { recursive: true });
  writeFileSync(path.join(folder, 'a.txt'), '经办人：张三，电话13812345678。');
  writeFileSync(path.join(folder, 'sub', 'b.txt'), '联系邮箱 zhang@example.com');
  await chooseFiles(() => btn('选择文件夹').click(), folder);
  await page.getByRole('cell', { name: 'a.txt', exact: true }).waitFor();
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  await shoot('batch');
  const zip = await saveDownload(() => btn('全部下载').click());
  assert.match(zip.name, /^脱敏结果-\d{8}\.zip$/);
  const listing = execFileSync('unzip', ['-Z1', zip.file]).toString('utf8').split('\n').filter(Boolean).sort();
  assert.deepEqual(listing, ['a（脱敏）.txt', 'sub/b（脱敏）.txt']);
});

test('(6) a file name that looks like markup is shown as text and runs nothing', async () => {
  await tab('批量').click();
  const name = '<img src=x onerror=alert(1)>.txt';
  await chooseFiles(() => btn('选择文件').click(), [{ name, mimeType: 'text/plain', buffer: Buffer.from('张三') }]);
  await page.getByRole('cell', { name, exact: true }).waitFor();
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(problems.filter((p) => p.startsWith('dialog')), []);
});

test('a batch can black out its PDF files: the ZIP holds a PDF without the identifiers', async () => {
  await tab('批量').click();
  const txt = path.join(work, '名单.txt');
  writeFileSync(txt, SENTENCE + '\n联系邮箱 zhang@example.com\n');
  const pdf = libreOfficeConvert(txt, 'pdf');
  const other = path.join(work, '便条.txt');
  writeFileSync(other, '经办人：张三，电话13812345678。');
  await chooseFiles(() => btn('选择文件').click(), [pdf, other]);
  await page.getByRole('cell', { name: '名单.pdf', exact: true }).waitFor();
  const asWord = page.getByRole('radio', { name: '脱敏 Word 副本' });
  const asBlackout = page.getByRole('radio', { name: '涂黑 PDF' });
  assert.ok(await asWord.isChecked(), 'a masked Word copy is the default');
  await asBlackout.check();
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 120_000 });
  await page.getByText(/^完成（\d+ 处）/).first().waitFor();
  await shoot('batch-blackout');
  const zip = await saveDownload(() => btn('全部下载').click());
  const listing = execFileSync('unzip', ['-Z1', zip.file]).toString('utf8').split('\n').filter(Boolean).sort();
  assert.deepEqual(listing, ['便条（脱敏）.txt', '名单（涂黑）.pdf']);
  const out = path.join(work, 'batch-blackout.pdf');
  writeFileSync(out, execFileSync('unzip', ['-p', zip.file, '名单（涂黑）.pdf']));
  const text = execFileSync('pdftotext', [out, '-']).toString('utf8');
  for (const id of ['13812345678', 'zhang@example.com', '张三']) assert.ok(!text.includes(id), `the PDF still has ${id}`);
  assert.ok(!zipEntry(zip.file, '便条（脱敏）.txt').includes('13812345678'));
  await asWord.check();
});

test('(7) the page\'s kind table is the server\'s 44 kinds; settings show them all', async () => {
  const [fromPage, fromServer] = await page.evaluate(async () => {
    const kinds = await import('/js/kinds.js');
    const schemes = await window.ostrel.cmd('schemes');
    return [kinds.KIND_NAMES, schemes[1]];
  });
  assert.equal(fromServer.length, 44);
  assert.deepEqual(fromPage, fromServer);
  await tab('设置').click();
  await page.getByRole('checkbox').first().waitFor();
  assert.equal(await page.getByRole('checkbox').count(), 44);
  await shoot('settings');
});

test('the page loads nothing from other origins and logs no error', () => {
  assert.deepEqual(problems, []);
});

test('layout at 1280×800: header on one line, findings beside the text, actions in view', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill(SENTENCE);
  await btn('检测').click();
  await btn('确认脱敏').waitFor();
  const header = await page.getByRole('banner').boundingBox();
  assert.ok(header.height < 70, `header is ${header.height} px high`);
  const findings = await page.getByRole('complementary', { name: '识别结果' }).boundingBox();
  assert.ok(findings.width >= 320, `findings panel is ${findings.width} px wide`);
  const action = await btn('确认脱敏').boundingBox();
  assert.ok(action.y + action.height <= 800, 'the action bar is in view');
  await page.setViewportSize({ width: 390, height: 844 });
  const commit = await btn('确认脱敏').boundingBox();
  assert.ok(commit.height >= 44, `buttons are ${commit.height} px high on a phone`);
  // The Tab key follows what is seen: beside the text the findings come
  // first (the next stops after them are the text and 确认脱敏), below it
  // they come after.
  const findingsFirst = () => page.evaluate(() => {
    const commit = [...document.querySelectorAll('#panel-text button')].find((b) => b.textContent === '确认脱敏');
    return Boolean(document.querySelector('#panel-text aside').compareDocumentPosition(commit) & Node.DOCUMENT_POSITION_FOLLOWING);
  });
  await page.waitForFunction(() => document.querySelector('#panel-text .work').lastElementChild.matches('aside'));
  assert.equal(await findingsFirst(), false, 'on a phone the findings come after the text');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForFunction(() => document.querySelector('#panel-text .work').firstElementChild.matches('aside'));
  assert.equal(await findingsFirst(), true, 'beside the text the findings come first');
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('the restart trap: after a restart the page says its session is gone and restores nothing wrong', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await tab('映射表').click();
  await btn('清空映射表').click();
  await page.getByRole('dialog', { name: '清空映射表' }).getByRole('button', { name: '清空', exact: true }).click();
  await page.getByText('映射 0 条').waitFor();
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('李四的电话是13900001111。');
  await btn('检测并脱敏').click();
  await page.getByText('映射 2 条').waitFor();
  // The numbering goes on after what was cleared.
  const first = (await box('脱敏结果').inputValue()).match(/^\[人名(\d+)\]的电话是\[手机号(\d+)\]。$/);
  assert.ok(first, await box('脱敏结果').inputValue());
  const [person, phone] = [Number(first[1]), Number(first[2])];
  await tab('映射表').click();
  const saved = await saveDownload(() => btn('保存映射表').click());

  // The server restarts under the same address; here without a password,
  // so that the same tab goes on as it would on an intranet server.
  const port = server.port;
  await server.stop();
  server = await startServer({
    port,
    env: {
      OSTREL_MODELS: mkdtempSync(path.join(tmpdir(), 'ostrel-nomodels-')),
      OSTREL_WEB: path.join(root, 'web', 'app'),
      OSTREL_SHIM: path.join(root, 'web'),
    },
  });

  // Masking another text in the same tab: refused, said in one sentence.
  await tab('文本').click();
  await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678。');
  await btn('检测并脱敏').click();
  const lost = page.getByRole('dialog', { name: '会话已结束' });
  await lost.getByText(/^服务器上的会话已经结束（服务器重启过，或闲置太久），之前的映射表已不在服务器上，请导入当时保存的映射表文件后再还原。$/).waitFor();
  await page.getByText('映射 0 条').waitFor();
  assert.equal(await box('脱敏结果').inputValue(), '');
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'lost-session-1280x800.png') });
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();

  // Masking again in the new session: numbering goes on after what the
  // page had seen, so no placeholder of the lost table names a new person.
  await btn('检测并脱敏').click();
  await page.getByText('映射 2 条').waitFor();
  assert.equal(await box('脱敏结果').inputValue(), `[人名${person + 1}]的电话是[手机号${phone + 1}]。`);

  // The earlier AI answer (as a Markdown-writing tool escapes it): nothing
  // of it is in the new table, and nothing passes as restored.
  const oldAnswer = `\\[人名${person}\\]应于十日内联系[手机号${phone}]`;
  await box('AI 回复').fill(oldAnswer);
  await btn('还原').click();
  await page.getByText(`当前映射表里没有这些占位符：[人名${person}]、[手机号${phone}]，没有还原任何内容。请先导入当时保存的映射表。`).waitFor();
  assert.equal(await box('还原结果').inputValue(), '');
  await page.screenshot({ path: path.join(shots, 'lost-session-old-answer-1280x800.png') });

  // An answer mixing both: the new person comes back, the old placeholder
  // is named as not restored.
  await box('AI 回复').fill(`[人名${person}]和[人名${person + 1}]`);
  await btn('还原').click();
  await textareaHolds(`[人名${person}]和张三`);
  await page.getByText(`还有 1 个占位符没有还原：[人名${person}]。可能需要先导入当时保存的映射表。`).waitFor();
  await box('AI 回复').fill(oldAnswer);

  // The saved file brings the right people back.
  await tab('映射表').click();
  await chooseFiles(() => btn('导入映射表').click(), saved.file);
  await page.getByRole('dialog', { name: '映射表已导入' }).getByRole('button', { name: '好的' }).click();
  await tab('文本').click();
  await btn('还原').click();
  await textareaHolds('李四应于十日内联系13900001111');
});

// Restarts the server on the same address, without a password, as the
// restart trap does.
async function restartServer() {
  const port = server.port;
  await server.stop();
  server = await startServer({
    port,
    env: {
      OSTREL_MODELS: mkdtempSync(path.join(tmpdir(), 'ostrel-nomodels-')),
      OSTREL_WEB: path.join(root, 'web', 'app'),
      OSTREL_SHIM: path.join(root, 'web'),
    },
  });
}

// Opens the settings screen of `p` and waits until it shows the session's
// fields.
async function openSettings(p) {
  await p.getByRole('tab', { name: '设置', exact: true }).click();
  await p.getByRole('checkbox', { name: '邮箱' }).waitFor();
  await p.waitForFunction(() => document.querySelectorAll('input[data-kind]').length > 0);
}

test('saved settings: two tabs keep each other\'s fields, and a restart keeps them applying', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  const pbox = (p, name) => p.getByRole('textbox', { name, exact: true });
  // Tab B is opened first and shows the settings as they are now.
  const other = await context.newPage();
  watch(other, server.base);
  try {
    await other.goto(server.base + '/');
    await openSettings(other);
    assert.equal(await pbox(other, '自定义词典').inputValue(), '');

    // Tab A saves a dictionary word; then tab B, not reloaded, saves a
    // whitelist: the word stays.
    await openSettings(page);
    await pbox(page, '自定义词典').fill('青松计划');
    await btn('保存设置').click();
    await page.getByText('设置已保存').waitFor();
    await pbox(other, '白名单').fill('白云公司');
    await other.getByRole('button', { name: '保存设置', exact: true }).click();
    await other.getByText('设置已保存').waitFor();
    assert.equal(await pbox(other, '自定义词典').inputValue(), '青松计划');
    const held = await page.evaluate(async () => [await window.ostrel.cmd('get_dict'), (await window.ostrel.cmd('get_settings')).whitelist]);
    assert.deepEqual(held, ['青松计划', '白云公司']);
  } finally {
    await other.close();
  }

  // The server restarts: the next masking is refused (the session is
  // gone), the page says the saved settings apply again, and the word
  // does not go out in clear.
  await restartServer();
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('青松计划由王五负责，白云公司协办。');
  await btn('检测并脱敏').click();
  const lost = page.getByRole('dialog', { name: '会话已结束' });
  await lost.getByText('本浏览器保存过的设置（白名单、词典、自定义规则等）已重新用到服务器上的新会话里。').waitFor();
  await page.screenshot({ path: path.join(shots, 'lost-session-settings-1280x800.png') });
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();
  await btn('检测并脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /\[自定义\d+\]/.test(t.value)));
  const masked = await box('脱敏结果').inputValue();
  assert.ok(!masked.includes('青松计划'), masked);
  assert.ok(masked.includes('白云公司'), masked);
  await openSettings(page);
  assert.equal(await box('自定义词典').inputValue(), '青松计划');
  assert.equal(await box('白名单').inputValue(), '白云公司');

  // Back to empty fields for the tests after.
  await box('自定义词典').fill('');
  await box('白名单').fill('');
  await btn('保存设置').click();
  await page.getByText('设置已保存').waitFor();
});

test('a batch masks the names added by hand in review, as the page does', async () => {
  // Its own tab of the same session: the batch screen starts empty.
  const p = await context.newPage();
  watch(p, server.base);
  try {
    await p.goto(server.base + '/');
    const pbtn = (name) => p.getByRole('button', { name, exact: true });
    const pbox = (name) => p.getByRole('textbox', { name, exact: true });
    await pbox('原文').fill('阿芳和高峰的电话是13812345678。');
    await pbtn('检测').click();
    await p.getByRole('button', { name: /^13812345678，手机号/ }).waitFor();
    for (const name of ['阿芳', '高峰']) {
      await pbox('要添加的文字').fill(name);
      await p.getByRole('combobox', { name: '类型', exact: true }).selectOption('Person');
      await pbtn('添加').click();
      await p.getByRole('button', { name: new RegExp(`^${name}，人名，1 处`) }).waitFor();
    }
    await pbtn('确认脱敏').click();
    await p.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /^\[人名\d+\]和\[人名\d+\]/.test(t.value)));

    await p.getByRole('tab', { name: '批量', exact: true }).click();
    const file = path.join(work, '会议纪要.txt');
    writeFileSync(file, '会议由高峰主持，阿芳记录，电话13812345678。');
    await chooseFilesOn(p, () => pbtn('选择文件').click(), [file]);
    await p.getByRole('cell', { name: '会议纪要.txt', exact: true }).waitFor();
    await pbtn('开始').click();
    await p.getByText(/本批完成：成功 1，失败 0/).waitFor({ timeout: 60_000 });
    const [download] = await Promise.all([p.waitForEvent('download'), pbtn('全部下载').click()]);
    const zip = path.join(work, 'hand-added.zip');
    await download.saveAs(zip);
    const masked = zipEntry(zip, '会议纪要（脱敏）.txt');
    for (const name of ['阿芳', '高峰', '13812345678']) assert.ok(!masked.includes(name), masked);
    // The same placeholders as in the text: restoring gives the names back.
    await p.getByRole('tab', { name: '文本', exact: true }).click();
    await pbox('AI 回复').fill(masked);
    await pbtn('还原').click();
    await p.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value === '会议由高峰主持，阿芳记录，电话13812345678。'));
  } finally {
    await p.close();
  }
});

test('review decisions survive editing the original where their text is unchanged', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678，李四的电话是13900001111。阿芳负责联络。');
  await btn('检测').click();
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).waitFor();
  // Three decisions: a kind switched, a finding removed, a name added.
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).click();
  await page.getByRole('combobox', { name: '改为类型' }).selectOption({ label: '机构' });
  await page.getByRole('button', { name: /^张三，机构，1 处/ }).waitFor();
  await page.getByRole('button', { name: /^13812345678，手机号/ }).click();
  await btn('移除').click();
  await addNameByHand('阿芳');

  // One character typed in the original, far from the decisions, then
  // more text.
  await btn('修改原文').click();
  const source = box('原文');
  await source.press('End');
  await source.pressSequentially('另');
  await page.getByText('原文已修改，请重新检测').waitFor();
  await source.pressSequentially('请阿芳转告。');
  await btn('检测').click();
  await page.getByRole('button', { name: /^张三，机构，1 处/ }).waitFor();
  await page.getByRole('button', { name: /^阿芳，人名，1 处/ }).waitFor();
  await btn('预览').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value.startsWith('[机构')));
  assert.match(await box('脱敏结果').inputValue(),
    /^\[机构\d+\]的电话是13812345678，\[人名\d+\]的电话是\[手机号\d+\]。\[人名\d+\]负责联络。另请阿芳转告。$/);
  await page.screenshot({ path: path.join(shots, 'edit-after-review-1280x800.png') });
  // Undo still walks back through the decisions: first the added name.
  await btn('撤销').click();
  await page.getByRole('button', { name: /^阿芳，人名/ }).waitFor({ state: 'detached' });
  await btn('重做').click();
  await page.getByRole('button', { name: /^阿芳，人名，1 处/ }).waitFor();
  await btn('撤销').click();
  await btn('撤销').click();
  await page.getByRole('button', { name: /^13812345678，手机号/ }).waitFor();
});

test('leaving the page with work on it asks first; an empty page does not', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678。');
  leaving.length = 0;
  await page.reload();
  await tab('文本').waitFor();
  assert.equal(leaving.length, 1, 'a reload with a typed original asks');
  // Nothing typed after the reload: it goes without asking.
  leaving.length = 0;
  await box('原文').fill('');
  await box('AI 回复').fill('');
  await page.reload();
  await tab('文本').waitFor();
  assert.equal(leaving.length, 0);
});

test('a restored text is not copied once the AI reply it came from is edited', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('王小明的电话是13611112222。');
  await btn('检测并脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /的电话是\[手机号\d+\]/.test(t.value)));
  const masked = await box('脱敏结果').inputValue();
  await box('AI 回复').fill(masked);
  await btn('还原').click();
  await textareaHolds('王小明的电话是13611112222。');
  await box('AI 回复').press('End');
  await box('AI 回复').pressSequentially('另');
  await page.getByText('AI 回复改过了，请重新还原。').waitFor();
  assert.equal(await box('还原结果').inputValue(), '');
  await page.getByRole('button', { name: '复制还原结果', exact: true }).click();
  await page.getByText('还没有还原结果：请先点“还原”。').waitFor();
  await box('AI 回复').fill('');
  await btn('修改原文').click();
  await box('原文').fill('');
});

test('文件: 上一个/下一个 bring each place of a finding into view', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await tab('文件').click();
  if (await btn('关闭文件').isEnabled()) await btn('关闭文件').click();
  const txt = path.join(work, '长文.txt');
  const filler = '本段为说明文字，与人物无关。'.repeat(12) + '\n';
  writeFileSync(txt, Array.from({ length: 6 }, (_, i) => `第${i + 1}节：张三的电话是13812345678。\n` + filler.repeat(6)).join(''));
  await chooseFiles(() => btn('打开文件').click(), txt);
  await page.getByRole('button', { name: /^张三，人名，6 处/ }).click();
  const editor = page.getByRole('group', { name: '所选内容' });
  const current = page.locator('#panel-files mark.current');
  const inView = () => current.evaluate((m) => {
    const r = m.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  for (let i = 2; i <= 6; i++) {
    await editor.getByRole('button', { name: '下一个' }).click();
    await editor.getByText(`第 ${i} / 6 处`).waitFor();
    assert.ok(await inView(), `place ${i} is in view`);
  }
  await page.screenshot({ path: path.join(shots, 'files-place-6-1280x800.png') });
  for (let i = 5; i >= 1; i--) {
    await editor.getByRole('button', { name: '上一个' }).click();
    await editor.getByText(`第 ${i} / 6 处`).waitFor();
    assert.ok(await inView(), `place ${i} is in view`);
  }
  await btn('关闭文件').click();
});

test('the first screen: the steps in one line, the buttons of the step the user is at, nothing to add to before a text', async () => {
  const p = await context.newPage();
  watch(p, server.base);
  try {
    await p.goto(server.base + '/');
    const pbtn = (name) => p.getByRole('button', { name, exact: true });
    const pbox = (name) => p.getByRole('textbox', { name, exact: true });
    const steps = p.getByRole('list', { name: '步骤' });
    await pbox('原文').waitFor();
    assert.deepEqual(await steps.getByRole('listitem').allTextContents(),
      ['粘贴原文', '检测', '检查', '确认脱敏', '复制', '粘贴 AI 回复', '还原']);
    await stepsAre({ at: '粘贴原文' }, p);
    // Two ways to start, said apart; nothing of the later steps yet.
    await pbtn('检测').waitFor();
    await pbtn('检测并脱敏').waitFor();
    await p.getByText(/^“检测”先列出找到的内容，检查后再确认脱敏；“检测并脱敏”不经检查/).waitFor();
    for (const name of ['确认脱敏', '预览', '修改原文', '撤销', '并排对照']) assert.equal(await pbtn(name).count(), 0, `${name} is not offered yet`);
    assert.equal(await pbox('要添加的文字').count(), 0, 'no add form before there is a text');
    await p.getByText(/^粘贴原文并按“检测”后，找到的内容列在这里/).waitFor();
    mkdirSync(shots, { recursive: true });
    await p.screenshot({ path: path.join(shots, 'first-screen-1280x800.png') });

    await pbox('原文').fill('赵敏的电话是13712345678。');
    await stepsAre({ at: '检测' }, p);
    await pbtn('检测').click();
    await p.getByRole('button', { name: /^赵敏，人名/ }).waitFor();
    await stepsAre({ at: '检查' }, p);
    assert.equal(await pbtn('检测').count(), 0);
    await pbtn('确认脱敏').waitFor();
    await pbox('要添加的文字').waitFor();
    await p.screenshot({ path: path.join(shots, 'first-screen-review-1280x800.png') });
    await pbtn('确认脱敏').click();
    await p.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /^\[人名\d+\]的电话是/.test(t.value)));
    await stepsAre({ at: '复制' }, p);
    await pbtn('复制脱敏结果').click();
    await p.getByText('已复制', { exact: true }).waitFor();
    await stepsAre({ at: '粘贴 AI 回复' }, p);
    await pbox('AI 回复').fill(await pbox('脱敏结果').inputValue());
    await stepsAre({ at: '还原' }, p);
    await pbtn('还原').click();
    await p.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value === '赵敏的电话是13712345678。'));
    await stepsAre({ at: null, done: 7 }, p);

    // 文件: opening is the one thing to do; export and close wait for a file.
    await p.getByRole('tab', { name: '文件', exact: true }).click();
    assert.ok(await pbtn('导出脱敏文件').isDisabled());
    assert.ok(await pbtn('关闭文件').isDisabled());
    assert.deepEqual(await p.evaluate(() => ['打开文件', '导出脱敏文件'].map((n) =>
      [...document.querySelectorAll('#panel-files button')].find((b) => b.textContent === n).classList.contains('primary'))), [true, false]);
    await p.getByText('打开文件后，找到的内容列在这里。').waitFor();
    await p.screenshot({ path: path.join(shots, 'first-screen-files-1280x800.png') });
  } finally {
    await p.close();
  }
});

test('one count everywhere: a dropped place leaves the switch, the heading, the group and the chip agreeing', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678，张三的电话是13900001111，张三的电话是13700002222。');
  await btn('检测').click();
  const chip = page.getByRole('button', { name: /^张三，人名，/ });
  await chip.click();
  await page.getByRole('group', { name: '所选内容' }).getByRole('button', { name: '这一处不脱敏' }).click();
  await page.getByRole('heading', { name: '识别结果（5 处）' }).waitFor();
  await page.getByText('另有 1 处不脱敏', { exact: true }).waitFor();
  await page.getByRole('switch', { name: '人名（2）', exact: true }).waitFor();
  assert.equal(await page.locator('#panel-text details.group summary', { hasText: /^人名/ }).textContent(), '人名（2）');
  assert.equal(await chip.getAttribute('aria-label'), '张三，人名，2 处脱敏，1 处不脱敏');
  assert.match(await chip.textContent(), /^张三 ×21 处不脱敏$/);
  await page.locator('#panel-text aside').screenshot({ path: path.join(shots, 'counts-1280x800.png') });
  // The whole kind off, then on again.
  await page.getByRole('switch', { name: '人名（2）', exact: true }).click();
  await page.getByRole('heading', { name: '识别结果（3 处）' }).waitFor();
  await page.getByRole('switch', { name: '人名（0）', exact: true }).waitFor();
  await page.getByText('另有 3 处不脱敏', { exact: true }).waitFor();
  assert.equal(await chip.getAttribute('aria-label'), '张三，人名，0 处脱敏，3 处不脱敏');
  await page.getByRole('switch', { name: '人名（0）', exact: true }).click();
  await page.getByRole('heading', { name: '识别结果（6 处）' }).waitFor();
  assert.equal(await page.getByText(/^另有 \d+ 处不脱敏$/).count(), 0);
});

test('the keyboard: from the findings to 确认脱敏 in a few presses of Tab; Ctrl+Enter does the next step', async (t) => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  // Many findings of one kind: they are one stop of the Tab key.
  const names = ['张伟', '王芳', '李娜', '刘洋', '陈静', '杨磊', '赵军', '黄勇', '周杰', '吴敏'];
  const source = box('原文');
  const text = names.map((n, i) => `${n}的电话是1381234${String(5670 + i)}。`).join('\n');
  await source.fill(text);
  await source.focus();
  await page.keyboard.press('Control+Enter');
  const heading = page.getByRole('heading', { name: /^识别结果（\d+ 处）$/ });
  await heading.waitFor();
  assert.ok(await heading.evaluate((el) => el === document.activeElement), 'the focus is on what was found');
  let presses = 0;
  const commit = btn('确认脱敏');
  while (!(await commit.evaluate((el) => el === document.activeElement))) {
    await page.keyboard.press('Tab');
    assert.ok(++presses <= 15, 'more than 15 presses of Tab from the findings to 确认脱敏');
  }
  t.diagnostic(`${presses} presses of Tab from the findings to 确认脱敏`);
  // The arrows walk a group's chips.
  const first = page.getByRole('button', { name: /^13812345670，手机号/ });
  await first.focus();
  await page.keyboard.press('ArrowRight');
  assert.ok(await page.getByRole('button', { name: /^13812345671，手机号/ }).evaluate((el) => el === document.activeElement));
  await page.keyboard.press('End');
  assert.ok(await page.getByRole('button', { name: /^13812345679，手机号/ }).evaluate((el) => el === document.activeElement));
  // Ctrl+Enter while checking: 确认脱敏.
  await page.keyboard.press('Control+Enter');
  await page.getByText(/^已脱敏，映射表共 \d+ 条$/).waitFor();
  assert.match(await box('脱敏结果').inputValue(), /的电话是\[手机号\d+\]。\n/);
  // In the AI answer: 还原.
  await box('AI 回复').fill(await box('脱敏结果').inputValue());
  await box('AI 回复').press('Control+Enter');
  await textareaHolds(text);
  await box('AI 回复').fill('');
});

test('side by side, the original and the masked text scroll together', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  // Long names and numbers become short placeholders: the masked text is
  // much shorter, so scrolling both by the same share would drift apart.
  const lines = [];
  for (let i = 0; i < 80; i++) {
    lines.push(i % 4 === 0 ? `第${i}行：联系人欧阳明远，手机13812345678，邮箱ouyang.mingyuan@example.com，身份证110101199003071234。` : `第${i}行：说明文字。`);
  }
  await box('原文').fill(lines.join('\n'));
  await btn('检测').click();
  await page.getByRole('button', { name: /^13812345678，手机号/ }).waitFor();
  await btn('并排对照').click();
  const original = page.getByRole('document', { name: '原文' });
  const masked = page.getByRole('document', { name: '脱敏后' });
  await masked.locator('mark.ph').first().waitFor();
  // Where line n is from the top of each view.
  const lineTop = (view, n) => view.evaluate((el, n) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(`第${n}行`);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(node, at);
      r.setEnd(node, at + 1);
      return r.getBoundingClientRect().top - el.getBoundingClientRect().top;
    }
    return null;
  }, n);
  for (const [from, to] of [[original, masked], [masked, original]]) {
    for (const n of [40, 72]) {
      await from.evaluate((el, n) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.data.includes(`第${n}行`)) {
            const r = document.createRange();
            r.selectNodeContents(node);
            el.scrollTop += r.getBoundingClientRect().top - el.getBoundingClientRect().top - 20;
            return;
          }
        }
      }, n);
      await page.waitForTimeout(300);
      const a = await lineTop(from, n);
      const b = await lineTop(to, n);
      const height = await to.evaluate((el) => el.clientHeight);
      assert.ok(b !== null && b >= -40 && b <= height, `line ${n} is in the other view (${a} / ${b})`);
      assert.ok(Math.abs(a - b) < 80, `line ${n} is at about the same height in both views (${a} / ${b})`);
    }
  }
  await shoot('side-by-side-scrolled');
  await btn('关闭对照').click();
});

// Text files of a name and a phone number, in a folder of their own.
function batchFiles(folder, names) {
  const dir = path.join(work, folder);
  mkdirSync(dir, { recursive: true });
  return names.map((name) => {
    const file = path.join(dir, name);
    writeFileSync(file, `${name}：张三，电话13812345678。`);
    return file;
  });
}

test('批量: the download question counts the results not downloaded, and 全部下载 settles it', async () => {
  await tab('批量').click();
  const files = batchFiles('twice', ['甲.txt', '乙.txt']);
  await chooseFiles(() => btn('选择文件').click(), files);
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  // One of the two downloaded by itself: one is still only on the server.
  await saveDownload(() => btn('下载 甲.txt').click());
  await chooseFiles(() => btn('选择文件').click(), files);
  await btn('开始').click();
  const question = page.getByRole('dialog', { name: '上一批的结果还没有全部下载' });
  await question.getByText('上一批还有 1 个结果文件没有下载。开始新的一批后，这些结果就不能再下载了。').waitFor();
  await page.screenshot({ path: path.join(shots, 'batch-question-1280x800.png') });
  await question.getByRole('button', { name: '取消' }).click();
  // The question leaves the rows as they were: the result not downloaded
  // is listed above the new files, downloadable by itself.
  await page.getByRole('cell', { name: '等待中' }).first().waitFor();
  await page.getByRole('cell', { name: '完成，未下载' }).waitFor();
  assert.equal(await btn('全部下载').isDisabled(), false);
  // 全部下载 in the question downloads and starts nothing: starting is a
  // step of its own, and once everything is downloaded 开始 asks nothing.
  await btn('开始').click();
  await saveDownload(() => question.getByRole('button', { name: '全部下载' }).click());
  await page.getByText('上一批的结果已下载。再按“开始”处理这一批。').waitFor();
  assert.equal(await page.getByRole('cell', { name: '完成，未下载' }).count(), 0);
  await page.getByRole('cell', { name: '等待中' }).first().waitFor();
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  await saveDownload(() => btn('全部下载').click());
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  assert.equal(await question.count(), 0);
  assert.deepEqual(problems.filter((x) => x.startsWith('dialog')), []);
});

// Reloads the page and opens a screen once the page has wired its tabs.
async function reloadAt(name) {
  await page.reload();
  await box('原文').waitFor();
  await tab(name).click();
}

// Waits until the step line of the text screen on page `p` shows `want`:
// `at`, the step the user is at (null when none), and `done`, how many are
// done (either may be left out). The line follows the screen's state a
// moment after the text it shows, so it is read in one go and read again
// until it agrees (or the wait runs out).
async function stepsAre(want, p = page) {
  const read = () => p.evaluate((keys) => {
    const list = document.querySelector('[aria-label="步骤"]');
    const at = list && list.querySelector('li[aria-current="step"]');
    const line = { at: at ? at.textContent : null, done: list ? list.querySelectorAll('li.done').length : 0 };
    return Object.fromEntries(keys.map((k) => [k, line[k]]));
  }, Object.keys(want));
  let seen = await read();
  for (const end = Date.now() + 10_000; !isDeepStrictEqual(seen, want) && Date.now() < end;) {
    await p.waitForTimeout(50);
    seen = await read();
  }
  assert.deepEqual(seen, want);
}

// Masks "张三的电话是13812345678。" in 文本 and gives the masked text.
async function maskPhoneSentence() {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('张三的电话是13812345678。');
  await btn('检测并脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /^\[人名\d+\]的电话是\[手机号\d+\]。$/.test(t.value)));
  return box('脱敏结果').inputValue();
}

test('清空 goes on numbering: an old AI answer restores to nobody, not to the next person masked', async () => {
  const [, oldPerson, oldPhone] = (await maskPhoneSentence()).match(/^(\[人名\d+\])的电话是(\[手机号\d+\])。$/);
  // What the AI wrote back with the placeholders of that table.
  const oldAnswer = `请${oldPerson}回电，号码${oldPhone}`;

  await tab('映射表').click();
  await btn('清空映射表').click();
  const dialog = page.getByRole('dialog', { name: '清空映射表' });
  await dialog.getByText('清空后，已脱敏内容中的占位符将无法还原。建议先保存映射表。').waitFor();
  await dialog.getByRole('button', { name: '清空', exact: true }).click();
  await page.getByText('映射 0 条').waitFor();
  await page.getByText('映射表已清空。新的占位符接着之前的编号，旧回复里的占位符不会还原成别的内容。').waitFor();
  // The result masked with the emptied table leaves 文本, and its line
  // no longer counts the table's entries.
  await tab('文本').click();
  await page.getByText('映射表已清空，原来的脱敏结果已不能还原，已从这里移除；需要时请重新确认脱敏。').waitFor();
  assert.equal(await page.getByText(/^已脱敏，映射表共/).count(), 0);
  assert.equal(await box('脱敏结果').inputValue(), '');

  // Another person after the clearing; then one more after a reload and a
  // restart of the server (the page keeps how far it had numbered).
  for (const [name, phone, restart] of [['王五', '13566667777', false], ['赵六', '13577778888', true]]) {
    if (restart) {
      // The reloaded page finds its session gone at its first request.
      await restartServer();
      await page.reload();
      await page.getByRole('dialog', { name: '会话已结束' }).getByRole('button', { name: '不导入，重新开始' }).click();
    }
    await tab('文本').click();
    if (await btn('修改原文').isVisible()) await btn('修改原文').click();
    await box('原文').fill(`${name}的电话是${phone}。`);
    await btn('检测并脱敏').click();
    await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /的电话是\[手机号\d+\]。$/.test(t.value)));
    const masked = await box('脱敏结果').inputValue();
    for (const placeholder of oldAnswer.match(/\[[^\]]+\]/g)) assert.ok(!masked.includes(placeholder), `${placeholder} is handed out again: ${masked}`);

    await box('AI 回复').fill(oldAnswer);
    await btn('还原').click();
    await page.getByText(/^当前映射表里没有这些占位符：\[人名\d+\]、\[手机号\d+\]，没有还原任何内容。/).waitFor();
    assert.equal(await box('还原结果').inputValue(), '');
    await box('AI 回复').fill(masked);
    await btn('还原').click();
    await textareaHolds(`${name}的电话是${phone}。`);
    await box('AI 回复').fill('');
    await btn('修改原文').click();
    await box('原文').fill('');

    // A file holding both: the new person comes back, the old placeholders
    // are named beside the download.
    if (restart) {
      await tab('文件').click();
      const file = path.join(work, '回复（脱敏）.txt');
      writeFileSync(file, `${masked}\n${oldAnswer}\n`);
      const back = await saveDownload(() => chooseFiles(() => btn('还原文件').click(), file));
      assert.equal(readFileSync(back.file, 'utf8'), `${name}的电话是${phone}。\n${oldAnswer}\n`);
      await page.getByText(`已下载 ${back.name}。还有 2 个占位符没有还原：${oldPerson}、${oldPhone}。可能需要先导入当时保存的映射表。`).waitFor();
    }
  }
});

test('a second text: the step line starts again, the first text\'s answer goes, and 复制 has the focus after Ctrl+Enter', async () => {
  await tab('文本').click();
  if (await btn('修改原文').isVisible()) await btn('修改原文').click();
  await box('原文').fill('赵敏的电话是13712345678。');
  await btn('检测并脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => /^\[人名\d+\]的电话是/.test(t.value)));
  assert.ok(await btn('复制脱敏结果').evaluate((el) => el === document.activeElement), 'after 检测并脱敏 the focus is on 复制');
  await box('AI 回复').fill(await box('脱敏结果').inputValue());
  await btn('还原').click();
  await textareaHolds('赵敏的电话是13712345678。');
  await stepsAre({ at: null, done: 7 });

  // The second text: typed, then detected, then committed by the keyboard.
  await btn('修改原文').click();
  await box('原文').fill('钱多多的电话是13600001234。');
  await stepsAre({ at: '检测', done: 1 });
  await btn('检测').click();
  await page.getByRole('button', { name: /^13600001234，手机号/ }).waitFor();
  await stepsAre({ at: '检查', done: 2 });
  assert.equal(await box('AI 回复').inputValue(), '', 'the first text\'s answer is gone');
  assert.equal(await box('还原结果').inputValue(), '');
  await page.keyboard.press('Control+Enter');
  await page.getByText(/^已脱敏，映射表共 \d+ 条$/).waitFor();
  assert.ok(await btn('复制脱敏结果').evaluate((el) => el === document.activeElement), 'after Ctrl+Enter the focus is on 复制');
  await stepsAre({ at: '复制', done: 4 });
  await page.keyboard.press('Enter');
  await page.getByText('已复制', { exact: true }).waitFor();
  await stepsAre({ at: '粘贴 AI 回复', done: 5 });
  await btn('修改原文').click();
  await box('原文').fill('');
});

test('a name added by hand, a place left unmasked and a kind changed outlive a server restart, in 文本 and in 文件', async () => {
  const original = '抄送：物业前台阿依古丽，电话13812345678；经办人张三。';
  await reviewWithANameAddedByHand(original, '张三', '13812345678');
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).click();
  await page.getByRole('combobox', { name: '改为类型' }).selectOption({ label: '机构' });
  await page.getByRole('button', { name: /^张三，机构，1 处/ }).waitFor();
  // An answer of an earlier text is on the page.
  await box('AI 回复').fill('好的，已转告。');

  await restartServer();
  await btn('确认脱敏').click();
  const lost = page.getByRole('dialog', { name: '会话已结束' });
  await lost.getByText('你在检查中做的修改（手动添加的内容、不脱敏的地方、改过的类型）还留在本页，重新检测时会再用上。').waitFor();
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();
  await stepsAre({ at: '检测', done: 1 });
  await btn('检测').click();
  await page.getByText('会话结束前你在检查中做的修改（手动添加、不脱敏、改类型）已用到这次检测上，请再看一遍再确认脱敏。').waitFor();
  await page.getByRole('button', { name: /^阿依古丽，人名，1 处/ }).waitFor();
  await page.getByRole('button', { name: /^张三，机构，1 处/ }).waitFor();
  await btn('确认脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value.startsWith('抄送：物业前台[')));
  assert.match(await box('脱敏结果').inputValue(), /^抄送：物业前台\[人名\d+\]，电话13812345678；经办人\[机构\d+\]。$/);
  // The banner of the lost session goes once work succeeds again.
  assert.equal(await page.getByText(/^服务器上的会话已经结束/).count(), 0);
  await btn('修改原文').click();
  await box('原文').fill('');
  await box('AI 回复').fill('');

  // 文件: the same review is applied again when the same file is opened
  // in the new session.
  await tab('文件').click();
  const file = path.join(work, '抄送.txt');
  writeFileSync(file, original + '\n');
  await chooseFiles(() => btn('打开文件').click(), file);
  await page.getByRole('button', { name: /^张三，人名，1 处/ }).waitFor();
  await addNameByHand('阿依古丽');
  await page.getByRole('button', { name: /^13812345678，手机号/ }).click();
  await btn('移除').click();

  await restartServer();
  await btn('导出脱敏文件').click();
  await lost.getByText('打开的文件「抄送.txt」也随会话关闭了，请重新打开它。重新打开后，你在检查中做的修改（手动添加、不脱敏、改类型）会再用上。').waitFor();
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();
  await chooseFiles(() => btn('打开文件').click(), file);
  await page.getByText('会话结束前你对这个文件做的检查修改（手动添加、不脱敏、改类型、涂黑框）已重新用上，请再看一遍。').waitFor();
  await page.getByRole('button', { name: /^阿依古丽，人名，1 处/ }).waitFor();
  const masked = await saveDownload(() => btn('导出脱敏文件').click());
  const text = readFileSync(masked.file, 'utf8');
  assert.match(text, /^抄送：物业前台\[人名\d+\]，电话13812345678；经办人\[人名\d+\]。\n$/);
  await btn('关闭文件').click();
});

test('a reload in the middle of a review keeps the text and the review: a name added by hand does not go out in clear', async () => {
  // Another text than the restart test's, whose decisions the page keeps.
  const original = '致：物业前台阿依古丽，电话13912345678；经办人李四。';
  await reviewWithANameAddedByHand(original, '李四', '13912345678');
  await page.getByRole('button', { name: /^13912345678，手机号，0 处脱敏，1 处不脱敏/ }).waitFor();

  await page.reload();
  await page.getByText('刷新前的原文已恢复。按“检测”后，你在检查中做的修改（手动添加、不脱敏、改类型）会再用上。').waitFor();
  assert.equal(await box('原文').inputValue(), original);
  // Pasted again over itself, as a user would: the review is offered again.
  await box('原文').fill(original);
  await btn('检测').click();
  await page.getByText('刷新前你在检查中做的修改（手动添加、不脱敏、改类型）已用到这次检测上，请再看一遍再确认脱敏。').waitFor();
  await page.getByRole('button', { name: /^阿依古丽，人名，1 处/ }).waitFor();
  await btn('确认脱敏').click();
  await page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value.startsWith('致：物业前台[')));
  assert.match(await box('脱敏结果').inputValue(), /^致：物业前台\[人名\d+\]，电话13912345678；经办人\[人名\d+\]。$/);

  // An emptied original leaves nothing for the next reload.
  await btn('修改原文').click();
  await box('原文').fill('');

  // 文件: the review of the open file waits for the same file after a
  // reload.
  await tab('文件').click();
  const file = path.join(work, '抄送-刷新.txt');
  writeFileSync(file, original + '\n');
  await chooseFiles(() => btn('打开文件').click(), file);
  await page.getByRole('button', { name: /^李四，人名，1 处/ }).waitFor();
  await addNameByHand('阿依古丽');
  await reloadAt('文件');
  await page.getByText('刷新前打开的文件「抄送-刷新.txt」需要重新打开。重新打开后，你在检查中做的修改（手动添加、不脱敏、改类型、涂黑框）会再用上。').waitFor();
  await chooseFiles(() => btn('打开文件').click(), file);
  await page.getByText('刷新前你对这个文件做的检查修改（手动添加、不脱敏、改类型、涂黑框）已重新用上，请再看一遍。').waitFor();
  const masked = await saveDownload(() => btn('导出脱敏文件').click());
  assert.match(readFileSync(masked.file, 'utf8'), /^致：物业前台\[人名\d+\]，电话\[手机号\d+\]；经办人\[人名\d+\]。\n$/);
  await btn('关闭文件').click();

  await reloadAt('文本');
  await page.waitForFunction(() => window.sessionStorage.getItem('ostrel.text') === null && window.sessionStorage.getItem('ostrel.file') === null);
  assert.equal(await box('原文').inputValue(), '');
});

test('批量: results not downloaded outlive a reload: leaving asks, the screen offers them, the next 开始 asks', async () => {
  // A fresh page, with the session of the server as it runs now.
  await reloadAt('批量');
  // Whatever an earlier batch left is settled first.
  if (!(await btn('全部下载').isDisabled())) await saveDownload(() => btn('全部下载').click());
  const files = batchFiles('reloaded', ['丙.txt', '丁.txt']);
  await chooseFiles(() => btn('选择文件').click(), files);
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  await saveDownload(() => btn('下载 丙.txt').click());

  leaving.length = 0;
  await reloadAt('批量');
  assert.equal(leaving.length, 1, 'a reload with a result not downloaded asks');
  await page.getByText('上一批还有 1 个结果文件没有下载，可以逐个下载，或按“全部下载”一起下载。').waitFor();
  assert.equal(await btn('全部下载').isDisabled(), false);
  await btn('下载 丁.txt').waitFor();

  // The next batch asks before it replaces them; 全部下载 fetches them.
  await chooseFiles(() => btn('选择文件').click(), files);
  await btn('开始').click();
  const question = page.getByRole('dialog', { name: '上一批的结果还没有全部下载' });
  await question.getByText('上一批还有 1 个结果文件没有下载。开始新的一批后，这些结果就不能再下载了。').waitFor();
  const zip = await saveDownload(() => question.getByRole('button', { name: '全部下载' }).click());
  const kept = zipEntry(zip.file, '丁（脱敏）.txt');
  assert.match(kept, /^丁\.txt：.*电话\[手机号\d+\]。$/);
  await btn('开始').click();
  await page.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 60_000 });
  await saveDownload(() => btn('全部下载').click());
  leaving.length = 0;
  await reloadAt('批量');
  assert.equal(leaving.length, 0, 'everything downloaded: a reload asks nothing');
  assert.equal(await btn('全部下载').isDisabled(), true);
});

test('批量 right after a server restart: its progress reaches the page, though the browser has not reconnected yet', async () => {
  await reloadAt('批量');
  if (!(await btn('全部下载').isDisabled())) await saveDownload(() => btn('全部下载').click());
  await restartServer();
  const [file] = batchFiles('after-restart', ['戊.txt']);
  // The first upload meets the lost session; starting over, the batch runs
  // at once, within the seconds the browser waits before reconnecting.
  await chooseFiles(() => btn('选择文件').click(), [file]);
  await btn('开始').click();
  const lost = page.getByRole('dialog', { name: '会话已结束' });
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();
  await chooseFiles(() => btn('选择文件').click(), [file]);
  await btn('开始').click();
  await page.getByText(/本批完成：成功 1，失败 0/).waitFor({ timeout: 20_000 });
  await saveDownload(() => btn('全部下载').click());
});

test('批量: a server that stops during a batch is said at once; the finished result stays, one by one after a reload, and the rest goes on', async () => {
  await reloadAt('批量');
  if (!(await btn('全部下载').isDisabled())) await saveDownload(() => btn('全部下载').click());
  // A short file, then one long enough to be still in hand when the server
  // goes away.
  const [quick] = batchFiles('cut-off', ['甲.txt']);
  const slow = path.join(work, 'cut-off', '乙.txt');
  writeFileSync(slow, '乙.txt：' + '经办人张三，电话13812345678，住北京市海淀区中关村大街1号。\n'.repeat(SLOW_LINES));
  await chooseFiles(() => btn('选择文件').click(), [quick, slow]);
  await btn('开始').click();
  // 下载 shows once the page holds the result.
  await btn('下载 甲.txt').waitFor({ timeout: 60_000 });
  assert.equal(await btn('下载 乙.txt').count(), 0, '乙.txt is still in hand');
  const port = server.port;
  await server.stop({ signal: 'SIGKILL' });
  await page.getByText(/^连不上服务器，批量处理停在了“乙\.txt”。/).waitFor();
  await page.getByRole('cell', { name: '中断，等待继续' }).waitFor();

  server = await startServer({
    port,
    env: {
      OSTREL_MODELS: mkdtempSync(path.join(tmpdir(), 'ostrel-nomodels-')),
      OSTREL_WEB: path.join(root, 'web', 'app'),
      OSTREL_SHIM: path.join(root, 'web'),
    },
  });
  const lost = page.getByRole('dialog', { name: '会话已结束' });
  await lost.getByText('这一批没有做完：已完成的 1 个结果留在本页，可以下载；剩下的 1 个文件会在新的会话里接着处理。').waitFor();
  await lost.getByRole('button', { name: '不导入，重新开始' }).click();
  await page.getByText(/本批完成：成功 1，失败 0/).waitFor({ timeout: 120_000 });
  await btn('下载 乙.txt').waitFor();

  // After a reload both wait, each to be downloaded by itself; 甲.txt only
  // the page still holds.
  leaving.length = 0;
  await reloadAt('批量');
  assert.equal(leaving.length, 1, 'a reload with results not downloaded asks');
  await page.getByText('上一批还有 2 个结果文件没有下载，可以逐个下载，或按“全部下载”一起下载。').waitFor();
  await btn('下载 乙.txt').waitFor();
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'batch-kept-after-restart-1280x800.png') });
  const first = await saveDownload(() => btn('下载 甲.txt').click());
  assert.equal(first.name, '甲（脱敏）.txt');
  assert.match(readFileSync(first.file, 'utf8'), /^甲\.txt：.*电话\[手机号\d+\]。$/);
  await page.getByText('上一批还有 1 个结果文件没有下载，可以逐个下载，或按“全部下载”一起下载。').waitFor();
  assert.equal(await btn('下载 甲.txt').count(), 0);
  const second = await saveDownload(() => btn('下载 乙.txt').click());
  assert.equal(second.name, '乙（脱敏）.txt');
  assert.ok(!readFileSync(second.file, 'utf8').includes('13812345678'));
  leaving.length = 0;
  await reloadAt('批量');
  assert.equal(leaving.length, 0, 'everything downloaded: a reload asks nothing');
  assert.equal(await btn('全部下载').isDisabled(), true);
});

test('an AI answer with full-width digits or brackets restores; what stays unrestored is listed as written', async () => {
  const [, person, phone] = (await maskPhoneSentence()).match(/^\[人名(\d+)\]的电话是\[手机号(\d+)\]。$/);
  const wide = (digits) => digits.replace(/[0-9]/g, (d) => String.fromCharCode(d.charCodeAt(0) + 0xfee0));
  await box('AI 回复').fill(`请[人名${wide(person)}]回电，号码［手机号${wide(phone)}］，或找［人名${person}］；[人名${wide('999')}]另行通知。`);
  await btn('还原').click();
  await textareaHolds(`请张三回电，号码13812345678，或找张三；[人名${wide('999')}]另行通知。`);
  await page.getByText(`还有 1 个占位符没有还原：[人名${wide('999')}]。可能需要先导入当时保存的映射表。`).waitFor();
  await box('AI 回复').fill('');
  await btn('修改原文').click();
  await box('原文').fill('');
});

// Scanned pages need the OCR models of the checkout (scripts/setup puts them
// in models/); without them this test is skipped. Real recognition of
// small pages (a few seconds each) makes it the slowest browser test: half a
// minute on an idle machine, more on a busy one.
test('progress and cancel: opening a scan and a batch with a scan in it', async (t) => {
  const models = process.env.OSTREL_MODELS_DIR || path.join(root, 'models');
  if (!existsSync(path.join(models, 'ppocr'))) {
    t.skip('no OCR models in ' + models);
    return;
  }
  const ocrServer = await startServer({
    env: { OSTREL_PASSWORD: PASSWORD, OSTREL_MODELS: models, OSTREL_WEB: path.join(root, 'web', 'app'), OSTREL_SHIM: path.join(root, 'web') },
  });
  const ctx = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
  const p = await ctx.newPage();
  try {
    // A scan of three pages: a text page rendered to a picture, three times.
    const txt = path.join(work, '扫描.txt');
    writeFileSync(txt, '借款人张三，身份证号码110101199003071234，联系电话13812345678。\n出借人李四，地址北京市海淀区中关村大街1号。\n');
    const pdf = libreOfficeConvert(txt, 'pdf');
    execFileSync('pdftoppm', ['-r', '60', '-png', '-f', '1', '-l', '1', '-singlefile', pdf, path.join(work, 'scan-page')]);
    const pagePdf = libreOfficeConvert(path.join(work, 'scan-page.png'), 'pdf');
    const scan = path.join(work, '扫描件.pdf');
    // Enough pages that recognition is still going when the test looks,
    // however fast the machine.
    execFileSync('pdfunite', [...Array(12).fill(pagePdf), scan]);

    await p.goto(ocrServer.base + '/login');
    await p.getByPlaceholder('访问密码').fill(PASSWORD);
    await p.getByRole('button', { name: '进入' }).click();
    // The tabs are in the page before its scripts run: wait for the first
    // screen, so that the click on a tab is not lost.
    await p.getByRole('textbox', { name: '原文' }).waitFor();
    await p.getByRole('tab', { name: '文件' }).click();
    const pbtn = (name) => p.getByRole('button', { name, exact: true });
    await p.evaluate(() => {
      window.__pages = [];
      window.ostrel.on('ocr-progress', (v) => window.__pages.push(v[0]));
    });

    // Opening: "第 n / 12 页" while the pages are read, the open button
    // waits, and 取消 stops it.
    const [chooser] = await Promise.all([p.waitForEvent('filechooser'), pbtn('打开文件').click()]);
    await chooser.setFiles(scan);
    const status = p.getByRole('status').filter({ hasText: /正在识别：第 \d+ \/ 12 页/ });
    await status.waitFor({ timeout: 60_000 });
    assert.equal(await pbtn('打开文件').isDisabled(), true);
    await p.screenshot({ path: path.join(shots, 'progress-ocr-1280x800.png') });
    await pbtn('取消').click();
    await p.getByText('已取消打开文件').waitFor();
    assert.equal(await pbtn('打开文件').isDisabled(), false);
    await p.waitForTimeout(1500);
    const seen = await p.evaluate(() => Math.max(...window.__pages));
    assert.ok(seen < 12, `recognition stopped before the last page (saw page ${seen})`);
    await p.getByText('还没有打开文件').first().waitFor();

    // A batch of a text, the scan and another text, cancelled during the
    // scan: the first stays done, the others are not begun; 继续 does only
    // those, and the archive holds all three.
    await p.getByRole('tab', { name: '批量' }).click();
    writeFileSync(path.join(work, 'a.txt'), '经办人：张三，电话13812345678。');
    writeFileSync(path.join(work, 'c.txt'), '联系邮箱 zhang@example.com');
    const [picker] = await Promise.all([p.waitForEvent('filechooser'), pbtn('选择文件').click()]);
    await picker.setFiles([path.join(work, 'a.txt'), scan, path.join(work, 'c.txt')]);
    await pbtn('开始').click();
    await p.getByText(/处理中（第 \d+ \/ 12 页）/).waitFor({ timeout: 60_000 });
    await p.getByRole('status').filter({ hasText: /^1 \/ 3 个文件/ }).waitFor();
    assert.equal(await pbtn('开始').isDisabled(), true);
    await p.screenshot({ path: path.join(shots, 'progress-batch-1280x800.png') });
    await pbtn('取消').click();
    await p.getByText(/本批完成：成功 1，失败 0，共脱敏 \d+ 处（已取消）/).waitFor({ timeout: 60_000 });
    assert.equal(await p.getByRole('cell', { name: '未处理（已取消）' }).count(), 2);
    await pbtn('继续处理剩下的 2 个文件').click();
    await p.getByText(/本批完成：成功 2，失败 0/).waitFor({ timeout: 300_000 });
    const [download] = await Promise.all([p.waitForEvent('download'), pbtn('全部下载').click()]);
    const zip = path.join(work, download.suggestedFilename());
    await download.saveAs(zip);
    const listing = execFileSync('unzip', ['-Z1', zip]).toString('utf8').split('\n').filter(Boolean).sort();
    assert.deepEqual(listing, ['a（脱敏）.txt', 'c（脱敏）.txt', '扫描件（脱敏）.docx']);
  } finally {
    await ctx.close();
    await ocrServer.stop();
  }
});
