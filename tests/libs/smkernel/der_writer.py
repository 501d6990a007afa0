"""DER written by hand (X.690), independently of the kernel, for the Python
writers of reference objects beside this file (make_sm2_container.py,
pkcs7_signed_data_ref.py), which import it from their own folder."""


def length_octets(n):
    """The definite length octets of n (X.690 §8.1.3): short form below 128."""
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, value):
    return bytes([tag]) + length_octets(len(value)) + value


def integer(n):
    """An INTEGER of n >= 0, in the fewest octets (X.690 §8.3.2)."""
    return tlv(0x02, n.to_bytes(n.bit_length() // 8 + 1, "big", signed=True))


def oid(text):
    """An OBJECT IDENTIFIER from its dotted text (X.690 §8.19)."""
    arcs = [int(a) for a in text.split(".")]
    values = [arcs[0] * 40 + arcs[1]] + arcs[2:]
    out = bytearray()
    for v in values:
        chunk = [v & 0x7F]
        v >>= 7
        while v:
            chunk.append(0x80 | (v & 0x7F))
            v >>= 7
        out += bytes(reversed(chunk))
    return tlv(0x06, bytes(out))
