"""The bank-login session a page plays, with what each message must get back.

It is the session of `make run` (tests/e2e/bank_session.cc): start, a
maximum length, typing with one deletion, the verdicts, the encrypted result
by the SM2 + SM4-CBC road and by the RSA + 3DES-CBC road, a confirmation field
compared with the first, and a message named in the wrong letter case.
"""

import base64
import json
import os
import re
import struct
import subprocess
import time

import server_side

PASSWORD = 'Qw7#ra'
# No verify pattern is set; the value is no dictionary word and no walk on the
# alphabet or the keyboard; 6 characters lie within 0 to 12.
VERDICT = 'undefinedVerifyRegex^NO^YES'
PROBE_FIELD = 'e2e-sync-probe'
MAC = re.compile(r'[0-9a-f]{2}(-[0-9a-f]{2}){5}|00-00-00-00-00-00-00')


class Encrypted:
    """A "getEncryptedResult" reply that the server side must decrypt."""

    def __init__(self, label, key, cipher_type, server_random, expected_plain, value_len, random_len):
        self.label = label
        self.key = key
        self.cipher_type = cipher_type
        self.server_random = server_random
        self.expected_plain = expected_plain
        self.value_len = value_len
        self.random_len = random_len

    def verify(self, result):
        return server_side.verify_encrypted_result(result, self.key, self.cipher_type, self.server_random,
                                                   self.expected_plain, self.value_len, self.random_len)


class Matches:
    """A "call" reply whose result must match a pattern."""

    def __init__(self, pattern):
        self.pattern = pattern


class Step:
    """One page message and its expected reply: None for no reply, a
    dictionary for exactly that reply's "userInfo", or Encrypted / Matches
    for a {key, zodHandleId, result} reply checked by its result."""

    def __init__(self, message, expect):
        self.message = message
        self.expect = expect


def message(name, **user_info):
    return {'name': name, 'userInfo': user_info}


def call(field, function, parameters=''):
    return message('call', detail='%s##%s##%s' % (field, function, parameters))


def result(field, function, text):
    return {'key': function, 'zodHandleId': field, 'result': text}


def typing(field, text, length_before):
    steps = []
    for i, character in enumerate(text):
        steps.append(Step(message('insert', zodHandleId=field, key=character),
                          {'key': 'updateKeyLength', 'zodHandleId': field,
                           'inputLength': length_before + i + 1, 'character': character}))
    return steps


def encrypted_parameters(cipher_type, output_type, key, server_random):
    return '%d;;%d;;%s;;%s' % (cipher_type, output_type, key.public_key_base64,
                               base64.b64encode(server_random).decode())


def bank_login(sm2_key, rsa_key):
    """The steps after "start" (which opens the channel)."""
    sm_random = os.urandom(16)
    rsa_random = os.urandom(16)
    attributes = '4^' + VERDICT + '^' + server_side.password_hash_text(PASSWORD)
    steps = [
        Step(call('pwd', 'setMaxLength', '12'), {'key': 'updateProperty', 'zodHandleId': 'pwd', 'maxLength': 12}),
        Step(message('focus', zodHandleId='pwd', inputLength=0), None),
    ]
    steps += typing('pwd', PASSWORD + 't', 0)
    steps += [
        Step(message('delete', zodHandleId='pwd'),
             {'key': 'updateKeyLength', 'zodHandleId': 'pwd', 'inputLength': 6, 'isDelete': 'YES'}),
        Step(call('pwd', 'isWeakPassword'), result('pwd', 'isWeakPassword', VERDICT)),
        # Upper case, lower case, digit and other printable: four classes.
        Step(call('pwd', 'getCipherAttributes'), result('pwd', 'getCipherAttributes', attributes)),
        # SM2 and SM4-CBC, the value itself: 16 bytes of ciphertext for 6
        # characters; x || y || C3 || C2 is 96 + 16 bytes.
        Step(call('pwd', 'getEncryptedResult', encrypted_parameters(1, 1, sm2_key, sm_random)),
             Encrypted('SM2 client random, SM4-CBC value (output type 1)', sm2_key, 1, sm_random, PASSWORD,
                       16, 112)),
        # RSA-2048 and 3DES-CBC, the Base64 SHA-1 of the value: 28 characters
        # pad to 32 bytes; the RSA block is the modulus size.
        Step(call('pwd', 'getEncryptedResult', encrypted_parameters(0, 2, rsa_key, rsa_random)),
             Encrypted('RSA-2048 client random, 3DES-CBC SHA-1 of the value (output type 2)', rsa_key, 0,
                       rsa_random, server_side.sha1_base64(PASSWORD), 32, 256)),
        Step(call('pwd', 'getEncryptedResult', '1;;1;;' + sm2_key.public_key_base64),
             result('pwd', 'getEncryptedResult', '537268229')),
        Step(call('pwd', 'getVersion'), result('pwd', 'getVersion', '5.2.1.1')),
        Step(message('focus', zodHandleId='pwd2', inputLength=0), None),
    ]
    steps += typing('pwd2', PASSWORD, 0)
    steps += [
        Step(call('pwd', 'checkInputValueMatch', 'pwd2'), result('pwd', 'checkInputValueMatch', 'YES')),
        Step(message('delete', zodHandleId='pwd2'),
             {'key': 'updateKeyLength', 'zodHandleId': 'pwd2', 'inputLength': 5, 'isDelete': 'YES'}),
        Step(call('pwd', 'checkInputValueMatch', 'pwd2'), result('pwd', 'checkInputValueMatch', 'NO')),
        Step(call('pwd', 'getMacAddress'), Matches(MAC)),
        Step(message('blur', zodHandleId='pwd2'), None),
        # Names are compared exactly: a wrong letter case is an unknown
        # message, and it types nothing.
        Step(message('Insert', zodHandleId='pwd', key='x'), None),
    ]
    steps += typing('pwd2', PASSWORD[5:], 5)
    steps.append(Step(call('pwd', 'checkInputValueMatch', 'pwd2'), result('pwd', 'checkInputValueMatch', 'YES')))
    return steps


