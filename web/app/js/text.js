// The text screen: paste, detect, review, preview, commit, copy; beside it
// an AI answer is restored. The masked result always belongs to the
// findings as they are: any change to them clears it, and 复制 copies only
// a result that is in the mapping table (a preview is committed first).
import { h, button, field, copyText, notice, workArea } from './dom.js';
import { Review, keptReview, keepInTab } from './review.js';
import { T } from './strings.js';
import { wellFormed, wireSpans, unescapePlaceholders, followScroll } from './spans.js';

// The original, the AI answer and the review's decisions are kept in the
// tab's session storage, where the page keeps its session's stamp: a
// reload (or a login page in between) brings them back, and the decisions
// apply again to the next detection of the same text, as after a lost
// session. The copy holds the user's text, so it lives no longer than the
// tab and goes as soon as both fields are empty.
const KEPT_KEY = 'ostrel.text';
// Undo steps kept with the copy: enough to undo the last changes.
const KEPT_STEPS = 20;

function readKept() {
  try {
    const v = JSON.parse(window.sessionStorage.getItem(KEPT_KEY) || 'null');
    if (!v || typeof v !== 'object' || typeof v.source !== 'string') return null;
    const review = keptReview(v.review);
    return { source: v.source, answer: typeof v.answer === 'string' ? v.answer : '', review, changed: v.changed === true && review !== null };
  } catch {
    return null;
  }
}

function writeKept(copy) {
  keepInTab(KEPT_KEY, copy);
}

