// Small DOM helpers. Text always goes in as text nodes: nothing the server
// or a file name says is ever parsed as markup.
export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'class') el.className = value;
      else if (key === 'text') el.textContent = value;
      else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else if (key in el && typeof value !== 'string') el[key] = value;
      else el.setAttribute(key, value === true ? '' : value);
    }
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

export function clear(el) {
  el.replaceChildren();
  return el;
}

export function button(label, onclick, attrs = {}) {
  return h('button', { type: 'button', onclick, ...attrs }, label);
}

// A labelled field: returns [wrapper, control].
export function field(label, control, hint) {
  const id = control.id || 'f' + Math.random().toString(36).slice(2, 10);
  control.id = id;
  const wrap = h('div', { class: 'field' }, h('label', { for: id }, label), control);
  if (hint) wrap.append(h('p', { class: 'hint' }, hint));
  return wrap;
}

// Copies a text: the Clipboard API where the page may use it, else a
// selected read-only textarea (plain-http intranet addresses).
export async function copyText(text) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (e) {
      // fall through
    }
  }
  const area = h('textarea', { readonly: true, class: 'offscreen', 'aria-hidden': 'true' });
  area.value = text;
  document.body.append(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (e) {
    ok = false;
  }
  area.remove();
  return ok;
}

// A modal dialog that keeps the focus and closes on Esc (native <dialog>).
// `actions`: [{label, value, primary}]. Resolves to the chosen value, or
// null when closed otherwise.
export function ask(title, body, actions) {
  return new Promise((resolve) => {
    const dlg = h('dialog', { class: 'dialog', 'aria-label': title });
    const bar = h('div', { class: 'actions' });
    for (const a of actions) {
      bar.append(button(a.label, () => dlg.close(String(a.value)), { class: a.primary ? 'primary' : '' }));
    }
    dlg.append(h('h2', null, title), ...(Array.isArray(body) ? body : [body]), bar);
    dlg.addEventListener('close', () => {
      const chosen = actions.find((a) => String(a.value) === dlg.returnValue);
      dlg.remove();
      resolve(chosen ? chosen.value : null);
    });
    document.body.append(dlg);
    dlg.showModal();
  });
}

// Picks files with a hidden input; `folder` picks a whole folder.
export function pickFiles({ multiple = false, folder = false, accept } = {}) {
  return new Promise((resolve) => {
    const input = h('input', { type: 'file', class: 'offscreen', 'aria-hidden': 'true', tabindex: '-1' });
    if (multiple) input.multiple = true;
    if (folder) input.webkitdirectory = true;
    if (accept) input.accept = accept;
    input.addEventListener('change', () => {
      resolve(Array.from(input.files || []));
      input.remove();
    });
    input.addEventListener('cancel', () => {
      resolve([]);
      input.remove();
    });
    document.body.append(input);
    input.click();
  });
}

// A work area of a main column and a findings panel: on a wide screen the
// panel is drawn on the right but comes first for the Tab key (from the
// last finding the next stops are the text and its actions); on a narrow
// one it is drawn below and comes after, in the order it is seen.
export function workArea(side, main) {
  const work = h('div', { class: 'work' }, side, main);
  const narrow = window.matchMedia('(max-width: 720px)');
  // Only the panel moves, and keeps the focus it held.
  const order = () => {
    if ((side.nextSibling === main) !== narrow.matches) return;
    const focused = side.contains(document.activeElement) ? document.activeElement : null;
    if (narrow.matches) work.append(side);
    else work.prepend(side);
    focused?.focus({ preventScroll: true });
  };
  order();
  narrow.addEventListener('change', order);
  return work;
}

export function formatBytes(n) {
  if (n < 1024) return n + ' B';
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KB';
  return (n / 1024 / 1024).toFixed(1) + ' MB';
}

// A notice that sits beside the controls it is about: shown until closed,
// replaced by the next notice, and cleared when the action it concerns
// succeeds. `warn` notices are errors (role alert), the others polite.
export function notice() {
  const text = h('span', { class: 'notice-text' });
  const close = h('button', { type: 'button', class: 'notice-close', 'aria-label': '关闭提示', title: '关闭提示' }, '×');
  const el = h('div', { class: 'notice', role: 'status', hidden: true }, text, close);
  const n = {
    el,
    say(message, warn = false) {
      if (!message) return n.clear();
      el.classList.toggle('warn', warn);
      el.setAttribute('role', warn ? 'alert' : 'status');
      text.textContent = message;
      el.hidden = false;
      return n;
    },
    fail(err) {
      if (err && err.sessionLost) return n.clear(); // the page says it once, in its own dialog
      return n.say(err && err.message ? err.message : String(err), true);
    },
    clear() {
      el.hidden = true;
      text.textContent = '';
      return n;
    },
    get shown() {
      return !el.hidden;
    },
  };
  close.addEventListener('click', () => n.clear());
  return n;
}
