"""The two browsers, started headless with the network closed, each behind
the same small interface: open a page, call the page's test functions, open,
switch and close tabs, quit.
"""

import json
import os
import shutil
import subprocess
import time

import marionette

CHROMIUM_BINARY = '/usr/lib/chromium/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
FIREFOX_BINARY = '/usr/lib/firefox-esr/firefox-esr'
SCRIPT_TIMEOUT_S = 60

# Calls window.vantiroTest[NAME](args...) and hands back {value} or {error}:
# a rejected promise becomes an error the driver can retry on.
CALL_SCRIPT = '''
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 1, arguments.length - 1);
const api = window.vantiroTest;
if (!api) {
  done({error: 'the page has no vantiroTest'});
} else {
  Promise.resolve().then(() => api[arguments[0]](...args)).then(
      (value) => done({value: value}),
      (error) => done({error: String(error && error.message || error)}));
}
'''


class PageError(RuntimeError):
    pass


class Chromium:
    """Chromium through chromedriver. Chromium reads host manifests from
    <user-data-dir>/NativeMessagingHosts, so the profile is the one under the
    throwaway HOME where `vantiro install` wrote the manifest (chromedriver's
    own temporary profile would find no host)."""

    name = 'chromium'

    def __init__(self, home, extension_dir, extension_id, log_path):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.query = 'via=external&ext=' + extension_id
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM_BINARY
        arguments = [
            '--headless=new',
            '--user-data-dir=' + os.path.join(home, '.config', 'chromium'),
            '--load-extension=' + extension_dir,
            '--disable-extensions-except=' + extension_dir,
            # The network is closed: nothing but the local page.
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--no-first-run',
            '--disable-quic',
            '--disable-dev-shm-usage',
            # Left alone, Chromium looks up its update and search servers;
            # no name resolves, and nothing goes anywhere but 127.0.0.1.
            '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
            '--proxy-server=127.0.0.1:9',
        ]
        if os.geteuid() == 0:
            arguments.append('--no-sandbox')
        for argument in arguments:
            options.add_argument(argument)
        service = Service(executable_path=CHROMEDRIVER, log_path=log_path)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_script_timeout(SCRIPT_TIMEOUT_S)

    def navigate(self, url):
        self.driver.get(url)

    def call(self, function, *args):
        return _unwrap(function, self.driver.execute_async_script(CALL_SCRIPT, function, *args))

    def current_tab(self):
        return self.driver.current_window_handle

    def new_tab(self):
        self.driver.switch_to.new_window('tab')
        return self.driver.current_window_handle

    def switch_to(self, handle):
        self.driver.switch_to.window(handle)

    def close_tab(self):
        self.driver.close()

    def quit(self):
        self.driver.quit()


# Preferences of the throwaway Firefox profile: no update, telemetry, remote
# settings, safe-browsing or other connection leaves the machine. Every name
# resolves to the loopback address without a DNS query, and every request but
# those to 127.0.0.1 goes to a proxy there that does not exist.
FIREFOX_PREFS = {
    'network.dns.native-is-localhost': True,
    'network.trr.mode': 5,
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.no_proxies_on': '',
    'marionette.port': 0,
    'app.update.disabledForTesting': True,
    'app.normandy.enabled': False,
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.newtabpage.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'browser.safebrowsing.update.enabled': False,
    'browser.topsites.contile.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.enabled': False,
    'toolkit.telemetry.reportingpolicy.firstRun': False,
    'extensions.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False,
    'media.gmp-manager.url': '',
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'services.settings.server': 'http://127.0.0.1:9/',
    'remote.prefs.recommended': True,
}


class Firefox:
    """Firefox ESR through its own Marionette protocol; the extension is
    installed as a temporary add-on before any page opens, and its content
    script bridges the page. Firefox reads host manifests from
    ~/.mozilla/native-messaging-hosts of the throwaway HOME."""

    name = 'firefox'

    def __init__(self, home, extension_dir, log_path):
        self.query = 'via=bridge'
        self.profile = os.path.join(home, 'firefox-profile')
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for name, value in FIREFOX_PREFS.items():
                f.write('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value)))
        env = dict(os.environ, MOZ_HEADLESS='1', MOZ_CRASHREPORTER_DISABLE='1')
        self.log = open(log_path, 'wb')
        self.process = subprocess.Popen(
            [FIREFOX_BINARY, '--marionette', '--headless', '--no-remote', '--profile', self.profile, 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        try:
            self.client = marionette.Marionette(self._active_port(30), 30)
            self.client.command('WebDriver:NewSession', {'capabilities': {}})
            self.client.command('WebDriver:SetTimeouts', {'script': SCRIPT_TIMEOUT_S * 1000})
            self.client.command('Addon:Install', {'path': extension_dir, 'temporary': True})
        except BaseException:
            self._stop()
            raise

    def _active_port(self, timeout_s):
        # With marionette.port 0 Firefox picks a free port and writes it to
        # the profile.
        path = os.path.join(self.profile, 'MarionetteActivePort')
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError('Firefox exited with status %d' % self.process.returncode)
            try:
                with open(path) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        raise RuntimeError('Firefox wrote no Marionette port within %d s' % timeout_s)

    def navigate(self, url):
        self.client.command('WebDriver:Navigate', {'url': url})

    def call(self, function, *args):
        answer = self.client.command('WebDriver:ExecuteAsyncScript',
                                     {'script': CALL_SCRIPT, 'args': [function] + list(args)})
        return _unwrap(function, answer.get('value'))

    def current_tab(self):
        return self.client.command('WebDriver:GetWindowHandle')['value']

    def new_tab(self):
        handle = self.client.command('WebDriver:NewWindow', {'type': 'tab'})['handle']
        self.switch_to(handle)
        return handle

    def switch_to(self, handle):
        self.client.command('WebDriver:SwitchToWindow', {'handle': handle})

    def close_tab(self):
        self.client.command('WebDriver:CloseWindow')

    def quit(self):
        try:
            self.client.command('Marionette:Quit', {'flags': ['eForceQuit']})
            self.client.close()
        except (OSError, marionette.MarionetteError):
            pass
        self._stop()

    def _stop(self):
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def _unwrap(function, answer):
    if not isinstance(answer, dict) or ('value' not in answer and 'error' not in answer):
        raise PageError('%s: unexpected answer %r' % (function, answer))
    if 'error' in answer:
        raise PageError('%s: %s' % (function, answer['error']))
    return answer['value']
