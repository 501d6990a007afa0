// Test fixture: the page's side of the Firefox bridge. The page talks to this
// script with window.postMessage; each direction has its own tag so neither
// side takes its own messages for the other's. The runtime port to the
// background script (and with it the host) opens with the page's first
// message and closes when the page goes.
'use strict';

const TO_HOST = 'vantiro-to-host';
const FROM_HOST = 'vantiro-from-host';
let port = null;

function openPort() {
  port = browser.runtime.connect({name: 'vantiro-page'});
  port.onMessage.addListener((reply) => {
    // Structured clone across the isolated world: pass plain JSON.
    window.postMessage({type: FROM_HOST, message: JSON.parse(JSON.stringify(reply))}, window.location.origin);
  });
  port.onDisconnect.addListener(() => {
    port = null;
    window.postMessage({type: FROM_HOST, closed: true}, window.location.origin);
  });
}

window.addEventListener('message', (event) => {
  if (event.source !== window || event.origin !== window.location.origin) return;
  const data = event.data;
  if (data === null || typeof data !== 'object' || data.type !== TO_HOST) return;
  if (port === null) openPort();
  port.postMessage(data.message);
});
