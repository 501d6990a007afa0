// Test fixture, not a product: the bridge a bank's extension would provide.
// Each page port gets its own native port (Chromium starts one host process
// per native port) and a page token of its own, which this worker adds to
// every message; a page can neither choose the token nor send control
// messages. When the page goes, the host is told to release the page's fields.
'use strict';

const HOST_NAME = 'com.vantiro.extension';

function envelopeFromPage(message, token) {
  // Only a named message with a dictionary is forwarded, rebuilt so that no
  // "page" or "control" entry of the page's own reaches the host.
  if (message === null || typeof message !== 'object' || typeof message.name !== 'string' ||
      message.userInfo === null || typeof message.userInfo !== 'object' || Array.isArray(message.userInfo)) {
    return null;
  }
  return {name: message.name, userInfo: message.userInfo, page: token};
}

chrome.runtime.onConnectExternal.addListener((pagePort) => {
  const token = 'page-' + crypto.randomUUID();
  const hostPort = chrome.runtime.connectNative(HOST_NAME);
  let open = true;

  hostPort.onMessage.addListener((reply) => {
    if (open) pagePort.postMessage(reply);
  });
  hostPort.onDisconnect.addListener(() => {
    // The host ended or could not start: the page learns it by its port
    // closing.
    const error = chrome.runtime.lastError;
    if (error) console.warn('native host disconnected:', error.message);
    if (open) {
      open = false;
      pagePort.disconnect();
    }
  });

  pagePort.onMessage.addListener((message) => {
    const envelope = envelopeFromPage(message, token);
    if (open && envelope !== null) hostPort.postMessage(envelope);
  });
  pagePort.onDisconnect.addListener(() => {
    if (!open) return;
    open = false;
    hostPort.postMessage({control: 'pageClosed', page: token});
    hostPort.disconnect();
  });
});
