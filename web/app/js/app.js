// The page: header, tabs and the screens. Each screen is built on first
// use; the text screen at once.
import { T } from './strings.js';
import { h, notice, ask, pickFiles } from './dom.js';
import { buildTextScreen } from './text.js';
import { buildFilesScreen } from './files.js';
import { buildBatchScreen, batchResultsWaiting } from './batch.js';
import { buildMappingScreen } from './mapping.js';
import { buildSettingsScreen, checkUpdateOnOpen } from './settings.js';
import { carrySaved } from './saved.js';

const server = window.ostrel;
const pageNotice = notice();

// The banner that the server's session ended stays until the user's work
// succeeds again in the new one; the page's own requests after the loss
// (status, numbering, settings) do not count.
const USER_WORK = new Set(['detect', 'commit', 'preview', 'restore', 'preview_file', 'export_file',
  'export_redacted', 'export_mapping', 'batch_start', 'batch_download', 'open', 'batch',
  'import_mapping']);
let lostSaid = false;
function workDone(name) {
  if (!lostSaid || !USER_WORK.has(name)) return;
  lostSaid = false;
  pageNotice.clear();
}

// The highest placeholder number per kind label this browser has seen
// handed out, kept across restarts of the server: a new session numbers
// after it, so that an answer holding placeholders of a table that is gone
// never restores to the people of a later one.
const NUMBERING_KEY = 'ostrel.numbering';
function heldNumbering() {
  try {
    const held = JSON.parse(window.localStorage.getItem(NUMBERING_KEY) || '{}');
    return held && typeof held === 'object' ? held : {};
  } catch {
    return {};
  }
}
function keepNumbering(numbering) {
  if (!numbering || typeof numbering !== 'object') return;
  const held = heldNumbering();
  let grew = false;
  for (const [label, n] of Object.entries(numbering)) {
    if (Number.isSafeInteger(n) && n > (held[label] || 0)) {
      held[label] = n;
      grew = true;
    }
  }
  if (!grew) return;
  try {
    window.localStorage.setItem(NUMBERING_KEY, JSON.stringify(held));
  } catch {
    // storage refused: numbering is then only continued within this page
  }
}

// What every screen shares: the transport, the page-wide notice and the
// header. Screens keep their own notices beside their controls.
export const app = {
  cmd: async (name, args) => {
    const r = await server.cmd(name, args);
    workDone(name);
    return r;
  },
  upload: async (name, files, progress, signal) => {
    const r = await server.upload(name, files, progress, signal);
    workDone(name);
    return r;
  },
  on: (name, fn) => server.on(name, fn),
  eventsReady: () => (server.eventsReady ? server.eventsReady() : Promise.resolve()),
  save: (download) => server.save(download),
  personal: window.__OSTREL_PERSONAL__ === true,
  say(message) {
    pageNotice.say(message, true);
  },
  fail(err) {
    pageNotice.fail(err);
  },
  async refreshStatus() {
    try {
      const s = await app.cmd('status');
      keepNumbering(s.numbering);
      showCount(s.mapping_count);
      const model = document.getElementById('model-state');
      // Plain words only: what went wrong with a model is in the server's log.
      model.textContent = s.model_ready ? T.modelReady : s.model_error ? T.modelRulesOnly : T.modelLoading;
      model.title = s.model_ready ? T.modelReadyHint : s.model_error ? T.modelRulesHint : T.modelLoadingHint;
      for (const fn of app.statusListeners) fn(s);
      return s;
    } catch (e) {
      // A lost session is said once, by its own dialog; the status of the
      // new session is then asked again.
      if (!e.sessionLost) app.fail(e);
      return null;
    }
  },
  statusListeners: [],
  // Tells the server's session how far placeholders were numbered before.
  async continueNumbering() {
    const after = heldNumbering();
    if (!Object.keys(after).length) return;
    try {
      await app.cmd('continue_numbering', { after });
    } catch {
      // an older server: nothing to continue
    }
  },
  // Called when the server's session was lost: each screen drops what
  // belonged to it (findings, results, the open file, batch rows).
  resetListeners: [],
  // Called once the user has answered the lost session's dialog (and
  // imported a saved table, if they chose to): work cut off by the loss
  // goes on in the new session.
  resumeListeners: [],
  // Called when the user has emptied the mapping table: what was masked
  // with it can no longer be restored.
  clearListeners: [],
  // Each answers true while its screen holds work a reload would lose.
  workChecks: [],
  async importMapping(say) {
    const [file] = await pickFiles({ accept: '.otmap,application/json' });
    if (!file) return null;
    try {
      const count = await app.upload('import_mapping', [file]);
      await app.continueNumbering();
      app.refreshStatus();
      if (say) say(T.imported(count));
      return count;
    } catch (e) {
      app.fail(e);
      return null;
    }
  },
};