START = Step(message('start'), {'key': 'initQivs'})


def check_replies(step, replies, token, failures, label):
    """Checks the replies one page got to one step against the step's
    expectation. Returns the "result" of an Encrypted step (None otherwise)."""
    what = '%s: %s %s' % (label, step.message.get('name'), step.message.get('userInfo'))
    for reply in replies:
        if not isinstance(reply, dict) or reply.get('name') != 'message':
            failures.append('%s: reply not named "message": %r' % (what, reply))
        elif reply.get('page') != token:
            failures.append('%s: reply carries page %r, not %r' % (what, reply.get('page'), token))
    if step.expect is None:
        if replies:
            failures.append('%s: expected no reply, got %r' % (what, replies))
        return None
    if len(replies) != 1:
        failures.append('%s: expected one reply, got %r' % (what, replies))
        return None
    info = replies[0].get('userInfo') if isinstance(replies[0], dict) else None
    if isinstance(step.expect, dict):
        if info != step.expect:
            failures.append('%s: expected %r, got %r' % (what, step.expect, info))
        return None
    function = step.message['userInfo']['detail'].split('##')[1]
    field = step.message['userInfo']['detail'].split('##')[0]
    if (not isinstance(info, dict) or set(info) != {'key', 'zodHandleId', 'result'} or info['key'] != function or
            info['zodHandleId'] != field or not isinstance(info['result'], str)):
        failures.append('%s: reply is not {key, zodHandleId, result}: %r' % (what, info))
        return None
    if isinstance(step.expect, Matches):
        if not step.expect.pattern.fullmatch(info['result']):
            failures.append('%s: result %r does not match %s' % (what, info['result'], step.expect.pattern.pattern))
        return None
    return info['result']


class PipeSession:
    """The same messages sent to the host program over its standard input and
    output, framed as a browser frames them (4-byte native-endian length and
    UTF-8 JSON), with the probe after each message as the page does."""

    def __init__(self, host_program, token, log):
        self.token = token
        self.process = subprocess.Popen([host_program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)

    def _send(self, envelope):
        data = json.dumps(envelope).encode()
        self.process.stdin.write(struct.pack('=I', len(data)) + data)

    def _receive(self):
        head = self.process.stdout.read(4)
        if len(head) != 4:
            raise RuntimeError('the host ended its output')
        (length,) = struct.unpack('=I', head)
        return json.loads(self.process.stdout.read(length))

    def exchange(self, message):
        envelope = dict(message)
        envelope['page'] = self.token
        self._send(envelope)
        self._send({'name': 'call', 'userInfo': {'detail': PROBE_FIELD + '##getVersion##'}, 'page': self.token})
        self.process.stdin.flush()
        replies = []
        while True:
            reply = self._receive()
            if reply.get('userInfo', {}).get('zodHandleId') == PROBE_FIELD:
                return replies
            replies.append(reply)

    def keystrokes(self, count, in_flight):
        """The page's keystroke benchmark over the pipe, as a yardstick: `count`
        keystrokes into an emptied field "bench", each awaited or all sent
        before the first reply is read. Returns (seconds, errors)."""
        self.exchange(call('bench', 'clear'))
        inserts = [message('insert', zodHandleId='bench', key=chr(97 + i % 26)) for i in range(count)]
        errors = []
        start = time.perf_counter()
        replies = []
        for envelope in inserts:
            self._send(dict(envelope, page=self.token))
            if not in_flight:
                self.process.stdin.flush()
                replies.append(self._receive())
        self.process.stdin.flush()
        while len(replies) < count:
            replies.append(self._receive())
        elapsed = time.perf_counter() - start
        for i, reply in enumerate(replies):
            if reply.get('userInfo', {}).get('inputLength') != i + 1:
                errors.append('pipe keystroke %d: %r' % (i + 1, reply))
        self.exchange(call('bench', 'clear'))
        return elapsed, errors

    def finish(self):
        self.process.stdin.close()
        rest = self.process.stdout.read()
        return self.process.wait(timeout=10), rest
