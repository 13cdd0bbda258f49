// The batch screen: a folder or files → rows → (PDF files and scans as
// masked Word copies or blacked out) → 开始 → live rows from the
// server's batch events → per-file download, all as a ZIP, cancel. A
// cancelled batch keeps what it finished; 开始 then goes on with the files
// it had not done, and their results join the earlier ones.
import { h, button, pickFiles, formatBytes, ask, notice } from './dom.js';
import { T } from './strings.js';
import { relOf, splitUploads, skipReason } from './spans.js';
import { UPLOAD_LIMIT } from './files.js';
import { storedZip, entryNames, archiveName, base64Bytes } from './zip.js';

// The results of the last batch not downloaded yet. Each is fetched into
// the page as soon as the server has made it, and kept in the tab's session
// storage when it fits (else in the page's memory): a server that restarts,
// or a reload, never takes a finished result with it. The list says which
// session made each one, so that one the page does not hold is fetched from
// that session while it lives. Like the rest of the tab's work, it goes
// with the tab.
const RESULTS_KEY = 'ostrel.batch';
const DATA_KEY = 'ostrel.batch.data.';
const held = new Map(); // result id → Base64 of the file, while the page lives

function sessionStamp() {
  const s = window.ostrel.session();
  return s && typeof s.stamp === 'string' ? s.stamp : '';
}
function readResults() {
  try {
    const v = JSON.parse(window.sessionStorage.getItem(RESULTS_KEY) || 'null');
    if (!v || !Array.isArray(v.results)) return [];
    return v.results.filter((r) => r && typeof r.id === 'string' && typeof r.out === 'string' && typeof r.stamp === 'string' &&
      typeof r.file === 'string' && typeof r.rel === 'string');
  } catch {
    return [];
  }
}
function writeResults(results) {
  try {
    if (results.size) window.sessionStorage.setItem(RESULTS_KEY, JSON.stringify({ results: [...results.values()] }));
    else window.sessionStorage.removeItem(RESULTS_KEY);
  } catch {
    // storage refused: the results are kept while the page lives
  }
}
// Session storage is small (a few MB for the whole site) and holds the
// tab's text and reviews too: results go there only within this share of
// it, the others stay in memory.
const STORED_CHARS = 3_000_000;
function storedChars(results) {
  let n = 0;
  for (const r of results.values()) if (r.stored) n += r.chars || 0;
  return n;
}
function storeData(id, data) {
  try {
    window.sessionStorage.setItem(DATA_KEY + id, data);
    return true;
  } catch {
    return false;
  }
}
function storedData(id) {
  try {
    return window.sessionStorage.getItem(DATA_KEY + id);
  } catch {
    return null;
  }
}
function dropData(id) {
  held.delete(id);
  try {
    window.sessionStorage.removeItem(DATA_KEY + id);
  } catch {
    // nothing kept
  }
}
// The file's Base64 when the page holds it.
function heldData(r) {
  return held.get(r.id) ?? (r.stored ? storedData(r.id) : null);
}
// Whether a result can still be downloaded: the page holds it, or the
// session that made it is the one the page works in.
function reachable(r) {
  return held.has(r.id) || r.stored === true || r.stamp === sessionStamp();
}
// True while results of the last batch wait to be downloaded.
export function batchResultsWaiting() {
  return readResults().some(reachable);
}

