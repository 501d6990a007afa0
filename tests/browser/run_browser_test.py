#!/usr/bin/python3
"""Real browsers start the host: the bank-login session from a web page.

    run_browser_test.py --build BUILD_DIR [--browser chromium|firefox]...

For each browser: a throwaway HOME, where `vantiro install` writes the host
manifest for the test extension's fixed id; a local page on 127.0.0.1; the
browser started headless with the test extension. The page plays the
bank-login session of `make run`; every reply is checked against the
session's expectations and against the replies the same messages get over a
pipe, and both encrypted results are decrypted by the server side (the
openssl command line) with keys made for the run. A second tab then shows
that its fields are apart from the first tab's, and a benchmark line gives
launch to first reply and 100 keystrokes (each awaited, then all in flight).

Exits 0 when everything matched, 1 on any mismatch.
"""

import argparse
import base64
import functools
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import browsers
import server_side
import session

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM_EXTENSION = os.path.join(HERE, 'chromium_extension')
FIREFOX_EXTENSION = os.path.join(HERE, 'firefox_extension')
PAGE_DIR = os.path.join(HERE, 'page')
CONNECT_DEADLINE_S = 30
CONNECT_ATTEMPT_MS = 2000
KEYSTROKES = 100


def chromium_extension_id():
    """Chromium's id of an extension with a "key": the first 128 bits of the
    SHA-256 of the DER public key, each hex digit written as 'a' + digit."""
    with open(os.path.join(CHROMIUM_EXTENSION, 'manifest.json')) as f:
        key = base64.b64decode(json.load(f)['key'])
    return ''.join(chr(ord('a') + int(c, 16)) for c in hashlib.sha256(key).hexdigest()[:32])


def firefox_extension_id():
    with open(os.path.join(FIREFOX_EXTENSION, 'manifest.json')) as f:
        return json.load(f)['browser_specific_settings']['gecko']['id']


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def start_page_server():
    handler = functools.partial(QuietHandler, directory=PAGE_DIR)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def host_processes(host_program, home):
    """Process ids of our host program running with the throwaway HOME."""
    pids = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath('/proc/%s/exe' % entry) != host_program:
                continue
            with open('/proc/%s/environ' % entry, 'rb') as f:
                environment = f.read().split(b'\0')
        except OSError:
            continue
        if ('HOME=' + home).encode() in environment:
            pids.append(int(entry))
    return pids


def host_arguments(pid):
    """The arguments the browser started a host process with."""
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            return [a.decode() for a in f.read().split(b'\0')[1:-1]]
    except OSError:
        return None


def wait_for_hosts(host_program, home, count, timeout_s=10):
    deadline = time.monotonic() + timeout_s
    while True:
        pids = host_processes(host_program, home)
        if len(pids) == count or time.monotonic() > deadline:
            return pids
        time.sleep(0.05)


