#!/usr/bin/env python3
"""Independent SM2 key-exchange values for sm2_kep.txt (GB/T 32918.3 §6.1).

Plain-integer elliptic-curve arithmetic and the SM3 of Python's hashlib
(OpenSSL's). Prints the values the test files take from this script:
t, V and the confirmation hashes SB, S1, SA, S2 of the standard's example on
the example curve, and a whole exchange on the recommended curve with the
default identity. Run: python3 sm2_kep_derive.py
"""
import hashlib


def sm3(data):
    return hashlib.new("sm3", data).digest()


def num(text):
    return int(text.replace(" ", ""), 16)


def b32(x):
    return x.to_bytes(32, "big")


class Curve:
    def __init__(self, p, a, b, gx, gy, n):
        self.p, self.a, self.b, self.g, self.n = p, a, b, (gx, gy), n

    def add(self, P, Q):
        if P is None:
            return Q
        if Q is None:
            return P
        p = self.p
        if P[0] == Q[0]:
            if (P[1] + Q[1]) % p == 0:
                return None
            lam = (3 * P[0] * P[0] + self.a) * pow(2 * P[1], -1, p) % p
        else:
            lam = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
        x = (lam * lam - P[0] - Q[0]) % p
        return (x, (lam * (P[0] - x) - P[1]) % p)

    def mul(self, k, P):
        R = None
        for bit in bin(k)[2:]:
            R = self.add(R, R)
            if bit == "1":
                R = self.add(R, P)
        return R


EXAMPLE = Curve(
    num("8542D69E 4C044F18 E8B92435 BF6FF7DE 45728391 5C45517D 722EDB8B 08F1DFC3"),
    num("787968B4 FA32C3FD 2417842E 73BBFEFF 2F3C848B 6831D7E0 EC65228B 3937E498"),
    num("63E4C6D3 B23B0C84 9CF84241 484BFE48 F61D59A5 B16BA06E 6E12D1DA 27C5249A"),
    num("421DEBD6 1B62EAB6 746434EB C3CC315E 32220B3B ADD50BDC 4C4E6C14 7FEDD43D"),
    num("0680512B CBB42C07 D47349D2 153B70C4 E5D7FDFC BFA36EA1 A85841B9 E46E09A2"),
    num("8542D69E 4C044F18 E8B92435 BF6FF7DD 29772063 0485628D 5AE74EE7 C32E79B7"))
RECOMMENDED = Curve(
    num("FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 FFFFFFFF FFFFFFFF"),
    num("FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 FFFFFFFF FFFFFFFC"),
    num("28E9FA9E 9D9F5E34 4D5A9E4B CF6509A7 F39789F5 15AB8F92 DDBCBD41 4D940E93"),
    num("32C4AE2C 1F198119 5F990446 6A39C994 8FE30BBF F2660BE1 715A4589 334C74C7"),
    num("BC3736A2 F4F6779C 59BDCEE3 6B692153 D0A9877C C62A4740 02DF32E5 2139F0A0"),
    num("FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF 7203DF6B 21C6052B 53BBF409 39D54123"))


def z_value(curve, ident, P):
    entl = (len(ident) * 8).to_bytes(2, "big")
    return sm3(entl + ident + b32(curve.a) + b32(curve.b) + b32(curve.g[0]) + b32(curve.g[1]) +
               b32(P[0]) + b32(P[1]))


def kdf(z, klen):
    out, ct = b"", 1
    while len(out) * 8 < klen:
        out += sm3(z + ct.to_bytes(4, "big"))
        ct += 1
    return out[:klen // 8]


def x_dash(x, w=127):
    return 2**w + (x & (2**w - 1))


def one_side(curve, d, r, own_R, peer_P, peer_R):
    t = (d + x_dash(own_R[0]) * r) % curve.n
    return t, curve.mul(t, curve.add(peer_P, curve.mul(x_dash(peer_R[0]), peer_R)))


def confirmation(tag, V, za, zb, RA, RB):
    inner = sm3(b32(V[0]) + za + zb + b32(RA[0]) + b32(RA[1]) + b32(RB[0]) + b32(RB[1]))
    return sm3(bytes([tag]) + b32(V[1]) + inner)


def hexs(data):
    h = data.hex().upper()
    return " ".join(h[i:i + 8] for i in range(0, len(h), 8))


def exchange(curve, id_a, id_b, dA, dB, rA, rB, klens):
    PA, PB = curve.mul(dA, curve.g), curve.mul(dB, curve.g)
    RA, RB = curve.mul(rA, curve.g), curve.mul(rB, curve.g)
    za, zb = z_value(curve, id_a, PA), z_value(curve, id_b, PB)
    tA, U = one_side(curve, dA, rA, RA, PB, RB)
    tB, V = one_side(curve, dB, rB, RB, PA, RA)
    assert U == V
    rows = [("DA", b32(dA)), ("XA", b32(PA[0])), ("YA", b32(PA[1])),
            ("DB", b32(dB)), ("XB", b32(PB[0])), ("YB", b32(PB[1])),
            ("RA", b32(rA)), ("X1", b32(RA[0])), ("Y1", b32(RA[1])),
            ("RB", b32(rB)), ("X2", b32(RB[0])), ("Y2", b32(RB[1])),
            ("ZA", za), ("ZB", zb), ("TA", b32(tA)), ("TB", b32(tB)),
            ("XV", b32(V[0])), ("YV", b32(V[1])),
            ("SB", confirmation(2, V, za, zb, RA, RB)), ("SA", confirmation(3, V, za, zb, RA, RB))]
    for klen in klens:
        rows.append(("K%d" % klen, kdf(b32(V[0]) + b32(V[1]) + za + zb, klen)))
    for key, value in rows:
        print("%-4s = %s" % (key, hexs(value)))


if __name__ == "__main__":
    print("# example curve, GB/T 32918.3 Appendix A")
    exchange(EXAMPLE, b"ALICE123@YAHOO.COM", b"BILL456@YAHOO.COM",
             num("6FCBA2EF 9AE0AB90 2BC3BDE3 FF915D44 BA4CC78F 88E2F8E7 F8996D3B 8CCEEDEE"),
             num("5E35D7D3 F3C54DBA C72E6181 9E730B01 9A84208C A3A35E4C 2E353DFC CB2A3B53"),
             num("83A2C9C8 B96E5AF7 0BD480B4 72409A9A 327257F1 EBB73F5B 073354B2 48668563"),
             num("33FE2194 0342161C 55619C4A 0C060293 D543C80A F19748CE 176D8347 7DE71C80"), [128])
    print("# recommended curve, default identity; keys are SM3 of labels, reduced")
    label = lambda s: int.from_bytes(sm3(s.encode()), "big") % (RECOMMENDED.n - 1) + 1
    exchange(RECOMMENDED, b"1234567812345678", b"1234567812345678",
             label("long-term A"), label("long-term B"), label("temporary A"), label("temporary B"),
             [128, 1000])
