#!/usr/bin/env python3
"""Derives the constants of the AES-NI and GFNI SM4 variants and checks them.

Not part of the build: run it to see where sm4_aesni_avx.cc and
sm4_gfni_avx512.cc get their matrices and tables, or after changing them.

1. Finds the affine form of the SM4 S-box (GB/T 32907 §6.2): S(x) =
   A*inv(A*x + C) + C, inversion in GF(2^8) modulo x^8+x^7+x^6+x^5+x^4+x^2+1,
   A circulant. The search checks all 256 outputs against the table.
2. Maps that field onto the AES field (x^8+x^4+x^3+x+1) and folds the
   isomorphism T into the affine maps: with M = T*A and c = T*C,
   S(x) = A*T^-1 * inv_aes(M*x + c) + C.
3. Keeps the round state in M's domain (X' = M*X) and splits L's rotations
   by 2, 10 and 18 bits into byte-wise shifts and whole-byte rotations:
   M*L(S(x)) = a0 ^ (u1 <<< 8) ^ (u1 <<< 16) ^ (a3 <<< 24), each of a0, u1
   and a3 an affine map of inv_aes(y), y = M*x + c.
4. Runs the whole cipher in that form on the example of GB/T 32907
   Appendix A and prints the GFNI matrices and the AES-NI nibble tables.
5. Prints the maps of the S-box alone, outside M's domain, which the key
   expansion uses (its L' is applied to the S-box output as a word), and
   checks them on all 256 inputs.
"""

SBOX = bytes.fromhex(
    "d690e9fecce13db716b614c228fb2c052b679a762abe04c3aa441326498606999c4250f491ef987a33540b43edcfac62"
    "e4b31ca9c908e89580df94fa758f3fa64707a7fcf37317ba83593c19e6854fa8686b81b27164da8bf8eb0f4b70569d35"
    "1e240e5e6358d1a225227c3b01217887d40046579fd327524c3602e7a0c4c89eeabf8ad240c738b5a3f7f2cef96115a1"
    "e0ae5da49b341a55ad933230f58cb1e31df6e22e8266ca60c02923ab0d534e6fd5db3745defd8e2f03ff6a726d6c5b51"
    "8d1baf92bbddbc7f11d95c411f105ad80ac13188a5cd7bbd2d74d012b8e5b4b08969974a0c96777e65b9f109c56ec684"
    "18f07dec3adc4d2079ee5f3ed7cb3948")
SM4_POLY, AES_POLY = 0x1F5, 0x11B


def gmul(a, b, poly):
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if a & 0x100:
            a ^= poly
    return r


def inverses(poly):
    inv = [0] * 256
    for a in range(1, 256):
        inv[a] = next(b for b in range(1, 256) if gmul(a, b, poly) == 1)
    return inv


def parity(v):
    return bin(v).count("1") & 1


# A linear map on bytes is a list of 8 rows: output bit i = parity(rows[i] & x).
def apply(rows, x):
    return sum(parity(rows[i] & x) << i for i in range(8))


def rows_of(f):
    cols = [f(1 << j) for j in range(8)]
    return [sum(((cols[j] >> i) & 1) << j for j in range(8)) for i in range(8)]


def compose(f, g):
    return rows_of(lambda x: apply(f, apply(g, x)))


def inverse(f):
    table = {apply(f, x): x for x in range(256)}
    assert len(table) == 256
    return rows_of(lambda y: table[y])


def add(f, g):
    return [a ^ b for a, b in zip(f, g)]


def rot8(v, n):
    return ((v << n) | (v >> (8 - n))) & 0xFF


# 1. The affine form.
INV_SM4 = inverses(SM4_POLY)
found = []
for first in range(1, 256):
    rows = [rot8(first, i) for i in range(8)]
    if len({apply(rows, x) for x in range(256)}) != 256:
        continue
    for const in range(256):
        if all(apply(rows, INV_SM4[apply(rows, x) ^ const]) ^ const == SBOX[x] for x in range(256)):
            found.append((rows, const))
assert len(found) == 1
A, C = found[0]

# 2. Into the AES field: T maps x^i to beta^i, beta a root of SM4's
# polynomial in the AES field.
def power_table(b):
    p = [1]
    for _ in range(8):
        p.append(gmul(p[-1], b, AES_POLY))
    return p


def is_root(b):
    p = power_table(b)
    v = 0
    for i in range(9):
        if (SM4_POLY >> i) & 1:
            v ^= p[i]
    return v == 0


INV_AES = inverses(AES_POLY)
beta = next(b for b in range(2, 256) if is_root(b))
POW = power_table(beta)
T = rows_of(lambda bit: POW[bit.bit_length() - 1])  # called on single bits only
M = compose(T, A)
c = apply(T, C)
OUT = compose(A, inverse(T))
for x in range(256):
    assert apply(OUT, INV_AES[apply(M, x) ^ c]) ^ C == SBOX[x]

# 3. L in M's domain. L(s) = (I ^ A2) s ^ ((B6 ^ A2) s <<< 8)
#    ^ ((B6 ^ A2) s <<< 16) ^ ((B6 ^ I) s <<< 24) with A2 and B6 the byte-wise
#    shifts b << 2 and b >> 6; the constant C of the output map gives
#    L(C C C C) = (C <<< 2 per byte) in every byte.
I = [1 << i for i in range(8)]
A2 = rows_of(lambda b: (b << 2) & 0xFF)
B6 = rows_of(lambda b: b >> 6)
Q0 = compose(M, compose(add(I, A2), OUT))
Q1 = compose(M, compose(add(B6, A2), OUT))
Q3 = compose(M, compose(add(B6, I), OUT))
q0_const = apply(M, rot8(C, 2))
M_INV = inverse(M)