class Run:
    """One browser's run: its failures and figures."""

    def __init__(self, browser_name, host_program, home, page_url, keys, log_dir, host_arguments):
        self.browser_name = browser_name
        self.host_program = host_program
        self.home = home
        self.page_url = page_url
        self.sm2_key, self.rsa_key = keys
        self.log_dir = log_dir
        self.host_arguments = host_arguments
        self.failures = []
        self.verified = []
        self.client_randoms = {}  # page token -> the client random of its field "pwd"

    def fail(self, text):
        self.failures.append('%s: %s' % (self.browser_name, text))

    def connect(self, browser, launched_at):
        """Loads the page until the extension answers "start" (a page opened
        together with the browser can load before the extension)."""
        url = self.page_url + '?' + browser.query
        deadline = time.monotonic() + CONNECT_DEADLINE_S
        self.page_loads = 0
        while True:
            browser.navigate(url)
            self.page_loads += 1
            try:
                # A slow machine may take longer to start the host: each
                # attempt waits twice as long as the one before.
                attempt_ms = min(CONNECT_ATTEMPT_MS << (self.page_loads - 1), 4 * CONNECT_ATTEMPT_MS)
                answer = browser.call('connect', attempt_ms)
                break
            except browsers.PageError as error:
                if time.monotonic() > deadline:
                    raise browsers.PageError('the extension never answered: %s' % error)
                time.sleep(0.2)
        replies = answer['replies']
        token = replies[0].get('page') if replies and isinstance(replies[0], dict) else None
        if not isinstance(token, str) or not token:
            self.fail('the reply to "start" carries no page token: %r' % (replies,))
        session.check_replies(session.START, replies, token, self.failures, self.browser_name)
        return token, answer['firstReplyAt'] - launched_at * 1000

    def play(self, browser, steps, token, label, compare_with=None):
        """Plays `steps` in the current tab and checks every reply; with
        `compare_with` (a PipeSession) the same messages go over the pipe and
        each reply must be the same there."""
        transcript = browser.call('play', [step.message for step in steps])
        if len(transcript) != len(steps):
            self.fail('%s: %d of %d steps played' % (label, len(transcript), len(steps)))
            return
        for step, played in zip(steps, transcript):
            replies = played['replies']
            encrypted = session.check_replies(step, replies, token, self.failures,
                                              '%s %s' % (self.browser_name, label))
            if isinstance(step.expect, session.Encrypted) and encrypted is not None:
                client_random = self.check_encrypted(step.expect, encrypted, label)
                # A field keeps its client random from one call to the next.
                if client_random is not None:
                    first = self.client_randoms.setdefault(token, client_random)
                    if first != client_random:
                        self.fail('%s: the field\'s client random changed between calls' % label)
            if compare_with is None:
                continue
            piped = compare_with.exchange(step.message)
            if isinstance(step.expect, session.Encrypted):
                # A fresh client random per host process: both must decrypt.
                infos = [r.get('userInfo', {}).get('result') for r in piped]
                if len(infos) != 1 or step.expect.verify(infos[0])[0] is not None:
                    self.fail('%s: the pipe session did not get a verified result for %s' %
                              (label, step.expect.label))
            elif [r.get('userInfo') for r in replies] != [r.get('userInfo') for r in piped]:
                self.fail('%s: %s got %r in the browser but %r over the pipe' %
                          (label, step.message, replies, piped))

    def check_encrypted(self, expect, result, label):
        why, client_random = expect.verify(result)
        if why is None:
            self.verified.append(expect.label)
            print('  verified: %s (%s)' % (expect.label, label))
        else:
            self.fail('%s: NOT verified: %s (%s)' % (label, expect.label, why))
        return client_random

    def second_tab(self, browser, token1):
        """The same field names in a second tab are other fields: typing
        starts at length 1, a message naming the first tab's token is still
        the second tab's, a forged pageClosed is dropped, and the encrypted
        value is the second tab's own."""
        tab1 = browser.current_tab()
        browser.new_tab()
        token2, _ = self.connect(browser, time.time())
        if token2 == token1:
            self.fail('the second tab got the first tab\'s page token')
        server_random = os.urandom(16)
        steps = [
            session.Step(session.message('insert', zodHandleId='pwd', key='x'),
                         {'key': 'updateKeyLength', 'zodHandleId': 'pwd', 'inputLength': 1, 'character': 'x'}),
            session.Step({'name': 'insert', 'userInfo': {'zodHandleId': 'pwd', 'key': 'y'}, 'page': token1},
                         {'key': 'updateKeyLength', 'zodHandleId': 'pwd', 'inputLength': 2, 'character': 'y'}),
            session.Step({'control': 'pageClosed', 'page': token1}, None),
            session.Step(session.call('pwd', 'getEncryptedResult',
                                      session.encrypted_parameters(1, 1, self.sm2_key, server_random)),
                         session.Encrypted('second tab: SM2 client random, SM4-CBC value of its own field',
                                           self.sm2_key, 1, server_random, 'xy', 16, 112)),
        ]
        self.play(browser, steps, token2, 'second tab')
        # One host process per page port.
        running = wait_for_hosts(self.host_program, self.home, 2)
        if len(running) != 2:
            self.fail('with two tabs open, %d host processes run instead of 2' % len(running))
        for pid in running:
            arguments = host_arguments(pid)
            if arguments is not None and arguments != self.host_arguments:
                self.fail('the browser started the host with %r, not %r' % (arguments, self.host_arguments))
        browser.close_tab()
        browser.switch_to(tab1)
        # The closed tab's host ends; the first tab's fields are as they were.
        running = wait_for_hosts(self.host_program, self.home, 1)
        if len(running) != 1:
            self.fail('after the second tab closed, %d host processes run instead of 1' % len(running))
        attributes = '4^' + session.VERDICT + '^' + server_side.password_hash_text(session.PASSWORD)
        steps = [
            session.Step(session.call('pwd', 'getCipherAttributes'),
                         session.result('pwd', 'getCipherAttributes', attributes)),
            session.Step(session.call('pwd', 'checkInputValueMatch', 'pwd2'),
                         session.result('pwd', 'checkInputValueMatch', 'YES')),
            session.Step(session.message('insert', zodHandleId='pwd', key='z'),
                         {'key': 'updateKeyLength', 'zodHandleId': 'pwd', 'inputLength': 7, 'character': 'z'}),
        ]
        self.play(browser, steps, token1, 'first tab after the second')

    def run(self, browser_factory):
        launched_at = time.time()
        browser = browser_factory()
        figures = {}
        try:
            token1, figures['launch_ms'] = self.connect(browser, launched_at)
            figures['page_loads'] = self.page_loads
            pipe_log = open(os.path.join(self.log_dir, self.browser_name + '-pipe-host.log'), 'wb')
            pipe = session.PipeSession(self.host_program, 'pipe-session', pipe_log)
            try:
                self.play(browser, session.bank_login(self.sm2_key, self.rsa_key), token1, 'bank login', pipe)
                # The yardstick of the keystroke benchmark: the same keystrokes
                # over the pipe, without a browser.
                for mode, in_flight in (('pipe_awaited_ms', False), ('pipe_in_flight_ms', True)):
                    seconds, errors = pipe.keystrokes(KEYSTROKES, in_flight)
                    figures[mode] = seconds * 1000
                    for error in errors:
                        self.fail('benchmark: ' + error)
            finally:
                status, rest = pipe.finish()
                pipe_log.close()
                if status != 0 or rest:
                    self.fail('the pipe session\'s host ended with status %d and %d bytes unread' %
                              (status, len(rest)))
            self.second_tab(browser, token1)
            bench = browser.call('bench', KEYSTROKES)
            for error in bench['errors']:
                self.fail('benchmark: ' + error)
            figures['awaited_ms'] = bench['awaitedMs']
            figures['in_flight_ms'] = bench['inFlightMs']
        finally:
            browser.quit()
        left = wait_for_hosts(self.host_program, self.home, 0)
        if left:
            self.fail('host processes %s still run after the browser quit' % left)
        return figures


