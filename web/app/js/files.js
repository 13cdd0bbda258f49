// The file screen: open a file (drag or picker), review its findings,
// export the masked copy (a Word file is shown as the masked copy's text
// first, headers and footers included); page previews with boxes for files that can be
// blacked out; restore a masked file.
import { h, button, clear, append, pickFiles, notice, workArea } from './dom.js';
import { Review, keptReview, keepInTab } from './review.js';
import { T } from './strings.js';
import { wireSpans, clampBox } from './spans.js';

export const UPLOAD_LIMIT = 200 * 1024 * 1024 - 1024 * 1024;

// The review of the open file (or of the file a lost session closed) is
// kept in the tab's session storage, so that after a reload the same file
// opened again gets its decisions and drawn boxes back. It holds the
// file's text: it lives no longer than the tab and goes when the file is
// closed.
const KEPT_KEY = 'ostrel.file';
const KEPT_STEPS = 20;

function readKeptFile() {
  try {
    const v = JSON.parse(window.sessionStorage.getItem(KEPT_KEY) || 'null');
    const box = (m) => Array.isArray(m) && m.length === 2 && Number.isInteger(m[0]) && Array.isArray(m[1]) && m[1].length === 4 && m[1].every(Number.isFinite);
    if (!v || typeof v !== 'object' || typeof v.name !== 'string' || typeof v.text !== 'string') return null;
    const review = keptReview(v.review);
    if (!review) return null;
    return {
      name: v.name,
      text: v.text,
      pages: Array.isArray(v.pages) ? v.pages : [],
      review,
      manual: Array.isArray(v.manual) ? v.manual.filter(box) : [],
      changed: v.changed === true,
    };
  } catch {
    return null;
  }
}

function writeKeptFile(copy) {
  keepInTab(KEPT_KEY, copy);
}

