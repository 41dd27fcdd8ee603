// The page around the WebAssembly program: keeps the scene folder (/scenes) in IndexedDB and
// writes it back after every save and whenever the page may go away (a write that fails is told
// and tried again until it works), fits the canvas to the viewport at a device-pixel scale and
// keeps it turned with the device, holds the screen awake while
// the world runs, asks for motion access from a tap, offers download and upload of scene files,
// and starts the program. With ?test in the address it only prepares and waits: window.tilt.run()
// starts the program with a given command line and files (the browser tests run the end-to-end
// scripts that way).
'use strict';
(function () {
  const SCENES = '/scenes';
  const RESUME = SCENES + '/resume.scene';
  // Each upload waits for its check in a file of its own, under a name the listing skips.
  const uploadPath = (id) => SCENES + '/.upload-' + id + '.wld';
  const UPLOADING = /\/\.upload-\d+\.wld$/;
  const MAX_UPLOAD = 1 << 20;  // far above the largest scene file (about 34 KB)
  // The program's size in bytes, written in by the build (site_files.cmake): the loading bar's
  // total where the server sends the file compressed and its length says nothing of it.
  const WASM_BYTES = 0;
  const params = new URLSearchParams(location.search);
  const testMode = params.has('test');
  const $ = (id) => document.getElementById(id);
  const state = {
    persistent: false, running: false, exitCode: null, stdout: [], stderr: [], syncs: 0, syncing: false,
    again: false, storeFailed: null,  // what the last write of the folder met when it failed, else null
    storeLimitMs: 10000,   // a write of the folder that has not ended by then has failed
    storeRetryMs: 5000,    // after a failed write, the next try
    firstFrameMs: null, onexit: null, ondump: null, ready: false,
    turn: 0,               // degrees the page is turned against the browser's screen angle
    worldRunning: false,   // the program's play state
    keeps: 0,              // resume files written because the page may go away
    messageMs: 8000,       // how long a passing message stays
    wakeIdleMs: 60000,     // paused this long, the screen may sleep again
    motionWaitMs: 5000,    // no motion reading this long after access: the page says so
  };
  // Touch-first devices: the hint, the turn against the browser's rotation, the motion checks.
  const coarse = () => window.matchMedia('(pointer: coarse)').matches;
  // Arrow keys are likely unless the device is touch-first: a desktop (a mouse, or no pointer at
  // all), or a touch screen with a mouse or touchpad besides (a tablet with its keyboard). A
  // touch-first device is not told of keys it does not have.
  const keyboardLikely = () => !coarse() || window.matchMedia('(any-pointer: fine)').matches;
  // Without the motion sensor gravity still changes: by the arrow keys where a keyboard is likely,
  // else by the program's G knob (its slider in the picture's bar: up or down, how hard gravity
  // pulls, or upward). Each message in its two forms, keys first.
  const NO_TILT = {
    refused: ['Tilt is off: this browser was refused access to the motion sensor. The arrow keys still turn gravity.',
              'Tilt is off: this browser was refused access to the motion sensor. The G knob in the picture\'s bar still sets gravity, down or up.'],
    unasked: ['Tilt is off: the motion sensor cannot be asked for here. The arrow keys still turn gravity.',
              'Tilt is off: the motion sensor cannot be asked for here. The G knob in the picture\'s bar still sets gravity, down or up.'],
    silent: ['No motion readings arrive from this device, so tilt is off: the arrow keys turn gravity.',
             'No motion readings arrive from this device, so tilt is off: the G knob in the picture\'s bar sets gravity, down or up.'],
  };
  const noTilt = (what) => NO_TILT[what][keyboardLikely() ? 0 : 1];

  // ---- messages -----------------------------------------------------------------------------

  let messageTimer = 0;
  let grown = false;  // the line is taller than usual for the message it shows
  const waiting = [];  // [text, kind] told once the line is free
  let telling = 0;  // messages on their way (an upload's, once the browser has stored the file)
  // A message that must not push another one out: shown when the line is free.
  function sayWhenFree(text, kind) {
    if ($('message').textContent || telling) waiting.push([text, kind]);
    else say(text, kind);
  }
  // The line under the controls. A passing message clears after a few seconds; lasting ones (a
  // state that holds, or one with an action) stay until replaced. action: {id, label, run} adds a
  // button after the text.
  function say(text, kind, opts) {
    const m = $('message');
    opts = opts || {};
    fill(m, text, kind, opts.action && opts.action.label);
    if (opts.action) {
      m.lastChild.id = opts.action.id;
      m.lastChild.addEventListener('click', opts.action.run);
    }
    clearTimeout(messageTimer);
    if (text && !opts.lasting && !opts.action) {
      messageTimer = setTimeout(() => {
        if (m.textContent.startsWith(text)) say('', '');
        if (!m.textContent && waiting.length) say(...waiting.shift());
      }, state.messageMs);
    }
    // A message taller than the line's height (a rare one, a long file name) gets the room it
    // needs; once it goes, the line and the picture get their usual sizes back.
    if (m.scrollHeight > m.clientHeight + 1 || grown) fit();
  }
  function fill(m, text, kind, label) {
    m.textContent = text;
    m.className = kind || '';
    if (label) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      m.appendChild(b);
    }
  }

  // Every message the page can say, [text, kind, action label, rare], the longest form of those
  // made with a name: the message line keeps the height of the tallest at the page's width. A rare
  // one (the storage's failure, long to tell) gets its room only while it is shown: the picture
  // then moves, rather than being smaller all the time. The page's other parts add theirs
  // (share.js).
  const NAME = 'a scene from a friend.wld';
  const messages = [
    ...['this browser\'s storage is full', 'this browser\'s storage did not answer',
        'this browser\'s storage failed (QuotaExceededError: the quota has been exceeded)'].map((why) =>
      ['Not saved: ' + why + '. Your scenes stay in this page and are stored as soon as it works again: free some space, ' +
       'or download the ones you want to keep, and leave this page open until then.', 'error', null, 'rare']),
    ['Your scenes are stored in this browser again.', ''],
    ['"' + NAME + '" is Scene999.wld for this visit only: it could not be stored in this browser.', 'error'],
    ['"' + NAME + '" could not be kept: NotReadableError', 'error'],
    ['This browser may clear your saved scenes when it needs room: download the ones you want to keep.', 'warn'],
    ['The sandbox is not running: reload the page, then upload the scene.', 'error'],
    ['"' + NAME + '" is too large to be a Tilt Sandbox scene: it was not kept.', 'error'],
    ['"' + NAME + '" could not be read: NotReadableError', 'error'],
    ['Every scene number is taken: "' + NAME + '" was not kept.', 'error'],
    ['"' + NAME + '" is not a Tilt Sandbox scene or is damaged: it was not kept.', 'error'],
    ['"' + NAME + '" is now Scene999.wld: open it with Load.', ''],
    ...[...NO_TILT.refused, ...NO_TILT.unasked].map((text) => [text, 'warn', 'Allow tilt']),
    ...NO_TILT.silent.map((text) => [text, 'warn']),
    ['Tilt Sandbox has ended; your world is kept for Start again.', '', 'Start again'],
    ['Tilt Sandbox stopped (code 255).', 'error', 'Start again'],
    ['This browser keeps no storage for the page: scenes last for this visit only.', 'warn'],
    ['Tilt Sandbox is already open in another tab or window: it starts here when that one closes.', 'warn'],
    ['Download scene gives Scene999.wld. Load opens a saved scene in the sandbox.', ''],
  ];

  // The height the message line keeps: that of the tallest message at the line's width, and of
  // the one shown; none where the message stands beside the picture (its height moves nothing).
  function messageHeight(app, width) {
    let box = $('measure');
    if (!box) {
      box = document.createElement('div');
      box.id = 'measure';
      box.setAttribute('aria-hidden', 'true');
      app.appendChild(box);
    }
    // All at once, each in a line of its own, so that one layout measures them all.
    box.style.width = width + 'px';
    const m = $('message'), action = m.querySelector('button');
    const now = [action ? m.textContent.slice(0, -action.textContent.length) : m.textContent, m.className, action && action.textContent];
    for (const [text, kind, label, rare] of messages.concat([now])) {
      if (rare) continue;
      const line = document.createElement('div');
      fill(line, text, kind, label);
      box.appendChild(line);
    }
    const heights = [...box.children].map((line) => parseFloat(getComputedStyle(line).height));  // unturned
    box.textContent = '';
    const shown = heights.pop(), usual = Math.max(0, ...heights);
    grown = shown > usual;
    return Math.ceil(Math.max(usual, shown));
  }

  // Keys go to the game again after a page control was used.
  function backToGame() {
    const c = $('screen');
    if (c && state.running) c.focus({preventScroll: true});
  }

  // ---- the picture's size and turn ------------------------------------------------------------

  // The browser's screen angle (0, 90, 180, 270), 0 where it tells none.
  function screenAngle() {
    let a = screen.orientation && typeof screen.orientation.angle === 'number' ? screen.orientation.angle
            : typeof window.orientation === 'number' ? window.orientation : 0;
    a = ((Math.round(a / 90) * 90) % 360 + 360) % 360;
    return a;
  }

  // On a touch device the page is turned against the browser's rotation, so that picture, hint
  // and controls keep their place and their up on the device's body whatever the browser does
  // (tilting the phone far must not turn the world in the hand). The turned page has the size of
  // the viewport as the device holds it naturally.
  function turn() {
    const app = $('app');
    const a = coarse() ? screenAngle() : 0;
    state.turn = a;
    if (window.Module) Module.screenTurn = a;
    app.classList.remove('turned', 'turn90', 'turn180', 'turn270');
    if (!a) {
      app.style.width = app.style.height = app.style.transform = '';
      return;
    }
    // The device's natural shape from the orientation type and angle (a phone: portrait; without
    // a type, as on older Safari, portrait), so a viewport size that lags the angle changes nothing.
    const w = window.innerWidth, h = window.innerHeight;
    const type = (screen.orientation && screen.orientation.type) || '';
    const portrait = !type || type.startsWith('portrait') === (a % 180 === 0);
    app.classList.add('turned', 'turn' + a);
    app.style.width = (portrait ? Math.min(w, h) : Math.max(w, h)) + 'px';
    app.style.height = (portrait ? Math.max(w, h) : Math.min(w, h)) + 'px';
    app.style.transform = 'translate(-50%, -50%) rotate(' + -a + 'deg)';
  }

  // The picture's size: a whole number of device pixels for each of its pixels where that fills
  // the stage well, else the largest size that fits in whole device pixels (3 x 4 steps, so the
  // shape stays exact), the pixels then a little uneven; below one device pixel for each, shrunk
  // to fit. The message line first gets its height, which the stage's depends on.
  const WHOLE_ENOUGH = 0.9;  // a whole scale that fills this share of the largest is kept
  function fit() {
    turn();
    const app = $('app'), canvas = $('screen'), stage = $('stage');
    const side = getComputedStyle(app).getPropertyValue('--side').trim() === '1';
    if (side) {
      app.style.removeProperty('--message-height');
      grown = false;
    }
    else app.style.setProperty('--message-height', messageHeight(app, Math.max(0, stage.clientWidth - 16)) + 'px');
    const dpr = window.devicePixelRatio || 1;
    const w = stage.clientWidth, h = stage.clientHeight;
    if (!w || !h) return;
    const most = Math.min(w * dpr / canvas.width, h * dpr / canvas.height), whole = Math.floor(most);
    let cw, ch;
    if (whole >= 1 && whole >= WHOLE_ENOUGH * most) {
      cw = canvas.width * whole / dpr;
      ch = canvas.height * whole / dpr;
    } else if (most >= 1) {
      const step = Math.floor(Math.min(w * dpr / 3, h * dpr / 4));
      cw = 3 * step / dpr;
      ch = 4 * step / dpr;
    } else {
      const css = Math.min(w / canvas.width, h / canvas.height);
      cw = canvas.width * css;
      ch = canvas.height * css;
    }
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    app.classList.add('fitted');
  }

  // Full screen from the page's control, locked to the device's natural portrait where the
  // browser allows it (then no turn is needed).
  function fullScreen() {
    const el = document.documentElement;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    el.requestFullscreen({navigationUI: 'hide'}).then(() => {
      if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('portrait-primary');
      return null;
    }).catch(() => {}).then(fit);
  }

  // ---- the scene folder ---------------------------------------------------------------------

  function sceneNames() {
    try {
      return FS.readdir(SCENES).filter((n) => /^Scene\d{3}\.wld$/.test(n)).sort();
    } catch (e) {
      return [];
    }
  }

  function listScenes() {
    const sel = $('scenes'), keep = sel.value, names = sceneNames();
    sel.textContent = '';
    for (const n of names) {
      const o = document.createElement('option');
      o.value = o.textContent = n;
      sel.appendChild(o);
    }
    if (!names.length) {
      const o = document.createElement('option');
      o.value = '';
      o.textContent = 'No saved scenes';
      sel.appendChild(o);
    }
    if (names.includes(keep)) sel.value = keep;
    else if (names.length) sel.value = names[names.length - 1];
    sel.disabled = $('download').disabled = names.length === 0;
  }

  // Writes the scene folder back to IndexedDB in one transaction of our own (emscripten's folder
  // sync has no abort handler, so a refused commit, as on a full disk, never calls it back): the
  // files whose time differs from the stored one are put, the files gone are deleted. Resolves
  // once with {code, why}: 1 stored, 2 the storage is full, 3 it failed, 4 no answer within
  // storeLimitMs (the transaction is then aborted).
  const QUOTA = /quota|space|full/i;
  function writeBack() {
    return new Promise((resolve) => {
      let done = false, tx = null;
      const end = (code, why) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        resolve({code, why: why || ''});
      };
      const fail = (e) => {
        const why = e ? String(e.name && e.message ? e.name + ': ' + e.message : e.name || e.message || e) : 'aborted';
        end(e && (e.name === 'QuotaExceededError' || QUOTA.test(why)) ? 2 : 3, why);
        try {
          if (tx) tx.abort();
        } catch (err) { /* already over */ }
      };
      const timer = setTimeout(() => fail({name: 'TimeoutError', message: 'no answer in ' + state.storeLimitMs + ' ms'}), state.storeLimitMs);
      const write = (local, db) => {
        tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        tx.oncomplete = () => end(1);
        tx.onabort = () => fail(tx.error);
        const files = tx.objectStore(IDBFS.DB_STORE_NAME), stored = new Map();
        const cursor = files.index('timestamp').openKeyCursor();
        cursor.onsuccess = () => {
          const c = cursor.result;
          if (c) {
            stored.set(c.primaryKey, c.key instanceof Date ? c.key.getTime() : NaN);
            c.continue();
            return;
          }
          for (const p of Object.keys(local.entries).sort()) {
            if (stored.get(p) === local.entries[p].timestamp.getTime()) continue;
            // A file gone since the listing (an upload's renamed one) is the next write's.
            IDBFS.loadLocalEntry(p, (err, entry) => { if (!err) files.put(entry, p); });
          }
          for (const p of [...stored.keys()].sort().reverse())
            if (!(p in local.entries)) files.delete(p);
        };
      };
      try {
        IDBFS.getLocalSet(FS.lookupPath(SCENES).node.mount, (err, local) => {
          if (err) return fail(err);
          IDBFS.getDB(SCENES, (err2, db) => {
            if (err2 || !db) return fail(err2 || new Error('no database'));
            try {
              write(local, db);
            } catch (e) {
              // A connection the browser closed is opened anew by the next try.
              if (e && e.name === 'InvalidStateError') delete IDBFS.dbs[SCENES];
              fail(e);
            }
          });
        });
      } catch (e) {
        fail(e);
      }
    });
  }

  // Who waits for the folder to be stored (a save's notice, an upload's message): each is answered
  // by the first write that starts after it asked, with that write's code.
  const storeWaiters = [];
  let retryTimer = 0;
  function storeWait(told) {
    if (!state.persistent) return told(5);
    storeWaiters.push(told);
    sync();
  }

  // A failed write is told once (the page's line stays until the folder is stored) and tried again
  // every storeRetryMs, and at every save; what it did not store stays in the page meanwhile.
  function storeOutcome(code, why) {
    clearTimeout(retryTimer);
    retryTimer = 0;
    if (code === 1) {
      if (state.storeFailed) {
        state.storeFailed = null;
        say('Your scenes are stored in this browser again.', '');
      }
      return;
    }
    const first = !state.storeFailed;
    state.storeFailed = why || 'failed';
    if (first) {
      say('Not saved: ' + (code === 2 ? 'this browser\'s storage is full' : code === 4 ? 'this browser\'s storage did not answer'
          : 'this browser\'s storage failed (' + why + ')') + '. Your scenes stay in this page and are stored as soon as ' +
          'it works again: free some space, or download the ones you want to keep, and leave this page open until then.',
          'error', {lasting: true});
    }
    retryTimer = setTimeout(sync, state.storeRetryMs);
  }

  // Writes the scene folder back; calls made while a write runs are folded into one more.
  function sync() {
    listScenes();
    if (!state.persistent) return;
    if (state.syncing) {
      state.again = true;
      return;
    }
    state.syncing = true;
    const answered = storeWaiters.splice(0);
    writeBack().then(({code, why}) => {
      state.syncing = false;
      state.syncs++;
      storeOutcome(code, why);
      for (const told of answered) told(code);
      if (state.again) {
        state.again = false;
        sync();
      }
    });
  }

  // Stores one file of the folder in IndexedDB in a single request, committed at once: what the
  // page can still do while it goes away (a whole folder sync needs several round trips). One that
  // fails is tried again with the folder.
  function storeNow(path) {
    const db = state.persistent && IDBFS.dbs && IDBFS.dbs[SCENES];
    if (!db) return false;
    try {
      const tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      tx.onabort = () => storeOutcome(tx.error && tx.error.name === 'QuotaExceededError' ? 2 : 3, String(tx.error || 'aborted'));
      IDBFS.loadLocalEntry(path, (err, entry) => { if (!err) tx.objectStore(IDBFS.DB_STORE_NAME).put(entry, path); });
      if (tx.commit) tx.commit();
      return true;
    } catch (e) {
      return false;
    }
  }

  // The page may go away (hidden, left, frozen): the program writes its resume file as its quit
  // does, and the file goes to IndexedDB at once; the rest of the folder follows when there is time.
  function keepWorld() {
    if (!state.running || !Module._kel_web_keep) return;
    if (Module._kel_web_keep()) {
      state.keeps++;
      storeNow(RESUME);
    }
    sync();
  }

  function mountScenes() {
    return new Promise((resolve) => {
      FS.mkdir(SCENES);
      if (typeof indexedDB === 'undefined') return resolve(false);
      try {
        FS.mount(IDBFS, {}, SCENES);
      } catch (e) {
        return resolve(false);
      }
      // IDBFS keeps working in memory when IndexedDB refuses (private modes): only the sync fails.
      FS.syncfs(true, (err) => resolve(!err));
    });
  }

  // Asked once, when the first scene is saved: without it the browser may clear the folder when
  // space runs short.
  let persistAsked = false;
  function askPersist() {
    if (persistAsked || !state.persistent) return;
    persistAsked = true;
    const s = navigator.storage;
    if (!s || !s.persist) return;
    (s.persisted ? s.persisted() : Promise.resolve(false)).then((yes) => yes || s.persist()).then((granted) => {
      if (!granted)
        sayWhenFree('This browser may clear your saved scenes when it needs room: download the ones you want to keep.', 'warn');
    }).catch(() => {});
  }

  function download() {
    const name = $('scenes').value;
    if (!name) return;
    const bytes = FS.readFile(SCENES + '/' + name);
    const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function freeSceneName() {
    const taken = new Set(sceneNames());
    for (let k = 0; k < 1000; k++) {
      const n = 'Scene' + String(k).padStart(3, '0') + '.wld';
      if (!taken.has(n)) return n;
    }
    return null;
  }

  // The file goes to the scene folder under a name the listing skips; the program's own loader
  // then judges it between two frames (onUploadChecked). Uploads in quick succession each get
  // their own file and their own check, in order, and every one is told. told, when given, hears
  // the outcome in place of the page's message: {name} when kept, {full: true} when every number
  // is taken, {} when refused (the share link's scenes come this way).
  const uploads = {next: 1, pending: new Map(), told: new Map(), notes: [], queued: Promise.resolve()};
  async function upload(file, told) {
    if (told && (!state.running || !Module.kelWeb || file.size > MAX_UPLOAD)) return told({});
    if (!state.running || !Module.kelWeb) {
      say('The sandbox is not running: reload the page, then upload the scene.', 'error');
      return;
    }
    if (file.size > MAX_UPLOAD) {
      say('"' + file.name + '" is too large to be a Tilt Sandbox scene: it was not kept.', 'error');
      return;
    }
    const id = uploads.next++;
    if (uploads.pending.size === 0) uploads.notes = [];
    uploads.pending.set(id, file.name);
    if (told) uploads.told.set(id, told);
    // Queued for checking in the order of the uploads, however long each file takes to read.
    const read = file.arrayBuffer();
    uploads.queued = uploads.queued.then(async () => {
      try {
        FS.writeFile(uploadPath(id), new Uint8Array(await read));
      } catch (e) {
        uploads.pending.delete(id);
        if (uploads.told.has(id)) {
          uploads.told.get(id)({});
          uploads.told.delete(id);
          return;
        }
        say('"' + file.name + '" could not be read: ' + (e && e.message ? e.message : e), 'error');
        return;
      }
      Module.kelWeb.queue(Module.kelWeb.kinds.UPLOAD, id, 0);
    });
    return uploads.queued;
  }

  // Called from a timer, never from inside the program: nothing here can stop its frames. A kept
  // file is told once the browser's storage has it (or has refused it).
  function uploadChecked(id, accepted) {
    if (!uploads.pending.has(id)) return;
    const from = uploads.pending.get(id) || 'the file';
    uploads.pending.delete(id);
    const tmp = uploadPath(id), told = uploads.told.get(id);
    uploads.told.delete(id);
    const tell = (note, kind, outcome) => {
      if (told) return told(outcome);
      uploads.notes.push({note, kind});
      say(uploads.notes.map((n) => n.note).join(' '), uploads.notes.some((n) => n.kind) ? 'error' : '');
    };
    try {
      const name = accepted ? freeSceneName() : null;
      if (!name) {
        FS.unlink(tmp);
        tell(accepted ? 'Every scene number is taken: "' + from + '" was not kept.'
                      : '"' + from + '" is not a Tilt Sandbox scene or is damaged: it was not kept.', 'error',
             accepted ? {full: true} : {});
        return;
      }
      FS.rename(tmp, SCENES + '/' + name);  // the rename hook writes the folder back
      $('scenes').value = name;
      telling++;
      storeWait((code) => {
        telling--;
        if (code === 1) tell('"' + from + '" is now ' + name + ': open it with Load.', '', {name, stored: true});
        else tell('"' + from + '" is ' + name + ' for this visit only: it could not be stored in this browser.', 'error',
                  {name, stored: false});
      });
    } catch (e) {
      tell('"' + from + '" could not be kept: ' + (e && e.message ? e.message : e), 'error', {});
    }
  }

  // Scene bytes from elsewhere (a share link) kept as an upload is.
  function keepScene(bytes, label) {
    return new Promise((resolve) => upload(new File([bytes], label), resolve));
  }

  // ---- the screen awake while the world runs --------------------------------------------------

  const wake = {lock: null, asking: false, idleTimer: 0};
  function wakeWanted() {
    return state.running && state.worldRunning && document.visibilityState === 'visible';
  }
  function holdAwake() {
    clearTimeout(wake.idleTimer);
    wake.idleTimer = 0;
    if (wake.lock || wake.asking || !navigator.wakeLock || !wakeWanted()) return;
    wake.asking = true;
    navigator.wakeLock.request('screen').then((lock) => {
      wake.asking = false;
      if (!wakeWanted()) return lock.release().catch(() => {});
      wake.lock = lock;
      lock.addEventListener('release', () => { if (wake.lock === lock) wake.lock = null; });
      return null;
    }).catch(() => { wake.asking = false; });
  }
  function letSleep() {
    clearTimeout(wake.idleTimer);
    wake.idleTimer = 0;
    const lock = wake.lock;
    wake.lock = null;
    if (lock) lock.release().catch(() => {});
  }
  // Paused: the lock goes after a while (a short pause keeps the screen as it is).
  function wakeUpdate() {
    if (wakeWanted()) holdAwake();
    else if (document.visibilityState !== 'visible' || !state.running) letSleep();
    else if (wake.lock && !wake.idleTimer) wake.idleTimer = setTimeout(letSleep, state.wakeIdleMs);
  }

  // ---- motion access ------------------------------------------------------------------------

  const motion = {asked: false, told: false, timer: 0};
  const motionApi = () => typeof DeviceMotionEvent !== 'undefined';
  const needsPermission = () => motionApi() && typeof DeviceMotionEvent.requestPermission === 'function';

  // From a tap's click or touchend (a user activation): where the browser asks first (Safari),
  // the question comes then. A refusal is told once, with a button that asks again.
  function askMotion() {
    motion.asked = true;
    DeviceMotionEvent.requestPermission().then((answer) => {
      if (answer === 'granted') {
        if ($('askmotion')) say('', '');
        watchMotion();
      } else {
        tellNoMotion(noTilt('refused'));
      }
    }).catch(() => tellNoMotion(noTilt('unasked')));
  }
  function tellNoMotion(text) {
    if (motion.told) return;
    motion.told = true;
    say(text, 'warn', needsPermission() ? {action: {id: 'askmotion', label: 'Allow tilt', run: () => { motion.told = false; askMotion(); }}}
                                        : {lasting: true});
  }
  // A touch device that should give motion readings and gives none within a few seconds is told.
  function watchMotion() {
    clearTimeout(motion.timer);
    if (!motionApi() || !coarse()) return;
    motion.timer = setTimeout(() => {
      if (state.running && !(Module.kelWeb && Module.kelWeb.motionSeen))
        tellNoMotion(noTilt('silent'));
    }, state.motionWaitMs);
  }
  function firstTap() {
    if (motion.asked || !needsPermission()) return;
    askMotion();
  }

  // ---- start and end ------------------------------------------------------------------------

  function ended(code) {
    state.running = false;
    state.exitCode = code;
    state.worldRunning = false;
    $('save').disabled = $('load').disabled = true;
    wakeUpdate();
    sync();
    if (!testMode) {
      say(code === 0 ? 'Tilt Sandbox has ended; your world is kept for Start again.'
                     : 'Tilt Sandbox stopped (code ' + code + ').', code ? 'error' : '',
          {action: {id: 'restart', label: 'Start again', run: startAgain}});
    }
    if (state.onexit) state.onexit(code);
  }

  // The page starts afresh once the world the program kept as it ended is in IndexedDB (the
  // folder's write-back may still be under way when the button is pressed).
  function startAgain() {
    const b = $('restart');
    if (b) b.disabled = true;
    const go = () => (state.syncing || state.again ? setTimeout(go, 50) : location.reload());
    go();
  }

  // The program's own save or load page, as Ctrl+S and Ctrl+O open them.
  function programKey(letter) {
    if (!state.running || !Module.kelWeb) return;
    const k = Module.kelWeb;
    k.queue(k.kinds.KEYDOWN, letter.charCodeAt(0), 1);
    k.queue(k.kinds.KEYUP, letter.charCodeAt(0), 1);
  }

  function start(args) {
    state.running = true;
    state.exitCode = null;
    $('save').disabled = $('load').disabled = false;
    // The program runs until it sleeps in its frame wait; it goes on from the browser's tasks.
    setTimeout(() => {
      try {
        Module.callMain(args);
      } catch (e) {
        if (e !== 'unwind' && !(e && e.name === 'ExitStatus')) {
          say('Tilt Sandbox failed: ' + e, 'error', {lasting: true});
          throw e;
        }
      }
    }, 0);
  }

  async function ready() {
    state.persistent = await mountScenes();
    if (!state.persistent)
      say('This browser keeps no storage for the page: scenes last for this visit only.', 'warn', {lasting: true});
    // A save ends with the rename of its temporary file onto the scene's name: write back then.
    // The example scenes a first visit's program puts in before its first frame are no scenes of
    // the user's: lasting storage is asked for at the user's first own scene.
    const rename = FS.rename;
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      const t = String(to);
      if (t.startsWith(SCENES + '/') && !UPLOADING.test(t)) {
        setTimeout(sync, 0);
        if (/\/Scene\d{3}\.wld$/.test(t) && state.firstFrameMs !== null) askPersist();
      }
      return r;
    };
    listScenes();
    state.ready = true;
    if (!testMode) startAlone();
  }

  // One copy at a time per browser, as on the desktop: two tabs would each keep their own copy of
  // the scene folder and overwrite each other's saves. A second tab waits until the first closes,
  // then reads the folder again (the first one's world and saves) before it starts.
  function startAlone() {
    const go = () => {
      start(['--dir', SCENES]);
      watchMotion();
    };
    if (!navigator.locks) return go();
    const hold = (fresh) => new Promise((keep) => {
      const run = () => { go(); };
      if (fresh && state.persistent) FS.syncfs(true, run); else run();
      void keep;  // kept until the page goes
    });
    navigator.locks.request('tiltsandbox', {ifAvailable: true}, (lock) => {
      if (lock) return hold(false);
      say('Tilt Sandbox is already open in another tab or window: it starts here when that one closes.', 'warn', {lasting: true});
      navigator.locks.request('tiltsandbox', () => {
        say('', '');
        return hold(true);
      });
      return null;
    });
  }

  // ---- loading ------------------------------------------------------------------------------

  // The program's download with its progress shown over the picture; compiled while it streams.
  function instantiateWasm(imports, done) {
    const fill = $('loadfill'), text = $('loadtext'), box = $('loading');
    const show = (got, total) => {
      const kb = (n) => Math.round(n / 1024) + ' KB';
      const part = total ? Math.min(1, got / total) : 0;
      fill.style.width = (part * 100).toFixed(1) + '%';
      box.setAttribute('aria-valuenow', String(Math.round(part * 100)));
      text.textContent = 'Loading\u2026 ' + (total ? kb(got) + ' of ' + kb(total) : kb(got));
    };
    fetch('tiltsandbox.wasm', {credentials: 'same-origin'}).then((res) => {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      // The length is that of the bytes read only when the server sends them unencoded; the
      // bytes read are the program's own either way, whose size the build knows.
      const total = (!res.headers.get('Content-Encoding') && Number(res.headers.get('Content-Length'))) || WASM_BYTES;
      let got = 0;
      const counted = res.body && typeof TransformStream !== 'undefined' ? res.body.pipeThrough(new TransformStream({
        transform(chunk, c) { got += chunk.byteLength; show(got, total); c.enqueue(chunk); },
      })) : null;
      show(0, total);
      const wasmRes = counted ? new Response(counted, {headers: {'Content-Type': 'application/wasm'}}) : res;
      if (WebAssembly.instantiateStreaming) {
        return WebAssembly.instantiateStreaming(wasmRes, imports)
          .catch(() => fetch('tiltsandbox.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.instantiate(b, imports)));
      }
      return wasmRes.arrayBuffer().then((b) => WebAssembly.instantiate(b, imports));
    }).then((r) => {
      text.textContent = 'Starting\u2026';
      done(r.instance, r.module);
    }).catch((e) => {
      text.textContent = 'Tilt Sandbox could not be loaded (' + e.message + '): reload the page to try again.';
      fill.style.width = '0';
    });
    return {};
  }

  // ---- the test API (all in the page's own files; nothing is fetched) ---------------------------

  const b64 = {
    to(bytes) {
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    from(text) {
      const s = atob(text), out = new Uint8Array(s.length);
      for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
      return out;
    },
  };
  window.tilt = {
    state,
    // Starts the program with args after writing files ({path: base64}); resolves with the exit
    // code and the output once it ends. Environment variables come from ?test&env={JSON}.
    run(args, files) {
      for (const [path, data] of Object.entries(files || {})) {
        FS.mkdirTree(path.substring(0, path.lastIndexOf('/')) || '/');
        FS.writeFile(path, b64.from(data));
      }
      return new Promise((resolve) => {
        state.onexit = (code) => resolve({code, stdout: state.stdout.join('\n'), stderr: state.stderr.join('\n')});
        start(args.includes('--dir') ? args : args.concat(['--dir', SCENES]));
      });
    },
    read(path) {
      try {
        return b64.to(FS.readFile(path));
      } catch (e) {
        return null;
      }
    },
    list(dir) {
      try {
        return FS.readdir(dir).filter((n) => n !== '.' && n !== '..');
      } catch (e) {
        return null;
      }
    },
    // The running program's state dump, taken between two frames.
    dump() {
      return new Promise((resolve) => {
        state.ondump = (ok) => resolve(ok ? JSON.parse(FS.readFile('/tmp/page-dump.json', {encoding: 'utf8'})) : null);
        Module.kelWeb.queue(Module.kelWeb.kinds.DUMP, 0, 0);
      });
    },
    // The scene folder is in the browser's storage as the page has it: no write runs or waits,
    // and the last one worked.
    synced() {
      return !state.syncing && !state.again && !state.storeFailed;
    },
    upload,
    keepScene,
    say,
    messages,
  };

  // The test page's environment variables are set before the program's libc reads them.
  const testEnv = testMode && params.get('env') ? JSON.parse(params.get('env')) : null;

  window.Module = {
    preRun: [() => { if (testEnv) Object.assign(ENV, testEnv); }],
    stdin: () => null,  // nothing to read: never the browser's prompt dialog
    print: (t) => { state.stdout.push(t); console.log(t); },
    printErr: (t) => { state.stderr.push(t); console.warn(t); },
    instantiateWasm,
    onRuntimeInitialized: () => { ready(); },
    onExit: ended,
    onWindowCreated: fit,
    screenTurn: state.turn,
    // The first picture with anything on it (the window's very first paint is black): its time
    // since the navigation started and its pixels, for the load-time figure and the tests.
    onFrame: () => {
      if (state.firstFrameMs !== null) return;
      const c = $('screen'), px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] | px[i + 1] | px[i + 2]) {
          state.firstFrameMs = performance.now();
          // Its pixels as base64 when asked for: encoding them now would lengthen the first
          // picture's task by several milliseconds on a slow phone.
          const first = new Uint8Array(px.buffer);
          Object.defineProperty(state, 'firstPicture', {get: () => b64.to(first), configurable: true});
          $('loading').hidden = true;
          return;
        }
      }
    },
    onPlayState: (running) => {
      state.worldRunning = !!running;
      wakeUpdate();
    },
    onUploadChecked: (id, accepted) => setTimeout(() => uploadChecked(id, accepted), 0),
    onStoreWait: (path, told) => storeWait(told),
    onDumped: (ok) => { if (state.ondump) state.ondump(ok); },
  };

  // A program that ends from inside a browser callback (a save's storage sync, a timer) unwinds
  // with this exception: it is the end, not a fault.
  window.addEventListener('error', (e) => {
    if (e.error && e.error.name === 'ExitStatus') e.preventDefault();
  });
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  if (screen.orientation && screen.orientation.addEventListener) screen.orientation.addEventListener('change', fit);
  // Whenever the page may go away (a phone discards hidden tabs on its own) the world is kept.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') keepWorld();
    wakeUpdate();
  });
  window.addEventListener('pagehide', keepWorld);
  // Scenes the browser's storage has not taken yet are lost with the page: the browser asks first.
  window.addEventListener('beforeunload', (e) => {
    if (!state.storeFailed) return;
    e.preventDefault();
    e.returnValue = '';
  });
  document.addEventListener('freeze', keepWorld);

  // The markup is parsed when this runs: the controls get their work now. The picture gets its
  // size once the page's other scripts have told their messages (they run before
  // DOMContentLoaded); until then only the hint shows.
  document.addEventListener('DOMContentLoaded', fit);
  $('download').addEventListener('click', download);
  $('uploadbutton').addEventListener('click', () => $('upload').click());
  $('upload').addEventListener('change', (e) => {
    const f = e.target.files && e.target.files[0];
    e.target.value = '';
    backToGame();
    if (f) upload(f);
  });
  $('fullscreen').addEventListener('click', fullScreen);
  // Any button of the page's bar or message line, once it has done its work, gives the keys back
  // to the game (those added by other parts of the page too).
  for (const id of ['bar', 'message'])
    $(id).addEventListener('click', (e) => { if (e.target.closest('button')) backToGame(); });
  // The scene list keeps the focus while used by keys; a choice made by pointer gives it back.
  let pointerChoice = false;
  $('scenes').addEventListener('pointerdown', () => { pointerChoice = true; });
  $('scenes').addEventListener('change', () => {
    if (pointerChoice) backToGame();
    pointerChoice = false;
    // What the choice is for: the world stays as it is.
    const name = $('scenes').value;
    if (name) say('Download scene gives ' + name + '. Load opens a saved scene in the sandbox.', '');
  });
  $('save').addEventListener('click', () => programKey('S'));
  $('load').addEventListener('click', () => programKey('O'));
  $('screen').addEventListener('click', firstTap);
  $('screen').addEventListener('touchend', firstTap);
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
    fit();
  });
})();
