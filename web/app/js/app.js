// The page: header, tabs and the screens. Each screen is built on first
// use; the text screen at once.
import { T } from './strings.js';
import { buildTextScreen } from './text.js';
import { buildFilesScreen } from './files.js';
import { buildBatchScreen } from './batch.js';
import { buildMappingScreen } from './mapping.js';
import { buildSettingsScreen } from './settings.js';

const server = window.ostrel;

// What every screen shares: the transport, the alert region and the header.
export const app = {
  cmd: (name, args) => server.cmd(name, args),
  upload: (name, files, progress) => server.upload(name, files, progress),
  on: (name, fn) => server.on(name, fn),
  save: (download) => server.save(download),
  personal: window.__OSTREL_PERSONAL__ === true,
  alertTimer: 0,
  // One alert region for errors and notices.
  say(message) {
    const el = document.getElementById('alert');
    clearTimeout(app.alertTimer);
    el.textContent = message || '';
    el.classList.toggle('shown', Boolean(message));
    if (message) app.alertTimer = setTimeout(() => app.say(''), 12000);
  },
  fail(err) {
    app.say(err && err.message ? err.message : String(err));
  },
  async refreshStatus() {
    try {
      const s = await app.cmd('status');
      document.getElementById('mapping-count').textContent = T.mappingCount(s.mapping_count);
      const model = document.getElementById('model-state');
      model.textContent = s.model_error ? T.modelError : s.model_ready ? T.modelReady : T.modelLoading;
      model.title = s.model_error || '';
      model.classList.toggle('bad', Boolean(s.model_error));
      for (const fn of app.statusListeners) fn(s);
      return s;
    } catch (e) {
      app.fail(e);
      return null;
    }
  },
  statusListeners: [],
};

const SCREENS = {
  text: buildTextScreen,
  files: buildFilesScreen,
  batch: buildBatchScreen,
  mapping: buildMappingScreen,
  settings: buildSettingsScreen,
};
const built = new Map();

function showTab(name, focus) {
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
  wireTabs();
  app.on('status', () => app.refreshStatus());
  showTab('text', false);
  app.refreshStatus();
}
