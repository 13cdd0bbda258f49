// Settings this browser saved, kept beside the server's session: an
// intranet server keeps them in the session, which a restart or the idle
// sweep ends. The page keeps the last saved settings and dictionary with
// the stamp of the session they went to, and gives them to a new session
// before anything is detected there. Saving sends only the fields this tab
// changed, over what the session holds now, so that two tabs never drop
// each other's fields.

const SAVED_KEY = 'ostrel.settings';

function read() {
  try {
    const v = JSON.parse(window.localStorage.getItem(SAVED_KEY) || 'null');
    return v && typeof v === 'object' && v.settings && typeof v.settings === 'object' ? v : null;
  } catch {
    return null;
  }
}

// The stamp of the session this tab works in (the transport keeps it).
function currentStamp() {
  try {
    const held = JSON.parse(window.sessionStorage.getItem('ostrel.session') || 'null');
    return held && typeof held.stamp === 'string' ? held.stamp : '';
  } catch {
    return '';
  }
}

function keep(settings, dict) {
  try {
    window.localStorage.setItem(SAVED_KEY, JSON.stringify({ settings, dict, stamp: currentStamp() }));
  } catch {
    // storage refused: the settings live as long as the session
  }
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Saves `mine` (all the fields the screen shows) where it differs from
// `base` (the same fields as the screen showed them when loaded), over
// what the session holds now. `dict`: {mine, base} likewise. Answers what
// the session holds afterwards: {settings, dict}.
export async function saveChanged(app, base, mine, dict) {
  const [theirs, theirDict] = await Promise.all([app.cmd('get_settings'), app.cmd('get_dict')]);
  const next = { ...theirs };
  for (const key of Object.keys(mine)) {
    if (!base || !same(mine[key], base[key])) next[key] = mine[key];
  }
  await app.cmd('save_settings', { settings: next });
  let nextDict = theirDict;
  if (dict && dict.mine !== dict.base) {
    await app.cmd('save_dict', { text: dict.mine });
    nextDict = dict.mine;
  }
  if (!app.personal) keep(next, nextDict);
  return { settings: next, dict: nextDict };
}

// Gives the saved settings to the session when it is not the one they were
// saved to. Answers true when it did.
export async function carrySaved(app) {
  if (app.personal) return false;
  const saved = read();
  if (!saved) return false;
  const stamp = currentStamp();
  if (stamp && saved.stamp === stamp) return false;
  await app.cmd('save_settings', { settings: saved.settings });
  if (typeof saved.dict === 'string') await app.cmd('save_dict', { text: saved.dict });
  keep(saved.settings, typeof saved.dict === 'string' ? saved.dict : '');
  return true;
}
