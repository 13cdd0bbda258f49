// The batch screen: a folder or files → rows → 开始 → live rows from the
// server's batch events → per-file download, all as a ZIP, cancel.
import { h, button, pickFiles, formatBytes, ask } from './dom.js';
import { T } from './strings.js';
import { relOf, splitUploads } from './spans.js';
import { UPLOAD_LIMIT } from './files.js';

export function buildBatchScreen(panel, app) {
  let rows = []; // {file, rel, status, el}
  let jobs = []; // job index → row
  let running = false;
  let undownloaded = false;
  const tbody = h('tbody');
  const summary = h('p', { class: 'hint', 'aria-live': 'polite' });
  const startBtn = button(T.start, start, { class: 'primary' });
  const cancelBtn = button(T.cancel, () => app.cmd('batch_cancel').catch((e) => app.fail(e)), { disabled: true });
  const allBtn = button(T.downloadAll, () => download('web:zip', true), { disabled: true });

  function setRows(files) {
    rows = files.map((file) => ({ file, rel: relOf(file.webkitRelativePath), status: T.waiting }));
    jobs = [];
    summary.textContent = '';
    allBtn.disabled = true;
    draw();
  }

  function draw() {
    tbody.replaceChildren(...rows.map((r) => {
      r.cell = h('td', { class: 'status' }, r.status);
      r.action = h('td');
      if (r.out) r.action.append(button(T.download, () => download(r.out, false), { 'aria-label': T.download + ' ' + r.file.name }));
      return h('tr', null, h('td', null, r.file.name), h('td', null, r.rel), h('td', null, formatBytes(r.file.size)), r.cell, r.action);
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

  async function download(path, all) {
    try {
      const r = await app.cmd('batch_download', { path });
      app.save(r.download);
      if (all) undownloaded = false;
    } catch (e) {
      app.fail(e);
    }
  }

  async function start() {
    if (running) return;
    if (!rows.length) return app.say(T.noBatchFiles);
    if (undownloaded) {
      const go = await ask(T.downloadAll, h('p', null, T.undownloaded), [
        { label: T.downloadAll, value: 'zip' },
        { label: T.continue, value: 'go', primary: true },
        { label: T.cancel, value: null },
      ]);
      if (go === 'zip') await download('web:zip', true);
      if (go === null) return;
    }
    const { groups, tooLarge } = splitUploads(rows.map((r) => ({ size: r.file.size, row: r })), UPLOAD_LIMIT);
    for (const t of tooLarge) update(t.row, T.tooLarge(t.row.file.name));
    jobs = [];
    try {
      startBtn.disabled = true;
      for (const g of groups) {
        const items = await app.upload('batch', g.map((x) => ({ file: x.row.file, rel: x.row.rel })));
        // The reply lists the accepted files in upload order; the others
        // were skipped.
        let k = 0;
        for (const x of g) {
          const item = items[k];
          if (item && item.name === x.row.file.name) {
            jobs.push({ row: x.row, job: { path: item.path, rel: item.rel } });
            k++;
          } else {
            update(x.row, T.skipped);
          }
        }
      }
      if (!jobs.length) {
        startBtn.disabled = false;
        return app.say(T.noBatchFiles);
      }
      // The controls change before the start is sent: a short batch can end,
      // and its "batch-done" arrive, before the start's own reply.
      running = true;
      cancelBtn.disabled = false;
      allBtn.disabled = true;
      await app.cmd('batch_start', { files: jobs.map((j) => j.job) });
    } catch (e) {
      running = false;
      cancelBtn.disabled = true;
      startBtn.disabled = false;
      app.fail(e);
    }
  }

  app.on('batch-item', (v) => {
    const j = v && jobs[v.index];
    if (!j) return;
    if (v.status === 'running') update(j.row, v.page ? T.runningPage(v.page[0], v.page[1]) : T.running);
    else if (v.status === 'done') {
      const kinds = (v.kinds || []).map(([l, n]) => `${l} ${n}`).join('、');
      update(j.row, T.done(v.count) + (kinds ? '：' + kinds : ''), v.out);
    } else if (v.status === 'error') update(j.row, T.failed + '：' + v.message);
  });
  app.on('batch-done', (v) => {
    running = false;
    startBtn.disabled = false;
    cancelBtn.disabled = true;
    summary.textContent = T.batchDone(v);
    allBtn.disabled = v.done === 0;
    undownloaded = v.done > 0;
    app.refreshStatus();
  });

  panel.replaceChildren(
    h('div', { class: 'actionbar' },
      button(T.pickFolder, async () => { const f = await pickFiles({ folder: true }); if (f.length) setRows(f); }),
      button(T.pickFiles, async () => { const f = await pickFiles({ multiple: true }); if (f.length) setRows(f); }),
      startBtn, cancelBtn, allBtn),
    summary,
    h('div', { class: 'table-wrap' },
      h('table', { class: 'rows' },
        h('thead', null, h('tr', null, h('th', null, T.fileName), h('th', null, T.folder), h('th', null, T.size), h('th', null, T.status), h('th', null, T.download))),
        tbody)));
  return {};
}
