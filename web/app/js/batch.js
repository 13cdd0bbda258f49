// The batch screen: a folder or files → rows → (PDF files and scans as
// masked Word copies or blacked out) → 开始 → live rows from the
// server's batch events → per-file download, all as a ZIP, cancel. A
// cancelled batch keeps what it finished; 开始 then goes on with the files
// it had not done, and their results join the earlier ones.
import { h, button, pickFiles, formatBytes, ask, notice } from './dom.js';
import { T } from './strings.js';
import { relOf, splitUploads, skipReason } from './spans.js';
import { UPLOAD_LIMIT } from './files.js';

// The results of the last batch not downloaded yet, kept per tab with the
// stamp of the session that holds them on the server: after a reload the
// page still asks before they are lost, and 全部下载 still fetches them. A
// lost session (another stamp) holds none.
const RESULTS_KEY = 'ostrel.batch';
function sessionStamp() {
  const held = window.ostrel.session();
  return held && typeof held.stamp === 'string' ? held.stamp : '';
}
function heldResults() {
  try {
    const v = JSON.parse(window.sessionStorage.getItem(RESULTS_KEY) || 'null');
    const stamp = sessionStamp();
    return v && stamp && v.stamp === stamp && Array.isArray(v.paths) ? v.paths : [];
  } catch {
    return [];
  }
}
function keepResults(paths) {
  try {
    if (paths.size) window.sessionStorage.setItem(RESULTS_KEY, JSON.stringify({ stamp: sessionStamp(), paths: [...paths] }));
    else window.sessionStorage.removeItem(RESULTS_KEY);
  } catch {
    // storage refused: the results are asked about while the page lives
  }
}
// True while results of the last batch wait to be downloaded.
export function batchResultsWaiting() {
  return heldResults().length > 0;
}

export function buildBatchScreen(panel, app) {
  let rows = []; // {file, rel, status, done, el}
  let jobs = []; // job index → row, for the batch running now
  let running = false;
  let cancelling = false;
  const unsaved = new Set(heldResults()); // results of the last batch not downloaded yet
  let skipped = 0;
  let stopped = 0; // files stopped between pages by a cancel (the server counts them as failed)
  let resumable = false; // the last batch was cancelled with files left
  const tbody = h('tbody');
  const summary = h('p', { class: 'hint', 'aria-live': 'polite' });
  const progressBar = h('progress', { max: '1', value: '0', hidden: true, 'aria-label': T.status });
  const progressText = h('span', { class: 'progress-text' });
  const progress = h('div', { class: 'progress', role: 'status', hidden: true }, progressText, progressBar);
  const note = notice();
  const startBtn = button(T.start, start, { class: 'primary' });
  const cancelBtn = button(T.cancel, cancel, { disabled: true });
  const allBtn = button(T.downloadAll, () => download('web:zip', true), { disabled: true });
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

  function setRows(files) {
    rows = files.map((file) => ({ file, rel: relOf(file.webkitRelativePath), status: T.waiting, done: false }));
    jobs = [];
    resumable = false;
    summary.textContent = '';
    allBtn.disabled = true;
    startBtn.textContent = T.start;
    draw();
  }

  function draw() {
    tbody.replaceChildren(...rows.map((r) => {
      r.cell = h('td', { class: 'status' }, r.status);
      r.action = h('td');
      if (r.out) r.action.append(button(T.download, () => download(r.out, false), { 'aria-label': T.download + ' ' + r.file.name }));
      return h('tr', null, h('td', { class: 'name' }, r.file.name), h('td', { class: 'name' }, r.rel), h('td', { class: 'num' }, formatBytes(r.file.size)), r.cell, r.action);
    }));
  }

  function update(r, status, out) {
    r.status = status;
    if (r.cell) r.cell.textContent = status;
    if (out) {
      r.out = out;
      r.action.replaceChildren(button(T.download, () => download(out, false), { 'aria-label': T.download + ' ' + r.file.name }));
    }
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

  async function download(path, all) {
    try {
      const r = await app.cmd('batch_download', { path });
      app.save(r.download);
      if (all) unsaved.clear();
      else unsaved.delete(path);
      keepResults(unsaved);
      note.clear();
    } catch (e) {
      note.fail(e);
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
    if (!rows.length) return note.say(T.noBatchFiles, true);
    // After a cancel, only the files not yet done are sent again.
    const keep = resumable;
    const todo = keep ? rows.filter((r) => !r.done) : rows;
    // A new batch replaces the results of the last one on the server.
    if (unsaved.size && !keep) {
      const go = await ask(T.undownloadedTitle, h('p', null, T.undownloaded(unsaved.size)), [
        { label: T.downloadAll, value: 'zip', primary: true },
        { label: T.startAnyway, value: 'go' },
        { label: T.cancel, value: null },
      ]);
      if (go === null) return;
      if (go === 'zip') {
        await download('web:zip', true);
        if (unsaved.size) return; // the download failed: said beside the buttons
      }
    }
    const { groups, tooLarge } = splitUploads(todo.map((r) => ({ size: r.file.size, row: r })), UPLOAD_LIMIT);
    if (!keep) {
      skipped = 0;
      unsaved.clear();
      keepResults(unsaved);
      for (const r of rows) { r.done = false; r.out = null; }
    }
    for (const t of tooLarge) {
      update(t.row, T.skippedWhy(T.tooLarge(t.row.file.name)));
      t.row.done = true;
      skipped++;
    }
    jobs = [];
    note.clear();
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
      note.fail(e);
    }
  }

  app.on('batch-item', (v) => {
    const j = v && jobs[v.index];
    if (!j) return;
    j.begun = true;
    if (v.status === 'running') {
      update(j.row, v.page ? T.runningPage(v.page[0], v.page[1]) : T.running);
    } else if (v.status === 'done') {
      const kinds = (v.kinds || []).map(([l, n]) => `${l} ${n}`).join('、');
      update(j.row, T.done(v.count) + (kinds ? '：' + kinds : ''), v.out);
      if (v.out) {
        unsaved.add(v.out);
        keepResults(unsaved);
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
      j.finished = true;
    }
    showProgress();
  });
  app.on('batch-done', (v) => {
    setRunning(false);
    cancelling = false;
    for (const j of jobs) if (!j.begun) update(j.row, T.notStarted);
    // Files left not done (a cancel, or files stopped between their pages)
    // are what 开始 goes on with; the finished ones are not done again.
    const left = rows.filter((r) => !r.done).length;
    resumable = left > 0 && rows.some((r) => r.done);
    startBtn.textContent = resumable ? T.continueRest(left) : T.start;
    summary.textContent = T.batchDone({ ...v, failed: v.failed - stopped }, skipped);
    allBtn.disabled = !rows.some((r) => r.out);
    app.refreshStatus();
  });
  // A lost session took the kept files and the results with it.
  app.resetListeners.push(() => {
    for (const r of rows) { r.done = false; r.out = null; r.status = T.waiting; }
    jobs = [];
    resumable = false;
    unsaved.clear();
    keepResults(unsaved);
    setRunning(false);
    startBtn.textContent = T.start;
    summary.textContent = '';
    allBtn.disabled = true;
    draw();
  });

  // A batch under way is followed by this page only.
  app.workChecks.push(() => running);
  // Results a reload left behind: still on the server, to be downloaded.
  if (unsaved.size) {
    summary.textContent = T.undownloadedKept(unsaved.size);
    allBtn.disabled = false;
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