let shownCount = null;
function showCount(n) {
  document.getElementById('mapping-count').textContent = T.mappingCount(n);
  // New entries may carry new numbers: learn them.
  if (shownCount !== null && n > shownCount) learnNumbering();
  shownCount = n;
}

let learning = false;
async function learnNumbering() {
  if (learning) return;
  learning = true;
  try {
    keepNumbering((await app.cmd('status')).numbering);
  } catch {
    // said by the request that failed
  } finally {
    learning = false;
  }
}

let lostOpen = false;
// The saved settings given to a new session; false when there was nothing
// to give or it failed (said on the page).
async function carrySettings() {
  try {
    return await carrySaved(app);
  } catch (e) {
    if (!e.sessionLost) app.fail(e);
    return false;
  }
}

async function sessionLost({ message }) {
  const said = app.resetListeners.map((fn) => fn()).filter((x) => typeof x === 'string');
  await app.continueNumbering();
  const carried = await carrySettings();
  pageNotice.say(message, true);
  lostSaid = true;
  app.refreshStatus();
  if (lostOpen) return;
  lostOpen = true;
  const choice = await ask(T.sessionLostTitle, [h('p', null, message), h('p', null, T.sessionLostCleared),
    ...said.map((x) => h('p', null, x)), carried ? h('p', null, T.settingsCarried) : ''], [
    { label: T.importSaved, value: 'import', primary: true },
    { label: T.startOver, value: 'over' },
  ]);
  lostOpen = false;
  if (choice === 'import') {
    const n = await app.importMapping();
    if (n !== null) pageNotice.say(T.imported(n));
  }
  for (const fn of app.resumeListeners) fn();
}

const SCREENS = {
  text: buildTextScreen,
  files: buildFilesScreen,
  batch: buildBatchScreen,
  mapping: buildMappingScreen,
  settings: buildSettingsScreen,
};
const built = new Map();

function showTab(name, focus) {
  // A page-wide notice belongs to the screen it was said on.
  if (!lostOpen) {
    pageNotice.clear();
    lostSaid = false;
  }
  for (const id of Object.keys(SCREENS)) {
    const tab = document.getElementById('tab-' + id);
    const panel = document.getElementById('panel-' + id);
    const on = id === name;
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    panel.hidden = !on;
    if (on) {
      if (!built.has(id)) built.set(id, SCREENS[id](panel, app));
      built.get(id)?.shown?.();
      if (focus) tab.focus();
    }
  }
}

function wireTabs() {
  const names = Object.keys(SCREENS);
  for (const id of names) {
    const tab = document.getElementById('tab-' + id);
    // The tabs come disabled in the page, so that a click while the screens
    // still load waits for them instead of being lost.
    tab.disabled = false;
    tab.addEventListener('click', () => showTab(id, false));
    tab.addEventListener('keydown', (e) => {
      const i = names.indexOf(id);
      let j = -1;
      if (e.key === 'ArrowRight') j = (i + 1) % names.length;
      else if (e.key === 'ArrowLeft') j = (i + names.length - 1) % names.length;
      else if (e.key === 'Home') j = 0;
      else if (e.key === 'End') j = names.length - 1;
      if (j >= 0) {
        e.preventDefault();
        showTab(names[j], true);
      }
    });
  }
}

function reportPageErrors() {
  if (!app.personal) return;
  const send = (message) => {
    server.cmd('log_client_error', { message: String(message).slice(0, 2000) }).catch(() => {});
  };
  window.addEventListener('error', (e) => send(`${e.message} @ ${e.filename}:${e.lineno}`));
  window.addEventListener('unhandledrejection', (e) => send(e.reason && e.reason.stack ? e.reason.stack : e.reason));
}

export function start() {
  reportPageErrors();
  // Leaving (reload, closing the tab) with work on the page asks first:
  // batch results not downloaded count, also when they were left by a
  // reload before this one.
  app.workChecks.push(batchResultsWaiting);
  window.addEventListener('beforeunload', (e) => {
    if (!app.workChecks.some((fn) => fn())) return;
    e.preventDefault();
    e.returnValue = T.unsavedWork;
  });
  document.getElementById('alert').replaceWith(pageNotice.el);
  pageNotice.el.id = 'alert';
  wireTabs();
  app.on('status', () => app.refreshStatus());
  app.on('mapping-count', showCount);
  app.on('session-lost', sessionLost);
  showTab('text', false);
  (async () => {
    await app.continueNumbering();
    if (await carrySettings()) pageNotice.say(T.settingsCarried);
    app.refreshStatus();
  })();
  checkUpdateOnOpen(app);
}
