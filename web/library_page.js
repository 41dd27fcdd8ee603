// The page build's JavaScript library: the web backend's side in the page (engine/host/
// kel_platform_web.cpp calls these functions by name), and functions that replace emscripten's
// own. The records the listeners queue are of the kinds in page_events.txt (kelPageEvents, a
// library the build generates from that list, as it does the backend's enum).
mergeInto(LibraryManager.library, {
  // fsync without a sleep. Emscripten's own writes the whole IndexedDB folder back and suspends
  // the program (ASYNCIFY) until that ends; the page already writes the folder back after every
  // save's rename, and a program suspended there could not keep its world when the page calls
  // it from a visibilitychange or pagehide handler.
  fd_sync: function (fd) {
    return FS.streams[fd] ? 0 : 8;  // EBADF for a descriptor that is not open
  },

  // Listeners on the canvas and the window; they only queue records, pump takes them.
  // Device motion: accelerationIncludingGravity in m/s^2 along the device's axes, turned into the
  // axes of the screen as the page is shown (screen.orientation, less the page's own turn), at 600
  // units per g with the desktop accelerometer's signs: upright (0, 600), right edge lowered x > 0.
  // WebKit reports the opposite sign of the W3C convention the other engines follow.
  js_setup__deps: ['$kelPageEvents'],
  js_setup: function (w, h) {
    const canvas = document.getElementById('screen');
    // The page reads the picture back (its first picture's check, the tests): a context kept in
    // memory for that, which also keeps Chromium from warning of repeated readbacks.
    const ctx = canvas.getContext('2d', {willReadFrequently: true});
    const k = Module.kelWeb = {canvas: canvas, ctx: ctx, events: [], pointer: null,
                               tilt: null, motionSeen: false, img: null, imgPtr: 0, imgBuf: null,
                               kinds: kelPageEvents};
    canvas.width = w;
    canvas.height = h;
    // A record wakes a program that sleeps while idle (js_idlesleep) at once.
    const queue = (kind, a, b) => {
      if (k.events.length < 3000) k.events.push(kind, a | 0, b | 0);
      if (k.idleWake) k.idleWake();
    };
    // A page point to a picture pixel: the page may be turned against the browser's rotation by
    // Module.screenTurn degrees (tilt.js), so the point is turned back about the canvas's centre.
    const pos = (e) => {
      const r = canvas.getBoundingClientRect();
      const t = (Module.screenTurn || 0) * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
      const dx = e.clientX - (r.left + r.width / 2), dy = e.clientY - (r.top + r.height / 2);
      const cw = canvas.offsetWidth || r.width, ch = canvas.offsetHeight || r.height;
      const x = dx * c - dy * s + cw / 2, y = dx * s + dy * c + ch / 2;
      return [Math.floor(x * w / cw), Math.floor(y * h / ch)];
    };
    canvas.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (k.pointer !== null || (e.pointerType === 'mouse' && e.button !== 0)) return;
      k.pointer = e.pointerId;
      try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
      const p = pos(e);
      queue(kelPageEvents.DOWN, p[0], p[1]);
    });
    canvas.addEventListener('pointermove', (e) => {
      if (e.pointerId !== k.pointer) return;
      e.preventDefault();
      const p = pos(e);
      queue(kelPageEvents.MOVE, p[0], p[1]);
    });
    const lift = (e) => {
      if (e.pointerId !== k.pointer) return;
      k.pointer = null;
      const p = pos(e);
      queue(kelPageEvents.UP, p[0], p[1]);
    };
    canvas.addEventListener('pointerup', lift);
    canvas.addEventListener('pointercancel', lift);
    for (const t of ['touchstart', 'touchmove', 'contextmenu', 'dblclick'])
      canvas.addEventListener(t, (e) => e.preventDefault(), {passive: false});
    // Keys as the desktop backend gives them: letters and digits (the keypad's too) as their
    // upper-case ASCII codes, the named keys as their virtual keys, Ctrl (Cmd on a Mac), Shift and
    // auto-repeat as flags. F12 stays the browser's (its developer tools), and so do Alt
    // combinations. The page's default action is kept from the keys the program uses; of the
    // Ctrl combinations only those of the program's shortcuts (undo, redo, save, open).
    const named = {Enter: 0x0D, NumpadEnter: 0x0D, Escape: 0x1B, Space: 0x20, ArrowLeft: 0x25, ArrowUp: 0x26,
                   ArrowRight: 0x27, ArrowDown: 0x28, F9: 0x78, F11: 0x7A};
    const vkOf = (code) => {
      if (named[code]) return named[code];
      const m = /^Key([A-Z])$/.exec(code) || /^(?:Digit|Numpad)([0-9])$/.exec(code);
      return m ? m[1].charCodeAt(0) : 0;
    };
    const onkey = (e, kind) => {
      const vk = vkOf(e.code), tag = e.target.tagName;
      if (!vk || e.altKey || tag === 'INPUT' || tag === 'BUTTON' || tag === 'SELECT') return;
      const ctrl = e.ctrlKey || e.metaKey;
      if (!ctrl || 'ZYSO'.indexOf(String.fromCharCode(vk)) >= 0) e.preventDefault();
      queue(kind, vk, (ctrl ? 1 : 0) | (e.shiftKey ? 2 : 0) | (e.repeat ? 8 : 0));
    };
    window.addEventListener('keydown', (e) => onkey(e, kelPageEvents.KEYDOWN));
    window.addEventListener('keyup', (e) => onkey(e, kelPageEvents.KEYUP));
    window.addEventListener('blur', () => {
      if (k.pointer !== null) {
        k.pointer = null;
        queue(kelPageEvents.UP, -1, -1);
      }
    });
    const webkit = /iPhone|iPad|iPod/.test(navigator.userAgent) ||
                   (navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1);
    window.addEventListener('devicemotion', (e) => {
      const a = e.accelerationIncludingGravity;
      if (!a || a.x === null || a.y === null || !isFinite(a.x) || !isFinite(a.y)) return;
      // A page turned against the browser's rotation keeps the device's own axes.
      let angle = (screen.orientation && typeof screen.orientation.angle === 'number') ? screen.orientation.angle
                  : (typeof window.orientation === 'number' ? window.orientation : 0);
      angle -= Module.screenTurn || 0;
      const t = angle * Math.PI / 180, sign = webkit ? -1 : 1;
      const sx = sign * (a.x * Math.cos(t) - a.y * Math.sin(t));
      const sy = sign * (a.x * Math.sin(t) + a.y * Math.cos(t));
      const g = 9.80665, clamp = (v) => Math.max(-32768, Math.min(32767, Math.round(v)));
      k.tilt = [clamp(-600 * sx / g), clamp(600 * sy / g)];
      k.motionSeen = true;
      queue(kelPageEvents.TILT, k.tilt[0], k.tilt[1]);
    });
    k.queue = queue;  // the page's scripts queue theirs too (upload, dump, clip, share), by k.kinds
    if (Module.onWindowCreated) Module.onWindowCreated();
  },

  js_takeevents: function (out, max) {
    const k = Module.kelWeb;
    if (!k) return 0;
    const n = Math.min(k.events.length, max - max % 3);
    HEAP32.set(k.events.slice(0, n), out >> 2);
    k.events.splice(0, n);
    return n;
  },

  // Rows y0 to y1 - 1 of the picture changed since the last one shown: only they are put (none
  // when y0 == y1: the frame is only counted).
  js_present: function (pixels, w, h, y0, y1) {
    const k = Module.kelWeb;
    if (!k) return;
    k.frames = (k.frames || 0) + 1;
    if (y0 >= y1) return;
    // An ImageData over the wasm memory itself; made again when the memory grew or moved.
    if (!k.img || k.imgPtr !== pixels || k.imgBuf !== HEAPU8.buffer || k.img.width !== w || k.img.height !== h) {
      k.img = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4), w, h);
      k.imgPtr = pixels;
      k.imgBuf = HEAPU8.buffer;
      y0 = 0;
      y1 = h;
    }
    k.ctx.putImageData(k.img, 0, 0, 0, y0, w, y1 - y0);
    k.presents = (k.presents || 0) + 1;
    if (Module.onFrame) Module.onFrame();
  },

  // The world started or stopped running (the page holds the screen awake while it runs).
  js_playstate: function (running) {
    if (Module.onPlayState) Module.onPlayState(running);
  },

  // The page put uploaded file number id into the scene folder as ".upload-ID.wld"; accepted tells
  // it whether the load screen's checks take it (the page then keeps it under a free scene name or
  // removes it).
  js_uploadchecked: function (id, accepted) {
    if (Module.onUploadChecked) Module.onUploadChecked(id, accepted);
  },

  // The page asked for the state dump of the running program (its test API); written between two
  // frames as the script's dump is, into /tmp/page-dump.json.
  js_dumped: function (ok) {
    if (Module.onDumped) Module.onDumped(ok);
  },

  // The page's clip control shows whether a clip is being recorded and for how long (-1: none);
  // a clip written to path is offered by the page for download and sharing.
  js_recording: function (seconds) {
    if (Module.onRecording) Module.onRecording(seconds);
  },

  js_clipsaved: function (path) {
    if (Module.onClipSaved) Module.onClipSaved(UTF8ToString(path));
  },

  // Scene work of the page's share link, done in the program's frame: the live world captured into
  // the scene folder as ".share.wld" (asked by a CAPTURE record), or SceneNNN.wld loaded as Load
  // State does (a LOAD record). kind: the record's kind (kelPageEvents) that asked for the work.
  js_scenework: function (kind, ok) {
    if (Module.onSceneWork) Module.onSceneWork(kind, ok);
  },

  js_teardown: function () {
    if (Module.kelWeb) Module.kelWeb.events = [];
  },

  // Sleeps ms milliseconds, or only lets the page run its pending tasks when ms is 0. A short
  // wake-up comes through a message channel: a timer set from a timer callback is clamped to 4 ms
  // after a few levels, which would make every frame late. A long one (the frame wait's) wakes the
  // program from the timer itself: one task a frame, where the clamp cannot matter.
  js_sleep: function (ms) {
    Asyncify.handleSleep((wake) => {
      const k = Module.kelWeb || (Module.kelWeb = {});
      const run = (f) => {
        try {
          if (f) f();
        } catch (e) {
          if (!e || e.name !== 'ExitStatus') throw e;  // the program ended: nothing to report
        }
      };
      if (!k.channel) {
        k.channel = new MessageChannel();
        k.channel.port1.onmessage = () => {
          const f = k.wake;
          k.wake = null;
          run(f);
        };
      }
      const post = () => { k.wake = wake; k.channel.port2.postMessage(0); };
      if (ms >= 8) setTimeout(() => run(wake), ms);
      else if (ms > 0) setTimeout(post, ms);
      else post();
    });
  },

  // Sleeps until the page queues a record or at most ms milliseconds pass: the frame wait of a
  // program whose picture has not changed for a while.
  js_idlesleep: function (ms) {
    Asyncify.handleSleep((wake) => {
      const k = Module.kelWeb;
      let timer = 0;
      const go = () => {
        if (!k.idleWake) return;
        k.idleWake = null;
        clearTimeout(timer);
        k.idleSleeps = (k.idleSleeps || 0) + 1;
        setTimeout(() => {
          try {
            wake();
          } catch (e) {
            if (!e || e.name !== 'ExitStatus') throw e;
          }
        }, 0);
      };
      k.idleWake = go;
      timer = setTimeout(go, ms);
    });
  },

  // The page's full screen (F11): the browser allows it shortly after a key press or a tap.
  js_fullscreen: function (on) {
    const el = document.documentElement;
    if (on && !document.fullscreenElement && el.requestFullscreen) el.requestFullscreen().catch(() => {});
    if (!on && document.fullscreenElement) document.exitFullscreen().catch(() => {});
    return 1;
  },

  // 1 when folder is kept in the browser's storage (the page's IndexedDB mount), a place the user
  // knows by no path.
  js_inbrowserstorage: function (folder) {
    try {
      const node = FS.lookupPath(UTF8ToString(folder)).node;
      return node.mount && node.mount.type === IDBFS ? 1 : 0;
    } catch (e) {
      return 0;
    }
  },

  // Sleeps until the page has written the scene folder, with path in it, to IndexedDB (or has
  // given up): 1 stored, 2 the storage is full, 3 it failed, 4 it did not answer in time, 5 the
  // browser keeps nothing for the page. A page without the waiter stores nothing itself: 1.
  js_stored: function (path) {
    return Asyncify.handleSleep((wake) => {
      if (!Module.onStoreWait) return wake(1);
      Module.onStoreWait(UTF8ToString(path), (code) => setTimeout(() => {
        try {
          wake(code);
        } catch (e) {
          if (!e || e.name !== 'ExitStatus') throw e;
        }
      }, 0));
    });
  },
});