export function buildFilesScreen(panel, app) {
  const view = h('div', { class: 'view', tabindex: '0', role: 'document', 'aria-label': T.source, hidden: true });
  const findings = h('aside', { class: 'findings', 'aria-label': T.findings });
  const note = notice();
  const review = new Review({ view, panel: findings, notify: (m) => note.say(m, true), emptyHint: T.fileFindingsEmpty });
  const progressText = h('span', { class: 'progress-text' });
  const progressBar = h('progress', { max: '1', value: '0', 'aria-label': T.pages });
  const cancelBtn = button(T.cancelJob, () => cancelJob && cancelJob(), { 'aria-label': T.cancelJob });
  const progress = h('div', { class: 'progress', role: 'status', 'aria-live': 'polite', hidden: true }, progressText, progressBar, cancelBtn);
  let cancelJob = null;
  function showProgress(text, done, total) {
    progress.hidden = !text;
    progressText.textContent = text || '';
    if (total) {
      progressBar.max = total;
      progressBar.value = done;
      progressBar.hidden = false;
    } else {
      progressBar.removeAttribute('value');
      progressBar.hidden = !text;
    }
  }
  // While a long job runs, the buttons that would start it again wait.
  function busy(on, cancel) {
    cancelJob = on ? cancel : null;
    cancelBtn.hidden = !cancel;
    for (const b of [openBtn, exportBtn, redactBtn, restoreBtn, closeBtn]) b.disabled = on;
    if (!on) showProgress('');
    showOpen();
  }
  // Without an open file there is nothing to export or close: the page's
  // first step is 打开文件.
  function showOpen() {
    const none = doc === null;
    for (const b of [exportBtn, closeBtn]) b.disabled = none || cancelJob !== null || b.disabled;
    exportBtn.classList.toggle('primary', !none);
    openBtn.classList.toggle('primary', none);
  }
  const title = h('h2', { class: 'doc-title' }, T.noFile);
  const pagesBox = h('div', { class: 'pages', hidden: true });
  let doc = null;
  let manual = []; // [page, box]
  let pages = null;
  // The review of the file a lost session closed: applied again when the
  // same file is opened in the new session, so that a name added by hand
  // is not lost with the server's session.
  let lostReview = null; // {name, text, pages, review, manual}
  // What to say when lostReview is applied (a lost session, or a reload).
  let lostNote = T.fileReviewCarried;

  app.on('ocr-progress', (v) => {
    if (Array.isArray(v) && opening) showProgress(T.ocrPage(v[0], v[1]), v[0] - 1, v[1]);
  });

  let exportingNow = false;
  let exportStarted = 0;
  app.on('export-progress', (v) => {
    if (Array.isArray(v) && exportingNow) {
      showProgress(T.exportPage(v[0], v[1], Math.round((Date.now() - exportStarted) / 1000)), v[0] - 1, v[1]);
    }
  });

  let opening = null; // the AbortController of the open under way
  async function open(file) {
    if (!file) return;
    if (file.size > UPLOAD_LIMIT) {
      note.say(T.tooLarge(file.name), true);
      return;
    }
    closePreview(false);
    const control = new AbortController();
    opening = control;
    busy(true, async () => {
      control.abort();
      // The server stops recognising at the next page and keeps the file
      // that was open before.
      await app.cmd('cancel_job').catch(() => {});
    });
    showProgress(T.uploading(0), 0, 100);
    note.clear();
    try {
      const reply = await app.upload('open', [file], (sent, total) => {
        const p = Math.floor((sent * 100) / total);
        if (p < 100) showProgress(T.uploading(p), p, 100);
        else showProgress(T.reading);
      }, control.signal);
      doc = reply;
      manual = [];
      title.textContent = T.fileOpened(reply.name, reply.kind);
      review.setText(reply.text);
      view.hidden = false;
      // The findings come with the document: its text is not sent back.
      const carried = setFindings(reply);
      redactBtn.hidden = !reply.redactable;
      showPages();
      showOpen();
      if (carried) note.say(carried);
      else note.clear();
      keepLater();
    } catch (e) {
      note.say(e.cancelled ? T.openCancelled : e.message, !e.cancelled);
    } finally {
      if (opening === control) opening = null;
      busy(false);
    }
  }

  async function exportMasked() {
    if (!doc) return note.say(T.noFile, true);
    if (doc.kind === 'Word') return previewMasked();
    try {
      const r = await app.cmd('export_file', { spans: wireSpans(review.spans) });
      app.save(r.download);
      note.clear();
    } catch (e) {
      note.fail(e);
    }
  }

  // The masked Word copy as the server writes and reads it back: text
  // only, put in as text nodes, the placeholders marked.
  const previewTitle = h('h3', { class: 'preview-title', tabindex: '-1' });
  const previewBody = h('div', { class: 'preview-body' });
  const downloadBtn = button(T.downloadMasked, downloadMasked, { class: 'primary' });
  const backBtn = button(T.backToReview, () => closePreview(true));
  const previewBox = h('section', { class: 'word-preview', 'aria-label': T.maskedPreview, hidden: true },
    previewTitle,
    h('p', { class: 'hint' }, T.maskedPreviewHint),
    h('div', { class: 'actionbar' }, downloadBtn, backBtn),
    previewBody);
  previewBox.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closePreview(true);
    }
  });
  let previewSpans = null; // the spans the preview was made of: the download uses the same

  async function previewMasked() {
    const spans = wireSpans(review.spans);
    busy(true, null);
    showProgress(T.previewing);
    try {
      const p = await app.cmd('preview_file', { spans });
      showPreview(p, spans);
      note.clear();
    } catch (e) {
      note.fail(e);
    } finally {
      busy(false);
    }
  }

  function showPreview(p, spans) {
    previewSpans = spans;
    previewTitle.textContent = T.maskedPreviewOf(p.name);
    const total = new Map();
    for (const s of p.sections) total.set(s.label, (total.get(s.label) || 0) + 1);
    const seen = new Map();
    const parts = p.sections.map((s) => {
      const n = (seen.get(s.label) || 0) + 1;
      seen.set(s.label, n);
      const label = total.get(s.label) > 1 ? `${s.label} ${n}` : s.label;
      const text = h('div', { class: 'preview-text' },
        s.segments.map((g) => (g.mark ? h('mark', { class: 'ph' }, g.text) : g.text)));
      return h('section', { class: 'preview-part', 'aria-label': label }, h('h4', null, label), text);
    });
    clear(previewBody);
    append(previewBody, [
      parts.length ? parts : h('p', { class: 'hint' }, T.maskedPreviewEmpty),
      p.truncated ? h('p', { class: 'hint warn' }, T.maskedPreviewCut) : null,
    ]);
    view.hidden = true;
    previewBox.hidden = false;
    previewTitle.focus();
  }

  function closePreview(focusBack) {
    if (previewBox.hidden) return;
    previewBox.hidden = true;
    previewSpans = null;
    clear(previewBody);
    view.hidden = !doc;
    if (focusBack) exportBtn.focus();
  }

  async function downloadMasked() {
    if (!doc || !previewSpans) return;
    downloadBtn.disabled = true;
    try {
      const r = await app.cmd('export_file', { spans: previewSpans });
      app.save(r.download);
      closePreview(true);
      note.say(T.downloaded(r.download.name));
    } catch (e) {
      note.fail(e);
    } finally {
      downloadBtn.disabled = false;
    }
  }

  async function exportRedacted() {
    if (!doc) return note.say(T.noFile, true);
    let cancelled = false;
    exportingNow = true;
    exportStarted = Date.now();
    busy(true, async () => {
      cancelled = true;
      await app.cmd('cancel_job').catch(() => {});
    });
    showProgress(T.exporting(0));
    try {
      const r = await app.cmd('export_redacted', {
        spans: wireSpans(review.spans),
        manual: manual.map(([p, b]) => [p, clampBox(b)]),
      });
      if (!cancelled) app.save(r.download);
      note.clear();
    } catch (e) {
      if (cancelled) note.say(T.exportCancelled);
      else note.fail(e);
    } finally {
      exportingNow = false;
      busy(false);
    }
  }

  async function restoreFile() {
    const [file] = await pickFiles();
    if (!file) return;
    if (file.size > UPLOAD_LIMIT) return note.say(T.tooLarge(file.name), true);
    try {
      const r = await app.upload('restore', [file], (sent, total) => {
        showProgress(T.uploading(Math.floor((sent * 100) / total)));
      });
      showProgress('');
      app.save(r.download);
      // Placeholders the table does not hold stay in the restored copy.
      const left = r.result && Array.isArray(r.result.unrestored) ? r.result.unrestored : [];
      if (left.length) note.say(`${T.downloaded(r.download.name)}。${T.unresolved(left)}`, true);
      else note.clear();
    } catch (e) {
      showProgress('');
      note.fail(e);
    }
  }

  async function closeFile() {
    await app.cmd('close_file').catch((e) => note.fail(e));
    forget();
    lostReview = null;
    keepNow();
  }

  function forget() {
    closePreview(false);
    doc = null;
    title.textContent = T.noFile;
    review.setText('');
    view.hidden = true;
    redactBtn.hidden = true;
    showPages();
    showOpen();
  }
  app.workChecks.push(() => doc !== null);

  // Sets the findings of an opened file. The same file opened again after a
  // lost session gets the decisions of the lost review where their text is
  // unchanged, and the boxes drawn on its pages when the pages are the
  // same. Gives what to say when that brought back changes the user had
  // made, else null.
  function setFindings(reply) {
    const lost = lostReview;
    if (!lost || (lost.name !== reply.name && lost.text !== reply.text)) {
      review.setSpans(reply.spans);
      return null;
    }
    lostReview = null;
    review.setSpansAfterEdit(reply.spans, lost.review);
    const sameFile = lost.text === reply.text && JSON.stringify(lost.pages) === JSON.stringify(reply.pages || []);
    if (sameFile) manual.push(...lost.manual);
    const changed = lost.review.past.length > 0 || lost.changed === true || (sameFile && lost.manual.length > 0);
    return changed ? lostNote : null;
  }

  // Says which file was closed with the session: it must be opened again,
  // and the review done on it applies again when it is.
  app.resetListeners.push(() => {
    const name = doc && typeof doc.name === 'string' ? doc.name : null;
    if (name !== null) {
      lostReview = { name, text: review.text, pages: doc.pages || [], review: review.keep(), manual: manual.slice() };
      lostNote = T.fileReviewCarried;
    }
    opening?.abort();
    busy(false);
    forget();
    note.clear();
    keepNow();
    return name ? T.fileClosedLost(name, lostReview.review.past.length > 0 || lostReview.manual.length > 0) : null;
  });

  // Pages: previews are fetched one at a time as they come into view (the
  // server renders under the session's lock).
  function showPages() {
    clear(pagesBox);
    pages = null;
    pagesBox.hidden = !(doc && doc.redactable && doc.pages.length);
    if (pagesBox.hidden) return;
    pages = new PageReview(pagesBox, doc, app, manual, () => review.spans, keepLater);
  }
  review.onChange = () => {
    // A preview of other findings than these would mislead.
    closePreview(false);
    if (pages) pages.refreshSpanBoxes();
    if (doc) keepLater();
  };

  // The copy kept for a reload: the open file's review, else the review a
  // lost session left waiting for its file.
  let keepTimer = 0;
  function keepNow() {
    clearTimeout(keepTimer);
    keepTimer = 0;
    const trim = (r) => ({ text: r.text, spans: r.spans, past: r.past.slice(-KEPT_STEPS).map((st) => ({ spans: st.spans })), future: r.future.slice(-KEPT_STEPS).map((st) => ({ spans: st.spans })) });
    if (doc && typeof doc.name === 'string') {
      const r = review.keep();
      writeKeptFile({ name: doc.name, text: review.text, pages: doc.pages || [], review: trim(r), manual: manual.slice(), changed: r.past.length > 0 || manual.length > 0 });
    } else if (lostReview) {
      writeKeptFile({ ...lostReview, review: trim(lostReview.review), changed: lostReview.changed === true || lostReview.review.past.length > 0 || lostReview.manual.length > 0 });
    } else {
      writeKeptFile(null);
    }
  }
  function keepLater() {
    if (!keepTimer) keepTimer = setTimeout(keepNow, 250);
  }
  window.addEventListener('pagehide', keepNow);
  // The file open before a reload: to be opened again, its review waiting.
  const keptFile = readKeptFile();
  if (keptFile && keptFile.changed) {
    lostReview = keptFile;
    lostNote = T.fileReviewCarriedReload;
    note.say(T.fileKeptReload(keptFile.name));
  } else if (keptFile) {
    writeKeptFile(null);
  }

  const openBtn = button(T.openFile, async () => open((await pickFiles())[0]), { class: 'primary' });
  const drop = h('div', { class: 'drop' }, h('p', null, T.dropHere), openBtn);
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (!openBtn.disabled) open(e.dataTransfer.files[0]);
  });

  const exportBtn = button(T.exportMasked, exportMasked, { disabled: true });
  const redactBtn = button(T.exportRedacted, exportRedacted, { hidden: true });
  const restoreBtn = button(T.restoreFile, restoreFile);
  const closeBtn = button(T.closeFile, closeFile, { disabled: true });
  panel.replaceChildren(
    workArea(findings,
      h('div', { class: 'main-col' },
        drop, progress, title,
        h('div', { class: 'actionbar' }, exportBtn, redactBtn, restoreBtn, closeBtn),
        note.el,
        previewBox, view, pagesBox)));
  return {};
}

