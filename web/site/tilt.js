// The page around the WebAssembly program: keeps the scene folder (/scenes) in IndexedDB and
// writes it back after every save, fits the canvas to the viewport at an integer scale, offers
// download and upload of scene files, and starts the program. With ?test in the address it only
// prepares and waits: window.tilt.run() starts the program with a given command line and files
// (the browser tests run the end-to-end scripts that way).
'use strict';
(function () {
  const SCENES = '/scenes';
  const UPLOAD = SCENES + '/.upload.wld';
  const MAX_UPLOAD = 1 << 20;  // far above the largest scene file (about 34 KB)
  const params = new URLSearchParams(location.search);
  const testMode = params.has('test');
  const $ = (id) => document.getElementById(id);
  const state = {
    persistent: false, running: false, exitCode: null, stdout: [], stderr: [], syncs: 0, syncing: false,
    again: false, firstFrameMs: null, onexit: null, ondump: null, ready: false,
  };

  function say(text, kind) {
    const m = $('message');
    m.textContent = text;
    m.className = kind || '';
  }

  // The largest integer scale of the device picture that fits the stage in device pixels; below 1
  // the picture is shrunk to fit instead.
  function fit() {
    const canvas = $('screen'), stage = $('stage');
    const dpr = window.devicePixelRatio || 1;
    // On a phone on its side the stage is as wide as the picture (hint and buttons beside it):
    // the room it may take is what the two side columns (22vw each) leave.
    const side = window.matchMedia('(orientation: landscape) and (max-height: 540px)').matches;
    const w = side ? window.innerWidth * 0.56 - 16 : stage.clientWidth, h = stage.clientHeight;
    if (!w || !h) return;
    let k = Math.floor(Math.min(w * dpr / canvas.width, h * dpr / canvas.height));
    let css = k >= 1 ? k / dpr : Math.min(w / canvas.width, h / canvas.height);
    canvas.style.width = canvas.width * css + 'px';
    canvas.style.height = canvas.height * css + 'px';
  }

  function sceneNames() {
    try {
      return FS.readdir(SCENES).filter((n) => /^Scene\d{3}\.wld$/.test(n)).sort();
    } catch (e) {
      return [];
    }
  }

  function listScenes() {
    const sel = $('scenes'), keep = sel.value;
    sel.textContent = '';
    for (const n of sceneNames()) {
      const o = document.createElement('option');
      o.value = o.textContent = n;
      sel.appendChild(o);
    }
    if (sceneNames().includes(keep)) sel.value = keep;
    else if (sel.options.length) sel.value = sel.options[sel.options.length - 1].value;
    $('download').disabled = sel.options.length === 0;
  }

  // Writes the scene folder back to IndexedDB; calls made while one runs are folded into one more.
  function sync() {
    listScenes();
    if (!state.persistent) return;
    if (state.syncing) {
      state.again = true;
      return;
    }
    state.syncing = true;
    FS.syncfs(false, (err) => {
      state.syncing = false;
      state.syncs++;
      if (err) say('Your scenes could not be stored in this browser: they last for this visit only.', 'warn');
      if (state.again) {
        state.again = false;
        sync();
      }
    });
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
  // then judges it between two frames (onUploadChecked).
  async function upload(file) {
    if (!state.running || !Module.kelWeb) {
      say('The sandbox is not running: reload the page, then upload the scene.', 'error');
      return;
    }
    if (file.size > MAX_UPLOAD) {
      say('"' + file.name + '" is too large to be a Tilt Sandbox scene: it was not kept.', 'error');
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    state.uploadName = file.name;
    FS.writeFile(UPLOAD, bytes);
    Module.kelWeb.queue(7, 0, 0);
  }

  function uploadChecked(accepted) {
    const from = state.uploadName || 'the file';
    const name = accepted ? freeSceneName() : null;
    if (!name) {
      FS.unlink(UPLOAD);
      say(accepted ? 'Every scene number is taken: "' + from + '" was not kept.'
                   : '"' + from + '" is not a Tilt Sandbox scene or is damaged: it was not kept.', 'error');
      return;
    }
    FS.rename(UPLOAD, SCENES + '/' + name);  // the rename hook writes the folder back
    say('"' + from + '" is now ' + name + ': open it with Load State.', '');
    $('scenes').value = name;
  }

  function ended(code) {
    state.running = false;
    state.exitCode = code;
    sync();
    if (!testMode) {
      say(code === 0 ? 'Tilt Sandbox has ended.' : 'Tilt Sandbox stopped (code ' + code + ').', code ? 'error' : '');
      $('restart').hidden = false;
    }
    if (state.onexit) state.onexit(code);
  }

  function start(args) {
    state.running = true;
    state.exitCode = null;
    // The program runs until it sleeps in its frame wait; it goes on from the browser's tasks.
    setTimeout(() => {
      try {
        Module.callMain(args);
      } catch (e) {
        if (e !== 'unwind' && !(e && e.name === 'ExitStatus')) {
          say('Tilt Sandbox failed: ' + e, 'error');
          throw e;
        }
      }
    }, 0);
  }

  async function ready() {
    state.persistent = await mountScenes();
    if (!state.persistent)
      say('This browser keeps no storage for the page: scenes last for this visit only.', 'warn');
    // A save ends with the rename of its temporary file onto the scene's name: write back then.
    const rename = FS.rename;
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      if (String(to).startsWith(SCENES + '/') && !String(to).endsWith('/.upload.wld')) setTimeout(sync, 0);
      return r;
    };
    listScenes();
    state.ready = true;
    if (!testMode) startAlone();
  }

  // One copy at a time per browser, as on the desktop: two tabs would each keep their own copy of
  // the scene folder and overwrite each other's saves. A second tab waits until the first closes.
  function startAlone() {
    const go = () => start(['--dir', SCENES]);
    if (!navigator.locks) return go();
    const hold = () => { go(); return new Promise(() => {}); };  // kept until the page goes
    navigator.locks.request('tiltsandbox', {ifAvailable: true}, (lock) => {
      if (lock) return hold();
      say('Tilt Sandbox is already open in another tab or window: it starts here when that one closes.', 'warn');
      navigator.locks.request('tiltsandbox', () => {
        say('', '');
        return hold();
      });
      return null;
    });
  }

  // The test API (all in the page's own files; nothing is fetched).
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
        Module.kelWeb.queue(8, 0, 0);
      });
    },
    synced() {
      return !state.syncing && !state.again;
    },
    upload,
  };

  // The test page's environment variables are set before the program's libc reads them.
  const testEnv = testMode && params.get('env') ? JSON.parse(params.get('env')) : null;

  window.Module = {
    preRun: [() => { if (testEnv) Object.assign(ENV, testEnv); }],
    stdin: () => null,  // nothing to read: never the browser's prompt dialog
    print: (t) => { state.stdout.push(t); console.log(t); },
    printErr: (t) => { state.stderr.push(t); console.warn(t); },
    onRuntimeInitialized: () => { ready(); },
    onExit: ended,
    onWindowCreated: fit,
    // The first picture with anything on it (the window's very first paint is black): its time
    // since the navigation started and its pixels, for the load-time figure and the tests.
    onFrame: () => {
      if (state.firstFrameMs !== null) return;
      const c = $('screen'), px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] | px[i + 1] | px[i + 2]) {
          state.firstFrameMs = performance.now();
          state.firstPicture = b64.to(new Uint8Array(px.buffer));
          return;
        }
      }
    },
    onUploadChecked: uploadChecked,
    onDumped: (ok) => { if (state.ondump) state.ondump(ok); },
  };

  // A program that ends from inside a browser callback (a save's storage sync, a timer) unwinds
  // with this exception: it is the end, not a fault.
  window.addEventListener('error', (e) => {
    if (e.error && e.error.name === 'ExitStatus') e.preventDefault();
  });
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  window.addEventListener('pagehide', () => { if (state.persistent) FS.syncfs(false, () => {}); });
  document.addEventListener('DOMContentLoaded', () => {
    fit();
    $('download').addEventListener('click', download);
    $('upload').addEventListener('change', (e) => {
      const f = e.target.files && e.target.files[0];
      e.target.value = '';
      if (f) upload(f);
    });
    $('restart').addEventListener('click', () => location.reload());
  });
})();
