// Share by link: the "Share" control captures the live world as a save writes it (the program's
// own .wld bytes), compresses them (deflate-raw) and puts them, base64url-encoded, in the link's
// fragment, so that no server ever sees or keeps a scene. Opening such a link checks the bytes, has
// the program judge them as it judges an upload, keeps them as the next free SceneNNN.wld and loads
// that into the world as Load State does (one undo goes back).
//
// The fragment is "#scene=" and the base64url (no padding) of the CRC-32 of the scene's bytes
// (4 bytes, big-endian) followed by the deflate-raw stream. deflate-raw has no check of its own:
// without the CRC a changed character could give another world that still passes every check.
'use strict';
(function () {
  const KEY = '#scene=';
  // The largest scene file: version, thumbnail, gravity, counts, 200 objects, 100 joints.
  const MAX_SCENE = 2 + 3600 + 2 + 2 + 36 * 200 + 2 + 24 * 100;
  // Longer than any deflate stream of MAX_SCENE bytes in base64url (stored blocks: 5 bytes a block).
  const MAX_PAYLOAD = Math.ceil((4 + MAX_SCENE + 64) * 4 / 3);
  const REFUSED = ': nothing was changed.';
  const $ = (id) => document.getElementById(id);
  const waiting = new Map();  // resolvers of the program's scene work, by the kind of the record that asked
  // The messages this part can say, for the height the page's message line keeps (tilt.js).
  if (window.tilt && window.tilt.messages) {
    for (const text of ['This browser cannot make share links.', 'The sandbox is not running: reload the page, then share.',
                        'The world could not be captured for a link.', 'This browser cannot open share links' + REFUSED,
                        'This share link is too large to hold a Tilt Sandbox scene' + REFUSED,
                        'This share link is damaged (perhaps cut short on its way)' + REFUSED,
                        'Every scene number is taken, so the shared world could not be kept' + REFUSED,
                        'This share link does not hold a Tilt Sandbox scene' + REFUSED,
                        ...['Scene999.wld', 'Scene999.wld for this visit only (this browser could not store it)'].flatMap((as) => [
                          'The shared world is loaded and kept as ' + as + '; Undo brings back the world before it.',
                          'The shared world is kept as ' + as + ' but could not be loaded.'])])
      window.tilt.messages.push([text, 'error']);
  }

  function say(text, kind) {
    if (window.tilt && window.tilt.say) return window.tilt.say(text, kind);
    const m = $('message');
    m.textContent = text;
    m.className = kind || '';
  }

  const CRC_TABLE = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function toBase64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // Only the one spelling toBase64url gives is taken (no padding, unused bits zero), so that
  // every changed character is a changed link.
  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/')), out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return toBase64url(out) === text ? out : null;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Inflates at most limit bytes; null when the stream is damaged, 'large' past the limit.
  async function inflate(bytes, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let total = 0;
    try {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        total += value.length;
        if (total > limit) {
          reader.cancel().catch(() => {});
          return 'large';
        }
        parts.push(value);
      }
    } catch (e) {
      return null;
    }
    const out = new Uint8Array(total);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  const compressionMissing = () => typeof CompressionStream === 'undefined' || typeof DecompressionStream === 'undefined';

  async function linkOf(scene) {
    const packed = await deflate(scene), payload = new Uint8Array(4 + packed.length);
    new DataView(payload.buffer).setUint32(0, crc32(scene));
    payload.set(packed, 4);
    return location.origin + location.pathname + KEY + toBase64url(payload);
  }

  // The scene's bytes from a link's payload, or {error} with the message to show.
  async function sceneOf(text) {
    if (compressionMissing()) return {error: 'This browser cannot open share links' + REFUSED};
    if (text.length > MAX_PAYLOAD) return {error: 'This share link is too large to hold a Tilt Sandbox scene' + REFUSED};
    const damaged = {error: 'This share link is damaged (perhaps cut short on its way)' + REFUSED};
    const payload = fromBase64url(text);
    if (!payload || payload.length < 5) return damaged;
    const scene = await inflate(payload.subarray(4), MAX_SCENE);
    if (scene === 'large') return {error: 'This share link is too large to hold a Tilt Sandbox scene' + REFUSED};
    if (!scene || crc32(scene) !== new DataView(payload.buffer).getUint32(0)) return damaged;
    return {scene};
  }

  const running = () => window.tilt && window.tilt.state.running && window.Module.kelWeb && window.Module.kelWeb.queue;

  function untilRunning() {
    return new Promise((resolve) => {
      const look = () => (running() ? resolve() : setTimeout(look, 100));
      look();
    });
  }

  // Scene work done in the program's frame (kel_platform_web.cpp), asked for by the record of the
  // kind named (Module.kelWeb.kinds): CAPTURE captures, LOAD loads SceneNNN. The program answers
  // with the same record kind.
  function work(record, arg) {
    return new Promise((resolve) => {
      const k = window.Module.kelWeb, kind = k.kinds[record];
      if (!waiting.has(kind)) waiting.set(kind, []);
      waiting.get(kind).push(resolve);
      k.queue(kind, arg, 0);
    });
  }

  window.Module.onSceneWork = (kind, ok) => {
    const r = waiting.has(kind) && waiting.get(kind).shift();
    if (r) r(ok);
  };

  async function capture() {
    if (!(await work('CAPTURE', 0))) return null;
    const path = '/scenes/.share.wld', bytes = FS.readFile(path);
    FS.unlink(path);
    return bytes;
  }

  function showLink(link, copied) {
    let box = $('sharebox');
    if (!box) {
      box = document.createElement('dialog');
      box.id = 'sharebox';
      box.setAttribute('aria-labelledby', 'sharetitle');
      box.innerHTML = '<p id="sharetitle"></p><input id="sharelink" readonly aria-labelledby="sharetitle">' +
                      '<button id="shareclose" type="button">Close</button>';
      // Inside the page's own box (#app), which the page turns with the device, and not modal:
      // a modal dialog is drawn over the browser's screen, unturned.
      const css = document.createElement('style');
      css.textContent = '#sharebox{position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);margin:0;z-index:10;' +
                        'width:min(92%,560px);box-sizing:border-box;background:#2a2a2a;color:#e8e8e8;' +
                        'border:1px solid #555;border-radius:8px;box-shadow:0 0 0 100vmax rgba(0,0,0,.5)}' +
                        '#sharebox p{margin:0 0 8px}#sharelink{width:100%;box-sizing:border-box;font:12px monospace;' +
                        'margin-bottom:8px}';
      document.head.appendChild(css);
      ($('app') || document.body).appendChild(box);
      $('shareclose').addEventListener('click', () => box.close());
      box.addEventListener('keydown', (e) => { if (e.key === 'Escape') box.close(); });
      box.addEventListener('close', () => { const c = $('screen'); if (c) c.focus({preventScroll: true}); });
    }
    $('sharetitle').textContent = copied ? 'The link to this world is copied; paste it to share the world:'
                                         : 'Copy this link to share the world:';
    $('sharelink').value = link;
    if (!box.open) box.show();
    $('sharelink').select();
  }

  async function share() {
    if (compressionMissing()) return say('This browser cannot make share links.', 'error');
    if (!running()) return say('The sandbox is not running: reload the page, then share.', 'error');
    const scene = await capture();
    if (!scene) return say('The world could not be captured for a link.', 'error');
    const link = await linkOf(scene);
    window.tilt.state.lastShareLink = link;
    if (navigator.share) {
      try {
        await navigator.share({title: 'Tilt Sandbox', text: 'A world to tilt in Tilt Sandbox', url: link});
        return;
      } catch (e) {
        if (e && e.name === 'AbortError') return;  // the user closed the share sheet
      }
    }
    let copied = false;
    try {
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (e) {
      copied = false;
    }
    showLink(link, copied);
  }

  // A link's world: the fragment goes at once (a reload must not keep it again), the program
  // judges and keeps the bytes through the upload path, then loads them.
  // The payload of the address's fragment: after "#scene=", or "#scene%3D" (an app that escaped
  // the '='); a fragment that starts with "#scene" in any other way gives an empty one, which is
  // told as a damaged link; null where the fragment is not a scene's.
  function payloadOfAddress() {
    const h = location.hash;
    if (h.startsWith(KEY)) return h.substring(KEY.length);
    if (/^#scene%3D/i.test(h)) return h.substring(9);
    return /^#scene/i.test(h) ? '' : null;
  }

  async function open() {
    const text = payloadOfAddress();
    if (text === null) return;
    history.replaceState(null, '', location.pathname + location.search);
    const got = await sceneOf(text);
    await untilRunning();
    if (got.error) return say(got.error, 'error');
    const kept = await window.tilt.keepScene(got.scene, 'shared world');
    if (!kept.name) {
      return say(kept.full ? 'Every scene number is taken, so the shared world could not be kept' + REFUSED
                           : 'This share link does not hold a Tilt Sandbox scene' + REFUSED, 'error');
    }
    const loaded = await work('LOAD', parseInt(kept.name.substring(5, 8), 10));
    // Not stored by the browser (its storage full), the scene lasts for this visit.
    const as = kept.name + (kept.stored === false ? ' for this visit only (this browser could not store it)' : '');
    if (loaded) say('The shared world is loaded and kept as ' + as + '; Undo brings back the world before it.', '');
    else say('The shared world is kept as ' + as + ' but could not be loaded.', 'error');
  }

  window.addEventListener('hashchange', open);
  document.addEventListener('DOMContentLoaded', () => {
    const button = $('share');
    if (button) button.addEventListener('click', share);
    open();
  });
})();
