// The file screen: open a file (drag or picker), review its findings,
// export the masked copy; page previews with boxes for files that can be
// blacked out; restore a masked file.
import { h, button, clear, pickFiles } from './dom.js';
import { Review } from './review.js';
import { T } from './strings.js';
import { wireSpans, clampBox } from './spans.js';

export const UPLOAD_LIMIT = 200 * 1024 * 1024 - 1024 * 1024;

export function buildFilesScreen(panel, app) {
  const view = h('div', { class: 'view', tabindex: '0', role: 'document', 'aria-label': T.source, hidden: true });
  const findings = h('aside', { class: 'findings', 'aria-label': T.findings });
  const review = new Review({ view, panel: findings, notify: (m) => app.say(m) });
  const progress = h('p', { class: 'hint', 'aria-live': 'polite' });
  const title = h('h2', { class: 'doc-title' }, T.noFile);
  const pagesBox = h('div', { class: 'pages', hidden: true });
  let doc = null;
  let manual = []; // [page, box]
  let pages = null;

  app.on('ocr-progress', (v) => {
    if (Array.isArray(v) && opening) progress.textContent = T.ocrPage(v[0], v[1]);
  });

  let opening = false;
  async function open(file) {
    if (!file) return;
    if (file.size > UPLOAD_LIMIT) {
      app.say(T.tooLarge(file.name));
      return;
    }
    opening = true;
    progress.textContent = T.uploading(0);
    try {
      const reply = await app.upload('open', [file], (sent, total) => {
        const p = Math.floor((sent * 100) / total);
        progress.textContent = p < 100 ? T.uploading(p) : T.reading;
      });
      doc = reply;
      manual = [];
      title.textContent = T.fileOpened(reply.name, reply.kind);
      review.setText(reply.text);
      view.hidden = false;
      progress.textContent = T.detecting;
      review.setSpans(await app.cmd('detect', { text: reply.text }));
      progress.textContent = '';
      redactBtn.hidden = !reply.redactable;
      showPages();
    } catch (e) {
      progress.textContent = '';
      app.fail(e);
    } finally {
      opening = false;
    }
  }

  async function exportMasked() {
    if (!doc) return app.say(T.noFile);
    try {
      const r = await app.cmd('export_file', { spans: wireSpans(review.spans) });
      app.save(r.download);
      app.refreshStatus();
    } catch (e) {
      app.fail(e);
    }
  }

  async function exportRedacted() {
    if (!doc) return app.say(T.noFile);
    try {
      const r = await app.cmd('export_redacted', {
        spans: wireSpans(review.spans),
        manual: manual.map(([p, b]) => [p, clampBox(b)]),
      });
      app.save(r.download);
    } catch (e) {
      app.fail(e);
    }
  }

  async function restoreFile() {
    const [file] = await pickFiles();
    if (!file) return;
    if (file.size > UPLOAD_LIMIT) return app.say(T.tooLarge(file.name));
    try {
      const r = await app.upload('restore', [file], (sent, total) => {
        progress.textContent = T.uploading(Math.floor((sent * 100) / total));
      });
      progress.textContent = '';
      app.save(r.download);
    } catch (e) {
      progress.textContent = '';
      app.fail(e);
    }
  }

  // Pages: previews are fetched one at a time as they come into view (the
  // server renders under the session's lock).
  function showPages() {
    clear(pagesBox);
    pages = null;
    pagesBox.hidden = !(doc && doc.redactable && doc.pages.length);
    if (pagesBox.hidden) return;
    pages = new PageReview(pagesBox, doc, app, manual, () => review.spans, review);
  }
  review.onChange = () => pages && pages.refreshSpanBoxes();

  const drop = h('div', { class: 'drop' },
    h('p', null, T.dropHere),
    button(T.openFile, async () => open((await pickFiles())[0]), { class: 'primary' }));
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    open(e.dataTransfer.files[0]);
  });

  const redactBtn = button(T.exportRedacted, exportRedacted, { hidden: true });
  panel.replaceChildren(
    h('div', { class: 'work' },
      h('div', { class: 'main-col' },
        drop, progress, title,
        h('div', { class: 'actionbar' },
          button(T.exportMasked, exportMasked, { class: 'primary' }),
          redactBtn,
          button(T.restoreFile, restoreFile),
          button(T.closeFile, async () => {
            await app.cmd('close_file').catch((e) => app.fail(e));
            doc = null;
            title.textContent = T.noFile;
            review.setText('');
            view.hidden = true;
            showPages();
          })),
        view, pagesBox),
      findings));
  return {};
}

// Page previews with the findings' boxes, the seals and QR codes found on
// them, and the boxes the user draws.
class PageReview {
  constructor(box, doc, app, manual, spans, review) {
    this.box = box;
    this.app = app;
    this.manual = manual;
    this.spans = spans;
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
      this.app.fail(e);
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
      this.app.fail(e);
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
  }
}