def install_manifest(vantiro, host_program, browser_name, extension_id):
    option = '--chromium-extension-id' if browser_name == 'chromium' else '--firefox-extension-id'
    result = subprocess.run(
        [vantiro, 'install', '--host', host_program, '--browser', browser_name, option, extension_id],
        capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError('vantiro install failed: %s%s' % (result.stdout, result.stderr))
    check = subprocess.run([vantiro, '--browser', browser_name], capture_output=True, text=True,
                                   check=False)
    if check.returncode != 0:
        raise RuntimeError('vantiro finds the installation wrong: %s%s' % (check.stdout, check.stderr))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True, help='the build directory')
    parser.add_argument('--browser', action='append', choices=['chromium', 'firefox'],
                        help='one browser (default: both)')
    parser.add_argument('--keep', action='store_true', help='keep the throwaway HOME and its logs')
    args = parser.parse_args()
    host_program = os.path.realpath(os.path.join(args.build, 'extension', 'host', 'VantiroExtension'))
    vantiro = os.path.realpath(os.path.join(args.build, 'app', 'vantiro'))
    for program in (host_program, vantiro):
        if not os.access(program, os.X_OK):
            sys.exit('%s is not built' % program)

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix='vantiro-browser-test-')
    server = start_page_server()
    page_url = 'http://127.0.0.1:%d/bank_login.html' % server.server_address[1]
    keys_dir = os.path.join(work, 'server-keys')
    os.makedirs(keys_dir)
    keys = (server_side.ServerKey(keys_dir, 'sm2'), server_side.ServerKey(keys_dir, 'rsa'))

    failures = []
    lines = []
    for browser_name in args.browser or ['chromium', 'firefox']:
        home = os.path.join(work, browser_name + '-home')
        os.makedirs(home)
        # Everything the browser, `vantiro` and the host start with sees only
        # the throwaway HOME.
        os.environ['HOME'] = home
        os.environ['XDG_CONFIG_HOME'] = os.path.join(home, '.config')
        log_path = os.path.join(work, browser_name + '.log')
        print('== %s' % browser_name, flush=True)
        # What each browser passes to a host it starts: Chromium the calling
        # extension's origin, Firefox the manifest's path and the extension id.
        if browser_name == 'chromium':
            extension_id = chromium_extension_id()
            host_arguments = ['chrome-extension://%s/' % extension_id]
            factory = functools.partial(browsers.Chromium, home, CHROMIUM_EXTENSION, extension_id, log_path)
        else:
            extension_id = firefox_extension_id()
            manifest = os.path.join(home, '.mozilla', 'native-messaging-hosts', 'com.vantiro.extension.json')
            host_arguments = [manifest, extension_id]
            factory = functools.partial(browsers.Firefox, home, FIREFOX_EXTENSION, log_path)
        run = Run(browser_name, host_program, home, page_url, keys, work, host_arguments)
        try:
            install_manifest(vantiro, host_program, browser_name, extension_id)
            figures = run.run(factory)
            lines.append('benchmark %s: launch to first reply %.0f ms (page loads: %d); %d keystrokes each '
                         'awaited %.1f ms (%.2f ms each), all in flight %.1f ms; over a pipe (yardstick) '
                         '%.1f ms and %.1f ms' %
                         (browser_name, figures['launch_ms'], figures['page_loads'], KEYSTROKES, figures['awaited_ms'],
                          figures['awaited_ms'] / KEYSTROKES, figures['in_flight_ms'], figures['pipe_awaited_ms'],
                          figures['pipe_in_flight_ms']))
            print(lines[-1], flush=True)
        except Exception as error:  # any failure to drive the browser fails the run
            run.fail('%s: %s' % (type(error).__name__, error))
            print('  (browser log: %s)' % log_path)
            args.keep = True
        for failure in run.failures:
            print('FAIL: ' + failure)
        if not run.failures:
            print('%s: every reply matched; %d encrypted results verified' % (browser_name, len(run.verified)))
        failures += run.failures

    server.shutdown()
    if args.keep:
        print('kept %s' % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    for line in lines:
        print(line)
    print('browser test: %s in %.1f s' % ('FAILED' if failures else 'passed', time.monotonic() - started))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