export function buildTextScreen(panel, app) {
  const source = h('textarea', { rows: '10', placeholder: T.sourceHint, spellcheck: false });
  const view = h('div', { class: 'view', tabindex: '0', role: 'document', 'aria-label': T.source, hidden: true });
  const findings = h('aside', { class: 'findings', 'aria-label': T.findings });
  const note = notice();
  const review = new Review({ view, panel: findings, notify: (m) => note.say(m, true), emptyHint: T.textFindingsEmpty });
  const output = h('textarea', { rows: '6', readonly: true });
  const outputNote = h('p', { class: 'hint', 'aria-live': 'polite' });
  const masked = h('div', { class: 'view masked', tabindex: '0', role: 'document', 'aria-label': T.maskedView });
  const pair = h('div', { class: 'pair', hidden: true },
    h('div', { class: 'pair-col' }, h('h3', null, T.originalView)),
    h('div', { class: 'pair-col' }, h('h3', null, T.maskedView), masked));
  let detected = false;
  // The review of the text before it was edited, or before the server's
  // session was lost: its decisions apply again to the next detection where
  // their text is unchanged.
  let keptReview = null;
  // What to say when keptReview is applied: its changes outlived a lost
  // session or a reload (null: nothing to say).
  let carriedNote = null;
  // The text last detected: a different one starts over, and an AI answer
  // of the one before is no longer on screen with it.
  let lastDetected = null;
  // What the result field holds: nothing, a preview (not in the mapping
  // table) or a committed text.
  let result = 'none';
  let busy = false;

  // The buttons of the step the user is at: while the original is typed,
  // 检测 and 检测并脱敏; while its findings are checked, 确认脱敏, 预览,
  // 修改原文 and the checking tools.
  function editing(on) {
    source.hidden = !on;
    view.hidden = on;
    for (const b of [detectBtn, detectCommitBtn]) b.hidden = !on;
    for (const b of [commitBtn, previewBtn, editBtn]) b.hidden = on;
    tools.hidden = on;
    actionHint.textContent = on ? T.editHint : T.reviewHint;
    if (on) setSideBySide(false);
    showFlow();
  }

  function setResult(kind, text, hint) {
    result = kind;
    output.value = text;
    outputNote.textContent = hint || '';
    if (kind !== 'committed') copied = false;
    showFlow();
  }

  // The line of steps from the original to the restored answer, the step
  // the user is at marked.
  const flow = h('ol', { class: 'flow', 'aria-label': T.flowLabel }, T.flow.map((step) => h('li', null, step)));
  let copied = false;
  function flowStep() {
    // An answer counts for the text masked now, or alone on the page (only
    // restoring); never for a text still to be detected or checked.
    const answering = result === 'committed' || (!detected && result === 'none' && !source.value.trim());
    if (answering && restored.value) return T.flow.length;
    if (answering && answer.value.trim()) return 6;
    if (result === 'committed') return copied ? 5 : 4;
    if (detected) return result === 'preview' ? 3 : 2;
    return source.value.trim() ? 1 : 0;
  }
  function showFlow() {
    // Nothing to copy before there is a text to mask.
    copyBtn.disabled = busy || (!detected && result === 'none');
    const at = flowStep();
    [...flow.children].forEach((li, i) => {
      li.classList.toggle('done', i < at);
      if (i === at) li.setAttribute('aria-current', 'step');
      else li.removeAttribute('aria-current');
    });
  }

  function setBusy(on) {
    busy = on;
    for (const b of [detectBtn, detectCommitBtn, previewBtn, commitBtn, copyBtn]) b.disabled = on;
    showFlow();
  }

  async function detect() {
    const text = wellFormed(source.value);
    if (!text) {
      note.say(T.needText, true);
      source.focus();
      return false;
    }
    setBusy(true);
    outputNote.textContent = T.detecting;
    try {
      const spans = await app.cmd('detect', { text });
      if (lastDetected !== null && text !== lastDetected) clearAnswer();
      lastDetected = text;
      review.setText(text);
      if (keptReview) review.setSpansAfterEdit(spans, keptReview);
      else review.setSpans(spans);
      const carried = keptReview !== null ? carriedNote : null;
      keptReview = null;
      carriedNote = null;
      detected = true;
      editing(false);
      setResult('none', '');
      if (carried) note.say(carried);
      else note.clear();
      keepLater();
      // The focus goes to what was found, not back to the page's start.
      review.heading.focus();
      return true;
    } catch (e) {
      outputNote.textContent = '';
      note.fail(e);
      return false;
    } finally {
      setBusy(false);
      updateUndo();
    }
  }

  function requireDetected() {
    if (!detected) {
      note.say(T.needDetect, true);
      return false;
    }
    return true;
  }

  async function preview() {
    if (!requireDetected()) return;
    try {
      const r = await app.cmd('preview', { text: review.text, spans: wireSpans(review.spans) });
      setResult('preview', r.masked, T.previewNote);
      note.clear();
    } catch (e) {
      note.fail(e);
    }
  }

  async function commit() {
    if (!requireDetected()) return false;
    setBusy(true);
    try {
      const text = await app.cmd('commit', { text: review.text, spans: wireSpans(review.spans) });
      const s = window.ostrel.session();
      setResult('committed', text, T.committedNote(s ? s.count : 0));
      note.clear();
      return true;
    } catch (e) {
      note.fail(e);
      return false;
    } finally {
      setBusy(false);
    }
  }

  async function detectAndCommit() {
    if (await detect()) await commitToCopy();
  }

  // Committed by the user's step: the next step is 复制, where the focus
  // goes, rather than dozens of Tab presses through the findings.
  async function commitToCopy() {
    if (await commit()) copyBtn.focus();
  }

  // Only a committed result is copied: a preview or a result of older
  // findings is committed first, so that what is pasted can be restored.
  async function copyResult() {
    if (result !== 'committed') {
      if (!detected) {
        note.say(result === 'none' ? T.needCommit : T.needDetect, true);
        return;
      }
      if (!(await commit())) return;
      const ok = await copyText(output.value);
      const s = window.ostrel.session();
      outputNote.textContent = ok ? T.copiedCommitted(s ? s.count : 0) : T.copyFailed;
      copied = ok;
      showFlow();
      return;
    }
    const ok = await copyText(output.value);
    outputNote.textContent = ok ? T.copied : T.copyFailed;
    copied = ok;
    showFlow();
  }

  // Editing the text takes its findings away until it is detected again;
  // the review's decisions are kept for that detection. The field is hidden
  // while findings are shown, and a hidden field's input (the browser's own
  // undo reaching it) changes nothing.
  source.addEventListener('input', () => {
    if (source.hidden) return;
    keepLater();
    showFlow();
    if (!detected && result === 'none') return;
    if (detected) keptReview = review.keep();
    detected = false;
    review.setText('');
    updateUndo();
    setResult('none', '', T.editedNotice);
  });

  // Any change of the findings makes an earlier result stale.
  review.onChange = () => {
    if (detected) keepLater();
    if (result !== 'none') setResult('none', '', T.staleResult);
    updateUndo();
    if (!pair.hidden) refreshMasked();
  };

  const detectBtn = button(T.detect, detect, { class: 'primary' });
  const detectCommitBtn = button(T.detectAndCommit, detectAndCommit);
  const editBtn = button(T.editSource, () => {
    editing(true);
    source.focus();
  }, { hidden: true });
  const previewBtn = button(T.preview, preview);
  const commitBtn = button(T.commit, commitToCopy, { class: 'primary' });
  const copyBtn = button(T.copy, copyResult, { 'aria-label': T.copy + T.result });
  detectBtn.title = 'Ctrl+Enter';
  commitBtn.title = 'Ctrl+Enter';
  const actionHint = h('p', { class: 'hint' });
  const undoBtn = button(T.undo, () => { review.undo(); updateUndo(); }, { disabled: true, title: 'Ctrl+Z' });
  const redoBtn = button(T.redo, () => { review.redo(); updateUndo(); }, { disabled: true, title: 'Ctrl+Y' });
  const pairBtn = button(T.sideBySide, () => setSideBySide(pair.hidden), { 'aria-pressed': 'false' });
  const tools = h('div', { class: 'tools', role: 'group', 'aria-label': T.reviewTools }, undoBtn, redoBtn, pairBtn);

  function updateUndo() {
    undoBtn.disabled = !detected || !review.canUndo;
    redoBtn.disabled = !detected || !review.canRedo;
  }

  // Side by side: the highlighted original on the left, the masked text
  // with its placeholders marked on the right (a preview: nothing stored).
  let maskedSeq = 0;
  async function refreshMasked() {
    const seq = ++maskedSeq;
    try {
      const r = await app.cmd('preview', { text: review.text, spans: wireSpans(review.spans) });
      if (seq !== maskedSeq) return;
      const frag = document.createDocumentFragment();
      // Each placeholder is paired with the highlight of the text it
      // replaces: the two views scroll together on these pairs.
      const byUnit = new Map();
      for (const s of review.kept) {
        const mark = review.marks.get(s);
        if (mark) byUnit.set(review.index.unit(s.start), mark);
      }
      anchors = [];
      let at = 0;
      for (const seg of r.segments) {
        if (seg.placeholder === null) {
          frag.append(seg.text);
        } else {
          const ph = h('mark', { class: 'ph', title: seg.text }, seg.placeholder);
          const mark = byUnit.get(at);
          if (mark) anchors.push([mark, ph]);
          frag.append(ph);
        }
        at += seg.text.length;
      }
      masked.replaceChildren(frag);
    } catch (e) {
      note.fail(e);
    }
  }
  // Side by side, scrolling one view scrolls the other to the same place.
  let anchors = []; // [highlight in the original, placeholder]
  let echo = null; // the view scrolled by the page: its next scroll event is not the user's
  const topIn = (box, el) => el.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  function scrolled(from, to, side) {
    if (pair.hidden) return;
    if (echo === from) {
      echo = null;
      return;
    }
    const want = followScroll(anchors.length,
      (i) => topIn(from, anchors[i][side]), (i) => topIn(to, anchors[i][1 - side]),
      from.scrollTop, from.scrollHeight - from.clientHeight, to.scrollHeight - to.clientHeight);
    if (Math.abs(to.scrollTop - want) < 1) return;
    echo = to;
    to.scrollTop = want;
    // A scroll the browser clamped sends no event: the next one is the user's.
    requestAnimationFrame(() => {
      if (echo === to) echo = null;
    });
  }
  view.addEventListener('scroll', () => scrolled(view, masked, 0), { passive: true });
  masked.addEventListener('scroll', () => scrolled(masked, view, 1), { passive: true });

  function setSideBySide(on) {
    if (on && !requireDetected()) return;
    pairBtn.setAttribute('aria-pressed', String(on));
    pairBtn.textContent = on ? T.sideBySideOff : T.sideBySide;
    pair.hidden = !on;
    panel.classList.toggle('side-by-side', on);
    if (on) {
      pair.firstChild.append(view);
      refreshMasked();
    } else if (view.parentNode !== viewHome.parentNode) {
      viewHome.after(view);
    }
  }

  // Ctrl+Enter does the next step: in the original 检测, while checking
  // 确认脱敏, in the AI answer 还原.
  panel.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || busy) return;
    if (answer.contains(e.target)) {
      e.preventDefault();
      restore();
    } else if (!source.hidden && e.target === source) {
      e.preventDefault();
      detect();
    } else if (detected && !restoreBox.contains(e.target)) {
      e.preventDefault();
      commitToCopy();
    }
  });

  // Ctrl+Z / Ctrl+Y (and Ctrl+Shift+Z) undo and redo review steps. In a
  // field the user types into, the field keeps its own undo.
  document.addEventListener('keydown', (e) => {
    if (panel.hidden || !detected || !(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    const isUndo = key === 'z' && !e.shiftKey;
    const isRedo = key === 'y' || (key === 'z' && e.shiftKey);
    if (!isUndo && !isRedo) return;
    const t = e.target;
    const typing = t && !t.hidden && !t.readOnly && (t.tagName === 'TEXTAREA' || (t.tagName === 'INPUT' && t.type !== 'checkbox' && t.type !== 'radio'));
    if (typing) return;
    e.preventDefault();
    if (isUndo) review.undo();
    else review.redo();
    updateUndo();
  });

  // Restoring an answer.
  const answer = h('textarea', { rows: '5', placeholder: T.answerHint, spellcheck: false });
  const restored = h('textarea', { rows: '5', readonly: true });
  const restoreNote = h('p', { class: 'hint', 'aria-live': 'polite' });
  const restoreNotice = notice();
  async function restore() {
    const text = unescapePlaceholders(wellFormed(answer.value));
    if (!text) {
      restoreNotice.say(T.needText, true);
      return;
    }
    restored.value = '';
    restoreNote.textContent = '';
    try {
      // The server says what it put back and which placeholders it left as
      // written (full-width digits and brackets among them).
      const r = await app.cmd('restore', { text, report: true });
      restoreNotice.clear();
      const left = Array.isArray(r.unrestored) ? r.unrestored : [];
      if (left.length && !r.restored && r.text === text) {
        // Not one placeholder is in the current mapping table: nothing is
        // shown as restored.
        restoreNotice.say(T.noneRestored(left), true);
        return;
      }
      restored.value = r.text;
      restoreNote.textContent = left.length ? T.unresolved(left) : '';
      restoreNote.classList.toggle('warn', left.length > 0);
    } catch (e) {
      restoreNotice.fail(e);
    } finally {
      showFlow();
    }
  }

  // A restored text belongs to the answer as it was restored: editing the
  // answer clears it, so that an older result is never copied.
  answer.addEventListener('input', () => {
    keepLater();
    showFlow();
    if (!restored.value) return;
    restored.value = '';
    restoreNote.textContent = T.answerEdited;
    restoreNote.classList.remove('warn');
    showFlow();
  });

  // The original, its review and an AI answer are lost with the page.
  app.workChecks.push(() => source.value.trim() !== '' || answer.value.trim() !== '');

  // A lost session takes the findings and results with it; the typed text
  // and the answer stay, to be worked on again, and the review's decisions
  // (names added by hand, places left unmasked, kinds changed) apply again
  // to the next detection, as after an edit: a name the detection misses
  // must not go out in clear because the server restarted.
  app.resetListeners.push(() => {
    if (detected) keptReview = review.keep();
    // Said only where the user changed something.
    const kept = keptReview !== null && keptReview.past.length > 0;
    carriedNote = kept ? T.reviewCarried : null;
    detected = false;
    review.setText('');
    editing(true);
    setResult('none', '');
    restored.value = '';
    restoreNote.textContent = '';
    note.clear();
    restoreNotice.clear();
    updateUndo();
    showFlow();
    keepLater();
    return kept ? T.reviewKept : null;
  });

  // An emptied mapping table takes the meaning of the placeholders in the
  // result with it: the result goes, so that nothing unrestorable is copied.
  app.clearListeners.push(() => {
    if (result === 'none') return;
    setResult('none', '', T.resultCleared);
  });

  // The copy of the work kept for a reload, written a moment after each
  // change and when the page goes.
  let keepTimer = 0;
  function keepNow() {
    clearTimeout(keepTimer);
    keepTimer = 0;
    if (!source.value && !answer.value) {
      writeKept(null);
      return;
    }
    const r = detected ? review.keep() : keptReview;
    const trim = (steps) => steps.slice(-KEPT_STEPS).map((st) => ({ spans: st.spans }));
    writeKept({
      source: source.value,
      answer: answer.value,
      review: r ? { text: r.text, spans: r.spans, past: trim(r.past), future: trim(r.future) } : null,
      changed: r !== null && (r.past.length > 0 || (!detected && carriedNote !== null)),
    });
  }
  function keepLater() {
    if (!keepTimer) keepTimer = setTimeout(keepNow, 250);
  }
  window.addEventListener('pagehide', keepNow);

  // The AI answer of an earlier text, and what it restored to.
  function clearAnswer() {
    answer.value = '';
    restored.value = '';
    restoreNote.textContent = '';
    restoreNote.classList.remove('warn');
    restoreNotice.clear();
  }

  const viewHome = h('div', { hidden: true });
  const restoreBtn = button(T.restore, restore, { class: 'primary', title: T.answerKeys });
  const restoreBox = h('section', { class: 'restore', 'aria-label': T.restore },
    field(T.answer, answer),
    h('div', { class: 'actionbar' },
      restoreBtn,
      button(T.copy, async () => {
        if (!restored.value) {
          restoreNote.textContent = T.restoreFirst;
          return;
        }
        const ok = await copyText(restored.value);
        restoreNote.textContent = ok ? T.copied : T.copyFailed;
      }, { 'aria-label': T.copy + T.restored })),
    restoreNotice.el,
    field(T.restored, restored),
    restoreNote);
  panel.replaceChildren(
    workArea(findings,
      h('div', { class: 'main-col' },
        flow,
        field(T.source, source),
        viewHome,
        view,
        pair,
        h('div', { class: 'actionbar' },
          detectBtn, detectCommitBtn,
          commitBtn, previewBtn, editBtn,
          tools),
        actionHint,
        note.el,
        field(T.result, output),
        h('div', { class: 'actionbar' }, copyBtn, outputNote),
        restoreBox)));
  editing(true);
  // The work of this tab before a reload: its text and answer back in their
  // fields; its review applies again when the text is detected.
  const kept = readKept();
  if (kept) {
    source.value = kept.source;
    answer.value = kept.answer;
    keptReview = kept.review;
    carriedNote = kept.changed ? T.reviewCarriedReload : null;
    if (kept.changed) note.say(T.reviewKeptReload);
    showFlow();
  }
  return { shown() {} };
}
