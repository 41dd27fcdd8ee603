// Installable and offline: registers the service worker (sw.js), which keeps every file of the
// build for the visits after this one. It waits for the program's first picture, so that a first
// visit on a slow network never shares its bandwidth with the worker's copy of the whole site.
'use strict';
(function () {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  // A page the worker answered has had its check for a newer build already (the browser makes one
  // after every navigation it answers); a page it did not answer (the first visit, a reload that
  // passed it by) asks for one, unless an install runs or waits. Asked while one runs, the check
  // would try the same new worker once more after that one failed.
  function register() {
    navigator.serviceWorker.register('sw.js').then((reg) => {
      if (navigator.serviceWorker.controller || reg.installing || reg.waiting) return null;
      return reg.update();
    }).catch((e) => {
      console.warn('Tilt Sandbox: no offline copy (' + e + ')');
    });
  }
  function whenShown() {
    if (window.tilt && window.tilt.state.firstFrameMs !== null) register();
    else setTimeout(whenShown, 250);
  }
  window.addEventListener('load', whenShown);
})();
