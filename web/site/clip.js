// The page's clip control: "Record clip" starts and stops recording (as F9 does), shows that it
// records and for how long; a clip the program has written is offered for download and, where
// the browser shares files, shared directly (the two buttons stay in the bar, disabled until
// there is a clip; the page's markup shows the share control where the browser shares files).
// Loaded after tilt.js, which defines Module.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const clip = {url: null, file: null, name: null};
  window.tiltClip = clip;

  function onRecording(seconds) {
    const b = $('clip');
    if (!b) return;
    const on = seconds >= 0;
    b.classList.toggle('recording', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    b.textContent = on ? 'Stop clip ' + Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0')
                       : 'Record clip';
  }

  // The file is taken out of the program's memory file system into a Blob (the page keeps only
  // the newest clip).
  function onClipSaved(path) {
    let bytes;
    try {
      bytes = FS.readFile(path);
      FS.unlink(path);
    } catch (e) {
      return;
    }
    clip.name = path.substring(path.lastIndexOf('/') + 1);
    if (clip.url) URL.revokeObjectURL(clip.url);
    const blob = new Blob([bytes], {type: 'image/gif'});
    clip.url = URL.createObjectURL(blob);
    clip.file = typeof File === 'function' ? new File([blob], clip.name, {type: 'image/gif'}) : null;
    $('clipdownload').disabled = false;
    $('clipshare').disabled = !clip.file;
  }

  function download() {
    if (!clip.url) return;
    const a = document.createElement('a');
    a.href = clip.url;
    a.download = clip.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  function share() {
    if (!clip.file) return;
    navigator.share({files: [clip.file], title: 'Tilt Sandbox clip'}).catch(() => {});
  }

  Module.onRecording = onRecording;
  Module.onClipSaved = onClipSaved;
  document.addEventListener('DOMContentLoaded', () => {
    $('clip').addEventListener('click', () => {
      if (Module.kelWeb && Module.kelWeb.queue) Module.kelWeb.queue(Module.kelWeb.kinds.CLIP, 0, 0);
    });
    $('clipdownload').addEventListener('click', download);
    $('clipshare').addEventListener('click', share);
    $('clipshare').disabled = true;
  });
})();