// Page previews with the findings' boxes, the seals and QR codes found on
// them, and the boxes the user draws.
class PageReview {
  constructor(box, doc, app, manual, spans, onBoxes) {
    this.box = box;
    this.app = app;
    this.manual = manual;
    this.spans = spans;
    this.onBoxes = onBoxes;
    this.selected = -1;
    this.queue = Promise.resolve();
    box.append(h('p', { class: 'hint' }, T.boxHelp));
    this.pages = doc.pages.map(([w, hgt], i) => {
      const layer = h('div', { class: 'layer' });
      const img = h('img', { alt: T.page(i + 1), loading: 'lazy', width: String(Math.round(w)), height: String(Math.round(hgt)) });
      const sheet = h('div', { class: 'sheet', tabindex: '0', role: 'group', 'aria-label': T.page(i + 1) }, img, layer);
      const add = button(T.addBox, () => this.addBox(i, [0.4, 0.45, 0.6, 0.55]), { 'aria-label': T.addBox + '（' + T.page(i + 1) + '）' });
      const fig = h('figure', { class: 'page' }, sheet, h('figcaption', null, T.page(i + 1), ' ', add));
      box.append(fig);
      const page = { i, img, layer, sheet, loaded: false, auto: [] };
      this.drawing(page);
      sheet.addEventListener('keydown', (e) => this.key(e));
      return page;
    });
    const seen = new IntersectionObserver((entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const page = this.pages.find((p) => p.sheet === e.target);
        if (page && !page.loaded) {
          page.loaded = true;
          this.queue = this.queue.then(() => this.load(page));
        }
      }
    });
    for (const p of this.pages) seen.observe(p.sheet);
    this.refreshSpanBoxes();
  }

  async load(page) {
    try {
      page.img.src = await this.app.cmd('page_image', { page: page.i, width: 1000 });
      const regions = await this.app.cmd('auto_boxes', { page: page.i });
      page.auto = regions;
      this.paint(page);
    } catch (e) {
      if (!e.sessionLost) this.app.fail(e);
    }
  }

  async refreshSpanBoxes() {
    const spans = this.spans();
    try {
      const lists = await this.app.cmd('span_boxes', { ranges: spans.map((s) => [s.start, s.end]) });
      for (const p of this.pages) p.spanBoxes = [];
      for (const list of lists) for (const [pg, b] of list) this.pages[pg]?.spanBoxes.push(b);
      for (const p of this.pages) this.paint(p);
    } catch (e) {
      if (!e.sessionLost) this.app.fail(e);
    }
  }

  place(el, b) {
    el.style.left = b[0] * 100 + '%';
    el.style.top = b[1] * 100 + '%';
    el.style.width = (b[2] - b[0]) * 100 + '%';
    el.style.height = (b[3] - b[1]) * 100 + '%';
    return el;
  }

  paint(page) {
    const frag = document.createDocumentFragment();
    for (const b of page.spanBoxes || []) frag.append(this.place(h('div', { class: 'box span' }), b));
    for (const [label, b] of page.auto || []) {
      frag.append(this.place(h('div', { class: 'box auto', title: label + '，' + T.autoBlack }, h('span', null, label + ' · ' + T.autoBlack)), b));
    }
    this.manual.forEach(([pg, b], k) => {
      if (pg !== page.i) return;
      frag.append(this.place(h('div', { class: 'box manual' + (k === this.selected ? ' selected' : ''), title: T.box(k + 1) }), b));
    });
    page.layer.replaceChildren(frag);
  }

  addBox(pageIndex, box) {
    this.manual.push([pageIndex, clampBox(box)]);
    this.selected = this.manual.length - 1;
    this.paint(this.pages[pageIndex]);
    this.pages[pageIndex].sheet.focus();
    this.onBoxes();
  }

  // Pointer: drag out a box.
  drawing(page) {
    let from = null;
    const at = (e) => {
      const r = page.sheet.getBoundingClientRect();
      return [(e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height];
    };
    page.sheet.addEventListener('pointerdown', (e) => {
      from = at(e);
      page.sheet.setPointerCapture(e.pointerId);
    });
    page.sheet.addEventListener('pointerup', (e) => {
      if (!from) return;
      const to = at(e);
      const b = clampBox([from[0], from[1], to[0], to[1]]);
      from = null;
      if (b[2] - b[0] > 0.005 && b[3] - b[1] > 0.005) this.addBox(page.i, b);
    });
  }

  // Keys on a page: arrows move the selected box, Shift+arrows resize it,
  // Delete removes it.
  key(e) {
    const k = this.selected;
    if (k < 0 || !this.manual[k]) return;
    const [pg, b] = this.manual[k];
    const step = 0.01;
    const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[e.key];
    if (d) {
      e.preventDefault();
      const nb = e.shiftKey ? [b[0], b[1], b[2] + d[0], b[3] + d[1]] : [b[0] + d[0], b[1] + d[1], b[2] + d[0], b[3] + d[1]];
      this.manual[k] = [pg, clampBox(nb)];
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      this.manual.splice(k, 1);
      this.selected = this.manual.length - 1;
    } else {
      return;
    }
    this.paint(this.pages[pg]);
    this.onBoxes();
  }
}
