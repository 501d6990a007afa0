// The page's side of the protected password field, as a bank's login page
// would drive it: every message goes through the extension to the host, and
// each reply comes back in order. A message gets zero or one reply, so after
// each one the page sends a probe ("getVersion" on a field no step uses):
// the replies before the probe's belong to the message.
//
// The channel to the extension depends on the browser:
//   ?via=external&ext=ID  Chromium: chrome.runtime.connect to the extension,
//                         which lists this origin in externally_connectable.
//   ?via=bridge           Firefox: window.postMessage to the extension's
//                         content script.
'use strict';

(function () {
  const PROBE_FIELD = 'e2e-sync-probe';
  const TO_HOST = 'vantiro-to-host';
  const FROM_HOST = 'vantiro-from-host';
  const REPLY_TIMEOUT_MS = 10000;

  const params = new URLSearchParams(window.location.search);
  const statusEl = document.getElementById('status');
  const logEl = document.getElementById('log');

  function setStatus(text) { statusEl.textContent = text; }
  function log(line) { logEl.textContent += line + '\n'; }

  class Channel {
    constructor() {
      this.queue = [];
      this.waiter = null;
      this.closed = false;
      this.port = null;
    }

    open() {
      const via = params.get('via');
      if (via === 'external') {
        if (!(window.chrome && chrome.runtime && typeof chrome.runtime.connect === 'function')) {
          // The page loaded before the extension: only a reload can fix it.
          throw new Error('no-extension: chrome.runtime is missing');
        }
        this.port = chrome.runtime.connect(params.get('ext'));
        this.port.onMessage.addListener((reply) => this.deliver(reply));
        this.port.onDisconnect.addListener(() => this.close());
      } else if (via === 'bridge') {
        window.addEventListener('message', (event) => {
          if (event.source !== window || event.origin !== window.location.origin) return;
          const data = event.data;
          if (data === null || typeof data !== 'object' || data.type !== FROM_HOST) return;
          if (data.closed) {
            this.close();
          } else {
            this.deliver(data.message);
          }
        });
      } else {
        throw new Error('unknown channel ' + via);
      }
    }

    post(message) {
      if (this.closed) throw new Error('the extension closed the channel');
      if (this.port !== null) {
        this.port.postMessage(message);
      } else {
        window.postMessage({type: TO_HOST, message: message}, window.location.origin);
      }
    }

    deliver(reply) {
      if (this.waiter !== null) {
        const waiter = this.waiter;
        this.waiter = null;
        waiter.resolve(reply);
      } else {
        this.queue.push(reply);
      }
    }

    close() {
      this.closed = true;
      if (this.waiter !== null) {
        const waiter = this.waiter;
        this.waiter = null;
        waiter.reject(new Error('the extension closed the channel'));
      }
    }

    next(timeoutMs) {
      if (this.queue.length > 0) return Promise.resolve(this.queue.shift());
      if (this.closed) return Promise.reject(new Error('the extension closed the channel'));
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          this.waiter = null;
          reject(new Error('no reply within ' + timeoutMs + ' ms'));
        }, timeoutMs);
        this.waiter = {
          resolve: (reply) => { clearTimeout(timer); resolve(reply); },
          reject: (error) => { clearTimeout(timer); reject(error); },
        };
      });
    }
  }

  let channel = null;

  function isProbeReply(reply) {
    return reply !== null && typeof reply === 'object' && reply.userInfo &&
        reply.userInfo.zodHandleId === PROBE_FIELD;
  }

  // Sends one message and returns the replies that came before the probe's.
  async function exchange(message, timeoutMs) {
    log('page -> ' + JSON.stringify(message));
    channel.post(message);
    channel.post({name: 'call', userInfo: {detail: PROBE_FIELD + '##getVersion##'}});
    const replies = [];
    for (;;) {
      const reply = await channel.next(timeoutMs);
      if (isProbeReply(reply)) break;
      log('  host -> ' + JSON.stringify(reply));
      replies.push(reply);
    }
    return replies;
  }

  window.vantiroTest = {
    // Opens the channel and sends "start". Resolves with its replies and the
    // time (ms since the epoch) the first reply arrived; rejects when the
    // extension does not answer within `timeoutMs`.
    async connect(timeoutMs) {
      setStatus('connecting');
      channel = new Channel();
      channel.open();
      const replies = await exchange({name: 'start', userInfo: {}}, timeoutMs);
      const firstReplyAt = Date.now();
      setStatus('connected');
      return {replies: replies, firstReplyAt: firstReplyAt};
    },

    // Sends each message in turn; for each, the replies it got.
    async play(messages) {
      setStatus('playing');
      const out = [];
      for (const message of messages) {
        out.push({message: message, replies: await exchange(message, REPLY_TIMEOUT_MS)});
      }
      setStatus('done');
      return out;
    },

    // `count` keystrokes into an empty field "bench", twice: each awaited
    // before the next is sent, then all sent before the first reply is read.
    // Each reply must carry the next length.
    async bench(count) {
      setStatus('benchmark');
      const insert = (i) => ({
        name: 'insert',
        userInfo: {zodHandleId: 'bench', key: String.fromCharCode(97 + (i % 26))},
      });
      const errors = [];
      const check = (reply, i) => {
        const info = reply && reply.userInfo;
        if (!info || info.key !== 'updateKeyLength' || info.inputLength !== i + 1) {
          errors.push('keystroke ' + (i + 1) + ': ' + JSON.stringify(reply));
        }
      };
      const clear = () => exchange({name: 'call', userInfo: {detail: 'bench##clear##'}}, REPLY_TIMEOUT_MS);

      await clear();
      let start = performance.now();
      for (let i = 0; i < count; ++i) {
        channel.post(insert(i));
        check(await channel.next(REPLY_TIMEOUT_MS), i);
      }
      const awaitedMs = performance.now() - start;

      await clear();
      start = performance.now();
      for (let i = 0; i < count; ++i) channel.post(insert(i));
      for (let i = 0; i < count; ++i) check(await channel.next(REPLY_TIMEOUT_MS), i);
      const inFlightMs = performance.now() - start;

      await clear();
      log('benchmark: ' + count + ' keystrokes, awaited ' + awaitedMs.toFixed(1) + ' ms, in flight ' +
          inFlightMs.toFixed(1) + ' ms');
      setStatus('done');
      return {awaitedMs: awaitedMs, inFlightMs: inFlightMs, errors: errors};
    },
  };

  setStatus('loaded');
})();