export function buildBatchScreen(panel, app) {
  let rows = []; // {file, rel, status, done, failed, out, result, el}
  let jobs = []; // job index → row, for the batch running now
  let running = false;
  let cancelling = false;
  // The results not downloaded yet: id → {id, out, stamp, name, file, rel, size, stored}.
  const results = new Map(readResults().filter(reachable).map((r) => [r.id, r]));
  writeResults(results);
  let skipped = 0;
  let stopped = 0; // files stopped between pages by a cancel (the server counts them as failed)
  let resumable = false; // the last batch was cancelled with files left
  let cutOff = false; // the server went away while the batch ran
  let resumeAfterLoss = false; // files left by a lost session go on once the page's dialog is answered
  const tbody = h('tbody');
  const summary = h('p', { class: 'hint', 'aria-live': 'polite' });
  const progressBar = h('progress', { max: '1', value: '0', hidden: true, 'aria-label': T.status });
  const progressText = h('span', { class: 'progress-text' });
  const progress = h('div', { class: 'progress', role: 'status', hidden: true }, progressText, progressBar);
  const note = notice();
  const startBtn = button(T.start, start, { class: 'primary' });
  const cancelBtn = button(T.cancel, cancel, { disabled: true });
  const allBtn = button(T.downloadAll, downloadAll, { disabled: true });
  const pickFolderBtn = button(T.pickFolder, async () => { const f = await pickFiles({ folder: true }); if (f.length) setRows(f); });
  // What PDF files and scans come out as: a masked Word copy, or the
  // pages blacked out.
  const choiceName = 'pdf-output-' + Math.random().toString(36).slice(2, 8);
  const asWord = h('input', { type: 'radio', name: choiceName, value: 'word', checked: true });
  const asBlackout = h('input', { type: 'radio', name: choiceName, value: 'blackout' });
  const pdfChoice = h('fieldset', { class: 'choice' },
    h('legend', null, T.pdfOutput),
    h('label', { class: 'check' }, asWord, T.pdfAsWord),
    h('label', { class: 'check' }, asBlackout, T.pdfAsBlackout),
    h('p', { class: 'hint' }, T.pdfOutputHint));
  const pickFilesBtn = button(T.pickFiles, async () => { const f = await pickFiles({ multiple: true }); if (f.length) setRows(f); });

  // Rows of results a reload left behind: their files are no longer on the
  // page, their results are.
  function keptRows() {
    return [...results.values()].map((r) => ({ file: { name: r.file, size: r.size || 0 }, rel: r.rel, status: T.doneNotDownloaded, done: true, out: r.out, result: r.id, kept: true }));
  }

  function setRows(files) {
    // Results of the rows before that are not downloaded stay listed.
    const waiting = rows.filter((r) => r.result && results.has(r.result))
      .map((r) => ({ ...r, kept: true, status: T.doneNotDownloaded }));
    rows = [...waiting, ...files.map((file) => ({ file, rel: relOf(file.webkitRelativePath), status: T.waiting, done: false }))];
    jobs = [];
    resumable = false;
    cutOff = false;
    summary.textContent = '';
    allBtn.disabled = !results.size;
    startBtn.textContent = T.start;
    draw();
  }

  // A row's result: held, or in the session the page works in.
  function canDownload(r) {
    if (!r.out) return false;
    const kept = r.result && results.get(r.result);
    return kept ? kept.ready !== false : r.stamp === sessionStamp();
  }

  function downloadButton(r) {
    return button(T.download, () => downloadRow(r), { 'aria-label': T.download + ' ' + r.file.name });
  }

  function draw() {
    tbody.replaceChildren(...rows.map((r) => {
      r.cell = h('td', { class: 'status' }, r.status);
      r.action = h('td');
      if (canDownload(r)) r.action.append(downloadButton(r));
      return h('tr', null, h('td', { class: 'name' }, r.file.name), h('td', { class: 'name' }, r.rel), h('td', { class: 'num' }, formatBytes(r.file.size)), r.cell, r.action);
    }));
  }

  function update(r, status) {
    r.status = status;
    if (r.cell) r.cell.textContent = status;
  }

  function showDownload(r) {
    if (r.action && !r.action.firstChild) r.action.append(downloadButton(r));
  }

  function setRunning(on) {
    running = on;
    startBtn.disabled = on;
    pickFolderBtn.disabled = on;
    pickFilesBtn.disabled = on;
    asWord.disabled = on;
    asBlackout.disabled = on;
    cancelBtn.disabled = !on;
    cancelBtn.textContent = T.cancel;
    progress.hidden = !on;
    progressBar.hidden = !on;
  }

  function showProgress() {
    const finished = jobs.filter((j) => j.finished).length;
    progressBar.max = Math.max(1, jobs.length);
    progressBar.value = finished;
    progressText.textContent = T.batchProgress(finished, jobs.length);
  }

  // A finished result is fetched into the page at once, one after the
  // other; its 下载 button shows once the page holds it.
  let fetching = Promise.resolve();
  function keepResult(row, out) {
    const id = Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
    const r = { id, out, stamp: sessionStamp(), name: '', file: row.file.name, rel: row.rel, size: row.file.size, stored: false, ready: false };
    results.set(id, r);
    row.result = id;
    row.stamp = r.stamp;
    writeResults(results);
    fetching = fetching.then(async () => {
      if (!results.has(id)) return;
      try {
        const d = (await app.cmd('batch_download', { path: out })).download;
        if (!results.has(id)) return;
        r.name = d.name;
        held.set(id, d.data);
        r.chars = d.data.length;
        r.stored = storedChars(results) + r.chars <= STORED_CHARS && storeData(id, d.data);
      } catch (e) {
        // A lost session is said by the page, and the file is done again;
        // otherwise the result is fetched when it is downloaded.
        if (e.sessionLost) return;
      }
      r.ready = true;
      writeResults(results);
      // The row may have been listed again meanwhile (new files picked).
      if (rows.includes(row)) showDownload(row);
      else draw();
    });
  }

  // The file of a result: held by the page, or from its session.
  async function resultFile(r) {
    const data = heldData(r);
    if (data !== null) return { name: r.name, data };
    if (r.stamp !== sessionStamp()) throw new Error(T.resultGone);
    return (await app.cmd('batch_download', { path: r.out })).download;
  }

  function forgetResult(id) {
    results.delete(id);
    dropData(id);
    writeResults(results);
  }

  async function downloadRow(row) {
    // Downloaded before: fetched again from its session while it lives.
    const r = results.get(row.result) || { id: null, out: row.out, stamp: row.stamp, name: '', stored: false };
    try {
      app.save(await resultFile(r));
      if (r.id) forgetResult(r.id);
      if (row.kept) {
        rows = rows.filter((x) => x !== row);
        draw();
        summary.textContent = results.size ? T.undownloadedKept(results.size) : '';
      }
      allBtn.disabled = !results.size && !rows.some((x) => x.out && !x.kept);
      note.clear();
    } catch (e) {
      note.fail(e);
    }
  }

  // 全部下载: the server's archive of its session's results while it holds
  // every one waiting; else an archive of what the page holds.
  async function downloadAll() {
    const waiting = [...results.values()];
    const stamp = sessionStamp();
    try {
      if (waiting.every((r) => r.stamp === stamp) && (waiting.length || rows.some((x) => x.out))) {
        app.save((await app.cmd('batch_download', { path: 'web:zip' })).download);
      } else {
        const files = [];
        for (const r of waiting) files.push({ r, d: await resultFile(r) });
        const names = entryNames(files.map(({ r, d }) => ({ rel: r.rel, name: d.name })));
        app.save({ name: archiveName(), blob: storedZip(files.map(({ d }, i) => ({ name: names[i], bytes: base64Bytes(d.data) }))) });
      }
      for (const r of waiting) forgetResult(r.id);
      if (rows.some((x) => x.kept)) {
        rows = rows.filter((x) => !x.kept);
        draw();
      }
      allBtn.disabled = !rows.some((x) => x.out);
      note.clear();
      return true;
    } catch (e) {
      note.fail(e);
      return false;
    }
  }

  async function cancel() {
    if (!running) return;
    cancelling = true;
    cancelBtn.disabled = true;
    cancelBtn.textContent = T.cancelling;
    // Files not begun are shown as such at once; the one under way
    // finishes and is kept.
    for (const j of jobs) if (!j.begun) update(j.row, T.notStarted);
    try {
      await app.cmd('batch_cancel');
    } catch (e) {
      note.fail(e);
    }
  }

  async function start() {
    if (running) return;
    const fresh = rows.filter((r) => !r.kept);
    if (!fresh.length) return note.say(T.noBatchFiles, true);
    // After a cancel, only the files not yet done are sent again.
    const keep = resumable;
    // A new batch replaces the results of the last one on the server;
    // downloading them is a step of its own.
    if (results.size && !keep) {
      const go = await ask(T.undownloadedTitle, h('p', null, T.undownloaded(results.size)), [
        { label: T.downloadAll, value: 'zip', primary: true },
        { label: T.startAnyway, value: 'go' },
        { label: T.cancel, value: null },
      ]);
      if (go === null) return;
      if (go === 'zip') {
        if (await downloadAll()) note.say(T.undownloadedSaved);
        return;
      }
    }
    if (!keep) {
      skipped = 0;
      for (const id of [...results.keys()]) forgetResult(id);
      rows = rows.filter((r) => !r.kept);
      for (const r of rows) { r.done = false; r.failed = false; r.out = null; r.result = null; }
      draw();
    }
    await run(keep ? rows.filter((r) => !r.done) : rows, keep);
  }

  // Uploads `todo` and starts the batch on them; `keep`: the session keeps
  // the results of the batch before; `saying`: what the page says while it
  // runs.
  let sayingWhileRunning = false;
  async function run(todo, keep, saying = null) {
    const { groups, tooLarge } = splitUploads(todo.map((r) => ({ size: r.file.size, row: r })), UPLOAD_LIMIT);
    for (const t of tooLarge) {
      update(t.row, T.skippedWhy(T.tooLarge(t.row.file.name)));
      t.row.done = true;
      t.row.failed = true;
      skipped++;
    }
    jobs = [];
    cutOff = false;
    note.clear();
    if (saying) note.say(saying);
    sayingWhileRunning = saying !== null;
    try {
      startBtn.disabled = true;
      for (const g of groups) {
        const items = await app.upload('batch', g.map((x) => ({ file: x.row.file, rel: x.row.rel })));
        // The reply lists the accepted files in upload order; the others
        // were skipped, for the reason the server's rules give.
        let k = 0;
        for (const x of g) {
          const item = items[k];
          if (item && item.name === x.row.file.name) {
            jobs.push({ row: x.row, job: { path: item.path, rel: item.rel } });
            k++;
          } else {
            update(x.row, T.skippedWhy(skipReason(x.row.file.name)));
            x.row.done = true;
            x.row.failed = true;
            skipped++;
          }
        }
      }
      if (!jobs.length) {
        startBtn.disabled = false;
        return note.say(T.noBatchFiles, true);
      }
      for (const j of jobs) update(j.row, T.waiting);
      // The controls change before the start is sent: a short batch can end,
      // and its "batch-done" arrive, before the start's own reply.
      setRunning(true);
      cancelling = false;
      stopped = 0;
      allBtn.disabled = true;
      showProgress();
      await app.eventsReady();
      await app.cmd('batch_start', { files: jobs.map((j) => j.job), keep, blackout: asBlackout.checked });
    } catch (e) {
      setRunning(false);
      startBtn.disabled = false;
      note.fail(e);
    }
  }

  app.on('batch-item', (v) => {
    const j = v && running && jobs[v.index];
    if (!j) return;
    j.begun = true;
    if (v.status === 'running') {
      update(j.row, v.page ? T.runningPage(v.page[0], v.page[1]) : T.running);
    } else if (v.status === 'done') {
      const kinds = (v.kinds || []).map(([l, n]) => `${l} ${n}`).join('、');
      update(j.row, T.done(v.count) + (kinds ? '：' + kinds : ''));
      if (v.out) {
        j.row.out = v.out;
        keepResult(j.row, v.out);
      }
      j.row.done = true;
      j.finished = true;
    } else if (v.status === 'error' && cancelling && v.message === '已取消') {
      // Stopped between its pages by the cancel: to be done with the rest.
      update(j.row, T.notStarted);
      j.finished = true;
      stopped++;
    } else if (v.status === 'error') {
      update(j.row, T.failed + '：' + v.message);
      j.row.done = true;
      j.row.failed = true;
      j.finished = true;
    }
    showProgress();
  });
  app.on('batch-done', (v) => {
    if (!running) return;
    setRunning(false);
    cancelling = false;
    if (sayingWhileRunning) note.clear();
    sayingWhileRunning = false;
    for (const j of jobs) if (!j.begun) update(j.row, T.notStarted);
    // Files left not done (a cancel, or files stopped between their pages)
    // are what 开始 goes on with; the finished ones are not done again.
    const left = rows.filter((r) => !r.done).length;
    resumable = left > 0 && rows.some((r) => r.done);
    startBtn.textContent = resumable ? T.continueRest(left) : T.start;
    summary.textContent = T.batchDone({ ...v, failed: v.failed - stopped }, skipped);
    allBtn.disabled = !rows.some((r) => r.out) && !results.size;
    app.refreshStatus();
  });

  // The event stream broke while the batch ran: whether the server is
  // gone, or restarted, is asked at once, and again every second while it
  // does not answer. A restarted server answers that the session is lost,
  // which the page handles below.
  let asking = false;
  async function askServer() {
    if (asking) return;
    asking = true;
    try {
      while (running) {
        try {
          await app.cmd('status');
          // The same session answered: the stream reconnects by itself.
          if (cutOff) {
            cutOff = false;
            note.clear();
          }
          return;
        } catch (e) {
          if (e.sessionLost) return;
          if (!cutOff) {
            cutOff = true;
            const at = jobs.find((j) => j.begun && !j.finished);
            if (at) update(at.row, T.interrupted);
            note.say(at ? T.batchServerGone(at.row.file.name) : T.batchServerGoneIdle, true);
          }
          await new Promise((resolve) => setTimeout(resolve, 1000));
        }
      }
    } finally {
      asking = false;
    }
  }
  app.on('events-lost', () => {
    if (running) askServer();
  });

  // A lost session took the uploads and its results with it. The results
  // the page holds stay; files whose result it does not hold are done
  // again. A batch cut off goes on with its files left in the new session
  // once the page's dialog is answered.
  app.resetListeners.push(() => {
    const wasRunning = running;
    for (const r of [...results.values()]) if (heldData(r) === null) forgetResult(r.id);
    for (const r of rows) {
      if (r.result && results.has(r.result)) {
        results.get(r.result).ready = true;
        continue;
      }
      if (r.failed && !wasRunning) r.failed = false;
      if (r.failed) continue;
      r.done = false;
      r.out = null;
      r.result = null;
      r.status = wasRunning ? T.interrupted : T.waiting;
    }
    rows = rows.filter((r) => !r.kept || results.has(r.result));
    jobs = [];
    resumable = false;
    cutOff = false;
    setRunning(false);
    startBtn.textContent = T.start;
    summary.textContent = '';
    allBtn.disabled = !results.size;
    draw();
    const left = rows.filter((r) => !r.done && !r.kept).length;
    if (wasRunning && left) {
      resumeAfterLoss = true;
      const said = T.batchLost(results.size, left);
      note.say(said, true);
      return said;
    }
    return results.size ? T.resultsKeptLost(results.size) : null;
  });
  app.resumeListeners.push(() => {
    if (!resumeAfterLoss || running) return;
    resumeAfterLoss = false;
    const todo = rows.filter((r) => !r.done && !r.kept);
    if (!todo.length) return;
    run(todo, false, T.batchResumed(todo.length));
  });

  // A batch under way is followed by this page only.
  app.workChecks.push(() => running);
  // Results a reload left behind: on the page, to be downloaded.
  if (results.size) {
    rows = keptRows();
    for (const r of results.values()) r.ready = true;
    summary.textContent = T.undownloadedKept(results.size);
    allBtn.disabled = false;
    draw();
  }

  panel.replaceChildren(
    h('div', { class: 'actionbar' }, pickFolderBtn, pickFilesBtn, startBtn, cancelBtn, allBtn),
    pdfChoice,
    progress,
    note.el,
    summary,
    h('div', { class: 'table-wrap' },
      h('table', { class: 'rows' },
        h('thead', null, h('tr', null, h('th', null, T.fileName), h('th', null, T.folder), h('th', null, T.size), h('th', null, T.status), h('th', null, T.download))),
        tbody)));
  return {};
}
