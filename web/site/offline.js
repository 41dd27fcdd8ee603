// Installable and offline: registers the service worker (sw.js), which keeps every file of the
// build for the visits after this one. It waits for the program's first picture, so that a first
// visit on a slow network never shares its bandwidth with the worker's copy of the whole site.
'use strict';
(function () {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  function register() {
    navigator.serviceWorker.register('sw.js').then((reg) => reg.update()).catch((e) => {
      console.warn('Tilt Sandbox: no offline copy (' + e + ')');
    });
  }
  function whenShown() {
    if (window.tilt && window.tilt.state.firstFrameMs !== null) register();
    else setTimeout(whenShown, 250);
  }
  window.addEventListener('load', whenShown);
})();