# GF2P8AFFINEQB: output bit i = parity(matrix byte (7 - i) & x) ^ imm bit i.
def qword(rows):
    return sum(rows[i] << (8 * (7 - i)) for i in range(8))


# 4. The whole cipher in this form, against GB/T 32907 Appendix A, example 1.
MASK = 0xFFFFFFFF


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def bytewise(f, w):
    return int.from_bytes(bytes(f(b) for b in w.to_bytes(4, "big")), "big")


def tau(w):
    return bytewise(lambda b: SBOX[b], w)


def expand(key):
    fk = [0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC]
    ck = [int.from_bytes(bytes(((4 * i + j) * 7) % 256 for j in range(4)), "big") for i in range(32)]
    k = [int.from_bytes(key[4 * i:4 * i + 4], "big") ^ fk[i] for i in range(4)]
    for i in range(32):
        t = tau(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ ck[i])
        k.append(k[i] ^ t ^ rotl(t, 13) ^ rotl(t, 23))
    return k[4:]


def encrypt_in_domain(rk, block):
    x = [bytewise(lambda b: apply(M, b), int.from_bytes(block[4 * i:4 * i + 4], "big")) for i in range(4)]
    for i in range(32):
        y = x[i + 1] ^ x[i + 2] ^ x[i + 3] ^ bytewise(lambda b: apply(M, b) ^ c, rk[i])
        a0 = bytewise(lambda b: apply(Q0, INV_AES[b]) ^ q0_const, y)
        u1 = bytewise(lambda b: apply(Q1, INV_AES[b]), y)
        a3 = bytewise(lambda b: apply(Q3, INV_AES[b]), y)
        x.append(x[i] ^ a0 ^ rotl(u1, 8) ^ rotl(u1, 16) ^ rotl(a3, 24))
    return b"".join(bytewise(lambda b: apply(M_INV, b), w).to_bytes(4, "big") for w in x[35:31:-1])


KEY = bytes.fromhex("0123456789abcdeffedcba9876543210")
assert encrypt_in_domain(expand(KEY), KEY).hex() == "681edf34d206965e86b3e94f536e4246"

print("GFNI")
print("  kInMatrix        = 0x%016x, kInConst = 0x%02x" % (qword(M), c))
print("  kInInverseMatrix = 0x%016x" % qword(M_INV))
print("  kQ0Matrix        = 0x%016x, kQ0Const = 0x%02x" % (qword(Q0), q0_const))
print("  kQ1Matrix        = 0x%016x" % qword(Q1))
print("  kQ3Matrix        = 0x%016x" % qword(Q3))

# AES-NI: AESENCLAST with a zero key gives SubBytes(y) = Laes*inv_aes(y) + 63,
# so an affine map Q*inv_aes(y) + k is (Q*Laes^-1)*z + (Q*Laes^-1*63 + k).
SUB = [0] * 256
for v in range(256):
    w = INV_AES[v]
    r = 0x63
    for i in range(8):
        bit = (w >> i) ^ (w >> ((i + 4) % 8)) ^ (w >> ((i + 5) % 8)) ^ (w >> ((i + 6) % 8)) ^ (w >> ((i + 7) % 8))
        r ^= (bit & 1) << i
    SUB[v] = r
assert SUB[0x00] == 0x63 and SUB[0x53] == 0xED
L_AES_INV = inverse(rows_of(lambda v: SUB[INV_AES.index(v)] ^ 0x63))


def nibbles(rows, const=0):
    return [apply(rows, n) for n in range(16)], [apply(rows, n << 4) ^ const for n in range(16)]


def show(name, table):
    print("  %-14s {%s}" % (name, ", ".join("0x%02x" % v for v in table)))


print("AES-NI nibble tables")
for name, (lo, hi) in [("kToDomain", nibbles(M)), ("kFromDomain", nibbles(M_INV)),
                       ("kKey", nibbles(M, c))]:
    show(name + "Lo", lo)
    show(name + "Hi", hi)
for name, rows, const in [("kA0", Q0, q0_const), ("kU1", Q1, 0), ("kA3", Q3, 0)]:
    m = compose(rows, L_AES_INV)
    lo, hi = nibbles(m, apply(m, 0x63) ^ const)
    for z in range(256):
        assert lo[SUB[z] & 15] ^ hi[SUB[z] >> 4] == apply(rows, INV_AES[z]) ^ const
    show(name + "Lo", lo)
    show(name + "Hi", hi)

# The S-box alone, for the key expansion (whose L' has no split into these
# tables): S(x) = OUT*inv_aes(M*x + c) + C. GFNI: GF2P8AFFINEQB with (M, c),
# then GF2P8AFFINEINVQB with (OUT, C). AES-NI: the kKey tables give M*x + c,
# AESENCLAST gives z = SubBytes(y), and inv_aes(y) = Laes^-1*(z + 63).
print("S-box alone")
print("  kOutMatrix       = 0x%016x, kOutConst = 0x%02x" % (qword(OUT), C))
POST = compose(OUT, L_AES_INV)
post_lo, post_hi = nibbles(POST, apply(POST, 0x63) ^ C)
for x in range(256):
    y = apply(M, x) ^ c
    z = SUB[y]
    assert post_lo[z & 15] ^ post_hi[z >> 4] == SBOX[x]
show("kSboxOutLo", post_lo)
show("kSboxOutHi", post_hi)
